// Pixels of TIFF pages in every stored layout (strips and tiles, chunky and separate planes, each
// compression) against what ImageMagick reads from the same files, and strips cut short; the same
// pages decoded a band of rows at a time, and the check of the pictures an edit writes back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tifccitt.h"
#include "imaging/metadata/tiff/tiffbands.h"
#include "imaging/metadata/tiff/tiffpicturecheck.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffstripinflater.h"
#include "imaging/metadata/tiff/tiffstrips.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kW = 37, kH = 23;  // neither side a multiple of the 16 x 16 tiles

// A smooth colour picture (JPEG keeps it within a few levels) with a sharp diagonal, as P6.
Bytes SourcePicture() {
    std::string Head = "P6 " + std::to_string(kW) + " " + std::to_string(kH) + " 255\n";
    Bytes B(Head.begin(), Head.end());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            B.push_back(uint8_t(x * 255 / (kW - 1)));
            B.push_back(uint8_t(y * 255 / (kH - 1)));
            B.push_back(uint8_t(x > y ? 200 : 40));
        }
    return B;
}

struct ReadOut {
    bool Aborted = false;
    TVLBitmap Bitmap;
    std::unique_ptr<TVLMask> Alpha;
};

void ReadStream(plat::TStream& File, ReadOut& R) {
    TIOParamsVals P(nullptr);
    P.TIFF_LZWDecompFunc = TIFFLZWDecompress;
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    int32_t Pages = 0;
    TIFFReadStream(&R.Bitmap, File, Pages, &P, Progress, /*Preview=*/false, R.Alpha, /*TranslateBase=*/false,
                   /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
    R.Aborted = Aborted;
}

void ReadFile(const std::string& Path, ReadOut& R) {
    plat::TFileStream File(Path, plat::fmOpenRead);
    ReadStream(File, R);
}

// What ImageMagick (through its TIFF library) reads: 8-bit red, green, blue and, with Alpha,
// the alpha channel of every pixel.
Bytes ImageMagickPixels(const std::string& Path, bool Alpha) {
    Bytes Out;
    const std::string Cmd = "convert '" + Path + "' -depth 8 " + (Alpha ? "rgba:-" : "rgb:-");
    EXPECT_EQ(qmtest::RunWithInput(Cmd, {}, Out), 0) << Cmd;
    return Out;
}

// The uncompressed page ImageMagick makes from the source picture with the given options, made
// once per set of options.
class SourcePages {
public:
    explicit SourcePages(const qmtest::TempDir& Dir) : FDir(Dir) {
        qmtest::WriteFileBytes(FDir.File("src.ppm"), SourcePicture());
    }
    std::string Page(const std::string& Options) {
        auto It = FMade.find(Options);
        if (It != FMade.end()) return It->second;
        const std::string Path = FDir.File("made" + std::to_string(FMade.size()) + ".tif");
        EXPECT_EQ(qmtest::RunCommand("convert " + FDir.File("src.ppm") + " " + Options + " -compress none " + Path), 0);
        return FMade[Options] = Path;
    }

private:
    const qmtest::TempDir& FDir;
    std::map<std::string, std::string> FMade;
};

struct LayoutCase {
    const char* Name;
    const char* Make;  // convert options making the uncompressed source page
    const char* Copy;  // tiffcp options giving the layout and compression under test
    int Tolerance;     // largest difference of a channel from ImageMagick's reading
    bool Alpha;        // the page carries an alpha channel to compare as well
};

constexpr const char* kGrey = "-colorspace gray";
constexpr const char* kBilevel = "-threshold 50% -depth 1";

const LayoutCase kLayouts[] = {
    {"grey 8 none", kGrey, "-c none", 0, false},
    {"grey 8 lzw predictor", kGrey, "-c lzw:2 -r 5", 0, false},
    {"grey 8 zip predictor tiles", kGrey, "-c zip:2 -t -w 16 -l 16", 0, false},
    {"grey 8 packbits", kGrey, "-c packbits -r 3", 0, false},
    {"grey 8 jpeg", kGrey, "-c jpeg -r 8", 3, false},
    {"grey 8 min-is-white", "-colorspace gray -define quantum:polarity=min-is-white", "-c lzw", 0, false},
    {"grey 4", "-colorspace gray -depth 4", "-c none", 0, false},
    {"grey 4 packbits tiles", "-colorspace gray -depth 4", "-c packbits -t -w 16 -l 16", 0, false},
    {"grey 2 zip", "-colorspace gray -depth 2", "-c zip", 0, false},
    {"grey 16 lzw predictor big-endian", "-colorspace gray -depth 16", "-B -c lzw:2", 1, false},
    {"grey 16 zip predictor tiles", "-colorspace gray -depth 16", "-L -c zip:2 -t -w 16 -l 16", 1, false},
    {"grey alpha packbits", "-colorspace gray -alpha set -channel A -fx 'j/h' +channel", "-c packbits", 0, true},
    {"bilevel none", kBilevel, "-c none", 0, false},
    {"bilevel g3", kBilevel, "-c g3 -r 7", 0, false},
    {"bilevel g3 2d", kBilevel, "-c g3:2d", 0, false},
    {"bilevel g4", kBilevel, "-c g4", 0, false},
    {"bilevel min-is-white", "-threshold 50% -depth 1 -define quantum:polarity=min-is-white", "-c none", 0, false},
    {"bilevel min-is-white g4", "-threshold 50% -depth 1 -define quantum:polarity=min-is-white", "-c g4", 0, false},
    {"bilevel g4 lsb first", kBilevel, "-c g4 -f lsb2msb", 0, false},
    {"bilevel packbits lsb first", kBilevel, "-c packbits -f lsb2msb", 0, false},
    {"bilevel g4 tiles", kBilevel, "-c g4 -t -w 16 -l 16", 0, false},
    {"palette lzw", "-colors 50 -type Palette", "-c lzw", 1, false},
    {"palette 4-bit", "-colors 16 -type Palette -depth 4", "-c packbits", 1, false},
    {"rgb none", "", "-c none -r 4", 0, false},
    {"rgb lzw predictor tiles", "", "-c lzw:2 -t -w 16 -l 16", 0, false},
    {"rgb zip predictor separate", "", "-c zip:2 -p separate -r 6", 0, false},
    {"rgb packbits separate tiles", "", "-c packbits -p separate -t -w 16 -l 16", 0, false},
    {"rgb jpeg ycbcr", "", "-c jpeg -r 16", 4, false},
    {"rgb jpeg rgb", "", "-c jpeg:r -r 8", 4, false},
    {"rgb jpeg tiles", "", "-c jpeg -t -w 16 -l 16", 4, false},
    {"rgb 16 lzw predictor", "-depth 16", "-c lzw:2", 1, false},
    {"rgb 16 zip tiles big-endian", "-depth 16", "-B -c zip -t -w 16 -l 16", 1, false},
    {"rgba lzw predictor", "-alpha set -channel A -fx 'i/w' +channel", "-c lzw:2", 0, true},
    {"rgba zip separate tiles", "-alpha set -channel A -fx 'i/w' +channel", "-c zip -p separate -t -w 16 -l 16", 0,
     true},
    {"cmyk none", "-colorspace CMYK", "-c none", 2, false},
    {"cmyk lzw predictor separate", "-colorspace CMYK", "-c lzw:2 -p separate", 2, false},
    {"cmyk jpeg", "-colorspace CMYK", "-c jpeg -r 8", 4, false},
    {"cmyk 16 zip", "-colorspace CMYK -depth 16", "-c zip", 2, false},
    {"lab zip", "-colorspace Lab", "-c zip", 12, false},  // the two Lab conversions differ on saturated colours
    {"ycbcr packbits", "-colorspace YCbCr", "-c packbits", 3, false},
};

TEST(TIFFStrips, EveryLayoutDecodesAsImageMagickReadsIt) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    SourcePages Sources(Dir);
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.Name);
        const std::string Made = Sources.Page(c.Make), Path = Dir.File("page.tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp " + std::string(c.Copy) + " " + Made + " " + Path), 0);
        const Bytes Want = ImageMagickPixels(Path, c.Alpha);
        const size_t Channels = c.Alpha ? 4 : 3;
        ASSERT_EQ(Want.size(), size_t(kW) * kH * Channels);
        ReadOut R;
        ReadFile(Path, R);
        EXPECT_FALSE(R.Aborted);
        EXPECT_EQ(R.Bitmap.GetWidth(), kW);
        EXPECT_EQ(R.Bitmap.GetHeight(), kH);
        EXPECT_TRUE(R.Alpha || !c.Alpha);
        if (R.Aborted || R.Bitmap.GetWidth() != kW || R.Bitmap.GetHeight() != kH || (c.Alpha && !R.Alpha)) continue;
        int Worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* w = Want.data() + (size_t(y) * kW + x) * Channels;
                const TRGB Got = R.Bitmap.GetPixels(x, y);
                Worst = std::max({Worst, std::abs(Got.r - w[0]), std::abs(Got.g - w[1]), std::abs(Got.b - w[2])});
                if (c.Alpha) Worst = std::max(Worst, std::abs(int(R.Alpha->GetPixel(x, y)) - w[3]));
            }
        EXPECT_LE(Worst, c.Tolerance);
    }
}

