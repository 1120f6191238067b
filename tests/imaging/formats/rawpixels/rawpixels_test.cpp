// Headerless raw pixels against ImageMagick's raw coders (rgb, bgr, gray, cmyk; 8 and 16 bits;
// interleaved and planar), the layout cases, and the metafile content tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/metafile/metafileprobe.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace velbrin {
namespace {

// Takes the bitmap through the raw writer into memory and returns the bytes. A raised abort flag
// is reported by EXPECT rather than ASSERT, since ASSERT needs a function that returns void; the
// caller still gets whatever was written.
std::vector<uint8_t> WriteRaw(TVLBitmap& Bitmap, TIOParamsVals& Params) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLRealRAWWriteStream(Stream, Bitmap, Params, Progress);
    EXPECT_FALSE(Abort.load());
    return qmtest::StreamBytes(Stream);
}

// The counterpart of WriteRaw. Raw pixels carry no size or format, so each caller allocates Bitmap
// with both before the call. A failure comes back as false instead of failing the test here,
// because some tests expect it.
bool ReadRaw(const std::vector<uint8_t>& Bytes, TVLBitmap& Bitmap, TIOParamsVals& Params) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, Bytes);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLRealRAWReadStream(Stream, Bitmap, Params, Progress);
    return !Abort;
}

