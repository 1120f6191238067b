// The rich-text memo control: buffer, formats, layout, caret, keys, mouse and clipboard.
#include "imaging/controls/vltextcontrol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "imaging/vector/velbrinvect.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

namespace {

// The name is registered once, on the first call. The system gives one id per name, so other
// programs that register the same name can exchange the data.
uint32_t MemoClipFormat() {
    static const uint32_t format = plat::RegisterClipboardFormat(VLMEMOCLIPFORMAT_NAME);
    return format;
}

// A control character (line feed included) is measured and drawn as a blank.
char Shown(char C) {
    // Read as unsigned, because char may be signed: code page character 233 would otherwise be -23
    // and count as a control character.
    const auto u = static_cast<uint8_t>(C);
    return u < 32 || u == 127 ? ' ' : C;
}

bool IsBlankOrControl(char C) { return static_cast<uint8_t>(C) < 33; }

// Takes 64 bits so that a caller can step or scale a height beyond the 32-bit range before it is
// limited.
int32_t ClampHeight(int64_t H) {
    return static_cast<int32_t>(std::clamp<int64_t>(H, -VLMemoMaxFontHeight, VLMemoMaxFontHeight));
}

// The size caches hold 16 bits; a larger value stays at 65535 instead of wrapping round to a small
// one.
uint16_t Clamp16(int32_t V) { return static_cast<uint16_t>(std::clamp(V, 0, 65535)); }

// ColorToRGB comes first, since a system colour is an index and not a colour value. White,
// 0xFFFFFF, gives 0.
plat::TColor Inverted(plat::TColor C) { return static_cast<plat::TColor>(~plat::ColorToRGB(C) & 0xFFFFFF); }

// The font height one step larger or smaller (a negative height grows downwards); 0 becomes 1.
int32_t StepHeight(int32_t H, bool Larger) {
    const int64_t h = H;
    // Larger moves away from zero and smaller towards it: -13 becomes -14 or -12, and 13 becomes
    // 14 or 12. Zero is avoided as a result because a font height of 0 asks for a default size.
    int64_t r = (h < 0) == Larger ? h - 1 : h + 1;
    if (r == 0) r = 1;
    return ClampHeight(r);
}

// Hash of a format record's bytes 4 to 279 (the part that makes two records the same format).
struct TFormatKeyHash {
    size_t operator()(const std::string& K) const { return std::hash<std::string>()(K); }
};
// The first four bytes are left out, so records that differ only there share a key. The length is
// given explicitly, so zero bytes inside the record are part of the key.
std::string FormatKey(const TVLCharInfoBytes& Info) {
    return std::string(reinterpret_cast<const char*>(Info.data()) + 4, VLCharInfoSize - 4);
}

}  // namespace

TVLTextControl::TVLTextControl(plat::TComponent* AOwner)
    : plat::TCustomControl(AOwner), FOffBitmap(std::make_unique<plat::TBitmap>()) {
    SetCursor(plat::crIBeam);
    SetTabStop(true);
    FOffBitmap->SetPixelFormat(plat::pf24bit);
    BackBrush.Color = plat::clWhite;
    Font.Color = plat::clBlack;
    BorderPen.Color = plat::clBlack;
    (void)MemoClipFormat();
    SetInputMethods(true);
    // Init stands last because it copies the font and colours set above into the typing format.
    Init();
}

// Called when the text, the composed text or the focus changes: the caret is lit at once if the
// control has the focus, and the blink period starts again. A blink time of 0 leaves the caret
// steady, with the timer not created or switched off.
void TVLTextControl::RestartBlink() {
    const bool on = Focused() && Showing();
    FCaretOn = on;
    const uint32_t period = plat::CaretBlinkTime();
    if (!FBlink) {
        if (!on || period == 0) return;
        FBlink = new plat::TTimer(this);
        FBlink->SetEnabled(false);
        FBlink->SetOnTimer([this](plat::TObject*) {
            FCaretOn = !FCaretOn;
            Invalidate();
        });
    }
    FBlink->SetEnabled(false);
    FBlink->SetInterval(period);
    FBlink->SetEnabled(on && period > 0);
}

TVLTextControl::~TVLTextControl() = default;

void TVLTextControl::SetZoom(double Value) {
    // Written as a negated test so that NaN is refused too. The old zoom then stays, which keeps
    // the divisions by FZoom in Paint defined.
    if (!(Value > 0) || !std::isfinite(Value)) return;
    FZoom = Value;
    Update();
}

void TVLTextControl::SetFontLocked(bool Value) {
    FFontLocked = Value;
    // Locking swaps the characters' own fonts for Font, so the cached sizes no longer hold and
    // Update drops them.
    Update();
}

TVLCharInfoBytes TVLTextControl::MakeDefaultFormat() const {
    // The record starts zeroed, so two default formats made from the same settings agree byte for
    // byte, as the key comparison in InsertChars requires.
    TVLCharInfoBytes f{};
    VLSetCharInfoFaceName(f, Font.Name);
    VLSetCharInfoHeight(f, Font.Height);
    VLSetCharInfoStyles(f, Font.Style);
    VLSetCharInfoColor(f, Font.Color);
    VLSetCharInfoBackColor(f, CharBrush.Color);
    VLSetCharInfoBackStyle(f, static_cast<TVLBrushStyle>(CharBrush.Style));
    VLSetCharInfoAlignment(f, DefaultAlign);
    return f;
}

// An index outside the text, such as -1, yields the typing format. The reference may point into
// Formats, so copy the record before anything adds to or erases from that list.
const TVLCharInfoBytes& TVLTextControl::FormatOf(int32_t I) const {
    if (I < 0 || I >= TextLen) return TypingFormat;
    return Formats[static_cast<size_t>(FormatIndexes[static_cast<size_t>(I)])];
}

// Brings the members in line with Text, Formats and FormatIndexes after a caller has assigned
// them. Afterwards Text and FormatIndexes have TextLen entries and the position and size arrays
// one more; the editing methods keep these lengths.
void TVLTextControl::Init() {
    ResetSelection();
    CursorPos = 0;
    const size_t zero = Text.find('\0');
    // The text ends at the first zero character, and what lies beyond the maximum length is
    // dropped.
    if (zero != std::string::npos) Text.resize(zero);
    if (Text.size() > static_cast<size_t>(VLMemoMaxTextLen)) Text.resize(static_cast<size_t>(VLMemoMaxTextLen));
    TextLen = static_cast<int32_t>(Text.size());
    const auto n = static_cast<size_t>(TextLen);
    FormatIndexes.resize(n, 0);
    if (Formats.empty() && TextLen > 0) {
        Formats.push_back(MakeDefaultFormat());
        VLSetCharInfoRefCount(Formats[0], TextLen);
        // The resize above keeps indexes that were already there, and with a single format only 0
        // is valid.
        std::fill(FormatIndexes.begin(), FormatIndexes.end(), 0);
    }
    // Indexes a stored memo got wrong refer to the first format instead of outside the list.
    for (int32_t& i : FormatIndexes)
        if (i < 0 || static_cast<size_t>(i) >= Formats.size()) i = 0;
    // The extra slot belongs to the position after the last character, where the caret can stand.
    // A position of -1 means not laid out, and a size of 0 means not measured.
    CharX.assign(n + 1, -1);
    CharY.assign(n + 1, -1);
    WidthCache.assign(n + 1, 0);
    HeightCache.assign(n + 1, 0);
    LeadingCache.assign(n + 1, 0);
    TypingFormat = MakeDefaultFormat();
    ClearBitmap();
}

// ---- editing primitives ------------------------------------------------------------------------

