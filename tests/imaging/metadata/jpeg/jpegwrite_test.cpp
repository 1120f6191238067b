// The JPEG writer, checked with djpeg and cjpeg: decoded pixels close to the source, the same
// quantisation tables cjpeg makes for the quality, header segments by colour space, density, and
// the kept segments written in order.
#include "imaging/metadata/jpeg/jpegwrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// The gradients in MakePicture stay within a byte only at this size: the steepest, x * 4, reaches
// 252 at x = 63 and would wrap to 0 at x = 64. A larger picture would gain hard edges that cost
// PSNR. The width is also a multiple of 8, so a one-bit row fills whole bytes.
constexpr int kW = 64, kH = 48;

// Expected picture in red, green, blue order per pixel.
struct Rgb {
    std::vector<uint8_t> Samples;
};

// A smooth picture in the given format (vl24RGB, vl8g, or vl1g in 8 x 8 squares) and the colours
// each pixel stands for.
std::unique_ptr<TVLBitmap> MakePicture(TVLPixelFormat Format, Rgb& Colours) {
    auto Bmp = std::make_unique<TVLBitmap>(kW, kH, Format);
    Colours.Samples.assign(size_t(kW) * kH * 3, 0);
    for (int y = 0; y < kH; ++y) {
        uint8_t* Row = Bmp->GetScanLine(y);
        for (int x = 0; x < kW; ++x) {
            // Three bytes per pixel with no row padding, unlike the bitmap, whose rows are fetched
            // through GetScanLine. Pixel x = 2, y = 1 starts at (64 + 2) * 3 = 198.
            uint8_t* C = &Colours.Samples[(size_t(y) * kW + x) * 3];
            if (Format == vl24RGB) {
                const uint8_t R = uint8_t((x + y) * 2), G = uint8_t(y * 5), B = uint8_t(x * 4);
                // The bitmap row holds blue first, while Colours holds red first, the order of a
                // P6 file. Mixing the two up would swap red and blue in every comparison.
                Row[ptrdiff_t(3) * x] = B, Row[ptrdiff_t(3) * x + 1] = G, Row[ptrdiff_t(3) * x + 2] = R;
                C[0] = R, C[1] = G, C[2] = B;
            } else if (Format == vl8g) {
                const uint8_t V = uint8_t(x * 2 + y);
                Row[x] = V;
                C[0] = C[1] = C[2] = V;
            } else {
                // Squares alternate in both directions: x = 8, y = 0 gives 1 and is black, x = 8,
                // y = 8 gives 2 and is white.
                const bool White = ((x / 8) + (y / 8)) % 2 == 0;
                // The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x20. Both
                // branches write the bit, so the result does not depend on what the new bitmap
                // held.
                if (White)
                    Row[x / 8] |= uint8_t(0x80 >> (x % 8));
                else
                    Row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
                C[0] = C[1] = C[2] = White ? 255 : 0;
            }
        }
    }
    return Bmp;
}

// Peak signal-to-noise ratio in dB from the mean squared difference. If every sample is off by 8,
// the mean is 64 and the result about 30.1. Different sizes or empty input give 0, which fails any
// positive limit, so a truncated decode cannot pass.
double Psnr(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size() || A.empty()) return 0;
    double Sum = 0;
    for (size_t i = 0; i < A.size(); ++i) Sum += (double(A[i]) - B[i]) * (double(A[i]) - B[i]);
    // Identical samples would divide by zero below; 99 stands above every limit used here.
    if (Sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (Sum / double(A.size())));
}