// The three channels keep to separate ranges, so a byte in the output tells its channel: blue 0 to
// 21, green 100 to 102, red 200 to 212. TRGB lists blue first; pixel (2, 1) is blue 21, green 102,
// red 212.
void FillThreeByTwo(TVLBitmap& b) {
    b.Allocate(3, 2, vl24RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            b.SetPixels_vl24RGB(x, y, TRGB{uint8_t(10 * x + y), uint8_t(100 + x), uint8_t(200 + 10 * y + x)});
}

TEST(RawPixels, DefaultsWriteRedGreenBlueWithoutPadding) {
    TVLBitmap b;
    FillThreeByTwo(b);
    TIOParamsVals p(nullptr);
    const std::vector<uint8_t> f = WriteRaw(b, p);
    // 3 pixels of 3 bytes make a row of 9, and two rows give 18.
    ASSERT_EQ(f.size(), 18u);
    EXPECT_EQ(f[0], 200);  // red of (0, 0)
    EXPECT_EQ(f[1], 100);
    EXPECT_EQ(f[2], 0);
    // The alignment counts bits: 32 bits are 4 bytes, so the row of 9 bytes grows to 12 and the
    // file to 24.
    p.BMPRAW_RowAlign = 32;
    const std::vector<uint8_t> g = WriteRaw(b, p);
    ASSERT_EQ(g.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(g.begin() + 9, g.begin() + 12), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(g[12], 210);  // the second row starts after the padding
}

// A row alignment that is not a whole number of bytes once gave rows of no bytes (4 bits) or too
// few (12): both ways the stream is refused, nothing read or written; 16 bits pad to even rows.
TEST(RawPixels, RowAlignmentsOfPartBytesAreRefused) {
    TVLBitmap b;
    FillThreeByTwo(b);
    // 16 is the accepted case beside the two refused ones, so a check that refused every alignment
    // would fail too.
    for (const int32_t Align : {4, 12, 16}) {
        SCOPED_TRACE(Align);
        const bool Whole = Align % 8 == 0;
        TIOParamsVals p(nullptr);
        p.BMPRAW_RowAlign = Align;
        // The write is spelled out here because WriteRaw expects the abort flag to stay clear, and
        // 4 and 12 must raise it.
        plat::TMemoryStream Out;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        VLRealRAWWriteStream(Out, b, p, Progress);
        EXPECT_EQ(Abort.load(), !Whole);
        // At 16 bits the 9-byte row is padded to 10, so two rows take 20 bytes; a refusal must
        // come before the first byte is written.
        EXPECT_EQ(Out.Size(), Whole ? 20 : 0);
        // An empty text means the alignment is accepted, so it has to agree with what the reader
        // and writer do.
        EXPECT_EQ(VLRawRowAlignRefusal(p).empty(), Whole);
        TVLBitmap r(3, 2, vl24RGB);
        EXPECT_EQ(ReadRaw(std::vector<uint8_t>(20, 7), r, p), Whole);
        if (Whole) {
            EXPECT_EQ(r.GetPixels(2, 1), (TRGB{7, 7, 7}));
        }
    }
}

TEST(RawPixels, PlanarOrderAndTheHeaderSkip) {
    TVLBitmap b;
    FillThreeByTwo(b);
    TIOParamsVals p(nullptr);
    p.BMPRAW_Planes = plPlanar;
    p.BMPRAW_ChannelOrder = coBGR;
    // Pixel (0, 0) has blue 0, green 100 and red 200, so the first byte alone shows which plane
    // leads.
    EXPECT_EQ(WriteRaw(b, p)[0], 0);  // blue plane first
    TVLBitmap d(1, 1, vl48RGB);
    d.SetPixels_vl48RGB(0, 0, TRGB48{0x1111, 0x2222, 0x3333});
    p.BMPRAW_ChannelOrder = coRGB;
    const std::vector<uint8_t> f = WriteRaw(d, p);
    ASSERT_EQ(f.size(), 6u);
    // The channel order works the other way round for 48-bit pixels: coRGB puts blue first here,
    // while coBGR did so for the 24-bit bitmap above. Both bytes of each sample are equal, so byte
    // order plays no part in this check.
    EXPECT_EQ(f[0], 0x33);  // blue plane first for vl48RGB with coRGB
    // Reading after a 512-byte header.
    TIOParamsVals q(nullptr);
    q.BMPRAW_HeaderSize = 512;
    // 0xEE (238) occurs in no channel of the test picture, so a header byte taken for a pixel
    // would show.
    std::vector<uint8_t> In(512, 0xEE);
    // WriteRaw takes its parameters by non-const reference, which a plain temporary cannot bind
    // to; the dereferenced pointer can, and the object lives until the call has returned.
    const std::vector<uint8_t> Data = WriteRaw(b, *std::make_unique<TIOParamsVals>(nullptr));
    In.insert(In.end(), Data.begin(), Data.end());
    TVLBitmap r(3, 2, vl24RGB);
    ASSERT_TRUE(ReadRaw(In, r, q));
    EXPECT_EQ(qmtest::BitmapRGBA(r), qmtest::BitmapRGBA(b));
    // A Lab bitmap reads nothing; a short stream sets the abort flag.
    TVLBitmap lab(1, 1, vlCIELab);
    lab.SetPixels_vlCIELab(0, 0, TCIELab{1, 2, 3});
    TIOParamsVals d0(nullptr);
    // An unsupported pixel format is not an abort: the read reports success and leaves the pixel
    // as it was.
    EXPECT_TRUE(ReadRaw({9, 9, 9}, lab, d0));
    EXPECT_EQ(lab.GetPixels_vlCIELab(0, 0), (TCIELab{1, 2, 3}));
    // The 3 by 2 bitmap needs 18 bytes and gets 3.
    EXPECT_FALSE(ReadRaw({1, 2, 3}, r, d0));
}

struct TMagickCase {
    const char* Name;
    const char* Coder;  // ImageMagick's raw coder
    int32_t Depth;
    bool Planar;
    TVLPixelFormat Format;
    // The order our side needs to match Coder, which is not always the one of the same name: the
    // 16-bit rgb cases use coBGR, as 48-bit pixels take the setting in reverse.
    TIOBMPRAWChannelOrder Order;
    const char* Canonical;  // the interleaved coder the samples are compared in
};

// The samples of a bitmap in the canonical coder's order (rgb: red, green, blue; gray; cmyk: the
// four bytes), 16-bit little-endian.
std::vector<uint8_t> Samples(TVLBitmap& b) {
    std::vector<uint8_t> Out;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x) switch (b.PixelFormat()) {
                case vl24RGB: {
                    const TRGB c = b.GetPixels_vl24RGB(x, y);
                    Out.insert(Out.end(), {c.r, c.g, c.b});
                    break;
                }
                case vl48RGB: {
                    const TRGB48 c = b.GetPixels_vl48RGB(x, y);
                    // Low byte first, to match the files ImageMagick writes with -endian LSB.
                    for (uint16_t v : {c.r, c.g, c.b}) Out.insert(Out.end(), {uint8_t(v), uint8_t(v >> 8)});
                    break;
                }
                case vl8g: Out.push_back(b.GetPixels_vl8(x, y)); break;
                case vl16g: {
                    const uint16_t v = b.GetPixels_vl16g(x, y);
                    Out.insert(Out.end(), {uint8_t(v), uint8_t(v >> 8)});
                    break;
                }
                case vlCMYK: {
                    const TCMYK c = b.GetPixels_vlCMYK(x, y);
                    Out.insert(Out.end(), {c.c, c.m, c.y, c.k});
                    break;
                }
                // Other formats add nothing, so a new case in such a format would fail against its
                // non-empty canonical file until it is handled here.
                default: break;
            }
    return Out;
}

TEST(RawPixels, ImageMagickRawCodersReadAndWriteTheSameBytes) {
    REQUIRE_TOOL("convert");
    const TMagickCase Cases[] = {
        {"rgb 8", "rgb", 8, false, vl24RGB, coRGB, "rgb"},         {"bgr 8", "bgr", 8, false, vl24RGB, coBGR, "rgb"},
        {"rgb 8 planar", "rgb", 8, true, vl24RGB, coRGB, "rgb"},   {"rgb 16", "rgb", 16, false, vl48RGB, coBGR, "rgb"},
        {"rgb 16 planar", "rgb", 16, true, vl48RGB, coBGR, "rgb"}, {"gray 8", "gray", 8, false, vl8g, coRGB, "gray"},
        {"gray 16", "gray", 16, false, vl16g, coRGB, "gray"},      {"cmyk 8", "cmyk", 8, false, vlCMYK, coRGB, "cmyk"},
        {"cmyk 8 planar", "cmyk", 8, true, vlCMYK, coRGB, "cmyk"},
    };
    qmtest::TempDir Dir;
    const std::string Src = Dir.File("src.png");
    // The gradient runs from top to bottom, which leaves each row in one colour; the single green
    // point makes a mix-up of columns visible. The unequal sides, 7 and 5, do the same for swapped
    // width and height.
    ASSERT_EQ(qmtest::RunCommand("convert -size 7x5 gradient:'#ff2000-#0040ff' -fill '#30c050' -draw 'point 2,1' "
                                 "-depth 16 '" +
                                 Src + "'"),
              0);
    for (const TMagickCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const std::string Opts = " -depth " + std::to_string(c.Depth) + " -endian LSB" +
                                 (c.Planar ? " -interlace plane" : " -interlace none");
        // The same picture is written twice: once in the layout under test, and once interleaved
        // in the canonical order as the reference for the decoded samples.
        const std::string Layout = Dir.File("l.raw"), Canon = Dir.File("c.raw");
        // Command lines per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("convert '" + Src + "'" + Opts + " " + c.Coder + ":'" + Layout + "'"), 0);
        ASSERT_EQ(qmtest::RunCommand("convert '" + Src + "' -depth " + std::to_string(c.Depth) +
                                     // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
                                     " -endian LSB -interlace none " + c.Canonical + ":'" + Canon + "'"),
                  0);
        TVLBitmap b(7, 5, c.Format);
        TIOParamsVals p(nullptr);
        p.BMPRAW_Planes = c.Planar ? plPlanar : plInterleaved;
        p.BMPRAW_ChannelOrder = c.Order;
        const std::vector<uint8_t> L = qmtest::ReadFileBytes(Layout);
        ASSERT_TRUE(ReadRaw(L, b, p));
        // This check ties the reader to ImageMagick's view of the pixels. The round trip below
        // could not do so alone, because a channel swap made by both reader and writer would
        // cancel out.
        EXPECT_EQ(Samples(b), qmtest::ReadFileBytes(Canon));
        EXPECT_EQ(WriteRaw(b, p), L);
    }
}

TEST(Metafiles, SignaturesOfBothKinds) {
    // Stores the low n bytes of v at offset At, lowest first; 0x9AC6CDD7 becomes D7 CD C6 9A.
    auto Le = [](std::vector<uint8_t>& b, size_t At, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[At + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::vector<uint8_t> Emf(100, 0);
    Le(Emf, 0, 1, 4);
    Le(Emf, 40, 0x464D4520, 4);
    // The smallest bare header: the 9 at offset 2 is its size in 16-bit words, which makes 18
    // bytes.
    std::vector<uint8_t> Wmf(18, 0);
    Le(Wmf, 0, 1, 2);
    Le(Wmf, 2, 9, 2);
    // A 22-byte block goes in front of the bare header, 40 bytes in all. Only its first four bytes
    // are set, and the probe has to accept it with the rest zero.
    std::vector<uint8_t> Placeable(22, 0);
    Le(Placeable, 0, 0x9AC6CDD7, 4);
    Placeable.insert(Placeable.end(), Wmf.begin(), Wmf.end());
    // Differs from the accepted bare header in the size field alone, so that field must cause the
    // rejection.
    std::vector<uint8_t> Size10 = Wmf;
    Le(Size10, 2, 10, 2);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Emf, Wmf;
    };
    for (const Case& c :
         {Case{"enhanced", Emf, true, false}, Case{"bare", Wmf, false, true}, Case{"placeable", Placeable, false, true},
          Case{"header size 10", Size10, false, false}, Case{"short", {1, 0}, false, false}}) {
        plat::TMemoryStream S;
        qmtest::LoadStream(S, c.Bytes);
        EXPECT_EQ(VLEMFTryStream(S), c.Emf) << c.Name;
        EXPECT_EQ(VLWMFTryStream(S), c.Wmf) << c.Name;
        // Both probes must put the stream back, whether they match or not: the second runs
        // straight after the first with no rewind between them.
        EXPECT_EQ(S.Position(), 0) << c.Name;
    }
}

}  // namespace
}  // namespace velbrin
