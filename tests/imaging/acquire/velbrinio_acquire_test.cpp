// The I/O component's acquisition: from SANE's test scanner through both interfaces into a
// view (pixels against scanimage), source selection, the asynchronous acquisition's messages,
// the modeless acquisition and the video object's notification window.
#include <gtest/gtest.h>

#include <thread>

#include "imaging/acquire/ioacquisition.h"
#include "imaging/acquire/videograph.h"
#include "imaging/acquire/vltwain.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlioacquisition.h"
#include "platform/devices/scansources/scandialog.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/imaging/io/iotestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

namespace wia = plat::wia;
using namespace plat::twain;

QM_THREADED_SUITE(Acquisition);

// IO's two callbacks only record into Percents and Finished; the tests judge an acquisition by
// these records, by IO's parameters and by the bitmap View holds afterwards. The framework builds
// a new fixture object for each test, so the records start empty.
class Acquisition : public ::testing::Test {
protected:
    void SetUp() override {
        InstallIOAcquisition();
        twaintest::FreshTestDevices();
        wiatest::UseTestDevices();
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so a machine without the
        // tool reports a skip instead of failed picture comparisons.
        if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
        IO.SetAttachedVelbrin(&View);
        IO.TWainParams().ShowSourceDialog = false;
        // A fatal failure here also keeps the body from running, so no test goes on with another
        // source than the one it expects.
        ASSERT_TRUE(IO.TWainParams().SelectSourceByName("test:0"));
        IO.OnProgress = [this](plat::TObject*, int P) { Percents.push_back(P); };
        IO.OnFinishWork = [this](plat::TObject*) { ++Finished; };
    }
    // 24-bit colour at 75 dpi through either interface.
    void Choose75(TVLAcquireApi Api) {
        // Each interface has settings of its own, so a test that switches interface has to call
        // this again before it acquires.
        if (Api == vlaTWain) {
            TVLTWainParams& P = IO.TWainParams();
            P.PixelType().SetCurrentValue(TWPT_RGB);
            P.BitDepth().SetCurrentValue(24);
            P.XResolution().SetCurrentValue(75);
            P.YResolution().SetCurrentValue(75);
        } else {
            TVLWia* W = IO.GetWIAParams();
            // In a helper, ASSERT returns from the helper only: the test is marked as failed, but
            // its body goes on to the acquisition.
            ASSERT_TRUE(W->SetItemProperty(wia::WIA_IPA_DATATYPE, wia::DataColor, nullptr));
            ASSERT_TRUE(W->SetItemProperty(wia::WIA_IPS_XRES, 75, nullptr));
        }
    }
    // Has scanimage scan the same picture with the same mode, depth and resolution and takes its
    // output as the reference, so the expected pixels are not stored with the test.
    void ExpectScanimagePicture(TVLBitmap& B) {
        twaintest::TPnm R;
        ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 75", R));
        // The sizes must agree before the loops start, because they run over the reference's width
        // and height and would otherwise read outside B.
        ASSERT_EQ(B.GetWidth(), R.W);
        ASSERT_EQ(B.GetHeight(), R.H);
        // Differing pixels are counted, so a wrong picture gives one failure with the number of
        // bad pixels and not one failure a pixel.
        int Bad = 0;
        for (int y = 0; y < R.H; ++y)
            for (int x = 0; x < R.W; ++x) {
                const TRGB P = B.GetPixels(x, y);
                Bad += P.r != R.At(x, y, 0) || P.g != R.At(x, y, 1) || P.b != R.At(x, y, 2);
            }
        EXPECT_EQ(Bad, 0);
    }

    // View is declared before IO and therefore destroyed after it: the component goes while the
    // view it is attached to still exists.
    TVLHeadlessView View{nullptr};
    TVelbrinIO IO{nullptr};
    std::vector<int> Percents;
    int Finished = 0;
};

