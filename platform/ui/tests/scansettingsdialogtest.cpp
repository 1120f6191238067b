// The scanner source's dialog: filled from the device's settings, answering the user's choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>

#include "platform/devices/scansources/acquirehost.h"
#include "platform/ui/scansettingsdialog.h"
#include "platform/ui/tests/whenshown.h"

namespace {

// Every test changes its own copy. The starting values differ from what the tests choose later, so
// a setting that was not carried over is noticed.
plat::twain::TScanDialogSettings Settings() {
    plat::twain::TScanDialogSettings S;
    S.DeviceName = "test:0";
    S.ResolutionMin = 1;
    S.ResolutionMax = 1200;
    S.Resolution = 75;
    S.Modes = {"Gray", "Color"};
    S.Mode = "Gray";
    S.Sources = {"Flatbed", "Automatic Document Feeder"};
    S.Source = "Flatbed";
    S.AreaMax[0] = S.AreaMax[1] = 200;
    S.Area[2] = 80;
    // The dialog shows this element in the field called Bottom; it must lie within the AreaMax of
    // 200.
    S.Area[3] = 100;
    return S;
}

// Runs Act on the dialog once it is shown.
using plattest::WhenShown;

TEST(ScanSettingsDialog, ShowsTheSettingsAndAnswersTheChoice) {
    auto S = Settings();
    WhenShown([](QDialog& D) {
        // The fields are found by their Qt object names, so renaming one in the dialog makes these
        // lookups return null.
        auto* Res = D.findChild<QDoubleSpinBox*>("Resolution");
        auto* Mode = D.findChild<QComboBox*>("Mode");
        auto* Bottom = D.findChild<QDoubleSpinBox*>("Bottom");
        ASSERT_TRUE(Res && Mode && Bottom);
        EXPECT_EQ(Res->value(), 75);
        EXPECT_EQ(Res->maximum(), 1200);
        EXPECT_EQ(Mode->currentText(), "Gray");
        EXPECT_EQ(Bottom->value(), 100);
        // 300 lies within the range of 1 to 1200 from Settings; a spin box would clamp a value
        // outside its range.
        Res->setValue(300);
        Mode->setCurrentText("Color");
        Bottom->setValue(50);
        D.findChild<QPushButton*>("Scan")->click();
    });
    ASSERT_TRUE(plat::ExecuteScanSettingsDialog(S));
    EXPECT_EQ(S.Resolution, 300);
    EXPECT_EQ(S.Mode, "Color");
    // The source was not touched in the dialog and must come back as it went in.
    EXPECT_EQ(S.Source, "Flatbed");
    EXPECT_EQ(S.Area[3], 50);

    // A fresh set, since S already holds the accepted choice and could not show whether cancelling
    // changed it.
    auto Kept = Settings();
    WhenShown([](QDialog& D) { D.reject(); });
    EXPECT_FALSE(plat::ExecuteScanSettingsDialog(Kept));
    EXPECT_EQ(Kept.Mode, "Gray");
}

// While a source is enabled the program's windows are disabled; the source's dialog, made over
// the active one of them, still takes the user's input.
TEST(ScanSettingsDialog, TakesInputWhileTheProgramsWindowsAreDisabled) {
    QWidget Main;
    Main.setObjectName("Main");
    Main.show();
    Main.activateWindow();
    QApplication::processEvents();
    // The dialog takes the active window as its parent, so the rest of the test is meaningful only
    // if Main really has become active.
    ASSERT_EQ(QApplication::activeWindow(), &Main);
    // The windows stay disabled for as long as this pointer is held; resetting it below enables
    // them again.
    std::shared_ptr<void> Disabled = plat::twain::AcquireHost().DisableTaskWindows();
    EXPECT_FALSE(Main.isEnabled());
    bool Enabled = false;
    WhenShown([&](QDialog& D) {
        // A child widget is normally disabled along with its parent, but a dialog is a window of
        // its own, so it can stay usable over the disabled Main.
        EXPECT_EQ(D.parentWidget(), &Main);
        // Both are checked, since the dialog could be enabled while its button is not. The answer
        // is kept outside the lambda and tested after the dialog has closed.
        Enabled = D.isEnabled() && D.findChild<QPushButton*>("Scan")->isEnabled();
        D.accept();
    });
    auto S = Settings();
    EXPECT_TRUE(plat::ExecuteScanSettingsDialog(S));
    EXPECT_TRUE(Enabled) << "the dialog cannot be used";
    Disabled.reset();
    EXPECT_TRUE(Main.isEnabled());
}

}  // namespace

namespace {

TEST(ScanSettingsDialog, SourceSelectionAnswersTheIndexOrCancel) {
    std::vector<plat::twain::TW_IDENTITY> Sources(2);
    plat::twain::SetStr32(Sources[0].ProductName, "test:0");
    plat::twain::SetStr32(Sources[1].ProductName, "test:1");
    WhenShown([](QDialog& D) {
        // Gives null if the dialog is of another class, which the next line turns into a test
        // failure.
        auto* Input = qobject_cast<QInputDialog*>(&D);
        ASSERT_NE(Input, nullptr);
        // The user chooses by product name; the function has to turn that text back into a
        // position in Sources, here 1.
        Input->setTextValue("test:1");
        D.accept();
    });
    EXPECT_EQ(plat::ExecuteSourceSelectDialog(Sources), 1);
    WhenShown([](QDialog& D) { D.reject(); });
    // Cancelling gives -1, because 0 is already the answer for the first source.
    EXPECT_EQ(plat::ExecuteSourceSelectDialog(Sources), -1);
}

}  // namespace
