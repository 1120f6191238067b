// Scanning from a program with windows: while a modal scan waits for its source the program's
// event loop runs (its timers fire), its windows are disabled while the source is enabled and
// enabled again however the scan ends, the input focus returns to the component's window, and a
// modeless scan's pages arrive without the program asking for them. With SANE's test device
// slowed to a real scanner's pace, the program's timer keeps running while the page is scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "imaging/acquire/ioacquisition.h"
#include "imaging/acquire/vltwain.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "platform/ui/application.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/timers.h"
#include "tests/imaging/acquire/twaintestsupport.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

using namespace plat::twain;
using Clock = std::chrono::steady_clock;

// Sets the component's abort flag when a scan has not ended in time: a loop that never runs the
// program's events fails the test instead of hanging it.
class TWatchdog {
public:
    explicit TWatchdog(std::atomic<bool>& Abort)
        : FThread([this, &Abort] {
              std::unique_lock<std::mutex> Guard(FLock);
              if (!FDone.wait_for(Guard, std::chrono::seconds(10), [this] { return FStop; })) FFired = Abort = true;
          }) {}
    ~TWatchdog() { Stop(); }
    // Ends the watch; true when the scan had to be given up.
    bool Stop() {
        {
            const std::lock_guard<std::mutex> Guard(FLock);
            FStop = true;
        }
        FDone.notify_all();
        if (FThread.joinable()) FThread.join();
        return FFired;
    }

private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStop = false;
    std::atomic<bool> FFired{false};
    std::thread FThread;
};

QM_THREADED_SUITE(ScanningWithWindows);

// A form with an edit and a panel; the panel owns the I/O component, so its window is the
// component's.
class ScanningWithWindows : public ::testing::Test {
protected:
    void SetUp() override {
        twaintest::FreshTestDevices();
        Form.SetBounds(0, 0, 300, 200);
        Edit = new plat::TEdit(&Form);
        Edit->SetParent(&Form);
        Edit->SetBounds(10, 10, 100, 24);
        Panel = new plat::TPanel(&Form);
        Panel->SetParent(&Form);
        Panel->SetBounds(10, 50, 200, 100);
        InstallIOAcquisition();
        IO = new TVelbrinIO(Panel);
        IO->SetAttachedVelbrin(&View);
        IO->TWainParams().ShowSourceDialog = false;
        IO->TWainParams().SetBufferedTransfer(false);  // the scripted pages come whole
        Form.Show();
        Form.BringToFront();
        plat::Application->ProcessMessages();
        Script->Pages.resize(1);
        Script->Pages[0].Info = twaintest::MakeInfo(4, 3, 24, TWPT_RGB);
        Script->Pages[0].Dib = twaintest::Dib24(4, 3, 30, 20, 10);
    }
    // Runs the program's events until Done answers true; false after two seconds.
    static bool RunEventsUntil(const std::function<bool()>& Done) { return RunEventsUntilFor(Done, 2); }
    // The same, false after Seconds.
    static bool RunEventsUntilFor(const std::function<bool()>& Done, int Seconds) {
        const auto End = Clock::now() + std::chrono::seconds(Seconds);
        while (!Done()) {
            if (Clock::now() > End) return false;
            plat::Application->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    plat::TForm Form{nullptr};
    plat::TEdit* Edit = nullptr;
    plat::TPanel* Panel = nullptr;
    TVLHeadlessView View{nullptr};
    TVelbrinIO* IO = nullptr;
    std::shared_ptr<twaintest::TScript> Script = std::make_shared<twaintest::TScript>();
};

enum TScanEnd { sePage, seCancelled, seTransferFails, seEnableRefused };

// The source says nothing until the program's timer tells it how the scan ends; the scan can only
// end when the timer fires while the scan waits with the source enabled.
TEST_F(ScanningWithWindows, AModalScanRunsTheProgramsEventsAndFreesItsWindowsHoweverItEnds) {
    struct TCase {
        const char* Name;
        TScanEnd End;
        bool Acquired;
    };
    const TCase Cases[] = {
        {"page", sePage, true},
        {"cancelled", seCancelled, false},
        {"failed transfer", seTransferFails, false},
        {"source refuses to be enabled", seEnableRefused, false},
    };
    if (getenv("QM_TWAIN_LOG")) TVLTWainParams::SetLogFile(getenv("QM_TWAIN_LOG"));
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Name);
        Script->Silent = true;
        Script->RefuseEnable = K.End == seEnableRefused;
        Script->Pages[0].NativeRc = K.End == seTransferFails ? TWRC_FAILURE : TWRC_XFERDONE;
        Script->Next = 0;
        View.GetVLBitmap()->Allocate(1, 1, vl24RGB);
        twaintest::TScriptedSourceScope Scope(Script);
        ASSERT_TRUE(IO->TWainParams().SelectSourceByName(Script->Name));

        int Ticks = 0;
        bool FormEnabledInScan = true, EditEnabledInScan = true;
        plat::TTimer Timer(nullptr);
        Timer.SetInterval(10);
        // The timer tells the source once the source is enabled: before, there is no scan to end.
        Timer.SetOnTimer([&](plat::TObject*) {
            if (!Script->Enabled || Ticks++ > 0) return;
            FormEnabledInScan = Form.Enabled();
            EditEnabledInScan = Edit->Enabled();
            PostSourceMessage(Script->Id, K.End == seCancelled ? MSG_CLOSEDSREQ : MSG_XFERREADY);
        });
        Edit->SetFocus();
        plat::Application->ProcessMessages();
        ASSERT_TRUE(Edit->Focused());

        TWatchdog Guard(IO->AbortRequested);
        const bool Result = IO->Acquire(vlaTWain);
        const bool GivenUp = Guard.Stop();
        Timer.SetEnabled(false);
        EXPECT_EQ(Result, K.Acquired);
        if (K.End == seEnableRefused) {
            EXPECT_EQ(Ticks, 0) << "no scan ran";
        } else {
            EXPECT_GE(Ticks, 1) << "the program's timer did not fire during the scan";
            EXPECT_FALSE(GivenUp) << "the scan only ended when the watchdog gave up";
            EXPECT_FALSE(FormEnabledInScan) << "the form stayed enabled while the source was";
        }
        EXPECT_TRUE(Form.Enabled());
        EXPECT_TRUE(Edit->Enabled());  // the edit was never disabled on its own
        if (K.Acquired) {
            EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 4);
            EXPECT_EQ(View.GetVLBitmap()->GetPixels(0, 0).r, 10);
        }
        // The focus went back to the component's window, whatever the outcome.
        plat::Application->ProcessMessages();
        EXPECT_TRUE(Panel->Focused());
        EXPECT_FALSE(Edit->Focused());
        EXPECT_EQ(Script->Opened, Script->Closed);
    }
}

