// The PNG codec: the PNG suite against ImageMagick, the writer's colour types checked by pngcheck
// and read back, the record fields, and damaged input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/png/pngread.h"
#include "imaging/formats/png/pngwrite.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/rasteroracle.h"
#include "tests/support/paramprint.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using rasteroracle::RGBA;

// The bitmap and the record exist from the start and stay in place after an abort, so a test can
// still look at what the reader filled in before it gave up, such as the width from the header.
struct PngRead {
    bool Aborted = false;
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
};

// Native has to go into the record before the call, because the reader takes its choice of pixel
// format from there. Preview is passed through unchanged.
PngRead ReadPng(const std::vector<uint8_t>& Bytes, bool Native = false, bool Preview = false) {
    PngRead r;
    r.Params->IsNativePixelFormat = Native;
    TVLMemStream s(Bytes.data(), int64_t(Bytes.size()));
    std::atomic<bool> abort{false};
    TProgressRec p;
    // The reader reports failure only through this flag. The flag is local, so its value is copied
    // into the result before the function returns.
    p.AbortFlag = &abort;
    ReadPNGStream(s, *r.Bitmap, *r.Params, p, Preview);
    r.Aborted = abort;
    return r;
}

PngRead ReadFile(const std::string& Path, bool Native = false) { return ReadPng(qmtest::ReadFileBytes(Path), Native); }

// Writes with the record and mask given; answers the bytes, Aborted when the writer set the flag.
std::vector<uint8_t> WritePng(TVLBitmap& B, TIOParamsVals& P, TVLMask* Mask = nullptr, bool* Aborted = nullptr) {
    plat::TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.AbortFlag = &abort;
    WritePNGStream(s, B, P, p, Mask);
    // The flag is handed over only when the caller asked for it; the other tests judge the bytes
    // alone.
    if (Aborted) *Aborted = abort;
    // The stream owns this memory and goes away on return, so the bytes are copied into the
    // vector.
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(d, d + s.Size());
}

// Error output is merged into the text, so a failed expectation that prints the answer also shows
// what pngcheck complained about. Status is optional and takes the command's result.
std::string Pngcheck(const std::string& Path, int* Status = nullptr) {
    std::string out;
    const int rc = qmtest::RunCommand("pngcheck -vt '" + Path + "' 2>&1", &out);
    if (Status) *Status = rc;
    return out;
}

// --- the PNG suite ---------------------------------------------------------------------------------

// A copy of a PNG file without its colour-space chunks, so that ImageMagick gives the stored
// samples instead of converting them to its own gamma.
std::string WithoutColourSpace(const std::string& Path, const qmtest::TempDir& Dir) {
    // The file is walked chunk by chunk and the wanted chunks are copied whole, checksum included,
    // so no checksum has to be worked out again.
    const std::vector<uint8_t> in = qmtest::ReadFileBytes(Path);
    // The eight signature bytes belong to no chunk and are copied first. The minimum keeps the
    // range inside a file shorter than that.
    std::vector<uint8_t> out(in.begin(), in.begin() + std::min<size_t>(8, in.size()));
    // A chunk takes at least 12 bytes: four for the length, four for the type and four for the
    // checksum. The loop ends when fewer are left, so the reads of length and type stay inside the
    // file.
    for (size_t at = 8; at + 12 <= in.size();) {
        // PNG stores lengths with the high byte first. Each byte is widened before the shift, so a
        // top byte of 0x80 or more does not land in the sign bit of an int.
        const size_t len = size_t(in[at]) << 24 | size_t(in[at + 1]) << 16 | size_t(in[at + 2]) << 8 | in[at + 3];
        const std::string type(in.begin() + at + 4, in.begin() + at + 8);
        // The length counts the data alone, hence the 12 added: a gAMA chunk with 4 data bytes
        // spans 16. A length beyond the file is cut to its end, and the position still moves on by
        // at least 12, so the loop finishes.
        const size_t end = std::min(in.size(), at + 12 + len);
        if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP")
            out.insert(out.end(), in.begin() + at, in.begin() + end);
        at = end;
    }
    // The name is fixed, so two calls with the same directory give the same path. Callers that
    // need two copies at once must use two directories.
    std::string copy = Dir.File("plain.png");
    qmtest::WriteFileBytes(copy, out);
    return copy;
}

// Answers bare file names, not paths, and an empty list when the fixture is not there. They are
// sorted because a directory iterator promises no order.
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    const std::string dir = qmtest::FixturePath("pngsuite");
    if (dir.empty()) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A leading 'x' in the name marks a corrupt file, which only has to abort. Every other file is
