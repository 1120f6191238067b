#include "imaging/core/vlresampleengine.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/core/vlbitmap.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

// ---------------------------------------------------------------- kernels

struct KernelCase {
    TResampleFilter Filter;
    double X, Want;  // values worked out from the kernels' formulas (python math for the sines)
};
void PrintTo(const KernelCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "Filter", C.Filter, "X", C.X, "Want", C.Want);
}

class ResampleKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ResampleKernels, GiveTheirValues) {
    const KernelCase& c = GetParam();
    EXPECT_NEAR(VLResampleKernels[c.Filter].Filter(c.X), c.Want, 1e-12) << int(c.Filter) << " at " << c.X;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ResampleKernels,
    ::testing::Values(KernelCase{rfTriangle, -0.25, 0.75}, KernelCase{rfTriangle, 1.0, 0.0},
                      KernelCase{rfHermite, 0.25, 0.84375}, KernelCase{rfHermite, -1.0, 0.0},
                      KernelCase{rfBell, 0.25, 0.6875}, KernelCase{rfBell, -1.0, 0.125}, KernelCase{rfBell, 1.5, 0.0},
                      KernelCase{rfBSpline, 0.5, 0.479166666666667}, KernelCase{rfBSpline, -1.0, 1.0 / 6},
                      KernelCase{rfBSpline, 1.5, 0.0208333333333333}, KernelCase{rfBSpline, 2.0, 0.0},
                      KernelCase{rfLanczos3, 0.0, 1.0}, KernelCase{rfLanczos3, 0.5, 0.607927101854},
                      KernelCase{rfLanczos3, -1.5, -0.135094911523}, KernelCase{rfLanczos3, 2.5, 0.024317084074},
                      KernelCase{rfLanczos3, 3.0, 0.0}, KernelCase{rfMitchell, 0.0, 8.0 / 9},
                      KernelCase{rfMitchell, 1.0, 1.0 / 18}, KernelCase{rfMitchell, 0.5, 0.534722222222222},
                      KernelCase{rfMitchell, -1.5, -0.0347222222222222}, KernelCase{rfMitchell, 2.0, 0.0},
                      // the box takes the upper end of its interval, the linear kernel the lower one
                      KernelCase{rfNearest, 0.5, 1.0}, KernelCase{rfNearest, -0.5, 0.0},
                      KernelCase{rfLinear, -1.0, 0.0}, KernelCase{rfLinear, 0.5, 0.5}, KernelCase{rfLinear, 1.0, 0.0}));

TEST(ResampleKernelTable, SupportsAndNoKernelForNone) {
    const double supports[] = {0, 1.0, 1.0, 1.5, 2.0, 3.0, 2.0, 1.0, 1.0};
    for (int f = rfTriangle; f <= rfLinear; ++f) {
        EXPECT_DOUBLE_EQ(VLResampleKernels[size_t(f)].Support, supports[f]) << f;
        EXPECT_NE(VLResampleKernels[size_t(f)].Filter, nullptr);
    }
    EXPECT_EQ(VLResampleKernels[rfNone].Filter, nullptr);
    EXPECT_DOUBLE_EQ(Sinc(0), 1.0);
}

TEST(ResampleKernelTable, NoneAndUnknownFiltersAreRefused) {
    EXPECT_THROW(VLCheckResampleFilter(rfNone), EVLBitmapError);
    EXPECT_THROW(VLCheckResampleFilter(TResampleFilter(14)), EVLBitmapError);
    EXPECT_NO_THROW(VLCheckResampleFilter(rfProjectWB));
    TVLResampleJob job;
    EXPECT_THROW(VLKernelResample(job, rfBicubic), EVLBitmapError);
}

// ---------------------------------------------------------------- contributor lists

using List = std::vector<std::pair<int32_t, int32_t>>;

List Pairs(const std::vector<TVLContributor>& L) {
    List out;
    for (const auto& c : L) out.emplace_back(c.Pixel, c.Weight);
    return out;
}

TEST(ResampleContributors, EnlargingTwoPixelsToThreeWithTheTriangle) {
    // Scale (3 - 1) / (2 - 1) = 2: centres 0, 0.5 and 1.
    const auto lists = VLBuildContributors(2, 3, rfTriangle);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(Pairs(lists[0]), (List{{0, 256}}));
    EXPECT_EQ(Pairs(lists[1]), (List{{0, 128}, {1, 128}}));
    EXPECT_EQ(Pairs(lists[2]), (List{{1, 256}}));
}

TEST(ResampleContributors, ReducingWidensTheKernelAndMirrorsAtBothEdges) {
    // Five pixels to three: scale 0.5, support 2; weights k((c - j) * 0.5) * 256 * 0.5. Index -1
    // mirrors to 1, index 5 to 2 * 5 - 1 - 5 = 4.
    const auto lists = VLBuildContributors(5, 3, rfTriangle);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(Pairs(lists[0]), (List{{1, 64}, {0, 128}, {1, 64}}));
    EXPECT_EQ(Pairs(lists[1]), (List{{1, 64}, {2, 128}, {3, 64}}));
    EXPECT_EQ(Pairs(lists[2]), (List{{3, 64}, {4, 128}, {4, 64}}));
}

