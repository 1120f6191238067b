// Scans from SANE's test device through our source manager, checked against scanimage.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "imaging/acquire/vltwain.h"
#include "imaging/acquire/vlwia.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/devices/scansources/scandialog.h"
#include "tests/imaging/acquire/twaintestsupport.h"
#include "tests/imaging/acquire/wiatestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

using namespace plat::twain;
using twaintest::TPnm;

QM_THREADED_SUITE(TwainSane);

class TwainSane : public ::testing::Test {
protected:
    void SetUp() override {
        twaintest::FreshTestDevices();
        if (!qmtest::ToolAvailable("scanimage")) GTEST_SKIP() << "scanimage is not installed";
    }
    // Parameters with the first test device selected and no window.
    static std::unique_ptr<TVLTWainParams> Params() {
        auto P = std::make_unique<TVLTWainParams>(nullptr);
        P->ShowSourceDialog = false;
        EXPECT_TRUE(P->SelectSourceByName("test:0"));
        return P;
    }
};

enum TMode { Lineart, Grey8, Grey16, Colour8, Colour16 };
enum TXfer { Native, Memory, File };

struct TScanCase {
    TMode Mode;
    TXfer Xfer;
    bool NativePixelFormat;
};

std::string ScanimageArgs(TMode M) {
    switch (M) {
        case Lineart: return "--mode Gray --depth 1";
        case Grey8: return "--mode Gray --depth 8";
        case Grey16: return "--mode Gray --depth 16";
        case Colour8: return "--mode Color --depth 8";
        default: return "--mode Color --depth 16";
    }
}

// Every pixel of B against scanimage's picture: as 8-bit colour (16-bit samples by their upper
// byte), or with the native pixel format as the full samples.
void ExpectSamePixels(TVLBitmap& B, const TPnm& R, TMode M, bool Full) {
    ASSERT_EQ(B.GetWidth(), R.W);
    ASSERT_EQ(B.GetHeight(), R.H);
    int Bad = 0;
    for (int y = 0; y < R.H && Bad < 5; ++y) {
        for (int x = 0; x < R.W && Bad < 5; ++x) {
            uint16_t Want[3], Got[3];
            for (int c = 0; c < 3; ++c) {
                const uint16_t S = R.At(x, y, R.Channels == 3 ? c : 0);
                Want[c] = R.Bits == 1 ? (S ? 0 : 255) : (R.Bits == 16 && !Full ? S >> 8 : S);
            }
            if (Full && M == Grey16) {
                Got[0] = Got[1] = Got[2] = B.GetPixels_vl16g(x, y);
            } else if (Full && M == Colour16) {
                const TRGB48 P = B.GetPixels_vl48RGB(x, y);
                Got[0] = P.r, Got[1] = P.g, Got[2] = P.b;
            } else {
                const TRGB P = B.GetPixels(x, y);
                Got[0] = P.r, Got[1] = P.g, Got[2] = P.b;
            }
            if (Want[0] != Got[0] || Want[1] != Got[1] || Want[2] != Got[2]) {
                ++Bad;
                ADD_FAILURE() << "pixel " << x << "," << y << ": want " << Want[0] << "/" << Want[1] << "/" << Want[2]
                              << " got " << Got[0] << "/" << Got[1] << "/" << Got[2];
            }
        }
    }
}

void Choose(TVLTWainParams& P, TMode M, TXfer X, double Dpi) {
    const int Type = M == Lineart ? TWPT_BW : (M <= Grey16 ? TWPT_GRAY : TWPT_RGB);
    P.PixelType().SetCurrentValue(Type);
    P.BitDepth().SetCurrentValue(M == Lineart ? 1 : M == Grey8 ? 8 : M == Grey16 ? 16 : M == Colour8 ? 24 : 48);
    P.XResolution().SetCurrentValue(Dpi);
    P.YResolution().SetCurrentValue(Dpi);
    P.SetFileTransfer(X == File);
    P.SetBufferedTransfer(X == Memory);
}