// decoded twice, by our reader and by ImageMagick, and the pixels are compared. An unexpected
// abort ends the test, while a pixel difference is noted and the loop goes on.
TEST(PNGSuite, EveryValidFileDecodesToImageMagicksPixelsAndEveryCorruptOneAborts) {
    REQUIRE_FIXTURE(dir, "pngsuite");
    REQUIRE_TOOL("convert");
    int valid = 0, corrupt = 0;
    for (const std::string& name : SuiteFiles()) {
        SCOPED_TRACE(name);
        const std::string path = std::string(dir).append("/").append(name);
        PngRead r = ReadFile(path);
        if (name[0] == 'x') {
            EXPECT_TRUE(r.Aborted);
            ++corrupt;
            continue;
        }
        ++valid;
        ASSERT_FALSE(r.Aborted);
        RGBA expected;
        qmtest::TempDir tmp;
        ASSERT_TRUE(rasteroracle::MagickDecode(WithoutColourSpace(path, tmp), expected));
        // A transparency chunk reaches the picture only where libpng's expansion makes alpha of it
        // (palette images, grey below 8 bits); elsewhere only the colours are compared.
        const bool alpha = r.Bitmap->GetHasAlphaChannel();
        EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(*r.Bitmap), expected, alpha), "");
    }
    // The counts keep the test from passing on an empty or partly unpacked suite, where the loop
    // would have little or nothing to check.
    EXPECT_GT(valid, 100);
    EXPECT_EQ(corrupt, 14);
}

// The fourth character of a suite name tells interlaced from plain: basi2c08.png is compared with
// basn2c08.png. No outside decoder is needed, since both files go through our reader and must give
// the same pixels, alpha included.
TEST(PNGSuite, InterlacedFilesEqualTheirPlainTwins) {
    REQUIRE_FIXTURE(dir, "pngsuite");
    for (const std::string& name : SuiteFiles()) {
        if (name.size() < 4 || name[3] != 'i') continue;
        std::string twin = name;
        twin[3] = 'n';
        const std::string twinPath = std::string(dir).append("/").append(twin);
        // A file whose fourth character happens to be 'i' but which has no partner is passed over.
        if (!std::filesystem::exists(twinPath)) continue;
        SCOPED_TRACE(name);
        PngRead a = ReadFile(std::string(dir).append("/").append(name)), b = ReadFile(twinPath);
        EXPECT_TRUE(a.Params->PNG_Interlaced);
        EXPECT_FALSE(b.Params->PNG_Interlaced);
        EXPECT_EQ(
            rasteroracle::Difference(rasteroracle::FromBitmap(*a.Bitmap), rasteroracle::FromBitmap(*b.Bitmap), true),
            "");
    }
}

// Bits and Samples are what the record says about the file, while Format is the layout of the
// bitmap. The two can differ: basn2c16.png reports 16 bits and 3 samples but arrives as vl24RGB
// unless Native is set.
struct FormatCase {
    const char* File;
    bool Native;
    TVLPixelFormat Format;
    int32_t Bits, Samples;
    bool Alpha;
    int32_t MapCount;
};
// GoogleTest finds this by argument lookup. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const FormatCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.File); }

class PNGReadFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PNGReadFormat, ArrivesInTheLibrarysPixelFormat) {
    const FormatCase& c = GetParam();
    REQUIRE_FIXTURE(path, std::string("pngsuite/") + c.File);
    PngRead r = ReadFile(path, c.Native);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->PixelFormat(), c.Format);
    EXPECT_EQ(r.Params->BitsPerSample, c.Bits);
    EXPECT_EQ(r.Params->SamplesPerPixel, c.Samples);
    EXPECT_EQ(r.Bitmap->GetHasAlphaChannel(), c.Alpha);
    EXPECT_EQ(r.Params->ColorMapCount, c.MapCount);
    // The record holds the palette size twice, as a count and as the length of the list, and both
    // must agree, also at 0 for files without a palette.
    EXPECT_EQ(int32_t(r.Params->ColorMap.size()), c.MapCount);
}

