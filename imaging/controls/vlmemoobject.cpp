// Memo objects drawn and edited through the memo control.
#include "imaging/controls/vlmemoobject.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/vlsystem.h"
#include "imaging/vector/velbrinvect.h"

namespace velbrin {

// Call this before Init, which builds the default format from Font, CharBrush and DefaultAlign.
// The two setters stand last because SetFontLocked ends in Update, which drops the cached
// character sizes, so the font and FixedHeight assigned above count at the next layout. SetZoom
// ignores a zoom that is not positive and finite.
void VLMemoControlFromObject(TVLTextControl& Memo, const TVLVObject& Obj, double Zoom) {
    const TVLLogFontA lf = Obj.LogFont ? *Obj.LogFont : VLMakeLogFont(-13, "Arial");
    plat::TLogFont l;
    l.lfHeight = VLLogFontInt(lf, VLLogFontOffHeight);
    l.lfWeight = VLLogFontInt(lf, VLLogFontOffWeight);
    l.lfItalic = lf[VLLogFontOffItalic];
    l.lfUnderline = lf[VLLogFontOffUnderline];
    l.lfStrikeOut = lf[VLLogFontOffStrikeOut];
    Memo.Font.Name = VLLogFontFaceName(lf);
    Memo.Font.Height = std::clamp(l.lfHeight, -VLMemoMaxFontHeight, VLMemoMaxFontHeight);
    Memo.Font.Style = VLExtractStylesFromLogFont(&l);
    Memo.Font.Color = Obj.PenColor;
    // A style number above the last known one is lowered to it, so the cast cannot yield a value
    // the enum lacks.
    const auto brush = [](TVLBrushStyle S) { return static_cast<plat::TBrushStyle>(std::min<int>(S, bsDiagCross)); };
    Memo.CharBrush = plat::TBrush{Obj.BrushColor, brush(Obj.MemoCharsBrushStyle)};
    Memo.BackBrush = plat::TBrush{Obj.BrushColor, brush(Obj.BrushStyle)};
    Memo.BorderPen =
        plat::TPen{Obj.MemoBorderColor, 1,
                   static_cast<plat::TPenStyle>(std::min<int>(Obj.MemoBorderStyle, psInsideFrame)), plat::pmCopy};
    Memo.DefaultAlign = Obj.TextAlign <= vljJustify ? Obj.TextAlign : vljLeft;
    Memo.MarginLeft = Obj.MemoMarginLeft;
    Memo.MarginTop = Obj.MemoMarginTop;
    Memo.MarginRight = Obj.MemoMarginRight;
    Memo.MarginBottom = Obj.MemoMarginBottom;
    Memo.LineSpace = Obj.MemoLineSpace;
    Memo.FixedHeight = Obj.MemoFixedHeight;
    Memo.AutoSize = Obj.TextAutoSize;
    Memo.SetFontLocked(Obj.FontLocked);
    Memo.SetZoom(Zoom);
}

void VLDrawMemoText(plat::TPaintCanvas& Canvas, const TVLVObject& Obj, int32_t X, int32_t Y, double Zoom,
                    bool DrawingAlpha, std::string* FormattedText, uint8_t Charset) {
    TVLTextControl memo(nullptr);
    VLMemoControlFromObject(memo, Obj, Zoom);
    memo.Charset = Charset;
    memo.DrawingAlpha = DrawingAlpha;
    memo.CollectText = FormattedText != nullptr;
    memo.Text = Obj.Text.value_or(std::string());
    memo.Formats = Obj.MemoCharInfos;
    // Init cuts or pads this list to the text length, so the extra index an object keeps does no
    // harm.
    if (Obj.MemoCharIndexes) memo.FormatIndexes = *Obj.MemoCharIndexes;
    memo.Init();
    // The corners are inclusive: X1 = 10 and X2 = 109 give a width of 100. The size goes in
    // unzoomed, as PaintTo multiplies by the zoom itself.
    memo.PaintTo(Canvas, X, Y, Obj.X2 - Obj.X1 + 1, Obj.Y2 - Obj.Y1 + 1);
    if (FormattedText) *FormattedText = memo.CollectedText;
}

// The buffers are moved, not copied: until VLMemoEndEdit gives them back, Obj has an empty text
// and no formats.
void VLMemoBeginEdit(TVLTextControl& Memo, TVLVObject& Obj) {
    Memo.Text = Obj.Text ? std::move(*Obj.Text) : std::string();
    Obj.Text = std::string();
    Memo.Formats = std::move(Obj.MemoCharInfos);
    Obj.MemoCharInfos.clear();
    Memo.FormatIndexes = Obj.MemoCharIndexes ? std::move(*Obj.MemoCharIndexes) : std::vector<int32_t>();
    Obj.MemoCharIndexes.reset();
    Memo.Init();
}

void VLMemoEndEdit(TVLTextControl& Memo, TVLVObject& Obj) {
    Memo.RemoveUnreferenced();
    // This must precede the moves and Init: TextLen still counts the edited text here, and Init
    // resets it to 0.
    Memo.FormatIndexes.resize(static_cast<size_t>(Memo.TextLen) + 1, 0);
    Obj.Text = std::move(Memo.Text);
    Obj.MemoCharInfos = std::move(Memo.Formats);
    Obj.MemoCharIndexes = std::move(Memo.FormatIndexes);
    Memo.Text.clear();
    Memo.Formats.clear();
    Memo.FormatIndexes.clear();
    Memo.Init();
}

TVLMemoEditCharInfo VLMemoEditingGetCharInfo(const TVLTextControl& Memo) {
    TVLMemoEditCharInfo info;
    // The typing format follows the caret, so this describes what a typed character would get, not
    // the whole selection.
    const TVLCharInfoBytes& f = Memo.TypingFormat;
    info.Font.Name = VLCharInfoFaceName(f);
    info.Font.Height = VLCharInfoHeight(f);
    info.Font.Style = VLCharInfoStyles(f);
    info.Font.Color = VLCharInfoColor(f);
    info.Alignment = VLCharInfoAlignment(f);
    return info;
}

void VLMemoEditingSetCharInfo(TVLTextControl& Memo, const TVLMemoEditCharInfo& Info) {
    Memo.SetXFont(Info.Font);
    // InsertAlign rewrites the formats of the caret's whole paragraph, so an unchanged alignment
    // is left alone.
    if (Info.Alignment != VLCharInfoAlignment(Memo.TypingFormat)) Memo.InsertAlign(Info.Alignment);
    Memo.Update();
    if (Memo.CanFocus()) Memo.SetFocus();
}

}  // namespace velbrin
