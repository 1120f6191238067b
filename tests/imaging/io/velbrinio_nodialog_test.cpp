// A library call that needs one of the library's dialogs, in a program that has not started them,
// refuses with an error that names the dialog and says why, instead of quietly doing nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlavicodecs.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

// Checks that six library calls fail with an explaining error when the dialog they need has no
// hook installed. Each NoDialogCase pairs a call with the words its error must begin with. The
// fixture first swaps the five global dialog hooks for its own unset ones, the parameterised test
// then runs the call on a small picture and inspects the text of the exception, and the fixture
// swaps the hooks back. The hooks are process-wide state, so leaving them swapped would reach
// later tests.
struct NoDialogCase {
    const char* Call;
    const char* Dialog;  // as the error names it
    std::function<void(TVelbrinIO&, TVelbrinProc&)> Run;
};
// GoogleTest finds this by argument-dependent lookup when it shows the parameter; without it the
// struct would be printed as raw bytes.
void PrintTo(const NoDialogCase& C, std::ostream* Os) { *Os << C.Call; }

class WithoutTheLibrarysDialogs : public ::testing::TestWithParam<NoDialogCase> {
protected:
    // The hooks as a program that never started the dialogs has them; put back afterwards.
    void SetUp() override {
        std::swap(FPreviews, VLCreateIOPreviewsDialog);
        std::swap(FPrint, VLCreatePrintPreviewDialog);
        std::swap(FFiles, VLRunFileDialog);
        std::swap(FProcPreviews, VLCreateProcPreviewsDialog);
        std::swap(FCodecs, vlgAVICodecChooser);
    }
    // The same swaps a second time undo the first, so each hook gets its former value back, even
    // after a failed check.
    void TearDown() override {
        std::swap(FPreviews, VLCreateIOPreviewsDialog);
        std::swap(FPrint, VLCreatePrintPreviewDialog);
        std::swap(FFiles, VLRunFileDialog);
        std::swap(FProcPreviews, VLCreateProcPreviewsDialog);
        std::swap(FCodecs, vlgAVICodecChooser);
    }

private:
    TVLIOPreviewsDialogMaker FPreviews;
    TVLPrintPreviewDialogMaker FPrint;
    TVLFileDialogRunner FFiles;
    TVLProcPreviewsDialogMaker FProcPreviews;
    TVLAVICodecChooser FCodecs;
};

TEST_P(WithoutTheLibrarysDialogs, TheCallRefusesNamingTheDialog) {
    const NoDialogCase& c = GetParam();
    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(8, 6, vl24RGB);
    TVLBitmap picture(8, 6, vl24RGB);
    TVelbrinProc proc(nullptr);
    proc.SetAttachedVLBitmap(&picture);
    try {
        c.Run(io, proc);
        // Reached only when the call returns normally. An exception of another type passes the
        // handler below and GoogleTest reports it as a failure.
        ADD_FAILURE() << c.Call << " answered without a dialog";
    } catch (const plat::EInvalidOperation& e) {
        const std::string text = e.what();
        // Position 0 rather than a match somewhere: the message has to open with the dialog's
        // name.
        EXPECT_EQ(text.find(c.Dialog), 0U) << text;
        EXPECT_NE(text.find("is not available"), std::string::npos) << text;
        EXPECT_NE(text.find("VLStartImagingDialogs"), std::string::npos) << text;
    }
    // Nothing was changed on the way.
    EXPECT_EQ(io.GetVLBitmap()->PixelFormat(), vl24RGB);
    EXPECT_EQ(picture.GetWidth(), 8);
}

// The last argument turns Call into the suffix of the test's name, which must be unique and hold
// only letters, digits and underscores, so the two DoPreviews calls need different Call texts.
INSTANTIATE_TEST_SUITE_P(
    Calls, WithoutTheLibrarysDialogs,
    ::testing::Values(
        NoDialogCase{"DoPreviews", "The save parameters dialog",
                     [](TVelbrinIO& IO, TVelbrinProc&) { IO.DoPreviews({ppALL}); }},
        NoDialogCase{"DoPrintPreviewDialog", "The print dialog",
                     [](TVelbrinIO& IO, TVelbrinProc&) { IO.DoPrintPreviewDialog(vldtDialog, "job", false, "Print"); }},
        NoDialogCase{"ExecuteOpenDialog", "The open dialog",
                     [](TVelbrinIO& IO, TVelbrinProc&) { IO.ExecuteOpenDialog("/", "", false, 1, ""); }},
        NoDialogCase{"ExecuteSaveDialog", "The save dialog",
                     [](TVelbrinIO& IO, TVelbrinProc&) { IO.ExecuteSaveDialog("/", "out", false, 1, ""); }},
        NoDialogCase{"ProcDoPreviews", "The processing preview dialog",
                     [](TVelbrinIO&, TVelbrinProc& Proc) { Proc.DoPreviews({peAll}); }},
        NoDialogCase{"VLAVISelectCodec", "The video compression dialog",
                     [](TVelbrinIO&, TVelbrinProc&) { VLAVISelectCodec(); }}),
    [](const ::testing::TestParamInfo<NoDialogCase>& I) { return std::string(I.param.Call); });

}  // namespace
}  // namespace velbrin