// Samples of a binary P5/P6 file.
std::vector<uint8_t> PnmSamples(const std::vector<uint8_t>& B, int& Channels) {
    // The header is read as four fields separated by white space: magic, width, height and maximum
    // value. Only the magic is kept, to tell colour from grey.
    size_t Pos = 0;
    int Fields = 0;
    std::string Magic;
    while (Pos < B.size() && Fields < 4) {
        while (Pos < B.size() && std::isspace(B[Pos])) ++Pos;
        std::string T;
        while (Pos < B.size() && !std::isspace(B[Pos])) T += char(B[Pos++]);
        if (Fields == 0) Magic = T;
        ++Fields;
    }
    // Exactly one white space byte ends the header. Skipping more would eat samples that happen to
    // have the value of a space or newline.
    ++Pos;
    Channels = Magic == "P6" ? 3 : 1;
    // A header that runs to the end of the data yields no samples, which Psnr then scores as 0.
    if (Pos > B.size()) return {};
    return std::vector<uint8_t>(B.begin() + long(Pos), B.end());
}

std::vector<uint8_t> MemoryBytes(plat::TMemoryStream& S) {
    const auto* p = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(p, p + S.Size());
}

std::vector<uint8_t> DqtPayloads(const jpegtest::Structure& S) {
    // Joining the payloads makes the comparison independent of whether the tables share one DQT
    // segment or have one each. Their order still counts.
    std::vector<uint8_t> All;
    for (const auto& P : jpegtest::PayloadsOf(S, 0xDB)) All.insert(All.end(), P.begin(), P.end());
    return All;
}

int SofMarker(const jpegtest::Structure& S, int& Components) {
    // Accepts baseline (C0), extended (C1) and progressive (C2) frames. Without one it returns 0
    // and leaves Components untouched, so callers set it to 0 first.
    for (const auto& Seg : S.Segments)
        if (Seg.Marker >= 0xC0 && Seg.Marker <= 0xC2 && Seg.Payload.size() >= 6) {
            // The frame header holds the precision (1 byte), height (2) and width (2) before the
            // component count, which puts the count at index 5.
            Components = Seg.Payload[5];
            return Seg.Marker;
        }
    return 0;
}

struct Written {
    std::vector<uint8_t> Data;
    bool Aborted = false;
    // Each value passed to the progress event, in order of arrival.
    std::vector<int> Percents;
};

// Runs the writer into a memory stream and copies out what the checks need, since the stream and
// the abort flag end with this call.
Written Write(TVLBitmap& Bmp, TIOParamsVals& Params, bool PresetAbort = false) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{PresetAbort};
    TProgressRec Progress;
    // The writer reports failure through this flag, so it is read back only after the call.
    Progress.AbortFlag = &Abort;
    Written W;
    Progress.ProgressEvent = [&W](plat::TObject*, int Per) { W.Percents.push_back(Per); };
    WriteJPegStream(Stream, Bmp, Params, Progress);
    W.Data = MemoryBytes(Stream);
    W.Aborted = Abort;
    return W;
}

// --- pixels, tables and options ------------------------------------------------------------------

struct EncodeCase {
    const char* Name;
    TVLPixelFormat Format;
    TIOJPEGColorspace Space;
    int Quality;
    bool Progressive, Optimal;
    int Smooth;
    TIOJPEGDctMethod Dct;
    // Lowest accepted PSNR in dB. The limits are lower where more loss is expected: low quality,
    // smoothing, and the hard edges of the one-bit squares.
    double MinPsnr;
};

const EncodeCase kEncodeCases[] = {
    {"rgb24 ycbcr q75", vl24RGB, ioJPEG_YCbCr, 75, false, false, 0, ioJPEG_ISLOW, 30},
    {"rgb24 ycbcr q95 progressive optimal fast", vl24RGB, ioJPEG_YCbCr, 95, true, true, 0, ioJPEG_IFAST, 33},
    {"rgb24 ycbcr q30 optimal smoothed float", vl24RGB, ioJPEG_YCbCr, 30, false, true, 40, ioJPEG_FLOAT, 25},
    {"rgb24 stored rgb q90", vl24RGB, ioJPEG_RGB, 90, false, false, 0, ioJPEG_ISLOW, 33},
    {"rgb24 grey q85 progressive", vl24RGB, ioJPEG_GRAYLEV, 85, true, false, 0, ioJPEG_ISLOW, 33},
    {"grey8 ycbcr q80", vl8g, ioJPEG_YCbCr, 80, false, false, 0, ioJPEG_ISLOW, 33},
    {"bilevel ycbcr q90", vl1g, ioJPEG_YCbCr, 90, false, false, 0, ioJPEG_ISLOW, 25},
    {"bilevel grey q60 progressive", vl1g, ioJPEG_GRAYLEV, 60, true, true, 0, ioJPEG_ISLOW, 20},
};

