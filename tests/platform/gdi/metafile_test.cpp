#include "platform/gdi/metafile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/platform/gdi/emfwriter.h"
#include "tests/platform/gdi/metafiledraw.h"
#include "tests/support/emfbuilder.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmfbuilder.h"

namespace plat {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

using qmtest::TWmfBuilder;

void SolidBrush(TWmfBuilder& B, uint32_t C) { B.SolidBrush(C); }
void Pen(TWmfBuilder& B, int Style, int Width, uint32_t C) { B.Pen(Style, Width, C); }
void Select(TWmfBuilder& B, int Slot) { B.Select(Slot); }
void Rectangle(TWmfBuilder& B, int L, int T, int R, int Bt) { B.Rectangle(L, T, R, Bt); }

std::unique_ptr<TBitmap> WhiteBitmap(int W, int H) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x) b->ScanLine(y)[x] = 0xFF;
    return b;
}

uint32_t At(TBitmap& B, int X, int Y) {
    const uint8_t* p = B.ScanLine(Y) + ptrdiff_t(X) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

struct TExpect {
    int X, Y;
    uint32_t Color;
};
void ExpectPixels(TBitmap& B, std::initializer_list<TExpect> Pixels) {
    for (const TExpect& e : Pixels) EXPECT_EQ(At(B, e.X, e.Y), e.Color) << "pixel (" << e.X << ", " << e.Y << ")";
}

// Red filled rectangle (2,3)-(12,9) without outline and a blue line (0,15)-(10,15), on a 20 x 20
// placeable picture at 96 units per inch (one unit a pixel).
TWmfBuilder RectangleAndLine() {
    TWmfBuilder b;
    SolidBrush(b, kRed);
    Select(b, 0);
    Pen(b, 5, 0, 0);  // PS_NULL
    Select(b, 1);
    Rectangle(b, 2, 3, 12, 9);
    Pen(b, 0, 1, kBlue);
    Select(b, 2);
    b.Record(0x0214, {15, 0});   // MoveTo (y, x)
    b.Record(0x0213, {15, 10});  // LineTo
    return b;
}

TEST(MetafilePlayer, ClassicShapesLandOnTheirPixels) {
    TMetafile m;
    m.LoadFromBytes(RectangleAndLine().Bytes(20, 20, 96));
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Width(), 20);
    EXPECT_EQ(m.Height(), 20);
    auto bmp = WhiteBitmap(20, 20);
    const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, 20, 20});
    EXPECT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Skipped, 0);
    ExpectPixels(*bmp, {{2, 3, kRed},
                        {11, 8, kRed},
                        {12, 8, kWhite},
                        {11, 9, kWhite},
                        {1, 3, kWhite},
                        {2, 2, kWhite},
                        {0, 15, kBlue},
                        {9, 15, kBlue},
                        {10, 15, kWhite},
                        {5, 14, kWhite},
                        {5, 16, kWhite}});

    // Drawn at twice the size, the rectangle covers twice the pixels.
    auto big = WhiteBitmap(40, 40);
    m.Draw(*big, {0, 0, 40, 40});
    ExpectPixels(*big, {{4, 6, kRed}, {23, 17, kRed}, {24, 17, kWhite}, {23, 18, kWhite}, {3, 6, kWhite}});

    // An ellipse fills the middle pixels of its box's edges and none of its corners.
    TWmfBuilder e;
    SolidBrush(e, kGreen);
    Select(e, 0);
    Pen(e, 5, 0, 0);
    Select(e, 1);
    e.Record(0x0418, {10, 20, 0, 0});  // Ellipse (0,0)-(20,10)
    TMetafile em;
    em.LoadFromBytes(e.Bytes(20, 20, 96));
    auto eb = WhiteBitmap(20, 20);
    em.Draw(*eb, {0, 0, 20, 20});
    ExpectPixels(*eb, {{10, 0, kGreen},
                       {9, 9, kGreen},
                       {0, 5, kGreen},
                       {19, 4, kGreen},
                       {0, 0, kWhite},
                       {19, 0, kWhite},
                       {0, 9, kWhite},
                       {19, 9, kWhite},
                       {10, 10, kWhite}});

    // A clip rectangle holds until the saved state comes back.
    TWmfBuilder c;
    SolidBrush(c, kRed);
    Select(c, 0);
    Pen(c, 5, 0, 0);
    Select(c, 1);
    c.Record(0x001E, {});              // SaveDC
    c.Record(0x0416, {10, 10, 5, 5});  // IntersectClipRect (5,5)-(10,10)
    Rectangle(c, 0, 0, 20, 20);
    c.Record(0x0127, {0xFFFF});  // RestoreDC -1
    Rectangle(c, 0, 15, 3, 20);
    TMetafile cm;
    cm.LoadFromBytes(c.Bytes(20, 20, 96));
    auto cb = WhiteBitmap(20, 20);
    cm.Draw(*cb, {0, 0, 20, 20});
    ExpectPixels(
        *cb,
        {{5, 5, kRed}, {9, 9, kRed}, {4, 5, kWhite}, {10, 9, kWhite}, {0, 0, kWhite}, {0, 15, kRed}, {2, 19, kRed}});
}