// The program opens a modeless scan and only runs its event loop: the pages reach
// OnAcquireBitmap, and the source's close request closes the acquisition.
TEST_F(ScanningWithWindows, AModelessScanDeliversItsPagesThroughTheEventLoop) {
    Script->Pages.push_back(Script->Pages[0]);
    twaintest::TScriptedSourceScope Scope(Script);
    ASSERT_TRUE(IO->TWainParams().SelectSourceByName(Script->Name));
    int Pages = 0;
    IO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap* Page, bool&) {
        EXPECT_EQ(Page->GetWidth(), 4);
        ++Pages;
    };
    ASSERT_TRUE(IO->AcquireOpen());
    EXPECT_FALSE(Form.Enabled()) << "the program's windows stay enabled while the source is";
    EXPECT_TRUE(RunEventsUntil([&] { return Pages == 2; })) << Pages << " pages arrived";
    EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 4);  // the last page is the view's
    // What the source does not offer (a caption) failed on the way, and did not stop a page.
    EXPECT_EQ(IO->TWainParams().LastErrorText, "");

    // The source asks to be closed: the acquisition ends, and the windows are enabled again.
    PostSourceMessage(Script->Id, MSG_CLOSEDSREQ);
    EXPECT_TRUE(RunEventsUntil([&] { return IO->AcquireContext() == nullptr; })) << "the acquisition stayed open";
    EXPECT_EQ(IO->TWainParams().LastErrorText, "");
    EXPECT_TRUE(Form.Enabled());
    EXPECT_EQ(Script->Opened, Script->Closed);
}

// The program closes a modeless scan of two pages from its events while the source is in one of
// its calls (as a source that runs the program's events while its device works): the close is
// carried out whenever it comes, the page being transferred is dropped (a page handed on before
// the close stays), and the windows are enabled again.
TEST_F(ScanningWithWindows, AModelessScanClosedInAnyCallOfItsSourceEnds) {
    Script->Pages.push_back(Script->Pages[0]);
    struct TCase {
        const char* Name;
        TW_UINT16 Dat, Msg;  // 0: closed by the first page's handler
        int Pages;
    };
    const TCase Cases[] = {
        {"the source is enabled", DAT_USERINTERFACE, MSG_ENABLEDS, 0},
        {"the source takes its message", DAT_EVENT, MSG_PROCESSEVENT, 0},
        {"the page's information is read", DAT_IMAGEINFO, MSG_GET, 0},
        {"the page is transferred", DAT_IMAGENATIVEXFER, MSG_GET, 0},
        {"the page's handler runs", 0, 0, 1},
        {"the page's transfer ends", DAT_PENDINGXFERS, MSG_ENDXFER, 1},
    };
    twaintest::TScriptedSourceScope Scope(Script);
    ASSERT_TRUE(IO->TWainParams().SelectSourceByName(Script->Name));
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Name);
        Script->Next = 0;
        int Pages = 0;
        bool Closed = false;
        IO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
            ++Pages;
            if (Closed || K.Dat != 0) return;
            Closed = true;
            IO->AcquireClose();
        };
        Script->OnCall = [&](TW_UINT16 Dat, TW_UINT16 Msg) {
            if (Closed || K.Dat == 0 || Dat != K.Dat || Msg != K.Msg) return;
            Closed = true;
            EXPECT_FALSE(Form.Enabled());
            IO->AcquireClose();
        };
        ASSERT_TRUE(IO->AcquireOpen());
        EXPECT_TRUE(RunEventsUntil([&] { return IO->AcquireContext() == nullptr; })) << "the acquisition stayed open";
        Script->OnCall = nullptr;
        IO->OnAcquireBitmap = nullptr;
        EXPECT_TRUE(Closed);
        EXPECT_EQ(Pages, K.Pages);
        // What the source does not offer (a caption) failed on the way: no close says so.
        EXPECT_EQ(IO->TWainParams().LastErrorText, "");
        EXPECT_TRUE(Form.Enabled()) << "the windows stayed disabled";
        EXPECT_EQ(Script->Opened, Script->Closed);
        if (IO->AcquireContext()) IO->AcquireClose();  // a close that was lost, for the next case
    }
}

// The ticks of the program's 10 ms timer, and whether the form was enabled at any of them.
struct TTickLog {
    std::vector<Clock::time_point> Ticks;
    bool FormEnabled = false;
    // The longest time the program's events did not run between From and To (the ends count).
    std::chrono::milliseconds LongestGap(Clock::time_point From, Clock::time_point To) const {
        Clock::time_point Last = From;
        Clock::duration Gap{};
        for (Clock::time_point T : Ticks) {
            if (T < From || T > To) continue;
            Gap = std::max(Gap, T - Last);
            Last = T;
        }
        Gap = std::max(Gap, To - Last);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Gap);
    }
};

// Every pixel of an 8-bit colour scan against scanimage's; the first differences are reported.
void ExpectScanimagesPicture(TVLBitmap& B, const twaintest::TPnm& R) {
    ASSERT_EQ(B.GetWidth(), R.W);
    ASSERT_EQ(B.GetHeight(), R.H);
    int Bad = 0;
    for (int y = 0; y < R.H && Bad < 5; ++y)
        for (int x = 0; x < R.W && Bad < 5; ++x) {
            const TRGB P = B.GetPixels(x, y);
            if (P.r != R.At(x, y, 0) || P.g != R.At(x, y, 1) || P.b != R.At(x, y, 2))
                ADD_FAILURE() << "pixel " << x << "," << y << " differs (" << ++Bad << ")";
        }
}

enum TScanWay { swTwainMemory, swTwainNative, swTwainModelessFile, swDevice };

// The longest the program's events may wait during a scan: ten of its timer's periods. The
// ThreadSanitizer build runs the library's own work on the page (decoding it) several times slower.
#if defined(__SANITIZE_THREAD__)
constexpr int MaxEventWaitMs = 400;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int MaxEventWaitMs = 400;
#else
constexpr int MaxEventWaitMs = 100;
#endif
#else
constexpr int MaxEventWaitMs = 100;
#endif

