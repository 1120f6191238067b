// The rich-text memo control: its layout against the platform's font measures (line breaks, caret
// positions, selection rectangles, alignments, margins, zoom), its keys, mouse and clipboard as
// sequences through the platform layer's input, and its formatting commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/controls/vltextcontrol.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/vector/vlcharinfo.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/forms.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/paintcanvas.h"

using namespace velbrin;

namespace {

// Tests that reckon in columns use the fixed-pitch face, where a position is a character count
// times one width. The proportional face makes the others add up the real width of each character.
constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";

// A memo on a shown form; its clipboard is an in-memory one. The memo's border is white so that
// only text and selection leave colour on the white box; the text is red.
struct MemoScene {
    // Declared before Form, so it is destroyed after it. The destructor body runs earlier still
    // and puts the previous clipboard back, so the platform is not left pointing at a board that
    // is gone.
    plat::TMemoryClipboard Board;
    plat::TClipboard* Previous;
    plat::TForm Form{nullptr};
    // Created with the form as its owner and parent. The scene does not delete it, so the pointer
    // is to be used while Form is alive.
    TVLTextControl* Memo;

    MemoScene(int32_t W, int32_t H, const std::string& Text, const char* Face = kSans, int32_t Height = -14) {
        // The swap comes before the memo exists, so that what it copies or pastes goes to Board.
        // The old clipboard is kept for the destructor, which lets scenes nest as long as the last
        // one made is the first one destroyed.
        Previous = plat::SetClipboard(&Board);
        Form.SetBounds(0, 0, 700, 500);
        Memo = new TVLTextControl(&Form);
        Memo->SetParent(&Form);
        Memo->SetBounds(0, 0, W, H);
        // The font is set before Init because the characters' formats start from it. The
        // formatting test relies on this when it passes a start height of -12 and finds it in the
        // first character's format.
        Memo->Font.Name = Face;
        Memo->Font.Height = Height;
        Memo->Font.Color = plat::clRed;
        Memo->BorderPen.Color = plat::clWhite;
        // Text is a plain field. Assigning it does not bring the buffers that run beside it into
        // step, which is the work of Init, so the two belong together in this order.
        Memo->Text = Text;
        Memo->Init();
        Form.Show();
        // Update lays the text out and paints it. Tests that change a field afterwards call it
        // again before they read CharX, CharY, the caret or the bitmap.
        Memo->Update();
    }
    ~MemoScene() { plat::SetClipboard(Previous); }

    // The characters of each laid-out line, in order.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        // A line begins wherever CharY changes. The start value of -2 differs from a real position
        // and also from -1, the mark of a character that was not laid out, so the first character
        // opens a line and out.back() has something to refer to.
        int32_t y = -2;
        for (int32_t i = 0; i < Memo->TextLen; ++i) {
            const int32_t cy = Memo->CharY[static_cast<size_t>(i)];
            if (cy != y) out.emplace_back();
            y = cy;
            // A line feed stays at the end of the line it closes, so "ab\ncd" gives "ab\n" and
            // "cd". An empty line after a final line feed holds no character and therefore does
            // not appear.
            out.back() += Memo->Text[static_cast<size_t>(i)];
        }
        return out;
    }
    // Reads the memo's off-screen bitmap and not the window, so the result is what the last paint
    // put there.
    plat::TColor Pixel(int32_t X, int32_t Y) { return Memo->OffBitmap().Canvas()->Pixels(X, Y); }
    // The bounding box of the black pixels (selected characters' background) in rows Y1..Y2-1.
    plat::TRect BlackBox(int32_t Y1, int32_t Y2) {
        // The box starts inside out, so the first black pixel sets all four sides. Right and
        // bottom are exclusive: a single black pixel at (5, 3) gives 5, 3, 6, 4. With no black
        // pixel the start values come back, and a comparison with a real cell fails.
        plat::TRect r{1 << 20, 1 << 20, -1, -1};
        for (int32_t y = Y1; y < Y2; ++y)
            for (int32_t x = 0; x < Memo->OffBitmap().Width(); ++x)
                if (Pixel(x, y) == 0) {
                    r.Left = std::min(r.Left, x);
                    r.Top = std::min(r.Top, y);
                    r.Right = std::max(r.Right, x + 1);
                    r.Bottom = std::max(r.Bottom, y + 1);
                }
        return r;
    }
};

// Measures with the platform's fonts, the reference for the layout's positions.
struct Ruler {
    // The bitmap is there for its canvas. Nothing is drawn on it, so 8 by 8 pixels will do for
    // measuring text of any length.
    plat::TBitmap Bitmap;
    plat::TPaintCanvas* Canvas;
    explicit Ruler(const char* Face, int32_t Height, plat::TFontStyles Style = {}) {
        Bitmap.SetSize(8, 8);
        Canvas = dynamic_cast<plat::TPaintCanvas*>(Bitmap.Canvas());
        Canvas->Font.Name = Face;
        Canvas->Font.Height = Height;
        Canvas->Font.Style = Style;
    }
    // A line feed is measured as a blank because the layout gives it a blank's cell, which shows
    // when it is selected.
    int32_t W(char C) { return Canvas->TextWidth(std::string(1, C == '\n' ? ' ' : C)); }
    // Adds up single character widths instead of measuring the string at once. The layout places
    // characters one by one in the same way, so kerning or rounding over a whole string would make
    // the reference differ from it.
    int32_t W(const std::string& S) {
        int32_t sum = 0;
        for (char c : S) sum += W(c);
        return sum;
    }
    plat::TTextMetric M() { return Canvas->GetTextMetrics(); }
};

// Brackets show where a line ends even when it ends in a blank or a line feed, and comparing one
// string prints the whole layout when a test fails.
std::string Str(const std::vector<std::string>& V) {
    std::string s;
    for (const std::string& l : V) s += "[" + l + "]";
    return s;
}

}  // namespace

