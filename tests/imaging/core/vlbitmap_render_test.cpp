// Rendering library bitmaps onto 24-bit library and platform bitmaps: zoom and clipping, pixel
// conversion of every format, contrast, offsets and operations, alpha composition, resampling
// filters, row copies over a solid background, and the caller-kept tables. Expected pixels are
// worked out by hand from the rules of the renderer (ratios, trunc((x - DestX) * ratio + SrcX),
// d + floor(a * (v - d) / 256), the contrast factor, the filters' weights).
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/colorspace.h"
#include "imaging/core/vlbitmap.h"
#include "platform/gdi/bitmap.h"
#include "tests/imaging/core/bitmapstorage.h"

namespace velbrin {
namespace {

using storagetest::MakeBitmap;

// Channels are listed red, green, blue and held as int, so brace lists in the tests read in that
// order, while TRGB is initialised blue first. The defaulted comparison is what lets whole rows
// and images be compared with one EXPECT_EQ.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Rgb. A
// failed comparison then prints a pixel as (r,g,b) instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }
Rgb G(int v) { return {v, v, v}; }

using Row = std::vector<Rgb>;
using Image = std::vector<Row>;

Rgb ToRgb(TRGB c) { return {c.r, c.g, c.b}; }
TRGB ToTRGB(Rgb c) { return TRGB{uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)}; }

// The result is indexed [y][x], top row first. Pixels are read with the 24-bit accessor, so B has
// to be a vl24RGB bitmap; the grey destination in RenderNothing is read with GetPixels_vl8
// instead.
Image ReadImage(TVLBitmap& B) {
    Image img;
    for (int y = 0; y < B.GetHeight(); ++y) {
        img.emplace_back();
        for (int x = 0; x < B.GetWidth(); ++x) img.back().push_back(ToRgb(B.GetPixels_vl24RGB(x, y)));
    }
    return img;
}

// A vl24RGB destination in memory with every pixel Background.
std::unique_ptr<TVLBitmap> Canvas(int W, int H, Rgb Background) {
    auto b = MakeBitmap(vlMemory, W, H, vl24RGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, ToTRGB(Background));
    return b;
}

Image Uniform(int W, int H, Rgb C) { return Image(size_t(H), Row(size_t(W), C)); }

// One render call with the tables made and freed inside.
struct Draw {
    // The defaults describe one source pixel drawn onto one destination pixel at the origin,
    // opaque and unfiltered, so a test names only what it changes. Designated initialisers must
    // follow the declaration order, so moving a member here breaks callers that name both it and a
    // neighbour.
    int DestX = 0, DestY = 0, DestW = 1, DestH = 1, SrcX = 0, SrcY = 0, SrcW = 1, SrcH = 1;
    bool EnableAlpha = true, Solid = false;
    int Transparency = 255;
    TResampleFilter Filter = rfNone;
    TVLRenderOperation Op = vllNormal;
    // Null means that the drawing is limited by the two bitmaps alone. The rectangle is only
    // pointed to, so it has to live until Render returns.
    const plat::TRect* Update = nullptr;
};

// The three tables start empty on each call, so the coordinates come from the geometry in d and
// nothing carries over between calls. The literal true before the operation is the flag that frees
// the tables; the tests that look at the tables afterwards call the renderer directly and pass
// false.
void Render(TVLBitmap& Src, TVLBitmap& Dst, const Draw& d) {
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    Src.RenderToTVLBitmap(Dst, rows, cols, lines, d.Update, d.DestX, d.DestY, d.DestW, d.DestH, d.SrcX, d.SrcY, d.SrcW,
                          d.SrcH, d.EnableAlpha, d.Solid, d.Transparency, d.Filter, true, d.Op);
}

// Source storage: memory (false) or a temporary file (true).
class RenderStorage : public ::testing::TestWithParam<bool> {
protected:
    // The test parameter picks the storage, so the same test body checks both kinds with identical
    // expectations.
    std::unique_ptr<TVLBitmap> Source(int W, int H, TVLPixelFormat F) {
        return MakeBitmap(GetParam() ? vlFile : vlMemory, W, H, F);
    }
    // A vl24RGB source of the given rows.
    std::unique_ptr<TVLBitmap> Source24(const Image& Img) {
        // The width is taken from the first row. Img therefore needs at least one row, and no row
        // may be longer than the first, or the loop below would write past the right edge.
        auto b = Source(int(Img[0].size()), int(Img.size()), vl24RGB);
        for (size_t y = 0; y < Img.size(); ++y)
            for (size_t x = 0; x < Img[y].size(); ++x) b->SetPixels_vl24RGB(int(x), int(y), ToTRGB(Img[y][x]));
        return b;
    }
    // As a fixture member it is destroyed after the locals of the test body, so it outlives the
    // bitmaps that a test creates.
    storagetest::TempFiles FFiles;
};

// The label becomes part of a GoogleTest parameter name, which may hold only letters, digits and
// underscores and must be unique within its suite.
std::string StorageLabel(bool InFile) { return InFile ? "File" : "Memory"; }

// This runs each RenderStorage test twice, first with the source in memory and then with it in a
// file.
INSTANTIATE_TEST_SUITE_P(Storage, RenderStorage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return StorageLabel(i.param); });

// ---------------------------------------------------------------- zoom and clipping

// One source row whose column i is (i, 2i, 255 - i), drawn into an 8 x 1 destination of grey 9.
struct GeometryCase {
    // Used as the tail of the test name, so a new entry needs a unique name without spaces or
    // punctuation.
    std::string Name;
    // Only the horizontal geometry varies. DestY, SrcY and both heights keep the defaults of Draw,
    // which is one row at the top.
    int SourceWidth, DestX, DestW, SrcX, SrcW;
    std::vector<int> Want;  // source column drawn at each destination column, -1 for none
    bool HasUpdate = false;
    // Both right and bottom are inclusive: {2, 0, 4, 0} lets columns 2, 3 and 4 of row 0 through.
    // It is used only when HasUpdate is set; otherwise a null pointer is passed, because an
    // all-zero rectangle would itself be a limit of one pixel.
    plat::TRect Update{};
};
// GoogleTest calls this to describe the parameter. Without it, a failure would show the struct as
// a dump of bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.Name; }