// A 300 dpi colour page of SANE's test device, slowed as a real scanner (a second or so), through
// either scanner interface: the program's 10 ms timer ticks at least every 100 ms from the start
// of the scan to its end, while the form is disabled, and the page equals scanimage's.
TEST_F(ScanningWithWindows, TheProgramRunsWhileASlowScannerScansItsPage) {
    if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
    // A page of 40 x 50 mm (the device's default area, so that both interfaces scan it): each
    // buffer the device's reader writes is followed by 40 ms of rest, which makes about a second.
    twaintest::TPnm Reference;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 300 -x 40 -y 50", Reference));
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    struct TCase {
        const char* Name;
        TScanWay Way;
    };
    const TCase Cases[] = {
        {"modal, memory transfer", swTwainMemory},
        {"modal, native transfer", swTwainNative},
        {"modeless, file transfer", swTwainModelessFile},
        {"picture device", swDevice},
    };
    TTickLog Log;
    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    Timer.SetOnTimer([&](plat::TObject*) {
        Log.Ticks.push_back(Clock::now());
        Log.FormEnabled = Log.FormEnabled || Form.Enabled();
    });
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.Name);
        Log = TTickLog{};
        View.GetVLBitmap()->Allocate(1, 1, vl24RGB);
        Clock::time_point Start, End;
        if (K.Way == swDevice) {
            TVLWia& W = *IO->GetWIAParams();
            wiatest::UseTestDevices();
            const int32_t Index = wiatest::DeviceIndex(W, "sane:test:0");
            ASSERT_GE(Index, 0);
            ASSERT_TRUE(W.ConnectTo(Index));
            ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPA_DATATYPE, plat::wia::DataColor, nullptr));
            ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPS_XRES, 300, nullptr));
            Start = Clock::now();
            ASSERT_TRUE(IO->Acquire(vlaWIA)) << IO->AbortReason();
            End = Clock::now();
        } else {
            TVLTWainParams& P = IO->TWainParams();
            ASSERT_TRUE(P.SelectSourceByName("test:0"));
            P.PixelType().SetCurrentValue(TWPT_RGB);
            P.BitDepth().SetCurrentValue(24);
            P.XResolution().SetCurrentValue(300);
            P.YResolution().SetCurrentValue(300);
            P.SetBufferedTransfer(K.Way == swTwainMemory);
            P.SetFileTransfer(K.Way == swTwainModelessFile);
            if (K.Way == swTwainModelessFile) {
                bool Arrived = false;
                IO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
                    End = Clock::now();
                    Arrived = true;
                };
                Start = Clock::now();
                ASSERT_TRUE(IO->AcquireOpen()) << P.LastErrorText;
                const auto GiveUp = Clock::now() + std::chrono::seconds(30);
                while (!Arrived && Clock::now() < GiveUp) plat::Application->ProcessMessages();
                IO->OnAcquireBitmap = nullptr;
                IO->AcquireClose();
                ASSERT_TRUE(Arrived) << "no page arrived";
                EXPECT_EQ(IO->AcquireContext(), nullptr);
            } else {
                TWatchdog Guard(IO->AbortRequested);
                Start = Clock::now();
                ASSERT_TRUE(IO->Acquire(vlaTWain)) << P.LastErrorText << " / " << IO->AbortReason();
                End = Clock::now();
                EXPECT_FALSE(Guard.Stop());
            }
        }
        // The device was slowed: else the test shows nothing.
        ASSERT_GE(End - Start, std::chrono::milliseconds(500)) << "the scan was not slowed";
        // A loaded machine (or the thread sanitizer's) delays a tick now and then: the bound is
        // half the scan when that is more, which a program that waited for the page (the whole
        // scan) still exceeds twofold.
        const auto ScanMs = std::chrono::duration_cast<std::chrono::milliseconds>(End - Start).count();
        EXPECT_LE(Log.LongestGap(Start, End).count(), std::max<int64_t>(MaxEventWaitMs, ScanMs / 2))
            << Log.Ticks.size() << " ticks in a scan of " << ScanMs << " ms";
        EXPECT_FALSE(Log.FormEnabled) << "the form was enabled during the scan";
        EXPECT_TRUE(Form.Enabled());
        ExpectScanimagesPicture(*View.GetVLBitmap(), Reference);
    }
}

// The program stops a slow scan from its timer, once its source is enabled and amid the page,
// through either interface: the scan ends without a picture, the windows are enabled again, and
// the device scans its next page whole. A modeless scan it closes amid the page ends without that
// page. The timer acts on what the scan has reached, not after a time.
TEST_F(ScanningWithWindows, TheProgramStopsASlowScanFromItsTimer) {
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    TVLTWainParams& P = IO->TWainParams();
    ASSERT_TRUE(P.SelectSourceByName("test:0"));
    P.PixelType().SetCurrentValue(TWPT_RGB);
    P.BitDepth().SetCurrentValue(24);
    P.XResolution().SetCurrentValue(300);
    P.YResolution().SetCurrentValue(300);
    P.SetBufferedTransfer(true);

    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    {
        SCOPED_TRACE("modeless, closed amid the page");
        int Pages = 0;
        IO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) { ++Pages; };
        bool Closed = false;
        Timer.SetOnTimer([&](plat::TObject*) {
            TVLProxyWin* Proxy = IO->AcquireContext();
            if (!Closed && Proxy && Proxy->Context()->InTransfer) {
                Closed = true;
                IO->AcquireClose();
            }
        });
        ASSERT_TRUE(IO->AcquireOpen());
        const auto GiveUp = Clock::now() + std::chrono::seconds(30);
        while (IO->AcquireContext() && Clock::now() < GiveUp) plat::Application->ProcessMessages();
        EXPECT_TRUE(Closed);
        EXPECT_EQ(IO->AcquireContext(), nullptr) << "the acquisition stayed open";
        EXPECT_EQ(Pages, 0) << "the page being transferred arrived after the close";
        EXPECT_TRUE(Form.Enabled());
        IO->OnAcquireBitmap = nullptr;
    }
    enum TStop { sNever, sEnabled, sAmidPage };
    TStop Stop = sNever;
    bool AmidPage = false;
    IO->OnProgress = [&](plat::TObject*, int Percent) { AmidPage = AmidPage || (Percent > 0 && Percent < 100); };
    Timer.SetOnTimer([&](plat::TObject*) {
        // The program's windows are disabled while the source or the device works.
        if ((Stop == sEnabled && !Form.Enabled()) || (Stop == sAmidPage && AmidPage)) IO->AbortRequested = true;
    });
    // A native transfer comes whole: a stop asked for while it comes is not heeded, the call succeeds,
    // and the next call does not inherit the stop.
    {
        SCOPED_TRACE("native transfer stopped once its source is enabled");
        P.SetBufferedTransfer(false);
        Stop = sEnabled;
        EXPECT_TRUE(IO->Acquire(vlaTWain)) << IO->AbortReason();
        EXPECT_FALSE(IO->AbortRequested);
        EXPECT_EQ(P.LastErrorText, "");
        EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 472);
        Stop = sNever;
        P.SetBufferedTransfer(true);
    }
    for (TVLAcquireApi Api : {vlaTWain, vlaWIA}) {
        if (Api == vlaWIA) {
            // Connected after the scanner source's scans: the device is open while connected.
            TVLWia& W = *IO->GetWIAParams();
            wiatest::UseTestDevices();
            const int32_t Index = wiatest::DeviceIndex(W, "sane:test:0");
            ASSERT_GE(Index, 0);
            ASSERT_TRUE(W.ConnectTo(Index));
            ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPA_DATATYPE, plat::wia::DataColor, nullptr));
            ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPS_XRES, 300, nullptr));
        }
        for (TStop When : {sEnabled, sAmidPage, sNever}) {
            SCOPED_TRACE(::testing::Message() << (Api == vlaTWain ? "scanner source" : "picture device") << ", "
                                              << (When == sEnabled    ? "stopped once enabled"
                                                  : When == sAmidPage ? "stopped amid the page"
                                                                      : "not stopped"));
            Stop = When;
            AmidPage = false;
            const bool Acquired = IO->Acquire(Api);
            EXPECT_EQ(Acquired, When == sNever) << IO->AbortReason();
            EXPECT_EQ(IO->AbortRequested, When != sNever) << "the scan ended before the program stopped it";
            if (!Acquired) {
                EXPECT_EQ(IO->AbortReason(), "the scan was stopped");
            }
            EXPECT_TRUE(Form.Enabled());
            if (Acquired) {
                EXPECT_EQ(View.GetVLBitmap()->GetWidth(), 472);
                EXPECT_EQ(View.GetVLBitmap()->GetHeight(), 590);
                if (Api == vlaTWain) {
                    EXPECT_EQ(P.LastErrorText, "");
                }
            }
        }
    }
}

