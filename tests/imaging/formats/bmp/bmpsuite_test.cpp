// The BMP reader on the BMP suite: good files decode to the pixels ImageMagick reads, bad files
// end with the abort flag, questionable files do one or the other; none crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/formats/bmp/bmpcodec.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace velbrin {
namespace {

namespace fs = std::filesystem;

struct TSuiteRead {
    bool Aborted = false;
    std::vector<uint8_t> Pixels;
    int32_t W = 0, H = 0;
};

TSuiteRead ReadSuiteFile(const std::string& Path) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, qmtest::ReadFileBytes(Path));
    TVLBitmap Bitmap;
    TIOParamsVals Params(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    std::unique_ptr<TVLMask> Alpha;
    BMPReadStream(Stream, Bitmap, 0, Params, Progress, false, false, Alpha, false);
    TSuiteRead r;
    r.Aborted = Abort;
    if (!r.Aborted) {
        r.W = Bitmap.GetWidth();
        r.H = Bitmap.GetHeight();
        r.Pixels = qmtest::BitmapRGBA(Bitmap, Alpha.get());
    }
    return r;
}

std::vector<std::string> SuiteFiles(const std::string& Folder) {
    std::vector<std::string> Files;
    const std::string Dir = qmtest::FixturePath("bmpsuite/" + Folder);
    if (Dir.empty()) return Files;
    for (const auto& e : fs::directory_iterator(Dir))
        if (e.path().extension() == ".bmp") Files.push_back(e.path().string());
    std::sort(Files.begin(), Files.end());
    return Files;
}

// Whether our 8-bit value agrees with ImageMagick's for a field that ImageMagick widens by a shift
// (a field value v of n bits becomes v << (8 - n)) and we by repeating its bits: ours then starts
// with the same bits down to ImageMagick's lowest set bit.
bool AgreesWithShiftWidened(uint8_t Ours, uint8_t Theirs) {
    const unsigned Kept = Theirs == 0 ? 0xFFu : ~((unsigned(Theirs) & (0u - Theirs)) - 1u) & 0xFFu;
    return (Ours & Kept) == Theirs;
}

// Where our pixels and ImageMagick's differ: the first pixel, or "" when they agree. With
// OneBitAlpha ImageMagick's alpha 128 stands for opaque: it widens a 1-bit alpha field by a shift.
// With ShiftWidened every field is narrower than 5 bits and ImageMagick widens each by a shift.
std::string FirstDifference(const TSuiteRead& Ours, const std::string& Path, bool OneBitAlpha = false,
                            bool ShiftWidened = false) {
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Theirs;
    if (!qmtest::MagickRGBA(Path, W, H, Theirs)) return "ImageMagick cannot read it";
    if (OneBitAlpha)
        for (size_t i = 3; i < Theirs.size(); i += 4)
            if (Theirs[i] == 128) Theirs[i] = 255;
    if (W != Ours.W || H != Ours.H)
        return "size " + std::to_string(Ours.W) + "x" + std::to_string(Ours.H) + " against " + std::to_string(W) + "x" +
               std::to_string(H);
    for (size_t i = 0; i < Theirs.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (ShiftWidened ? !AgreesWithShiftWidened(Ours.Pixels[i + c], Theirs[i + c])
                             : Ours.Pixels[i + c] != Theirs[i + c]) {
                const size_t p = i / 4;
                return "pixel (" + std::to_string(p % size_t(W)) + ", " + std::to_string(p / size_t(W)) + ") channel " +
                       std::to_string(c) + ": " + std::to_string(Ours.Pixels[i + c]) + " against " +
                       std::to_string(Theirs[i + c]);
            }
    return "";
}

TEST(BMPSuite, GoodFilesDecodeAsImageMagickReadsThem) {
    REQUIRE_TOOL("convert");
    const auto Files = SuiteFiles("g");
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    for (const auto& Path : Files) {
        SCOPED_TRACE(Path);
        const TSuiteRead r = ReadSuiteFile(Path);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(FirstDifference(r, Path), "");
    }
}

TEST(BMPSuite, BadFilesEndWithTheAbortFlag) {
    const auto Files = SuiteFiles("b");
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    for (const auto& Path : Files) {
        SCOPED_TRACE(Path);
        EXPECT_TRUE(ReadSuiteFile(Path).Aborted);
    }
}

// ImageMagick misreads the palette of the 64-byte OS/2 header (it takes 3-byte entries) and cannot
// read alpha bit fields (compression 6): those files are held against their twins with the 40-byte
// header and with plain bit fields, which ImageMagick reads right.
const std::map<std::string, std::string> MisreadByImageMagick = {{"pal8os2v2.bmp", "g/pal8.bmp"},
                                                                 {"rgba32abf.bmp", "q/rgba32-1.bmp"}};
const std::set<std::string> OneBitAlpha = {"rgba16-5551.bmp"};
// 16-bit files whose fields are all narrower than 5 bits (2-3-1 and 4-4-4-4).
const std::set<std::string> NarrowFields = {"rgb16-231.bmp", "rgba16-4444.bmp"};

TEST(BMPSuite, QuestionableFilesDecodeAsImageMagickOrAbort) {
    REQUIRE_TOOL("convert");
    const auto Files = SuiteFiles("q");
    if (Files.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    for (const auto& Path : Files) {
        SCOPED_TRACE(Path);
        const TSuiteRead r = ReadSuiteFile(Path);
        if (r.Aborted) continue;
        const std::string Name = fs::path(Path).filename().string();
        const auto Twin = MisreadByImageMagick.find(Name);
        const std::string Reference =
            Twin == MisreadByImageMagick.end() ? Path : qmtest::FixturePath("bmpsuite/" + Twin->second);
        EXPECT_EQ(FirstDifference(r, Reference, OneBitAlpha.count(Name) > 0, NarrowFields.count(Name) > 0), "");
    }
}

}  // namespace
}  // namespace velbrin