// basn0g16.png and tbbn3p08.png are listed with and without Native, so the pairs show what that
// switch changes: the pixel format for both, and for the palette file also whether its
// transparency becomes an alpha channel. Bits, samples and map count stay the same.
INSTANTIATE_TEST_SUITE_P(
    Suite, PNGReadFormat,
    ::testing::Values(FormatCase{"basn2c16.png", false, vl24RGB, 16, 3, false, 0},  // 16-bit RGB
                      FormatCase{"basn4a08.png", false, vl24RGB, 8, 2, true, 0},    // grey with alpha
                      FormatCase{"basn3p04.png", false, vl24RGB, 4, 1, false, 15},  // 4-bit palette (15 entries)
                      FormatCase{"basn3p08.png", true, vl8p, 8, 1, false, 256},     // native palette
                      FormatCase{"basn0g08.png", true, vl8g, 8, 1, false, 0},
                      FormatCase{"basn0g16.png", true, vl16g, 16, 1, false, 0},
                      FormatCase{"basn0g16.png", false, vl24RGB, 16, 1, false, 0},
                      FormatCase{"basn0g01.png", false, vl1g, 1, 1, false, 0},
                      FormatCase{"tbbn3p08.png", false, vl24RGB, 8, 1, true, 246},   // palette + tRNS: alpha
                      FormatCase{"tbbn3p08.png", true, vl8p, 8, 1, false, 246},      // native: no alpha
                      FormatCase{"tbrn2c08.png", false, vl24RGB, 8, 3, false, 0}));  // RGB + tRNS: no alpha

TEST(PNGRead, NativeFormatsKeepTheFilesSamples) {
    REQUIRE_FIXTURE(dir, "pngsuite");
    REQUIRE_TOOL("convert");
    std::string raw;
    qmtest::TempDir tmp0;
    // ImageMagick is asked for bare 16-bit samples, low byte first, with no header, so the sample
    // of pixel (x, y) starts at byte (y * 32 + x) * 2.
    ASSERT_EQ(
        qmtest::RunCommand(
            "convert '" + WithoutColourSpace(dir + "/basn0g16.png", tmp0) + "' -depth 16 -endian LSB gray:-", &raw),
        0);
    PngRead r = ReadFile(dir + "/basn0g16.png", true);
    ASSERT_EQ(r.Bitmap->PixelFormat(), vl16g);
    ASSERT_EQ(raw.size(), size_t(32 * 32 * 2));
    // Each sample is put together from two bytes. The cast to uint8_t comes first because char may
    // be signed, and a low byte of 0x80 or more would otherwise fill the high byte with ones.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(r.Bitmap->GetPixels_vl16g(x, y), uint16_t(uint8_t(raw[(size_t(y) * 32 + x) * 2]) |
                                                                uint8_t(raw[(size_t(y) * 32 + x) * 2 + 1]) << 8));
    // The palette file is compared by colour, not by index, since ImageMagick's answer holds
    // colours. Alpha is left out of the comparison.
    PngRead p = ReadFile(dir + "/basn3p08.png", true);
    RGBA expected;
    qmtest::TempDir tmp;
    ASSERT_TRUE(rasteroracle::MagickDecode(WithoutColourSpace(dir + "/basn3p08.png", tmp), expected));
    EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(*p.Bitmap), expected, false), "");
}

// PNG stores whole pixels per metre, so a resolution survives only if both directions round. 300
// dpi is 11811.02 and is stored as 11811, which gives 299.9994 on the way back; 72 dpi is 2834.6,
// stored as 2835, which gives 72.009.
TEST(PNGRead, ResolutionFromPhysOrTheDefault) {
    auto b = rasteroracle::MakePhoto(4, 3);
    TIOParamsVals w(nullptr);
    w.DpiX = 300;
    w.DpiY = 72;
    PngRead r = ReadPng(WritePng(*b, w));
    EXPECT_EQ(r.Params->DpiX, 300);  // 11811 pixels per metre
    EXPECT_EQ(r.Params->DpiY, 72);
    // The fixture is asked for only here, after the round trip above, which needs no files.
    REQUIRE_FIXTURE(path, "pngsuite/basn2c08.png");  // no pHYs
    PngRead d = ReadFile(path);
    EXPECT_EQ(d.Params->DpiX, gDefaultDPIX);
    EXPECT_EQ(d.Params->DpiY, gDefaultDPIY);
}