TEST_F(TwainSane, EveryModeThroughEveryTransferMatchesScanimage) {
    const TScanCase Cases[] = {
        {Lineart, Native, false}, {Lineart, Memory, false}, {Lineart, File, false},    {Grey8, Native, false},
        {Grey8, Memory, false},   {Grey8, Memory, true},    {Grey8, File, false},      {Grey16, Native, false},
        {Grey16, Memory, false},  {Grey16, Memory, true},   {Grey16, File, false},     {Colour8, Native, false},
        {Colour8, Memory, false}, {Colour8, File, false},   {Colour16, Native, false}, {Colour16, Memory, false},
        {Colour16, Memory, true}, {Colour16, File, false},
    };
    TPnm Reference[5];
    for (int M = Lineart; M <= Colour16; ++M)
        ASSERT_TRUE(twaintest::Scanimage(ScanimageArgs(TMode(M)) + " --resolution 50", Reference[M]));
    for (const TScanCase& K : Cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << K.Mode << " transfer " << K.Xfer << " native " << K.NativePixelFormat);
        auto P = Params();
        Choose(*P, K.Mode, K.Xfer, 50);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        int Last = -1;
        Progress.ProgressEvent = [&](plat::TObject*, int Per) { Last = Per; };
        ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *P, &IP, &Progress, P->Connection(), 0, K.NativePixelFormat))
            << P->LastErrorText << " / " << Progress.AbortReason;
        const TPnm& R = Reference[K.Mode];
        ExpectSamePixels(B, R, K.Mode, K.NativePixelFormat && K.Xfer == Memory);
        EXPECT_EQ(IP.DpiX, 50);
        EXPECT_EQ(IP.Width, R.W);
        EXPECT_EQ(IP.Height, R.H);
        EXPECT_EQ(Last, K.Xfer == Memory ? 100 : -1);  // native and file transfers report no progress
        if (K.Xfer == Memory) {
            const int Bits = K.Mode == Lineart ? 1 : (K.Mode == Grey16 || K.Mode == Colour16) ? 16 : 8;
            EXPECT_EQ(IP.BitsPerSample, Bits);
            EXPECT_EQ(IP.SamplesPerPixel, K.Mode >= Colour8 ? 3 : 1);
        }
    }
    EXPECT_EQ(TWGlobalCount(), 0u);
}

// A colour picture that the device sends as three planes, in whichever order, arrives as the one
// it sends in a single frame.
TEST_F(TwainSane, ThreePlaneColourEqualsTheSingleFramePicture) {
    struct TPlaneCase {
        const char* Order;
        TMode Mode;
        TXfer Xfer;
        bool NativePixelFormat;
    };
    const TPlaneCase Cases[] = {
        {"RGB", Colour8, Native, false},
        {"BGR", Colour8, Memory, false},
        {"GBR", Colour16, Memory, true},
        {"BRG", Colour16, File, false},
    };
    TPnm Reference[5];
    for (TMode M : {Colour8, Colour16})
        ASSERT_TRUE(twaintest::Scanimage(ScanimageArgs(M) + " --resolution 50", Reference[M]));
    for (const TPlaneCase& K : Cases) {
        SCOPED_TRACE(::testing::Message() << "order " << K.Order << " mode " << K.Mode << " transfer " << K.Xfer);
        twaintest::TSaneConfigScope ThreePass(std::string("three-pass true\nthree-pass-order ") + K.Order);
        auto P = Params();
        Choose(*P, K.Mode, K.Xfer, 50);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *P, &IP, nullptr, P->Connection(), 0, K.NativePixelFormat))
            << P->LastErrorText;
        ExpectSamePixels(B, Reference[K.Mode], K.Mode, K.NativePixelFormat && K.Xfer == Memory);
        EXPECT_EQ(IP.SamplesPerPixel, 3);
        // The capabilities and the caption the device does not offer are no error of the scan.
        EXPECT_EQ(P->LastReturnCode, TWRC_SUCCESS);
        EXPECT_EQ(P->LastErrorText, "");
    }
    EXPECT_EQ(TWGlobalCount(), 0u);
}