// A program that never installed the acquisition layer gets refusals with their reason, never a
// crash; installing it later gives a component made before it its part.
TEST(AcquisitionNotInstalled, EntryPointsRefuseUntilTheLayerIsInstalled) {
    // The maker is a global shared with the other tests of the program, so it is kept here and put
    // back at the end. The block between uses EXPECT checks, which do not return on failure, so a
    // failed check does not skip the restoring.
    const TVLIOAcquisitionMaker Installed = VLCreateIOAcquisition;
    VLCreateIOAcquisition = nullptr;
    {
        TVLHeadlessView View(nullptr);
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVelbrin(&View);
        int Finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++Finished; };
        for (TVLAcquireApi Api : {vlaTWain, vlaWIA}) {
            EXPECT_FALSE(IO.Acquire(Api));
            EXPECT_TRUE(IO.AbortRequested);
            EXPECT_NE(IO.AbortReason().find("no acquisition"), std::string::npos) << IO.AbortReason();
            EXPECT_FALSE(IO.SelectAcquireSource(Api));
        }
        // A refused Acquire still reports its finish: one call for each of the two interfaces
        // makes 2, and the refused source selections add nothing.
        EXPECT_EQ(Finished, 2);
        EXPECT_FALSE(IO.AcquireOpen());
        EXPECT_EQ(IO.AcquireContext(), nullptr);
        // With no acquisition open, both of these calls have nothing to work on and must simply
        // return.
        IO.AcquireProcessMessages(0);
        IO.AcquireClose();
        EXPECT_EQ(IO.GetWIAParams(), nullptr);
        EXPECT_EQ(IO.GetDShowParams(), nullptr);
        // This accessor returns a reference and has no null to answer with, so it throws where the
        // two pointer getters above return nullptr.
        EXPECT_THROW(IO.TWainParams(), plat::EInvalidOperation);

        InstallIOAcquisition();
        EXPECT_NE(IO.GetWIAParams(), nullptr);
        EXPECT_EQ(IO.TWainParams().Owner(), &IO);
    }
    VLCreateIOAcquisition = Installed;
}

TEST_F(Acquisition, EachInterfaceAcquiresIntoTheView) {
    for (TVLAcquireApi Api : {vlaTWain, vlaWIA}) {
        SCOPED_TRACE(Api == vlaTWain ? "scanner" : "picture device");
        Percents.clear();
        Finished = 0;
        // A small grey picture replaces what the view holds. Without it, the second pass would
        // start from the first pass's picture, and the comparison would succeed even if nothing
        // had been acquired.
        View.GetVLBitmap()->Allocate(3, 3, vl8g);
        Choose75(Api);
        ASSERT_TRUE(IO.Acquire(Api));
        ExpectScanimagePicture(*View.GetVLBitmap());
        EXPECT_EQ(IO.Params().DpiX, 75);
        EXPECT_EQ(IO.Params().Width, View.GetVLBitmap()->GetWidth());
        EXPECT_EQ(Finished, 1);
        ASSERT_FALSE(Percents.empty());
        EXPECT_EQ(Percents.back(), 100);
        EXPECT_FALSE(IO.AbortRequested);
        EXPECT_GE(View.UpdateCount(), 1);
    }
    EXPECT_EQ(View.DPIX(), 75);  // the scanner's resolution is the view's
}

TEST_F(Acquisition, WithoutASourceManagerNothingIsAcquired) {
    gVLTWSourceManagerPath = "/nonexistent/libsourcemanager.so";
    // Lets go of what the selection in SetUp may have opened, so that Acquire has to look for the
    // manager at the path just set.
    IO.TWainParams().FreeResources();
    View.GetVLBitmap()->Allocate(4, 4, vl8g);
    EXPECT_FALSE(IO.Acquire(vlaTWain));
    // The path is a global. It is cleared straight after the call that needs it, ahead of the
    // ASSERT below, which could leave the test early.
    gVLTWSourceManagerPath.clear();
    EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 4);
    // A failed acquisition still ends the way a good one does for the host, with a last progress
    // of 100 and one finish call, while the view keeps its picture of width 4.
    EXPECT_EQ(Finished, 1);
    ASSERT_FALSE(Percents.empty());
    EXPECT_EQ(Percents.back(), 100);
    EXPECT_FALSE(IO.AbortReason().empty());
    EXPECT_FALSE(IO.Acquire(TVLAcquireApi(7)));  // no such interface
    EXPECT_EQ(Finished, 2);
}