TEST(PNGRead, TruncatedFileAbortsAndTheRowsNotReachedReadBlack) {
    auto b = rasteroracle::MakeRGB(256, 256, [](int, int) { return TRGB{200, 100, 50}; });
    TIOParamsVals w(nullptr);
    w.PNG_Compression = 0;  // stored: the rows' bytes are the file's
    const std::vector<uint8_t> all = WritePng(*b, w);
    // Uncompressed, a row takes 769 bytes (one filter byte and 256 * 3), so half the file ends
    // near the middle row. Row 0 is surely present and row 255 surely missing. Compressed, this
    // single-colour picture would not map file bytes to rows so directly.
    std::vector<uint8_t> cut(all.begin(), all.begin() + all.size() / 2);
    PngRead r = ReadPng(cut);
    EXPECT_TRUE(r.Aborted);
    ASSERT_EQ(r.Bitmap->GetWidth(), 256);
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(0, 0), (TRGB{200, 100, 50}));
    EXPECT_EQ(r.Bitmap->GetPixels_vl24RGB(0, 255), (TRGB{0, 0, 0}));
}

TEST(PNGRead, HostileHeadersAbortWithoutAllocating) {
    // A valid IHDR declaring 30000 x 30000 pixels, then a ten-byte IDAT.
    auto b = rasteroracle::MakePhoto(1, 1);
    TIOParamsVals w(nullptr);
    std::vector<uint8_t> bytes = WritePng(*b, w);
    // The first 33 bytes are the signature (8), the length (4), the type (4), the header data (13)
    // and the checksum (4). Starting from our own writer's output keeps the remaining header
    // fields valid.
    bytes.resize(33);  // signature and IHDR
    // Width is at offset 16 and height at 20, both high byte first; 0x7530 is 30000.
    for (int i : {16, 20}) {
        bytes[i] = 0;
        bytes[i + 1] = 0;
        bytes[i + 2] = 0x75;
        bytes[i + 3] = 0x30;
    }
    // The CRC-32 that PNG uses, worked bit by bit. The term 0 - (c & 1) is all ones when the low
    // bit is set and zero otherwise, so the polynomial is applied only for a set bit. To is
    // exclusive.
    auto Crc = [&](size_t From, size_t To) {
        uint32_t c = 0xFFFFFFFF;
        for (size_t i = From; i < To; ++i) {
            c ^= bytes[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
        }
        return ~c;
    };
    auto Put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (24 - 8 * i)));
    };
    // A chunk's checksum covers its type and data but not its length: offsets 12 to 28 here,
    // stored at 29 to 32. It must be renewed after the size was changed, or the header would be
    // refused for its checksum and not for its size.
    uint32_t crc = Crc(12, 29);
    for (int i = 0; i < 4; ++i) bytes[29 + i] = uint8_t(crc >> (24 - 8 * i));
    // The second chunk starts at offset 33 with its length, so its type is at 37, which is where
    // its checksum begins.
    Put32(10);
    for (char c : std::string("IDAT")) bytes.push_back(uint8_t(c));
    bytes.insert(bytes.end(), 10, 0);
    Put32(Crc(37, bytes.size()));
    PngRead r = ReadPng(bytes);
    EXPECT_TRUE(r.Aborted);
    // The width is in the record although the read was aborted and the bitmap stayed empty, so the
    // header was understood before the refusal.
    EXPECT_EQ(r.Params->Width, 30000);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
    // The same bytes pass as a preview, so it is the full read that is refused, not the header.
    EXPECT_FALSE(ReadPng(bytes, false, /*Preview=*/true).Aborted);
    // Prefixes that end before the signature is complete (0, 3, 7), right after it (8) and inside
    // the header chunk (20).
    for (size_t n : {0, 3, 7, 8, 20}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(ReadPng(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)).Aborted);
    }
}

// A chunk beside the pixels whose length runs past the end of the file (a 46-byte file whose zTXt
// chunk says 2 GiB) is refused before libpng allocates for it; a file cut short in its pixel data
// still gives the rows it holds.
TEST(PNGRead, ChunkLengthBeyondTheFileIsRefusedWithItsReason) {
    const std::vector<uint8_t> Bytes =
        qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/png/ztxt-chunk-length-2-gib-in-46-bytes.png"));
    ASSERT_EQ(Bytes.size(), 46u);
    // A preview is refused here too, unlike the oversized picture in the test above. The reader is
    // called directly because ReadPng does not hand back the abort reason.
    for (bool Preview : {false, true}) {
        TVLBitmap B;
        TIOParamsVals P(nullptr);
        TVLMemStream S(Bytes.data(), int64_t(Bytes.size()));
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        ReadPNGStream(S, B, P, Progress, Preview);
        EXPECT_TRUE(Abort);
        EXPECT_NE(Progress.AbortReason.find("past the end of the file"), std::string::npos) << Progress.AbortReason;
        EXPECT_TRUE(B.IsEmpty());
    }
}

