// The memo control's caret blinking and the text that reaches it from input methods, in the
// code page of its character set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/controls/vltextcontrol.h"
#include "imaging/vector/vlcharinfo.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/faketimer.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace velbrin {
namespace {

// A shown memo holding "ab" in black on white beside an edit that can take the focus away; the
// memo takes the focus by a click.
struct InputMemo {
    plat::TForm Form{nullptr};
    TVLTextControl* Memo;
    plat::TEdit* Other;
    explicit InputMemo(uint8_t Charset = 0) {
        Form.SetBounds(0, 0, 400, 300);
        Memo = new TVLTextControl(&Form);
        Memo->SetParent(&Form);
        Memo->SetBounds(0, 0, 200, 100);
        Memo->Font.Name = "DejaVu Sans";
        Memo->Font.Height = -16;
        Memo->BorderPen.Color = plat::clWhite;
        Memo->Charset = Charset;
        Memo->Text = "ab";
        Memo->Init();
        Other = new plat::TEdit(&Form);
        Other->SetParent(&Form);
        Other->SetBounds(250, 0, 100, 24);
        Form.Show();
        Memo->Update();
        plat::SendMouseDown(*Memo, plat::mbLeft, 150, 50);
        plat::SendMouseUp(*Memo, plat::mbLeft, 150, 50);
        plat::Application->ProcessMessages();
    }
    // The window's pixels in a column of the caret's line.
    int32_t DarkInColumn(int32_t X) {
        Memo->Repaint();
        plat::TBitmap b;
        Memo->GetWindowPixels(b);
        int32_t n = 0;
        for (int32_t y = Memo->CaretY; y < Memo->CaretY + Memo->CaretHeight; ++y)
            n += (plat::ColorToRGB(b.Canvas()->Pixels(X, y)) & 0xFF) < 0x80 ? 1 : 0;
        return n;
    }
};

TEST(MemoInput, TheCaretBlinksWhileTheMemoHasTheFocus) {
    plat::TFakeTimerDriver clock;
    const uint32_t t = plat::CaretBlinkTime();
    ASSERT_GT(t, 0u);
    InputMemo m;
    ASSERT_TRUE(m.Memo->Focused());
    ASSERT_EQ(m.Memo->CursorPos, 2);
    const int32_t x = m.Memo->CaretX;
    EXPECT_TRUE(m.Memo->CaretShown());
    EXPECT_GT(m.DarkInColumn(x), m.Memo->CaretHeight / 2) << "drawn";
    clock.Advance(t);
    EXPECT_FALSE(m.Memo->CaretShown());
    EXPECT_EQ(m.DarkInColumn(x), 0) << "hidden";
    clock.Advance(t);
    EXPECT_TRUE(m.Memo->CaretShown());
    clock.Advance(t);
    EXPECT_FALSE(m.Memo->CaretShown());
    // A caret move shows it at once and starts the period again.
    plat::SendKey(*m.Memo, plat::VK_LEFT);
    EXPECT_TRUE(m.Memo->CaretShown());
    clock.Advance(t - 1);
    EXPECT_TRUE(m.Memo->CaretShown());
    clock.Advance(1);
    EXPECT_FALSE(m.Memo->CaretShown());
    plat::SendText(*m.Memo, "x");
    EXPECT_TRUE(m.Memo->CaretShown()) << "typing shows it too";
    // Without the focus there is no caret, however long one waits.
    m.Other->SetFocus();
    plat::Application->ProcessMessages();
    ASSERT_FALSE(m.Memo->Focused());
    for (int i = 0; i < 3; ++i) {
        clock.Advance(t);
        EXPECT_FALSE(m.Memo->CaretShown());
    }
    EXPECT_EQ(m.DarkInColumn(m.Memo->CaretX), 0);
}

TEST(MemoInput, ComposedTextGoesThroughTheCodePageWhole) {
    struct Step {
        std::string Preedit, Commit;
    };
    struct Case {
        const char* Name;
        uint8_t Charset;
        bool SelectAll;
        std::vector<Step> Steps;
        std::string WantUtf8;  // the memo's text read in its code page
        std::string WantPreedit;
    };
    const Case cases[] = {
        {"a composition shows, then commits",
         0,
         false,
         {{"e", ""}, {"\xC3\xA9", ""}, {"", "\xC3\xA9"}},
         "ab\xC3\xA9",
         ""},
        {"still composing: nothing inserted", 0, false, {{"\xC3\xA9", ""}}, "ab", "\xC3\xA9"},
        {"several characters at once", 0, false, {{"", "x\xC3\xA9\xE2\x82\xAC"}}, "abx\xC3\xA9\xE2\x82\xAC", ""},
        {"one character it cannot hold refuses all", 0, false, {{"", "x\xE6\x97\xA5"}}, "ab", ""},
        {"the commit replaces the selection", 0, true, {{"", "z"}}, "z", ""},
        {"Greek letters in the Greek set", VLGreekCharset, false, {{"", "\xCE\xB1\xCE\xA9"}}, "ab\xCE\xB1\xCE\xA9", ""},
        {"no accented Latin in the Greek set", VLGreekCharset, false, {{"", "\xC3\xA9"}}, "ab", ""},
        {"Cyrillic letters in the Cyrillic set",
         VLRussianCharset,
         false,
         {{"", "\xD0\xB6\xD0\xAF"}},
         "ab\xD0\xB6\xD0\xAF",
         ""},
        {"no Greek in the Cyrillic set", VLRussianCharset, false, {{"", "\xD0\xB6\xCE\xB1"}}, "ab", ""},
        {"no Cyrillic in the Western set", 0, false, {{"", "\xD0\xB6"}}, "ab", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        InputMemo m(c.Charset);
        if (c.SelectAll) {
            m.Memo->SelStart = 0;
            m.Memo->SelEnd = 2;
        }
        for (const Step& s : c.Steps) plat::SendComposition(*m.Memo, s.Preedit, s.Commit);
        EXPECT_EQ(VLMemoTextToUtf8(m.Memo->Text, c.Charset), c.WantUtf8);
        EXPECT_EQ(m.Memo->TextLen, int32_t(m.Memo->Text.size()));
        EXPECT_EQ(m.Memo->PreeditText(), c.WantPreedit);
    }
}

TEST(MemoInput, TheComposedTextShowsAtTheCaretUntilItEnds) {
    InputMemo m;
    const int32_t x = m.Memo->CaretX + 6;  // within the first composed character
    const int32_t before = m.DarkInColumn(x);
    plat::SendComposition(*m.Memo, "WW", "");
    EXPECT_GT(m.DarkInColumn(x), before + 2);
    EXPECT_EQ(m.Memo->Text, "ab");
    plat::SendComposition(*m.Memo, "", "");
    EXPECT_EQ(m.DarkInColumn(x), before) << "dropped";
    // The input method's window goes next to the caret.
    const plat::TRect r = m.Memo->CaretRect();
    EXPECT_EQ(r.Left, m.Memo->CaretX);
    EXPECT_EQ(r.Bottom - r.Top, m.Memo->CaretHeight);
}

}  // namespace
}  // namespace velbrin