TEST(MetafilePlayer, UnknownRecordsAreSkippedAndLyingRecordsEndThePlay) {
    struct TCase {
        const char* Name;
        std::vector<int> Tail;  // bytes after the rectangle record
        bool Cut;               // no end record
        const char* Reason;     // nullptr: the play ends normally
        int Skipped;
    };
    const TCase cases[] = {
        {"unknown record", {4, 0, 0, 0, 0x34, 0x12, 0, 0}, false, nullptr, 1},
        {"size past the end", {0x40, 0, 0, 0, 0x1B, 0x04, 0, 0}, true, "runs past the end", 0},
        {"size below the header", {2, 0, 0, 0, 0x1B, 0x04}, true, "shorter than its minimum", 0},
        {"polygon longer than its record", {4, 0, 0, 0, 0x24, 0x03, 9, 0}, false, "shorter than its contents", 0},
        {"no end record", {}, true, "without its end record", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWmfBuilder b = RectangleAndLine();
        b.Raw({});
        for (int v : c.Tail) b.Raw({v});
        TMetafile m;
        m.LoadFromBytes(b.Bytes(20, 20, 96, c.Cut));
        auto bmp = WhiteBitmap(20, 20);
        const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, 20, 20});
        EXPECT_EQ(r.Aborted, c.Reason != nullptr);
        EXPECT_FALSE(r.OverBudget);  // damage, not work
        if (c.Reason) {
            EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << r.Reason;
        }
        EXPECT_EQ(r.Skipped, c.Skipped);
        // What came before is drawn in every case.
        ExpectPixels(*bmp, {{2, 3, kRed}, {0, 15, kBlue}});
    }
}

// Installs a text painter that keeps what it is asked to draw, for its life.
struct TRecordingTextPainter {
    std::vector<TMetafileText> Calls;
    TRecordingTextPainter() {
        SetMetafileTextPainter([this](TBitmap&, const TMetafileText& T) { Calls.push_back(T); });
    }
    ~TRecordingTextPainter() { SetMetafileTextPainter(nullptr); }
};