// The leading 'x' puts the signature at offset 1, so the probe must work from the current position
// and not from the start. From offset 3 only three bytes are left, and from 6 none; both answer
// false and leave the position where it was.
TEST(PNGRead, ProbeNeedsFourSignatureBytesAndRestoresThePosition) {
    const uint8_t data[] = {'x', 0x89, 'P', 'N', 'G', 13};
    TVLMemStream s(data, sizeof data);
    s.SetPosition(1);
    EXPECT_TRUE(IsPNGStream(s));
    EXPECT_EQ(s.Position(), 1);
    s.SetPosition(3);
    EXPECT_FALSE(IsPNGStream(s));
    EXPECT_EQ(s.Position(), 3);
    s.SetPosition(6);
    EXPECT_FALSE(IsPNGStream(s));
    EXPECT_EQ(s.Position(), 6);
}

// --- the writer -------------------------------------------------------------------------------------

enum class Source { Photo, FewColours, Grey, BlackWhite, Grey16, Palette, RGB48 };

// The width is no multiple of 8, so a 1-bit row ends inside a byte (37 is 4 * 8 + 5). The values
// come from the coordinates alone, which makes every run produce the same picture.
std::unique_ptr<TVLBitmap> MakeSource(Source s) {
    const int W = 37, H = 23;
    switch (s) {
        case Source::Photo: return rasteroracle::MakePhoto(W, H);
        case Source::FewColours:
            return rasteroracle::MakeRGB(W, H, [](int x, int y) {
                // TRGB lists blue first, so the first entry is red. Five colours fit a palette
                // without quantising, and that lets the palette cases demand exact pixels.
                static const TRGB c[5] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {10, 20, 30}, {200, 200, 0}};
                return c[(x / 4 + y / 3) % 5];
            });
        case Source::Grey:
            return rasteroracle::MakeRGB(W, H, [](int x, int y) {
                // The largest value is 36 * 6 + 22 = 238, so the ramp does not wrap.
                const uint8_t g = uint8_t(x * 6 + y);
                return TRGB{g, g, g};
            });
        case Source::BlackWhite: {
            auto b = std::make_unique<TVLBitmap>(W, H, vl1g);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) b->SetPixels_vl1g(x, y, (x + y) % 3 == 0);
            return b;
        }
        case Source::Grey16: {
            auto b = std::make_unique<TVLBitmap>(W, H, vl16g);
            // The largest sample is 36 * 1771 + 22 * 13 = 64042, which fits 16 bits. The step of
            // 1771 changes both bytes, so a lost low byte shows.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) b->SetPixels_vl16g(x, y, uint16_t(x * 1771 + y * 13));
            return b;
        }
        case Source::Palette: {
            auto b = std::make_unique<TVLBitmap>(W, H, vl8p);
            // The third component wraps at 256 (entry 100 holds 300 - 256 = 44), but the first is
            // the index itself, so the 256 entries are all different.
            for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) b->SetPixels_vl8(x, y, uint8_t(x * 7 + y));
            return b;
        }
        case Source::RGB48: {
            auto b = std::make_unique<TVLBitmap>(W, H, vl48RGB);
            // None of the three terms overflows 16 bits: they reach 61203, 61601 and 60984 at
            // most.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    b->SetPixels_vl48RGB(x, y,
                                         TRGB48{uint16_t(x * 1700 + 3), uint16_t(y * 2800 + 1), uint16_t(x * y * 77)});
            return b;
        }
    }
    return nullptr;
}