TEST(ResampleContributors, LanczosWeightsCanBeNegative) {
    // Four pixels to seven, centre 0.5 for output 1: Lanczos3 at 2.5, 1.5, 0.5, -0.5, -1.5, -2.5
    // times 256, rounded (values from python); indexes -2 and -1 mirror to 2 and 1.
    const auto lists = VLBuildContributors(4, 7, rfLanczos3);
    ASSERT_EQ(lists.size(), 7u);
    EXPECT_EQ(Pairs(lists[1]), (List{{2, 6}, {1, -35}, {0, 156}, {1, 156}, {2, -35}, {3, 6}}));
}

TEST(ResampleContributors, HeavyReductionKeepsNonZeroWeights) {
    // 2000 pixels to one: every 8.8 weight k(x / 2000) * 256 / 2000 would round to 0, which would
    // make the output black; the list keeps the triangle's shape at a peak of 256 instead.
    const auto lists = VLBuildContributors(2000, 1, rfTriangle);
    ASSERT_EQ(lists.size(), 1u);
    int64_t total = 0;
    int32_t peak = 0;
    for (const auto& c : lists[0]) {
        EXPECT_GT(c.Weight, 0);
        EXPECT_GE(c.Pixel, 0);
        EXPECT_LT(c.Pixel, 2000);
        total += c.Weight;
        peak = std::max(peak, c.Weight);
    }
    EXPECT_EQ(peak, 256);
    EXPECT_GT(total, 256 * 1000);
}

TEST(ResampleContributors, OnePixelSourceGivesEveryOutputThatPixel) {
    for (TResampleFilter f : {rfTriangle, rfBell, rfLanczos3, rfMitchell, rfNearest}) {
        for (const auto& list : VLBuildContributors(1, 4, f)) {
            ASSERT_FALSE(list.empty()) << int(f);
            for (const auto& c : list) EXPECT_EQ(c.Pixel, 0);
        }
    }
}

// ---------------------------------------------------------------- the engines on sample rows

// Runs an engine on an in-memory picture of interleaved samples.
template <typename Sample>
std::vector<Sample> RunOn(const std::vector<Sample>& Picture, int32_t W, int32_t H, int32_t DW, int32_t DH,
                          int32_t Channels, TVLSampleKind Kind, TResampleFilter Filter) {
    std::vector<Sample> work(size_t(DW) * H * Channels), out(size_t(DW) * DH * Channels);
    TVLResampleJob job;
    job.SourceWidth = W;
    job.SourceHeight = H;
    job.DestWidth = DW;
    job.DestHeight = DH;
    job.Channels = Channels;
    job.Kind = Kind;
    job.SourceRow = [&](int32_t r) -> const void* { return Picture.data() + size_t(r) * W * Channels; };
    job.WorkRow = [&](int32_t r) -> void* { return work.data() + size_t(r) * DW * Channels; };
    job.StoreRow = [&](int32_t r, const void* s) {
        std::copy_n(static_cast<const Sample*>(s), size_t(DW) * Channels, out.data() + size_t(r) * DW * Channels);
    };
    if (Filter == rfFastLinear)
        VLLinearResample(job, false);
    else
        VLKernelResample(job, Filter);
    return out;
}

TEST(ResampleEngines, SixteenBitAndFloatSamplesKeepTheirPrecision) {
    // Two pixels to three with the triangle: the middle output is the mean, truncated for integers.
    const std::vector<uint16_t> words = {1000, 3001};
    EXPECT_EQ(RunOn(words, 2, 1, 3, 1, 1, TVLSampleKind::U16, rfTriangle), (std::vector<uint16_t>{1000, 2000, 3001}));
    const std::vector<float> floats = {0.25f, 0.75f};
    EXPECT_EQ(RunOn(floats, 2, 1, 3, 1, 1, TVLSampleKind::F32, rfTriangle), (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

TEST(ResampleEngines, LimitsOvershootToTheSampleRange) {
    // A step from 0 to 255 doubled with Lanczos3: the negative lobes push the samples next to the
    // step below 0 and above 255 (python: -29.1 and 284.1), which are limited.
    const std::vector<uint8_t> step = {0, 0, 0, 255, 255, 255};
    const auto out = RunOn(step, 6, 1, 11, 1, 1, TVLSampleKind::U8, rfLanczos3);
    EXPECT_EQ(out[3], 0);    // centre 1.5
    EXPECT_EQ(out[7], 255);  // centre 3.5
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[10], 255);
}

TEST(ResampleEngines, FastLinearInterpolatesWith17BitFractions) {
    // Two pixels to three: p = 0, 2/3, 4/3; f = trunc(2/3 * 131072) = 87381, so the middle value is
    // 10 + floor(90 * 87381 / 131072) = 10 + 59 = 69; the last output is pixel 1 (x0 + 1 limited).
    const std::vector<uint8_t> row = {10, 100};
    EXPECT_EQ(RunOn(row, 2, 1, 3, 1, 1, TVLSampleKind::U8, rfFastLinear), (std::vector<uint8_t>{10, 69, 100}));
    // Falling values take the floor: 100 + floor(-90 * 87381 / 131072) = 100 - 60.
    const std::vector<uint8_t> down = {100, 10};
    EXPECT_EQ(RunOn(down, 2, 1, 3, 1, 1, TVLSampleKind::U8, rfFastLinear), (std::vector<uint8_t>{100, 40, 10}));
}

}  // namespace
}  // namespace velbrin