// Every byte count of the strips or tiles of a little-endian file's first page (tags 279 and 325)
// replaced by Cut(count), so that the page keeps only the start of each strip.
template <class F>
void CutStrips(Bytes& File, F Cut) {
    auto U16 = [&](size_t At) { return uint32_t(File.at(At) | File.at(At + 1) << 8); };
    auto U32 = [&](size_t At) { return U16(At) | U16(At + 2) << 16; };
    const size_t Ifd = U32(4);
    for (uint32_t k = 0; k < U16(Ifd); ++k) {
        const size_t Entry = Ifd + 2 + size_t{12} * k;
        if (U16(Entry) != 279 && U16(Entry) != 325) continue;
        const uint32_t Size = U16(Entry + 2) == 3 ? 2 : 4, Count = U32(Entry + 4);
        const size_t Values = Count * Size <= 4 ? Entry + 8 : U32(Entry + 8);
        for (uint32_t i = 0; i < Count; ++i) {
            const size_t At = Values + size_t(i) * Size;
            const uint32_t New = Cut(Size == 2 ? U16(At) : U32(At));
            for (uint32_t b = 0; b < Size; ++b) File.at(At + b) = uint8_t(New >> (8 * b));
        }
    }
}

// Strips cut short in every compression end with a defined result (the sanitizer builds see no
// stray access); what was kept of the first strip still gives the page's top row.
TEST(TIFFStrips, StripsCutShortEndCleanly) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    SourcePages Sources(Dir);
    struct Case {
        const char* Name;
        const char* Make;
        const char* Copy;
        bool TopRowKept;
    };
    const Case Cases[] = {
        {"none", "", "-c none -r 8", true},
        {"lzw", "", "-c lzw:2 -r 8", true},
        {"zip", "", "-c zip:2 -r 8", true},
        {"packbits", "", "-c packbits -r 8", true},
        {"jpeg", "", "-c jpeg -r 16", false},
        {"jpeg tiles", "", "-c jpeg:r -t -w 16 -l 16", false},
        {"zip separate tiles", "", "-c zip -p separate -t -w 16 -l 16", false},
        {"g3", kBilevel, "-c g3 -r 8", true},
        {"g3 2d", kBilevel, "-c g3:2d -r 8", true},
        {"g4", kBilevel, "-c g4 -r 8", true},
        {"grey 4 lzw", "-colorspace gray -depth 4", "-c lzw -r 8", true},
        {"grey 16 zip", "-colorspace gray -depth 16", "-c zip:2 -r 8", true},
    };
    for (const Case& c : Cases) {
        const std::string Made = Sources.Page(c.Make), Path = Dir.File("page.tif"), CutPath = Dir.File("cut.tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -L " + std::string(c.Copy) + " " + Made + " " + Path), 0);
        ReadOut Whole;
        ReadFile(Path, Whole);
        ASSERT_FALSE(Whole.Aborted) << c.Name;
        for (uint32_t Keep : {1u, 2u}) {  // one byte, half the strip
            SCOPED_TRACE(std::string(c.Name) + (Keep == 1 ? " / one byte" : " / half"));
            Bytes File = qmtest::ReadFileBytes(Path);
            CutStrips(File, [Keep](uint32_t Count) { return Keep == 1 ? 1u : std::max(Count / 2, 1u); });
            qmtest::WriteFileBytes(CutPath, File);
            ReadOut R;
            ReadFile(CutPath, R);
            if (R.Aborted || Keep == 1 || !c.TopRowKept) continue;
            ASSERT_EQ(R.Bitmap.GetWidth(), kW);
            for (int x = 0; x < kW; ++x) EXPECT_EQ(R.Bitmap.GetPixels(x, 0), Whole.Bitmap.GetPixels(x, 0)) << x;
        }
    }
}