// Samples and Bits are what the record asks for, while Chunk is what the file must declare, and
// these may differ. A vl48RGB source is written with 16 bits although 8 are asked for, 16 bits
// with a palette become 8, and a vl1g source asked for 3 samples comes out as 1-bit grey.
struct PngWriteCase {
    const char* Name;
    Source From;
    int32_t Samples, Bits;
    bool Mask;
    bool Interlaced;
    TIOPNGFilter Filter;
    const char* Chunk;       // the IHDR as pngcheck prints it
    const char* Background;  // the bKGD likewise
};
void PrintTo(const PngWriteCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PNGWrite : public ::testing::TestWithParam<PngWriteCase> {};

// The file passes pngcheck, declares the expected colour type, ImageMagick decodes the pixels we
// meant, and our reader gives them back; pHYs, bKGD and the text chunks hold the record's values.
TEST_P(PNGWrite, PassesPngcheckAndReadsBackPixelExact) {
    const PngWriteCase& c = GetParam();
    REQUIRE_TOOL("pngcheck");
    REQUIRE_TOOL("convert");
    auto bmp = MakeSource(c.From);
    std::unique_ptr<TVLMask> mask;
    if (c.Mask)
        mask = rasteroracle::MakeMask(bmp->GetWidth(), bmp->GetHeight(), [](int x, int) { return x < 10 ? 0 : 255; });
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = c.Samples;
    p.BitsPerSample = c.Bits;
    p.PNG_Interlaced = c.Interlaced;
    p.PNG_Filter = c.Filter;
    p.PNG_Background = TRGB{10, 20, 30};  // red 30, green 20, blue 10
    p.DpiX = 300;
    p.DpiY = 150;
    p.PNG_TextKeys.Add("Title");
    p.PNG_TextValues.Add("Caf\xC3\xA9 au lait");  // Latin-1 holds it: tEXt
    p.PNG_TextKeys.Add("Comment");
    p.PNG_TextValues.Add("\xE6\x97\xA5\xE6\x9C\xAC");  // Latin-1 cannot: iTXt
    // Starts as true so that the assertion below holds only if WritePng really stored the writer's
    // flag.
    bool aborted = true;
    const std::vector<uint8_t> bytes = WritePng(*bmp, p, mask.get(), &aborted);
    ASSERT_FALSE(aborted);
    qmtest::TempDir dir;
    const std::string path = dir.File("out.png");
    qmtest::WriteFileBytes(path, bytes);

    int status = -1;
    const std::string check = Pngcheck(path, &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find(c.Chunk), std::string::npos) << check;
    EXPECT_NE(check.find("pHYs at offset"), std::string::npos) << check;
    // 300 dpi is 11811.02 pixels per metre and 150 dpi is 5905.5, which rounds up to 5906.
    EXPECT_NE(check.find("11811x5906 pixels/meter"), std::string::npos) << check;
    // The length proves the conversion to Latin-1: 5 for the keyword, 1 for the zero after it and
    // 12 for the text, where the accented letter takes one byte. In UTF-8 it would be 19.
    EXPECT_NE(check.find("length 18, keyword: Title"), std::string::npos) << check;
    EXPECT_NE(check.find("keyword: Comment\n    uncompressed, no language tag"), std::string::npos) << check;
    EXPECT_NE(check.find(c.Background), std::string::npos) << check;

    // The pixels we meant: the source's colours (grey levels for grey output), opaque where the
    // mask is 255; what a palette of quantised colours holds is read back from the file.
    RGBA want = rasteroracle::FromBitmap(*bmp);
    if (c.From == Source::RGB48)
        for (int y = 0; y < want.H; ++y)
            for (int x = 0; x < want.W; ++x) {
                // A 16-bit sample is expected to show as its high byte: at x = 1 the first term is
                // 1703, which gives 6. The expected pixels are stored as red, green, blue, alpha.
                const TRGB48 v = bmp->GetPixels_vl48RGB(x, y);
                uint8_t* px = &want.Px[(size_t(y) * want.W + x) * 4];
                px[0] = uint8_t(v.r >> 8);
                px[1] = uint8_t(v.g >> 8);
                px[2] = uint8_t(v.b >> 8);
            }
    if (c.From == Source::Grey16)
        for (int y = 0; y < want.H; ++y)
            for (int x = 0; x < want.W; ++x) {
                uint8_t* px = &want.Px[(size_t(y) * want.W + x) * 4];
                px[0] = px[1] = px[2] = uint8_t(bmp->GetPixels_vl16g(x, y) >> 8);
            }
    if (mask)
        for (int y = 0; y < want.H; ++y)
            for (int x = 0; x < want.W; ++x) want.Px[(size_t(y) * want.W + x) * 4 + 3] = uint8_t(mask->GetPixel(x, y));
    RGBA magick;
    ASSERT_TRUE(rasteroracle::MagickDecode(path, magick));
    // Only a photo reduced to a palette is inexact, since quantising changes its colours. For that
    // case pngcheck and the comparison of our reader with ImageMagick remain.
    const bool exact = c.From != Source::Photo || c.Samples != 1;
    if (exact) {
        // Transparent pixels of a palette file all take entry 0, the background.
        if (mask && c.Samples == 1)
            for (int y = 0; y < want.H; ++y)
                for (int x = 0; x < want.W; ++x)
                    if (mask->GetPixel(x, y) != 255) {
                        uint8_t* px = &want.Px[(size_t(y) * want.W + x) * 4];
                        px[0] = 30;
                        px[1] = 20;
                        px[2] = 10;  // red, green, blue of the background
                    }
        EXPECT_EQ(rasteroracle::Difference(magick, want, true), "");
    }
    PngRead back = ReadPng(bytes);
    ASSERT_FALSE(back.Aborted);
    // Our reader is compared with ImageMagick's decoding and not with the source, so the check
    // holds for the quantised palette as well. Alpha counts only when a mask was written.
    EXPECT_EQ(rasteroracle::Difference(rasteroracle::FromBitmap(*back.Bitmap), magick, c.Mask), "");
    EXPECT_EQ(back.Params->DpiX, 300);
    EXPECT_EQ(back.Params->DpiY, 150);
    EXPECT_EQ(back.Params->PNG_Interlaced, c.Interlaced);
    EXPECT_EQ(back.Params->PNG_TextKeys.Text(), p.PNG_TextKeys.Text());
    EXPECT_EQ(back.Params->PNG_TextValues.Text(), p.PNG_TextValues.Text());
    // The background comes back as the output holds it: a colour, or its grey level.
    if (c.Samples != 1 && c.Bits != 1) {
        // Palette files and 1-bit files match neither branch, so their background is not compared
        // after reading back; for them only pngcheck's text is looked at.
        EXPECT_EQ(back.Params->PNG_Background, (TRGB{10, 20, 30}));
    } else if (c.From == Source::Grey || c.From == Source::Grey16) {
        // 21 is the 0x15 that pngcheck prints for 8-bit grey; at 16 bits the byte is repeated as
        // 0x1515.
        EXPECT_EQ(back.Params->PNG_Background, (TRGB{21, 21, 21}));
    }
    // The comparisons above see only the high byte of each sample. A native read keeps all 16
    // bits: at x = 1, y = 5 the sample is 1836, or 0x072C, and the 0x2C must survive.
    if (c.From == Source::Grey16 && c.Bits == 16) {
        back = ReadPng(bytes, /*Native=*/true);
        ASSERT_EQ(back.Bitmap->PixelFormat(), vl16g);
        for (int x = 0; x < bmp->GetWidth(); ++x)
            EXPECT_EQ(back.Bitmap->GetPixels_vl16g(x, 5), bmp->GetPixels_vl16g(x, 5)) << x;
    }
}

// 8-bit background values are widened by repeating the byte, so red 30 (0x1e) is 0x1e1e in the
// 16-bit cases. The function at the end turns Name into part of the test name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PNGWrite,
    ::testing::Values(PngWriteCase{"RGB", Source::Photo, 3, 8, false, false, ioPNG_FILTER_NONE,
                                   "24-bit RGB, non-interlaced", "red = 0x001e, green = 0x0014, blue = 0x000a"},
                      PngWriteCase{"RGBInterlacedPaeth", Source::Photo, 3, 8, false, true, ioPNG_FILTER_PAETH,
                                   "24-bit RGB, interlaced", "red = 0x001e, green = 0x0014, blue = 0x000a"},
                      PngWriteCase{"RGBAFromMask", Source::Photo, 3, 8, true, false, ioPNG_FILTER_SUB,
                                   "32-bit RGB+alpha, non-interlaced", "red = 0x001e, green = 0x0014, blue = 0x000a"},
                      PngWriteCase{"RGB16From48", Source::RGB48, 3, 8, false, false, ioPNG_FILTER_NONE,
                                   "48-bit RGB, non-interlaced", "red = 0x1e1e, green = 0x1414, blue = 0x0a0a"},
                      PngWriteCase{"RGBA16From48", Source::RGB48, 3, 8, true, true, ioPNG_FILTER_NONE,
                                   "64-bit RGB+alpha, interlaced", "red = 0x1e1e, green = 0x1414, blue = 0x0a0a"},
                      PngWriteCase{"PaletteQuantised", Source::Photo, 1, 8, false, false, ioPNG_FILTER_NONE,
                                   "8-bit palette, non-interlaced", "bKGD at offset"},
                      PngWriteCase{"PaletteExact", Source::FewColours, 1, 8, false, true, ioPNG_FILTER_NONE,
                                   "8-bit palette, interlaced", "bKGD at offset"},
                      PngWriteCase{"PaletteOfAPaletteBitmap", Source::Palette, 1, 8, false, false, ioPNG_FILTER_NONE,
                                   "8-bit palette, non-interlaced", "bKGD at offset"},
                      PngWriteCase{"PaletteWithMask", Source::FewColours, 1, 8, true, false, ioPNG_FILTER_NONE,
                                   "8-bit palette, non-interlaced", "index = 0"},
                      PngWriteCase{"Colour16BitPaletteAt8", Source::FewColours, 1, 16, false, false, ioPNG_FILTER_NONE,
                                   "8-bit palette, non-interlaced", "bKGD at offset"},
                      PngWriteCase{"Grey8", Source::Grey, 1, 8, false, false, ioPNG_FILTER_SUB,
                                   "8-bit grayscale, non-interlaced", "gray = 0x0015"},
                      PngWriteCase{"Grey16KeepsBothBytes", Source::Grey16, 1, 16, false, false, ioPNG_FILTER_NONE,
                                   "16-bit grayscale, non-interlaced", "gray = 0x1515"},
                      PngWriteCase{"Grey1", Source::BlackWhite, 1, 1, false, true, ioPNG_FILTER_NONE,
                                   "1-bit grayscale, interlaced", "gray = 0x0000"},
                      PngWriteCase{"TwoColoursAt1Bit", Source::BlackWhite, 3, 1, false, false, ioPNG_FILTER_NONE,
                                   "1-bit grayscale, non-interlaced", "gray = 0x0000"}),
    [](const ::testing::TestParamInfo<PngWriteCase>& i) { return std::string(i.param.Name); });