void TVLTextControl::ResetCache(int32_t Index, int32_t Length) {
    const int32_t size = static_cast<int32_t>(CharX.size());
    const int32_t from = std::clamp(Index, 0, size);
    // Added in 64 bits so that a large Length cannot overflow. With the lower bound at from, a
    // negative Length clears nothing.
    const int32_t to = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Index) + Length, from, size));
    for (int32_t i = from; i < to; ++i) {
        const auto u = static_cast<size_t>(i);
        WidthCache[u] = HeightCache[u] = LeadingCache[u] = 0;
        CharX[u] = CharY[u] = -1;
    }
}

int32_t TVLTextControl::FindCharInfo(const TVLCharInfoBytes& Info) const {
    for (size_t i = 0; i < Formats.size(); ++i)
        if (VLSameCharFormat(Formats[i], Info)) return static_cast<int32_t>(i);
    // The caller then adds the record. The search is linear, which suits single changes;
    // InsertChars uses a hash table instead.
    return -1;
}

void TVLTextControl::SaveCharInfo(int32_t I, const TVLCharInfoBytes& Info) {
    if (I < 0 || I >= static_cast<int32_t>(FormatIndexes.size())) return;
    int32_t idx = FindCharInfo(Info);
    if (idx < 0) {
        Formats.push_back(Info);
        // The record may carry a count from where it was copied, so a new entry starts at 0 and
        // this character is counted below.
        VLSetCharInfoRefCount(Formats.back(), 0);
        idx = static_cast<int32_t>(Formats.size() - 1);
    }
    FormatIndexes[static_cast<size_t>(I)] = idx;
    // Taken only after push_back, which can move the list and would leave an earlier reference
    // dangling.
    TVLCharInfoBytes& f = Formats[static_cast<size_t>(idx)];
    VLSetCharInfoRefCount(f, VLCharInfoRefCount(f) + 1);
}

void TVLTextControl::CopyCharInfoTo(int32_t I, TVLCharInfoBytes& Info) const {
    // An empty text leaves Info as it is, so a typing format chosen before the first character
    // survives. Callers pass the caret less one; at the start that is -1, which the clamp turns
    // into the first character.
    if (TextLen <= 0) return;
    Info = FormatOf(std::clamp(I, 0, TextLen - 1));
}

void TVLTextControl::RemoveUnreferenced() {
    // A stored count can be wrong: a format a character still uses is kept whatever its count.
    std::vector<bool> used(Formats.size(), false);
    for (int32_t i : FormatIndexes)
        if (i >= 0 && static_cast<size_t>(i) < used.size()) used[static_cast<size_t>(i)] = true;
    // Runs from the end down, so that an erase shifts only formats already checked and used still
    // matches the rest. With three formats and the middle one dropped, index 2 becomes 1 and index
    // 0 stays.
    for (int32_t f = static_cast<int32_t>(Formats.size()) - 1; f >= 0; --f) {
        if (VLCharInfoRefCount(Formats[static_cast<size_t>(f)]) != 0 || used[static_cast<size_t>(f)]) continue;
        Formats.erase(Formats.begin() + f);
        for (int32_t& i : FormatIndexes)
            if (i > f) --i;
    }
}

// Inserts at CursorPos, which must lie within 0 to TextLen, and moves the caret behind the new
// characters. A text that would pass the maximum length is refused whole, not cut. Infos, when
// given, needs one record per character; without it the typing format serves for them all.
void TVLTextControl::InsertChars(const std::string& Chars, const std::vector<TVLCharInfoBytes>* Infos) {
    if (Chars.empty() || int64_t(TextLen) + int64_t(Chars.size()) > VLMemoMaxTextLen) return;
    const size_t n = Chars.size();
    // One look-up table for the whole insertion: pasting many formats stays linear.
    std::unordered_map<std::string, int32_t, TFormatKeyHash> known;
    // emplace keeps the first of several equal records, the same one FindCharInfo would return.
    for (size_t i = 0; i < Formats.size(); ++i) known.emplace(FormatKey(Formats[i]), static_cast<int32_t>(i));
    std::vector<int32_t> idx(n);
    for (size_t i = 0; i < n; ++i) {
        // The typing format is left at the last inserted character's, so typing after a paste goes
        // on in the pasted format.
        if (Infos) TypingFormat = (*Infos)[i];
        // The index offered here is the one push_back would fill, and it is used only if the key
        // is new.
        auto [it, added] = known.emplace(FormatKey(TypingFormat), static_cast<int32_t>(Formats.size()));
        if (added) {
            Formats.push_back(TypingFormat);
            VLSetCharInfoRefCount(Formats.back(), 0);
        }
        TVLCharInfoBytes& f = Formats[static_cast<size_t>(it->second)];
        VLSetCharInfoRefCount(f, VLCharInfoRefCount(f) + 1);
        idx[i] = it->second;
    }
    const auto at = static_cast<size_t>(CursorPos);
    const auto off = static_cast<std::ptrdiff_t>(at);
    // Text and the six arrays must grow at the same place by the same amount, or formats and
    // positions would belong to the wrong characters.
    Text.insert(at, Chars);
    FormatIndexes.insert(FormatIndexes.begin() + off, idx.begin(), idx.end());
    CharX.insert(CharX.begin() + off, n, -1);
    CharY.insert(CharY.begin() + off, n, -1);
    WidthCache.insert(WidthCache.begin() + off, n, 0);
    HeightCache.insert(HeightCache.begin() + off, n, 0);
    LeadingCache.insert(LeadingCache.begin() + off, n, 0);
    TextLen += static_cast<int32_t>(n);
    // Clears from the insertion up to and including the extra last slot, because the characters
    // behind it move.
    ResetCache(CursorPos, TextLen + 1 - CursorPos);
    CursorPos += static_cast<int32_t>(n);
}

void TVLTextControl::AddChar(char C) {
    if (C == '\0') return;
    InsertChars(std::string(1, C), nullptr);
}

// Removes one character and its entry in each parallel array. The caret and the selection are not
// adjusted, which is left to the caller. An index outside the text does nothing, so Delete at the
// end of the text has no effect.
int32_t TVLTextControl::DelChar(int32_t I) {
    if (I < 0 || I >= TextLen) return I;
    const auto u = static_cast<size_t>(I);
    TVLCharInfoBytes& f = Formats[static_cast<size_t>(FormatIndexes[u])];
    // A count read from a stored memo can be too low, so it stops at 0.
    VLSetCharInfoRefCount(f, std::max(0, VLCharInfoRefCount(f) - 1));
    const auto off = static_cast<std::ptrdiff_t>(I);
    Text.erase(u, 1);
    FormatIndexes.erase(FormatIndexes.begin() + off);
    CharX.erase(CharX.begin() + off);
    CharY.erase(CharY.begin() + off);
    WidthCache.erase(WidthCache.begin() + off);
    HeightCache.erase(HeightCache.begin() + off);
    LeadingCache.erase(LeadingCache.begin() + off);
    --TextLen;
    ResetCache(I, TextLen + 1 - I);
    return I;
}

// Loads the canvas with the font and background of character I, or of the typing format for an
// index outside the text. It does not put the old ones back; PaintTo saves and restores them
// around the layout.
void TVLTextControl::RestoreCharInfo(int32_t I, plat::TPaintCanvas& Canvas) const {
    plat::TFont& f = Canvas.Font;
    // The alpha pass keeps the canvas's colours but not its brush style: a character's cell is
    // covered there exactly where its background is drawn.
    if (FFontLocked) {
        f.Name = Font.Name;
        f.Height = ClampHeight(Font.Height);
        f.Style = Font.Style;
        if (DrawingAlpha) {
            Canvas.Brush.Style = CharBrush.Style;
        } else {
            f.Color = Font.Color;
            Canvas.Brush = CharBrush;
        }
        return;
    }
    const TVLCharInfoBytes& info = FormatOf(I);
    f.Name = VLCharInfoFaceName(info);
    f.Height = ClampHeight(VLCharInfoHeight(info));
    f.Style = VLCharInfoStyles(info);
    Canvas.Brush.Style = static_cast<plat::TBrushStyle>(VLCharInfoBackStyle(info));
    if (!DrawingAlpha) {
        f.Color = VLCharInfoColor(info);
        Canvas.Brush.Color = VLCharInfoBackColor(info);
    }
}

