/*
 * Checks opening ICC profiles and converting colours between them. Profile bytes come from the
 * test helpers or the system's sRGB file, become profile objects, and a pair of these makes a
 * transform that rewrites 16-bit colour records. Results are compared with the input, with the
 * sRGB formula, or with lcms2 called directly in double precision. Bytes that are no profile, and
 * colour types that do not match a profile's channels, must give null instead of an object.
 */
#include "platform/devices/colormanagement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/platform/devices/iccprofiles.h"

using namespace plat;

namespace {

// Gives null when the bytes are refused, so callers check the result before using it.
std::unique_ptr<TColorProfile> Open(const std::vector<uint8_t>& Bytes) {
    return TColorProfile::OpenFromMemory(Bytes.data(), Bytes.size());
}

// Channels that are not given are 0. A grey value uses only the first, RGB and Lab the first
// three.
TColorRecord Rec(uint16_t a, uint16_t b = 0, uint16_t c = 0, uint16_t d = 0) {
    TColorRecord r;
    r.Channel[0] = a;
    r.Channel[1] = b;
    r.Channel[2] = c;
    r.Channel[3] = d;
    return r;
}

// sRGB companding, for expected values.
double SRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace

TEST(ColorProfile, OpensProfilesAndRefusesOtherBytes) {
    const std::vector<uint8_t> Good = qmtest::icc::SRGB();
    ASSERT_FALSE(Good.empty());
    EXPECT_NE(Open(Good), nullptr);
    EXPECT_NE(TColorProfile::OpenFromFile(kSystemSRGBProfileName), nullptr);
    EXPECT_EQ(TColorProfile::OpenFromFile("/nonexistent/profile.icc"), nullptr);

    std::vector<uint8_t> Garbage(600);
    // A fixed formula gives the same bytes on every run. At 600 bytes the block is longer than the
    // 128-byte ICC header, so it is not refused merely for being too short to hold one.
    for (size_t i = 0; i < Garbage.size(); ++i) Garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(Open(Garbage), nullptr);
    EXPECT_EQ(TColorProfile::OpenFromMemory(nullptr, 10), nullptr);
    EXPECT_EQ(TColorProfile::OpenFromMemory(Good.data(), 0), nullptr);
    // Every truncation is either refused or opened; none may read past the bytes (asan build).
    for (size_t Len = 1; Len < Good.size(); Len += 7) {
        // Each length, 1, 8, 15 and so on, gets a vector of its own, so a read past the cut leaves
        // the allocation and the sanitizer can see it.
        std::vector<uint8_t> Cut(Good.begin(), Good.begin() + static_cast<long>(Len));
        auto p = Open(Cut);
        if (p) {
            // Opening may succeed on a cut profile because the engine reads tags only when they
            // are needed. Building and running a transform makes it read them.
            auto t = TColorTransform::Create(*p, *p, TColorType::ctRGB, TColorType::ctRGB);
            if (t) {
                TColorRecord r = Rec(1000, 2000, 3000);
                t->TranslateColors(&r, &r, 1);
            }
        }
    }
}

TEST(ColorTransform, SRGBToSRGBIsNearIdentity) {
    auto In = Open(qmtest::icc::SRGB());
    auto Out = TColorProfile::OpenFromFile(kSystemSRGBProfileName);
    ASSERT_TRUE(In && Out);
    auto t = TColorTransform::Create(*In, *Out, TColorType::ctRGB, TColorType::ctRGB);
    ASSERT_NE(t, nullptr);
    const std::vector<TColorRecord> Colours = {Rec(0, 0, 0), Rec(65535, 65535, 65535), Rec(65535, 0, 0),
                                               Rec(0, 32896, 0), Rec(12345, 54321, 777)};
    // The fourth word is preset to 4242 so that a write to it by a three-channel conversion would
    // be noticed.
    std::vector<TColorRecord> Got(Colours.size(), Rec(0, 0, 0, 4242));
    ASSERT_TRUE(t->TranslateColors(Colours.data(), Got.data(), static_cast<int64_t>(Colours.size())));
    for (size_t i = 0; i < Colours.size(); ++i) {
        // One 8-bit step is 257 in 16 bits, so the tolerance of 300 is a little over one step.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Got[i].Channel[c], Colours[i].Channel[c], 300) << "colour " << i << " channel " << c;
        EXPECT_EQ(Got[i].Channel[3], 4242) << "the unused word is left as it was";
    }
    // A negative count must be refused rather than taken as a huge unsigned one.
    EXPECT_FALSE(t->TranslateColors(Colours.data(), Got.data(), -1));
}

TEST(ColorTransform, SRGBToLinearFollowsTheToneCurve) {
    auto In = TColorProfile::OpenFromFile(kSystemSRGBProfileName);
    auto Out = Open(qmtest::icc::LinearRGB());
    ASSERT_TRUE(In && Out);
    auto t = TColorTransform::Create(*In, *Out, TColorType::ctRGB, TColorType::ctRGB);
    ASSERT_NE(t, nullptr);
    // Multiplying by 257 spreads 0..255 exactly over 0..65535, as 255 * 257 = 65535.
    for (int v : {0, 64, 128, 200, 255}) {
        TColorRecord r =
            Rec(static_cast<uint16_t>(v * 257), static_cast<uint16_t>(v * 257), static_cast<uint16_t>(v * 257));
        ASSERT_TRUE(t->TranslateColors(&r, &r, 1));  // in place
        // For 128 the formula gives about 0.216, so the expected value is near 14146, far from the
        // 32896 that went in. A transform that ignored the curve would fail here.
        const double Want = SRGBToLinear(v / 255.0) * 65535;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.Channel[c], Want, 400) << "value " << v;
    }
}