// What the parameters read from the device against what scanimage -A says it offers.
TEST_F(TwainSane, NegotiatedCapabilitiesMatchTheDeviceOptions) {
    std::string Help;
    ASSERT_EQ(qmtest::RunCommand("SANE_CONFIG_DIR=" + twaintest::SaneConfigDir() + " scanimage -d test:0 -A", &Help),
              0);
    std::smatch Mt;
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(--resolution (\d+)\.\.(\d+)dpi)")));
    const double ResMin = std::stod(Mt[1]), ResMax = std::stod(Mt[2]);
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(--mode ([A-Za-z|]+))")));
    const std::string Modes = Mt[1];
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(--depth ([0-9|]+))")));
    const std::string Depths = "|" + std::string(Mt[1]) + "|";
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(-x 0\.\.(\d+)mm)")));
    const double WidthMm = std::stod(Mt[1]);
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(-y 0\.\.(\d+)mm)")));
    const double HeightMm = std::stod(Mt[1]);
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(--source ([A-Za-z |]+) \[)")));
    const bool HasFeeder = std::string(Mt[1]).find("Feeder") != std::string::npos;
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(empty'?\s+after (\d+) scans)")));
    const int FeederPages = std::stoi(Mt[1]);

    auto P = Params();
    EXPECT_DOUBLE_EQ(P->XResolution().RangeMin(), ResMin);
    EXPECT_DOUBLE_EQ(P->XResolution().RangeMax(), ResMax);
    EXPECT_DOUBLE_EQ(P->YResolution().RangeMax(), ResMax);
    struct {
        int Type;
        bool Offered;
    } Types[] = {{TWPT_BW, Depths.find("|1|") != std::string::npos},
                 {TWPT_GRAY, Modes.find("Gray") != std::string::npos},
                 {TWPT_RGB, Modes.find("Color") != std::string::npos}};
    for (auto& T : Types) EXPECT_EQ(P->PixelType().IndexOf(T.Type) >= 0, T.Offered) << T.Type;
    // Grey depths: the device's depths of 8 bits and more.
    for (int D : {8, 16})
        EXPECT_EQ(P->BitDepth().IndexOf(D) >= 0, Depths.find("|" + std::to_string(D) + "|") != std::string::npos);
    EXPECT_NEAR(P->PhysicalWidth(), WidthMm / 25.4, 1e-4);
    EXPECT_NEAR(P->PhysicalHeight(), HeightMm / 25.4, 1e-4);
    EXPECT_FALSE(P->FeederEnabled());
    EXPECT_DOUBLE_EQ(P->Gamma(), 2.2);  // not offered: the fallback

    // The scan area: the device's default frame, then a frame of our own scanned as scanimage does.
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(-x 0\.\.\d+mm \(in steps of 1\) \[(\d+)\])")));
    const double DefaultWidth = std::stod(Mt[1]);
    P->SetAcquireFrameEnabled(true);
    ASSERT_TRUE(P->GetFromScanner());
    EXPECT_NEAR(P->AcquireFrame(2) - P->AcquireFrame(0), DefaultWidth / 25.4, 1e-4);
    {
        auto Framed = Params();
        Choose(*Framed, Grey8, Memory, 50);
        Framed->SetAcquireFrameEnabled(true);
        const double Frame[4] = {10, 20, 60, 70};
        for (int i = 0; i < 4; ++i) Framed->SetAcquireFrame(i, Frame[i] / 25.4);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *Framed, &IP, nullptr, Framed->Connection(), 0, false));
        TPnm R;
        ASSERT_TRUE(twaintest::Scanimage("--mode Gray --depth 8 --resolution 50 -l 10 -t 20 -x 50 -y 50", R));
        ExpectSamePixels(B, R, Grey8, false);
    }

    // The feeder and the page count: a batch from the feeder gives every page it holds.
    ASSERT_TRUE(HasFeeder);
    P->SetFeederEnabled(true);
    P->XResolution().SetCurrentValue(25);
    P->YResolution().SetCurrentValue(25);
    ASSERT_TRUE(P->Update());
    EXPECT_TRUE(P->FeederEnabled());
    EXPECT_DOUBLE_EQ(P->XResolution().CurrentValue(), 25);
    int Pages = 0;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    TIOParamsVals IP(nullptr);
    EXPECT_TRUE(VLTW_Acquire(
        nullptr, true, [&](TVLBitmap* B, TIOParamsVals*&) { Pages += B->GetWidth() > 0; }, *P, &IP, &Progress,
        P->Connection(), 0, false));
    EXPECT_EQ(Pages, FeederPages);
    EXPECT_EQ(IP.DpiX, 25);
}