// ---- caret and selection -----------------------------------------------------------------------

bool TVLTextControl::GoBackIdx(int32_t& Pos) const {
    // At the start of the text the answer is false, which keeps Backspace from deleting anything
    // there.
    if (Pos <= 0) return false;
    --Pos;
    return true;
}

// The position may reach TextLen, one past the last character, so that text can be appended.
bool TVLTextControl::GoForwardIdx(int32_t& Pos) const {
    if (Pos >= TextLen) return false;
    ++Pos;
    return true;
}

void TVLTextControl::GoWordBackIdx(int32_t& Pos) const {
    // To the start of the word before the position (of the word it is inside).
    Pos = std::clamp(Pos, 0, TextLen);
    // The first step leaves a word whose start the caret is already on. In "ab cd", position 4
    // goes to 3, the start of "cd", and position 3 goes over the blank to 0.
    if (Pos > 0) --Pos;
    while (Pos > 0 && IsBlankOrControl(Text[static_cast<size_t>(Pos)])) --Pos;
    while (Pos > 0 && !IsBlankOrControl(Text[static_cast<size_t>(Pos) - 1])) --Pos;
    Pos = std::clamp(Pos, 0, std::max(0, TextLen - 1));
}

void TVLTextControl::GoWordForwardIdx(int32_t& Pos) const {
    Pos = std::clamp(Pos, 0, TextLen);
    while (Pos < TextLen && Text[static_cast<size_t>(Pos)] == ' ') ++Pos;
    while (Pos < TextLen && Text[static_cast<size_t>(Pos)] != ' ') ++Pos;
    Pos = std::clamp(Pos, 0, std::max(0, TextLen - 1));
}

// This and the other line moves compare CaretY with the positions of the last PaintTo, both in
// drawn pixels. After a final line feed the caret stands lower than the last character, so Home
// leaves it where it is.
void TVLTextControl::MoveHome() {
    int32_t p = CursorPos;
    while (p > 0 && CharY[static_cast<size_t>(p) - 1] >= CaretY) --p;
    CursorPos = p;
}

void TVLTextControl::MoveEnd() {
    // Runs along the caret's line to the first character of the next one, or to the end of the
    // text.
    int32_t p = CursorPos;
    while (p < TextLen && CharY[static_cast<size_t>(p)] == CaretY) ++p;
    if (p < TextLen && p > CursorPos) --p;  // before the line feed or the blank that ends the line
    CursorPos = p;
}

void TVLTextControl::MoveUp() {
    // Walks back from the caret to the last character on a higher line; the line is then known by
    // that character's top.
    int32_t p = std::min(CursorPos, TextLen) - 1;
    while (p >= 0 && CharY[static_cast<size_t>(p)] >= CaretY) --p;
    if (p < 0) return;  // already on the first line
    const int32_t lineY = CharY[static_cast<size_t>(p)];
    const int32_t found = p;
    // Goes left until a character starts at or before the caret, then lets its right neighbour win
    // if that is nearer. With starts at 1, 9 and 17 and the caret at 14, the walk stops at 9, but
    // 17 is 3 away against 5, so 17 is taken.
    int32_t q = p;
    while (q > 0 && CharY[static_cast<size_t>(q) - 1] == lineY && CharX[static_cast<size_t>(q)] > CaretX) --q;
    const auto dist = [&](int32_t i) { return std::abs(CharX[static_cast<size_t>(i)] - CaretX); };
    if (q + 1 < TextLen && CharY[static_cast<size_t>(q) + 1] == lineY && dist(q + 1) < dist(q)) ++q;
    CursorPos = CharY[static_cast<size_t>(q)] == lineY ? q : found;
}

void TVLTextControl::MoveDown() {
    // The mirror of MoveUp: finds the first character on a lower line, walks right until one
    // starts at or after the caret, then lets the left neighbour win if that is nearer.
    int32_t p = CursorPos;
    while (p < TextLen && CharY[static_cast<size_t>(p)] <= CaretY) ++p;
    if (p >= TextLen) {
        // Below the last character's line only the empty line after a final line feed.
        if (TextLen > 0 && Text.back() == '\n' && CaretY <= CharY[static_cast<size_t>(TextLen) - 1])
            CursorPos = TextLen;
        return;
    }
    const int32_t lineY = CharY[static_cast<size_t>(p)];
    const int32_t found = p;
    int32_t q = p;
    while (q + 1 < TextLen && CharY[static_cast<size_t>(q) + 1] == lineY && CharX[static_cast<size_t>(q)] < CaretX) ++q;
    const auto dist = [&](int32_t i) { return std::abs(CharX[static_cast<size_t>(i)] - CaretX); };
    if (q > found && dist(q - 1) < dist(q)) --q;
    // The last line's end lies after its last character.
    if (q == TextLen - 1 && Text.back() != '\n') {
        const int32_t end = CharX[static_cast<size_t>(q)] + WidthCache[static_cast<size_t>(q)];
        if (std::abs(end - CaretX) < dist(q)) q = TextLen;
    }
    CursorPos = q >= TextLen || CharY[static_cast<size_t>(q)] == lineY ? q : found;
}

void TVLTextControl::MoveTo(int32_t X, int32_t Y) {
    // The line: the last laid-out line whose top is not below Y (the first line above them all).
    int32_t lineY = -1, firstY = -1;
    for (int32_t i = 0; i < TextLen; ++i) {
        const int32_t cy = CharY[static_cast<size_t>(i)];
        // Characters the last layout did not reach have no place on the screen and cannot be hit.
        if (cy < 0) continue;
        if (firstY < 0) firstY = cy;
        if (cy <= Y) lineY = std::max(lineY, cy);
    }
    if (lineY < 0) lineY = firstY;
    int32_t p = 0;
    if (lineY >= 0) {
        int32_t first = 0;
        while (first < TextLen && CharY[static_cast<size_t>(first)] != lineY) ++first;
        int32_t last = first;
        while (last + 1 < TextLen && CharY[static_cast<size_t>(last) + 1] == lineY) ++last;
        // After the line's last character on the last line; before the line feed or the blank
        // that ends any other line.
        p = last + 1 == TextLen && Text.back() != '\n' ? TextLen : last;
        for (int32_t i = first; i <= last; ++i) {
            const auto u = static_cast<size_t>(i);
            if (X < CharX[u] + WidthCache[u] / 2) {
                p = i;
                break;
            }
        }
        // Below a final line feed: the empty last line.
        if (TextLen > 0 && Text.back() == '\n' && last == TextLen - 1 &&
            Y >= lineY + HeightCache[static_cast<size_t>(last)] + LineSpace)
            p = TextLen;
    }
    CursorPos = p;
    // Typed text takes the format of the character before the caret, so the typing format follows
    // each placement.
    CopyCharInfoTo(CursorPos - 1, TypingFormat);
}

