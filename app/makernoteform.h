// The maker-note window: the EXIF maker note of the file whose parameters the main window's I/O
// component holds, decoded as a Canon-compatible maker note, one row per known setting.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/forms.h"

namespace plat {
class TListView;
class TPanel;
}  // namespace plat

namespace quillmark {

class TFormMakerNote : public plat::TForm {
public:
    explicit TFormMakerNote(plat::TComponent* AOwner);
    ~TFormMakerNote() override;

    // Showing rebuilds the list first.
    void SetVisible(bool Value) override;

    plat::TPanel* Panel1;
    plat::TListView* ListView1;

    // Rebuilds the list from the main window's record (every time the window is shown or becomes
    // active, so it is never doubled); empty without a maker note and for a maker note that is not
    // Canon's (by the camera's make), whose values the Canon rules would only invent.
    void FormActivate(plat::TObject* Sender);
    // Appends a row: MakerNoteLabel and Value.
    void AddMakerNoteRow(const std::string& Value);

    // The columns' starting widths, and the room a cell leaves around its text.
    static constexpr int32_t kNameWidth = 130;
    static constexpr int32_t kValueWidth = 450;
    static constexpr int32_t kCellMargins = 12;

private:
    // Widens the name column to WidestName (plus the margins), taking the pixels from the values.
    void FitNameColumn(int32_t WidestName);
};

extern TFormMakerNote* FormMakerNote;

}  // namespace quillmark