// Want holds eight entries, one for each destination column. A negative source origin is handled
// differently from a negative destination: DestX -2 at 1:1 skips source columns 0 and 1, whereas
// SrcX -2 is moved to 0 with the width kept, so columns 0..3 still land at 0..3. In UpdateRect the
// ratio stays 4/8 and counts from DestX, not from the rectangle, so columns 2, 3 and 4 show
// trunc(1.0), trunc(1.5) and trunc(2.0).
const GeometryCase kGeometry[] = {
    // ratio 3/7: trunc(x * 0.43) for x = 0..6
    {"Enlarge3To7", 3, 0, 7, 0, 3, {0, 0, 0, 1, 1, 2, 2, -1}},
    // ratio 2.5 from column 1: 1, trunc(3.5)
    {"Reduce5To2", 6, 0, 2, 1, 5, {1, 3, -1, -1, -1, -1, -1, -1}},
    // DestX -10 at ratio 2 moves SrcX by 20; the right edge then cuts the rest
    {"LeftCutAtRatio2", 40, -10, 20, 0, 40, {20, 22, 24, 26, 28, 30, 32, 34}},
    // ratio 1/2; three destination columns past the edge cut trunc(1.5) source columns
    {"RightCut", 3, 5, 6, 0, 3, {-1, -1, -1, -1, -1, 0, 0, 1}},
    {"StartsPastRightEdge", 3, 8, 2, 0, 3, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"ZeroDestWidth", 3, 0, 0, 0, 3, {-1, -1, -1, -1, -1, -1, -1, -1}},
    {"NegativeSourceWidth", 3, 0, 4, 0, -3, {-1, -1, -1, -1, -1, -1, -1, -1}},
    // columns 2..5 of a 4-pixel source: cut to 2..3 and to the 4 columns that show them
    {"SourcePastRightEdgeIsCut", 4, 0, 8, 2, 4, {2, 2, 3, 3, -1, -1, -1, -1}},
    {"SourceOriginLeftOfImage", 6, 0, 4, -2, 4, {0, 1, 2, 3, -1, -1, -1, -1}},
    {"OneToOneShifted", 6, 3, 4, 1, 4, {-1, -1, -1, 1, 2, 3, 4, -1}},
    {"OneToOneLeftCut", 6, -2, 5, 0, 5, {2, 3, 4, -1, -1, -1, -1, -1}},
    {"UpdateRect", 4, 0, 8, 0, 4, {-1, -1, 1, 1, 2, -1, -1, -1}, true, {2, 0, 4, 0}},
    {"UpdateRectRightOfDrawing", 4, 0, 4, 0, 4, {-1, -1, -1, -1, -1, -1, -1, -1}, true, {6, 0, 20, 0}},
    {"UpdateRectLeftOfImage", 4, 0, 4, 0, 4, {-1, -1, -1, -1, -1, -1, -1, -1}, true, {-9, 0, -3, 0}},
    {"UpdateRectOtherRow", 4, 0, 4, 0, 4, {-1, -1, -1, -1, -1, -1, -1, -1}, true, {0, 1, 7, 1}},
};

class RenderGeometry : public ::testing::TestWithParam<std::tuple<bool, GeometryCase>> {
protected:
    storagetest::TempFiles FFiles;
};

// The three channels differ in how they depend on i, so a wrong column or a swap of red and blue
// both show up. The index has to stay at 127 or below for 2 * i to fit in a byte, and no index
// gives the grey 9 of the background.
Rgb Tagged(int i) { return {i, 2 * i, 255 - i}; }

// The whole destination row is compared, so a column drawn where nothing belongs fails just like a
// missing one.
TEST_P(RenderGeometry, DrawsTheNearestSourceColumn) {
    const auto& [inFile, c] = GetParam();
    auto src = MakeBitmap(inFile ? vlFile : vlMemory, c.SourceWidth, 1, vl24RGB);
    for (int i = 0; i < c.SourceWidth; ++i) src->SetPixels_vl24RGB(i, 0, ToTRGB(Tagged(i)));
    auto dst = Canvas(8, 1, G(9));
    // The update pointer refers to the parameter held by GoogleTest, which stays alive for the
    // whole test.
    Render(*src, *dst,
           {.DestX = c.DestX,
            .DestW = c.DestW,
            .SrcX = c.SrcX,
            .SrcW = c.SrcW,
            .Update = c.HasUpdate ? &c.Update : nullptr});
    Row want;
    // The marker -1 turns into the canvas colour, since an undrawn column must keep what was there
    // before.
    for (int i : c.Want) want.push_back(i < 0 ? G(9) : Tagged(i));
    EXPECT_EQ(ReadImage(*dst)[0], want);
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderGeometry,
                         ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kGeometry)),
                         [](const auto& i) {
                             // Gives names such as Memory_Enlarge3To7. The storage prefix keeps
                             // the two runs of one table entry apart.
                             return StorageLabel(std::get<0>(i.param)) + "_" + std::get<1>(i.param).Name;
                         });

TEST_P(RenderStorage, ZoomsBothDirections) {
    // 3 x 2 source drawn at 6 x 5: columns trunc(x / 2), rows trunc(y * 0.4) = 0, 0, 0, 1, 1.
    Image img{{Tagged(0), Tagged(1), Tagged(2)}, {Tagged(10), Tagged(11), Tagged(12)}};
    auto src = Source24(img);
    auto dst = Canvas(6, 5, G(9));
    Render(*src, *dst, {.DestW = 6, .DestH = 5, .SrcW = 3, .SrcH = 2});
    const Row top{Tagged(0), Tagged(0), Tagged(1), Tagged(1), Tagged(2), Tagged(2)};
    const Row bottom{Tagged(10), Tagged(10), Tagged(11), Tagged(11), Tagged(12), Tagged(12)};
    EXPECT_EQ(ReadImage(*dst), (Image{top, top, top, bottom, bottom}));
}

TEST_P(RenderStorage, VerticalClipAboveTheDestination) {
    // Rows 0..5, drawn at ratio 2 from DestY -1: the cut moves SrcY by 2.
    Image img;
    for (int y = 0; y < 6; ++y) img.push_back({Tagged(y)});
    auto src = Source24(img);
    auto dst = Canvas(1, 3, G(9));
    Render(*src, *dst, {.DestY = -1, .DestH = 3, .SrcH = 6});
    // Drawn row 0 lies above the destination. Row 1 shows source row 1 * 2 = 2 and lands at the
    // top, row 2 shows source row 4, and the last destination row is past the three drawn rows, so
    // it keeps grey 9.
    EXPECT_EQ(ReadImage(*dst), (Image{{Tagged(2)}, {Tagged(4)}, {G(9)}}));
}

// Contrast and a transparency below 255 make the renderer compute pixel values that differ from
// the stored ones, so anything written back to the source would change the image compared at the
// end. The access pair must also be read and write again, whatever the renderer set it to while it
// worked.
TEST_P(RenderStorage, LeavesTheSourceUnchangedAndItsAccessRestored) {
    Image img{{Tagged(1), Tagged(2)}, {Tagged(3), Tagged(4)}};
    auto src = Source24(img);
    src->Contrast = 10;
    auto dst = Canvas(4, 4, G(0));
    Render(*src, *dst, {.DestW = 4, .DestH = 4, .SrcW = 2, .SrcH = 2, .Transparency = 100});
    EXPECT_EQ(src->Access, (TVLDataAccess{vldRead, vldWrite}));
    src->FreeAllMaps();
    EXPECT_EQ(ReadImage(*src), img);
}

// ---------------------------------------------------------------- pixel formats

// Pixels of any format: v[0] the value of one-channel formats (vl8p: the index), else the
// channels in the order of the format's record (red first for vl48RGB).
using PixelValues = std::array<double, 4>;