TEST(PNGWriteRecord, OddDepthsBecome8BitsAndPairsFollowTheShorterList) {
    auto b = MakeSource(Source::Grey);
    TIOParamsVals p(nullptr);
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 4;
    p.PNG_TextKeys.Add("One");
    p.PNG_TextKeys.Add("Two");
    p.PNG_TextValues.Add("first");
    PngRead r = ReadPng(WritePng(*b, p));
    // The writer corrects the caller's record as well, so after the call it tells the depth that
    // was really written. The second key has no value and is dropped with no error.
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(r.Params->BitsPerSample, 8);
    ASSERT_EQ(r.Params->PNG_TextKeys.Count(), 1);
    EXPECT_EQ(r.Params->PNG_TextKeys[0], "One");
    EXPECT_EQ(r.Params->PNG_TextValues[0], "first");
}

TEST(PNGWriteRecord, AFullMaskWritesNoAlpha) {
    auto b = MakeSource(Source::Photo);
    auto m = rasteroracle::MakeMask(b->GetWidth(), b->GetHeight(), [](int, int) { return 255; });
    // The test depends on the mask being marked Full, so that is asserted first; otherwise a
    // failure could come from the helper and not from the writer.
    ASSERT_TRUE(m->Full);
    TIOParamsVals p(nullptr);
    PngRead r = ReadPng(WritePng(*b, p, m.get()));
    EXPECT_EQ(r.Params->SamplesPerPixel, 3);
    EXPECT_FALSE(r.Bitmap->GetHasAlphaChannel());
}