TEST(ColorTransform, GreyAndLabAgreeWithTheEngineUsedDirectly) {
    const std::vector<uint8_t> GrayBytes = qmtest::icc::Gray(2.2), LabBytes = qmtest::icc::Lab();
    auto GrayP = Open(GrayBytes);
    auto LabP = Open(LabBytes);
    auto SRGBP = TColorProfile::OpenFromFile(kSystemSRGBProfileName);
    ASSERT_TRUE(GrayP && LabP && SRGBP);

    cmsHPROFILE RefGray = cmsOpenProfileFromMem(GrayBytes.data(), static_cast<cmsUInt32Number>(GrayBytes.size()));
    cmsHPROFILE RefLab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE RefSRGB = cmsCreate_sRGBProfile();
    // The reference transforms take and return doubles, so the engine does not round their values
    // to 16 bits.
    cmsHTRANSFORM RefG = cmsCreateTransform(RefGray, TYPE_GRAY_DBL, RefSRGB, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    cmsHTRANSFORM RefL = cmsCreateTransform(RefLab, TYPE_Lab_DBL, RefSRGB, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(RefG && RefL);

    auto tg = TColorTransform::Create(*GrayP, *SRGBP, TColorType::ctGray, TColorType::ctRGB);
    ASSERT_NE(tg, nullptr);
    for (int v : {0, 30, 128, 250}) {
        // Only the first channel is filled in; the conversion in place then writes three channels
        // of RGB to the same record.
        TColorRecord r = Rec(static_cast<uint16_t>(v * 257));
        ASSERT_TRUE(tg->TranslateColors(&r, &r, 1));
        double In = v / 255.0;
        double Out[3];
        cmsDoTransform(RefG, &In, Out, 1);
        // The tolerance of 0.004 is about one 8-bit step, 1 / 255.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.Channel[c] / 65535.0, Out[c], 0.004) << "grey " << v;
    }

    auto tl = TColorTransform::Create(*LabP, *SRGBP, TColorType::ctLab, TColorType::ctRGB);
    ASSERT_NE(tl, nullptr);
    struct LabCase {
        double L, a, b;
    };
    // For (60, 20, -30) the encoded record is L = 0.6 * 65535 = 39321, a = 148 * 257 = 38036 and b
    // = 98 * 257 = 25186. The reference transform gets the same colour as plain Lab numbers.
    for (LabCase c :
         {LabCase{100, 0, 0}, LabCase{0, 0, 0}, LabCase{60, 20, -30}, LabCase{50, -20, 30}, LabCase{30, 10, 10}}) {
        // 16-bit Lab: L 0..65535 for 0..100, a and b with 0x8080 (257 x 128) as zero.
        TColorRecord r = Rec(static_cast<uint16_t>(std::lround(c.L / 100.0 * 65535)),
                             static_cast<uint16_t>(std::lround((c.a + 128) * 257)),
                             static_cast<uint16_t>(std::lround((c.b + 128) * 257)));
        ASSERT_TRUE(tl->TranslateColors(&r, &r, 1));
        cmsCIELab In = {c.L, c.a, c.b};
        double Out[3];
        cmsDoTransform(RefL, &In, Out, 1);
        // The engine's precalculated 16-bit grid is within two 8-bit steps of the exact pipeline.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.Channel[k] / 65535.0, Out[k], 0.008) << "L " << c.L;
    }
    // These are plain engine handles, so the test frees them itself, unlike the profile and
    // transform objects above.
    cmsDeleteTransform(RefG);
    cmsDeleteTransform(RefL);
    cmsCloseProfile(RefGray);
    cmsCloseProfile(RefLab);
    cmsCloseProfile(RefSRGB);
}

TEST(ColorTransform, RefusesColourTypesThatDoNotFitTheProfile) {
    auto SRGBP = TColorProfile::OpenFromFile(kSystemSRGBProfileName);
    auto GrayP = Open(qmtest::icc::Gray(2.2));
    ASSERT_TRUE(SRGBP && GrayP);
    // The type has to fit its profile on both sides: four CMYK channels do not fit an RGB source,
    // one grey channel does not fit an RGB target, and RGB does not fit a grey source.
    EXPECT_EQ(TColorTransform::Create(*SRGBP, *SRGBP, TColorType::ctCMYK, TColorType::ctRGB), nullptr);
    EXPECT_EQ(TColorTransform::Create(*SRGBP, *SRGBP, TColorType::ctRGB, TColorType::ctGray), nullptr);
    EXPECT_EQ(TColorTransform::Create(*GrayP, *SRGBP, TColorType::ctRGB, TColorType::ctRGB), nullptr);
    // Three channels of any colour space.
    EXPECT_NE(TColorTransform::Create(*SRGBP, *SRGBP, TColorType::ctThreeChannel, TColorType::ctRGB), nullptr);
}
