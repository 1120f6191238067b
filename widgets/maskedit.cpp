/*
 * Keeps a line of text, optionally shaped by a mask, and handles its own typing, selection,
 * clipboard and painting. SetEditMask compiles the mask into FSlots, one entry per shown
 * character, and with a mask set FEditText holds exactly one character per slot. Typing and
 * pasting both go through TypeChar, which overwrites slots under a mask and inserts without one.
 * Edits end in Changed, which repaints and then notifies. The caret has no field of its own: it
 * stands at the end of the range given by FSelStart and FSelLength.
 */
#include "widgets/maskedit.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/sysutils.h"
#include "platform/ui/clipboard.h"

namespace velbrin {

using namespace plat;

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomControl(AOwner) {
    SetTabStop(true);
    SetColor(clWindow);
    SetCursor(crIBeam);
    SetBounds(Left(), Top(), 121, 21);
}

void TCustomMaskEdit::SetEditMask(const std::string& Value) {
    // Text() depends on FSlots and FSaveLiterals, so the old value must be read before either is
    // reset; SetText fits it into the new mask at the end.
    const std::string old = Text();
    FMask = Value;
    FSlots.clear();
    FSaveLiterals = true;
    FBlank = ' ';
    // "mask;save;blank": the last two fields are split off from the end.
    std::string body = Value;
    // The fields are split off only when two semicolons are found. "99/99;0;_" gives the mask
    // "99/99", no saved literals and the blank '_'; "99;0" has one semicolon and is taken whole as
    // the mask.
    const size_t last = body.rfind(';');
    if (last != std::string::npos && last > 0) {
        const size_t prev = body.rfind(';', last - 1);
        if (prev != std::string::npos) {
            const std::string save = body.substr(prev + 1, last - prev - 1);
            const std::string blank = body.substr(last + 1);
            FSaveLiterals = save != "0";
            if (!blank.empty()) FBlank = blank[0];
            body = body.substr(0, prev);
        }
    }
    // The separators are copied into the slots here, so a later change of the format settings
    // shows up only when the mask is set again.
    const TFormatSettings& fs = FormatSettings();
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
            case '!':
            case '>':
            case '<': break;
            case '\\':
                if (i + 1 < body.size()) FSlots.push_back(TSlot{0, body[++i]});
                break;
            case '/': FSlots.push_back(TSlot{0, fs.DateSeparator}); break;
            case ':': FSlots.push_back(TSlot{0, fs.TimeSeparator}); break;
            case '9':
            case '0':
            case '#':
            case 'L':
            case 'l':
            case 'A':
            case 'a':
            case 'C':
            case 'c': FSlots.push_back(TSlot{c, 0}); break;
            default: FSlots.push_back(TSlot{0, c}); break;
        }
    }
    SetText(old);
}

bool TCustomMaskEdit::IsMaskSlot(size_t Index) const { return Index < FSlots.size() && FSlots[Index].Kind != 0; }

bool TCustomMaskEdit::Accepts(char Kind, char C) const {
    const unsigned char u = static_cast<unsigned char>(C);
    switch (Kind) {
        case '9':
        case '0': return std::isdigit(u) != 0;
        case '#': return std::isdigit(u) || C == '+' || C == '-';
        case 'L':
        case 'l': return std::isalpha(u) != 0;
        case 'A':
        case 'a': return std::isalnum(u) != 0;
        default: return u >= 32;
    }
}

// With literals not saved, "12/31/2024" comes out as "12312024". Positions nobody has filled still
// contribute the blank character.
std::string TCustomMaskEdit::Text() const {
    if (FSlots.empty() || FSaveLiterals) return FEditText;
    std::string out;
    for (size_t i = 0; i < FEditText.size() && i < FSlots.size(); ++i)
        if (IsMaskSlot(i)) out += FEditText[i];
    return out;
}

// Under a mask the result starts as blanks and literals and is then filled from Value, whatever
// its length: surplus characters are dropped and missing ones stay blank. For "99/99/9999" with
// '/' as separator, "1231" and "12/31" both show "12/31/" and four blanks.
void TCustomMaskEdit::SetText(const std::string& Value) {
    std::string shown;
    if (FSlots.empty()) {
        shown = Value;
    } else {
        shown.resize(FSlots.size());
        for (size_t i = 0; i < FSlots.size(); ++i) shown[i] = IsMaskSlot(i) ? FBlank : FSlots[i].Literal;
        // Literals of the value that match the mask's literals are skipped over; other characters
        // go into the free positions in order.
        size_t pos = 0;
        for (char c : Value) {
            while (pos < FSlots.size() && !IsMaskSlot(pos) && FSlots[pos].Literal != c) ++pos;
            if (pos >= FSlots.size()) break;
            if (!IsMaskSlot(pos)) {
                ++pos;  // a matching literal
                continue;
            }
            // A character the slot refuses still uses up its position. This is how "1/2" finds its
            // place in "99/99": the '/' blanks the second digit, then the '2' skips the literal
            // and lands after it.
            shown[pos] = c != ' ' && Accepts(FSlots[pos].Kind, c) ? c : FBlank;
            ++pos;
        }
    }
    // Setting the text already shown raises no OnChange and leaves the selection alone.
    if (shown == FEditText) return;
    FEditText = shown;
    FSelStart = std::min<int32_t>(FSelStart, static_cast<int32_t>(FEditText.size()));
    FSelLength = 0;
    Changed();
}