// A stream that takes only the first Limit bytes.
class ShortStream : public plat::TMemoryStream {
public:
    explicit ShortStream(int64_t Limit) : FLimit(Limit) {}
    // Cuts the request to the room left and answers the shorter count, which is how the writer
    // learns of the failure. With a limit of 100, a write of 20 bytes at position 90 stores 10.
    // Beyond the limit the room is negative and is taken as 0.
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t n = std::max<int64_t>(0, std::min(Count, FLimit - Position()));
        return plat::TMemoryStream::Write(Buffer, n);
    }

private:
    int64_t FLimit;
};

TEST(PNGWriteRecord, AShortWriteSetsTheAbortFlagAndStops) {
    auto b = rasteroracle::MakePhoto(300, 300);
    TIOParamsVals p(nullptr);
    ShortStream s(100);
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    int rows = 0;
    // Counts the progress events. Fewer events than rows shows that the writer stopped early and
    // did not run through the whole picture after the failed write. The failure must arrive
    // through the flag and not as an exception.
    pr.ProgressEvent = [&](plat::TObject*, int) { ++rows; };
    EXPECT_NO_THROW(WritePNGStream(s, *b, p, pr, nullptr));
    EXPECT_TRUE(abort);
    EXPECT_LT(rows, b->GetHeight());
}

}  // namespace
}  // namespace velbrin
