// Memo objects through the memo control: drawn without being changed, their settings, and their
// buffers handed to an in-place editor and back with what was typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/controls/vlmemoobject.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/vector/vlcharinfo.h"
#include "imaging/vectorview/vlmemoinplace.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintcanvas.h"
#include "tests/imaging/vectorview/memotestobject.h"

using namespace velbrin;

namespace {

// A black 24-bit bitmap to draw memo text on. C points at the bitmap's own canvas and is never
// freed here, so it must not outlive Bitmap, and a copied Canvas would still draw on the first
// one.
struct Canvas {
    plat::TBitmap Bitmap;
    plat::TPaintCanvas* C;
    Canvas(int32_t W, int32_t H) {
        Bitmap.SetPixelFormat(plat::pf24bit);
        Bitmap.SetSize(W, H);
        C = dynamic_cast<plat::TPaintCanvas*>(Bitmap.Canvas());
        C->Brush.Color = plat::clBlack;
        // The black ground lets a test tell the memo's white background and red letters from
        // pixels that nothing has drawn on.
        C->FillRect({0, 0, W, H});
    }
    // The box of the red pixels.
    plat::TRect Ink() {
        // The box starts inverted so that the first red pixel sets all four sides. With no red
        // pixel it stays that way, Right at -1 and Left at 1 << 20.
        plat::TRect r{1 << 20, 1 << 20, -1, -1};
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            for (int32_t x = 0; x < Bitmap.Width(); ++x)
                if (C->Pixels(x, y) == plat::clRed) {
                    // Right and Bottom lie one past the last red pixel: a single one at (5, 7)
                    // gives {5, 7, 6, 8}. Blended edge pixels are not pure red and do not count.
                    r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                    r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
                }
        return r;
    }
};

}  // namespace

TEST(MemoObject, DrawingLaysTheTextOutInTheBoxAndLeavesTheObjectAlone) {
    const TVLVObject o = memotest::MemoObject({0, 0, 199, 99});
    TVLVObject drawn = o;
    Canvas c(500, 300);
    std::string laidOut;
    VLDrawMemoText(*c.C, drawn, 30, 40, 1.0, false, &laidOut);
    EXPECT_EQ(drawn, o);
    // The laid out text ends each line with a line feed, the last one too, while the object's own
    // text is "ab\ncd".
    EXPECT_EQ(laidOut, "ab\ncd\n");
    // The box's background (white) covers the object's size from the given point.
    EXPECT_EQ(c.C->Pixels(30, 40), plat::clWhite);
    // The object's corners are inclusive, so 0..199 by 0..99 is 200 x 100 pixels. Drawn from (30,
    // 40), its last pixel is (229, 139), and (230, 140) is the first one outside.
    EXPECT_EQ(c.C->Pixels(229, 139), plat::clWhite);
    EXPECT_EQ(c.C->Pixels(230, 140), plat::clBlack);
    const plat::TRect ink = c.Ink();
    EXPECT_GE(ink.Left, 31);
    EXPECT_LT(ink.Right, 80);

    // At zoom 2 the same layout is twice as large; a left margin of 10 percent moves it by 20.
    Canvas z(500, 300);
    VLDrawMemoText(*z.C, drawn, 30, 40, 2.0, false);
    EXPECT_EQ(z.C->Pixels(429, 239), plat::clWhite);
    EXPECT_EQ(z.C->Pixels(430, 240), plat::clBlack);
    // Both heights are measured from the box's top at 40, because the drawing point does not scale
    // with the zoom. The tolerance of 4 is for letters that do not come out at exactly twice the
    // size.
    EXPECT_NEAR(z.Ink().Bottom - 40, 2 * (ink.Bottom - 40), 4);
    drawn.MemoMarginLeft = 10;
    Canvas m(500, 300);
    VLDrawMemoText(*m.C, drawn, 30, 40, 1.0, false);
    // The percentage is of the box's width: 10 percent of 200 pixels is 20. Of the height it would
    // be 10.
    EXPECT_EQ(m.Ink().Left - ink.Left, 20);
}