// Writes into row 0 only. The doubles are cast to the channel type, so a table entry must lie
// within the range of its format; the fraction of a vl32f value survives, while integer formats
// drop it.
void Put(TVLBitmap& B, int x, const PixelValues& v) {
    switch (B.GetPixelFormat()) {
        case vl1g: B.SetPixels_vl1g(x, 0, v[0] != 0); break;
        case vl8g:
        case vl8p: B.SetPixels_vl8(x, 0, uint8_t(v[0])); break;
        case vl16g: B.SetPixels_vl16g(x, 0, uint16_t(v[0])); break;
        case vl32f: B.SetPixels_vl32f(x, 0, float(v[0])); break;
        case vlCMYK: B.SetPixels_vlCMYK(x, 0, TCMYK{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}); break;
        case vlCIELab: B.SetPixels_vlCIELab(x, 0, TCIELab{uint8_t(v[0]), int8_t(v[1]), int8_t(v[2])}); break;
        case vl48RGB: B.SetPixels_vl48RGB(x, 0, TRGB48{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])}); break;
        // TRGB is initialised blue first, so the indices run backwards here and v stays red first,
        // as it is for vl48RGB.
        case vl24RGB: B.SetPixels_vl24RGB(x, 0, TRGB{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0])}); break;
        case vlnull: break;
    }
}

struct FormatCase {
    std::string Name;
    TVLPixelFormat Format;
    // Limits for the grey and float formats. The entries with 0 and 0 expect values without range
    // scaling, so that pair stands for no range.
    double Black, White;
    std::vector<PixelValues> In;
    Row Want;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

// Has to be defined before kFormats, because globals of one file are initialised in order and the
// table copies this value. NaN fails ordinary comparisons, so limiting it to 0..255 needs a
// defined outcome; the table expects 0.
const double kNaN = std::nan("");

// The range results are truncated, not rounded: 16gRange gives (2000 - 1000) / 2000 * 255 = 127.5,
// so 127, and 32fRange gives (0.5 + 1) / 2 * 255 = 191.25, so 191. In CMYK the fourth channel
// scales the other three: 200 * 128 div 255 = 100, and 255 leaves them as they are.
const FormatCase kFormats[] = {
    {"1g", vl1g, 0, 0, {{1}, {0}, {1}}, {G(255), G(0), G(255)}},
    {"8gUnchanged", vl8g, 0, 0, {{0}, {77}, {255}}, {G(0), G(77), G(255)}},
    // (min(max(s, 50), 150) - 50) / 100 * 255
    {"8gRange", vl8g, 50, 150, {{40}, {50}, {100}, {150}, {200}}, {G(0), G(0), G(127), G(255), G(255)}},
    // the limits truncated, the divisor not: 100 / 99.2 * 255 = 257.06 is limited to 255
    {"8gFractionalRange", vl8g, 50.9, 150.1, {{150}, {100}}, {G(255), G(128)}},
    {"16gHighByte", vl16g, 0, 0, {{0x1234}, {0xFFFF}, {0x00FF}}, {G(0x12), G(0xFF), G(0)}},
    {"16gRange", vl16g, 1000, 3000, {{500}, {2000}, {4000}}, {G(0), G(127), G(255)}},
    // trunc(s * 255), limited to 0..255
    {"32fFraction", vl32f, 0, 0, {{0.5}, {1.0}, {2.0}, {-0.5}, {kNaN}}, {G(127), G(255), G(255), G(0), G(0)}},
    {"32fRange", vl32f, -1, 1, {{0}, {5}, {-3}, {0.5}}, {G(127), G(255), G(0), G(191)}},
    // c * k div 255
    {"CMYK",
     vlCMYK,
     0,
     0,
     {{200, 100, 50, 255}, {200, 100, 50, 128}, {0, 0, 0, 1}},
     {{200, 100, 50}, {100, 50, 25}, {0, 0, 0}}},
    {"CIELab", vlCIELab, 0, 0, {{255, 0, 0}, {0, 0, 0}}, {G(255), G(0)}},
    {"48RGBHighBytes", vl48RGB, 0, 0, {{0x1234, 0xABCD, 0xFF00}}, {{0x12, 0xAB, 0xFF}}},
};

class RenderFormat : public ::testing::TestWithParam<std::tuple<bool, FormatCase>> {
protected:
    storagetest::TempFiles FFiles;
};

// The same source is drawn twice because an equal size and a zoom take different ways through the
// renderer: only the zoom needs a column table. Both must convert a pixel to the same colour.
TEST_P(RenderFormat, ConvertsEveryPixelToRgb) {
    const auto& [inFile, c] = GetParam();
    const int n = int(c.In.size());
    auto src = MakeBitmap(inFile ? vlFile : vlMemory, n, 1, c.Format);
    for (int i = 0; i < n; ++i) Put(*src, i, c.In[size_t(i)]);
    src->BlackValue = c.Black;
    src->WhiteValue = c.White;
    {
        // 1:1
        auto dst = Canvas(n, 1, G(9));
        Render(*src, *dst, {.DestW = n, .SrcW = n});
        EXPECT_EQ(ReadImage(*dst)[0], c.Want);
    }
    {
        // doubled through the tables, and with a filter, which only vl1g and vl24RGB take
        auto dst = Canvas(2 * n, 1, G(9));
        Render(*src, *dst, {.DestW = 2 * n, .SrcW = n, .Filter = c.Format == vl1g ? rfNone : rfTriangle});
        Row want;
        // At ratio 1/2, trunc(x * 0.5) shows a source column at two neighbouring destination
        // columns. If a filter were applied to these formats, blended values would appear between
        // different neighbours and break the pairs.
        for (const Rgb& p : c.Want) want.insert(want.end(), {p, p});
        EXPECT_EQ(ReadImage(*dst)[0], want);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderFormat,
                         ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kFormats)),
                         [](const auto& i) {
                             return StorageLabel(std::get<0>(i.param)) + "_" + std::get<1>(i.param).Name;
                         });

// The pixel values are indices, so the column order of the result follows the indices 5 and 0, not
// the order in which the palette was filled. TRGB{50, 100, 200} is blue first and reads back as
// (200, 100, 50).
TEST_P(RenderStorage, PalettedSourceDrawsItsPaletteColours) {
    auto src = Source(2, 1, vl8p);
    src->SetPalette(0, TRGB{3, 2, 1});
    src->SetPalette(5, TRGB{50, 100, 200});
    src->SetPixels_vl8(0, 0, 5);
    src->SetPixels_vl8(1, 0, 0);
    auto dst = Canvas(2, 1, G(9));
    Render(*src, *dst, {.DestW = 2, .SrcW = 2});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{{200, 100, 50}, {1, 2, 3}}));
}

// Neither call may touch the destination. A source without pixels has nothing to draw, and a
// destination of another format has to be refused before the first write.
TEST(RenderNothing, EmptySourceOrUnsuitableDestination) {
    TVLBitmap empty;  // vlnull
    auto dst = Canvas(2, 1, G(9));
    Render(empty, *dst, {.DestW = 2});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(9), G(9)}));

    auto src = MakeBitmap(vlMemory, 1, 1, vl24RGB);
    src->SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    auto grey = MakeBitmap(vlMemory, 2, 1, vl8g);  // every render member writes TRGB triples
    // The two grey pixels take two bytes, while two TRGB triples would take six, so writing here
    // would run over the image as well as change the 7s.
    grey->Fill(7);
    Render(*src, *grey, {.DestW = 2});
    EXPECT_EQ(grey->GetPixels_vl8(0, 0), 7);
    EXPECT_EQ(grey->GetPixels_vl8(1, 0), 7);
}