// A font far taller than the target can show is passed over, and the glyphs of a text are charged
// to the work budget (at least 2^26 units, a glyph an eighth of its height squared: a 100 x 100
// target affords 3355 glyphs of 400 pixels).
TEST(MetafilePlayer, TextFontsAreBoundByTheTargetAndGlyphsChargeTheBudget) {
    struct TCase {
        const char* Name;
        int Width, Height;  // the picture, drawn 1:1 into a target of its size
        int Font;           // pixels
        int Chars;
        uint8_t Char;  // Latin-1
        bool Drawn;
        const char* Reason;  // the play stopped
    };
    const TCase cases[] = {
        {"four times the larger side", 100, 50, 400, 3, 'A', true, nullptr},
        {"beyond four times the larger side", 100, 50, 401, 3, 'A', false, nullptr},
        {"the larger side is the height", 50, 100, 400, 3, 'A', true, nullptr},
        {"8192 pixels", 4096, 1, 8192, 1, 'A', true, nullptr},
        {"beyond 8192 pixels", 4096, 1, 8193, 1, 'A', false, nullptr},
        // 3200 x 400^2 / 8 = 6.4e7 units; two UTF-8 bytes each are still one glyph each.
        {"glyphs within the budget", 100, 100, 400, 3200, 0xE9, true, nullptr},
        {"glyphs beyond the budget", 100, 100, 400, 3400, 'A', false, "more work than allowed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingTextPainter painter;
        TWmfBuilder b;
        b.Record(0x02FB, {-c.Font, 0, 0, 0, 400, 0, 0, 0, 0});  // CreateFontIndirect
        Select(b, 0);
        b.TextOut(10, 10, c.Chars, c.Char);
        TMetafile m;
        m.LoadFromBytes(b.Bytes(c.Width, c.Height, 96));
        auto bmp = WhiteBitmap(c.Width, c.Height);
        const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, c.Width, c.Height});
        EXPECT_EQ(r.Aborted, c.Reason != nullptr) << r.Reason;
        EXPECT_EQ(r.OverBudget, c.Reason != nullptr);
        if (c.Reason) {
            EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << r.Reason;
        }
        EXPECT_EQ(r.Skipped, !c.Drawn && !c.Reason ? 1 : 0);
        ASSERT_EQ(painter.Calls.size(), c.Drawn ? 1u : 0u);
        if (c.Drawn) {
            EXPECT_DOUBLE_EQ(painter.Calls[0].Height, c.Font);
            EXPECT_EQ(painter.Calls[0].Text.size(), size_t(c.Chars) * (c.Char < 0x80 ? 1 : 2));
        }
    }
}

// A 2048 x 2048 target affords 2^26 units of work (16 a pixel): about fourteen fills of the whole
// frame, or a dozen ellipses around it outlined by a 40-pixel pen; a file asking for far more is
// stopped with its reason instead of running for seconds.
TEST(MetafilePlayer, RecordsChargeWhatTheyTouchAgainstOneBudget) {
    struct TCase {
        const char* Name;
        bool Ellipses;  // else full-frame rectangles of a solid brush
        int Count;
        bool Drawn;
    };
    const TCase cases[] = {{"12 full fills", false, 12, true},
                           {"20 full fills", false, 20, false},
                           {"8 wide-pen ellipses", true, 8, true},
                           {"30 wide-pen ellipses", true, 30, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        qmtest::TEmfBuilder e;
        e.SolidBrush(1, kRed);
        e.ExtPen(2, 0x10000, 40, kBlue);
        e.Select(c.Ellipses ? 2 : 0x80000008);  // the wide pen, or none
        e.Select(c.Ellipses ? 0x80000005 : 1);  // no brush, or the red one
        for (int i = 0; i < c.Count; ++i) e.Record(c.Ellipses ? 42 : 43, {10, 10, 2038, 2038});
        auto bmp = WhiteBitmap(2048, 2048);
        const TMetafilePlayReport r = mftest::DrawBytes(e.Bytes(2048, 2048), *bmp);
        EXPECT_EQ(r.Aborted, !c.Drawn) << r.Reason;
        EXPECT_EQ(r.OverBudget, !c.Drawn);
        if (!c.Drawn) {
            EXPECT_NE(r.Reason.find("more work than allowed"), std::string::npos) << r.Reason;
        }
        EXPECT_EQ(mftest::PixelAt(*bmp, c.Ellipses ? 1024 : 20, c.Ellipses ? 10 : 20), c.Ellipses ? kBlue : kRed);
    }
}

TEST(MetafilePlayer, StretchedDibKeepsItsRowsUpright) {
    // A 2 x 2 24-bit bottom-up DIB (lower row blue, white; upper row red, green) over (5,5)-(15,15).
    TWmfBuilder b;
    std::initializer_list<int> words = {0x0020, 0x00CC, 0, 2, 2, 0,    0,      10,     10, 5, 5,    40,   0,
                                        2,      0,      2, 0, 1, 24,   0,      0,      16, 0, 0,    0,    0,
                                        0,      0,      0, 0, 0, 0xFF, 0xFF00, 0xFFFF, 0,  0, 0xFF, 0xFF, 0};
    b.Record(0x0F43, words);
    TMetafile m;
    m.LoadFromBytes(b.Bytes(20, 20, 96));
    auto bmp = WhiteBitmap(20, 20);
    const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, 20, 20});
    EXPECT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Skipped, 0);
    ExpectPixels(*bmp, {{5, 5, kRed},
                        {14, 5, kGreen},
                        {5, 14, kBlue},
                        {14, 14, kWhite},
                        {9, 9, kRed},
                        {10, 10, kWhite},
                        {4, 5, kWhite},
                        {5, 15, kWhite}});
}

