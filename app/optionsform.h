// The options dialog: the CSV cell delimiter, comma or semicolon, kept in CellDelim.
#pragma once

#include "platform/ui/forms.h"

namespace plat {
class TBitBtn;
class TRadioGroup;
}  // namespace plat

namespace quillmark {

class TFormOptions : public plat::TForm {
public:
    explicit TFormOptions(plat::TComponent* AOwner);
    ~TFormOptions() override;

    // Showing runs FormShow first.
    void SetVisible(bool Value) override;

    plat::TRadioGroup* RadioGroupDelim;
    plat::TBitBtn* BitBtn1;

    // The group shows CellDelim: the semicolon for 1, the comma for every other value (which the
    // export treats as a comma).
    void FormShow(plat::TObject* Sender);
    // CellDelim := the chosen item (closing the dialog otherwise changes nothing).
    void BitBtn1Click(plat::TObject* Sender);
};

extern TFormOptions* FormOptions;

}  // namespace quillmark
