// The in-place editors of text and memo objects, children of the view that draws the objects:
// a borderless single-line edit (TVLEdit) shown over a text or line-label object, and a memo
// control shown over a memo while it holds the object's buffers. Only one object is edited at a
// time. The view owns one of these, fills in its coordinate conversion, zoom and background
// colour, and calls Activate, Update (after zooming or scrolling) and Remove; drawing skips the
// text of the object being edited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/controls/vledit.h"
#include "imaging/controls/vltextcontrol.h"
#include "imaging/vector/velbrinvect.h"
#include "platform/ui/controls.h"

namespace velbrin {

class TVLMemoInPlaceEditor {
public:
    // The controls are made hidden, owned by and placed in View; Objects must outlive the editor.
    TVLMemoInPlaceEditor(plat::TWinControl& View, TVelbrinVect& Objects);
    TVLMemoInPlaceEditor(const TVLMemoInPlaceEditor&) = delete;
    TVLMemoInPlaceEditor& operator=(const TVLMemoInPlaceEditor&) = delete;

    TVLTextControl& MemoEdit() { return *FMemo; }
    TVLEdit& TextEdit() { return *FText; }
    // The object being edited, -1 none.
    int32_t EditingObject() const { return FEditing; }

    // Bitmap pixels to the view's client coordinates, and the view's zoom (1 = 100 %).
    std::function<plat::TPoint(plat::TPoint)> Bmp2Scr = [](plat::TPoint P) { return P; };
    double ZoomX = 1.0, ZoomY = 1.0;
    // The view's background colour: behind the text of an edited object without a solid brush.
    std::function<plat::TColor()> BackgroundColor = [] { return plat::clBtnFace; };
    // The two-letter code of the system's language, read when an edit starts (see Charset).
    std::function<std::string()> SystemLanguage;

    // The character set of the edited text: Greek (161) once an edit started under a Greek
    // system language, Cyrillic (204) under a Russian one, else 0 (Western). The memo control
    // takes it: it decides which characters a memo's bytes stand for.
    uint8_t Charset() const { return FCharset; }

    plat::TNotifyEvent OnActivateTextEdit;
    plat::TNotifyEvent OnDeactivateTextEdit;
    // Every key pressed in either editor, before the editor looks at it.
    plat::TKeyEvent OnTextKeyDown;
    // Escape or Enter ended the edit: the view ends its interactions, which ends the edit
    // (Remove). Without a handler the editor ends the edit itself.
    plat::TNotifyEvent OnEndInteractions;
    // An edited text's object changed its size (auto size): the view repaints.
    plat::TNotifyEvent OnObjectResized;

    // Starts editing text, line-label or memo object hobj: false, with nothing started, for
    // another kind of object or one that is not editable. Ends an edit of another object first.
    // BackPicture (not owned) is what the view shows behind a memo.
    bool Activate(int32_t hobj, plat::TBitmap* BackPicture);
    // Places the editor over the object's box and gives it the object's look at the current zoom:
    // the edit covers the box, the memo control the box and one pixel more each way.
    void Update();
    // Ends the edit: a text object takes the edit's text (an auto-sized one the text's width
    // unless Destroying); a memo takes its buffers back (an auto-sized one the control's height
    // unless Destroying). The editor is hidden, OnDeactivateTextEdit raised, the view takes the
    // focus unless Destroying, and the objects' OnVectorialChanged is raised. Nothing when idle.
    void Remove(bool Destroying = false);
    // Gives the focus to the editor in use when it is shown and can take it.
    void FocusEditor();

private:
    void MemoKeyDown(uint16_t& Key, plat::TShiftState Shift);
    void TextKeyDown(uint16_t& Key, plat::TShiftState Shift);
    void TextChanged();
    void EndInteractions(plat::TObject* Sender);
    void ApplyCharset();
    // The width of the edit's text in its font.
    int32_t TextWidth(const std::string& Text) const;

    plat::TWinControl& FView;
    TVelbrinVect& FObjects;
    TVLTextControl* FMemo;  // owned by FView
    TVLEdit* FText;         // owned by FView
    int32_t FEditing = -1;
    bool FEditingText = false;  // the edit, not the memo control, is in use
    uint8_t FCharset = 0;
};

}  // namespace velbrin