// With the feeder on, a single acquisition ends with the feeder's next page begun and never read:
// that page is abandoned safely (drained, then cancelled) and the device scans again, one
// acquisition after another, through each kind of transfer.
TEST_F(TwainSane, APageBegunAndAbandonedLeavesTheDeviceReady) {
    auto P = Params();
    for (TXfer X : {Native, Memory, File}) {
        Choose(*P, Grey8, X, 25);
        P->SetFeederEnabled(true);
        ASSERT_TRUE(P->Update());
        ASSERT_TRUE(P->FeederEnabled());
        for (int Round = 0; Round < 16; ++Round) {
            TVLBitmap B;
            TIOParamsVals IP(nullptr);
            ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *P, &IP, nullptr, P->Connection(), 0, false))
                << "transfer " << int(X) << ", round " << Round;
            EXPECT_GT(B.GetWidth(), 0);
        }
    }
}

// A hand scanner does not know the height until the page ends: memory strips are held back and
// assembled, a native bitmap and a file carry the height they came in, in a single scan and in
// every page of a feeder batch.
TEST_F(TwainSane, UndefinedImageSize) {
    TPnm R;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 50 --hand-scanner=yes", R));
    for (TXfer X : {Native, File, Memory}) {
        SCOPED_TRACE(::testing::Message() << "transfer " << X);
        auto P = Params();
        Choose(*P, Colour8, X, 50);
        P->SetUndefinedImageSize(true);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *P, &IP, &Progress, P->Connection(), 0, false))
            << P->LastErrorText << " / " << Progress.AbortReason;
        ExpectSamePixels(B, R, Colour8, false);
        EXPECT_EQ(IP.Width, R.W);
        EXPECT_EQ(IP.Height, R.H);
        EXPECT_EQ(P->LastErrorText, "");
    }
    std::string Help;
    ASSERT_EQ(qmtest::RunCommand("SANE_CONFIG_DIR=" + twaintest::SaneConfigDir() + " scanimage -d test:0 -A", &Help),
              0);
    std::smatch Mt;
    ASSERT_TRUE(std::regex_search(Help, Mt, std::regex(R"(empty'?\s+after (\d+) scans)")));
    const int FeederPages = std::stoi(Mt[1]);
    for (TXfer X : {Native, File}) {
        SCOPED_TRACE(::testing::Message() << "feeder batch, transfer " << X);
        auto P = Params();
        Choose(*P, Colour8, X, 50);
        P->SetUndefinedImageSize(true);
        P->SetFeederEnabled(true);
        int Pages = 0;
        TIOParamsVals IP(nullptr);
        EXPECT_TRUE(VLTW_Acquire(
            nullptr, true,
            [&](TVLBitmap* B, TIOParamsVals*&) {
                ++Pages;
                ExpectSamePixels(*B, R, Colour8, false);
            },
            *P, &IP, nullptr, P->Connection(), 0, false))
            << P->LastErrorText;
        EXPECT_EQ(Pages, FeederPages);
        EXPECT_EQ(IP.Height, R.H);
    }
    // Memory strips of a page of unknown height report progress as they come, below 100 until the
    // page's end: a batch the user stops from the progress event in its third page ends there,
    // without that page, and says so.
    {
        SCOPED_TRACE("feeder batch of memory transfers, cancelled in page 3");
        auto P = Params();
        Choose(*P, Colour8, Memory, 50);
        P->SetUndefinedImageSize(true);
        P->SetFeederEnabled(true);
        int Pages = 0, Reports = 0, Last = 0;
        bool Decreased = false;
        std::atomic<bool> Abort{false};
        TProgressRec Progress;
        Progress.AbortFlag = &Abort;
        Progress.ProgressEvent = [&](plat::TObject*, int Percent) {
            ++Reports;
            Decreased = Decreased || (Percent < Last && Percent != 0 && Last != 100);
            Last = Percent;
            if (Pages == 2 && Percent > 0) Abort = true;
        };
        int ReportsAtPage = 0;
        TIOParamsVals IP(nullptr);
        const bool Result = VLTW_Acquire(
            nullptr, true,
            [&](TVLBitmap* B, TIOParamsVals*&) {
                ++Pages;
                // The last report of a page is its end, the only 100.
                EXPECT_EQ(Last, 100);
                EXPECT_GT(Reports - ReportsAtPage, 1) << "a page reported no progress before its end";
                ReportsAtPage = Reports;
                Last = 0;
                ExpectSamePixels(*B, R, Colour8, false);
            },
            *P, &IP, &Progress, P->Connection(), 0, false);
        EXPECT_TRUE(Result);  // the pages before the stop came
        EXPECT_EQ(Pages, 2);
        EXPECT_EQ(Progress.AbortReason, "the scan was stopped");
        EXPECT_EQ(P->LastErrorText, "the scan was stopped");
        EXPECT_FALSE(Decreased);
    }
}