// ---------------------------------------------------------------- contrast, offsets, operations

struct EffectCase {
    std::string Name;
    int Contrast;
    std::array<int, 3> Offsets;  // red, green, blue
    // Combines the source, after offsets and contrast, with the destination pixel. vllAdd sums
    // them, and vllSub as expected here is the absolute difference: 10 against 250 and 250 against
    // 10 both give 240.
    TVLRenderOperation Op;
    Rgb Source, Dest, Want;
};

// k = trunc(f * 65536), f = 1 + C / 10 or 1 - sqrt(-C) / 10; c' = ((s + o - 128) * k) div 65536 + 128
const EffectCase kEffects24[] = {
    {"Identity", 0, {0, 0, 0}, vllNormal, {10, 100, 250}, G(0), {10, 100, 250}},
    {"Contrast10", 10, {0, 0, 0}, vllNormal, {100, 200, 128}, G(0), {72, 255, 128}},
    {"ContrastMinus100", -100, {0, 0, 0}, vllNormal, {0, 255, 77}, G(0), G(128)},
    // f = 1.5: -27 * 1.5 = -40.5 truncates toward zero to -40; 27 * 1.5 = 40.5 to 40
    {"DivisionTruncatesTowardZero", 5, {0, 0, 0}, vllNormal, {101, 155, 128}, G(0), {88, 168, 128}},
    // f = 0.5
    {"ContrastMinus25", -25, {0, 0, 0}, vllNormal, {200, 0, 128}, G(0), {164, 64, 128}},
    {"Offsets", 0, {10, -20, 0}, vllNormal, G(100), G(0), {110, 80, 100}},
    {"OffsetsBeforeContrast", 10, {28, -100, 0}, vllNormal, G(100), G(0), {128, 0, 72}},
    // 100 becomes 72, added to the destination's 50
    {"OperationAfterContrast", 10, {0, 0, 0}, vllAdd, G(100), G(50), G(122)},
    {"OperationAlone", 0, {0, 0, 0}, vllSub, {10, 250, 60}, {250, 10, 60}, {240, 240, 0}},
    // saturating factors
    {"HugeContrast", INT32_MAX, {0, 0, 0}, vllNormal, {100, 200, 128}, G(0), {0, 255, 128}},
    {"HugeNegativeContrast", INT32_MIN, {0, 0, 0}, vllNormal, {100, 200, 128}, G(0), {255, 0, 128}},
    {"HugeOffsets", 0, {INT32_MAX, INT32_MIN, 0}, vllNormal, G(100), G(0), {255, 0, 100}},
};

// The order of the steps matters: the offset is added before the contrast is applied around 128.
// In OffsetsBeforeContrast the factor is 2, so red becomes (100 + 28 - 128) * 2 + 128 = 128, and
// green (100 - 100 - 128) * 2 + 128 = -128, limited to 0. Limiting comes after the multiplication,
// so extreme contrasts and offsets must end at 0 or 255 without wrapping.
TEST(RenderEffects, ContrastOffsetsAndOperationOn24Bit) {
    for (const EffectCase& c : kEffects24) {
        // All table entries share one test, so the trace is what names the failing entry.
        SCOPED_TRACE(c.Name);
        auto src = MakeBitmap(vlMemory, 1, 1, vl24RGB);
        src->SetPixels_vl24RGB(0, 0, ToTRGB(c.Source));
        src->Contrast = c.Contrast;
        for (int i = 0; i < 3; ++i) src->SetChannelOffset(i, c.Offsets[size_t(i)]);
        // 1:1 and zoomed, opaque
        for (int w : {1, 3}) {
            auto dst = Canvas(w, 1, c.Dest);
            Render(*src, *dst, {.DestW = w, .Op = c.Op});
            EXPECT_EQ(ReadImage(*dst), Uniform(w, 1, c.Want)) << "width " << w;
        }
    }
}

// c' = floor(trunc((s + o - 32768) * f + 32768) / 256), the offset on the 16-bit scale
TEST(RenderEffects, ContrastOffsetsAndOperationOn48Bit) {
    struct Case {
        std::string Name;
        int Contrast;
        std::array<int, 3> Offsets;
        TVLRenderOperation Op;
        TRGB48 Source;
        Rgb Dest, Want;
    };
    // The high byte is taken last, after contrast and offset, so a small offset can still move the
    // result: 25600 - 255 = 25345 lies just below 100 * 256 and gives 99. In ContrastMinus25,
    // 65535 becomes 32767 * 0.5 + 32768 = 49151.5, and 49151 div 256 = 191.
    const Case cases[] = {
        {"HighBytes", 0, {0, 0, 0}, vllNormal, {0x1234, 0xABCD, 0xFF00}, G(0), {0x12, 0xAB, 0xFF}},
        // (25600 - 32768) * 2 + 32768 = 18432 -> 72; 51200 -> 69632 -> 255; 32768 stays 128
        {"Contrast10", 10, {0, 0, 0}, vllNormal, {25600, 51200, 32768}, G(0), {72, 255, 128}},
        {"ContrastMinus100", -100, {0, 0, 0}, vllNormal, {0, 65535, 1000}, G(0), G(128)},
        // f = 0.5: (0 - 32768) * 0.5 + 32768 = 16384 -> 64
        {"ContrastMinus25", -25, {0, 0, 0}, vllNormal, {0, 65535, 32768}, G(0), {64, 191, 128}},
        {"UnscaledOffsets", 0, {256, -255, 0}, vllNormal, {25600, 25600, 25600}, G(0), {101, 99, 100}},
        {"Operation", 10, {0, 0, 0}, vllAdd, {25600, 25600, 25600}, G(50), G(122)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto src = MakeBitmap(vlMemory, 1, 1, vl48RGB);
        src->SetPixels_vl48RGB(0, 0, c.Source);
        src->Contrast = c.Contrast;
        for (int i = 0; i < 3; ++i) src->SetChannelOffset(i, c.Offsets[size_t(i)]);
        auto dst = Canvas(2, 1, c.Dest);
        Render(*src, *dst, {.DestW = 2, .Op = c.Op});
        EXPECT_EQ(ReadImage(*dst)[0], (Row{c.Want, c.Want}));
    }
}

// If the effects were applied to vl8g, the pixel would become (100 + 50 - 128) * 2 + 128 = 172,
// plus the 50 of the destination. The expected 100 shows that the plain value is written.
TEST(RenderEffects, OtherFormatsIgnoreContrastOffsetsAndOperation) {
    auto src = MakeBitmap(vlMemory, 1, 1, vl8g);
    src->SetPixels_vl8(0, 0, 100);
    src->Contrast = 10;
    src->SetChannelOffset(0, 50);
    auto dst = Canvas(1, 1, G(50));
    Render(*src, *dst, {.Op = vllAdd});
    EXPECT_EQ(ReadImage(*dst)[0][0], G(100));
}

TEST(ChannelOffsets, EnableFollowsTheFourOffsets) {
    TVLBitmap b;
    b.SetChannelOffset(3, 5);  // stored and counted, though rendering uses only 0..2
    EXPECT_TRUE(b.EnableChannelOffset);
    EXPECT_EQ(b.GetChannelOffset(3), 5);
    b.SetChannelOffset(4, 9);  // ignored
    b.SetChannelOffset(-1, 9);
    // The two calls with indices outside 0..3 leave both the array and the flag alone.
    EXPECT_EQ(b.ChannelOffset, (std::array<int32_t, 4>{0, 0, 0, 5}));
    EXPECT_EQ(b.GetChannelOffset(4), 0);
    EXPECT_EQ(b.GetChannelOffset(-1), 0);
    // Offset 3 was the only one that differed from 0, so clearing it must also clear the flag.
    b.SetChannelOffset(3, 0);
    EXPECT_FALSE(b.EnableChannelOffset);
}

// ---------------------------------------------------------------- alpha composition

TEST_P(RenderStorage, TransparencyBlendsTheWholeSource) {
    // d + floor(128 * (v - d) / 256): white on black 127; black on white 255 - 128 = 127
    auto white = Source24({{G(255)}});
    auto dst = Canvas(2, 1, G(0));
    Render(*white, *dst, {.DestW = 2, .Transparency = 128});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(127), G(127)}));

    // The step from white to black is negative, which tells rounding down from truncation: 128 *
    // -255 / 256 = -127.5 is floored to -128 and leaves 127, while truncation toward zero would
    // leave 128.
    auto black = Source24({{G(0)}});
    dst = Canvas(1, 1, G(255));
    Render(*black, *dst, {.Transparency = 128});
    EXPECT_EQ(ReadImage(*dst)[0][0], G(127));

    // At transparency 0 no part of the step is taken. Three different channel values show that the
    // destination stays as it was, not merely that white is absent.
    dst = Canvas(1, 1, {10, 20, 30});
    Render(*white, *dst, {.Transparency = 0});
    EXPECT_EQ(ReadImage(*dst)[0][0], (Rgb{10, 20, 30}));
}