// The slowed colour page of these tests: 300 dpi, memory transfer; with Feeder the device's feeder
// of ten pages.
void SlowColourPage(TVLTWainParams& P, bool Feeder) {
    P.ShowSourceDialog = false;
    ASSERT_TRUE(P.SelectSourceByName("test:0"));
    P.PixelType().SetCurrentValue(TWPT_RGB);
    P.BitDepth().SetCurrentValue(24);
    P.XResolution().SetCurrentValue(300);
    P.YResolution().SetCurrentValue(300);
    P.SetBufferedTransfer(true);
    P.SetFileTransfer(false);
    P.SetFeederEnabled(Feeder);
}

void ConnectTestDevice(TVLWia& W) {
    wiatest::UseTestDevices();
    const int32_t Index = wiatest::DeviceIndex(W, "sane:test:0");
    ASSERT_GE(Index, 0);
    ASSERT_TRUE(W.ConnectTo(Index));
    ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPA_DATATYPE, plat::wia::DataColor, nullptr));
    ASSERT_TRUE(W.SetItemProperty(plat::wia::WIA_IPS_XRES, 300, nullptr));
}

// Whether the test device scans again: a small page through a component of its own. The device
// is free once whatever scanned with it before has closed it.
bool DeviceScansAgain() {
    TVLHeadlessView V(nullptr);
    TVelbrinIO Io(nullptr);
    Io.SetAttachedVelbrin(&V);
    TVLTWainParams& P = Io.TWainParams();
    P.ShowSourceDialog = false;
    if (!P.SelectSourceByName("test:0")) return false;
    P.PixelType().SetCurrentValue(TWPT_GRAY);
    P.BitDepth().SetCurrentValue(8);
    P.XResolution().SetCurrentValue(25);
    P.YResolution().SetCurrentValue(25);
    P.SetBufferedTransfer(true);
    return Io.Acquire(vlaTWain) && V.GetVLBitmap()->GetWidth() > 0;
}

// What the program destroys. From its 10 ms timer: the view a scan delivers to, the component
// that scans, a multi-image view its batch goes into (the component apart from it), the
// multi-image view that owns the component (GetVelbrinMIO), or the multi-image component itself.
// From the component's own handlers: the component, from its progress event or from its page
// event (I/O component or multi-image component). From the handler of its picture-device object's
// events, which the timer reports and delivers (DeliverEvents): the component.
enum TGone {
    gView,
    gComponent,
    gMultiView,
    gOwningMultiView,
    gMultiComponent,
    gComponentInProgress,
    gMultiComponentInProgress,
    gComponentInPage,
    gMultiComponentInPage,
    gComponentInDeviceEvent,
    gMultiComponentInDeviceEvent
};
enum TPath { pModalScanner, pModalDevice, pModeless };
enum TWhen { wStart, wMidPage, wAfterPage };

// Whether the multi-image component scans (its batch goes into a multi-image view).
bool MultiImage(TGone Gone) {
    return Gone == gMultiView || Gone == gOwningMultiView || Gone == gMultiComponent ||
           Gone == gMultiComponentInProgress || Gone == gMultiComponentInPage || Gone == gMultiComponentInDeviceEvent;
}

// Whether the table has the case: the I/O component's modal call scans a single page and runs no
// events after it (nor calls its page event), a modeless acquisition reports no progress, and a
// page event comes after a page. A picture device's own transfer holds its events until it ends
// (the I/O component's page shows it; the multi-image component's batch would be the whole feeder).
bool TableHas(TGone Gone, TPath Path, TWhen When) {
    if (!MultiImage(Gone) && Path != pModeless && When == wAfterPage) return false;
    if ((Gone == gComponentInProgress || Gone == gMultiComponentInProgress) && Path == pModeless) return false;
    if (Gone == gComponentInPage && (Path != pModeless || When != wAfterPage)) return false;
    if (Gone == gMultiComponentInPage && When != wAfterPage) return false;
    if (Gone == gMultiComponentInDeviceEvent && Path == pModalDevice) return false;
    return true;
}