TEST(JpegWrite, DecodesCloseToSourceWithTheTablesOfTheQuality) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("cjpeg");
    for (const EncodeCase& C : kEncodeCases) {
        SCOPED_TRACE(C.Name);
        Rgb Colours;
        auto Bmp = MakePicture(C.Format, Colours);
        TIOParamsVals Params(nullptr);
        Params.JPEG_ColorSpace = C.Space;
        Params.JPEG_Quality = C.Quality;
        Params.JPEG_Progressive = C.Progressive;
        Params.JPEG_OptimalHuffman = C.Optimal;
        Params.JPEG_Smooth = C.Smooth;
        Params.JPEG_DCTMethod = C.Dct;
        const Written W = Write(*Bmp, Params);
        ASSERT_FALSE(W.Aborted);
        EXPECT_EQ(Bmp->GetPixelFormat(), C.Format);  // the caller's bitmap is not converted
        ASSERT_FALSE(W.Percents.empty());
        // Progress has to finish at 100, whatever steps came before.
        EXPECT_EQ(W.Percents.back(), 100);

        const jpegtest::Structure S = jpegtest::Parse(W.Data);
        ASSERT_TRUE(S.Valid);
        int Components = 0;
        // Optimal Huffman tables do not change the frame type: the q30 case sets them without
        // progressive and still expects C0.
        EXPECT_EQ(SofMarker(S, Components), C.Progressive ? 0xC2 : 0xC0);
        EXPECT_EQ(Components, C.Space == ioJPEG_GRAYLEV ? 1 : 3);

        qmtest::TempDir Dir;
        qmtest::WriteFileBytes(Dir.File("ours.jpg"), W.Data);
        // The decoder is an independent program, so an error shared by this library's writer and
        // reader cannot hide. A file it rejects fails here by exit status.
        ASSERT_EQ(
            qmtest::RunCommand("djpeg -pnm -outfile '" + Dir.File("ours.pnm") + "' '" + Dir.File("ours.jpg") + "'"), 0);
        int Channels = 0;
        const std::vector<uint8_t> Decoded = PnmSamples(qmtest::ReadFileBytes(Dir.File("ours.pnm")), Channels);
        std::vector<uint8_t> Expected;
        if (C.Space == ioJPEG_GRAYLEV) {
            ASSERT_EQ(Channels, 1);
            // A grey file is compared with the luma of the source colours. For x = 0, y = 10 the
            // colours are 20, 50, 0, and 5.98 + 29.35 rounds to 35.
            for (size_t i = 0; i < Colours.Samples.size(); i += 3)
                Expected.push_back(uint8_t(std::lround(0.299 * Colours.Samples[i] + 0.587 * Colours.Samples[i + 1] +
                                                       0.114 * Colours.Samples[i + 2])));
        } else {
            ASSERT_EQ(Channels, 3);
            Expected = Colours.Samples;
        }
        EXPECT_GT(Psnr(Decoded, Expected), C.MinPsnr);

        // cjpeg's tables for the same quality (baseline-limited) and stored colour space
        std::vector<uint8_t> Ppm = qmtest::ReadFileBytes(Dir.File("ours.pnm"));
        // The colour space must match because it decides which tables the file carries: a grey
        // file needs no chrominance table.
        const std::string Option = C.Space == ioJPEG_GRAYLEV ? "-grayscale" : C.Space == ioJPEG_RGB ? "-rgb" : "";
        // The decoded picture serves as input because the tables follow from the quality setting,
        // not from the pixels.
        qmtest::WriteFileBytes(Dir.File("in.pnm"), Ppm);
        ASSERT_EQ(qmtest::RunCommand("cjpeg -baseline -quality " + std::to_string(C.Quality) + " " + Option +
                                     " -outfile '" + Dir.File("ref.jpg") + "' '" + Dir.File("in.pnm") + "'"),
                  0);
        const jpegtest::Structure Ref = jpegtest::Parse(qmtest::ReadFileBytes(Dir.File("ref.jpg")));
        ASSERT_TRUE(Ref.Valid);
        EXPECT_EQ(DqtPayloads(S), DqtPayloads(Ref));
    }
}

