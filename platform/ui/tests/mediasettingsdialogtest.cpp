// The settings dialog of a media graph's parts, generated from each part's own settings: the test
// camera's pattern changed while it runs, a converter's change taken back by Cancel, and the
// parts without settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>

#include <chrono>
#include <string>
#include <thread>

#include "imaging/acquire/videograph.h"
#include "imaging/core/vlbitmap.h"
#include "platform/devices/mediadevices.h"
#include "platform/devices/mediasettings.h"
#include "platform/ui/mediasettingsdialog.h"
#include "platform/ui/tests/whenshown.h"

using namespace velbrin;
using plattest::WhenShown;

namespace {

class MediaSettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetMediaTestDevices(true);
        plat::InstallMediaSettingsDialog();
    }
    void TearDown() override {
        plat::MediaSettingsDialog = nullptr;
        plat::SetMediaTestDevices(false);
    }
};

// Whether the grabbed frame's top left turns Want within 20 s.
bool FrameBecomes(TVLDirectShow& Ds, TRGB Want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        TVLBitmap b;
        Ds.GetSample(&b);
        if (!b.IsEmpty() && b.GetPixels_vl24RGB(4, 4) == Want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

size_t SettingIndex(const plat::TMediaSettings& S, const std::string& Name) {
    for (size_t i = 0; i < S.Settings().size(); ++i)
        if (S.Settings()[i].Name == Name) return i;
    return S.Settings().size();
}

// The test camera with colour bars (instance 0), grabbed, not yet connected.
void ChooseTestCamera(TVLDirectShow& Ds) {
    plat::TStringList& inputs = Ds.GetVideoInputs();
    for (int i = 0; i < inputs.Count(); ++i)
        if (inputs[i] == plat::kTestCameraName) {
            Ds.SetVideoInput(i, 0);
            break;
        }
    Ds.UseSampleGrabber = true;
}

}  // namespace

TEST_F(MediaSettingsDialog, ChangesTheTestCamerasPatternWhileItRuns) {
    TVLDirectShow ds;
    ChooseTestCamera(ds);
    // Checking connects the graph and shows nothing: the camera has settings, its output pin and
    // the missing audio codec none.
    EXPECT_TRUE(ds.ShowPropertyPages(vlpVideoInput, vltFilter, true));
    ASSERT_TRUE(ds.GetGraphCreated());
    EXPECT_FALSE(ds.ShowPropertyPages(vlpVideoInput, vltOutput, true));
    EXPECT_FALSE(ds.ShowPropertyPages(vlpAudioCodec, vltFilter, true));
    EXPECT_FALSE(ds.ShowPinPropertyPages(nullptr, false));
    ds.Run();
    ASSERT_TRUE(FrameBecomes(ds, {255, 255, 255})) << "the white bar";

    bool redWhileOpen = false;
    WhenShown([&](QDialog& D) {
        auto* pattern = D.findChild<QComboBox*>("pattern");
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->currentText(), "smpte");
        pattern->setCurrentText("red");
        redWhileOpen = FrameBecomes(ds, {0, 0, 255});
        D.accept();
    });
    EXPECT_TRUE(ds.ShowPropertyPages(vlpVideoInput, vltFilter, false));
    EXPECT_TRUE(redWhileOpen) << "the change applies while the dialog is open";
    auto camera = ds.GetPropertyPages(vlpVideoInput, vltFilter);
    ASSERT_NE(camera, nullptr);
    plat::TMediaSettingValue v;
    ASSERT_TRUE(camera->Get(SettingIndex(*camera, "pattern"), v));
    EXPECT_EQ(camera->Settings()[SettingIndex(*camera, "pattern")].Choices[size_t(v.Number)], "red") << "OK keeps it";

    // Without the dialog, asking to show it is refused with a reason; checking still answers.
    plat::MediaSettingsDialog = nullptr;
    EXPECT_THROW(ds.ShowPropertyPages(vlpVideoInput, vltFilter, false), plat::EInvalidOperation);
    EXPECT_TRUE(ds.ShowPropertyPages(vlpVideoInput, vltFilter, true));
}

TEST_F(MediaSettingsDialog, CancelPutsBackTheConvertersSetting) {
    TVLDirectShow ds;
    ChooseTestCamera(ds);
    ds.Connect();
    std::unique_ptr<plat::TMediaSettings> converter = ds.GetColorConverterPropertyPages();
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->PartName(), "ColorConverter");
    const size_t dither = SettingIndex(*converter, "dither");
    ASSERT_LT(dither, converter->Settings().size());
    ASSERT_EQ(converter->Settings()[dither].Kind, plat::TMediaSettingKind::mskChoice);
    plat::TMediaSettingValue before, during, after;
    ASSERT_TRUE(converter->Get(dither, before));
    WhenShown([&](QDialog& D) {
        auto* box = D.findChild<QComboBox*>("dither");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentIndex(), int(before.Number));
        box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        converter->Get(dither, during);
        D.reject();
    });
    EXPECT_TRUE(ds.ShowFilterPropertyPages(converter.get(), false));
    EXPECT_NE(during.Number, before.Number) << "applied at once";
    ASSERT_TRUE(converter->Get(dither, after));
    EXPECT_EQ(after.Number, before.Number);
    // Values out of a setting's range are clamped or refused, never handed on.
    plat::TMediaSettingValue wild;
    wild.Number = 1e9;
    EXPECT_FALSE(converter->Set(dither, wild));
    EXPECT_FALSE(converter->Set(converter->Settings().size(), wild));
}
