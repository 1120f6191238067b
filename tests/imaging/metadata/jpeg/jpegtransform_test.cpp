// Lossless JPEG transforms checked against jpegtran with the same options: both results must be
// the same bytes (same coefficients, tables, sampling and entropy coding), and where jpegtran's
// request differs in form (its crop is not rounded up), the same decoded pixels (djpeg).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/metadata/jpeg/jpegtransform.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/testsupport.h"

namespace {

using namespace velbrin;
using Bytes = std::vector<uint8_t>;

struct Result {
    Bytes Data;
    bool Aborted = false;
};

Result Transform(const Bytes& In, TVLJpegTransform T, bool Grey = false, TVLJpegCopyMarkers Copy = jcCopyNone,
                 plat::TRect Cut = {}) {
    plat::TMemoryStream Source, Dest;
    if (!In.empty()) Source.WriteBuffer(In.data(), int64_t(In.size()));
    Source.SetPosition(0);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLJpegLosslessTransform(Source, Dest, Progress, T, Grey, Copy, Cut, false);
    Result R;
    const auto* P = static_cast<const uint8_t*>(Dest.Memory());
    R.Data.assign(P, P + Dest.Size());
    R.Aborted = Abort;
    return R;
}

Bytes Tool(const std::string& Command, const Bytes& In) {
    Bytes Out;
    EXPECT_EQ(qmtest::RunWithInput(Command, In, Out), 0) << Command;
    return Out;
}

Bytes Pixels(const Bytes& Jpeg) { return Tool("djpeg -pnm", Jpeg); }

// Width and height from the PNM header djpeg writes.
std::pair<int, int> PnmSize(const Bytes& Pnm) {
    int W = 0, H = 0;
    std::sscanf(reinterpret_cast<const char*>(Pnm.data()) + 2, "%d %d", &W, &H);
    return {W, H};
}

// A colour picture with detail in every block, compressed by cjpeg with the given sampling.
Bytes MakeJpeg(int W, int H, const std::string& Sample, const std::string& Extra = "") {
    std::string Header = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    Bytes Ppm(Header.begin(), Header.end());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Ppm.push_back(uint8_t(x * 5 + y * 3));
            Ppm.push_back(uint8_t((x * y) ^ (x * 7)));
            Ppm.push_back(uint8_t(255 - y * 4 + (x % 9) * 11));
        }
    return Tool("cjpeg -quality 80 -sample " + Sample + " " + Extra, Ppm);
}

// A four-component (CMYK) JPEG made with the library, which the command-line tools cannot make.
Bytes MakeCmykJpeg(int W, int H) {
    jpeg_compress_struct C{};
    jpeg_error_mgr E{};
    C.err = jpeg_std_error(&E);
    jpeg_create_compress(&C);
    unsigned char* Mem = nullptr;
    unsigned long Size = 0;
    jpeg_mem_dest(&C, &Mem, &Size);
    C.image_width = JDIMENSION(W);
    C.image_height = JDIMENSION(H);
    C.input_components = 4;
    C.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&C);
    jpeg_start_compress(&C, TRUE);
    std::vector<JSAMPLE> Row(size_t(W) * 4);
    for (int y = 0; y < H; ++y) {
        for (int i = 0; i < W * 4; ++i) Row[size_t(i)] = JSAMPLE(i * 3 + y);
        JSAMPROW P = Row.data();
        jpeg_write_scanlines(&C, &P, 1);
    }
    jpeg_finish_compress(&C);
    Bytes Out(Mem, Mem + Size);
    jpeg_destroy_compress(&C);
    std::free(Mem);
    return Out;
}

void RequireTools() {
    for (const char* T : {"jpegtran", "djpeg", "cjpeg"})
        if (!qmtest::ToolAvailable(T)) GTEST_SKIP() << T << " is not installed";
}

struct ToolCase {
    TVLJpegTransform T;
    bool Grey;
    const char* Options;  // jpegtran's options for the same request
};

const std::vector<ToolCase> kToolCases = {
    {jtHorizFlip, false, "-flip horizontal -trim"},
    {jtVertFlip, false, "-flip vertical -trim"},
    {jtTranspose, false, "-transpose"},
    {jtTransverse, false, "-transverse -trim"},
    {jtRotate90, false, "-rotate 90 -trim"},
    {jtRotate180, false, "-rotate 180 -trim"},
    {jtRotate270, false, "-rotate 270 -trim"},
    {jtNone, true, "-grayscale"},
    {jtRotate90, true, "-rotate 90 -trim -grayscale"},
    {jtTransverse, true, "-transverse -trim -grayscale"},
};