TEST_P(RenderStorage, AlphaChannelWeighsEachPixel) {
    auto src = Source24({{G(255), G(255), G(255), G(255)}});
    const int alpha[] = {0, 128, 255, 200};
    for (int x = 0; x < 4; ++x) src->SetAlpha(x, 0, uint8_t(alpha[x]));
    // The weights matter only while the channel is not marked as fully opaque, so this checks the
    // precondition for the results below.
    ASSERT_FALSE(src->GetAlphaChannel()->Full);

    auto dst = Canvas(4, 1, G(0));
    Render(*src, *dst, {.DestW = 4, .SrcW = 4});
    // floor(a * 255 / 256); an opaque pixel of a not fully opaque channel stops one step short
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(127), G(254), G(199)}));

    dst = Canvas(4, 1, G(0));
    Render(*src, *dst, {.DestW = 4, .SrcW = 4, .Transparency = 100});  // a = min(100, alpha)
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(99), G(99), G(99)}));

    // With the channel switched off and transparency 255 the pixels are copied rather than
    // blended, so white arrives as 255 and not as the 254 of the opaque pixel above. The pixel
    // with alpha 0 is drawn too.
    dst = Canvas(4, 1, G(0));
    Render(*src, *dst, {.DestW = 4, .SrcW = 4, .EnableAlpha = false});
    EXPECT_EQ(ReadImage(*dst)[0], Row(4, G(255)));
}

TEST_P(RenderStorage, FullAlphaChannelDrawsLikeNone) {
    auto src = Source24({{G(255), {1, 2, 3}}});
    ASSERT_TRUE(src->GetAlphaChannel()->Full);  // made opaque on first use
    auto dst = Canvas(2, 1, G(0));
    Render(*src, *dst, {.DestW = 2, .SrcW = 2});
    // White stays 255 here. Going through the blend with a = 255 would give 255 * 255 div 256 =
    // 254, so the Full mark has to select the plain copy.
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(255), {1, 2, 3}}));
}

TEST(RenderAlpha, CompositesAfterContrastAndOperation) {
    // 100 becomes 72, added to 50 gives 122, of which 128/256 of the step from 50 is taken: 86
    auto src = MakeBitmap(vlMemory, 1, 1, vl24RGB);
    src->SetPixels_vl24RGB(0, 0, TRGB{100, 100, 100});
    src->Contrast = 10;
    auto dst = Canvas(1, 1, G(50));
    Render(*src, *dst, {.Transparency = 128, .Op = vllAdd});
    EXPECT_EQ(ReadImage(*dst)[0][0], G(86));
}

// The black destination makes the result a direct reading of the weight times the colour. White
// gives 64 * 255 / 256 = 63.75, floored to 63, and 200 gives exactly 50. The 16-bit value 0xC800
// has 200 as its high byte.
TEST(RenderAlpha, EveryFormatHasAnAlphaForm) {
    struct Case {
        TVLPixelFormat Format;
        PixelValues In;
        int Want;  // grey over black at alpha 64: floor(64 * v / 256)
    };
    const Case cases[] = {{vl1g, {1}, 63},
                          {vl8g, {200}, 50},
                          {vl16g, {0xC800}, 50},
                          {vl32f, {1.0}, 63},
                          {vlCMYK, {200, 200, 200, 255}, 50},
                          {vlCIELab, {255, 0, 0}, 63},
                          {vl48RGB, {0xC800, 0xC800, 0xC800}, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Format));
        auto src = MakeBitmap(vlMemory, 1, 1, c.Format);
        Put(*src, 0, c.In);
        src->SetAlpha(0, 0, 64);
        auto dst = Canvas(1, 1, G(0));
        // The empty Draw has alpha enabled and transparency 255, so the weight is min(255, 64) =
        // 64.
        Render(*src, *dst, {});
        EXPECT_EQ(ReadImage(*dst)[0][0], G(c.Want));
    }
}

// ---------------------------------------------------------------- filters

TEST_P(RenderStorage, TriangleEnlargesBetweenNeighbours) {
    // Scale (3 - 1) / (2 - 1) = 2: the middle pixel weighs both neighbours 128 / 256.
    auto src = Source24({{G(0), {200, 201, 7}}});
    auto dst = Canvas(3, 1, G(9));
    Render(*src, *dst, {.DestW = 3, .SrcW = 2, .Filter = rfTriangle});
    // The two ends reproduce their source pixels exactly. In the middle the weighted sums are
    // truncated: 201 / 2 = 100.5 gives 100 and 7 / 2 = 3.5 gives 3.
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), {100, 100, 3}, {200, 201, 7}}));
}

TEST_P(RenderStorage, TriangleInBothDirections) {
    // Horizontal pass first (sums truncated), then vertical: centre (50 + 125) / 2 = 87.
    auto src = Source24({{G(0), G(100)}, {G(200), G(50)}});
    auto dst = Canvas(3, 3, G(9));
    Render(*src, *dst, {.DestW = 3, .DestH = 3, .SrcW = 2, .SrcH = 2, .Filter = rfTriangle});
    // The first pass turns the two source rows into 0, 50, 100 and 200, 125, 50. The second pass
    // fills the middle row from these: (0 + 200) / 2 = 100, 87.5 cut to 87, and (100 + 50) / 2 =
    // 75.
    EXPECT_EQ(ReadImage(*dst), (Image{{G(0), G(50), G(100)}, {G(100), G(87), G(75)}, {G(200), G(125), G(50)}}));
}