TEST_F(Acquisition, SourceSelectionIsAnswered) {
    // The hook answers with an index into the list. It picks 1 and not 0, so that this result can
    // be told from the 0 that a cancelled selection leaves.
    SourceSelectDialog = [](const std::vector<TW_IDENTITY>& Sources) { return Sources.size() > 1 ? 1 : -1; };
    EXPECT_TRUE(IO.SelectAcquireSource(vlaTWain));
    EXPECT_EQ(IO.TWainParams().SelectedSource(), 1);
    // Cancelled: false, and the first source is selected.
    SourceSelectDialog = [](const std::vector<TW_IDENTITY>&) { return -1; };
    EXPECT_FALSE(IO.SelectAcquireSource(vlaTWain));
    EXPECT_EQ(IO.TWainParams().SelectedSource(), 0);
    SourceSelectDialog = nullptr;

    // This hook answers differently from the one above: it writes the chosen device's ID and
    // returns true, so the check below finds the device through CurrentIndex and compares IDs.
    wia::DeviceSelectDialog = [](const std::vector<wia::TDeviceInfo>&, std::string& Id) {
        Id = "sane:test:1";
        return true;
    };
    EXPECT_TRUE(IO.SelectAcquireSource(vlaWIA));
    TVLWia* W = IO.GetWIAParams();
    EXPECT_EQ(W->GetDevicesInfo(W->CurrentIndex)->ID, "sane:test:1");
    wia::DeviceSelectDialog = nullptr;
    EXPECT_THROW(IO.SelectAcquireSource(vlaWIA), plat::EInvalidOperation);  // no dialog: refused, with why
}

TEST_F(Acquisition, AsynchronousAcquisitionReportsOnTheMainThread) {
    qmtest::QueueTarget Target;
    // From here on the view's messages go to Target, to be handled when this thread drains them.
    // That is why the handler below can insist on running on the main thread.
    View.SetMessageTarget(&Target);
    IO.SetAsyncEnabled(true);
    IO.TWainParams().ShowSourceDialog = true;  // asked for, but no dialog is shown off the main thread
    int Dialogs = 0;
    ScanDialog = [&](TScanDialogSettings&) {
        ++Dialogs;
        return true;
    };
    const std::thread::id Main = std::this_thread::get_id();
    for (TVLAcquireApi Api : {vlaTWain, vlaWIA}) {
        SCOPED_TRACE(Api == vlaTWain ? "scanner" : "picture device");
        Choose75(Api);
        std::vector<int> Handled;
        View.OnProgress = [&](plat::TObject*, int P) {
            EXPECT_EQ(std::this_thread::get_id(), Main);
            Handled.push_back(P);
        };
        ASSERT_TRUE(IO.Acquire(Api));
        // The messages are drained up to the finish before the threads are waited for; the picture
        // is compared after both steps, when the acquisition no longer works on it.
        const auto Delivered = qmtest::DrainUntilFinish(Target, View);
        IO.WaitThreads(false);
        int Progress = 0, Updates = 0;
        for (const auto& M : Delivered) {
            EXPECT_NE(M.Poster, Main);
            Progress += M.Msg == VLM_PROGRESS;
            Updates += M.Msg == VLM_UPDATE;
        }
        // The number of progress steps is left open beyond a minimum of two, but the new picture
        // must be announced exactly once.
        EXPECT_GE(Progress, 2);
        EXPECT_EQ(Updates, 1);
        ASSERT_FALSE(Handled.empty());
        EXPECT_EQ(Handled.back(), 100);
        EXPECT_TRUE(Percents.empty());  // posted, never called on the thread
        ExpectScanimagePicture(*View.GetVLBitmap());
    }
    EXPECT_EQ(Dialogs, 0);
    // The global hook holds a lambda that refers to the local Dialogs, so it must be cleared
    // before the test returns.
    ScanDialog = nullptr;
    // Target is local and is destroyed before the fixture's View, so the view must stop pointing
    // at it.
    View.SetMessageTarget(nullptr);
}