// With its user interface asked for, the source shows its dialog and scans with what was chosen
// there; without it, or off the main thread, no dialog appears.
TEST_F(TwainSane, TheSourceDialogOnlyWhenAskedForOnTheMainThread) {
    int Shown = 0;
    plat::twain::ScanDialog = [&](plat::twain::TScanDialogSettings& S) {
        ++Shown;
        EXPECT_EQ(S.DeviceName, "test:0");
        EXPECT_NE(std::find(S.Modes.begin(), S.Modes.end(), "Color"), S.Modes.end());
        S.Mode = "Color";
        S.Resolution = 40;
        return true;
    };
    auto Scan = [&](bool ShowUI, TVLBitmap& B) {
        auto P = Params();
        Choose(*P, Grey8, Memory, 50);
        P->ShowSourceDialog = ShowUI;
        TIOParamsVals IP(nullptr);
        return VLTW_Acquire(&B, false, nullptr, *P, &IP, nullptr, P->Connection(), 0, true);
    };
    TVLBitmap Chosen, Plain, Threaded;
    ASSERT_TRUE(Scan(true, Chosen));
    EXPECT_EQ(Shown, 1);
    TPnm R;
    ASSERT_TRUE(twaintest::Scanimage("--mode Color --depth 8 --resolution 40", R));
    ExpectSamePixels(Chosen, R, Colour8, false);
    ASSERT_TRUE(Scan(false, Plain));
    EXPECT_EQ(Plain.GetPixelFormat(), vl8g);
    bool Done = false;
    std::thread([&] { Done = Scan(true, Threaded); }).join();
    EXPECT_TRUE(Done);
    EXPECT_EQ(Shown, 1);
    plat::twain::ScanDialog = nullptr;
}

