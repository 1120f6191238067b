// Text objects edited in place in the vector view: the single-line edit over the object, its
// keys, its look at the view's zoom, the ends of an edit and the text the object keeps; and the
// text of a memo as laid out, and the character set of edited memos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/controls/vledit.h"
#include "imaging/controls/vlmemoobject.h"
#include "imaging/vector/vlcharinfo.h"
#include "imaging/vectorview/velbrinvectview.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/paintcanvas.h"
#include "tests/imaging/vectorview/memotestobject.h"
#include "tests/imaging/vectorview/shownvectview.h"

namespace velbrin {
namespace {

// A shown vector view of a white 200 x 150 picture at zoom 200, with one text object "Hi" over
// bitmap box (10, 10)-(80, 30) in blue on a yellow brush.
struct TextEditView {
    std::vector<std::string> Log;  // outlives the view, which reports an edit it ends
    plat::TForm Form{nullptr};
    TVelbrinVectView* View;
    int32_t H;
    // At zoom 200 with the view at the origin, a bitmap length is twice as long on the screen: the
    // object's 70 x 20 box takes 140 x 40 client pixels. The expected numbers in the tests below
    // build on this.
    TextEditView() {
        View = vecttest::ShowVectView(Form, 450, 350, 200, 150, 0xFFFFFF);
        View->SetZoom(200);
        View->SetViewXY(0, 0);
        TVelbrinVect& v = View->Objects();
        H = v.AddNewObject(vlkTEXT, {10, 10, 80, 30}, plat::clBlue);
        v.SetObjText(H, "Hi");
        v.GetObj(H)->LogFont = VLMakeLogFont(-12, "DejaVu Sans");
        v.GetObj(H)->BrushColor = plat::clYellow;
        v.GetObj(H)->BrushStyle = bsSolid;
        TVLMemoInPlaceEditor& e = View->MemoEditor();
        // The handlers hold this, so the fixture has to stay where it was built; a copy would go
        // on logging into the first one.
        e.OnActivateTextEdit = [this](plat::TObject*) { Log.push_back("activate"); };
        e.OnDeactivateTextEdit = [this](plat::TObject*) { Log.push_back("deactivate"); };
        e.OnTextKeyDown = [this](plat::TObject*, uint16_t& Key, plat::TShiftState) {
            Log.push_back("key " + std::to_string(Key));
        };
        // Hooked up after the object is complete, so that nothing the setup changes gets into Log
        // and a test's first entry comes from its own actions.
        v.OnVectorialChanged = [this] { Log.push_back("changed"); };
    }
    // Texts and line labels are edited in this single-line control; memos use MemoEdit() of the
    // same editor.
    TVLEdit& Edit() { return View->MemoEditor().TextEdit(); }
    // Types lower-case letters, digits and blanks on the edit as the keyboard would.
    void Type(const std::string& Text) {
        // Key codes of letters and digits equal their upper-case ASCII codes, so 'a' is sent as 65
        // and, without Shift, arrives as "a". Other characters have no such match: '.' has the
        // code of the Delete key, so punctuation must not be passed here.
        for (char c : Text) plat::SendKey(Edit(), c == ' ' ? plat::VK_SPACE : static_cast<uint16_t>(std::toupper(c)));
    }
    // The fallback keeps an object without a text apart from one whose text is empty.
    std::string ObjText() { return View->Objects().GetObj(H)->Text.value_or("<none>"); }
};

// Each case runs on a fresh view: start the edit, send the keys, check that the object still has
// its old text, end the edit in the given way, then compare what the object kept. A new way of
// ending needs an entry in End and a branch in the switch.
TEST(VectorTextEdit, KeysInTheEditAndHowTheEditEnds) {
    enum End { Enter, Escape, Press, Cancel };
    struct Case {
        const char* Name;
        std::vector<std::pair<uint16_t, plat::TShiftState>> KeysBefore;
        std::string Typed;
        // These are raw key codes sent after Typed: {'A', none} types a lower-case "a".
        std::vector<std::pair<uint16_t, plat::TShiftState>> KeysAfter;
        End Ending;
        std::string Want;
    };
    const plat::TShiftState none{};
    // No case sets the caret first, so "ab" giving "Hiab" also shows that an edit starts with the
    // caret at the end. Escape undoes one change and then ends the edit: after "ab" it returns to
    // "Hi", since a run of typing counts as one change, while Backspace and then "a" go from "Hi"
    // to "H" to "Ha", and Escape leaves "H".
    const Case cases[] = {
        {"typing at the end, Enter keeps it", {}, "ab", {}, Enter, "Hiab"},
        {"Escape takes the typing back", {}, "ab", {}, Escape, "Hi"},
        {"Escape with nothing typed keeps the text", {}, "", {}, Escape, "Hi"},
        {"Home then typing inserts before", {{plat::VK_HOME, none}}, "x", {}, Enter, "xHi"},
        {"Backspace deletes before the caret", {{plat::VK_BACK, none}}, "", {}, Enter, "H"},
        {"Delete at the start deletes after it", {{plat::VK_HOME, none}, {plat::VK_DELETE, none}}, "", {}, Enter, "i"},
        {"Left moves the caret one back", {{plat::VK_LEFT, none}}, "z", {}, Enter, "Hzi"},
        {"Shift+Home selects, typing replaces", {{plat::VK_HOME, {plat::ssShift}}}, "ok", {}, Enter, "ok"},
        {"Tab is no character and keeps the edit", {{plat::VK_TAB, none}}, "t", {}, Enter, "Hit"},
        {"Escape takes back only the last change", {{plat::VK_BACK, none}}, "", {{'A', none}}, Escape, "H"},
        {"a mouse press on the view keeps the text", {}, "ab", {}, Press, "Hiab"},
        {"ending the interactions keeps the text", {}, "ab", {}, Cancel, "Hiab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TextEditView t;
        t.View->SetObjTextEditMode(t.H);
        ASSERT_EQ(t.View->GetObjTextEditMode(), t.H);
        ASSERT_TRUE(t.Edit().Visible());
        EXPECT_EQ(t.Edit().Text(), "Hi");
        for (const auto& [key, shift] : c.KeysBefore) plat::SendKey(t.Edit(), key, shift);
        t.Type(c.Typed);
        for (const auto& [key, shift] : c.KeysAfter) plat::SendKey(t.Edit(), key, shift);
        EXPECT_EQ(t.ObjText(), "Hi") << "the object changes when the edit ends";
        switch (c.Ending) {
            case Enter: plat::SendKey(t.Edit(), plat::VK_RETURN); break;
            case Escape: plat::SendKey(t.Edit(), plat::VK_ESCAPE); break;
            case Press:
                // The point lies well to the right of and below the object's box, so the press
                // reaches the view and not the edit.
                plat::SendMouseDown(*t.View, plat::mbLeft, 400, 300);
                plat::SendMouseUp(*t.View, plat::mbLeft, 400, 300);
                break;
            case Cancel: t.View->CancelInteracts(); break;
        }
        EXPECT_EQ(t.View->GetObjTextEditMode(), -1);
        EXPECT_FALSE(t.Edit().Visible());
        EXPECT_EQ(t.ObjText(), c.Want);
        // The number of key entries differs from case to case, so only the two ends of the log and
        // the presence of "deactivate" are checked. The closing "changed" is expected even where
        // the text ends up as it was.
        EXPECT_EQ(t.Log.front(), "activate");
        EXPECT_NE(std::find(t.Log.begin(), t.Log.end(), "deactivate"), t.Log.end());
        EXPECT_EQ(t.Log.back(), "changed");
    }
}

TEST(VectorTextEdit, TheEditClaimsTabAndTheNavigationKeysAndHoldsTheViewsFocus) {
    TextEditView t;
    const std::pair<uint16_t, intptr_t> keys[] = {
        {plat::VK_TAB, 1},    {plat::VK_PRIOR, 1}, {plat::VK_NEXT, 1},   {plat::VK_END, 1},  {plat::VK_HOME, 1},
        {plat::VK_LEFT, 1},   {plat::VK_UP, 1},    {plat::VK_RIGHT, 1},  {plat::VK_DOWN, 1}, {plat::VK_RETURN, 0},
        {plat::VK_ESCAPE, 0}, {plat::VK_SPACE, 0}, {plat::VK_DELETE, 0}, {uint16_t('A'), 0},
    };
    // Asked before an edit is started, so the answers don't depend on the edit mode. Enter and
    // Escape are not claimed as special keys, although both end an edit when they arrive as key
    // presses.
    for (const auto& [key, want] : keys) EXPECT_EQ(t.Edit().Perform(plat::CM_WANTSPECIALKEY, key, 0), want) << key;
    // While the text is edited, the focus the view gets goes on to the edit.
    t.View->SetObjTextEditMode(t.H);
    t.View->SetFocus();
    // The message queue is run before the focus is looked at, so that focus changes that travel as
    // messages have taken effect.
    plat::Application->ProcessMessages();
    EXPECT_TRUE(t.Edit().Focused());
    t.View->CancelInteracts();
    plat::Application->ProcessMessages();
    EXPECT_TRUE(t.View->Focused()) << "back to the view when the edit ends";
}

// Unlike the table test above, this one pins the whole log, so an additional, missing or reordered
// event fails it. The numbers are key codes: 65 for A, 13 for Enter, 27 for Escape.
TEST(VectorTextEdit, EventsInOrderAndEveryKeyReported) {
    TextEditView t;
    t.View->SetObjTextEditMode(t.H);
    t.Type("a");
    plat::SendKey(t.Edit(), plat::VK_RETURN);
    // Enter ends the edit (which reports the change) and reports the change once more.
    EXPECT_EQ(t.Log, (std::vector<std::string>{"activate", "key 65", "key 13", "deactivate", "changed", "changed"}));
    // Emptied so that the second edit is compared on its own. Nothing is typed in it, yet Escape
    // still reports one change, against two for Enter.
    t.Log.clear();
    t.View->SetObjTextEditMode(t.H);
    plat::SendKey(t.Edit(), plat::VK_ESCAPE);
    EXPECT_EQ(t.Log, (std::vector<std::string>{"activate", "key 27", "deactivate", "changed"}));
}

TEST(VectorTextEdit, TheEditTakesTheObjectsPlaceAndLookAndFollowsTheView) {
    TextEditView t;
    TVelbrinVect& v = t.View->Objects();
    const int32_t other = v.AddNewObject(vlkBOX, {100, 100, 120, 120}, plat::clRed);
    const int32_t label = v.AddNewObject(vlkLINELABEL, {20, 60, 90, 80}, plat::clBlack);
    v.SetObjText(label, "to");
    // Taken after the last object is added, so the test doesn't rely on a reference staying valid
    // across an insertion.
    TVLVObject& o = *v.GetObj(t.H);
    v.AddSelObject(other);
    t.View->SetObjTextEditMode(t.H);
    EXPECT_EQ(v.SelectionList(), std::vector<int32_t>{t.H}) << "the edited text selected alone";
    TVLEdit& e = t.Edit();
    // Worked out anew at each call from the view's current zoom and scroll position, so the same
    // check serves after every change of the view. The far corner is converted as it is, without
    // the additional pixel that a memo's editor box has.
    auto box = [&] {
        return plat::TRect{t.View->XBmp2Scr(o.X1), t.View->YBmp2Scr(o.Y1), t.View->XBmp2Scr(o.X2),
                           t.View->YBmp2Scr(o.Y2)};
    };
    EXPECT_EQ(e.BoundsRect(), box());
    // The box is 80 - 10 = 70 bitmap pixels wide, doubled by the zoom.
    EXPECT_EQ(e.BoundsRect().Right - e.BoundsRect().Left, 140);
    EXPECT_FALSE(e.Frame());
    EXPECT_EQ(e.Font().Name, "DejaVu Sans");
    EXPECT_EQ(e.Font().Height, -24) << "the object's height at zoom 200";
    EXPECT_EQ(e.Font().Color, plat::clBlue);
    EXPECT_EQ(e.Color(), plat::clYellow) << "a solid brush shows behind the text";

    t.View->SetZoom(300);
    EXPECT_EQ(e.BoundsRect(), box());
    // The font is scaled from the object's own height, -12 * 3, and not from the previous size on
    // the screen. The sign stays negative, which in a log font means character height rather than
    // cell height.
    EXPECT_EQ(e.Font().Height, -36);
    t.View->SetViewXY(5, 5);
    EXPECT_EQ(e.BoundsRect(), box());
    t.View->CancelInteracts();

    // A height of 0 takes the box's height on the screen; without a solid brush the view's
    // background shows behind the text.
    VLSetLogFontInt(*o.LogFont, VLLogFontOffHeight, 0);
    o.BrushStyle = bsClear;
    t.View->SetBackGround(plat::clAqua);
    t.View->SetObjTextEditMode(t.H);
    // The zoom is still 300 here, so the box height of 30 - 10 = 20 gives 20 * 3 = 60, this time
    // as a positive height.
    EXPECT_EQ(e.Font().Height, 60);
    EXPECT_EQ(e.Color(), plat::clAqua);
    t.View->CancelInteracts();

    // Only editable texts, line labels and memos are edited.
    o.TextEditable = false;
    // A refused object leaves the view without an edit: the mode stays -1 and the control stays
    // hidden.
    t.View->SetObjTextEditMode(t.H);
    EXPECT_EQ(t.View->GetObjTextEditMode(), -1);
    EXPECT_FALSE(e.Visible());
    // A box is refused for its kind, whatever its TextEditable says about other objects.
    t.View->SetObjTextEditMode(other);
    EXPECT_EQ(t.View->GetObjTextEditMode(), -1);
    // The line label is edited in the same control that served the text, so e is still the right
    // reference and now holds the label's text. The test leaves this edit open for the fixture's
    // end.
    t.View->SetObjTextEditMode(label);
    EXPECT_EQ(t.View->GetObjTextEditMode(), label);
    EXPECT_EQ(e.Text(), "to");
}

TEST(VectorTextEdit, AnAutoSizedTextGrowsWithItsText) {
    TextEditView t;
    TVLVObject& o = *t.View->Objects().GetObj(t.H);
    // Has to be set before the edit starts, because the first fitting takes place at that moment.
    o.TextAutoSize = true;
    t.View->SetObjTextEditMode(t.H);
    // Measured with the edit's font: the view draws the text in the same font.
    plat::TBitmap b;
    auto* c = dynamic_cast<plat::TPaintCanvas*>(b.Canvas());
    ASSERT_NE(c, nullptr);
    // The edit's font is already scaled to zoom 200, so widths measured with it are client pixels.
    // Dividing by 2.0 turns them back into the bitmap pixels in which X2 is kept.
    c->Font = t.Edit().Font();
    const int32_t m = c->TextWidth("M");
    // The 10 is the object's X1, which stays put while the right side moves. The width of an "M"
    // is added as room for the next character, and the sum is cut, not rounded: widths of 30 and
    // 21 would give 10 + trunc(25.5) = 35.
    EXPECT_EQ(o.X2, 10 + int32_t(std::trunc((c->TextWidth("Hi") + m) / 2.0))) << "fitted when the edit starts";
    t.Type("  wide text");
    const int32_t tw = c->TextWidth("Hi  wide text");
    EXPECT_EQ(o.X2, 10 + int32_t(std::trunc((tw + m) / 2.0))) << "room for one more character";
    EXPECT_EQ(t.Edit().Width(), t.View->XBmp2Scr(o.X2) - t.View->XBmp2Scr(o.X1));
    plat::SendKey(t.Edit(), plat::VK_RETURN);
    // Once the edit is over the room for another "M" is dropped, so the box becomes narrower than
    // it was during typing.
    EXPECT_EQ(o.X2, 10 + int32_t(std::trunc(tw / 2.0))) << "the text's own width at the end";
}

TEST(VectorTextEdit, TheViewOutlinesTheEditedTextAndLeavesItsTextToTheEdit) {
    TextEditView t;
    TVLVObject& o = *t.View->Objects().GetObj(t.H);
    o.BrushStyle = bsClear;
    // A wide text gives enough fully blue pixels for the count below, and the clear brush keeps
    // the yellow fill out of the box.
    o.Text = "WWWWWW";
    auto blueIn = [&](const plat::TRect& R) {
        int32_t n = 0;
        for (int32_t y = R.Top; y < R.Bottom; ++y) {
            const uint8_t* p = t.View->GetBackBuffer()->ScanLine(y);
            for (int32_t x = R.Left; x < R.Right; ++x) {
                const uint8_t* q = p + ptrdiff_t(3) * x;
                // The bytes of a pixel lie in the order blue, green, red. Only pure blue counts,
                // so blended pixels at the edges of the letters are left out.
                n += q[0] == 0xFF && q[1] == 0 && q[2] == 0;
            }
        }
        return n;
    };
    auto paint = [&] {
        // blueIn reads the view's back buffer, so a paint has to follow each change of state
        // before the next count; otherwise the count would describe the earlier picture.
        t.View->Update();
        t.View->PaintRect(plat::TRect{0, 0, 450, 350});
    };
    // The client box less a margin.
    const int32_t l = t.View->XBmp2Scr(o.X1), tp = t.View->YBmp2Scr(o.Y1), r = t.View->XBmp2Scr(o.X2),
                  b = t.View->YBmp2Scr(o.Y2);
    // The margin of two pixels keeps anything drawn along the border from being counted as text.
    const plat::TRect inside{l + 2, tp + 2, r - 2, b - 2};
    paint();
    EXPECT_GT(blueIn(inside), 50) << "the text drawn";
    t.View->SetObjTextEditMode(t.H);
    // Taking the selection away must not end the edit, which the next line makes sure of before
    // anything is counted.
    t.View->Objects().UnSelAllObjects();  // no grips over the outline
    ASSERT_EQ(t.View->GetObjTextEditMode(), t.H);
    paint();
    EXPECT_EQ(blueIn(inside), 0) << "the edit shows the text";
    // The strip is one pixel wide and as high as the box, (30 - 10) * 2 = 40 rows, so more than 30
    // blue pixels means a nearly unbroken line.
    EXPECT_GT(blueIn({l - 1, tp, l, b}), 30) << "the box outlined one pixel outside, left";
    EXPECT_GT(blueIn({r, tp, r + 1, b}), 30) << "and right";
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

// The lines of a memo as the memo control itself breaks them in the object's box: the laid-out
// characters grouped by their line, a line feed after each line.
std::string LinesOfControl(const TVLVObject& O) {
    TVLTextControl memo(nullptr);
    VLMemoControlFromObject(memo, O, 1);
    memo.Text = O.Text.value_or("");
    memo.Formats = O.MemoCharInfos;
    // An object without indexes leaves the control with those it has by default.
    if (O.MemoCharIndexes) memo.FormatIndexes = *O.MemoCharIndexes;
    memo.Init();
    plat::TBitmap b;
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(O.X2 - O.X1 + 1, O.Y2 - O.Y1 + 1);
    // Painted for the character positions in CharY, which are read afterwards; the pixels
    // themselves are not looked at. The box corners are inclusive, hence the + 1 in both sizes.
    memo.PaintTo(*dynamic_cast<plat::TPaintCanvas*>(b.Canvas()), 0, 0, O.X2 - O.X1 + 1, O.Y2 - O.Y1 + 1);
    std::string out;
    int32_t lineY = -1;
    for (int32_t i = 0; i < memo.TextLen; ++i) {
        const int32_t y = memo.CharY[static_cast<size_t>(i)];
        // A negative position marks the first character that was given no place, and the rest of
        // the text is left out with it.
        if (y < 0) break;
        // A change of y starts a new line, whether the control wrapped there or the text has a
        // line feed. In "ab\n\ncd" the second line feed has a y of its own, so the empty line is
        // kept as well.
        if (y != lineY && lineY >= 0) out += '\n';
        lineY = y;
        // The text's own line feeds are skipped because the change of y already writes one;
        // copying them too would double the breaks.
        if (memo.Text[static_cast<size_t>(i)] != '\n') out += memo.Text[static_cast<size_t>(i)];
    }
    // The last line gets its line feed here. With no character placed, lineY is still -1 and the
    // result is an empty string.
    if (lineY >= 0) out += '\n';
    return out;
}

TEST(VectorTextEdit, AMemosFormattedStringHasItsLinesAsTheMemoControlBreaksThem) {
    struct Case {
        std::string Text;
        int32_t Width;
        TVLAlignment Align;
        std::string Want;  // empty: only compared with the control's own lines
    };
    const std::string fox = "the quick brown fox jumps over the lazy dog";
    const Case cases[] = {
        {"ab\ncd", 120, vljLeft, "ab\ncd\n"},
        {"ab\n\ncd\n", 120, vljLeft, "ab\n\ncd\n"},  // no line after the last line feed
        {fox, 400, vljLeft, fox + "\n"},
        {fox, 120, vljLeft, ""},
        {fox, 70, vljLeft, ""},
        {fox, 120, vljJustify, ""},
        {fox, 120, vljRight, ""},
        {"averyveryverylongwordindeed and more", 60, vljLeft, ""},
        {"", 100, vljLeft, ""},
    };
    TextEditView t;
    TVelbrinVect& v = t.View->Objects();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text + " in " + std::to_string(c.Width));
        // The far corner belongs to the box, so a width of 120 reaches from 10 to 129.
        TVLVObject o = memotest::MemoObject({10, 10, 10 + c.Width - 1, 140});
        o.Text = c.Text;
        // A single format covers the whole text. Its reference count and the index list are set by
        // hand to fit the new text, with one index more than there are characters.
        o.MemoCharInfos.resize(1);
        VLSetCharInfoAlignment(o.MemoCharInfos[0], c.Align);
        VLSetCharInfoRefCount(o.MemoCharInfos[0], int32_t(c.Text.size()));
        o.MemoCharIndexes = std::vector<int32_t>(c.Text.size() + 1, 0);
        const int32_t h = v.AddVObject(o);
        const std::string got = t.View->GetMemoFormattedString(h);
        EXPECT_EQ(got, LinesOfControl(o));
        if (!c.Want.empty()) {
            EXPECT_EQ(got, c.Want);
        }
        // Broken lines: every character in order, the line feeds of the text among them.
        std::string joined;
        // Line feeds are removed from both sides before comparing, so wrapping may add breaks but
        // must not lose, repeat or reorder a character; blanks at a break have to survive too.
        for (char ch : got)
            if (ch != '\n') joined += ch;
        std::string chars;
        for (char ch : c.Text)
            if (ch != '\n') chars += ch;
        EXPECT_EQ(joined, chars);
        EXPECT_GE(std::count(got.begin(), got.end(), '\n'), std::count(c.Text.begin(), c.Text.end(), '\n'));
        // One line feed is the end of a single line, so more than one proves that the sentence was
        // really wrapped at the narrower widths.
        if (c.Width < 400 && c.Text == fox) {
            EXPECT_GT(std::count(got.begin(), got.end(), '\n'), 1) << got;
        }
        EXPECT_EQ(*v.GetObj(h), o) << "the object stays as it was";
    }
    // Both a handle of another kind of object and a handle that doesn't exist give an empty
    // string.
    EXPECT_EQ(t.View->GetMemoFormattedString(t.H), "") << "not a memo";
    EXPECT_EQ(t.View->GetMemoFormattedString(-7), "");

    // A memo being edited: its text as the editor holds it.
    const int32_t m = v.AddVObject(memotest::MemoObject({10, 10, 129, 140}));
    t.View->SetObjTextEditMode(m);
    // A memo's edit starts with the caret at the beginning, so Ctrl+End is needed for the typing
    // to be appended.
    plat::SendKey(t.View->MemoEditor().MemoEdit(), plat::VK_END, {plat::ssCtrl});
    plat::SendText(t.View->MemoEditor().MemoEdit(), "ef");
    EXPECT_EQ(t.View->GetMemoFormattedString(m), "ab\ncdef\n");
    t.View->CancelInteracts();
    // The same lines are expected after the edit, now from the text the object has taken over.
    EXPECT_EQ(t.View->GetMemoFormattedString(m), "ab\ncdef\n");
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

TEST(VectorTextEdit, TheSystemLanguageChoosesTheCharacterSetOfEditedMemos) {
    struct Case {
        const char* Language;
        std::string Committed;
        uint8_t WantCharset;
        std::string WantUtf8;  // the memo's text read in that character set
    };
    // The same committed bytes appear under different languages on purpose: what the chosen set
    // can hold is appended to "ab\ncd", and what it can't hold is dropped, as in the "en" row and
    // the last "el" row.
    const Case cases[] = {
        {"el", "\xCE\xB1\xCE\xB2", VLGreekCharset, "ab\ncd\xCE\xB1\xCE\xB2"},
        {"ru", "\xD0\xB6\xD0\xBA", VLRussianCharset, "ab\ncd\xD0\xB6\xD0\xBA"},
        {"en", "\xCE\xB1\xCE\xB2", 0, "ab\ncd"},
        {"de", "\xC3\xA9", 0, "ab\ncd\xC3\xA9"},
        {"el", "\xC3\xA9", VLGreekCharset, "ab\ncd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + " " + c.Committed);
        TextEditView t;
        TVelbrinVect& v = t.View->Objects();
        const int32_t m = v.AddVObject(memotest::MemoObject({10, 40, 129, 140}));
        // Replaced before the edit starts, since the control's character set is already expected
        // to be chosen right after SetObjTextEditMode.
        t.View->MemoEditor().SystemLanguage = [&c] { return std::string(c.Language); };
        t.View->SetObjTextEditMode(m);
        TVLTextControl& memo = t.View->MemoEditor().MemoEdit();
        EXPECT_EQ(memo.Charset, c.WantCharset);
        plat::SendKey(memo, plat::VK_END, {plat::ssCtrl});
        plat::SendComposition(memo, "", c.Committed);
        t.View->CancelInteracts();
        // The object keeps its text in the memo's character set, not in UTF-8, so it can only be
        // compared after conversion with that same set.
        EXPECT_EQ(VLMemoTextToUtf8(*v.GetObj(m)->Text, c.WantCharset), c.WantUtf8);
        // The expected text is put together from the two lines around the line feed at index 2,
        // each closed by a line feed: "ab\ncd" becomes "ab\ncd\n".
        EXPECT_EQ(VLMemoTextToUtf8(t.View->GetMemoFormattedString(m), c.WantCharset),
                  c.WantUtf8.substr(0, 2) + "\n" + c.WantUtf8.substr(3) + "\n")
            << "laid out in the same set";
    }
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

TEST(VectorTextEdit, ADoubleClickInsideATextEditsItInPlace) {
    TextEditView t;
    TVelbrinVect& v = t.View->Objects();
    const int32_t box = v.AddNewObject(vlkBOX, {100, 100, 150, 140}, plat::clRed);
    t.View->SetMouseInteractVt({miObjectSelect});
    std::vector<std::string> clicks;
    t.View->OnObjectDblClick = [&](plat::TObject*, int32_t h) { clicks.push_back("dbl " + std::to_string(h)); };
    // Takes bitmap coordinates and sends the full sequence of a double click: press, release,
    // double click, release. The first press also goes through the view's normal selection
    // handling.
    auto doubleClick = [&](int32_t BX, int32_t BY) {
        const int32_t x = t.View->XBmp2Scr(BX), y = t.View->YBmp2Scr(BY);
        plat::SendMouseDown(*t.View, plat::mbLeft, x, y);
        plat::SendMouseUp(*t.View, plat::mbLeft, x, y);
        plat::SendDblClick(*t.View, plat::mbLeft, x, y);
        plat::SendMouseUp(*t.View, plat::mbLeft, x, y);
    };
    doubleClick(120, 120);  // inside the box: reported, not edited
    EXPECT_EQ(t.View->GetObjTextEditMode(), -1);
    doubleClick(40, 20);  // inside the text
    EXPECT_EQ(t.View->GetObjTextEditMode(), t.H);
    // The double click is reported for the text as well, so starting an edit doesn't replace the
    // event.
    EXPECT_EQ(clicks, (std::vector<std::string>{"dbl " + std::to_string(box), "dbl " + std::to_string(t.H)}));
    EXPECT_EQ(v.SelectionList(), std::vector<int32_t>{t.H});
    ASSERT_TRUE(t.Edit().Visible());
    // Puts the caret at the end, so the test doesn't depend on where the double click left it.
    plat::SendKey(t.Edit(), plat::VK_END);
    t.Type(" there");
    // A press elsewhere in the view ends the edit; the object keeps what was typed.
    const int32_t x = t.View->XBmp2Scr(180), y = t.View->YBmp2Scr(140);
    // The point is inside the picture but outside both objects, so the press hits neither of them
    // and only ends the edit.
    plat::SendMouseDown(*t.View, plat::mbLeft, x, y);
    plat::SendMouseUp(*t.View, plat::mbLeft, x, y);
    EXPECT_EQ(t.View->GetObjTextEditMode(), -1);
    EXPECT_FALSE(t.Edit().Visible());
    EXPECT_EQ(t.ObjText(), "Hi there");
}

}  // namespace
}  // namespace velbrin