// Uncompressed YCbCr with subsampled chroma (units of h x v luma samples, then Cb and Cr; the
// last unit of a row reaching past the edge), built by hand; the reference is the TIFF library's
// own RGBA rendering (tiff2rgba), read by ImageMagick.
TEST(TIFFStrips, SubsampledYCbCrAsTheTiffLibraryRendersIt) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiff2rgba");
    struct Case {
        uint16_t H, V;
        uint32_t W, Rows;
    };
    const Case Cases[] = {{2, 1, 5, 3}, {2, 2, 5, 4}, {1, 1, 3, 2}, {4, 2, 9, 2}};
    qmtest::TempDir Dir;
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::to_string(c.H) + " x " + std::to_string(c.V));
        const uint32_t Units = (c.W + c.H - 1) / c.H, UnitRows = (c.Rows + c.V - 1) / c.V;
        Bytes Pixels;
        for (uint32_t k = 0; k < Units * UnitRows; ++k) {
            for (uint32_t l = 0; l < uint32_t(c.H * c.V); ++l) Pixels.push_back(uint8_t(40 + (k * 37 + l * 23) % 170));
            Pixels.push_back(uint8_t(100 + k * 13 % 60));  // Cb
            Pixels.push_back(uint8_t(150 - k * 7 % 50));   // Cr
        }
        tifftest::TiffBuilder T(true);
        T.AddIFD({T.Longs(256, {c.W}), T.Longs(257, {c.Rows}), T.Shorts(258, {8, 8, 8}), T.Shorts(259, {1}),
                  T.Shorts(262, {6}), T.Longs(273, {0}), T.Shorts(277, {3}), T.Longs(278, {c.Rows}),
                  T.Longs(279, {uint32_t(Pixels.size())}), T.Shorts(530, {c.H, c.V})});
        Bytes& D = T.Data();
        T.Set32(D, 8 + 2 + 12 * 5 + 8, uint32_t(D.size()));
        D.insert(D.end(), Pixels.begin(), Pixels.end());
        const std::string Path = Dir.File("ycc.tif");
        qmtest::WriteFileBytes(Path, D);
        const std::string Rendered = Dir.File("rgba.tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiff2rgba " + Path + " " + Rendered), 0);
        const Bytes Want = ImageMagickPixels(Rendered, false);
        ASSERT_EQ(Want.size(), size_t(c.W) * c.Rows * 3);
        ReadOut R;
        ReadFile(Path, R);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Bitmap.GetWidth(), int(c.W));
        int Worst = 0;
        for (uint32_t y = 0; y < c.Rows; ++y)
            for (uint32_t x = 0; x < c.W; ++x) {
                const uint8_t* w = Want.data() + (size_t(y) * c.W + x) * 3;
                const TRGB Got = R.Bitmap.GetPixels(int(x), int(y));
                Worst = std::max({Worst, std::abs(Got.r - w[0]), std::abs(Got.g - w[1]), std::abs(Got.b - w[2])});
            }
        EXPECT_LE(Worst, 2);
    }
}