TEST(JpegWrite, HeaderSegmentsByColourSpace) {
    struct Case {
        TIOJPEGColorspace Space;
        bool Jfif, Adobe;
        int Components;
    };
    // JFIF covers grey and YCbCr, so the other spaces need the Adobe segment to tell decoders what
    // the components mean. CMYK is the one case that expects both.
    const Case Cases[] = {
        {ioJPEG_GRAYLEV, true, false, 1}, {ioJPEG_YCbCr, true, false, 3}, {ioJPEG_CMYK, true, true, 4},
        {ioJPEG_YCbCrK, false, true, 4},  {ioJPEG_RGB, false, true, 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(int(C.Space));
        Rgb Colours;
        auto Bmp = MakePicture(vl24RGB, Colours);
        TIOParamsVals Params(nullptr);
        Params.JPEG_ColorSpace = C.Space;
        const Written W = Write(*Bmp, Params);
        ASSERT_FALSE(W.Aborted);
        const jpegtest::Structure S = jpegtest::Parse(W.Data);
        ASSERT_TRUE(S.Valid);
        bool Jfif = false, Adobe = false;
        for (const auto& Seg : S.Segments) {
            // The explicit length 5 keeps the zero byte in the string; built from the bare literal
            // it would end after "JFIF".
            Jfif |= Seg.Marker == 0xE0 && jpegtest::StartsWith(Seg.Payload, std::string("JFIF\0", 5));
            Adobe |= Seg.Marker == 0xEE && jpegtest::StartsWith(Seg.Payload, "Adobe");
        }
        EXPECT_EQ(Jfif, C.Jfif);
        EXPECT_EQ(Adobe, C.Adobe);
        int Components = 0;
        // Only the component count matters here, so the returned marker is dropped.
        SofMarker(S, Components);
        EXPECT_EQ(Components, C.Components);
    }
}

TEST(JpegWrite, CMYKRowsGoThroughTheColourHook) {
    Rgb Colours;
    auto Bmp = MakePicture(vl24RGB, Colours);
    TIOParamsVals Params(nullptr);
    Params.JPEG_ColorSpace = ioJPEG_CMYK;
    Params.JPEG_Quality = 95;
    const Written W = Write(*Bmp, Params);
    ASSERT_FALSE(W.Aborted);

    // Read back as stored CMYK samples and compare with the hook's conversion of the source.
    plat::TMemoryStream In;
    In.WriteBuffer(W.Data.data(), int64_t(W.Data.size()));
    // Writing leaves the position at the end, so the reader would find no data without this.
    In.SetPosition(0);
    TVLBitmap Back;
    TIOParamsVals ReadParams(nullptr);
    // Asks for the samples in the file's own format. Conversion to RGB on reading would hide what
    // was stored; the vlCMYK check below confirms it did not happen.
    ReadParams.IsNativePixelFormat = true;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ReadJPegStream(In, /*TablesStream=*/nullptr, Back, ReadParams, Progress, /*Preview=*/false, /*KeepYCbCr=*/false,
                   /*ReadMetadata=*/false, /*InvertCMYK=*/false, /*FreeICCTransform=*/false, /*ReadICC=*/false,
                   /*LineCount=*/-1);
    ASSERT_FALSE(Abort);
    ASSERT_EQ(Back.GetPixelFormat(), vlCMYK);
    std::vector<uint8_t> Expected(size_t(kW) * kH * 4), Got;
    for (int y = 0; y < kH; ++y) {
        // Calls the default conversion directly on the untouched source rows, in the bitmap's
        // blue-first order, so the expected values come from the same hook the writer should use.
        VLDefaultConvertColorFunction(Bmp->GetScanLine(y), vlcmsBGR, &Expected[size_t(y) * kW * 4], vlcmsCMYK, kW,
                                      nullptr);
        const uint8_t* Row = Back.GetScanLine(y);
        Got.insert(Got.end(), Row, Row + ptrdiff_t(kW) * 4);
    }
    EXPECT_GT(Psnr(Got, Expected), 30);
}

TEST(JpegWrite, DensityInDotsPerInch) {
    struct Case {
        int32_t DpiX, DpiY;
        int ExpectX, ExpectY;
    };
    // A zero falls back to the default for its own axis only; the other axis keeps its value.
    const Case Cases[] = {
        {72, 96, 72, 96},
        {0, 150, gDefaultDPIX, 150},
        {200, 0, 200, gDefaultDPIY},
        {70000, 1, 70000 % 65536, 1},  // the field holds 16 bits
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.DpiX);
        Rgb Colours;
        auto Bmp = MakePicture(vl24RGB, Colours);
        TIOParamsVals Params(nullptr);
        Params.DpiX = C.DpiX;
        Params.DpiY = C.DpiY;
        const jpegtest::Structure S = jpegtest::Parse(Write(*Bmp, Params).Data);
        ASSERT_TRUE(S.Valid);
        ASSERT_FALSE(S.Segments.empty());
        const auto& P = S.Segments[0].Payload;
        ASSERT_EQ(S.Segments[0].Marker, 0xE0);
        // Twelve bytes reach the end of the densities: "JFIF" and a zero (0 to 4), version (5 and
        // 6), unit (7), horizontal density (8 and 9), vertical density (10 and 11).
        ASSERT_GE(P.size(), 12u);
        EXPECT_EQ(P[7], 1);  // dots per inch
        // The high byte comes first: 70000 % 65536 is 4464, stored as 17 and 112, and 17 * 256 +
        // 112 gives 4464 again.
        EXPECT_EQ((P[8] << 8) | P[9], C.ExpectX);
        EXPECT_EQ((P[10] << 8) | P[11], C.ExpectY);
    }
}

