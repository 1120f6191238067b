// A form shown modally: ShowModal runs the message loop until the form's ModalResult is set or
// the form is closed. A test installs a hook that drives the shown form instead of a user.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/forms.h"

namespace plat {

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;

class TModalForm : public TForm {
public:
    explicit TModalForm(TComponent* AOwner);

    TModalResult ModalResult() const { return FModalResult; }
    // A value other than mrNone ends ShowModal.
    void SetModalResult(TModalResult Value) { FModalResult = Value; }

    // Shows the form above the others, blocking input to them, and waits; answers ModalResult,
    // mrCancel when the form was closed without one. The form is hidden again afterwards.
    TModalResult ShowModal();

private:
    TModalResult FModalResult = mrNone;
};

// Called with every form that ShowModal has just shown, before waiting. An empty function
// removes the hook. Answers the previous one.
using TModalFormHook = std::function<void(TModalForm& Form)>;
TModalFormHook SetModalFormHook(TModalFormHook Hook);

}  // namespace plat