TEST_F(Acquisition, ModelessPagesReachTheViewOrTheHost) {
    TVelbrinIO Detached(nullptr);
    // The text is a marker: a refused AcquireOpen must leave the last error as it was.
    Detached.TWainParams().LastErrorText = "kept";
    EXPECT_FALSE(Detached.AcquireOpen());
    EXPECT_EQ(Detached.TWainParams().LastErrorText, "kept");

    int Pages = 0;
    IO.OnAcquireBitmap = [&](plat::TObject* Sender, TVLBitmap* Page, bool& Handled) {
        EXPECT_EQ(Sender, &IO);
        EXPECT_GT(Page->GetWidth(), 0);
        ++Pages;
        // Setting Handled tells the component that the host has taken the page, and the view is
        // then left alone.
        Handled = true;
    };
    ASSERT_TRUE(IO.AcquireOpen());
    EXPECT_FALSE(IO.AcquireOpen());
    EXPECT_TRUE(IO.Acquire(vlaTWain));  // does nothing while the acquisition is open
    EXPECT_EQ(Finished, 0);
    IO.AcquireProcessMessages(2000);
    EXPECT_EQ(Pages, 1);
    EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 0);  // the host took the page
    IO.AcquireClose();
    EXPECT_EQ(IO.AcquireContext(), nullptr);

    // Without a handler, the same steps deliver the page to the view, and IO's parameters follow
    // its size.
    IO.OnAcquireBitmap = nullptr;
    ASSERT_TRUE(IO.AcquireOpen());
    IO.AcquireProcessMessages(2000);
    EXPECT_GT(View.GetVLBitmap()->GetWidth(), 0);
    EXPECT_EQ(IO.Params().Width, View.GetVLBitmap()->GetWidth());
    IO.AcquireClose();

    // A view that goes ends the acquisition that delivers to it.
    {
        // Short is destroyed at the end of this block with the acquisition still open. The
        // component must drop both its context and its pointer to the view, or a later page would
        // go to an object that no longer exists.
        TVLHeadlessView Short(nullptr);
        IO.SetAttachedVelbrin(&Short);
        ASSERT_TRUE(IO.AcquireOpen());
    }
    EXPECT_EQ(IO.AcquireContext(), nullptr);
    EXPECT_EQ(IO.AttachedVelbrin(), nullptr);
}

TEST_F(Acquisition, TheVideoObjectPostsToAViewAttachedWhenMade) {
    TVelbrinIO Late(nullptr);
    // The first call makes the video object while no view is attached, so its message numbers stay
    // 0. Attaching a view later neither replaces the object nor sets the numbers; the call for a
    // recreated view handle does.
    TVLDirectShow* D = Late.GetDShowParams();
    EXPECT_EQ(D->NewFrameMessage(), 0u);
    Late.SetAttachedVelbrin(&View);
    EXPECT_EQ(Late.GetDShowParams(), D);
    EXPECT_EQ(D->NewFrameMessage(), 0u);
    Late.RecreatedTVelbrinViewHandle();
    EXPECT_EQ(D->NewFrameMessage(), VLM_DSHOWNEWFRAME);
    EXPECT_EQ(D->EventMessage(), VLM_DSHOWEVENT);
    // The fixture's IO had its view before this first call, so its object has the number from the
    // start.
    EXPECT_EQ(IO.GetDShowParams()->NewFrameMessage(), VLM_DSHOWNEWFRAME);
}

}  // namespace
}  // namespace velbrin