// Call this after the caret has moved, with its old position. Without Shift the selection is
// dropped.
void TVLTextControl::SStop(int32_t OldPos, plat::TShiftState Shift) {
    if (!Shift.Contains(plat::ssShift)) {
        ResetSelection();
        return;
    }
    // An end of 0 means no selection, since a selection that holds a character ends at 1 or later.
    // With 2 to 5 selected, a caret moving from 5 to 6 gives 2 to 6, and one moving from 2 to 3
    // gives 3 to 5.
    if (SelEnd != 0) {
        if (CursorPos > OldPos) {
            if (SelEnd < CursorPos)
                SelEnd = CursorPos;
            else
                SelStart = CursorPos;
        } else {
            if (CursorPos < SelStart)
                SelStart = CursorPos;
            else
                SelEnd = CursorPos;
        }
    } else {
        SelStart = OldPos;
        SelEnd = CursorPos;
    }
    // Moving left from a fresh start sets the ends in reverse; the other methods rely on SelStart
    // not being above SelEnd.
    if (SelStart > SelEnd) std::swap(SelStart, SelEnd);
}

void TVLTextControl::ResetSelection() { SelStart = SelEnd = 0; }

void TVLTextControl::RemoveSelected() {
    const int32_t end = std::min(SelEnd, TextLen);
    if (SelStart < 0 || SelStart >= end) return;
    // Deletes from the last character back, so the indexes still to be deleted do not shift.
    for (int32_t i = end - 1; i >= SelStart; --i) DelChar(i);
    CursorPos = SelStart;
    ResetSelection();
}

// ---- clipboard and formatting --------------------------------------------------------------------

void TVLTextControl::CopyToClipboard() {
    const int32_t end = std::min(SelEnd, TextLen);
    // Without a selection the clipboard keeps what it held.
    if (SelStart < 0 || end - SelStart <= 0) return;
    const std::string chars = Text.substr(static_cast<size_t>(SelStart), static_cast<size_t>(end - SelStart));
    std::vector<TVLCharInfoBytes> infos;
    infos.reserve(chars.size());
    for (int32_t i = SelStart; i < end; ++i) infos.push_back(FormatOf(i));
    std::string plain;
    // A line feed becomes the carriage return and line feed that plain text on the clipboard uses,
    // and the other characters go from the memo's code page to UTF-8.
    for (char c : chars) plain += c == '\n' ? std::string("\r\n") : VLMemoTextToUtf8(std::string_view(&c, 1), Charset);
    std::vector<uint8_t> text(plain.begin(), plain.end());
    text.push_back(0);
    plat::TClipboard& board = plat::Clipboard();
    // Cleared once before both entries, so the plain text and the formatted data on the board
    // belong to the same copy.
    board.Clear();
    board.SetData(plat::CF_TEXT, text);
    board.SetData(MemoClipFormat(), VLMakeMemoClipData(chars, infos));
}