// Two source pixels fall on one destination pixel, and the averages are truncated: (10 + 21) / 2 =
// 15.5 gives 15 and (30 + 41) / 2 = 35.5 gives 35.
TEST_P(RenderStorage, BilinearReductionAveragesAreas) {
    auto src = Source24({{G(10), G(21), G(30), G(41)}});
    auto dst = Canvas(2, 1, G(9));
    Render(*src, *dst, {.DestW = 2, .SrcW = 4, .Filter = rfBilinear});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(15), G(35)}));
}

// Resampling comes first and the remaining steps work on its result. The pixels 0, 100, 200 are
// halved by the transparency. With contrast the order shows in the middle pixel: applied before
// resampling, it would turn the ends into 0 and 255 and the middle into 127 instead of 72.
TEST_P(RenderStorage, FilteredResultIsComposedLikeAnyOther) {
    auto src = Source24({{G(0), G(200)}});
    auto dst = Canvas(3, 1, G(0));
    Render(*src, *dst, {.DestW = 3, .SrcW = 2, .Transparency = 128, .Filter = rfTriangle});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(50), G(100)}));

    src->Contrast = 10;  // carried to the resampled copy: 0 -> 0, 100 -> 72, 200 -> 255
    dst = Canvas(3, 1, G(0));
    Render(*src, *dst, {.DestW = 3, .SrcW = 2, .Filter = rfTriangle});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(72), G(255)}));
}

TEST_P(RenderStorage, AlphaChannelIsResampledAlongside) {
    // Alpha 0, 255 enlarged to 0, 127, 255; white over black then floor(a * 255 / 256).
    auto src = Source24({{G(255), G(255)}});
    // Only the first pixel is set; the second keeps the opaque value that the channel starts with.
    // The colour is white throughout, so the result depends on the resampled alpha alone, and its
    // middle is floor(127 * 255 / 256) = 126.
    src->SetAlpha(0, 0, 0);
    auto dst = Canvas(3, 1, G(0));
    Render(*src, *dst, {.DestW = 3, .SrcW = 2, .Filter = rfTriangle});
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(126), G(254)}));
}

TEST_P(RenderStorage, HalfSize1BitIsGreyByTriangleAndBlackAndWhiteByProjection) {
    // Columns white, black, white, white in both rows.
    auto src = Source(4, 2, vl1g);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src->SetPixels_vl1g(x, y, x != 1);
    // Shared by the three draws below, which differ only in the filter. Both directions are
    // halved, so one destination pixel stands for several source pixels from two rows.
    const Draw half{.DestW = 2, .DestH = 1, .SrcW = 4, .SrcH = 2};

    // Block averages: columns 0..1 (2 of 4 set) and 1..3 (4 of 6 set) of both rows.
    auto dst = Canvas(2, 1, G(9));
    Draw d = half;
    d.Filter = rfTriangle;
    Render(*src, *dst, d);
    // The grey is the share of white pixels in the block, truncated: 255 * 2 / 4 = 127.5 gives
    // 127, and 255 * 4 / 6 gives 170.
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(127), G(170)}));

    // Column 0 alone, then columns 0..2 which hold the black line.
    dst = Canvas(2, 1, G(9));
    // The projection keeps thin lines visible: a black pixel within the block makes the result
    // black, and no grey is produced.
    d.Filter = rfProjectBW;
    Render(*src, *dst, d);
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(255), G(0)}));

    // Without a filter: the nearest columns 0 and 2.
    dst = Canvas(2, 1, G(9));
    // This is the contrast to the projection: column 1 is skipped entirely at ratio 2, so the
    // black line disappears.
    Render(*src, *dst, half);
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(255), G(255)}));
}

TEST_P(RenderStorage, FilterIsNotUsedAtEqualSize) {
    auto src = Source24({{G(0), G(200)}, {G(10), G(20)}});
    auto dst = Canvas(3, 2, G(9));
    // Only the position differs, not the size, so the pixels must arrive unchanged. Filtering
    // could alter the sharp steps between 0, 200, 10 and 20.
    Render(*src, *dst, {.DestX = 1, .DestW = 2, .DestH = 2, .SrcW = 2, .SrcH = 2, .Filter = rfLanczos3});
    EXPECT_EQ(ReadImage(*dst), (Image{{G(9), G(0), G(200)}, {G(9), G(10), G(20)}}));
}

TEST_P(RenderStorage, FilteredSourcePastItsEdgeIsCutWithItsShare) {
    // Columns 1..4 of a 3-pixel source at ratio 1/2: cut to columns 1..2 (0, 150) and the 4
    // destination pixels that show them, which the triangle fills at scale (4 - 1) / (2 - 1) = 3:
    // weights round(256 * 2/3) = 171 and round(256 / 3) = 85, so 150 * 85 div 256 = 49 and
    // 150 * 171 div 256 = 100.
    auto src = Source24({{G(99), G(0), G(150)}});
    auto dst = Canvas(8, 1, G(9));
    Render(*src, *dst, {.DestW = 8, .SrcX = 1, .SrcW = 4, .Filter = rfTriangle});
    // The 99 in column 0 lies outside the requested area and must not leak into the first pixel,
    // which is why that pixel is expected to be exactly 0. The last four pixels belong to the part
    // that was cut away and keep the background.
    EXPECT_EQ(ReadImage(*dst)[0], (Row{G(0), G(49), G(100), G(150), G(9), G(9), G(9), G(9)}));
}

// ---------------------------------------------------------------- solid background

TEST_P(RenderStorage, SolidBackgroundCopiesRepeatedRowsOf24And1Bit) {
    // Drawn at a vertical zoom of 2 into the left half of rows of different colours: with the
    // hint, the second row becomes a copy of the whole first row.
    auto rgb = Source24({{{1, 2, 3}, {4, 5, 6}}});
    auto bits = Source(2, 1, vl1g);
    bits->SetPixels_vl1g(0, 0, true);
    bits->SetPixels_vl1g(1, 0, false);
    auto grey = Source(2, 1, vl8g);
    grey->SetPixels_vl8(0, 0, 30);
    grey->SetPixels_vl8(1, 0, 40);
    struct Case {
        TVLBitmap* Src;
        Row Drawn;
        // Tells whether this format takes the row copy when the hint is given. Here the 24-bit and
        // 1-bit sources do, and the grey one draws its second row afresh.
        bool Copies;
    };
    const Rgb red{255, 0, 0}, green{0, 255, 0};
    for (const Case& c : {Case{rgb.get(), {{1, 2, 3}, {4, 5, 6}}, true}, Case{bits.get(), {G(255), G(0)}, true},
                          Case{grey.get(), {G(30), G(40)}, false}})
        for (bool solid : {false, true}) {
            SCOPED_TRACE(std::to_string(c.Src->GetPixelFormat()) + (solid ? " solid" : ""));
            auto dst = Canvas(4, 2, red);
            // The second row gets its own background colour so that a copied row can be told from
            // a drawn one.
            for (int x = 0; x < 4; ++x) dst->SetPixels_vl24RGB(x, 1, ToTRGB(green));
            Render(*c.Src, *dst, {.DestW = 2, .DestH = 2, .SrcW = 2, .SrcH = 1, .Solid = solid});
            const Row first{c.Drawn[0], c.Drawn[1], red, red};
            const Row second{c.Drawn[0], c.Drawn[1], green, green};
            // A copied row brings along columns 2 and 3, which lie outside the drawing, so red
            // replaces green there. The hint therefore fits only destinations whose background is
            // the same in the rows involved.
            EXPECT_EQ(ReadImage(*dst), (Image{first, solid && c.Copies ? first : second}));
        }
}