TEST(JpegWrite, KeptSegmentsSortedByteExactWithoutAPP14) {
    const std::vector<uint8_t> Com = {'n', 'o', 't', 'e'};
    // The length 29 counts the 28 characters of the identifier and its closing zero, which a bare
    // literal would lose.
    const std::string XmpText = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";
    const std::vector<uint8_t> Xmp(XmpText.begin(), XmpText.end());
    const std::vector<uint8_t> Exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    // After the zero-terminated identifier come the chunk number 1, the chunk count 1 and a single
    // byte of profile data.
    const std::vector<uint8_t> Icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9};
    const std::vector<uint8_t> Adobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};

    Rgb Colours;
    auto Bmp = MakePicture(vl24RGB, Colours);
    TIOParamsVals Params(nullptr);
    auto& L = *Params.JPEG_MarkerList;
    // The segments go in out of order, with XMP ahead of Exif, so a writer that merely copied the
    // list would fail.
    L.AddMarker(0xEE, Adobe.data(), uint16_t(Adobe.size()));
    L.AddMarker(0xFE, Com.data(), uint16_t(Com.size()));
    L.AddMarker(0xE1, Xmp.data(), uint16_t(Xmp.size()));
    L.AddMarker(0xE2, Icc.data(), uint16_t(Icc.size()));
    L.AddMarker(0xE1, Exif.data(), uint16_t(Exif.size()));
    const jpegtest::Structure S = jpegtest::Parse(Write(*Bmp, Params).Data);
    ASSERT_TRUE(S.Valid);

    std::vector<jpegtest::Segment> Kept;
    // The range includes APP14, so a copied Adobe segment would show up as an extra entry. APP0 is
    // left out because the library writes it itself.
    for (const auto& Seg : S.Segments)
        if ((Seg.Marker >= 0xE1 && Seg.Marker <= 0xEF) || Seg.Marker == 0xFE) Kept.push_back(Seg);
    // Exif precedes XMP although both are APP1 and XMP was added first, so sorting by marker
    // alone, keeping list order, is not enough.
    const std::vector<jpegtest::Segment> Expected = {{0xE1, Exif}, {0xE1, Xmp}, {0xE2, Icc}, {0xFE, Com}};
    EXPECT_EQ(Kept, Expected);
    EXPECT_EQ(S.Segments[0].Marker, 0xE0);  // the library's JFIF segment comes first

    REQUIRE_TOOL("djpeg");
    qmtest::TempDir Dir;
    qmtest::WriteFileBytes(Dir.File("m.jpg"), Write(*Bmp, Params).Data);
    EXPECT_EQ(qmtest::RunCommand("djpeg -outfile /dev/null '" + Dir.File("m.jpg") + "'"), 0);
}