void TVLTextControl::PasteFromClipboard() {
    plat::TClipboard& board = plat::Clipboard();
    std::vector<uint8_t> data;
    // The control's own format comes first because it carries the character formats. If such data
    // is present but cannot be read, nothing is inserted and the plain text is not tried.
    if (board.HasFormat(MemoClipFormat()) && board.GetData(MemoClipFormat(), data)) {
        std::string chars, reason;
        std::vector<TVLCharInfoBytes> infos;
        if (VLReadMemoClipData(data.data(), data.size(), chars, infos, reason)) InsertChars(chars, &infos);
        return;
    }
    if (!board.HasFormat(plat::CF_TEXT) || !board.GetData(plat::CF_TEXT, data)) return;
    const auto end = std::find(data.begin(), data.end(), uint8_t(0));
    const std::string utf8(data.begin(), end);
    // Character by character: what the code page cannot hold (or what is not UTF-8) is left out.
    std::string chars;
    size_t pos = 0;
    while (pos < utf8.size()) {
        // The lead byte gives the length of the sequence: 0xE2 starts three bytes. A sequence cut
        // off by the end of the text is limited to the bytes that remain.
        size_t len = 1;
        const auto b = static_cast<uint8_t>(utf8[pos]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        len = std::min(len, utf8.size() - pos);
        std::string one;
        // Carriage returns are left out, so a Windows line end arrives as the single line feed the
        // memo uses.
        if (VLUtf8ToMemoText(std::string_view(utf8).substr(pos, len), one, Charset) && one != "\r") chars += one;
        pos += len;
    }
    InsertChars(chars, nullptr);
}

// Applies Change to the format of each selected character. It works on a copy, because a record in
// Formats is shared by characters outside the selection; SaveCharInfo then finds or adds the
// changed record. The sizes are dropped to the end of the text. Without a selection it does
// nothing.
template <typename F>
void TVLTextControl::ChangeSelected(F Change) {
    const int32_t end = std::min(SelEnd, TextLen);
    if (SelStart < 0 || SelStart >= end) return;
    for (int32_t i = SelStart; i < end; ++i) {
        TVLCharInfoBytes f = FormatOf(i);
        Change(f);
        SaveCharInfo(i, f);
    }
    ResetCache(SelStart, TextLen + 1 - SelStart);
}

void TVLTextControl::IncFontSize() {
    const auto step = [](TVLCharInfoBytes& f) { VLSetCharInfoHeight(f, StepHeight(VLCharInfoHeight(f), true)); };
    ChangeSelected(step);
    // The typing format is stepped as well, so with nothing selected the command affects what is
    // typed next.
    step(TypingFormat);
}

void TVLTextControl::DecFontSize() {
    const auto step = [](TVLCharInfoBytes& f) { VLSetCharInfoHeight(f, StepHeight(VLCharInfoHeight(f), false)); };
    ChangeSelected(step);
    step(TypingFormat);
}

void TVLTextControl::SwitchFontStyle(plat::TFontStyle Style) {
    const auto toggled = [Style](plat::TFontStyles s) {
        return s.Contains(Style) ? s.Exclude(Style) : s.Include(Style);
    };
    if (SelStart < std::min(SelEnd, TextLen) && SelStart >= 0) {
        // The first selected character decides, and its whole set of styles goes to the selection.
        // If it is bold and the next one italic, switching bold off leaves both plain.
        const plat::TFontStyles styles = toggled(VLCharInfoStyles(FormatOf(SelStart)));
        ChangeSelected([styles](TVLCharInfoBytes& f) { VLSetCharInfoStyles(f, styles); });
    } else {
        VLSetCharInfoStyles(TypingFormat, toggled(VLCharInfoStyles(TypingFormat)));
    }
}

// Replaces face, height, styles and colour but keeps the background and the alignment, which are
// not part of a font.
void TVLTextControl::SetXFont(const plat::TFont& AFont) {
    const auto apply = [&AFont](TVLCharInfoBytes& f) {
        VLSetCharInfoFaceName(f, AFont.Name);
        VLSetCharInfoHeight(f, AFont.Height);
        VLSetCharInfoStyles(f, AFont.Style);
        VLSetCharInfoColor(f, AFont.Color);
    };
    ChangeSelected(apply);
    apply(TypingFormat);
}

void TVLTextControl::SetXBackColor(plat::TColor Color) {
    const auto apply = [Color](TVLCharInfoBytes& f) { VLSetCharInfoBackColor(f, Color); };
    ChangeSelected(apply);
    apply(TypingFormat);
}

// Works on the paragraph around the caret, whatever is selected. In "ab\ncd\n" with the caret at
// 4, characters 3 to 5 change. The line feed must be included, because AlignLine reads the
// alignment from the last character of a line.
void TVLTextControl::InsertAlign(TVLAlignment Align) {
    int32_t from = std::clamp(CursorPos, 0, TextLen);
    while (from > 0 && Text[static_cast<size_t>(from) - 1] != '\n') --from;
    int32_t to = std::clamp(CursorPos, 0, TextLen);
    while (to < TextLen && Text[static_cast<size_t>(to)] != '\n') ++to;
    if (to < TextLen) ++to;  // the paragraph's own line feed
    for (int32_t i = from; i < to; ++i) {
        TVLCharInfoBytes f = FormatOf(i);
        VLSetCharInfoAlignment(f, Align);
        SaveCharInfo(i, f);
    }
    ResetCache(from, TextLen + 1 - from);
    VLSetCharInfoAlignment(TypingFormat, Align);
}

void TVLTextControl::ClearBitmap() {
    plat::TBitmap& b = *FOffBitmap;
    // Init gets here from the constructor, before Paint has given the bitmap a size.
    if (b.Empty()) return;
    auto* c = dynamic_cast<plat::TPaintCanvas*>(b.Canvas());
    if (!c) return;
    // A background that is not solid lets the picture show through. The picture is shifted by the
    // control's own place, so the part drawn is the one at the control's position.
    if (BackBrush.Style != plat::bsSolid && BackPicture) {
        const uint32_t mode = c->CopyMode;
        c->CopyMode = plat::SRCCOPY;
        c->Draw(-Left(), -Top(), *BackPicture);
        c->CopyMode = mode;
    }
    if (BackBrush.Style != plat::bsClear) {
        c->Brush = BackBrush;
        c->FillRect(plat::TRect{0, 0, b.Width(), b.Height()});
    }
}

void TVLTextControl::DoCursorMoved() {
    if (OnCursorMoved) OnCursorMoved(this);
}

// ---- layout and drawing --------------------------------------------------------------------------

TVLTextControl::TMeasure TVLTextControl::Measure(int32_t I, plat::TPaintCanvas& Canvas) {
    const auto u = static_cast<size_t>(I);
    // A size of 0 means not measured yet. Sizes are taken at zoom 1; measuring changes the font
    // and brush of the canvas.
    if (WidthCache[u] == 0 || HeightCache[u] == 0) {
        RestoreCharInfo(I, Canvas);
        WidthCache[u] = Clamp16(Canvas.TextWidth(VLMemoTextToUtf8(std::string(1, Shown(Text[u])), Charset)));
        // With a fixed height the leading is 0, so the baseline computed in PaintTo falls on the
        // bottom of the line.
        if (FixedHeight != 0) {
            HeightCache[u] = Clamp16(FixedHeight);
            LeadingCache[u] = 0;
        } else {
            const plat::TTextMetric m = Canvas.GetTextMetrics();
            HeightCache[u] = Clamp16(m.tmHeight);
            LeadingCache[u] = Clamp16(std::abs(m.tmInternalLeading));
        }
    }
    return {WidthCache[u], HeightCache[u], LeadingCache[u]};
}

void TVLTextControl::GrowBy(int32_t Pixels) {
    if (Pixels > 0) SetHeight(Height() + Pixels);
}

// Returns the index after the line's last character and gives the line's characters their
// unaligned positions. It returns Start when not even one character fits, which PaintTo must catch
// or its loop would never advance.
int32_t TVLTextControl::LineEnd(int32_t Start, const TTextBox& Box, int32_t LineTop, plat::TPaintCanvas& Canvas,
                                int32_t& Measured) {
    int32_t lx = 0, end = -1, j = Start;
    for (; j < TextLen; ++j) {
        const TMeasure m = Measure(j, Canvas);
        const auto u = static_cast<size_t>(j);
        // Two pixels stay free at the right. In a box 100 wide with characters of 8, twelve fit:
        // the twelfth needs 88 + 8 + 2 = 98, the next one 106.
        if (lx + m.Width + 2 >= Box.Width) {
            // The line breaks after its last blank, and without one in front of the character that
            // did not fit. If that character is itself a blank, it stays on this line past the
            // edge, so the next line does not begin with it.
            int32_t b = j;
            while (b >= Start && Text[static_cast<size_t>(b)] != ' ') --b;
            if (b == j) {
                CharX[u] = Box.Left + lx;
                CharY[u] = Box.Top + LineTop;
            }
            end = b >= Start ? b + 1 : j;
            break;
        }
        CharX[u] = Box.Left + lx;
        CharY[u] = Box.Top + LineTop;
        lx += m.Width;
        if (Text[u] == '\n') {
            end = j + 1;
            break;
        }
    }
    // Characters after the break were given places on this line; PaintTo clears them up to this
    // index.
    Measured = j;
    return end < 0 ? TextLen : end;
}

TVLTextControl::TLineAlign TVLTextControl::AlignLine(int32_t Start, int32_t End, const TTextBox& Box) const {
    // The last character of the line speaks for the whole line, which is why InsertAlign writes to
    // whole paragraphs.
    const TVLAlignment align = FFontLocked ? DefaultAlign : VLCharInfoAlignment(FormatOf(End - 1));
    // One line feed and one blank at the end do not count towards the width, so the visible text
    // is what gets aligned. A line with nothing else is not shifted.
    int32_t k = End - 1;
    if (Text[static_cast<size_t>(k)] == '\n') --k;
    if (k >= Start && Text[static_cast<size_t>(k)] == ' ') --k;
    TLineAlign a;
    if (k < Start) return a;
    // The right edge of the visible text within the box. In a box 100 wide, an edge at 60 gives an
    // offset of 39 for right and 20 for centre.
    const int32_t e = CharX[static_cast<size_t>(k)] - Box.Left + WidthCache[static_cast<size_t>(k)];
    if (align == vljRight)
        a.Offset = Box.Width - e - 1;
    else if (align == vljCenter)
        a.Offset = (Box.Width - e) / 2;
    // The last line of a paragraph keeps its natural spacing when justified.
    const bool lastOfParagraph = Text[static_cast<size_t>(End) - 1] == '\n' || End == TextLen;
    if (align == vljJustify && !lastOfParagraph) {
        // An edge at 79 in a box 100 wide gives 100 / 80 = 1.25; PaintTo multiplies each
        // character's distance from the line start by it.
        a.Factor = double(Box.Width) / (e + 1);
        a.Stretch = true;
    }
    return a;
}

// BaseY is the baseline. The font's ascent is taken off to get the top of the cell, so characters
// of different heights on one line stand on the same baseline. GapFrom is where the previous
// character ended; if it is left of DX, the space between is filled with this character's
// background.
void TVLTextControl::DrawGlyph(plat::TPaintCanvas& Canvas, int32_t I, int32_t DX, int32_t BaseY, double Scale,
                               int32_t GapFrom) {
    RestoreCharInfo(I, Canvas);
    if (Scale != 1.0) Canvas.Font.Height = ClampHeight(static_cast<int64_t>(std::trunc(Canvas.Font.Height * Scale)));
    // Selected characters are drawn inverted on a solid brush, so the selection shows even where
    // the background style is clear. The alpha pass leaves the selection out.
    if (I >= SelStart && I < SelEnd && !DrawingAlpha) {
        Canvas.Brush.Color = Inverted(Canvas.Brush.Color);
        Canvas.Brush.Style = plat::bsSolid;
        Canvas.Font.Color = Inverted(Canvas.Font.Color);
    }
    const plat::TTextMetric m = Canvas.GetTextMetrics();
    if (GapFrom < DX && Canvas.Brush.Style != plat::bsClear)
        Canvas.FillRect(plat::TRect{GapFrom, BaseY - m.tmAscent, DX, BaseY - m.tmAscent + m.tmHeight});
    Canvas.TextOut(DX, BaseY - m.tmAscent,
                   VLMemoTextToUtf8(std::string(1, Shown(Text[static_cast<size_t>(I)])), Charset));
}

// PaintTo calls this once the line's characters have their aligned positions, as the caret copies
// them. It answers false if the caret is not on this line.
bool TVLTextControl::PlaceCaretOnLine(int32_t Start, int32_t End, const TTextBox& Box, int32_t LineTop, int32_t LineH) {
    if (CursorPos >= Start && CursorPos < End) {
        CaretX = CharX[static_cast<size_t>(CursorPos)];
        CaretY = Box.Top + LineTop;
    } else if (CursorPos == TextLen && End == TextLen) {
        // After a final line feed the caret goes to the empty line below: box top 1, line top 0,
        // line height 16 and no line space put it at 17.
        if (Text[static_cast<size_t>(End) - 1] == '\n') {
            CaretX = Box.Left;
            CaretY = Box.Top + LineTop + LineH + LineSpace;
        } else {
            CaretX = CharX[static_cast<size_t>(End) - 1] + WidthCache[static_cast<size_t>(End) - 1];
            CaretY = Box.Top + LineTop;
        }
    } else {
        return false;
    }
    CaretHeight = LineH;
    return true;
}

void TVLTextControl::PlaceCaretAfterLayout(const TTextBox& Box, int32_t LineTop, int32_t LastLineH, bool Stopped,
                                           plat::TPaintCanvas& Canvas) {
    CaretX = Box.Left;
    CaretY = Box.Top + LineTop;
    if (FixedHeight != 0) {
        CaretHeight = FixedHeight;
    } else if (Stopped || TextLen == 0) {
        RestoreCharInfo(-1, Canvas);  // the typing format: the font a typed character gets
        CaretHeight = Canvas.GetTextMetrics().tmHeight;
    } else {
        CaretHeight = LastLineH;
    }
}

// The layout is done at zoom 1 and only its result is scaled, so lines break at the same
// characters at any zoom. At zoom 1.5 a character at 33 is drawn at 49.
void TVLTextControl::DrawZoomed(plat::TPaintCanvas& Canvas, const std::vector<TGlyph>& Glyphs, int32_t X, int32_t Y) {
    const double z = FZoom;
    for (size_t g = 0; g < Glyphs.size(); ++g) {
        const TGlyph& gl = Glyphs[g];
        const int32_t dx = X + static_cast<int32_t>(std::trunc(gl.X * z));
        const int32_t by = Y + static_cast<int32_t>(std::trunc(gl.Baseline * z));
        // The gap up to this character from the previous one on its line.
        int32_t gapFrom = dx;
        // Compares tops that are still unscaled, which is why the drawing comes before the
        // positions are scaled.
        if (g > 0 && CharY[static_cast<size_t>(Glyphs[g - 1].Index)] == CharY[static_cast<size_t>(gl.Index)]) {
            const TGlyph& prev = Glyphs[g - 1];
            gapFrom = X + static_cast<int32_t>(std::trunc((prev.X + WidthCache[static_cast<size_t>(prev.Index)]) * z));
        }
        DrawGlyph(Canvas, gl.Index, dx, by, z, gapFrom);
    }
    for (size_t i = 0; i < CharX.size(); ++i) {
        // Positions of -1 must be skipped: at zoom 0.5 one would be cut to 0 and pass for laid
        // out.
        if (CharX[i] >= 0) CharX[i] = static_cast<int32_t>(std::trunc(CharX[i] * z));
        if (CharY[i] >= 0) CharY[i] = static_cast<int32_t>(std::trunc(CharY[i] * z));
    }
    // From here the caret is in drawn pixels, like the positions it is compared with in the moves.
    CaretX = static_cast<int32_t>(std::trunc(CaretX * z));
    CaretY = static_cast<int32_t>(std::trunc(CaretY * z));
    CaretHeight = static_cast<int32_t>(std::trunc(CaretHeight * z));
}

// Lays out and draws the text in one pass: LineEnd finds a line, AlignLine shifts or stretches it,
// and its characters are drawn or, when zoomed, gathered for DrawZoomed. Width and Height are
// unzoomed. The pass also leaves the character and caret positions that the moves and mouse clicks
// use, relative to the control and without X and Y.
void TVLTextControl::PaintTo(plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
    if (Width <= 1 || Height <= 1) return;
    const double z = FZoom;
    const bool zoomed = z != 1.0;
    CollectedText.clear();
    // The border and the background in their styles; in the alpha pass in the canvas's colours.
    Canvas.Pen = plat::TPen{DrawingAlpha ? Canvas.Pen.Color : BorderPen.Color, 1, BorderPen.Style, plat::pmCopy};
    Canvas.Brush = plat::TBrush{DrawingAlpha ? Canvas.Brush.Color : BackBrush.Color, BackBrush.Style};
    Canvas.Rectangle(X, Y, X + static_cast<int32_t>(std::nearbyint(Width * z)),
                     Y + static_cast<int32_t>(std::nearbyint(Height * z)));
    Canvas.Pen.Style = plat::psSolid;

    const double w = Width, h = Height;
    // Margins are percentages of the size, and one more pixel on each side keeps clear of the
    // border. A width of 200 with margins of 10 left and 5 right gives a left of 21 and a width of
    // 168.
    const TTextBox box{static_cast<int32_t>(std::trunc(w * MarginLeft / 100)) + 1,
                       static_cast<int32_t>(std::trunc(h * MarginTop / 100)) + 1,
                       static_cast<int32_t>(std::trunc(w - w * MarginRight / 100 - w * MarginLeft / 100)) - 2,
                       static_cast<int32_t>(std::trunc(h - h * MarginBottom / 100 - h * MarginTop / 100)) - 2};
    std::fill(CharX.begin(), CharX.end(), -1);
    std::fill(CharY.begin(), CharY.end(), -1);
    std::vector<TGlyph> glyphs;
    // Measuring and drawing both change the font and brush, so each way out below puts these back.
    const plat::TFont savedFont = Canvas.Font;
    const plat::TBrush savedBrush = Canvas.Brush;

    bool caretSet = false;
    int32_t lineTop = 0, start = 0, lastLineH = 0;
    bool stopped = false;
    while (start < TextLen) {
        int32_t measured = start;
        const int32_t end = LineEnd(start, box, lineTop, Canvas, measured);
        if (end <= start) {
            // A character wider than the box: the layout ends before its line.
            stopped = true;
            break;
        }
        for (int32_t i = end; i <= measured && i < TextLen; ++i)
            CharX[static_cast<size_t>(i)] = CharY[static_cast<size_t>(i)] = -1;
        int32_t lineH = 0, lineL = 0;
        for (int32_t i = start; i < end; ++i) {
            // The tallest character sets the line's height, and the largest leading sets how far
            // above its bottom the baseline lies.
            lineH = std::max<int32_t>(lineH, HeightCache[static_cast<size_t>(i)]);
            lineL = std::max<int32_t>(lineL, LeadingCache[static_cast<size_t>(i)]);
        }
        lastLineH = lineH;
        const TLineAlign align = AlignLine(start, end, box);

        // Drawing: positions become the drawn ones.
        const int32_t baseline = Y + box.Top + lineTop + lineH - lineL;
        // A line whose baseline falls below the box is not drawn but still gets positions, so the
        // caret can move there.
        const bool visible = baseline < Y + box.Top + box.Height;
        // The drawing is abandoned here, since the new size calls for a new layout. The line
        // height is zoomed because the control's height is in drawn pixels.
        if (!visible && AutoSize && Showing()) {
            GrowBy(static_cast<int32_t>(std::ceil(lineH * z)));
            Canvas.Font = savedFont;
            Canvas.Brush = savedBrush;
            return;
        }
        int32_t sum = 0, prevRight = 0;
        for (int32_t i = start; i < end; ++i) {
            const auto u = static_cast<size_t>(i);
            const int32_t px =
                align.Stretch ? static_cast<int32_t>(std::trunc(sum * align.Factor)) : CharX[u] - box.Left;
            // Added up unstretched and scaled afresh each time, so rounding does not build up.
            // With widths of 8 and a factor of 1.25, the third character lies at 16 * 1.25 = 20.
            sum += WidthCache[u];
            CharX[u] = box.Left + align.Offset + px;
            if (visible) {
                if (zoomed)
                    glyphs.push_back({CharX[u], baseline - Y, i});
                else
                    DrawGlyph(Canvas, i, X + CharX[u], baseline, 1.0,
                              align.Stretch && i > start ? X + box.Left + align.Offset + prevRight : X + CharX[u]);
                if (CollectText && Text[u] != '\n') CollectedText += Text[u];
            }
            prevRight = px + WidthCache[u];
        }
        // Each visible line gets a line feed, wrapped ones too; the text's own line feeds were
        // skipped above so that none is doubled.
        if (visible && CollectText) CollectedText += '\n';
        caretSet = PlaceCaretOnLine(start, end, box, lineTop, lineH) || caretSet;
        lineTop += lineH + LineSpace;
        start = end;
    }
    // An empty text, or a caret past where the layout stopped.
    if (!caretSet) PlaceCaretAfterLayout(box, lineTop, lastLineH, stopped, Canvas);
    // Comes after the caret is placed, because it scales the caret along with the characters.
    if (zoomed) DrawZoomed(Canvas, glyphs, X, Y);
    Canvas.Font = savedFont;
    Canvas.Brush = savedBrush;

    if (AutoSize && Showing() && static_cast<int32_t>(std::trunc((box.Top + box.Height) * z)) < CaretY + CaretHeight)
        GrowBy(CaretHeight);
    const auto cp = static_cast<size_t>(std::clamp(CursorPos, 0, TextLen));
    // For a caret at the end of the text this fills the extra slot behind the last character.
    CharX[cp] = CaretX;
    CharY[cp] = CaretY;
}

void TVLTextControl::Paint() {
    if (!Showing()) return;
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    if (cw <= 0 || ch <= 0) return;
    FOffBitmap->SetPixelFormat(plat::pf24bit);
    FOffBitmap->SetSize(cw, ch);
    ClearBitmap();
    auto* c = dynamic_cast<plat::TPaintCanvas*>(FOffBitmap->Canvas());
    if (!c) return;
    // Tells Update that painting is under way. The destructor of done clears it on each way out,
    // exceptions included.
    FPainting = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FPainting};
    // PaintTo multiplies by the zoom again, so the size is divided here: 300 client pixels at zoom
    // 1.5 are laid out as 200.
    PaintTo(*c, 0, 0, static_cast<int32_t>(std::trunc(cw / FZoom)), static_cast<int32_t>(std::trunc(ch / FZoom)));
    plat::TPaintCanvas& out = *Canvas();
    out.CopyMode = plat::SRCCOPY;
    out.Draw(0, 0, *FOffBitmap);
    int32_t caretX = CaretX;
    if (!FPreedit.empty()) {
        // The text being composed, in the typing format, underlined, where it will go.
        out.Font.Name = VLCharInfoFaceName(TypingFormat);
        // Kept as a double until it is clamped, because height times zoom may not fit an int32_t.
        // A result of 0 becomes 1 below.
        const double h = std::trunc(VLCharInfoHeight(TypingFormat) * FZoom);
        out.Font.Height =
            static_cast<int32_t>(std::clamp(h, double(-VLMemoMaxFontHeight), double(VLMemoMaxFontHeight)));
        if (out.Font.Height == 0) out.Font.Height = 1;
        out.Font.Style = VLCharInfoStyles(TypingFormat);
        out.Font.Style.Include(plat::fsUnderline);
        out.Font.Color = VLCharInfoColor(TypingFormat);
        out.Brush = plat::TBrush{BackBrush.Color, plat::bsSolid};
        out.TextOut(CaretX, CaretY, FPreedit);
        // The caret goes behind the composed text. CaretX itself stays, as that text is not part
        // of the buffer yet.
        caretX += out.TextWidth(FPreedit);
    }
    // Drawn on the control and not into the bitmap, so the bitmap holds no trace of the caret when
    // the blink hides it.
    if (CaretShown()) {
        // The caret: a thin line that inverts what it covers.
        out.Pen = plat::TPen{plat::clBlack, 1, plat::psSolid, plat::pmNot};
        out.MoveTo(caretX, CaretY);
        out.LineTo(caretX, CaretY + CaretHeight);
        out.Pen.Mode = plat::pmCopy;
    }
}