// The program destroys what a scan delivers to or the component that scans, at the scan's start,
// amid a page or after a page, through either modal interface or a modeless acquisition (see
// TGone). The program lives on (and, in the address sanitizer's build, touches no freed memory); a
// modal call whose view went answers false with that reason and stops the page it was scanning,
// one whose component went answers false; no page arrives and none is stored after the
// destruction, and no handler of the component is called after it; the windows are enabled again
// and the device scans again. A modeless acquisition whose view went leaves no error text.
TEST_F(ScanningWithWindows, WhatAScanDeliversToIsDestroyedFromTheProgramsEvents) {
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    const char* GoneNames[] = {"the view",
                               "the component",
                               "the multi-image view",
                               "the multi-image view owning the component",
                               "the multi-image component",
                               "the component from its progress event",
                               "the multi-image component from its progress event",
                               "the component from its page event",
                               "the multi-image component from its page event",
                               "the component from its picture device's event",
                               "the multi-image component from its picture device's event"};
    const char* PathNames[] = {"modal scanner", "modal picture device", "modeless"};
    const char* WhenNames[] = {"at the start", "amid a page", "after a page"};
    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    for (TGone Gone : {gView, gComponent, gMultiView, gOwningMultiView, gMultiComponent, gComponentInProgress,
                       gMultiComponentInProgress, gComponentInPage, gMultiComponentInPage, gComponentInDeviceEvent,
                       gMultiComponentInDeviceEvent})
        for (TPath Path : {pModalScanner, pModalDevice, pModeless})
            for (TWhen When : {wStart, wMidPage, wAfterPage}) {
                if (!TableHas(Gone, Path, When)) continue;
                SCOPED_TRACE(::testing::Message()
                             << GoneNames[Gone] << ", " << PathNames[Path] << ", " << WhenNames[When]);
                auto* HostView = new TVLHeadlessView(nullptr);
                TVelbrinMView* MView = nullptr;
                TVelbrinIO* Io = nullptr;
                TVelbrinMIO* Mio = nullptr;
                const bool Multi = MultiImage(Gone);
                const bool DeviceEvent = Gone == gComponentInDeviceEvent || Gone == gMultiComponentInDeviceEvent;
                // The picture device's transfer holds the events the timer reports until it ends.
                const bool EventsHeld = DeviceEvent && Path == pModalDevice;
                // Pages of ten in a feeder where a later page matters.
                const bool Feeder = Multi || Path == pModeless;
                if (Multi) {
                    MView = new TVelbrinMView(nullptr);
                    if (Gone == gOwningMultiView) {
                        Mio = MView->GetVelbrinMIO();
                    } else {
                        Mio = new TVelbrinMIO(nullptr);
                        Mio->SetAttachedMView(MView);
                    }
                    SlowColourPage(Mio->TWainParams(), Feeder);
                    if (Path == pModalDevice) ConnectTestDevice(*Mio->GetWIAParams());
                } else {
                    Io = new TVelbrinIO(nullptr);
                    Io->SetAttachedVelbrin(HostView);
                    SlowColourPage(Io->TWainParams(), Feeder);
                    if (Path == pModalDevice) ConnectTestDevice(*Io->GetWIAParams());
                }
                int Pages = 0, PagesAtDestruction = -1, StoredAtDestruction = -1, WidthAtDestruction = -1;
                bool AmidPage = false;
                // The progress reported before the destruction, and after it (the component lives).
                int LastPercent = -1, PercentAtDestruction = -1, MostAfter = -1, ReportsAfter = 0;
                const auto Destroy = [&] {
                    PagesAtDestruction = Pages;
                    PercentAtDestruction = LastPercent;
                    switch (Gone) {
                        case gView: delete HostView, HostView = nullptr; break;
                        case gComponent:
                        case gComponentInProgress:
                        case gComponentInPage:
                        case gComponentInDeviceEvent: delete Io, Io = nullptr; break;
                        case gMultiView: delete MView, MView = nullptr; break;
                        case gOwningMultiView: delete MView, MView = nullptr, Mio = nullptr; break;
                        case gMultiComponent:
                        case gMultiComponentInProgress:
                        case gMultiComponentInPage:
                        case gMultiComponentInDeviceEvent: delete Mio, Mio = nullptr; break;
                    }
                    if (MView) StoredAtDestruction = MView->GetImageCount();
                    if (HostView) WidthAtDestruction = HostView->GetVLBitmap()->GetWidth();
                };
                const TVLAcquireBitmapEvent Page = [&](plat::TObject*, TVLBitmap*, bool&) {
                    ++Pages;
                    if (PagesAtDestruction < 0 && (Gone == gComponentInPage || Gone == gMultiComponentInPage))
                        Destroy();
                };
                const TVLProgressEvent Progress = [&](plat::TObject*, int Percent) {
                    if (Percent > 0 && Percent < 100) AmidPage = true;
                    LastPercent = Percent;
                    if (PagesAtDestruction >= 0) {
                        // The call's own end reports 100 whatever became of the page.
                        ++ReportsAfter;
                        if (Percent < 100) MostAfter = std::max(MostAfter, Percent);
                        return;
                    }
                    if (Gone != gComponentInProgress && Gone != gMultiComponentInProgress) return;
                    if (When == wStart || (When == wMidPage && AmidPage) || (When == wAfterPage && Pages > 0))
                        Destroy();
                };
                if (Io) Io->OnAcquireBitmap = Page, Io->OnProgress = Progress;
                if (Mio) Mio->OnAcquireBitmap = Page, Mio->OnProgress = Progress;
                // The component's picture-device object: its handler is called once, and destroys
                // the component.
                TVLWia* Device = !DeviceEvent ? nullptr : Io ? Io->GetWIAParams() : Mio->GetWIAParams();
                int DeviceEvents = 0;
                if (Device) {
                    Device->OnItemsTreeUpdated = [&](plat::TObject*) {
                        ++DeviceEvents;
                        if (PagesAtDestruction < 0) Destroy();
                    };
                }
                const auto InTransfer = [&] {
                    TVLProxyWin* P = Io ? Io->AcquireContext() : Mio ? Mio->AcquireContext() : nullptr;
                    return P && P->Context() && P->Context()->InTransfer;
                };
                const bool FromTimer = Gone == gView || Gone == gComponent || Gone == gMultiView ||
                                       Gone == gOwningMultiView || Gone == gMultiComponent || DeviceEvent;
                bool EventsReported = false;
                Timer.SetOnTimer([&](plat::TObject*) {
                    if (PagesAtDestruction >= 0 || EventsReported || !FromTimer) return;
                    const bool Due = When == wStart ||
                                     (When == wMidPage && (Path == pModeless ? InTransfer() : AmidPage)) ||
                                     (When == wAfterPage && Pages > 0);
                    if (!Due) return;
                    if (!DeviceEvent) {
                        Destroy();
                        return;
                    }
                    // Two events of the device, delivered here: the first one's handler destroys the
                    // component, and the second finds no handler to call.
                    EventsReported = true;
                    plat::wia::FireEvent(plat::wia::WIA_EVENT_ITEM_CREATED, "sane:test:0");
                    plat::wia::FireEvent(plat::wia::WIA_EVENT_TREE_UPDATED, "sane:test:0");
                    Device->DeliverEvents();
                });
                Timer.SetEnabled(true);
                bool Result = true;
                if (Path == pModeless) {
                    // Destroyed while it opens, the call answers false.
                    if (Io) Result = Io->AcquireOpen();
                    if (!Io && Mio) Result = Mio->AcquireOpen();
                    EXPECT_TRUE(Result || PagesAtDestruction >= 0);
                    const auto Open = [&] { return (Io && Io->AcquireContext()) || (Mio && Mio->AcquireContext()); };
                    EXPECT_TRUE(RunEventsUntilFor([&] { return PagesAtDestruction >= 0 && !Open(); }, 30))
                        << "the acquisition stayed open";
                    // Ended by its view's going: no failure of the scan.
                    if (Io) {
                        EXPECT_EQ(Io->TWainParams().LastErrorText, "");
                    }
                    if (Mio) {
                        EXPECT_EQ(Mio->TWainParams().LastErrorText, "");
                    }
                } else if (EventsHeld) {
                    Result = Io->Acquire(vlaWIA);
                    EXPECT_TRUE(EventsReported) << "the scan ended before the timer reported the events";
                    EXPECT_TRUE(Result) << Io->AbortReason();
                    EXPECT_LT(PagesAtDestruction, 0) << "the handler ran inside the transfer";
                    EXPECT_EQ(HostView->GetVLBitmap()->GetWidth(), 472);
                    EXPECT_TRUE(RunEventsUntil([&] { return PagesAtDestruction >= 0; }))
                        << "the events were not delivered after the transfer";
                } else {
                    const TVLAcquireApi Api = Path == pModalScanner ? vlaTWain : vlaWIA;
                    Result = Io ? Io->Acquire(Api) : Mio->Acquire(Api);
                    ASSERT_GE(PagesAtDestruction, 0) << "the scan ended before the program destroyed anything";
                    EXPECT_FALSE(Result);
                    // One event, one reason: the scanner parameters give the component's.
                    if (Gone == gView) {
                        EXPECT_EQ(Io->AbortReason(), "the view was destroyed during the acquisition");
                        EXPECT_TRUE(Io->AbortRequested);
                        if (Path == pModalScanner) {
                            EXPECT_EQ(Io->TWainParams().LastErrorText, Io->AbortReason());
                        }
                    } else if (Gone == gMultiView) {
                        EXPECT_EQ(Mio->AbortReason(), "the view was destroyed during the acquisition");
                        EXPECT_TRUE(Mio->Aborting) << "the batch went on without its view";
                        if (Path == pModalScanner) {
                            EXPECT_EQ(Mio->TWainParams().LastErrorText, Mio->AbortReason());
                        }
                    }
                    if (Gone == gView || Gone == gMultiView) {
                        // The page being scanned stopped at its next strip: a scan that went on to
                        // its end would have reported most of the page after the destruction.
                        const int From = When == wMidPage ? PercentAtDestruction : 0;
                        EXPECT_LT(MostAfter, From + 50) << "the scan went on after its view went: " << ReportsAfter
                                                        << " reports after it, up to " << MostAfter << " %";
                    }
                }
                Timer.SetEnabled(false);
                EXPECT_EQ(Pages, PagesAtDestruction) << "a page arrived after the destruction";
                if (MView) {
                    EXPECT_EQ(MView->GetImageCount(), StoredAtDestruction) << "a page was stored after it";
                }
                if (HostView && Io == nullptr && !Multi) {
                    EXPECT_EQ(HostView->GetVLBitmap()->GetWidth(), WidthAtDestruction) << "a page was stored after it";
                }
                if (DeviceEvent) {
                    EXPECT_EQ(DeviceEvents, 1) << "the handler was called after its component had gone";
                }
                EXPECT_TRUE(Form.Enabled()) << "the windows stayed disabled";
                // A connected picture device stays open: the device is free once its components go.
                if (Gone != gOwningMultiView) delete Mio;
                delete Io;
                delete MView;
                delete HostView;
                EXPECT_TRUE(RunEventsUntilFor(DeviceScansAgain, 30)) << "the device stayed in use";
            }
}