// Every transform on every sampling layout and on sizes that do and do not fill whole iMCUs.
TEST(JpegLosslessTransform, MatchesJpegtranOnEverySamplingAndSize) {
    RequireTools();
    struct Source {
        std::string Name;
        Bytes Data;
    };
    std::vector<Source> Sources = {
        {"4:2:0 100x60", MakeJpeg(100, 60, "2x2")},
        {"4:2:2 37x29", MakeJpeg(37, 29, "2x1")},
        {"4:4:0 45x50", MakeJpeg(45, 50, "1x2")},
        {"4:4:4 64x32", MakeJpeg(64, 32, "1x1")},
        {"grey 30x41", MakeJpeg(30, 41, "1x1", "-grayscale")},
        {"4:2:0 progressive 52x70", MakeJpeg(52, 70, "2x2", "-progressive")},
        {"4:2:0 restart intervals 90x45", MakeJpeg(90, 45, "2x2", "-restart 1")},
    };
    for (const char* Camera : {"jpeg/camera/Canon_PowerShot_S40.jpg", "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg",
                               "jpeg/camera/Fujifilm_FinePix_E500.jpg"}) {
        const std::string Path = qmtest::FixturePath(Camera);
        if (!Path.empty()) Sources.push_back({Camera, qmtest::ReadFileBytes(Path)});
    }
    for (const Source& S : Sources)
        for (const ToolCase& C : kToolCases) {
            SCOPED_TRACE(S.Name + " / " + C.Options);
            const Result Ours = Transform(S.Data, C.T, C.Grey);
            ASSERT_FALSE(Ours.Aborted);
            const Bytes Theirs = Tool(std::string("jpegtran -copy none ") + C.Options, S.Data);
            // Same blocks, tables and coder settings: jpegtran's very bytes.
            EXPECT_TRUE(Ours.Data == Theirs);
        }
    // Four components, off the iMCU grid; a grey result of CMYK is refused (see RefusalsSetTheAbortFlag).
    const Bytes Cmyk = MakeCmykJpeg(37, 29);
    for (const ToolCase& C : kToolCases) {
        if (C.Grey) continue;
        SCOPED_TRACE(std::string("CMYK 37x29 / ") + C.Options);
        const Result Ours = Transform(Cmyk, C.T, false);
        ASSERT_FALSE(Ours.Aborted);
        EXPECT_TRUE(Ours.Data == Tool(std::string("jpegtran -copy none ") + C.Options, Cmyk));
    }
}

// A result of several megabytes written into a memory stream, which grows many times on the way
// (past the size from which the C library maps a block on its own), holds the bytes that the same
// transform writes into a file, and those are jpegtran's.
TEST(JpegLosslessTransform, LargeResultInMemoryEqualsTheFileAndJpegtran) {
    RequireTools();
    const Bytes In = MakeJpeg(2400, 1600, "2x1", "-quality 98");
    ASSERT_GT(In.size(), size_t(2) << 20);
    qmtest::TempDir Tmp;
    const std::string Path = Tmp.File("out.jpg");
    for (const ToolCase& C :
         {ToolCase{jtRotate90, false, "-rotate 90 -trim"}, ToolCase{jtHorizFlip, false, "-flip horizontal -trim"}}) {
        SCOPED_TRACE(C.Options);
        const Result InMemory = Transform(In, C.T, false, jcCopyAll);
        ASSERT_FALSE(InMemory.Aborted);
        {
            plat::TMemoryStream Source;
            Source.WriteBuffer(In.data(), int64_t(In.size()));
            Source.SetPosition(0);
            plat::TFileStream Dest(Path, plat::fmCreate);
            std::atomic<bool> Abort{false};
            TProgressRec Progress;
            Progress.AbortFlag = &Abort;
            VLJpegLosslessTransform(Source, Dest, Progress, C.T, false, jcCopyAll, {}, false);
            ASSERT_FALSE(Abort.load());
        }
        EXPECT_TRUE(InMemory.Data == qmtest::ReadFileBytes(Path));
        EXPECT_TRUE(InMemory.Data == Tool(std::string("jpegtran -copy all ") + C.Options, In));
    }
}