// Clamps instead of failing: with 10 characters, a start of 8 and a length of 5 become 8 and 2.
// The substr and erase calls elsewhere rely on this range staying inside FEditText.
void TCustomMaskEdit::SetSel(int32_t Start, int32_t Length) {
    const int32_t n = static_cast<int32_t>(FEditText.size());
    FSelStart = std::clamp(Start, 0, n);
    FSelLength = std::clamp(Length, 0, n - FSelStart);
    Invalidate();
}

void TCustomMaskEdit::Changed() {
    Invalidate();
    Change();
}

void TCustomMaskEdit::Change() {
    if (OnChange) OnChange(this);
}

// Returns From itself when it is already a free position, and FSlots.size() when no free position
// follows.
size_t TCustomMaskEdit::NextSlot(size_t From) const {
    while (From < FSlots.size() && !IsMaskSlot(From)) ++From;
    return From;
}

// Leaves FSelStart where it is, and neither repaints nor notifies; callers do that through
// Changed. Under a mask the characters are blanked instead of erased, so the text keeps its length
// and the literals survive.
void TCustomMaskEdit::ClearSelection() {
    if (FSelLength == 0) return;
    if (FSlots.empty()) {
        FEditText.erase(size_t(FSelStart), size_t(FSelLength));
    } else {
        for (int32_t i = FSelStart; i < FSelStart + FSelLength; ++i)
            if (IsMaskSlot(size_t(i))) FEditText[size_t(i)] = FBlank;
    }
    FSelLength = 0;
}

void TCustomMaskEdit::TypeChar(char C) {
    if (FSlots.empty()) {
        ClearSelection();
        FEditText.insert(size_t(FSelStart), 1, C);
        ++FSelStart;
    } else {
        const size_t slot = NextSlot(size_t(FSelStart));
        // Tested before the selection is cleared, so a refused character leaves text and selection
        // untouched.
        if (slot >= FSlots.size() || !Accepts(FSlots[slot].Kind, C)) return;
        ClearSelection();
        FEditText[slot] = C;
        // Moves the caret over literals: after the second digit of "99/99" it goes from 1 to 3.
        FSelStart = static_cast<int32_t>(NextSlot(slot + 1));
        if (size_t(FSelStart) > FSlots.size()) FSelStart = static_cast<int32_t>(FSlots.size());
    }
    FModified = true;
    Changed();
}

void TCustomMaskEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    const int32_t n = static_cast<int32_t>(FEditText.size());
    switch (Key) {
        // With a selection, Left and Right collapse it to its start or end instead of moving a
        // further character.
        case VK_LEFT: SetSel(FSelStart - (FSelLength ? 0 : 1), 0); break;
        case VK_RIGHT: SetSel(FSelStart + (FSelLength ? FSelLength : 1), 0); break;
        case VK_HOME: SetSel(0, 0); break;
        case VK_END: SetSel(n, 0); break;
        case VK_DELETE:
            if (Shift.Contains(ssShift)) {
                CutToClipboard();
            } else if (CanModify() && FSelStart < n) {
                // Without a selection, the character after the caret is selected so that
                // ClearSelection can remove it; FSelStart < n guarantees there is one.
                if (FSelLength == 0) FSelLength = 1;
                ClearSelection();
                FModified = true;
                Changed();
            }
            break;
        case VK_INSERT:
            if (Shift.Contains(ssShift))
                PasteFromClipboard();
            else if (Shift.Contains(ssCtrl))
                CopyToClipboard();
            break;
        default:
            if (Shift.Contains(ssCtrl)) {
                if (Key == 'X')
                    CutToClipboard();
                else if (Key == 'C')
                    CopyToClipboard();
                else if (Key == 'V')
                    PasteFromClipboard();
                else if (Key == 'A')
                    SelectAll();
            }
            break;
    }
}