plat::TRect TVLTextControl::CaretRect() const { return {CaretX, CaretY, CaretX + 1, CaretY + CaretHeight}; }

// Only shows the text being composed; characters enter the buffer through TextInput.
void TVLTextControl::Preedit(const std::string& Utf8) {
    if (Utf8 == FPreedit) return;
    FPreedit = Utf8;
    RestartBlink();
    Invalidate();
}

// Call this after a change to the text or the look. It drops sizes and positions, and the
// immediate repaint at the end restores them before the next key or click reads them. While the
// control is hidden, the positions stay at -1 until the next layout.
void TVLTextControl::Update() {
    ResetCache(0, TextLen + 1);
    if (!Showing()) return;
    RestartBlink();
    Invalidate();
    // GrowBy can change the size during a paint, and the size message leads back here; the flag
    // keeps one paint from starting inside another.
    if (!FPainting) plat::TWinControl::Update();
}

// ---- input ---------------------------------------------------------------------------------------

void TVLTextControl::CaretMoved(int32_t OldPos, plat::TShiftState Shift) {
    // A move that went nowhere changes nothing, the selection included.
    if (CursorPos == OldPos) return;
    CopyCharInfoTo(CursorPos - 1, TypingFormat);
    SStop(OldPos, Shift);
    Update();
}