// The worked sizes: a 4:2:0 picture has 16 x 16 iMCUs.
TEST(JpegLosslessTransform, ResultSizesFollowTheIMCUTrimming) {
    RequireTools();
    const Bytes Wide = MakeJpeg(100, 60, "2x2");
    const Bytes Square = MakeJpeg(100, 100, "2x2");
    struct Case {
        const char* Name;
        const Bytes& Src;
        TVLJpegTransform T;
        plat::TRect Cut;
        int W, H;
        const char* Crop;  // jpegtran's crop of the same whole-iMCU area, or nullptr
    };
    const std::vector<Case> Cases = {
        {"rotate 90 trims the new width only", Wide, jtRotate90, {}, 48, 100, nullptr},
        {"transpose trims nothing", Wide, jtTranspose, {}, 60, 100, nullptr},
        {"horizontal flip trims the width", Wide, jtHorizFlip, {}, 96, 60, nullptr},
        {"cut from the iMCU at or before the corner", Square, jtCut, {20, 20, 59, 59}, 48, 48, "48x48+16+16"},
        {"cut past the far edges is clipped", Square, jtCut, {40, 70, 500, 300}, 68, 36, "68x36+32+64"},
        {"cut near the right edge stops at the image", Square, jtCut, {80, 0, 99, 15}, 20, 16, "20x16+80+0"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Result Ours = Transform(C.Src, C.T, false, jcCopyNone, C.Cut);
        ASSERT_FALSE(Ours.Aborted);
        const Bytes P = Pixels(Ours.Data);
        EXPECT_EQ(PnmSize(P), std::make_pair(C.W, C.H));
        if (C.Crop) {
            EXPECT_EQ(P, Pixels(Tool(std::string("jpegtran -copy none -crop ") + C.Crop, C.Src)));
        }
    }
}

TEST(JpegLosslessTransform, FourQuarterTurnsOrTwoFlipsGiveBackTheSameCoefficients) {
    RequireTools();
    for (const char* Sample : {"2x2", "2x1", "1x1"}) {
        SCOPED_TRACE(Sample);
        const Bytes Src = MakeJpeg(64, 48, Sample);
        const Bytes Plain = Transform(Src, jtNone).Data;
        Bytes Turned = Src;
        for (int i = 0; i < 4; ++i) Turned = Transform(Turned, jtRotate90).Data;
        EXPECT_EQ(Turned, Plain);  // same encoder, same blocks: the same bytes
        EXPECT_EQ(Transform(Transform(Src, jtHorizFlip).Data, jtHorizFlip).Data, Plain);
        EXPECT_EQ(Transform(Transform(Src, jtTransverse).Data, jtTransverse).Data, Plain);
    }
}

// Segments copied as jpegtran copies them: on a camera's picture given a comment, and on a camera's
// picture as it came (its EXIF block first, no JFIF segment). The library's JFIF segment is left out
// exactly when the EXIF block comes first and is copied, as jpegtran does.
TEST(JpegLosslessTransform, SegmentCopyingFollowsTheOption) {
    RequireTools();
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_PowerShot_S40.jpg");
    REQUIRE_FIXTURE(AsCameraMadeIt, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    // A COM segment next to the camera's EXIF APP1.
    const Bytes Src = Tool("jpegtran -copy all -rotate 180", qmtest::ReadFileBytes(Camera));
    const Bytes WithComment = Tool("wrjpgcom -comment 'kept note'", Src);
    auto Markers = [](const Bytes& B) {
        std::vector<jpegtest::Segment> Kept;
        for (const auto& S : jpegtest::Parse(B).Segments)
            if (S.Marker == 0xFE || (S.Marker >= 0xE0 && S.Marker <= 0xEF)) Kept.push_back(S);
        return Kept;
    };
    auto Types = [](const std::vector<jpegtest::Segment>& M) {
        std::vector<uint8_t> T;
        T.reserve(M.size());
        for (const auto& S : M) T.push_back(S.Marker);
        return T;
    };
    const auto IsJfif = [](const jpegtest::Segment& S) {
        return S.Marker == 0xE0 && S.Payload.size() >= 5 && std::memcmp(S.Payload.data(), "JFIF", 5) == 0;
    };
    struct Case {
        TVLJpegCopyMarkers Copy;
        const char* Option;
    };
    // jpegtran also rewrites the sizes inside the EXIF block of a quarter turn, which ours leaves
    // to its own option: the second picture's segments are compared by type.
    struct Source {
        const char* Name;
        Bytes Data;
        bool SameBytes;
    };
    for (const Source& P : {Source{"with a comment", WithComment, true},
                            Source{"as the camera made it", qmtest::ReadFileBytes(AsCameraMadeIt), false}}) {
        SCOPED_TRACE(P.Name);
        const auto Before = Markers(P.Data);
        const bool ExifFirst = !Before.empty() && jpegtest::IsExif(Before.front());
        const bool HadComment =
            std::any_of(Before.begin(), Before.end(), [](const auto& S) { return S.Marker == 0xFE; });
        for (const Case& C : {Case{jcCopyNone, "none"}, Case{jcCopyComments, "comments"}, Case{jcCopyAll, "all"}}) {
            SCOPED_TRACE(C.Option);
            const Result Ours = Transform(P.Data, jtRotate90, false, C.Copy);
            ASSERT_FALSE(Ours.Aborted);
            const Bytes Theirs = Tool(std::string("jpegtran -rotate 90 -trim -copy ") + C.Option, P.Data);
            const auto M = Markers(Ours.Data);
            if (P.SameBytes)
                EXPECT_EQ(M, Markers(Theirs));
            else
                EXPECT_EQ(Types(M), Types(Markers(Theirs)));
            const bool HasExif = std::any_of(M.begin(), M.end(), jpegtest::IsExif);
            const bool HasComment = std::any_of(M.begin(), M.end(), [](const auto& S) { return S.Marker == 0xFE; });
            EXPECT_EQ(HasExif, C.Copy == jcCopyAll);
            EXPECT_EQ(HasComment, HadComment && C.Copy != jcCopyNone);
            EXPECT_EQ(std::count_if(M.begin(), M.end(), IsJfif), C.Copy == jcCopyAll && ExifFirst ? 0 : 1);
        }
    }
    // A multi-picture index (MPF APP2) locates pictures appended after this one, which the result
    // does not hold: it is left out even when every segment is copied.
    Bytes WithIndex(WithComment.begin(), WithComment.begin() + 2);
    const Bytes Index = jpegtest::MarkerSegment(0xE2, {'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    WithIndex.insert(WithIndex.end(), Index.begin(), Index.end());
    WithIndex.insert(WithIndex.end(), WithComment.begin() + 2, WithComment.end());
    WithIndex.insert(WithIndex.end(), WithComment.begin(), WithComment.end());  // the appended picture
    const Result Ours = Transform(WithIndex, jtRotate90, false, jcCopyAll);
    ASSERT_FALSE(Ours.Aborted);
    const auto M = Markers(Ours.Data);
    EXPECT_TRUE(std::none_of(M.begin(), M.end(), [](const auto& S) { return S.Marker == 0xE2; }));
    EXPECT_EQ(M, Markers(Transform(WithComment, jtRotate90, false, jcCopyAll).Data));
}

// A stream that takes only the first Limit bytes.
class ShortStream : public plat::TMemoryStream {
public:
    explicit ShortStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t Room = std::max<int64_t>(0, FLimit - Position());
        return plat::TMemoryStream::Write(Buffer, std::min(Count, Room));
    }

private:
    int64_t FLimit;
};

TEST(JpegLosslessTransform, RefusalsSetTheAbortFlag) {
    RequireTools();
    const Bytes Colour = MakeJpeg(100, 100, "2x2");
    const Bytes Text(300, 'x');
    struct Case {
        const char* Name;
        Bytes Src;
        TVLJpegTransform T;
        bool Grey;
        plat::TRect Cut;
    };
    const std::vector<Case> Cases = {
        {"no JPEG", Text, jtRotate90, false, {}},
        {"empty stream", {}, jtNone, false, {}},
        {"grey from CMYK", MakeCmykJpeg(32, 16), jtNone, true, {}},
        {"cut left outside the image", Colour, jtCut, false, {100, 0, 120, 10}},
        {"cut top outside the image", Colour, jtCut, false, {0, 200, 10, 210}},
        {"cut rectangle upside down", Colour, jtCut, false, {10, 50, 40, 20}},
        {"a header declaring far more blocks than its bytes",
         Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x7F, 0xFF, 0x7F, 0xFF, 1, 1, 0x11, 0, 0xFF, 0xD9},
         jtNone,
         false,
         {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_TRUE(Transform(C.Src, C.T, C.Grey, jcCopyNone, C.Cut).Aborted);
    }
    // A destination that takes only part of the result.
    plat::TMemoryStream Source;
    Source.WriteBuffer(Colour.data(), int64_t(Colour.size()));
    Source.SetPosition(0);
    ShortStream Dest(100);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLJpegLosslessTransform(Source, Dest, Progress, jtRotate90, false, jcCopyNone, {}, false);
    EXPECT_TRUE(Abort);
}

// Damaged streams end in a result or a refusal, never in a read outside the data (run under the
// address sanitizer): random bytes of the header segments and the scan are changed.
TEST(JpegLosslessTransform, DamagedStreamsAreHandledSafely) {
    RequireTools();
    const Bytes Good = MakeJpeg(40, 24, "2x2");
    uint32_t Seed = 777;
    auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u; };
    const TVLJpegTransform All[] = {jtCut,        jtHorizFlip, jtVertFlip,  jtTranspose,
                                    jtTransverse, jtRotate90,  jtRotate180, jtRotate270};
    int Refused = 0;
    for (int Round = 0; Round < 400; ++Round) {
        Bytes B = Good;
        for (int c = 1 + int(Next() % 4); c > 0; --c) B[2 + Next() % (B.size() - 2)] = uint8_t(Next() >> 16);
        if (Next() % 4 == 0) B.resize(B.size() / 2);
        const Result R = Transform(B, All[Round % 8], Round % 5 == 0, jcCopyAll, {3, 5, 30, 20});
        Refused += R.Aborted;
    }
    EXPECT_GT(Refused, 0);
}

}  // namespace