// A Deflate strip inflated whole (libdeflate) hands out the rows, and ends or fails, exactly as
// inflating it a row at a time (zlib) does: intact, with a stream that goes on past the rows, cut,
// damaged, with a bad checksum, and longer than the buffer's limit.
TEST(TIFFStrips, DeflateStripWholeAsRowByRow) {
    constexpr int64_t RowLen = 301;
    auto Stream = [](int64_t Rows) {
        Bytes Plain(size_t(RowLen * Rows));
        for (size_t k = 0; k < Plain.size(); ++k) Plain[k] = uint8_t((k * 7) ^ (k >> 5));
        uLongf Size = compressBound(uLong(Plain.size()));
        Bytes Packed(Size);
        EXPECT_EQ(compress2(Packed.data(), &Size, Plain.data(), uLong(Plain.size()), 6), Z_OK);
        Packed.resize(Size);
        return Packed;
    };
    struct Case {
        const char* Name;
        int64_t Rows, StoredRows;
        void (*Spoil)(Bytes&);
        bool Inflated;  // libdeflate takes the strip (else zlib does, as before)
        bool AllRows;   // every row the strip stores comes out (else some of them)
        bool Fails;
    };
    const Case Cases[] = {
        {"intact", 40, 40, [](Bytes&) {}, true, true, false},
        {"stream past the rows", 40, 45, [](Bytes&) {}, false, true, false},
        {"fewer rows stored", 40, 33, [](Bytes&) {}, true, true, false},
        {"cut", 40, 40, [](Bytes& B) { B.resize(B.size() * 2 / 3); }, false, false, false},
        {"damaged", 40, 40,
         [](Bytes& B) {
             for (size_t k = B.size() / 2; k < B.size() / 2 + 40; ++k) B[k] ^= 0x5A;
         },
         false, false, true},
        {"bad checksum", 40, 40, [](Bytes& B) { B.back() ^= 1; }, false, true, true},
        {"over the buffer's limit", TTIFFStripInflater::MaxOutput / RowLen + 1, 8, [](Bytes&) {}, false, true, false},
    };
    TTIFFVars V;
    V.Compression = 8;
    TTIFFStripInflater Inflater;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        Bytes Data = Stream(c.StoredRows);
        c.Spoil(Data);
        Bytes Copy = Data;
        EXPECT_EQ(Inflater.Inflate(Data.data(), int64_t(Data.size()), RowLen * c.Rows) >= 0, c.Inflated);
        auto Whole = TIFFMakeRowSource(V, Data.data(), int64_t(Data.size()), RowLen, 301, &Inflater, c.Rows);
        auto ByRows = TIFFMakeRowSource(V, Copy.data(), int64_t(Copy.size()), RowLen, 301);
        int64_t Rows = 0;
        for (; Rows < c.Rows; ++Rows) {
            const uint8_t* A = Whole->NextRow();
            const uint8_t* B = ByRows->NextRow();
            ASSERT_EQ(A == nullptr, B == nullptr) << Rows;
            if (!A) break;
            ASSERT_TRUE(std::equal(A, A + RowLen, B)) << Rows;
        }
        const int64_t Stored = std::min(c.Rows, c.StoredRows);
        if (c.AllRows)
            EXPECT_EQ(Rows, Stored);
        else
            EXPECT_LT(Rows, Stored);
        EXPECT_EQ(Whole->Failed(), c.Fails);
        EXPECT_EQ(ByRows->Failed(), c.Fails);
    }
}