// A stream that takes nothing.
class TRefusingStream : public plat::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    // Refuses by returning a count of 0 rather than by throwing, so the writer has to notice the
    // short count itself.
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, plat::TSeekOrigin) override { return 0; }
};

TEST(JpegWrite, FailuresSetTheAbortFlag) {
    struct Case {
        const char* Name;
        int Width;
        bool PresetAbort;
        size_t ExtraMarker;  // length of a COM segment in the marker list (0: none)
        bool Refusing;
        bool Throws;
    };
    // The length field has 16 bits and counts its own two: 65533 + 2 = 65535 just fits, 65534 + 2
    // = 65536 does not. Only the oversized segment is expected to throw; the other failures show
    // in the flag alone.
    const Case Cases[] = {
        {"empty bitmap", 0, false, 0, false, false},
        {"abort set before the call", kW, true, 0, false, false},
        {"kept segment longer than a segment holds", kW, false, 65534, false, true},
        {"kept segment of the largest size", kW, false, 65533, false, false},
        {"stream refusing writes", kW, false, 0, true, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Rgb Colours;
        // Width is tested only against zero: zero gives a default-constructed bitmap, anything
        // else the standard picture.
        auto Bmp = C.Width ? MakePicture(vl24RGB, Colours) : std::make_unique<TVLBitmap>();
        TIOParamsVals Params(nullptr);
        std::vector<uint8_t> Big(C.ExtraMarker, 'x');
        if (C.ExtraMarker) Params.JPEG_MarkerList->AddMarker(0xFE, Big.data(), uint16_t(Big.size()));
        plat::TMemoryStream Mem;
        TRefusingStream Refusing;
        // The cast gives both branches the common base type, which the conditional operator needs
        // to yield a reference.
        plat::TStream& Out = C.Refusing ? static_cast<plat::TStream&>(Refusing) : Mem;
        std::atomic<bool> Abort{C.PresetAbort};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        if (C.Throws) {
            EXPECT_THROW(WriteJPegStream(Out, *Bmp, Params, Progress), EVLJpegException);
        } else {
            EXPECT_NO_THROW(WriteJPegStream(Out, *Bmp, Params, Progress));
        }
        // The flag is expected for a thrown failure as well, so callers can rely on it whichever
        // way the call ends.
        const bool ShouldFail = C.Width == 0 || C.PresetAbort || C.Throws || C.Refusing;
        EXPECT_EQ(Abort.load(), ShouldFail);
        // These two cases must stop before the first byte. For the oversized segment nothing is
        // checked about bytes already written.
        if (C.Width == 0 || C.PresetAbort) {
            EXPECT_EQ(Mem.Size(), 0);
        }
        if (!ShouldFail) {
            EXPECT_TRUE(jpegtest::Parse(MemoryBytes(Mem)).Valid);
        }
    }
}

}  // namespace
