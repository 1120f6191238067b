// A framed group of radio buttons, one per item, of which at most one is checked: ItemIndex -1
// checks none. OnClick runs when the user checks an item.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace plat {

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* AOwner);
    ~TRadioGroup() override;

    void SetCaption(const std::string& Value) override;
    int32_t AddItem(const std::string& Text);
    void ClearItems();
    int32_t Count() const;
    std::string Items(int32_t Index) const;

    int32_t ItemIndex() const;
    void SetItemIndex(int32_t Index);  // -1 (or out of range) checks none

    TNotifyEvent OnClick;

    void WndProc(TMessage& Message) override;

private:
    friend struct TRadioGroupAccess;
    struct TQt;
    std::unique_ptr<TQt> FQt;
};

}  // namespace plat