// Headers that promise more than the file holds: absurd sizes end with the abort flag before any
// large buffer is made; byte counts beyond the file are read as far as the file goes, and a page
// whose data lie wholly outside it is refused.
TEST(TIFFStrips, HostileLayoutsEndWithADefinedResult) {
    // A 4 x 2 grey page (or Width wide) of one 8-byte strip or one 16 x 16 tile, with entries
    // replaced.
    struct Case {
        const char* Name;
        uint32_t Width, Samples, Bits, Compression, TileSide, ByteCount, OffsetShift;
        bool Aborts, Decodes;
    };
    const Case Cases[] = {
        {"intact strip", 4, 1, 8, 1, 0, 8, 0, false, true},
        {"byte count beyond the file", 4, 1, 8, 1, 0, 0xFFFFFFF0, 0, false, true},
        {"strip beyond the file", 4, 1, 8, 1, 0, 8, 0x7FFFFF00, true, false},
        {"rows of 12 GB, deflate", 100000, 60000, 16, 32946, 0, 8, 0, true, false},
        {"rows of 12 GB, lzw", 100000, 60000, 16, 5, 0, 8, 0, true, false},
        {"rows of 12 GB, uncompressed", 100000, 60000, 16, 1, 0, 8, 0, true, false},
        {"intact tile", 4, 1, 8, 1, 16, 256, 0, false, true},
        {"tile of 65536 x 65536", 4, 1, 8, 1, 65536, 256, 0, true, false},
        {"tile beyond the file", 4, 1, 8, 1, 16, 256, 0x7FFFFF00, true, false},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        tifftest::TiffBuilder T(true);
        const bool Tiled = c.TileSide > 0;
        const uint32_t DataLen = Tiled ? 256 : 8;
        std::vector<tifftest::Entry> E{T.Longs(256, {c.Width}), T.Longs(257, {2}),
                                       T.Shorts(258, std::vector<uint16_t>(c.Samples, uint16_t(c.Bits))),
                                       T.Shorts(259, {uint16_t(c.Compression)}), T.Shorts(262, {1})};
        if (Tiled) {
            for (const auto& e : {T.Longs(277, {c.Samples}), T.Longs(322, {c.TileSide}), T.Longs(323, {c.TileSide}),
                                  T.Longs(324, {0}), T.Longs(325, {c.ByteCount})})
                E.push_back(e);
        } else {
            for (const auto& e : {T.Longs(273, {0}), T.Longs(277, {c.Samples}), T.Longs(279, {c.ByteCount})})
                E.push_back(e);
        }
        T.AddIFD(E);
        Bytes& D = T.Data();
        const size_t OffsetEntry = Tiled ? 8 : 5;
        const uint32_t At = uint32_t(D.size());
        T.Set32(D, 8 + 2 + 12 * OffsetEntry + 8, At + c.OffsetShift);
        for (uint32_t k = 0; k < DataLen; ++k) D.push_back(uint8_t(k * 16 + k / 16));
        qmtest::TempDir Dir;
        const std::string Path = Dir.File("page.tif");
        qmtest::WriteFileBytes(Path, D);
        ReadOut R;
        ReadFile(Path, R);
        EXPECT_EQ(R.Aborted, c.Aborts);
        if (R.Aborted) continue;
        ASSERT_EQ(R.Bitmap.GetWidth(), 4);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                // Row y of a strip starts at byte 4 y, of a 16-pixel-wide tile at byte 16 y.
                const uint32_t k = uint32_t(y) * (Tiled ? 16 : 4) + uint32_t(x);
                const uint8_t Want = c.Decodes ? uint8_t(k * 16 + k / 16) : 0;  // unread pages stay black
                EXPECT_EQ(R.Bitmap.GetPixels(x, y), (TRGB{Want, Want, Want})) << x << "," << y;
            }
    }
}

