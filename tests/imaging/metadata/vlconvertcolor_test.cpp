/*
 * Checks VLDefaultConvertColorFunction in two modes: the built-in conversions between pixel
 * layouts, and the ICC profiles of a parameter record once vlgEnableCMS is on. Table cases run
 * through the ConvertPair suite as two-pixel rows compared byte for byte; separate tests cover
 * pairs that convert nothing, grey weighting and profile use. The grey coefficients and
 * vlgEnableCMS are globals that outlive a test, so the tests that change them put them back before
 * they end, and the other expected values depend on that.
 */
#include "imaging/metadata/vlconvertcolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "tests/platform/devices/iccprofiles.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

using Bytes = std::vector<uint8_t>;

// Input is sized by the In layout and Want by the Out layout, so the two may differ in length;
// Want.size() also sets how large an output row the test allocates.
struct PairCase {
    const char* Name;
    TVLColorSpace In, Out;
    Bytes Input, Want;  // two pixels each
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct.
void PrintTo(const PairCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

// Expected values worked by hand from the conversion rules (CMYK channels are complements of
// ink, k the largest RGB channel; grey 21/71/8 per cent; 16-bit samples keep their high byte;
// full-range YCbCr).
std::vector<PairCase> PairCases() {
    // Quotients are cut, not rounded. For bgr_to_cmyk the pixel b=100, g=50, r=25 has k=100, so c
    // = 25*255/100 = 63, m = 127 and y = 255. Going back, 200*128/255 gives r = 100. In the
    // six-channel case the two 9s of each pixel are ignored, and ink 55 is first complemented to
    // 200. Grey is (10*21 + 20*71 + 30*8)/100 = 18.
    return {
        {"rgb_to_bgr", vlcmsRGB, vlcmsBGR, {1, 2, 3, 200, 100, 50}, {3, 2, 1, 50, 100, 200}},
        {"bgr_copy", vlcmsBGR, vlcmsBGR, {1, 2, 3, 200, 100, 50}, {1, 2, 3, 200, 100, 50}},
        {"bgr_to_cmyk", vlcmsBGR, vlcmsCMYK, {0, 128, 255, 100, 50, 25}, {255, 128, 0, 255, 63, 127, 255, 100}},
        {"cmyk_to_bgr", vlcmsCMYK, vlcmsBGR, {0, 0, 0, 0, 200, 100, 50, 128}, {0, 0, 0, 25, 50, 100}},
        {"cmyk6_ink_to_bgr",
         vlcmsCMYK6,
         vlcmsBGR,
         {0, 0, 0, 0, 9, 9, 55, 155, 205, 127, 9, 9},
         {255, 255, 255, 25, 50, 100}},
        {"bgr_to_lab", vlcmsBGR, vlcmsCIELab, {255, 255, 255, 0, 0, 0}, {250, 0, 0, 0, 0, 0}},
        {"lab_to_bgr", vlcmsCIELab, vlcmsBGR, {255, 0, 0, 0, 0, 0}, {255, 255, 255, 0, 0, 0}},
        {"bgr_to_gray", vlcmsBGR, vlcmsGray8, {30, 20, 10, 255, 255, 255}, {18, 255}},
        {"rgb48_high_bytes",
         vlcmsRGB48,
         vlcmsBGR,
         {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xFF, 0x00, 0x00, 0xFF, 0x01, 0x80},
         {0x9A, 0x56, 0x12, 0x80, 0xFF, 0x00}},
        {"rgb48_big_endian",
         vlcmsRGB48_SE,
         vlcmsBGR,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x01},
         {0x9A, 0x56, 0x12, 0x80, 0xFF, 0x00}},
        {"ycbcr_to_bgr", vlcmsYCBCR, vlcmsBGR, {128, 128, 128, 76, 85, 255}, {128, 128, 128, 0, 0, 254}},
    };
}

class ConvertPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(ConvertPair, ConvertsByTheTable) {
    const PairCase& c = GetParam();
    const Bytes Input = c.Input;
    Bytes Out(c.Want.size() + 4, 0xEE);  // the tail shows nothing is written past the row
    VLDefaultConvertColorFunction(Input.data(), c.In, Out.data(), c.Out, 2, nullptr);
    EXPECT_EQ(Bytes(Out.begin(), Out.begin() + static_cast<long>(c.Want.size())), c.Want);
    EXPECT_EQ(Bytes(Out.end() - 4, Out.end()), Bytes(4, 0xEE));
    EXPECT_EQ(Input, c.Input) << "the input row is not changed";
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, ConvertPair, ::testing::ValuesIn(PairCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Support is one-way and per pair: RGB to BGR converts but BGR to RGB does not, and BGR to BGR
// copies while RGB to RGB leaves the output alone. Twelve bytes hold two pixels of even the 48-bit
// layout.
TEST(ConvertColor, PairsWithoutAConversionLeaveTheOutput) {
    const Bytes In = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    for (auto [a, b] :
         {std::pair{vlcmsCMYK, vlcmsCIELab}, std::pair{vlcmsGray8, vlcmsBGR}, std::pair{vlcmsRGB, vlcmsRGB},
          std::pair{vlcmsBGR, vlcmsRGB48}, std::pair{vlcmsYCBCR, vlcmsCMYK}, std::pair{vlcmsBGR, vlcmsRGB},
          std::pair{vlcmsBGR, vlcmsYCBCR}}) {
        Bytes Out(12, 0x5A);
        VLDefaultConvertColorFunction(In.data(), a, Out.data(), b, 2, nullptr);
        EXPECT_EQ(Out, Bytes(12, 0x5A)) << int(a) << " -> " << int(b);
    }
    // BGR to BGR is a supported pair, so here it is the pixel count of zero or below that must
    // stop the write.
    Bytes Out(6, 0x5A);
    VLDefaultConvertColorFunction(In.data(), vlcmsBGR, Out.data(), vlcmsBGR, 0, nullptr);
    VLDefaultConvertColorFunction(In.data(), vlcmsBGR, Out.data(), vlcmsBGR, -3, nullptr);
    EXPECT_EQ(Out, Bytes(6, 0x5A));
}

TEST(ConvertColor, GreyWeightsFollowTheGlobalsAndStayInRange) {
    struct Weights {
        int32_t r, g, b;
        uint8_t Want;
    };
    // Saved because the bgr_to_gray case expects the starting weights. The loop uses EXPECT, which
    // does not leave the function on failure, so the restore below is still reached; an ASSERT
    // could skip it.
    const int32_t r0 = gRedToGrayCoef, g0 = gGreenToGrayCoef, b0 = gBlueToGrayCoef;
    const Bytes px = {200, 100, 50};  // b, g, r
    // Weights are per cent. The first set gives (1500 + 5900 + 2200)/100 = 96. The last sums to
    // 270, giving 350*90/100 = 315, which must be clamped to 255 rather than wrap to 59.
    for (Weights w : {Weights{30, 59, 11, (50 * 30 + 100 * 59 + 200 * 11) / 100}, Weights{100, 0, 0, 50},
                      Weights{0, 0, 100, 200}, Weights{90, 90, 90, 255}}) {
        gRedToGrayCoef = w.r;
        gGreenToGrayCoef = w.g;
        gBlueToGrayCoef = w.b;
        uint8_t Out = 0;
        VLDefaultConvertColorFunction(px.data(), vlcmsBGR, &Out, vlcmsGray8, 1, nullptr);
        EXPECT_EQ(Out, w.Want);
    }
    gRedToGrayCoef = r0;
    gGreenToGrayCoef = g0;
    gBlueToGrayCoef = b0;
}

// Colour management on for one test.
struct CMSOn {
    // The destructor sets false instead of the earlier value, so nesting two of these would switch
    // colour management off when the inner one ends.
    CMSOn() { vlgEnableCMS = true; }
    ~CMSOn() { vlgEnableCMS = false; }
};

// Takes v from 0 to 1 and rounds to a byte: 55/255 = 0.2157 becomes about 0.502, which is 128.
uint8_t LinearToSRGB(double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255));
}

double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

TEST(ConvertColor, StartsWithTheDefaultRoutineAndWithoutColourManagement) {
    EXPECT_EQ(VLConvertColorFunction, &VLDefaultConvertColorFunction);
    EXPECT_FALSE(vlgEnableCMS);
}

// The steps share Params and build on each other, so their order matters. Grey 55 tells the
// outcomes apart: 55 means a plain copy, while a value near FromLinear means the profiles were
// used.
TEST(ConvertColor, UsesTheRecordsProfilesWhenColourManagementIsOn) {
    const Bytes Linear = qmtest::icc::LinearRGB(), SRGB = qmtest::icc::SRGB();
    const Bytes Grey = {55, 55, 55};
    const int FromLinear = LinearToSRGB(55 / 255.0);                         // about 130
    const int ToLinear = static_cast<int>(SRGBToLinear(128 / 255.0) * 255);  // about 55
    Bytes Out(3);

    TIOParamsVals Params(nullptr);
    Params.GetInputICC().LoadFromBuffer(Linear.data(), static_cast<int32_t>(Linear.size()));

    VLDefaultConvertColorFunction(Grey.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, &Params);
    EXPECT_EQ(Out, Grey) << "colour management off: a plain copy";
    {
        CMSOn on;
        VLDefaultConvertColorFunction(Grey.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, &Params);
        for (uint8_t v : Out) EXPECT_NEAR(v, FromLinear, 1) << "linear input to the default sRGB output";
        // No output profile was set, so the conversion itself must have left a valid one in the
        // record. ASSERT guards the dereference that follows.
        ASSERT_NE(Params.OutputICC, nullptr);
        EXPECT_TRUE(Params.OutputICC->IsValid());

        VLDefaultConvertColorFunction(Grey.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, nullptr);
        EXPECT_EQ(Out, Grey) << "no record, no profiles";

        Params.InputICC->FreeTransform();
        // TransformApplied has to survive FreeTransform, as it is what makes the next call fall
        // back to a plain copy.
        ASSERT_TRUE(Params.InputICC->TransformApplied);
        VLDefaultConvertColorFunction(Grey.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, &Params);
        EXPECT_EQ(Out, Grey) << "a profile already applied is not applied again";

        // An output profile that was set replaces sRGB.
        Params.GetInputICC().LoadFromBuffer(SRGB.data(), static_cast<int32_t>(SRGB.size()));
        // Loading profiles again makes the record usable after the applied state above: 128 must
        // now come out near 55, where a plain copy would leave 128.
        Params.GetOutputICC().LoadFromBuffer(Linear.data(), static_cast<int32_t>(Linear.size()));
        const Bytes Mid = {128, 128, 128};
        VLDefaultConvertColorFunction(Mid.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, &Params);
        for (uint8_t v : Out) EXPECT_NEAR(v, ToLinear, 1);

        // A layout the profiles cannot take falls back to the table.
        const Bytes Cmyk = {200, 100, 50, 128};
        // Same pixel and result as the second one of cmyk_to_bgr, although both profiles are still
        // loaded.
        VLDefaultConvertColorFunction(Cmyk.data(), vlcmsCMYK, Out.data(), vlcmsBGR, 1, &Params);
        EXPECT_EQ(Out, (Bytes{25, 50, 100}));

        // An input profile that does not open is not used.
        const Bytes Junk(300, 7);
        Params.GetInputICC().LoadFromBuffer(Junk.data(), static_cast<int32_t>(Junk.size()));
        VLDefaultConvertColorFunction(Grey.data(), vlcmsBGR, Out.data(), vlcmsBGR, 1, &Params);
        EXPECT_EQ(Out, Grey);
    }
}

}  // namespace