TEST_F(TwainSane, SourcesAreListedAndSelectedByName) {
    TVLTWainParams P(nullptr);
    ASSERT_EQ(P.GetSourceCount(), 2);
    EXPECT_EQ(P.GetSourceName(0), "test:0");
    EXPECT_EQ(P.GetSourceName(1), "test:1");
    EXPECT_EQ(P.GetSourceName(2), "");
    EXPECT_TRUE(P.SelectSourceByName("TEST:1"));
    EXPECT_EQ(P.SelectedSource(), 1);
    EXPECT_EQ(P.GetDefaultSource(), 0);
    std::string Name;
    EXPECT_TRUE(VLTW_SelectImageSource(Name, P.Connection(), 0));
    EXPECT_EQ(Name, "test:0");
}

// The process's resident memory in bytes; 0 when it cannot be read.
size_t ResidentBytes() {
    std::FILE* F = std::fopen("/proc/self/statm", "r");
    if (!F) return 0;
    unsigned long long Size = 0, Resident = 0;
    const bool Read = std::fscanf(F, "%llu %llu", &Size, &Resident) == 2;
    std::fclose(F);
    return Read ? size_t(Resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// With this machine's own USB backends configured beside the test device. SANE starts once for the
// process: three hundred listings through both interfaces and a hundred scans in that one session,
// and the process's resident memory after the three hundred listings is within a few MB of what it
// was after the first ten (a session started and ended for every listing kept 70 to 140 KB of each
// with these backends). Started anew a hundred times (as the tests do to change SANE's
// configuration), with a listing and a scan each time, the program lives: a USB library started
// once per backend and session, and never ended, runs out of thread-local keys within thirty
// sessions and aborts the program.
TEST_F(TwainSane, ListingsAndScansWithTheSystemsUsbBackendsInOneProcess) {
    const std::vector<std::string> Usb = twaintest::SystemUsbBackends();
    if (Usb.empty()) GTEST_SKIP() << "no SANE backend of this machine uses USB";
    twaintest::TSaneBackendsScope Backends(Usb);
    wiatest::UseTestDevices();
    const auto Scan = [] {
        TVLTWainParams P(nullptr);
        P.ShowSourceDialog = false;
        if (!P.SelectSourceByName("test:0")) return false;
        Choose(P, Grey8, Memory, 25);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        return VLTW_Acquire(&B, false, nullptr, P, &IP, nullptr, P.Connection(), 0, false) && B.GetWidth() > 0;
    };
    size_t AfterTen = 0;
    for (int Listing = 1; Listing <= 300; ++Listing) {
        SCOPED_TRACE(::testing::Message() << "listing " << Listing);
        if (Listing % 2 == 0) {
            TVLWia W(nullptr);
            ASSERT_GE(wiatest::DeviceIndex(W, "sane:test:1"), 0);
        } else {
            TVLTWainParams P(nullptr);
            ASSERT_EQ(P.GetSourceCount(), 2);
        }
        if (Listing % 3 == 0) {
            ASSERT_TRUE(Scan());
        }
        if (Listing == 10) AfterTen = ResidentBytes();
    }
    const size_t AfterAll = ResidentBytes();
    ASSERT_GT(AfterTen, 0u) << "the resident memory cannot be read";
    RecordProperty("ResidentKBAfterTenListings", std::to_string(AfterTen / 1024));
    RecordProperty("ResidentKBAfter300Listings", std::to_string(AfterAll / 1024));
    EXPECT_LT(AfterAll, AfterTen + (size_t(4) << 20))
        << "from " << AfterTen / 1024 << " KB after ten listings to " << AfterAll / 1024 << " KB after 300";
    for (int Round = 0; Round < 100; ++Round) {
        SCOPED_TRACE(::testing::Message() << "round " << Round);
        plat::SaneSessionRestart();
        {
            TVLWia W(nullptr);
            ASSERT_GE(wiatest::DeviceIndex(W, "sane:test:1"), 0);
        }
        ASSERT_TRUE(Scan());
    }
}

}  // namespace
}  // namespace velbrin