// One call carries the object's settings over to the control, which needs neither a form nor a
// parent for it. Weight 700 has to arrive as bold and the italic byte as italic.
TEST(MemoObject, TheControlTakesTheObjectsLook) {
    TVLVObject o = memotest::MemoObject({0, 0, 199, 99});
    TVLLogFontA lf = VLMakeLogFont(-20, "DejaVu Serif");
    VLSetLogFontInt(lf, VLLogFontOffWeight, 700);
    lf[VLLogFontOffItalic] = 1;
    o.LogFont = lf;
    o.TextAlign = vljRight;
    o.MemoCharsBrushStyle = bsClear;
    o.MemoLineSpace = 3;
    o.MemoMarginTop = 5;
    o.FontLocked = true;
    TVLTextControl m(nullptr);
    VLMemoControlFromObject(m, o, 1.5);
    EXPECT_EQ(m.Font.Name, "DejaVu Serif");
    // The height stays -20 although the zoom is 1.5: the control keeps the zoom as a value of its
    // own and does not work it into the font.
    EXPECT_EQ(m.Font.Height, -20);
    EXPECT_EQ(m.Font.Style, (plat::TFontStyles{plat::fsBold, plat::fsItalic}));
    EXPECT_EQ(m.Font.Color, plat::clRed);
    EXPECT_EQ(m.CharBrush.Style, plat::bsClear);
    EXPECT_EQ(m.BackBrush.Style, plat::bsSolid);
    EXPECT_EQ(m.DefaultAlign, vljRight);
    EXPECT_EQ(m.LineSpace, 3);
    EXPECT_EQ(m.MarginTop, 5);
    EXPECT_TRUE(m.FontLocked());
    EXPECT_EQ(m.Zoom(), 1.5);
}

TEST(MemoObject, EditingInPlaceHandsTheBuffersOverAndBack) {
    plat::TMemoryClipboard board;
    plat::TClipboard* previous = plat::SetClipboard(&board);
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* memo = new TVLTextControl(&form);
    memo->SetParent(&form);
    memo->SetBounds(10, 10, 200, 100);
    form.Show();

    TVLVObject o = memotest::MemoObject({0, 0, 199, 99});
    // The copy would equal format 0, so it gets a height of -30 and a reference count of 0. That
    // makes it a distinct format that no character points to, which the end of the edit has to
    // remove.
    o.MemoCharInfos.push_back(o.MemoCharInfos[0]);  // a format no character uses
    VLSetCharInfoRefCount(o.MemoCharInfos[2], 0);
    VLSetCharInfoHeight(o.MemoCharInfos[2], -30);
    VLMemoBeginEdit(*memo, o);
    EXPECT_EQ(o.Text, std::string()) << "the editor holds the text meanwhile";
    EXPECT_FALSE(o.MemoCharIndexes.has_value());
    EXPECT_EQ(memo->Text, "ab\ncd");
    // One index per character of "ab\ncd", the line feed included: only the "b" uses format 1, the
    // bold one.
    EXPECT_EQ(memo->FormatIndexes, (std::vector<int32_t>{0, 1, 0, 0, 0}));

    // Typing after the bold "b" is bold; a new line and plain text after the "c".
    memo->Update();
    memo->CursorPos = 2;
    // The first argument is a character's position, not a format's: 1 is the "b". Its format is
    // copied into TypingFormat, which the "X" then takes.
    memo->CopyCharInfoTo(1, memo->TypingFormat);
    plat::SendText(*memo, "X");
    // The text is now "abX\ncd", so 5 lies behind the "c", and the "c" itself is character 4.
    memo->CursorPos = 5;
    memo->CopyCharInfoTo(4, memo->TypingFormat);
    plat::SendKey(*memo, plat::VK_END, {plat::ssCtrl});
    plat::SendText(*memo, "!");
    VLMemoEndEdit(*memo, o);

    EXPECT_EQ(o.Text, "abX\ncd!");
    ASSERT_TRUE(o.MemoCharIndexes.has_value());
    // The object keeps one index more than it has characters: eight for the seven of "abX\ncd!".
    // The "b" and the "X" share format 1, hence its reference count of 2 below.
    EXPECT_EQ(*o.MemoCharIndexes, (std::vector<int32_t>{0, 1, 1, 0, 0, 0, 0, 0}));
    ASSERT_EQ(o.MemoCharInfos.size(), 2u) << "the unused format is dropped";
    EXPECT_EQ(VLCharInfoRefCount(o.MemoCharInfos[1]), 2);
    // Ending the edit empties the control, so the text and formats are again held by the object
    // alone.
    EXPECT_TRUE(memo->Text.empty() && memo->Formats.empty());
    plat::SetClipboard(previous);
}