void TVLTextControl::RunShortCut(TVLMemoShortCut Command) {
    switch (Command) {
        case vlsLEFTALIGN: InsertAlign(vljLeft); break;
        case vlsCENTERALIGN: InsertAlign(vljCenter); break;
        case vlsRIGHTALIGN: InsertAlign(vljRight); break;
        case vlsJUSTIFIED: InsertAlign(vljJustify); break;
        case vlsCOPY: CopyToClipboard(); break;
        case vlsCUT:
            // Copying comes first, while the selection still exists.
            CopyToClipboard();
            RemoveSelected();
            break;
        case vlsPASTE:
            // Removing the selection puts the caret at its start, which is where the paste
            // inserts.
            RemoveSelected();
            PasteFromClipboard();
            break;
        case vlsFONTSELECT:
            if (!FFontLocked) {
                // The dialog opens with the typing format, and nothing changes if it is cancelled.
                plat::TFont f;
                f.Name = VLCharInfoFaceName(TypingFormat);
                f.Height = VLCharInfoHeight(TypingFormat);
                f.Style = VLCharInfoStyles(TypingFormat);
                f.Color = VLCharInfoColor(TypingFormat);
                if (plat::Dialogs().ChooseFont(f)) SetXFont(f);
            }
            break;
        case vlsBOLD: SwitchFontStyle(plat::fsBold); break;
        case vlsITALIC: SwitchFontStyle(plat::fsItalic); break;
        case vlsUNDERLINE: SwitchFontStyle(plat::fsUnderline); break;
        case vlsBACKCOLORSELECT:
            if (!FFontLocked) {
                plat::TColor c = VLCharInfoBackColor(TypingFormat);
                if (plat::Dialogs().ChooseColor(c)) SetXBackColor(c);
            }
            break;
    }
}