TEST(MetafilePlayer, PictureSizeComesFromTheHeaderOrTheWindowExtent) {
    TWmfBuilder ext;
    ext.Record(0x020C, {30, 40});  // SetWindowExt (y, x)
    // Frames of 20,000 x 10,000 reference pixels at 4 a millimetre: 5 x 2.5 m, 18,898 x 9,449
    // pixels at 96 per inch (0.9449 of a reference pixel each), beyond the measured side.
    qmtest::TEmfBuilder small, whole, none, ninth, hundredth;
    for (qmtest::TEmfBuilder* b : {&small, &whole, &none, &ninth, &hundredth}) {
        b->SolidBrush(1, kRed);
        b->Select(1);
        b->Select(0x80000008);
    }
    small.Rectangle(100, 200, 300, 260);  // (94.5,189.0)-(283.5,245.7): pixels 94..282, 189..245
    whole.Rectangle(0, 0, 20000, 10000);
    // In a frame of 3000 x 3000 reference pixels (2835 x 2835 picture pixels, 0.945 to each, above
    // the measured area): a ninth of it drawn keeps the frame; a hundredth, (0,0)-(300,300), is
    // 283.5 pixels across, rounded to 284, and the picture is that.
    ninth.Rectangle(0, 0, 1000, 1000);
    hundredth.Rectangle(0, 0, 300, 300);
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Width, Height;  // 0: refused
        const char* Reason;
    };
    const TCase cases[] = {
        {"placeable at 96 per inch", TWmfBuilder().Bytes(20, 10, 96), 20, 10, nullptr},
        {"placeable at 1440 per inch", TWmfBuilder().Bytes(1440, 720, 1440), 96, 48, nullptr},
        {"window extent", ext.Bytes(0, 0, 0), 40, 30, nullptr},
        {"no size at all", TWmfBuilder().Bytes(0, 0, 0), 0, 0, "no picture size"},
        {"not a metafile", std::vector<uint8_t>(40, 0x41), 0, 0, "no metafile header"},
        {"inverted placeable bounds", TWmfBuilder().Bytes(-20, 10, 96), 0, 0, "placeable bounds are inverted"},
        {"oversized frame: the size of the drawing", small.Bytes(20000, 10000), 189, 57, nullptr},
        {"oversized frame filled by the drawing", whole.Bytes(20000, 10000), 18898, 9449, nullptr},
        {"oversized frame without a drawing", none.Bytes(20000, 10000), 0, 0, "shows nothing its records draw"},
        {"large frame a ninth drawn", ninth.Bytes(3000, 3000), 2835, 2835, nullptr},
        {"large frame a hundredth drawn: the size of the drawing", hundredth.Bytes(3000, 3000), 284, 284, nullptr},
        {"inverted frame", small.Bytes(-20, 10), 0, 0, "frame is inverted"},
        {"empty placeable header", std::vector<uint8_t>{0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, 0, 0, "too short"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMetafile m;
        if (c.Reason) {
            try {
                m.LoadFromBytes(c.Bytes);
                ADD_FAILURE() << "loaded";
            } catch (const EInvalidGraphic& e) {
                EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
            }
            EXPECT_TRUE(m.Empty());
            continue;
        }
        m.LoadFromBytes(c.Bytes);
        EXPECT_EQ(m.Width(), c.Width);
        EXPECT_EQ(m.Height(), c.Height);
    }
}

// A picture cut to what its records draw keeps their proportions and places: drawn at its own
// size, the rectangle fills it.
TEST(MetafilePlayer, AnOversizedFrameIsDrawnAsItsDrawing) {
    qmtest::TEmfBuilder b;
    b.SolidBrush(1, kRed);
    b.Select(1);
    b.Select(0x80000008);
    b.Rectangle(100, 200, 300, 260);
    b.SolidBrush(2, kBlue);
    b.Select(2);
    b.Rectangle(100, 200, 110, 210);  // the top left corner of the first
    TMetafile m;
    m.LoadFromBytes(b.Bytes(20000, 10000));
    ASSERT_EQ(std::pair(m.Width(), m.Height()), std::pair(189, 57));
    auto bmp = mftest::FilledBitmap(189, 57);
    const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, 189, 57});
    EXPECT_FALSE(r.Aborted) << r.Reason;
    ExpectPixels(*bmp, {{0, 0, kBlue}, {8, 8, kBlue}, {10, 10, kRed}, {188, 56, kRed}, {188, 0, kRed}, {0, 56, kRed}});
}