// ---------------------------------------------------------------- tables

TEST(RenderTables, AreHandedBackAndServeLaterCalls) {
    auto src = MakeBitmap(vlMemory, 3, 2, vl24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) src->SetPixels_vl24RGB(x, y, ToTRGB(Tagged(10 * y + x)));
    auto dst = Canvas(8, 4, G(9));
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    // The false before the operation keeps the tables for the caller. With DestW 7 for 3 source
    // columns and DestH 4 for 2 source rows, both directions are zoomed and both coordinate tables
    // are needed.
    src->RenderToTVLBitmap(*dst, rows, cols, lines, nullptr, 1, 0, 7, 4, 0, 0, 3, 2, false, false, 255, rfNone, false,
                           vllNormal);
    ASSERT_EQ(rows.size(), 4u);
    // The row table holds the addresses of the destination's own scan lines, so it belongs to this
    // one bitmap.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(rows[size_t(y)], dst->GetScanLine(y));
    EXPECT_EQ(cols, (RenderColumnTable{0, 0, 0, 1, 1, 2, 2}));  // from DestX: trunc(i * 3 / 7)
    EXPECT_EQ(lines, (RenderLineTable{0, 0, 1, 1}));
    const Image whole = ReadImage(*dst);

    // The same geometry again, limited to an update rectangle, reads the kept tables.
    auto again = Canvas(8, 4, G(9));
    // The column and line tables depend on the geometry alone and can be reused for another bitmap
    // of the same size. The row table points into its destination, so the new canvas starts with
    // an empty one.
    RenderRowTable rows2;
    src->RenderToTVLBitmap(*again, rows2, cols, lines, nullptr, 1, 0, 7, 4, 0, 0, 3, 2, false, false, 255, rfNone,
                           false, vllNormal);
    EXPECT_EQ(ReadImage(*again), whole);
    auto part = Canvas(8, 4, G(9));
    RenderRowTable rows3;
    // Covers columns 4..6 and rows 1..2, edges included. The kept tables still count from DestX
    // and DestY, so the renderer has to start reading them at an offset, here column entry 4 - 1 =
    // 3.
    const plat::TRect update{4, 1, 6, 2};
    src->RenderToTVLBitmap(*part, rows3, cols, lines, &update, 1, 0, 7, 4, 0, 0, 3, 2, false, false, 255, rfNone, true,
                           vllNormal);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(ReadImage(*part)[size_t(y)][size_t(x)],
                      (x >= 4 && x <= 6 && y >= 1 && y <= 2) ? whole[size_t(y)][size_t(x)] : G(9))
                << x << "," << y;
    EXPECT_EQ(cols, (RenderColumnTable{0, 0, 0, 1, 1, 2, 2}));  // the caller's tables stay as they were
}

// At equal size a source position is the destination position plus a constant, so no mapping is
// stored. A caller that keeps the tables must accept empty ones here, while the row table is still
// filled.
TEST(RenderTables, OneToOneMakesNoCoordinateTables) {
    auto src = MakeBitmap(vlMemory, 2, 1, vl24RGB);
    auto dst = Canvas(2, 1, G(9));
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    src->RenderToTVLBitmap(*dst, rows, cols, lines, nullptr, 0, 0, 2, 1, 0, 0, 2, 1, true, false, 255, rfNone, false,
                           vllNormal);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_TRUE(cols.empty());
    EXPECT_TRUE(lines.empty());
}