// A page of unknown height (a hand scanner's) through the picture-device interface is read whole
// before it is handed on. The program's stop from its progress event ends the read at the next
// row, not at the page's end: fewer progress reports follow the stop than a quarter of a whole
// page's, with the device slowed to a real scanner's pace. The device then scans its next page.
TEST_F(ScanningWithWindows, APictureDeviceStopsAPageOfUnknownHeightAtOnce) {
    {
        twaintest::TSaneConfigScope Slow(
            "br_x 40.0\nbr_y 50.0\nhand-scanner true\nread-delay true\nread-delay-duration 40000");
        TVLWia& W = *IO->GetWIAParams();
        ConnectTestDevice(W);
        int Reports = 0, StopAt = 0, After = 0;
        IO->OnProgress = [&](plat::TObject*, int) {
            if (IO->AbortRequested) ++After;
            if (++Reports == StopAt) IO->AbortRequested = true;
        };
        ASSERT_TRUE(IO->Acquire(vlaWIA)) << IO->AbortReason();
        const int Whole = Reports;
        ASSERT_GE(Whole, 20) << "the page was not slowed";
        Reports = 0, StopAt = 3;
        EXPECT_FALSE(IO->Acquire(vlaWIA));
        EXPECT_GE(Reports, 3);
        EXPECT_LT(After, Whole / 4) << "the read went on after the stop: " << After << " reports of a page's " << Whole;
        Reports = 0, StopAt = 0;
        EXPECT_TRUE(IO->Acquire(vlaWIA)) << IO->AbortReason();
        IO->OnProgress = nullptr;
        W.ConnectTo(-1);
    }
    // The test device stays loaded and keeps the settings it last read: SANE starts once more with
    // its usual ones, for the tests that follow.
    twaintest::TSaneConfigScope Usual("br_x 80.0\nbr_y 100.0\nhand-scanner false\nread-delay false");
    EXPECT_GE(wiatest::DeviceIndex(*IO->GetWIAParams(), "sane:test:0"), 0);
}