TEST(MemoLayout, LinesBreakAfterTheLastBlankThatFitsOrBeforeTheCharacterThatDoesNot) {
    struct Case {
        const char* Name;
        const char* Face;
        std::string Text;
        std::string Fits;  // the first line's characters that fit the usable width
        char Next;         // the character after them, which just does not
        std::vector<std::string> Want;
    };
    // Fits and Next do not have to come from Text; they just set the box width. In the line feed
    // case they make the box wider than the text needs, so that the line feeds alone break it.
    // With "a bc defgh" the first seven characters fit, yet the line is cut back to "a bc "
    // because its last blank is there.
    const Case cases[] = {
        {"words wrap after a blank",
         kSans,
         "the quick brown fox",
         "the quick brown ",
         'f',
         {"the quick brown ", "fox"}},
        {"the blank that does not fit stays on its line",
         kSans,
         "one two three",
         "one two",
         ' ',
         {"one two ", "three"}},
        {"a word longer than a line is cut", kMono, "abcdefghij", "abcd", 'e', {"abcd", "efgh", "ij"}},
        {"a line feed ends a line", kSans, "ab\ncd\n\nef", "ab cd ef gh", 'x', {"ab\n", "cd\n", "\n", "ef"}},
        {"a break falls after the last blank only", kMono, "a bc defgh", "a bc de", 'f', {"a bc ", "defgh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Ruler r(c.Face, -14);
        // Usable width: the box less 2; a character fits while its right end + 2 stays left of it,
        // so Next reaches the limit exactly.
        const int32_t usable = r.W(c.Fits) + r.W(c.Next) + 2;
        // The memo keeps 2 pixels of its width for itself, so they are added back here. For "abcd"
        // and 'e' with a character width of w, usable is 5w + 2. The right end of 'e' plus 2 is
        // also 5w + 2, which is not left of the limit, so 'e' starts the next line.
        MemoScene s(usable + 2, 300, c.Text, c.Face);
        EXPECT_EQ(Str(s.Lines()), Str(c.Want));
        // Left aligned: each character follows the widths of those before it on its line, and the
        // lines follow at the font's cell height.
        const plat::TTextMetric m = r.M();
        // Lines start at column 1 and the first one at row 1, not at 0. The loop rebuilds the
        // layout from the Ruler's widths and takes from the memo just the places where a new line
        // begins, which the comparison above has already checked.
        int32_t x = 1, line = 0;
        for (int32_t i = 0; i < s.Memo->TextLen; ++i) {
            const auto u = static_cast<size_t>(i);
            if (i > 0 && s.Memo->CharY[u] != s.Memo->CharY[u - 1]) x = 1, ++line;
            EXPECT_EQ(s.Memo->CharX[u], x) << "character " << i;
            EXPECT_EQ(s.Memo->CharY[u], 1 + line * m.tmHeight) << "character " << i;
            EXPECT_EQ(s.Memo->WidthCache[u], r.W(c.Text[u])) << "character " << i;
            EXPECT_EQ(s.Memo->HeightCache[u], m.tmHeight);
            EXPECT_EQ(s.Memo->LeadingCache[u], m.tmInternalLeading);
            x += r.W(c.Text[u]);
        }
    }
}

TEST(MemoLayout, ACharacterWiderThanTheBoxStopsTheLayoutAtItsLine) {
    // A box of 9 leaves 7 usable pixels, too few for a letter of this height. Characters the
    // layout did not get to hold -1 in both CharX and CharY, so code that walks these arrays has
    // to expect negative positions.
    MemoScene s(9, 100, "ab", kSans, -40);
    EXPECT_EQ(s.Memo->CharX[1], -1);
    EXPECT_EQ(s.Memo->CharY[1], -1);
    EXPECT_EQ(s.Memo->CaretX, 1);  // the caret stays at the box's start
}

TEST(MemoLayout, CaretPositionsFollowTheCharactersAndLineEnds) {
    Ruler r(kSans, -14);
    const int32_t h = r.M().tmHeight;
    struct Case {
        const char* Name;
        std::string Text;
        int32_t Pos;
        int32_t WantX, WantY;  // expected caret point
    };
    // A caret position is an index between characters, from 0 to the text's length. Position 2 of
    // "ab\ncd" is before the line feed and still on the first line, while 3 is already on the
    // second. After a final line feed the caret stands on a line that has no character to take its
    // place from.
    const Case cases[] = {
        {"at the start", "ab\ncd", 0, 1, 1},
        {"before a character", "ab\ncd", 1, 1 + r.W('a'), 1},
        {"before the line feed", "ab\ncd", 2, 1 + r.W("ab"), 1},
        {"at the start of the second line", "ab\ncd", 3, 1, 1 + h},
        {"after the last character", "ab\ncd", 5, 1 + r.W("cd"), 1 + h},
        {"after a final line feed", "ab\n", 3, 1, 1 + h},
        {"in an empty text", "", 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(300, 200, c.Text);
        s.Memo->CursorPos = c.Pos;
        s.Memo->Update();
        EXPECT_EQ(s.Memo->CaretX, c.WantX);
        EXPECT_EQ(s.Memo->CaretY, c.WantY);
        EXPECT_EQ(s.Memo->CaretHeight, h);
    }
}

TEST(MemoLayout, SelectedCharactersAreDrawnOnTheInvertedBackgroundOverTheirCells) {
    struct Case {
        const char* Name;
        const char* Face;
        int32_t Height;
        std::string Text;
        int32_t From, To;
    };
    // From is included and To is not: 1 to 3 in "hello world" selects "el". The three heights and
    // two faces make sure that the cell is worked out from the font's measures and not from one
    // lucky size.
    const Case cases[] = {
        {"two letters of a word", kSans, -14, "hello world", 1, 3},
        {"across a blank", kMono, -20, "hello world", 3, 8},
        {"the whole line", kSans, -11, "abc", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Ruler r(c.Face, c.Height);
        const plat::TTextMetric m = r.M();
        MemoScene s(400, 100, c.Text, c.Face, c.Height);
        s.Memo->SelStart = c.From;
        s.Memo->SelEnd = c.To;
        s.Memo->Update();
        // The cells: from the first selected character's left to the last one's right, from the
        // baseline less the ascent over the cell height (baseline: line top + height - leading).
        const int32_t left = 1 + r.W(c.Text.substr(0, static_cast<size_t>(c.From)));
        const int32_t right = 1 + r.W(c.Text.substr(0, static_cast<size_t>(c.To)));
        // The cell need not start at the line's top. With a height of 17, an internal leading of 3
        // and an ascent of 13, the baseline lies at 1 + 17 - 3 = 15 and the cell's top at 15 - 13
        // = 2.
        const int32_t top = 1 + m.tmHeight - m.tmInternalLeading - m.tmAscent;
        const plat::TRect box = s.BlackBox(0, 100);
        EXPECT_EQ(box.Left, left);
        EXPECT_EQ(box.Right, right);
        EXPECT_EQ(box.Top, top);
        EXPECT_EQ(box.Bottom, top + m.tmHeight);
    }
}

TEST(MemoLayout, ASelectionOverTwoLinesCoversEachLinesCells) {
    Ruler r(kMono, -14);
    const plat::TTextMetric m = r.M();
    MemoScene s(300, 100, "abcd\nefgh", kMono);
    // The indexes are 2 and 3 for "cd", 4 for the line feed, and 5 and 6 for "ef", so an exclusive
    // end of 7 stops before 'g'.
    s.Memo->SelStart = 2;
    s.Memo->SelEnd = 7;  // "cd", the line feed, "ef"
    s.Memo->Update();
    const int32_t top = 1 + m.tmHeight - m.tmInternalLeading - m.tmAscent;
    // The cells of the two lines touch, since the lines follow at the cell height. Row top +
    // tmHeight is the first one of the second line, and splitting the search there gives each line
    // its own box.
    const plat::TRect first = s.BlackBox(0, top + m.tmHeight);
    EXPECT_EQ(first.Left, 1 + r.W("ab"));
    EXPECT_EQ(first.Right, 1 + r.W("abcd "));  // the line feed's cell is a blank's
    EXPECT_EQ(first.Top, top);
    const plat::TRect second = s.BlackBox(top + m.tmHeight, 100);
    EXPECT_EQ(second.Left, 1);
    EXPECT_EQ(second.Right, 1 + r.W("ef"));
    EXPECT_EQ(second.Top, top + m.tmHeight);
}

TEST(MemoLayout, AlignmentsPlaceEachLineInTheUsableWidth) {
    Ruler r(kSans, -14);
    const int32_t usable = 200 - 2;
    struct Case {
        TVLAlignment Align;
        int32_t WantStart;  // where "ab" starts on its line
    };
    const int32_t e = r.W("ab");
    // If "ab" were 18 wide, right alignment would start it at 1 + 198 - 18 - 1 = 180 and centring
    // at 1 + 180 / 2 = 91. The halving is in whole pixels, so an odd remainder puts the text half
    // a pixel to the left.
    const Case cases[] = {
        {vljLeft, 1},
        {vljRight, 1 + usable - e - 1},
        {vljCenter, 1 + (usable - e) / 2},
        {vljJustify, 1},  // the last line of a paragraph is not stretched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Align));
        MemoScene s(200, 100, "ab");
        // No selection is needed here: the alignment goes to the whole paragraph the caret is in,
        // which is all of "ab".
        s.Memo->InsertAlign(c.Align);
        s.Memo->Update();
        EXPECT_EQ(s.Memo->CharX[0], c.WantStart);
        EXPECT_EQ(s.Memo->CharX[1], c.WantStart + r.W('a'));
    }
}

TEST(MemoLayout, AJustifiedParagraphStretchesAllButItsLastLine) {
    Ruler r(kMono, -14);
    const std::string text = "aa bb cc dd";
    // The extra 3 lets the first 'c' fit: its right end plus 2 stays one pixel left of the limit.
    // The second 'c' does not fit, so the line is cut back to its last blank and "aa bb " remains,
    // with room left over to stretch into.
    const int32_t usable = r.W("aa bb c") + 3;
    MemoScene s(usable + 2, 200, text, kMono);
    s.Memo->InsertAlign(vljJustify);
    s.Memo->Update();
    ASSERT_EQ(Str(s.Lines()), "[aa bb ][cc dd]");
    // The first line's visible characters ("aa bb") are stretched by usable / (their width + 1).
    const double factor = double(usable) / (r.W("aa bb") + 1);
    // With a character width of 8, usable is 59 and the factor is 59 / 41, about 1.44. The second
    // 'b' then starts at 1 + 46 = 47 where it would otherwise start at 33. The fraction is dropped
    // after multiplying the whole offset, so rounding errors do not add up along the line.
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.Memo->CharX[static_cast<size_t>(i)],
                  1 + static_cast<int32_t>(r.W(text.substr(0, size_t(i))) * factor));
    // This adds the unstretched width of 'b' to its stretched position, so the end is close to the
    // right edge but not exactly on it. In the example above it is 55, within the accepted range
    // of 51 to 60.
    const int32_t rightEnd = s.Memo->CharX[4] + r.W('b');
    EXPECT_GE(rightEnd, usable - r.W('b'));
    EXPECT_LE(rightEnd, usable + 1);
    // The last line keeps its natural widths.
    EXPECT_EQ(s.Memo->CharX[7], 1 + r.W('c'));
}

TEST(MemoLayout, MarginsLineSpaceAndFixedHeightMoveTheLines) {
    Ruler r(kSans, -14);
    const int32_t h = r.M().tmHeight;
    struct Case {
        const char* Name;
        double Left, Top;
        int32_t LineSpace, Fixed;
        int32_t WantX0, WantY0, WantLine2;
    };
    // Margins are percentages of the box and are added to the usual start of 1: 10 percent of 200
    // gives 21, and 25 percent of 100 gives 26. The second line follows after the fixed height, or
    // the font's if that is 0, plus the line space: 1 + 30 + 3 = 34 in the last case.
    const Case cases[] = {
        {"a left margin of 10 percent of 200", 10, 0, 0, 0, 21, 1, 1 + h},
        {"a top margin of 25 percent of 100", 0, 25, 0, 0, 1, 26, 26 + h},
        {"line space", 0, 0, 5, 0, 1, 1, 1 + h + 5},
        {"fixed height", 0, 0, 3, 30, 1, 1, 1 + 30 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(200, 100, "a\nb");
        s.Memo->MarginLeft = c.Left;
        s.Memo->MarginTop = c.Top;
        s.Memo->LineSpace = c.LineSpace;
        s.Memo->FixedHeight = c.Fixed;
        // Selecting the first character gives it a black cell, so its drawn place can be found in
        // the bitmap and compared with the position in CharX.
        s.Memo->SelStart = 0;
        s.Memo->SelEnd = 1;
        s.Memo->Update();
        EXPECT_EQ(s.Memo->CharX[0], c.WantX0);
        EXPECT_EQ(s.Memo->CharY[0], c.WantY0);
        EXPECT_EQ(s.Memo->CharY[2], c.WantLine2);
        // The first character is drawn there: its inverted cell starts at that column.
        EXPECT_EQ(s.BlackBox(0, 100).Left, c.WantX0);
    }
}

TEST(MemoLayout, ALineHoldsItsTallestCharacter) {
    Ruler small(kSans, -12), big(kSans, -30, {plat::fsBold});
    MemoScene s(400, 200, "ab\ncd");
    s.Memo->SelStart = 1;
    s.Memo->SelEnd = 2;
    plat::TFont f;
    f.Name = kSans;
    f.Height = -30;
    f.Style = {plat::fsBold};
    // The font goes to the selection, here just the 'b'. One tall character is enough to push the
    // next line down by its full cell height, which CharY[3], the 'c', shows.
    s.Memo->SetXFont(f);
    s.Memo->ResetSelection();
    s.Memo->Update();
    EXPECT_EQ(s.Memo->WidthCache[1], big.W('b'));
    EXPECT_EQ(s.Memo->CharY[3], 1 + big.M().tmHeight);
    EXPECT_EQ(s.Memo->CaretHeight, big.M().tmHeight);
}

TEST(MemoLayout, ZoomScalesThePositionsOfTheUnscaledLayout) {
    MemoScene one(300, 200, "ab cd\nef");
    const std::vector<int32_t> x1 = one.Memo->CharX, y1 = one.Memo->CharY;
    // Twice the box at twice the zoom has the same unscaled width, so both memos break their lines
    // alike and can be compared index by index.
    MemoScene two(600, 400, "ab cd\nef");
    // The positions are read next without a call to Update, so SetZoom has to redo the layout by
    // itself.
    two.Memo->SetZoom(2.0);
    for (size_t i = 0; i < 8; ++i) {
        // The match is exact, the start of 1 becoming 2. Measuring with a font of double size
        // would not guarantee this, because glyph widths are rounded separately at each size.
        EXPECT_EQ(two.Memo->CharX[i], x1[i] * 2) << i;
        EXPECT_EQ(two.Memo->CharY[i], y1[i] * 2) << i;
    }
    // The zoomed text is drawn with twice the font: its ink reaches about twice as far down.
    const auto inkBottom = [](MemoScene& s) {
        // Rows are visited from top to bottom, so the last assignment is the lowest row with pure
        // red. Softened edge pixels have another colour and are not counted, which together with
        // glyph rounding is why the comparison below allows 4 pixels.
        int32_t bottom = 0;
        for (int32_t y = 0; y < s.Memo->OffBitmap().Height(); ++y)
            for (int32_t x = 0; x < s.Memo->OffBitmap().Width(); ++x)
                if (s.Pixel(x, y) == plat::clRed) bottom = y;
        return bottom;
    };
    EXPECT_NEAR(inkBottom(two), 2 * inkBottom(one), 4);
}

TEST(MemoLayout, CollectedTextHoldsTheDrawnLines) {
    Ruler r(kSans, -14);
    MemoScene s(r.W("the quick ") + 5, 200, "the quick brown\nfox");
    s.Memo->CollectText = true;
    s.Memo->Update();
    // A wrapped line gets a line feed just as a paragraph's end does, and its trailing blank
    // stays. The text's own line feed is not doubled, and the last line is closed too although the
    // text does not end with one.
    EXPECT_EQ(s.Memo->CollectedText, "the quick \nbrown\nfox\n");
}

TEST(MemoLayout, AutoSizeGrowsTheControlUntilTheTextFits) {
    MemoScene s(200, 20, "one\ntwo\nthree\nfour");
    s.Memo->AutoSize = true;
    // The control may approach its height over several updates, so the test gives it ten and
    // checks the final height instead of the steps on the way.
    for (int i = 0; i < 10; ++i) s.Memo->Update();
    Ruler r(kSans, -14);
    EXPECT_GE(s.Memo->Height(), 4 * r.M().tmHeight);
}

// ---- keys ------------------------------------------------------------------------------------------

namespace {

// One input step: typed text (through the platform's text input), or a key with a shift state.
struct Step {
    // If this is not empty the step is text and Key is ignored; an empty string makes Play send
    // the key.
    std::string Typed;
    uint16_t Key = 0;
    plat::TShiftState Shift;
};
Step T(const std::string& S) { return Step{S, 0, {}}; }
Step K(uint16_t Key, plat::TShiftState Shift = {}) { return Step{"", Key, Shift}; }
const plat::TShiftState kShift{plat::ssShift}, kCtrl{plat::ssCtrl}, kCtrlShift{plat::ssCtrl, plat::ssShift};

void Play(MemoScene& S, const std::vector<Step>& Steps) {
    for (const Step& st : Steps) {
        if (!st.Typed.empty())
            plat::SendText(*S.Memo, st.Typed);
        else
            plat::SendKey(*S.Memo, st.Key, st.Shift);
    }
}

}  // namespace

TEST(MemoKeys, SequencesEditMoveAndSelect) {
    using namespace plat;
    struct Case {
        const char* Name;
        std::string Start;
        std::vector<Step> Steps;
        std::string WantText;
        int32_t WantCaret, WantSelStart, WantSelEnd;
    };
    // A selection of 0, 0 in the last two columns means that there is none. Text given as Start
    // leaves the caret at 0, while typed text leaves it at its end, which is why some cases begin
    // with Home or Ctrl+End. Carets are byte indexes into the stored text: "5 €, “x”" arrives as
    // UTF-8 but is stored with one byte a character, so its caret ends at 8.
    const Case cases[] = {
        {"typing", "", {T("abc")}, "abc", 3, 0, 0},
        {"letters from the keyboard", "", {K('H', kShift), K('I'), K(VK_SPACE)}, "Hi ", 3, 0, 0},
        {"Home then a letter inserts before", "", {T("ab"), K(VK_HOME), T("c")}, "cab", 1, 0, 0},
        {"overwrite replaces", "", {T("ab"), K(VK_HOME), K(VK_INSERT), T("c")}, "cb", 1, 0, 0},
        {"Insert twice inserts again", "", {T("ab"), K(VK_HOME), K(VK_INSERT), K(VK_INSERT), T("c")}, "cab", 1, 0, 0},
        {"Backspace", "", {T("abc"), K(VK_BACK)}, "ab", 2, 0, 0},
        {"Backspace at the start", "", {T("ab"), K(VK_HOME), K(VK_BACK)}, "ab", 0, 0, 0},
        {"Delete", "", {T("abc"), K(VK_HOME), K(VK_DELETE)}, "bc", 0, 0, 0},
        {"Delete at the end", "", {T("abc"), K(VK_DELETE)}, "abc", 3, 0, 0},
        {"Enter", "", {T("ab"), K(VK_LEFT), K(VK_RETURN)}, "a\nb", 2, 0, 0},
        {"Shift+Right twice", "", {T("abc"), K(VK_HOME), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift)}, "abc", 2, 0, 2},
        {"Shift+Left twice", "", {T("abc"), K(VK_LEFT, kShift), K(VK_LEFT, kShift)}, "abc", 1, 1, 3},
        {"Shift+Left after Shift+Right shrinks",
         "",
         {T("abc"), K(VK_HOME), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K(VK_LEFT, kShift)},
         "abc",
         1,
         0,
         1},
        {"a plain move drops the selection", "", {T("abc"), K(VK_LEFT, kShift), K(VK_LEFT)}, "abc", 1, 0, 0},
        {"typing replaces the selection",
         "",
         {T("abc"), K(VK_HOME), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), T("x")},
         "xc",
         1,
         0,
         0},
        {"Backspace removes the selection",
         "",
         {T("abcd"), K(VK_LEFT, kShift), K(VK_LEFT, kShift), K(VK_BACK)},
         "ab",
         2,
         0,
         0},
        {"Delete removes the selection",
         "",
         {T("abcd"), K(VK_HOME), K(VK_RIGHT, kShift), K(VK_DELETE)},
         "bcd",
         0,
         0,
         0},
        {"Ctrl+Left to word starts", "ab cd", {K(VK_END, kCtrl), K(VK_LEFT, kCtrl)}, "ab cd", 3, 0, 0},
        {"Ctrl+Left twice", "ab cd", {K(VK_END, kCtrl), K(VK_LEFT, kCtrl), K(VK_LEFT, kCtrl)}, "ab cd", 0, 0, 0},
        {"Ctrl+Right to the word end", "ab cd", {K(VK_RIGHT, kCtrl)}, "ab cd", 2, 0, 0},
        {"Ctrl+Shift+Right selects the word", "ab cd", {K(VK_RIGHT, kCtrlShift)}, "ab cd", 2, 0, 2},
        {"Ctrl+End and Ctrl+Home", "ab\ncd", {K(VK_END, kCtrl), K(VK_LEFT), K(VK_HOME, kCtrl)}, "ab\ncd", 0, 0, 0},
        {"End stops before the line feed", "abc\ndef", {K(VK_END)}, "abc\ndef", 3, 0, 0},
        {"Home on the second line", "abc\ndef", {K(VK_END, kCtrl), K(VK_HOME)}, "abc\ndef", 4, 0, 0},
        {"End on the last line", "abc\ndef", {K(VK_DOWN), K(VK_HOME), K(VK_END)}, "abc\ndef", 7, 0, 0},
        {"Up keeps the column", "abc\ndef", {K(VK_END, kCtrl), K(VK_LEFT), K(VK_UP)}, "abc\ndef", 2, 0, 0},
        {"Up from a longer line ends the shorter one", "ab\ndefg", {K(VK_END, kCtrl), K(VK_UP)}, "ab\ndefg", 2, 0, 0},
        {"Up on the first line stays", "abc\ndef", {K(VK_RIGHT), K(VK_UP)}, "abc\ndef", 1, 0, 0},
        {"Down keeps the column", "abc\ndef", {K(VK_RIGHT), K(VK_DOWN)}, "abc\ndef", 5, 0, 0},
        {"Down to the end of a shorter last line", "abcd\nef", {K(VK_END), K(VK_DOWN)}, "abcd\nef", 7, 0, 0},
        {"Down on the last line stays", "abc\ndef", {K(VK_DOWN), K(VK_DOWN)}, "abc\ndef", 4, 0, 0},
        {"Shift+Down selects to the next line", "abc\ndef", {K(VK_RIGHT), K(VK_DOWN, kShift)}, "abc\ndef", 5, 1, 5},
        {"keys on an empty text",
         "",
         {K(VK_LEFT), K(VK_RIGHT), K(VK_UP), K(VK_DOWN), K(VK_END), K(VK_HOME), K(VK_BACK), K(VK_DELETE)},
         "",
         0,
         0,
         0},
        {"punctuation and Latin-1 letters", "", {T("a, b. é")}, "a, b. \xE9", 7, 0, 0},
        {"characters of the code page's upper half", "", {T("5 €, “x”")}, "5 \x80, \x93x\x94", 8, 0, 0},
        {"a character the code page lacks is refused", "", {T("a"), T("日"), T("b")}, "ab", 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // In the fixed-pitch face the same column is the same horizontal position on both lines.
        // From 6, the third place of "def", Up therefore lands on 2, and no difference in letter
        // widths can move it.
        MemoScene s(300, 200, c.Start, kMono);
        Play(s, c.Steps);
        EXPECT_EQ(s.Memo->Text, c.WantText);
        EXPECT_EQ(s.Memo->TextLen, static_cast<int32_t>(c.WantText.size()));
        EXPECT_EQ(s.Memo->CursorPos, c.WantCaret);
        EXPECT_EQ(s.Memo->SelStart, c.WantSelStart);
        EXPECT_EQ(s.Memo->SelEnd, c.WantSelEnd);
        // One format index belongs to one character. An edit that changed Text alone would leave
        // later characters with the wrong format, or index past the list's end.
        EXPECT_EQ(s.Memo->FormatIndexes.size(), c.WantText.size());
    }
}

TEST(MemoKeys, TypedTextWithACharacterTheCodePageLacksIsRefusedWhole) {
    MemoScene s(300, 200, "ab");
    // One missing character refuses the whole string, so not even the 'x' gets in. Pasting is
    // different and leaves out just the characters it cannot hold. The second call shows that a
    // good string goes in at the caret, which is still 0.
    s.Memo->TextInput("x日y");
    EXPECT_EQ(s.Memo->Text, "ab");
    s.Memo->TextInput("x€y");
    EXPECT_EQ(s.Memo->Text, "x\x80yab");
}

TEST(MemoKeys, CutCopyAndPasteGoThroughTheClipboard) {
    using namespace plat;
    // The format's number is obtained by registering its name, so the test has to use the memo's
    // own name constant to reach the same data.
    const uint32_t memoFormat = RegisterClipboardFormat(VLMEMOCLIPFORMAT_NAME);
    struct Case {
        const char* Name;
        std::string Start;
        std::vector<Step> Steps;
        std::string WantText, WantPlain;  // the memo's text; the clipboard's plain text
    };
    // Plain text on the clipboard ends with a zero byte, which counts in its size. The expected
    // strings are built with an explicit length because a bare literal would stop at that byte.
    // "é€" takes 2 + 3 bytes in UTF-8 and one for the end, hence 6.
    const Case cases[] = {
        {"copy keeps the text",
         "ab",
         {K(VK_END, kCtrl), K(VK_LEFT, kShift), K('C', kCtrl)},
         "ab",
         std::string("b\0", 2)},
        {"cut removes the selection",
         "abc",
         {K(VK_HOME), K(VK_RIGHT, kShift), K('X', kCtrl)},
         "bc",
         std::string("a\0", 2)},
        {"paste after a cut restores",
         "abc",
         {K(VK_HOME), K(VK_RIGHT, kShift), K('X', kCtrl), K('V', kCtrl)},
         "abc",
         std::string("a\0", 2)},
        {"paste replaces a selection",
         "abc",
         {K(VK_HOME), K(VK_RIGHT, kShift), K('C', kCtrl), K(VK_END), K(VK_LEFT, kShift), K('V', kCtrl)},
         "aba",
         std::string("a\0", 2)},
        {"line feeds go as carriage return and line feed",
         "a\nb",
         {K(VK_END, kCtrlShift), K('C', kCtrl)},
         "a\nb",
         std::string("a\r\nb\0", 5)},
        {"the code page's characters go as UTF-8",
         "\xE9\x80",
         {K(VK_END, kCtrlShift), K('C', kCtrl)},
         "\xE9\x80",
         std::string("é€\0", 6)},
        {"copy without a selection leaves the clipboard", "ab", {K('C', kCtrl)}, "ab", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(300, 200, c.Start, kMono);
        Play(s, c.Steps);
        EXPECT_EQ(s.Memo->Text, c.WantText);
        std::vector<uint8_t> plain;
        s.Board.GetData(CF_TEXT, plain);
        EXPECT_EQ(std::string(plain.begin(), plain.end()), c.WantPlain);
        std::vector<uint8_t> own;
        // An empty WantPlain stands for a clipboard that was left alone, so there is no memo data
        // to look at either.
        if (!c.WantPlain.empty()) {
            ASSERT_TRUE(s.Board.GetData(memoFormat, own));
            // Characters, a zero byte and one 280-byte format per character.
            const size_t n = own.size() / 281;
            // The layout adds up to 281n + 1 bytes, and the division above drops the odd one. A
            // single character makes 282 bytes, which gives n = 1 and puts the zero byte at index
            // 1.
            EXPECT_EQ(own.size(), 281 * n + 1);
            EXPECT_EQ(own[n], 0);
        }
    }
}

TEST(MemoKeys, PastedPlainTextDropsCarriageReturnsAndWhatTheCodePageLacks) {
    struct Case {
        std::string Plain;
        std::string Want;
    };
    // Both blanks around the two characters that are dropped remain, so two of them stand before
    // the last character. The expected text is written as two literals because the 'e' would
    // otherwise be read as another hexadecimal digit of the escape before it.
    const Case cases[] = {
        {std::string("a\r\nb\0", 5), "a\nb"},
        {std::string("x\0y", 3), "x"},  // the text ends at its zero byte
        {"Grüße 日本 €",
         "Gr\xFC\xDF"
         "e  \x80"},                         // characters outside the code page are left out
        {std::string("a\xFF\xC3", 3), "a"},  // bytes that are not UTF-8 too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Plain);
        MemoScene s(300, 200, "");
        // The board holds plain text and nothing else, so the paste cannot take the memo's own
        // format and has to convert these bytes.
        s.Board.SetData(plat::CF_TEXT, std::vector<uint8_t>(c.Plain.begin(), c.Plain.end()));
        s.Memo->PasteFromClipboard();
        EXPECT_EQ(s.Memo->Text, c.Want);
        EXPECT_EQ(s.Memo->CursorPos, static_cast<int32_t>(c.Want.size()));
    }
}

TEST(MemoKeys, PastedMemoCharactersKeepTheirFormats) {
    MemoScene from(300, 200, "abc");
    from.Memo->SelStart = 1;
    from.Memo->SelEnd = 2;
    from.Memo->SwitchFontStyle(plat::fsBold);
    from.Memo->SelStart = 0;
    from.Memo->SelEnd = 3;
    from.Memo->CopyToClipboard();
    MemoScene to(300, 200, "xy");
    std::vector<uint8_t> data;
    ASSERT_TRUE(from.Board.GetData(plat::RegisterClipboardFormat(VLMEMOCLIPFORMAT_NAME), data));
    // The second scene has installed its own board, so the data is carried over by hand. The plain
    // text "z" is put beside it to show which one wins: had the memo read that, the result would
    // be "xzy".
    to.Board.SetData(plat::RegisterClipboardFormat(VLMEMOCLIPFORMAT_NAME), data);
    to.Board.SetData(plat::CF_TEXT, {'z', 0});
    to.Memo->CursorPos = 1;
    to.Memo->PasteFromClipboard();
    EXPECT_EQ(to.Memo->Text, "xabcy");
    const auto bold = [&](int32_t i) {
        return VLCharInfoStyles(to.Memo->Formats[size_t(to.Memo->FormatIndexes[size_t(i)])]).Contains(plat::fsBold);
    };
    EXPECT_FALSE(bold(1));
    EXPECT_TRUE(bold(2));
    EXPECT_FALSE(bold(3));
    EXPECT_EQ(to.Memo->CursorPos, 4);
    // The caret is at 4 after the paste, so the character before it is the pasted 'c' at index 3.
    // What is typed next continues in that character's format.
    EXPECT_TRUE(VLSameCharFormat(to.Memo->TypingFormat, to.Memo->Formats[size_t(to.Memo->FormatIndexes[3])]));
}

TEST(MemoKeys, HostileMemoClipboardDataIsDrawnWithinLimits) {
    // Formats with extreme heights, unknown styles, alignments and brushes are pasted and drawn.
    TVLCharInfoBytes wild{};
    // Formats from the clipboard are raw bytes, so each field may hold a value the memo itself
    // would not write. The rest stays zero from the initialisation, and the second format differs
    // from the first in its height alone.
    VLSetCharInfoRefCount(wild, -5);
    VLSetCharInfoHeight(wild, INT32_MIN);
    wild[VLCharInfoOffStyles] = 0xFF;
    wild[VLCharInfoOffBackStyle] = 0xEE;
    wild[VLCharInfoOffAlignment] = 0xDD;
    VLSetCharInfoFaceName(wild, std::string(255, '\xFF'));
    TVLCharInfoBytes huge = wild;
    VLSetCharInfoHeight(huge, INT32_MAX);
    MemoScene s(300, 200, "");
    s.Board.SetData(plat::RegisterClipboardFormat(VLMEMOCLIPFORMAT_NAME),
                    VLMakeMemoClipData("\x01w\n", {wild, huge, wild}));
    s.Memo->PasteFromClipboard();
    s.Memo->Update();
    EXPECT_EQ(s.Memo->Text, "\x01w\n");
    // A font's cell can be taller than its nominal height, so the bound on the laid-out height is
    // twice the limit on the font height.
    for (int i = 0; i < 3; ++i) EXPECT_LE(s.Memo->HeightCache[size_t(i)], 2 * VLMemoMaxFontHeight);
    // Shift+F2 and Shift+F1 on them stay within the limits too.
    s.Memo->SelStart = 0;
    s.Memo->SelEnd = 3;
    s.Memo->IncFontSize();
    s.Memo->DecFontSize();
    s.Memo->Update();
    for (int i = 0; i < 3; ++i) {
        const int32_t h = VLCharInfoHeight(s.Memo->Formats[size_t(s.Memo->FormatIndexes[size_t(i)])]);
        // Heights may be negative or positive, so the limit is on their size regardless of sign.
        // It has to hold in the stored formats, and not just in what is drawn.
        EXPECT_LE(std::abs(h), VLMemoMaxFontHeight);
    }
}

TEST(MemoKeys, PlainTextCrossesTheDesktopClipboard) {
    MemoScene s(300, 200, "a\nb");
    // This replaces the scene's in-memory board for the rest of the test. The scene's destructor
    // still restores the clipboard that was in place before the scene.
    plat::SetClipboard(nullptr);  // the desktop's
    s.Memo->SelStart = 0;
    s.Memo->SelEnd = 3;
    s.Memo->CopyToClipboard();
    std::vector<uint8_t> plain;
    ASSERT_TRUE(plat::Clipboard().GetData(plat::CF_TEXT, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), std::string("a\r\nb\0", 5));
    // The memo's own format comes back first: pasting the copy keeps every character.
    s.Memo->CursorPos = 3;
    // With "a\nb" still selected, the paste would replace it and the text would look unchanged.
    // Dropping the selection makes the copy land after the original.
    s.Memo->ResetSelection();
    s.Memo->PasteFromClipboard();
    EXPECT_EQ(s.Memo->Text, "a\nba\nb");
    // The desktop's clipboard outlives the scene, so the copied text is removed before other tests
    // can find it.
    plat::Clipboard().Clear();
}

TEST(MemoKeys, MessagesCutCopyAndPaste) {
    MemoScene s(300, 200, "abc");
    s.Memo->SelStart = 0;
    s.Memo->SelEnd = 1;
    s.Memo->Perform(plat::WM_COPY, 0, 0);
    // The cut works on the same selection as the copy before it, so WM_COPY must leave the
    // selection in place. The 'a' it removes is pasted back at 1, between 'b' and 'c'.
    s.Memo->Perform(plat::WM_CUT, 0, 0);
    EXPECT_EQ(s.Memo->Text, "bc");
    s.Memo->CursorPos = 1;
    s.Memo->Perform(plat::WM_PASTE, 0, 0);
    EXPECT_EQ(s.Memo->Text, "bac");
    // A result of 1 claims the key for the memo, so that the form does not use Tab or an arrow to
    // move the focus. Escape gives 0 and is left to the form.
    EXPECT_EQ(s.Memo->Perform(plat::CM_WANTSPECIALKEY, plat::VK_TAB, 0), 1);
    EXPECT_EQ(s.Memo->Perform(plat::CM_WANTSPECIALKEY, plat::VK_DOWN, 0), 1);
    EXPECT_EQ(s.Memo->Perform(plat::CM_WANTSPECIALKEY, plat::VK_ESCAPE, 0), 0);
}

// ---- formatting --------------------------------------------------------------------------------------

TEST(MemoFormat, StyleSizeAndAlignmentCommands) {
    using namespace plat;
    struct Case {
        const char* Name;
        int32_t StartHeight;
        std::vector<Step> Steps;
        std::vector<bool> WantBold;
        int32_t WantHeight0;
        TVLAlignment WantAlign0;
    };
    // Ctrl+Home comes first because each memo below starts with its caret at 3; the two steps to
    // the right then select "ab" and leave 'c' as the character that must not change.
    const std::vector<Step> selectTwo = {K(VK_HOME, kCtrl), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift)};
    auto with = [&](std::vector<Step> More) {
        std::vector<Step> v = selectTwo;
        v.insert(v.end(), More.begin(), More.end());
        return v;
    };
    // In the mixed case 'a' is already bold when "ab" is selected, so Ctrl+B turns bold off for
    // both. Size steps change the size by one and keep the sign, so -12 grows to -13 and 5 to 6. A
    // height of 1 does not shrink, which keeps it from reaching 0.
    const Case cases[] = {
        {"Ctrl+B makes the selection bold", -14, with({K('B', kCtrl)}), {true, true, false}, -14, vljLeft},
        {"a mixed selection follows its first character",
         -14,
         {K(VK_HOME, kCtrl), K(VK_RIGHT, kShift), K('B', kCtrl), K(VK_RIGHT, kShift), K('B', kCtrl)},
         {false, false, false},
         -14,
         vljLeft},
        {"Ctrl+B without a selection changes only what is typed",
         -14,
         {K('B', kCtrl), T("x")},
         {false, false, false, true},
         -14,
         vljLeft},
        {"Shift+F2 on -12 gives -13", -12, with({K(VK_F1 + 1, kShift)}), {false, false, false}, -13, vljLeft},
        {"Shift+F1 on -12 gives -11", -12, with({K(VK_F1, kShift)}), {false, false, false}, -11, vljLeft},
        {"Shift+F1 on 1 gives 1", 1, with({K(VK_F1, kShift)}), {false, false, false}, 1, vljLeft},
        {"Shift+F2 on 5 gives 6", 5, with({K(VK_F1 + 1, kShift)}), {false, false, false}, 6, vljLeft},
        {"F2 without Shift does nothing", -12, with({K(VK_F1 + 1)}), {false, false, false}, -12, vljLeft},
        {"Ctrl+E centres the paragraph", -14, {K('E', kCtrl)}, {false, false, false}, -14, vljCenter},
        {"Ctrl+R", -14, {K('R', kCtrl)}, {false, false, false}, -14, vljRight},
        {"Ctrl+J", -14, {K('J', kCtrl)}, {false, false, false}, -14, vljJustify},
        {"Ctrl+L after Ctrl+J", -14, {K('J', kCtrl), K('L', kCtrl)}, {false, false, false}, -14, vljLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(300, 200, "", kSans, c.StartHeight);
        s.Memo->Text = "abc";
        s.Memo->Init();
        s.Memo->CursorPos = 3;
        Play(s, c.Steps);
        // The count must be right before the loop indexes the buffers by WantBold, so a mismatch
        // ends the test here.
        ASSERT_EQ(s.Memo->TextLen, static_cast<int32_t>(c.WantBold.size()));
        for (size_t i = 0; i < c.WantBold.size(); ++i) {
            const TVLCharInfoBytes& f = s.Memo->Formats[size_t(s.Memo->FormatIndexes[i])];
            EXPECT_EQ(VLCharInfoStyles(f).Contains(fsBold), c.WantBold[i]) << "character " << i;
        }
        const TVLCharInfoBytes& f0 = s.Memo->Formats[size_t(s.Memo->FormatIndexes[0])];
        EXPECT_EQ(VLCharInfoHeight(f0), c.WantHeight0);
        EXPECT_EQ(VLCharInfoAlignment(f0), c.WantAlign0);
    }
}

TEST(MemoFormat, AlignmentCoversTheCaretsParagraphOnly) {
    MemoScene s(300, 200, "ab\ncd\nef");
    s.Memo->CursorPos = 4;
    s.Memo->InsertAlign(vljRight);
    std::string aligns;
    for (int32_t i = 0; i < s.Memo->TextLen; ++i)
        aligns += char('0' + VLCharInfoAlignment(s.Memo->Formats[size_t(s.Memo->FormatIndexes[size_t(i)])]));
    // The caret at 4 is inside "cd", which has the indexes 3 and 4, and the line feed at 5 belongs
    // to that paragraph. Each digit is a character's alignment value, with left as 0 and right as
    // 1.
    EXPECT_EQ(aligns, "00011100");  // "cd" and its line feed
    EXPECT_EQ(VLCharInfoAlignment(s.Memo->TypingFormat), vljRight);
}

TEST(MemoFormat, FormatsAreSharedCountedAndDroppedWhenUnused) {
    MemoScene s(300, 200, "");
    plat::SendText(*s.Memo, "abc");
    // Three characters typed alike share one entry instead of having one each, and its count is 3.
    ASSERT_EQ(s.Memo->Formats.size(), 1u);
    EXPECT_EQ(VLCharInfoRefCount(s.Memo->Formats[0]), 3);
    s.Memo->SelStart = 0;
    s.Memo->SelEnd = 1;
    s.Memo->SwitchFontStyle(plat::fsItalic);
    ASSERT_EQ(s.Memo->Formats.size(), 2u);
    EXPECT_EQ(VLCharInfoRefCount(s.Memo->Formats[1]), 1);
    // Changing a character's format leaves the old format's count; deleting lowers it.
    EXPECT_EQ(VLCharInfoRefCount(s.Memo->Formats[0]), 3);
    // Deleting the italic character brings its format's count to 0 but leaves the entry in the
    // list. RemoveUnreferenced is the step that takes it out. The first format still counts 3 with
    // two characters left, so a count can be higher than the real use.
    s.Memo->DelChar(0);
    EXPECT_EQ(VLCharInfoRefCount(s.Memo->Formats[1]), 0);
    s.Memo->RemoveUnreferenced();
    ASSERT_EQ(s.Memo->Formats.size(), 1u);
    EXPECT_EQ(s.Memo->FormatIndexes, (std::vector<int32_t>{0, 0}));
}

TEST(MemoFormat, AFormatInUseStaysWhateverItsStoredCount) {
    // Counts come from files: one of 0 on a format characters use must not drop it.
    MemoScene s(300, 200, "");
    TVLCharInfoBytes a{}, b{}, c{};
    VLSetCharInfoHeight(a, -10);
    VLSetCharInfoHeight(b, -20);
    VLSetCharInfoHeight(c, -30);
    s.Memo->Text = "xyz";
    s.Memo->Formats = {a, b, c};  // every count 0
    // Entry 1 is the one no character uses, so it goes and entry 2 moves down to 1. The indexes
    // have to be rewritten with it: 2, 0, 2 becomes 1, 0, 1, and the height of -30 shows that the
    // characters still point at the same format.
    s.Memo->FormatIndexes = {2, 0, 2};
    s.Memo->Init();
    s.Memo->RemoveUnreferenced();
    ASSERT_EQ(s.Memo->Formats.size(), 2u);
    EXPECT_EQ(s.Memo->FormatIndexes, (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(VLCharInfoHeight(s.Memo->Formats[1]), -30);
    s.Memo->Update();
    EXPECT_EQ(s.Memo->Text, "xyz");
}

TEST(MemoFormat, InitRepairsHandedInBuffers) {
    struct Case {
        const char* Name;
        std::string Text;
        size_t Formats;
        std::vector<int32_t> Indexes;
        std::string WantText;
        std::vector<int32_t> WantIndexes;
    };
    // A missing index and one outside the list both become 0, the first format. Indexes beyond the
    // text's end are dropped, so four of them for "abc" shrink to three. Text after a zero byte is
    // cut off, and the indexes follow the shortened text.
    const Case cases[] = {
        {"no formats: one for all", "abc", 0, {}, "abc", {0, 0, 0}},
        {"indexes missing", "abc", 2, {1}, "abc", {1, 0, 0}},
        {"indexes outside the list", "abc", 2, {1, 7, -1, 1}, "abc", {1, 0, 0}},
        {"text up to its zero byte", std::string("ab\0c", 4), 1, {}, "ab", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(300, 200, "");
        s.Memo->Text = c.Text;
        s.Memo->Formats.assign(c.Formats, TVLCharInfoBytes{});
        s.Memo->FormatIndexes = c.Indexes;
        s.Memo->Init();
        s.Memo->Update();
        EXPECT_EQ(s.Memo->Text, c.WantText);
        EXPECT_EQ(s.Memo->FormatIndexes, c.WantIndexes);
        // The position array has one entry more than the text has characters, so the end of the
        // text can be looked up like any other index.
        EXPECT_EQ(s.Memo->CharX.size(), c.WantText.size() + 1);
        if (c.Formats == 0) {
            // When Init has to make the format itself, all three characters refer to it and its
            // count starts at 3.
            EXPECT_EQ(VLCharInfoRefCount(s.Memo->Formats[0]), 3);
        }
    }
}

// ---- mouse -----------------------------------------------------------------------------------------

TEST(MemoMouse, ClicksDragsAndDoubleClicksPlaceTheCaretAndSelect) {
    using namespace plat;
    Ruler r(kMono, -14);
    const int32_t w = r.W('a'), h = r.M().tmHeight;
    // A point just right of column c's left edge (in the left half of its character; a fraction
    // of a column further right for a fractional c), in the middle of line l.
    const auto X = [&](double c) { return 1 + static_cast<int32_t>(c * w) + 1; };
    const auto Y = [&](int32_t l) { return 1 + l * h + h / 2; };
    enum Kind { Down, Move, Up, Dbl };
    struct Act {
        Kind What;
        double Col;
        int32_t Line;
        TShiftState Shift;
    };
    struct Case {
        const char* Name;
        std::vector<Act> Acts;
        int32_t WantCaret, WantSelStart, WantSelEnd;
    };
    const TShiftState left{ssLeft};
    // The second line starts at index 8, so its column 1 is 9. A click right of the first line
    // stops at 7, before the line feed, and one below the text uses the last line, where column 2
    // is 10. Dragging backwards leaves the caret at the lower end while SelStart and SelEnd stay
    // in ascending order. A double click arrives after a complete single click, as the platform
    // delivers it.
    const Case cases[] = {
        {"click before a character", {{Down, 2, 0, {}}, {Up, 2, 0, left}}, 2, 0, 0},
        {"click in a character's right half", {{Down, 2.7, 0, {}}, {Up, 2.7, 0, left}}, 3, 0, 0},
        {"click on the second line", {{Down, 1, 1, {}}, {Up, 1, 1, left}}, 9, 0, 0},
        {"click right of a line's end", {{Down, 20, 0, {}}, {Up, 20, 0, left}}, 7, 0, 0},
        {"click right of the last line", {{Down, 20, 1, {}}, {Up, 20, 1, left}}, 13, 0, 0},
        {"click below the text", {{Down, 2, 5, {}}, {Up, 2, 5, left}}, 10, 0, 0},
        {"drag selects", {{Down, 1, 0, {}}, {Move, 4, 0, left}, {Up, 4, 0, left}}, 4, 1, 4},
        {"drag backwards", {{Down, 5, 0, {}}, {Move, 2, 0, left}, {Up, 2, 0, left}}, 2, 2, 5},
        {"drag to the next line", {{Down, 5, 0, {}}, {Move, 2, 1, left}, {Up, 2, 1, left}}, 10, 5, 10},
        {"Shift+click extends from the last click",
         {{Down, 1, 0, {}}, {Up, 1, 0, left}, {Down, 3, 1, {ssShift}}, {Up, 3, 1, TShiftState{ssShift, ssLeft}}},
         11,
         1,
         11},
        {"double click selects a word",
         {{Down, 5, 0, {}}, {Up, 5, 0, left}, {Dbl, 5, 0, {}}, {Up, 5, 0, left}},
         7,
         4,
         7},
        {"double click at a word's start",
         {{Down, 4, 0, {}}, {Up, 4, 0, left}, {Dbl, 4, 0, {}}, {Up, 4, 0, left}},
         7,
         4,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoScene s(300, 200, "one two\nthree", kMono);
        for (const Act& a : c.Acts) {
            const int32_t x = X(a.Col);
            switch (a.What) {
                case Down: SendMouseDown(*s.Memo, mbLeft, x, Y(a.Line), a.Shift); break;
                case Move: SendMouseMove(*s.Memo, x, Y(a.Line), a.Shift); break;
                case Up: SendMouseUp(*s.Memo, mbLeft, x, Y(a.Line), a.Shift); break;
                case Dbl: SendDblClick(*s.Memo, mbLeft, x, Y(a.Line), a.Shift); break;
            }
        }
        EXPECT_EQ(s.Memo->CursorPos, c.WantCaret);
        EXPECT_EQ(s.Memo->SelStart, c.WantSelStart);
        EXPECT_EQ(s.Memo->SelEnd, c.WantSelEnd);
        // Waiting messages are handled first, so that a focus change still in the queue has taken
        // place before it is checked.
        plat::Application->ProcessMessages();
        EXPECT_TRUE(s.Memo->Focused()) << "a press takes the focus";
    }
}

TEST(MemoMouse, AClickTakesTheFormatOfTheCharacterBeforeTheCaretAndReports) {
    MemoScene s(300, 200, "ab");
    s.Memo->SelStart = 1;
    s.Memo->SelEnd = 2;
    s.Memo->SwitchFontStyle(plat::fsUnderline);
    s.Memo->ResetSelection();
    s.Memo->Update();
    int moved = 0;
    // The handler is attached after the selection and formatting calls, so it counts what the
    // click causes and nothing before it. Press and release together must report one move, not
    // two.
    s.Memo->OnCursorMoved = [&](plat::TObject*) { ++moved; };
    plat::SendMouseDown(*s.Memo, plat::mbLeft, 250, 5);
    plat::SendMouseUp(*s.Memo, plat::mbLeft, 250, 5, {plat::ssLeft});
    EXPECT_EQ(s.Memo->CursorPos, 2);
    EXPECT_TRUE(VLCharInfoStyles(s.Memo->TypingFormat).Contains(plat::fsUnderline));
    EXPECT_EQ(moved, 1);
}

TEST(MemoKeys, LongRandomSessionsKeepTheBuffersConsistent) {
    using namespace plat;
    // Keys, typed text, clicks, drags, formatting and clipboard in a fixed pseudo-random order: the
    // buffers stay in step, every index stays inside its list, and the caret and the selection
    // inside the text.
    const uint16_t keys[] = {VK_BACK,   VK_RETURN, VK_END, VK_HOME,   VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN,
                             VK_INSERT, VK_DELETE, VK_F1,  VK_F1 + 1, 'B',     'I',   'U',      'L',
                             'E',       'R',       'J',    'C',       'X',     'V'};
    const TShiftState shifts[] = {{}, {ssShift}, {ssCtrl}, {ssCtrl, ssShift}};
    const char* const texts[] = {"a", "word ", "\xC3\xA9", "\xE2\x82\xAC", "  ", "x y z", "\xE6\x97\xA5"};
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed; the multiplication wraps, as unsigned
    // arithmetic is defined to do. The low eight bits are shifted out because they repeat after
    // short periods in such a generator, and a small N would depend on them.
    const auto next = [&seed](uint32_t N) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % N;
    };
    MemoScene s(220, 160, "start of the text\nsecond line", kSans);
    // With automatic sizing off the box stays at 220 by 160. The mouse positions below run to 239
    // and 179, so some of them fall outside it.
    s.Memo->AutoSize = false;
    for (int step = 0; step < 600; ++step) {
        // Two of the six values go to keys, which makes them twice as frequent as each other
        // action. Presses, moves and releases are drawn separately, so a move or a release can
        // come without a press before it.
        switch (next(6)) {
            case 0:
            case 1: SendKey(*s.Memo, keys[next(std::size(keys))], shifts[next(4)]); break;
            case 2: SendText(*s.Memo, texts[next(std::size(texts))]); break;
            case 3: SendMouseDown(*s.Memo, mbLeft, int32_t(next(240)), int32_t(next(180)), shifts[next(2)]); break;
            case 4: SendMouseMove(*s.Memo, int32_t(next(240)), int32_t(next(180)), {ssLeft}); break;
            default: SendMouseUp(*s.Memo, mbLeft, int32_t(next(240)), int32_t(next(180)), {ssLeft}); break;
        }
        // The checks run after each step and stop at the first one that fails, so the step number
        // in the message points to the input that upset the buffers and not to a later
        // consequence.
        const TVLTextControl& m = *s.Memo;
        ASSERT_EQ(m.TextLen, static_cast<int32_t>(m.Text.size())) << "step " << step;
        ASSERT_EQ(m.FormatIndexes.size(), m.Text.size()) << "step " << step;
        ASSERT_EQ(m.CharX.size(), m.Text.size() + 1) << "step " << step;
        ASSERT_EQ(m.WidthCache.size(), m.Text.size() + 1) << "step " << step;
        for (int32_t i : m.FormatIndexes) ASSERT_TRUE(i >= 0 && size_t(i) < m.Formats.size()) << "step " << step;
        ASSERT_TRUE(m.CursorPos >= 0 && m.CursorPos <= m.TextLen) << "step " << step;
        ASSERT_TRUE(m.SelStart >= 0 && m.SelStart <= m.SelEnd && m.SelEnd <= m.TextLen) << "step " << step;
        // Init treats a zero byte as the end of the text, so one inside it would cut off
        // everything behind it the next time the buffers are set up.
        ASSERT_EQ(m.Text.find('\0'), std::string::npos);
    }
    // What is left is drawn and laid out for every character.
    s.Memo->Update();
    for (int32_t i = 0; i < s.Memo->TextLen; ++i) {
        // Characters the layout did not reach have -1 here, and so have those after them, so the
        // walk ends at the first one.
        if (s.Memo->CharY[size_t(i)] < 0) break;  // a character too wide for the box stops the layout
        EXPECT_GE(s.Memo->CharX[size_t(i)], 0);
    }
}