void TCustomMaskEdit::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    if (Key == 0 || !CanModify()) return;
    if (Key == VK_BACK) {
        if (FSelLength == 0 && FSelStart > 0) {
            if (FSlots.empty()) {
                FSelStart -= 1;
                FSelLength = 1;
            } else {
                // Steps back over literals to the nearest free position. In "99/99" with the caret
                // at 3, p goes from 2 to 1, and the digit at 1 is blanked with the caret left
                // there. If only literals precede the caret, the length stays 0 and nothing is
                // blanked.
                int32_t p = FSelStart - 1;
                while (p > 0 && !IsMaskSlot(size_t(p))) --p;
                FSelStart = p;
                FSelLength = IsMaskSlot(size_t(p)) ? 1 : 0;
            }
        }
        ClearSelection();
        FModified = true;
        Changed();
        return;
    }
    // Drops control characters, such as those Ctrl with a letter produces; those shortcuts are
    // handled in KeyDown.
    if (static_cast<unsigned char>(Key) < 32) return;
    TypeChar(Key);
}

void TCustomMaskEdit::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    if (CanFocus() && !Focused()) SetFocus();
    // The caret goes before the character under the point.
    int32_t pos = 0;
    // Finds the first character whose right edge lies beyond X. A point past the text ends the
    // loop at the text's length, which puts the caret at the end.
    for (; pos < static_cast<int32_t>(FEditText.size()); ++pos)
        if (TextLeft() + Canvas()->TextWidth(FEditText.substr(0, size_t(pos) + 1)) > X) break;
    SetSel(pos, 0);
}

// Copies the text as shown, literals and blanks included, even when Text() would leave the
// literals out. An empty selection leaves the clipboard as it was.
void TCustomMaskEdit::CopyToClipboard() {
    if (FSelLength == 0) return;
    const std::string s = FEditText.substr(size_t(FSelStart), size_t(FSelLength));
    Clipboard().Clear();
    Clipboard().SetData(CF_TEXT, std::vector<uint8_t>(s.begin(), s.end()));
}

void TCustomMaskEdit::CutToClipboard() {
    if (!CanModify() || FSelLength == 0) return;
    CopyToClipboard();
    ClearSelection();
    FModified = true;
    Changed();
}

// Feeds the bytes through TypeChar one at a time, so the mask filters them and OnChange is raised
// for each accepted one. Pasting "12/31" into "99/99" works because the '/' is refused by the
// digit slot after the literal.
void TCustomMaskEdit::PasteFromClipboard() {
    if (!CanModify()) return;
    std::vector<uint8_t> data;
    if (!Clipboard().GetData(CF_TEXT, data)) return;
    for (uint8_t c : data)
        if (c >= 32) TypeChar(static_cast<char>(c));
}

// With the right edge at 100 and text 30 wide, room is 96 and the text starts at 2, 68 or 35 for
// left, right and centred. The lower bound of 2 keeps the beginning visible when the text is too
// wide. MouseDown and Paint share this, so clicks match what is drawn.
int32_t TCustomMaskEdit::TextLeft() {
    const int32_t right = FTextRight >= 0 ? FTextRight : ClientWidth();
    const int32_t room = right - 4, w = Canvas()->TextWidth(FEditText);
    if (FTextAlign == 1) return std::max(2, 2 + room - w);
    if (FTextAlign == 2) return std::max(2, 2 + (room - w) / 2);
    return 2;
}

void TCustomMaskEdit::Paint() {
    TPaintCanvas& c = *Canvas();
    const int32_t right = FTextRight >= 0 ? FTextRight : ClientWidth();
    c.Brush.Style = bsSolid;
    c.Brush.Color = Enabled() ? Color() : clBtnFace;
    c.FillRect(ClientRect());
    c.Brush.Color = clBtnShadow;
    c.FrameRect(ClientRect());
    const int32_t y = (ClientHeight() - c.TextHeight("Wg")) / 2;
    // Keeps long text inside the frame and out of the area right of FTextRight; ResetClip below
    // undoes it.
    c.IntersectClipRect(TRect{1, 1, right, ClientHeight() - 1});
    c.Font.Color = Enabled() ? clWindowText : clGrayText;
    c.Brush.Style = bsClear;
    const int32_t left = TextLeft();
    c.TextOut(left, y, FEditText);
    // The selected part is drawn a second time over the plain text, in highlight colours.
    if (FSelLength > 0 && Focused()) {
        const int32_t x1 = left + c.TextWidth(FEditText.substr(0, size_t(FSelStart)));
        const std::string sel = FEditText.substr(size_t(FSelStart), size_t(FSelLength));
        c.Brush.Style = bsSolid;
        c.Brush.Color = clHighlight;
        c.Font.Color = clHighlightText;
        c.TextOut(x1, y, sel);
    }
    if (FCaretVisible && Focused()) {
        const int32_t x = left + c.TextWidth(FEditText.substr(0, size_t(FSelStart) + size_t(FSelLength)));
        c.Pen.Color = clWindowText;
        c.Pen.Mode = pmCopy;
        c.MoveTo(x, y);
        c.LineTo(x, y + c.TextHeight("Wg"));
    }
    c.ResetClip();
    c.Brush.Style = bsSolid;
}

}  // namespace velbrin