// Modified Huffman (compression 2), which the tools do not write: rows coded by the library's
// encoder, then the page read by us and by ImageMagick, in both fill orders and photometrics.
TEST(TIFFStrips, ModifiedHuffmanPagesAsImageMagickReadsThem) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    for (uint16_t FillOrder : {1, 2})
        for (uint16_t Photometric : {0, 1}) {
            SCOPED_TRACE("fill order " + std::to_string(FillOrder) + ", photometric " + std::to_string(Photometric));
            plat::TMemoryStream Coded;
            for (int y = 0; y < kH; ++y) {
                Bytes Row((kW + 7) / 8, 0);  // 1 = black for the encoder
                for (int x = 0; x < kW; ++x)
                    if ((x + y) % 7 < 3 || x == y) Row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
                CCITTHuffmanPutLine(Row.data(), kW, Coded, FillOrder, nullptr);
            }
            const auto* C = static_cast<const uint8_t*>(Coded.Memory());
            const Bytes Strip(C, C + Coded.Size());
            tifftest::TiffBuilder T(true);
            T.AddIFD({T.Longs(256, {uint32_t(kW)}), T.Longs(257, {uint32_t(kH)}), T.Shorts(258, {1}),
                      T.Shorts(259, {2}), T.Shorts(262, {Photometric}), T.Shorts(266, {FillOrder}), T.Longs(273, {0}),
                      T.Shorts(277, {1}), T.Longs(278, {uint32_t(kH)}), T.Longs(279, {uint32_t(Strip.size())})});
            Bytes& D = T.Data();
            T.Set32(D, 8 + 2 + 12 * 6 + 8, uint32_t(D.size()));
            D.insert(D.end(), Strip.begin(), Strip.end());
            const std::string Path = Dir.File("mh.tif");
            qmtest::WriteFileBytes(Path, D);
            const Bytes Want = ImageMagickPixels(Path, false);
            ASSERT_EQ(Want.size(), size_t(kW) * kH * 3);
            ReadOut R;
            ReadFile(Path, R);
            ASSERT_FALSE(R.Aborted);
            ASSERT_EQ(R.Bitmap.GetWidth(), kW);
            int Wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) Wrong += R.Bitmap.GetPixels(x, y).r != Want[(size_t(y) * kW + x) * 3];
            EXPECT_EQ(Wrong, 0);
        }
}

// The rows of a page decoded in bands, kept as they come.
struct BandRows : TTIFFBandSink {
    bool Aborted = false;
    bool InOrder = true;  // as the reader says
    bool Ordered = true;  // every band starts where the one before ended
    int32_t Width = -1;
    TVLPixelFormat Format = vlnull;
    std::vector<Bytes> Pixels, Alpha;