// A batch of the test device's feeder through the multi-image component, modal or modeless,
// leaves no error text once it succeeded (what the source does not offer, a caption, failed on
// the way and stopped nothing), whichever way the modeless one is closed: from the page's
// handler, by the program between pages, or at once.
TEST_F(ScanningWithWindows, ABatchThatSucceededLeavesNoErrorText) {
    twaintest::SaneConfigDir();
    TVelbrinMView MView(nullptr);
    TVelbrinMIO Mio(nullptr);
    Mio.SetAttachedMView(&MView);
    TVLTWainParams& P = Mio.TWainParams();
    P.ShowSourceDialog = false;
    ASSERT_TRUE(P.SelectSourceByName("test:0"));
    P.PixelType().SetCurrentValue(TWPT_GRAY);
    P.BitDepth().SetCurrentValue(8);
    P.XResolution().SetCurrentValue(25);
    P.YResolution().SetCurrentValue(25);
    P.SetBufferedTransfer(true);
    P.SetFeederEnabled(true);
    ASSERT_TRUE(Mio.Acquire(vlaTWain)) << Mio.AbortReason();
    EXPECT_EQ(MView.GetImageCount(), 10);
    EXPECT_EQ(P.LastErrorText, "");
    enum TClose { cFromPage, cBetweenPages, cAtOnce };
    for (TClose Close : {cFromPage, cBetweenPages, cAtOnce}) {
        SCOPED_TRACE(Close == cFromPage       ? "closed from the page's handler"
                     : Close == cBetweenPages ? "closed between pages"
                                              : "closed at once");
        int Pages = 0;
        Mio.OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
            if (++Pages == 2 && Close == cFromPage) Mio.AcquireClose();
        };
        ASSERT_TRUE(Mio.AcquireOpen()) << P.LastErrorText;
        EXPECT_EQ(P.LastErrorText, "");
        if (Close == cAtOnce) Mio.AcquireClose();
        if (Close == cBetweenPages) {
            EXPECT_TRUE(RunEventsUntilFor([&] { return Pages >= 2; }, 30));
            Mio.AcquireClose();
        }
        EXPECT_TRUE(RunEventsUntilFor([&] { return Mio.AcquireContext() == nullptr; }, 30));
        EXPECT_EQ(P.LastErrorText, "");
        Mio.OnAcquireBitmap = nullptr;
    }
}

// A modeless scan closed at once after it opened, or amid its page: no page arrives after the
// close, and the acquisition ends well within the page's time (measured here on a full page).
TEST_F(ScanningWithWindows, NoPageArrivesAfterAModelessScanIsClosed) {
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    SlowColourPage(IO->TWainParams(), false);
    Clock::time_point Start = Clock::now();
    ASSERT_TRUE(IO->Acquire(vlaTWain)) << IO->AbortReason();
    const Clock::duration PageTime = Clock::now() - Start;
    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    for (bool AmidPage : {false, true}) {
        SCOPED_TRACE(AmidPage ? "closed amid the page" : "closed at once");
        bool Closed = false;
        int PagesAfterClose = 0;
        IO->OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) { PagesAfterClose += Closed; };
        Clock::time_point ClosedAt;
        const auto Close = [&] {
            Closed = true;
            ClosedAt = Clock::now();
            IO->AcquireClose();
        };
        Timer.SetOnTimer([&](plat::TObject*) {
            TVLProxyWin* P = IO->AcquireContext();
            if (AmidPage && !Closed && P && P->Context()->InTransfer) Close();
        });
        Timer.SetEnabled(AmidPage);
        ASSERT_TRUE(IO->AcquireOpen()) << IO->TWainParams().LastErrorText;
        if (!AmidPage) Close();
        EXPECT_TRUE(RunEventsUntilFor([&] { return Closed && !IO->AcquireContext(); }, 30));
        const Clock::duration CloseTime = Clock::now() - ClosedAt;
        Timer.SetEnabled(false);
        EXPECT_EQ(PagesAfterClose, 0);
        EXPECT_EQ(IO->TWainParams().LastErrorText, "");
        EXPECT_LT(CloseTime, PageTime / 2)
            << "closing took " << std::chrono::duration_cast<std::chrono::milliseconds>(CloseTime).count()
            << " ms of a page of " << std::chrono::duration_cast<std::chrono::milliseconds>(PageTime).count();
        EXPECT_TRUE(Form.Enabled());
        EXPECT_TRUE(RunEventsUntilFor(DeviceScansAgain, 30)) << "the device stayed in use";
        IO->OnAcquireBitmap = nullptr;
    }
}

// How the program stops a multi-image component's batch: from its progress event, or from its
// timer (a Cancel button).
enum TStopFrom { sfProgress, sfTimer };