TEST(MemoObject, TheCaretFormatIsReadAndSet) {
    plat::TForm form(nullptr);
    auto* memo = new TVLTextControl(&form);
    memo->SetParent(&form);
    memo->SetBounds(0, 0, 200, 100);
    form.Show();
    TVLVObject o = memotest::MemoObject({0, 0, 199, 99});
    VLMemoBeginEdit(*memo, o);
    memo->CursorPos = 2;
    memo->CopyCharInfoTo(1, memo->TypingFormat);
    TVLMemoEditCharInfo info = VLMemoEditingGetCharInfo(*memo);
    EXPECT_EQ(info.Font.Name, "DejaVu Sans");
    EXPECT_EQ(info.Font.Height, -14);
    EXPECT_EQ(info.Font.Style, plat::TFontStyles{plat::fsBold});
    EXPECT_EQ(info.Alignment, vljLeft);
    info.Font.Height = -22;
    info.Alignment = vljCenter;
    // Only the "a" is selected, while the caret was put behind the "b". Font changes go to the
    // selection, the alignment to the whole paragraph.
    memo->SelStart = 0;
    memo->SelEnd = 1;
    VLMemoEditingSetCharInfo(*memo, info);
    // Looks a character's format up through its index on each call, so it also holds after the
    // setter has added formats or renumbered them.
    const auto fmt = [&](int32_t i) { return memo->Formats[size_t(memo->FormatIndexes[size_t(i)])]; };
    EXPECT_EQ(VLCharInfoHeight(fmt(0)), -22);
    // The "a" was plain before; it turns bold because the whole font read at the caret is applied,
    // not just the changed height.
    EXPECT_TRUE(VLCharInfoStyles(fmt(0)).Contains(plat::fsBold));
    EXPECT_EQ(VLCharInfoHeight(fmt(3)), -14) << "outside the selection";
    // Character 2 is the line feed that ends the first paragraph. It is outside the selection and
    // centred all the same, while character 3, the "c" of the next paragraph, stays left.
    EXPECT_EQ(VLCharInfoAlignment(fmt(2)), vljCenter) << "the caret's paragraph";
    EXPECT_EQ(VLCharInfoAlignment(fmt(3)), vljLeft);
    EXPECT_EQ(VLCharInfoHeight(memo->TypingFormat), -22);
}