    void Rows(TVLBitmap& P, TVLMask* A, int32_t First, int32_t Count) override {
        Ordered = Ordered && size_t(First) == Pixels.size() && Count <= P.GetHeight();
        Width = P.GetWidth();
        Format = P.GetPixelFormat();
        const size_t Length = (size_t(Width) * size_t(P.GetBitCount()) + 7) / 8;
        for (int32_t r = 0; r < Count; ++r) Pixels.emplace_back(P.GetScanLine(r), P.GetScanLine(r) + Length);
        if (A != nullptr)
            for (int32_t r = 0; r < Count; ++r) Alpha.emplace_back(A->GetScanLine(r), A->GetScanLine(r) + A->Width());
    }
};

void ReadInBands(const std::string& Path, int32_t StripRows, BandRows& R) {
    plat::TFileStream File(Path, plat::fmOpenRead);
    TIOParamsVals P(nullptr);
    P.TIFF_LZWDecompFunc = TIFFLZWDecompress;
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    TVLBitmap Band;
    std::unique_ptr<TVLMask> Alpha;
    R.InOrder = TIFFReadStreamInBands(Band, File, P, Progress, Alpha, R, StripRows);
    R.Aborted = Aborted;
}

// Every layout, whole and with its strips or tiles cut to half, decodes in bands of 1, 4 and the
// reader's own number of rows (a tile's height for tiles) to the rows of the page decoded whole:
// every row handed on once, in order, rows no data reached black, the alpha channel alike.
TEST(TIFFStrips, EveryLayoutDecodesInBandsAsWhole) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    qmtest::TempDir Dir;
    SourcePages Sources(Dir);
    for (const LayoutCase& c : kLayouts) {
        const std::string Made = Sources.Page(c.Make), Path = Dir.File("page.tif");
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -L " + std::string(c.Copy) + " " + Made + " " + Path), 0);
        for (const bool Cut : {false, true}) {
            if (Cut) {
                Bytes File = qmtest::ReadFileBytes(Path);
                if (File.at(0) != 'I') continue;  // the cut reads little-endian files
                CutStrips(File, [](uint32_t Count) { return std::max(Count / 2, 1u); });
                qmtest::WriteFileBytes(Path, File);
            }
            ReadOut Whole;
            ReadFile(Path, Whole);
            for (const int32_t StripRows : {1, 4, 0}) {
                SCOPED_TRACE(std::string(c.Name) + (Cut ? ", cut" : "") + ", bands of " + std::to_string(StripRows));
                BandRows R;
                ReadInBands(Path, StripRows, R);
                EXPECT_TRUE(R.InOrder);
                ASSERT_EQ(R.Aborted, Whole.Aborted);
                if (R.Aborted) continue;
                EXPECT_TRUE(R.Ordered);
                EXPECT_EQ(R.Width, Whole.Bitmap.GetWidth());
                EXPECT_EQ(R.Format, Whole.Bitmap.GetPixelFormat());
                ASSERT_EQ(R.Pixels.size(), size_t(Whole.Bitmap.GetHeight()));
                for (int32_t y = 0; y < Whole.Bitmap.GetHeight(); ++y) {
                    const uint8_t* Row = Whole.Bitmap.GetScanLine(y);
                    EXPECT_EQ(R.Pixels[size_t(y)], Bytes(Row, Row + R.Pixels[size_t(y)].size())) << "row " << y;
                }
                ASSERT_EQ(R.Alpha.empty(), !Whole.Alpha);
                if (!Whole.Alpha) continue;
                ASSERT_EQ(R.Alpha.size(), size_t(Whole.Alpha->Height()));
                for (int32_t y = 0; y < Whole.Alpha->Height(); ++y) {
                    const uint8_t* Row = Whole.Alpha->GetScanLine(y);
                    EXPECT_EQ(R.Alpha[size_t(y)], Bytes(Row, Row + Whole.Alpha->Width())) << "alpha row " << y;
                }
            }
        }
    }
}

QM_THREADED_SUITE(TiffPictureCheck);