// A batch of the test device's feeder through the multi-image component, which the program stops
// amid its first or its third page, from its progress event or from its timer, through each
// transfer. The call answers false with the reason "the scan was stopped" (the scanner parameters
// say so too); the pages before the stop stay in the view and no other arrives; the page being
// scanned stops at once (the call returns within half a page's time of the stop, where the page
// scanned to its end took up to a page's); the windows are enabled again and the device scans
// again. The progress event only comes with the strips of a memory transfer; the timer stops a
// native or file transfer once its read is a few ticks under way.
TEST_F(ScanningWithWindows, AStoppedBatchAnswersFalseAndKeepsThePagesBeforeTheStop) {
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    SlowColourPage(IO->TWainParams(), false);
    const Clock::time_point Begin = Clock::now();
    ASSERT_TRUE(IO->Acquire(vlaTWain)) << IO->AbortReason();
    const Clock::duration PageTime = Clock::now() - Begin;
    TVelbrinMView MView(nullptr);
    TVelbrinMIO Mio(nullptr);
    Mio.SetAttachedMView(&MView);
    TVLTWainParams& P = Mio.TWainParams();
    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    const char* XferNames[] = {"native", "memory", "file"};
    for (TStopFrom From : {sfProgress, sfTimer})
        for (int Xfer : {0, 1, 2})
            for (int Page : {1, 3}) {
                if (From == sfProgress && Xfer != 1) continue;
                SCOPED_TRACE(::testing::Message() << (From == sfProgress ? "from the progress event" : "from the timer")
                                                  << ", " << XferNames[Xfer] << " transfer, page " << Page);
                MView.Clear();
                SlowColourPage(P, true);
                P.SetBufferedTransfer(Xfer == 1);
                P.SetFileTransfer(Xfer == 2);
                int Pages = 0, PagesAtStop = -1, TicksInPage = 0;
                bool AmidPage = false;
                Clock::time_point StoppedAt;
                const auto Stop = [&] {
                    PagesAtStop = Pages;
                    StoppedAt = Clock::now();
                    Mio.Aborting = true;
                };
                const auto Due = [&] { return PagesAtStop < 0 && Pages == Page - 1; };
                Mio.OnAcquireBitmap = [&](plat::TObject*, TVLBitmap*, bool&) {
                    ++Pages;
                    AmidPage = false;
                    TicksInPage = 0;
                };
                Mio.OnProgress = [&](plat::TObject*, int Percent) {
                    AmidPage = AmidPage || (Percent > 0 && Percent < 100);
                    if (From == sfProgress && AmidPage && Due()) Stop();
                };
                Timer.SetOnTimer([&](plat::TObject*) {
                    // The program's windows are disabled while the source is enabled.
                    if (From != sfTimer || !Due() || Form.Enabled()) return;
                    if (Xfer == 1 ? AmidPage : ++TicksInPage >= 3) Stop();
                });
                Timer.SetEnabled(true);
                const bool Result = Mio.Acquire(vlaTWain);
                const Clock::duration StopTime = Clock::now() - StoppedAt;
                Timer.SetEnabled(false);
                Mio.OnProgress = nullptr;
                Mio.OnAcquireBitmap = nullptr;
                ASSERT_GE(PagesAtStop, 0) << "the batch ended before the program stopped it";
                EXPECT_FALSE(Result);
                EXPECT_TRUE(Mio.Aborting);
                EXPECT_EQ(Mio.AbortReason(), "the scan was stopped");
                EXPECT_EQ(P.LastErrorText, "the scan was stopped");
                EXPECT_EQ(Pages, Page - 1) << "a page arrived after the stop";
                ASSERT_EQ(MView.GetImageCount(), Page - 1);
                for (int i = 0; i < Page - 1; ++i) {
                    EXPECT_EQ(MView.GetImageWidth(i), 472) << "page " << i + 1;
                    EXPECT_EQ(MView.GetImageHeight(i), 590) << "page " << i + 1;
                }
                EXPECT_LT(StopTime, PageTime / 2)
                    << "the batch ended " << std::chrono::duration_cast<std::chrono::milliseconds>(StopTime).count()
                    << " ms after the stop, of a page of "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(PageTime).count() << " ms";
                EXPECT_TRUE(Form.Enabled());
                EXPECT_TRUE(RunEventsUntilFor(DeviceScansAgain, 30)) << "the device stayed in use";
            }
}

// A modeless AcquireOpen, then a second Acquire, from the program's timer while a modal scan runs
// are refused with their own reason; the running scan goes on untouched and its picture equals
// scanimage's.
TEST_F(ScanningWithWindows, ASecondAcquireDuringAModalScanIsRefusedAlone) {
    if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
    twaintest::TPnm Reference;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 300 -x 40 -y 50", Reference));
    twaintest::TSaneConfigScope Slow("br_x 40.0\nbr_y 50.0\nread-delay true\nread-delay-duration 40000");
    SlowColourPage(IO->TWainParams(), false);
    bool AmidPage = false, Tried = false, Inner = true, InnerOpen = true;
    std::string InnerReason, InnerOpenReason;
    IO->OnProgress = [&](plat::TObject*, int Percent) { AmidPage = AmidPage || (Percent > 0 && Percent < 100); };
    plat::TTimer Timer(nullptr);
    Timer.SetInterval(10);
    Timer.SetOnTimer([&](plat::TObject*) {
        if (Tried || !AmidPage) return;
        Tried = true;
        InnerOpen = IO->AcquireOpen();
        InnerOpenReason = IO->AbortReason();
        Inner = IO->Acquire(vlaTWain);
        InnerReason = IO->AbortReason();
    });
    const bool Outer = IO->Acquire(vlaTWain);
    Timer.SetEnabled(false);
    ASSERT_TRUE(Tried) << "the scan ended before the second call";
    EXPECT_FALSE(Inner);
    EXPECT_EQ(InnerReason, "a scan is already running");
    EXPECT_FALSE(InnerOpen);
    EXPECT_EQ(InnerOpenReason, "a scan is already running");
    EXPECT_EQ(IO->AcquireContext(), nullptr);
    EXPECT_TRUE(Outer) << IO->AbortReason();
    EXPECT_EQ(IO->AbortReason(), "");
    EXPECT_FALSE(IO->AbortRequested);
    ExpectScanimagesPicture(*View.GetVLBitmap(), Reference);

    // The same with the multi-image component's batch (one page: no feeder); the refused call
    // leaves the batch's abort flag alone.
    TVelbrinMView MView(nullptr);
    TVelbrinMIO Mio(nullptr);
    Mio.SetAttachedMView(&MView);
    SlowColourPage(Mio.TWainParams(), false);
    AmidPage = Tried = false;
    Inner = InnerOpen = true;
    InnerReason.clear();
    InnerOpenReason.clear();
    bool InnerStopped = true;
    Mio.OnProgress = [&](plat::TObject*, int Percent) { AmidPage = AmidPage || (Percent > 0 && Percent < 100); };
    Timer.SetOnTimer([&](plat::TObject*) {
        if (Tried || !AmidPage) return;
        Tried = true;
        InnerOpen = Mio.AcquireOpen();
        InnerOpenReason = Mio.AbortReason();
        Inner = Mio.Acquire(vlaTWain);
        InnerReason = Mio.AbortReason();
        InnerStopped = Mio.Aborting;
    });
    Timer.SetEnabled(true);
    const bool OuterBatch = Mio.Acquire(vlaTWain);
    Timer.SetEnabled(false);
    ASSERT_TRUE(Tried) << "the batch ended before the second call";
    EXPECT_FALSE(Inner);
    EXPECT_EQ(InnerReason, "a scan is already running");
    EXPECT_FALSE(InnerOpen);
    EXPECT_EQ(InnerOpenReason, "a scan is already running");
    EXPECT_EQ(Mio.AcquireContext(), nullptr);
    EXPECT_FALSE(InnerStopped);
    EXPECT_TRUE(OuterBatch) << Mio.AbortReason();
    EXPECT_EQ(Mio.AbortReason(), "");
    EXPECT_FALSE(Mio.Aborting);
    ASSERT_EQ(MView.GetImageCount(), 1);
    TVLBitmap Page;
    MView.CopyToVLBitmap(0, Page);
    ExpectScanimagesPicture(Page, Reference);
}

}  // namespace
}  // namespace velbrin