// The records of EMF+ in the comments of a dual file are passed over: the EMF records after them draw.
TEST(MetafilePlayer, EmfPlusCommentsArePassedOverForTheirEmfTwins) {
    qmtest::TEmfBuilder b;
    // A comment holding an EMF+ record (its "EMF+" mark, then a header record of type 0x4001).
    b.Record(70, {20, 0x2B464D45, 0x00014001, 20, 16, 0});
    b.SolidBrush(1, kRed);
    b.Select(1);
    b.Rectangle(2, 2, 8, 8);
    auto bmp = mftest::FilledBitmap(10, 10);
    const TMetafilePlayReport r = mftest::DrawBytes(b.Bytes(10, 10), *bmp);
    EXPECT_FALSE(r.Aborted) << r.Reason;
    EXPECT_EQ(r.Skipped, 0);
    ExpectPixels(*bmp, {{4, 4, kRed}, {2, 2, 0}, {1, 1, kWhite}});
}

// Enhanced metafiles from libEMF are drawn on their reference pixels (320 x 160 for the frame the
// writer uses), so their coordinates are the bitmap's.
class EnhancedMetafile : public ::testing::Test {
protected:
    std::unique_ptr<TBitmap> Play(testing::TEmfDrawing Drawing) {
        if (!testing::HaveEmfWriter()) return nullptr;
        const std::string path = FTemp.File("drawing.emf");
        EXPECT_TRUE(testing::WriteEmf(path, Drawing));
        TMetafile m;
        m.LoadFromFile(path);
        EXPECT_TRUE(m.Enhanced());
        EXPECT_EQ(m.Width(), 378);  // 100 mm at 96 pixels per inch
        EXPECT_EQ(m.Height(), 189);
        auto bmp = WhiteBitmap(320, 160);
        const TMetafilePlayReport r = m.Draw(*bmp, {0, 0, 320, 160});
        EXPECT_FALSE(r.Aborted) << r.Reason;
        EXPECT_EQ(r.Skipped, 0);
        return bmp;
    }
    qmtest::TempDir FTemp;
};

TEST_F(EnhancedMetafile, ShapesWrittenByLibEmfLandOnTheirPixels) {
    auto b = Play(testing::TEmfDrawing::Shapes);
    if (!b) GTEST_SKIP() << "built without libEMF";
    ExpectPixels(*b, {{2, 3, kRed},     {11, 8, kRed},    {12, 8, kWhite},    {11, 9, kWhite},    {0, 15, kBlue},
                      {9, 15, kBlue},   {10, 15, kWhite}, {30, 20, kGreen},   {29, 29, kGreen},   {20, 25, kGreen},
                      {39, 24, kGreen}, {20, 20, kWhite}, {39, 29, kWhite},   {55, 7, 0x00FFFF},  {50, 2, 0},
                      {60, 12, 0},      {55, 2, 0},       {15, 39, 0x800000}, {15, 40, 0x800000}, {15, 41, 0x800000},
                      {15, 38, kWhite}, {15, 42, kWhite}});
}

TEST_F(EnhancedMetafile, RestoringTheStateRestoresTheMapping) {
    auto b = Play(testing::TEmfDrawing::SavedMapping);
    if (!b) GTEST_SKIP() << "built without libEMF";
    ExpectPixels(*b, {{100, 0, kRed},
                      {109, 9, kRed},
                      {0, 0, kWhite},
                      {110, 9, kWhite},
                      {0, 20, kBlue},
                      {9, 29, kBlue},
                      {100, 20, kWhite}});
}

}  // namespace
}  // namespace plat