// Whether two files read as the same picture, decoded whole: both unreadable, or both of the
// same size, format, rows and alpha channel.
bool SamePicture(const Bytes& A, const Bytes& B) {
    plat::TMemoryStream SA, SB;
    SA.WriteBuffer(A.data(), int64_t(A.size()));
    SB.WriteBuffer(B.data(), int64_t(B.size()));
    SA.SetPosition(0);
    SB.SetPosition(0);
    ReadOut X, Y;
    ReadStream(SA, X);
    ReadStream(SB, Y);
    if (X.Aborted || Y.Aborted) return X.Aborted && Y.Aborted;
    TVLBitmap &P = X.Bitmap, &Q = Y.Bitmap;
    if (P.GetWidth() != Q.GetWidth() || P.GetHeight() != Q.GetHeight() || P.GetPixelFormat() != Q.GetPixelFormat())
        return false;
    const size_t Length = (size_t(P.GetWidth()) * size_t(P.GetBitCount()) + 7) / 8;
    for (int32_t y = 0; y < P.GetHeight(); ++y)
        if (!std::equal(P.GetScanLine(y), P.GetScanLine(y) + Length, Q.GetScanLine(y))) return false;
    if (!X.Alpha || !Y.Alpha) return !X.Alpha && !Y.Alpha;
    for (int32_t y = 0; y < X.Alpha->Height(); ++y)
        if (!std::equal(X.Alpha->GetScanLine(y), X.Alpha->GetScanLine(y) + X.Alpha->Width(), Y.Alpha->GetScanLine(y)))
            return false;
    return true;
}

// Whether byte At of the page whose directory lies at Directory lies in one of its strips or tiles.
bool InABlock(const Bytes& File, size_t Directory, size_t At) {
    plat::TMemoryStream S;
    S.WriteBuffer(File.data(), int64_t(File.size()));
    TTIFFPagePlan Plan;
    TIFFPlanPage(S, int64_t(Directory), Plan);
    for (const auto& [Offsets, Counts] : {std::pair{&Plan.Vars.StripOffsets, &Plan.Vars.StripByteCounts},
                                          std::pair{&Plan.Vars.TileOffsets, &Plan.Vars.TileByteCounts}})
        for (size_t i = 0; i < Offsets->size() && i < Counts->size(); ++i)
            if (At >= (*Offsets)[i] && At < size_t((*Offsets)[i]) + (*Counts)[i]) return true;
    return false;
}

// The check of the pictures says "kept" for a page of any layout as it is, refuses a change of any
// byte of its strips or tiles (one byte changed at a time at twelve places over the data, before
// the directory ImageMagick's TIFF library writes after them), whether the page decoded whole
// reads otherwise or not, and says "kept" for a changed byte elsewhere exactly when the page
// decoded whole reads the same.
TEST(TiffPictureCheck, KeptAsItIsAndRefusedForAnyChangedByteOfItsStripsOrTiles) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    const TTIFFLZWDecompFunc Before = DefTIFF_LZWDECOMPFUNC;
    DefTIFF_LZWDECOMPFUNC = TIFFLZWDecompress;  // as the library's start-up sets it
    qmtest::TempDir Dir;
    SourcePages Sources(Dir);
    size_t Refused = 0, Kept = 0, ReadsOtherwise = 0;
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.Name);
        const std::string Made = Sources.Page(c.Make), Path = Dir.File("page.tif");
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("tiffcp -L " + std::string(c.Copy) + " " + Made + " " + Path), 0);
        const Bytes File = qmtest::ReadFileBytes(Path);
        ASSERT_GT(File.size(), 8u);
        const bool Intel = File[0] == 'I';
        size_t Directory = 0;
        for (int b = 0; b < 4; ++b) Directory |= size_t(File[size_t(Intel ? 4 + b : 7 - b)]) << (8 * b);
        ASSERT_GT(Directory, 20u);
        ASSERT_LT(Directory, File.size());
        std::string Why;
        EXPECT_TRUE(VLTiffPicturesKept(File.data(), File.size(), File.data(), File.size(), Why)) << Why;
        for (size_t k = 0; k < 12; ++k) {
            Bytes Changed = File;
            const size_t At = 8 + (Directory - 8) * (2 * k + 1) / 24;
            Changed[At] ^= 0xA5;
            const bool Same = SamePicture(File, Changed) && !InABlock(File, Directory, At);
            Why.clear();
            EXPECT_EQ(VLTiffPicturesKept(File.data(), File.size(), Changed.data(), Changed.size(), Why), Same)
                << "byte " << At << ": " << Why;
            ++(Same ? Kept : Refused);
            if (!SamePicture(File, Changed)) ++ReadsOtherwise;
        }
    }
    DefTIFF_LZWDECOMPFUNC = Before;
    EXPECT_GT(Refused, Kept);            // the changes reach the pictures' data
    EXPECT_GT(Refused, ReadsOtherwise);  // and the check refuses more than the changes the reader shows
}

}  // namespace
}  // namespace velbrin