TEST(MemoObject, TheInPlaceEditorCoversTheObjectTakesTheKeysAndEndsWithEscape) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 600, 500);
    auto* view = new plat::TCustomControl(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 600, 500);
    view->SetTabStop(true);
    form.Show();
    TVelbrinVect objects;
    const int32_t box = objects.AddNewObject(vlkBOX, {0, 0, 10, 10}, 0);
    const int32_t h = objects.AddVObject(memotest::MemoObject({0, 0, 199, 99}));
    // The memo is made 100 x 50 pixels, at an offset from the origin, so that position, size and
    // zoom each show in the editor's bounds.
    objects.GetObj(h)->X1 = 20, objects.GetObj(h)->Y1 = 10, objects.GetObj(h)->X2 = 119, objects.GetObj(h)->Y2 = 59;
    const int32_t locked = objects.AddVObject(memotest::MemoObject({0, 0, 199, 99}));
    objects.GetObj(locked)->TextEditable = false;

    TVLMemoInPlaceEditor editor(*view, objects);
    editor.ZoomX = editor.ZoomY = 2;
    // The mapping has to agree with ZoomX and ZoomY. Its offset of (5, 7) shows whether the editor
    // really goes through it.
    editor.Bmp2Scr = [](plat::TPoint P) { return plat::TPoint{5 + 2 * P.X, 7 + 2 * P.Y}; };
    std::vector<std::string> log;
    editor.OnActivateTextEdit = [&](plat::TObject*) { log.push_back("activate"); };
    editor.OnDeactivateTextEdit = [&](plat::TObject*) { log.push_back("deactivate"); };
    editor.OnTextKeyDown = [&](plat::TObject*, uint16_t& Key, plat::TShiftState) {
        log.push_back("key " + std::to_string(Key));
    };
    // Attached after the objects are added, so that the log holds only what the edit itself
    // reports.
    objects.OnVectorialChanged = [&] { log.push_back("changed"); };

    EXPECT_FALSE(editor.Activate(box, nullptr)) << "no text to edit";
    EXPECT_FALSE(editor.Activate(locked, nullptr)) << "not editable";
    // -1 stands for no object being edited. The two refusals also leave no "activate" in the log.
    EXPECT_EQ(editor.EditingObject(), -1);
    ASSERT_TRUE(editor.Activate(h, nullptr));
    TVLTextControl& m = editor.MemoEdit();
    EXPECT_TRUE(m.Visible());
    // The corner (20, 10) maps to (45, 27). The corner (119, 59) maps to (243, 125), and one more
    // on each axis gives 244 and 126.
    EXPECT_EQ(m.BoundsRect(), (plat::TRect{45, 27, 244, 126})) << "the box and one pixel more each way";
    EXPECT_EQ(m.Zoom(), 2);
    EXPECT_EQ(m.Text, "ab\ncd");
    plat::SendKey(m, plat::VK_END, {plat::ssCtrl});
    plat::SendKey(m, plat::VK_RETURN);
    plat::SendText(m, "ok");
    EXPECT_EQ(objects.GetObj(h)->Text, std::string()) << "the editor holds the text";
    // Escape keeps what was typed: it ends the edit and hands the text back to the object. The
    // control is hidden, not destroyed, so m can still be asked afterwards.
    plat::SendKey(m, plat::VK_ESCAPE);
    EXPECT_EQ(editor.EditingObject(), -1);
    EXPECT_FALSE(m.Visible());
    EXPECT_EQ(objects.GetObj(h)->Text, "ab\ncd\nok");
    EXPECT_EQ(objects.GetObj(h)->MemoCharIndexes->size(), 9u);
    // The keys are End (35), Return (13) and Escape (27); the characters of "ok" do not pass
    // through the key handler. The change is reported once, after the deactivation, when the
    // object has its text again.
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "key 35", "key 13", "key 27", "deactivate", "changed"}));
}

TEST(MemoObject, AnAutoSizedMemoTakesTheEditorsHeight) {
    plat::TForm form(nullptr);
    form.SetBounds(0, 0, 400, 400);
    auto* view = new plat::TCustomControl(&form);
    view->SetParent(&form);
    view->SetBounds(0, 0, 400, 400);
    form.Show();
    TVelbrinVect objects;
    TVLVObject o = memotest::MemoObject({0, 0, 199, 99});
    o.Y2 = 9;  // ten pixels: too low for two lines
    o.TextAutoSize = true;
    const int32_t h = objects.AddVObject(o);
    TVLMemoInPlaceEditor editor(*view, objects);
    ASSERT_TRUE(editor.Activate(h, nullptr));
    for (int i = 0; i < 6; ++i) editor.MemoEdit().Update();
    // Read while the edit is still open, since Remove ends it. No zoom or mapping is set on this
    // editor, so the height is compared with Y2 unscaled.
    const int32_t grown = editor.MemoEdit().ClientHeight();
    EXPECT_GT(grown, 30);
    editor.Remove();
    EXPECT_EQ(objects.GetObj(h)->Y2, grown);
}