// Entry 0 belongs to DestX, which is 1, so column 0 keeps the background in all cases. The source
// has columns 0..2.
TEST(RenderTables, CallerTablesAreUsedAsGivenWithinTheSource) {
    auto src = MakeBitmap(vlMemory, 3, 1, vl24RGB);
    for (int x = 0; x < 3; ++x) src->SetPixels_vl24RGB(x, 0, ToTRGB(Tagged(x)));
    struct Case {
        std::string Name;
        RenderColumnTable Columns;
        Row Want;
    };
    // Unusable entries are trimmed from the end only. In {1, 2, 3, 7} the 7 and the 3 go and two
    // columns are drawn. In {0, 3, 2, 2} the last entry is valid, the trimming stops at once, the
    // 3 remains inside the run, and nothing is drawn.
    const Case cases[] = {
        {"Mirrored", {2, 1, 0, 0}, {G(9), Tagged(2), Tagged(1), Tagged(0), Tagged(0)}},
        // entries past the source at the end shorten the drawn run
        {"PastTheSourceAtTheEnd", {1, 2, 3, 7}, {G(9), Tagged(1), Tagged(2), G(9), G(9)}},
        {"ShorterThanTheRun", {2, 2}, {G(9), Tagged(2), Tagged(2), G(9), G(9)}},
        // an entry outside the source elsewhere makes the table unusable
        {"NegativeEntry", {0, -1, 2, 2}, Row(5, G(9))},
        {"PastTheSourceInside", {0, 3, 2, 2}, Row(5, G(9))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto dst = Canvas(5, 1, G(9));
        RenderRowTable rows;
        RenderColumnTable cols = c.Columns;
        RenderLineTable lines{0};
        src->RenderToTVLBitmap(*dst, rows, cols, lines, nullptr, 1, 0, 4, 1, 0, 0, 3, 1, false, false, 255, rfNone,
                               true, vllNormal);
        EXPECT_EQ(ReadImage(*dst)[0], c.Want);
        // The freeing flag is true here, yet a table that the caller filled has to come back with
        // its contents unchanged.
        EXPECT_EQ(cols, c.Columns);
    }
}

TEST(RenderTables, RowTableOfAnotherDestinationIsReplaced) {
    auto src = MakeBitmap(vlMemory, 1, 1, vl24RGB);
    src->SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    auto first = Canvas(2, 2, G(9));
    auto second = Canvas(2, 2, G(9));
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    src->RenderToTVLBitmap(*first, rows, cols, lines, nullptr, 0, 0, 2, 2, 0, 0, 1, 1, false, false, 255, rfNone, false,
                           vllNormal);
    // Clears the two coordinate tables so that the row table alone is carried over; it still
    // points at the rows of the first canvas.
    cols.clear();
    lines.clear();
    // A transparency of 128 makes the result depend on the pixels already in the destination. It
    // shows that the 9s of the second canvas were both read and written, because rows of the first
    // canvas already hold the source colour.
    src->RenderToTVLBitmap(*second, rows, cols, lines, nullptr, 0, 0, 2, 2, 0, 0, 1, 1, false, false, 128, rfNone,
                           false, vllNormal);
    // Transparency 128 over 9: 9 + floor(128 * (v - 9) / 256)
    EXPECT_EQ(ReadImage(*second), Uniform(2, 2, {6, 5, 5}));
    // The first canvas keeps the opaque result of its own render, so nothing was written through
    // the old row addresses.
    EXPECT_EQ(ReadImage(*first), Uniform(2, 2, {3, 2, 1}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], second->GetScanLine(0));
}

// ---------------------------------------------------------------- destinations

TEST(RenderDestination, FileHeldDestinationMovesToMemory) {
    // Declared before dst, so it is destroyed after it and the file outlives the bitmap that uses
    // it.
    storagetest::TempFiles files;
    auto src = MakeBitmap(vlMemory, 1, 1, vl24RGB);
    src->SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    auto dst = MakeBitmap(vlFile, 3, 2, vl24RGB);
    dst->Fill(0);
    // Makes sure that the destination starts in a file; otherwise the check after the render would
    // prove nothing.
    ASSERT_EQ(dst->Location(), vlFile);
    Render(*src, *dst, {.DestX = 1, .DestW = 2, .DestH = 2});
    EXPECT_EQ(dst->Location(), vlMemory);
    const Image want{{G(0), {3, 2, 1}, {3, 2, 1}}, {G(0), {3, 2, 1}, {3, 2, 1}}};
    // Column 0 lies outside the drawing and still holds the 0 from Fill, so the move to memory
    // carries the old pixels along.
    EXPECT_EQ(ReadImage(*dst), want);
    dst->Allocate(5, 4, vl24RGB);  // a new image stays in memory too
    EXPECT_EQ(dst->Location(), vlMemory);
}

TEST(RenderDestination, PlatformBitmap) {
    auto src = MakeBitmap(vlMemory, 2, 1, vl24RGB);
    src->SetPixels_vl24RGB(0, 0, TRGB{1, 2, 3});
    src->SetPixels_vl24RGB(1, 0, TRGB{200, 200, 200});
    // Only pixel 1 is given an alpha, but the channel as a whole is no longer fully opaque. Pixel
    // 0 is therefore blended as well and comes out one step lower in the checks below.
    src->SetAlpha(1, 0, 128);

    plat::TBitmap bmp;
    bmp.SetPixelFormat(plat::pf24bit);
    bmp.SetSize(3, 2);  // black
    src->RenderToTBitmapEx(&bmp, 1, 1, 2, 1, 0, 0, 2, 1, 255, rfNone, vllNormal);
    const uint8_t* row0 = bmp.ScanLine(0);
    const uint8_t* row1 = bmp.ScanLine(1);
    EXPECT_EQ(std::vector<uint8_t>(row0, row0 + 9), std::vector<uint8_t>(9, 0));
    // blue, green, red composited by the alpha channel: floor(255 * (1, 2, 3) / 256) and
    // floor(128 * 200 / 256)
    EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 9), (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 100, 100, 100}));

    // Kept row table of the platform bitmap's rows, still valid after the call.
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    // Without alpha and with the keep flag, this draw overwrites all of the 3 x 2 bitmap. What is
    // checked is the table: one address for each row, in ScanLine order.
    src->RenderToTBitmap(&bmp, rows, cols, lines, nullptr, 0, 0, 3, 2, 0, 0, 2, 1, false, false, 255, rfNone, false,
                         vllNormal);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], bmp.ScanLine(0));
    EXPECT_EQ(rows[1], bmp.ScanLine(1));

    // An 8-bit platform bitmap cannot take colour triples, so its pixels must stay 0, as with the
    // grey library bitmap in RenderNothing.
    plat::TBitmap indexed;
    indexed.SetPixelFormat(plat::pf8bit);
    indexed.SetSize(2, 1);
    src->RenderToTBitmapEx(&indexed, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, vllNormal);
    EXPECT_EQ(indexed.ScanLine(0)[0], 0);
    EXPECT_EQ(indexed.ScanLine(0)[1], 0);
    // No result is checked; the test passes if a null destination simply returns.
    src->RenderToTBitmapEx(nullptr, 0, 0, 2, 1, 0, 0, 2, 1, 255, rfNone, vllNormal);
}

// Source columns 0..2 go to columns 1..3 of the same row. A plain copy from left to right would
// read column 1 after overwriting it and spread Tagged(0) over the whole row, so the source pixels
// must be taken as they were before the first write.
TEST(RenderDestination, RenderingIntoItselfCopiesTheOverlap) {
    auto b = MakeBitmap(vlMemory, 4, 1, vl24RGB);
    for (int x = 0; x < 4; ++x) b->SetPixels_vl24RGB(x, 0, ToTRGB(Tagged(x)));
    b->RenderToTVLBitmapEx(*b, 1, 0, 3, 1, 0, 0, 3, 1, 255, rfNone, vllNormal);
    EXPECT_EQ(ReadImage(*b)[0], (Row{Tagged(0), Tagged(0), Tagged(1), Tagged(2)}));
}

TEST(RenderRobustness, ExtremeGeometryDrawsInsideTheBitmapsOnly) {
    auto src = MakeBitmap(vlMemory, 3, 2, vl24RGB);
    src->Fill(0xFFFFFF);
    // With these values, sums such as DestX + DestW leave the 32-bit range: 3 + INT32_MAX already
    // does. The clipping has to cope with that without wrapping round to a position inside the
    // bitmap.
    const int32_t big = INT32_MAX, small = INT32_MIN;
    // The last entry spans -INT32_MAX up to, but not including, column 0, so it ends just outside
    // the destination. Two entries also pass a transparency outside 0..255.
    const Draw cases[] = {
        {.DestX = small, .DestY = small, .DestW = big, .DestH = big, .SrcW = big, .SrcH = big},
        {.DestX = -5, .DestW = big, .DestH = 1, .SrcX = big, .SrcY = big, .SrcW = big, .SrcH = 1},
        {.DestX = 0, .DestW = 1, .DestH = 1, .SrcX = small, .SrcW = big, .SrcH = big},
        {.DestX = 3, .DestY = 1, .DestW = big, .DestH = big, .SrcW = 1, .SrcH = 1, .Transparency = 1000},
        {.DestX = -big, .DestW = big, .DestH = 2, .SrcW = 3, .SrcH = 2, .Transparency = -7, .Filter = rfTriangle},
    };
    for (const Draw& d : cases) {
        auto dst = Canvas(4, 2, G(9));
        Render(*src, *dst, d);
        // The source is white and the canvas is grey 9, so a drawn pixel is 255 and an untouched
        // one is 9. Any other value would mean a partial blend or pixels read from outside the
        // source. Which pixels are drawn is not checked.
        for (const Row& r : ReadImage(*dst))
            for (const Rgb& p : r) EXPECT_TRUE(p == G(9) || p == G(255)) << p;
    }
}

}  // namespace
}  // namespace velbrin