void TVLTextControl::KeyDown(uint16_t& Key, plat::TShiftState Shift) {
    const bool ctrl = Shift.Contains(plat::ssCtrl);
    const int32_t old = CursorPos;
    bool moves = false;
    switch (Key) {
        case plat::VK_BACK:
            if (SelStart < SelEnd) {
                RemoveSelected();
            } else {
                // Works on a copy, so the caret moves only if there is a character before it to
                // delete.
                int32_t p = CursorPos;
                if (GoBackIdx(p)) {
                    CursorPos = p;
                    DelChar(p);
                }
            }
            Update();
            break;
        case plat::VK_RETURN:
            AddChar('\n');
            Update();
            break;
        case plat::VK_END:
            if (ctrl)
                CursorPos = TextLen;
            else
                MoveEnd();
            moves = true;
            break;
        case plat::VK_HOME:
            if (ctrl)
                CursorPos = 0;
            else
                MoveHome();
            moves = true;
            break;
        case plat::VK_LEFT:
            if (ctrl)
                GoWordBackIdx(CursorPos);
            else
                GoBackIdx(CursorPos);
            moves = true;
            break;
        case plat::VK_UP:
            MoveUp();
            moves = true;
            break;
        case plat::VK_RIGHT:
            if (ctrl)
                GoWordForwardIdx(CursorPos);
            else
                GoForwardIdx(CursorPos);
            moves = true;
            break;
        case plat::VK_DOWN:
            MoveDown();
            moves = true;
            break;
        case plat::VK_INSERT: InsertMode = !InsertMode; break;
        case plat::VK_DELETE:
            if (SelStart < SelEnd)
                RemoveSelected();
            else
                DelChar(CursorPos);
            Update();
            break;
        case plat::VK_F1:
            if (Shift.Contains(plat::ssShift)) {
                DecFontSize();
                Update();
            }
            break;
        // VK_F1 + 1 is F2: Shift+F1 makes the font smaller and Shift+F2 larger.
        case plat::VK_F1 + 1:
            if (Shift.Contains(plat::ssShift)) {
                IncFontSize();
                Update();
            }
            break;
        default: break;
    }
    // old was taken before the switch, so the selection can grow from where the caret stood.
    if (moves) CaretMoved(old, Shift);

    // The commands' shortcuts: Ctrl with a letter, nothing else held.
    const plat::TShiftState held = Shift * plat::TShiftState{plat::ssShift, plat::ssAlt, plat::ssCtrl};
    // An exact match, so Ctrl+Alt, which Windows reports for AltGr, still types its characters
    // instead of running a command.
    if (held == plat::TShiftState{plat::ssCtrl}) {
        for (size_t s = 0; s < vlgMemoShortCuts.size(); ++s) {
            if (Key != static_cast<uint8_t>(vlgMemoShortCuts[s].Letter)) continue;
            // The position in the table is taken as the command, so the table must keep the order
            // of TVLMemoShortCut.
            RunShortCut(static_cast<TVLMemoShortCut>(s));
            // Copying changes nothing that is drawn, so it needs no new layout.
            if (s != vlsCOPY) Update();
            break;
        }
    }
    plat::TCustomControl::KeyDown(Key, Shift);
}

void TVLTextControl::TypeChar(char C) {
    const auto u = static_cast<uint8_t>(C);
    // Enter and Backspace are handled in KeyDown; refusing their characters here keeps them from
    // entering the text a second time.
    if (u < 32 || u == 127) return;
    RemoveSelected();
    // Overwriting deletes the character at the caret first. At the end of the text there is none,
    // and the new one is appended.
    if (!InsertMode) DelChar(CursorPos);
    AddChar(C);
}

void TVLTextControl::KeyPress(char& Key) {
    plat::TCustomControl::KeyPress(Key);
    // The inherited handler can consume the key by setting it to 0.
    if (Key == 0) return;
    TypeChar(Key);
    Key = 0;
    Update();
}

void TVLTextControl::TextInput(const std::string& Utf8) {
    std::string chars;
    // A character the code page cannot hold is refused: nothing is inserted.
    if (!VLUtf8ToMemoText(Utf8, chars, Charset)) return;
    for (char c : chars) TypeChar(c);
    Update();
}

void TVLTextControl::MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseDown(Button, Shift, X, Y);
    if (!Focused() && CanFocus()) SetFocus();
    if (Shift.Contains(plat::ssShift)) {
        // The anchor is found again from the last plain click, whose point Shift does not change,
        // so repeated Shift clicks select from the same place.
        MoveTo(LastClickX, LastClickY);
        const int32_t anchor = CursorPos;
        MoveTo(X, Y);
        if (CursorPos != anchor) {
            ResetSelection();
            SStop(anchor, plat::TShiftState{plat::ssShift});
        }
    } else {
        LastClickX = X;
        LastClickY = Y;
        ResetSelection();
        MoveTo(X, Y);
    }
    Update();
    DoCursorMoved();
}

void TVLTextControl::MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) {
    plat::TCustomControl::MouseMove(Shift, X, Y);
    if (!MouseCapture() || !Shift.Contains(plat::ssLeft)) return;
    const int32_t oldSelStart = SelStart, oldSelEnd = SelEnd, oldCaret = CursorPos;
    // SStop extends a selection that exists, so the old one goes first and each move selects
    // afresh from the press point.
    ResetSelection();
    MoveTo(LastClickX, LastClickY);
    const int32_t anchor = CursorPos;
    MoveTo(X, Y);
    if (CursorPos != anchor) SStop(anchor, plat::TShiftState{plat::ssShift});
    // Compared with the state before the move, so moving within one character causes no new
    // layout.
    if (SelStart != oldSelStart || SelEnd != oldSelEnd || CursorPos != oldCaret) Update();
    DoCursorMoved();
}

void TVLTextControl::DblClick() {
    plat::TCustomControl::DblClick();
    if (TextLen == 0) return;
    // The word around the caret: the blanks and control characters on either side end it.
    ResetSelection();
    int32_t a = std::clamp(CursorPos, 0, TextLen);
    // On a blank or at the end of the text, the word that ends there is taken. In "ab cd" with the
    // caret at 2, the search starts at 1 and selects 0 to 2.
    if (a == TextLen || IsBlankOrControl(Text[static_cast<size_t>(a)])) {
        if (a == 0 || IsBlankOrControl(Text[static_cast<size_t>(a) - 1])) return;
        --a;
    }
    while (a > 0 && !IsBlankOrControl(Text[static_cast<size_t>(a) - 1])) --a;
    int32_t b = a;
    while (b < TextLen && !IsBlankOrControl(Text[static_cast<size_t>(b)])) ++b;
    CursorPos = b;
    CopyCharInfoTo(b - 1, TypingFormat);
    SStop(a, plat::TShiftState{plat::ssShift});
    Update();
}

void TVLTextControl::WndProc(plat::TMessage& Message) {
    switch (Message.Msg) {
        case plat::WM_CUT:
        case plat::WM_COPY:
        case plat::WM_PASTE: {
            const TVLMemoShortCut s = Message.Msg == plat::WM_CUT    ? vlsCUT
                                      : Message.Msg == plat::WM_COPY ? vlsCOPY
                                                                     : vlsPASTE;
            // Sent through KeyDown as Ctrl and the command's letter, so these messages do just
            // what the keys do, the repaint included.
            uint16_t key = static_cast<uint8_t>(vlgMemoShortCuts[s].Letter);
            KeyDown(key, plat::TShiftState{plat::ssCtrl});
            return;
        }
        default: break;
    }
    plat::TCustomControl::WndProc(Message);
    switch (Message.Msg) {
        case plat::CM_WANTSPECIALKEY:
            // Set after the inherited handler so that its answer does not replace this one. Codes
            // 33 to 40 run from Page Up to the Down arrow.
            if (Message.WParam == plat::VK_TAB || (Message.WParam >= 33 && Message.WParam <= 40)) Message.Result = 1;
            break;
        // The line breaks depend on the width, so a new size needs a new layout.
        case plat::WM_SIZE: Update(); break;
        case plat::WM_SETFOCUS:
        case plat::WM_KILLFOCUS:
            // The caret shows only while the control has the focus.
            RestartBlink();
            // Text still being composed is dropped when the focus leaves, not inserted.
            if (Message.Msg == plat::WM_KILLFOCUS) FPreedit.clear();
            if (Showing()) Invalidate();
            break;
        default: break;
    }
}

}  // namespace velbrin
