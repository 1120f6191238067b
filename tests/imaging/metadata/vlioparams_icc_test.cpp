/*
 * Checks the life of the two ICC profiles in a parameter record: created on first request, freed
 * by resets, and copied or freed by Assign. The test profiles come as byte vectors, which
 * LoadInput feeds to the input side, and Raw() is compared with them afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"
#include "tests/platform/devices/iccprofiles.h"

using namespace velbrin;

namespace {

void LoadInput(TIOParamsVals& p, const std::vector<uint8_t>& b) {
    p.GetInputICC().LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
}

TEST(ParamsICC, ProfilesAreMadeOnDemand) {
    TIOParamsVals p(nullptr);
    EXPECT_EQ(p.InputICC, nullptr);
    EXPECT_EQ(p.OutputICC, nullptr);

    TVLICC& In = p.GetInputICC();
    EXPECT_EQ(&In, p.InputICC.get());
    EXPECT_FALSE(In.IsValid()) << "an empty input profile";
    EXPECT_EQ(&p.GetInputICC(), &In);

    TVLICC& Out = p.GetOutputICC();
    EXPECT_EQ(&Out, p.OutputICC.get());
    // The two getters differ: a new input profile stays invalid until something is loaded, while a
    // new output profile is valid at once although Raw() is empty.
    EXPECT_TRUE(Out.IsValid()) << "the sRGB output profile";
    EXPECT_TRUE(Out.Raw().empty());
    EXPECT_EQ(&p.GetOutputICC(), &Out);
}

TEST(ParamsICC, ResetInfoFreesTheInputProfileOnlyAndDefaultsFreeBoth) {
    TIOParamsVals p(nullptr);
    LoadInput(p, qmtest::icc::SRGB());
    // A linear profile is used because it differs from the built-in sRGB default, so an output
    // profile that was rebuilt by ResetInfo could not pass for the kept one.
    const std::vector<uint8_t> Linear = qmtest::icc::LinearRGB();
    p.GetOutputICC().LoadFromBuffer(Linear.data(), static_cast<int32_t>(Linear.size()));

    p.ResetInfo();
    EXPECT_EQ(p.InputICC, nullptr);
    ASSERT_NE(p.OutputICC, nullptr);
    EXPECT_EQ(p.OutputICC->Raw(), Linear) << "the output profile the user set stays";

    LoadInput(p, qmtest::icc::SRGB());
    p.SetDefaultParams();
    EXPECT_EQ(p.InputICC, nullptr);
    EXPECT_EQ(p.OutputICC, nullptr);
}

TEST(ParamsICC, AssignCopiesOrFreesTheProfiles) {
    const std::vector<uint8_t> SRGB = qmtest::icc::SRGB(2.1, "Camera profile", "");
    TIOParamsVals Source(nullptr), Dest(nullptr);
    LoadInput(Source, SRGB);
    Source.GetOutputICC();  // the built-in sRGB profile

    Dest.Assign(Source);
    ASSERT_NE(Dest.InputICC, nullptr);
    ASSERT_NE(Dest.OutputICC, nullptr);
    EXPECT_NE(Dest.InputICC.get(), Source.InputICC.get()) << "a copy, not shared";
    EXPECT_EQ(Dest.InputICC->Raw(), SRGB);
    EXPECT_TRUE(Dest.InputICC->IsValid());
    EXPECT_EQ(Dest.InputICC->ProfileDescription, "Camera profile");
    EXPECT_TRUE(Dest.OutputICC->IsValid());

    // Null profiles in the source clear those already held by Dest.
    TIOParamsVals Bare(nullptr);
    Dest.Assign(Bare);
    EXPECT_EQ(Dest.InputICC, nullptr);
    EXPECT_EQ(Dest.OutputICC, nullptr);
}

}  // namespace
