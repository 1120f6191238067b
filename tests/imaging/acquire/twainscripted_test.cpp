// The acquisition engine against a scripted source: transfers, fallbacks and the faults a real
// device rarely shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "imaging/acquire/vltwain.h"
#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "tests/imaging/acquire/twaintestsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

using namespace plat::twain;
using twaintest::MakeInfo;
using twaintest::TScript;
using twaintest::TScriptPage;
using twaintest::TScriptStrip;

// Rows of an 8-bit grey strip, every byte Value + row.
TScriptStrip Grey(uint32_t Width, uint32_t Rows, uint32_t YOffset, uint8_t Value, uint16_t Rc = TWRC_SUCCESS) {
    // BytesPerRow equals Width, so rows follow one another without padding; a strip with padded
    // rows has to be built by hand.
    TScriptStrip S;
    S.Rc = Rc;
    S.BytesPerRow = Width;
    S.Columns = Width;
    S.Rows = Rows;
    S.YOffset = YOffset;
    // The sum is cut to 8 bits, so long strips wrap: Grey(4, 100, 700, 200) reaches 255 in row 55
    // and goes on with 0 in row 56. Tests that look for one row must pick one whose value they
    // have worked out this way.
    for (uint32_t r = 0; r < Rows; ++r) S.Bytes.insert(S.Bytes.end(), Width, uint8_t(Value + r));
    return S;
}

// A page of W x H grey pixels sent in one final strip.
TScriptPage GreyPage(uint32_t W, uint32_t H, uint8_t Value) {
    TScriptPage P;
    P.Info = MakeInfo(int32_t(W), int32_t(H), 8, TWPT_GRAY);
    // TWRC_XFERDONE marks the strip as the page's last; with the default TWRC_SUCCESS the engine
    // would ask for another strip and the script would answer with a sequence error.
    P.Strips.push_back(Grey(W, H, 0, Value, TWRC_XFERDONE));
    return P;
}

QM_THREADED_SUITE(TwainScripted);

// A bottom-up 24-bit packed DIB of W x H pixels, all of one colour.
class TwainScripted : public ::testing::Test {
protected:
    // Tests also call this by hand to begin a new round with an empty script. It leaves Abort and
    // Progress as they are, so a round that follows an aborted or failed one has to clear those
    // itself.
    void SetUp() override {
        Script = std::make_shared<TScript>();
        // QM_TWAIN_LOG in the environment names a log for the suite's runs; CapabilitiesAndTheLog
        // replaces it with a file of its own after this has run.
        if (getenv("QM_TWAIN_LOG")) TVLTWainParams::SetLogFile(getenv("QM_TWAIN_LOG"));
    }
    void TearDown() override {
        // This sees the latest script alone. Tests that call SetUp in a loop therefore compare
        // Opened and Closed inside the loop where they care about each round.
        EXPECT_EQ(Script->Opened, Script->Closed) << "the source was left open";
        EXPECT_EQ(TWGlobalCount(), 0u) << "memory blocks were left behind";
    }
    // With Memory false the parameters ask for a native transfer, unless the test goes on to call
    // SetFileTransfer.
    std::unique_ptr<TVLTWainParams> MakeParams(bool Memory = true) {
        auto P = std::make_unique<TVLTWainParams>(nullptr);
        P->ShowSourceDialog = false;
        P->SetBufferedTransfer(Memory);
        return P;
    }
    // A batch; the pages' first rows are kept.
    bool Batch(TVLTWainParams& P, std::vector<std::vector<uint8_t>>& Pages, bool Native = true) {
        // The scope has to outlive VLTW_Acquire, because the engine finds the scripted source
        // through the provider registered here. It ends with the helper, so each call registers
        // and removes it anew.
        twaintest::TScriptedSourceScope Scope(Script);
        TIOParamsVals IP(nullptr);
        return VLTW_Acquire(
            nullptr, true,
            [&](TVLBitmap* B, TIOParamsVals*&) {
                // Column 0 is enough to tell rows apart, since Grey gives a row one value
                // throughout. The values are copied out during the callback, so the checks made
                // later do not depend on the bitmap still existing.
                std::vector<uint8_t> Column(size_t(B->GetHeight()));
                for (int y = 0; y < B->GetHeight(); ++y) Column[size_t(y)] = B->GetPixels(0, y).g;
                Pages.push_back(Column);
            },
            P, &IP, &Progress, P.Connection(), 0, Native);
    }
    bool Single(TVLTWainParams& P, TVLBitmap& B, TIOParamsVals& IP, bool Native = false) {
        twaintest::TScriptedSourceScope Scope(Script);
        return VLTW_Acquire(&B, false, nullptr, P, &IP, &Progress, P.Connection(), 0, Native);
    }

    std::shared_ptr<TScript> Script;
    // Atomic because WaitingForASilentSourceEnds sets it from a second thread while the
    // acquisition reads it through Progress.AbortFlag. It is declared before Progress, which keeps
    // its address, and so is destroyed after it.
    std::atomic<bool> Abort{false};
    TProgressRec Progress = [this] {
        TProgressRec P;
        P.AbortFlag = &Abort;
        return P;
    }();
};

TEST_F(TwainScripted, CancelInTheMiddleOfABatch) {
    // The source cancels the second page: it is handed over as far as it came, the batch goes on.
    Script->Pages = {GreyPage(4, 4, 10), GreyPage(4, 4, 20), GreyPage(4, 4, 30)};
    // The first strip brings rows 0 and 1 (20 and 21) and the second ends in TWRC_CANCEL. The
    // checks below stop at row 1, leaving open what rows 2 and 3 hold.
    Script->Pages[1].Strips = {Grey(4, 2, 0, 20), Grey(4, 2, 2, 22, TWRC_CANCEL)};
    auto P = MakeParams();
    std::vector<std::vector<uint8_t>> Pages;
    EXPECT_TRUE(Batch(*P, Pages));
    ASSERT_EQ(Pages.size(), 3u);
    EXPECT_EQ(Pages[0], (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(Pages[1][0], 20);
    EXPECT_EQ(Pages[1][1], 21);
    EXPECT_EQ(Pages[2][3], 33);

    // The caller gives up after the first page: the rest are reset, none is taken.
    SetUp();
    Script->Pages = {GreyPage(4, 4, 10), GreyPage(4, 4, 20), GreyPage(4, 4, 30)};
    twaintest::TScriptedSourceScope Scope(Script);
    TIOParamsVals IP(nullptr);
    int Taken = 0;
    // The callback raises the abort flag while the first page is being handed over, so the engine
    // meets it before it takes the second. The call still returns true, as a page was delivered.
    EXPECT_TRUE(VLTW_Acquire(
        nullptr, true, [&](TVLBitmap*, TIOParamsVals*&) { ++Taken, Abort = true; }, *P, &IP, &Progress, P->Connection(),
        0, false));
    EXPECT_EQ(Taken, 1);
    // Resets counts MSG_RESET calls, not pages: one call moves the script past its end and so
    // drops both remaining pages.
    EXPECT_EQ(Script->Resets, 1);
}

TEST_F(TwainScripted, AFailingPageEndsTheBatchWithItsReason) {
    for (bool Memory : {true, false}) {
        SCOPED_TRACE(Memory ? "memory" : "native");
        SetUp();
        Abort = false;
        Progress.AbortReason.clear();
        Script->Pages = {GreyPage(4, 4, 10), GreyPage(4, 4, 20), GreyPage(4, 4, 30)};
        // The strips serve the memory round and the DIB the native round, so the same three pages
        // can be used for both.
        for (auto& Page : Script->Pages) Page.Dib = twaintest::Dib24(4, 4, 1, 2, 3);
        TScriptStrip Jam;
        Jam.Rc = TWRC_FAILURE;
        // The source keeps this condition and gives it to the status request that follows the
        // failure, which is how the engine can name the feeder in its error text.
        Jam.Condition = TWCC_PAPERJAM;
        Script->Pages[1].Strips = {Jam};
        // A native failure is reported with the general condition, not the paper jam, so the
        // feeder's text is checked in the memory round alone.
        Script->Pages[1].NativeRc = TWRC_FAILURE;
        auto P = MakeParams(Memory);
        std::vector<std::vector<uint8_t>> Pages;
        Batch(*P, Pages);
        // The failing second page still reaches the callback; the third does not.
        EXPECT_EQ(Pages.size(), 2u);
        EXPECT_EQ(P->LastReturnCode, TWRC_FAILURE);
        if (Memory) {
            EXPECT_EQ(P->LastErrorText, "Transfer failed because of a feeder error");
            EXPECT_EQ(Progress.AbortReason, "the scanner failed while transferring a page");
        } else {
            EXPECT_EQ(Script->NativeCalls, 2);
        }
        EXPECT_EQ(Script->Opened, Script->Closed);
    }
}

TEST_F(TwainScripted, ASourceThatClosesEndsTheAcquisition) {
    // The user closes the source's dialog before scanning: nothing changes.
    Script->CloseOnEnable = true;
    Script->Pages = {GreyPage(4, 4, 10)};
    auto P = MakeParams();
    TVLBitmap B(2, 2, vl24RGB);
    B.Fill(0x123456);
    TIOParamsVals IP(nullptr);
    EXPECT_FALSE(Single(*P, B, IP));
    EXPECT_EQ(B.GetWidth(), 2);
    // Fill takes the red part from the lowest byte, so 0x123456 gives red 0x56, green 0x34 and
    // blue 0x12.
    EXPECT_EQ(B.GetPixels(0, 0).r, 0x56);

    // The device goes away after the first strip: every later call fails, the engine still ends.
    Script->CloseOnEnable = false;
    // The first strip itself is still delivered with success. From then on the source answers each
    // request except the status one with TWCC_BUMMER, the ending calls included, so the engine
    // must not wait for any of them to succeed.
    Script->DiesAfterFirstStrip = true;
    Script->Pages = {GreyPage(4, 8, 10)};
    Script->Pages[0].Strips = {Grey(4, 2, 0, 10), Grey(4, 6, 2, 12, TWRC_XFERDONE)};
    EXPECT_FALSE(Single(*P, B, IP));
    EXPECT_EQ(P->LastErrorText, "General failure. Unload Source immediately.");
    // Row 1 of the first strip holds 10 + 1 = 11.
    EXPECT_EQ(B.GetPixels(0, 1).g, 11);  // what arrived stays
}

TEST_F(TwainScripted, BatchStripsArePlacedRelativeToThePageAndCut) {
    TScriptPage Page;
    Page.Info = MakeInfo(4, 300, 8, TWPT_GRAY);
    // The offsets start at 500 though the page has 300 rows. Counted from the first strip, 600
    // becomes row 100 and 700 becomes row 200.
    Page.Strips = {Grey(4, 100, 500, 0), Grey(4, 100, 600, 100), Grey(4, 100, 700, 200)};
    // Reaches below the last row, claims more columns than the image has and more bytes than the
    // buffer holds.
    TScriptStrip Wild = Grey(10, 20, 790, 7, TWRC_XFERDONE);
    Wild.Columns = 10;
    // The source copies no more than the 200 bytes the strip has, yet reports 1 GiB. An engine
    // that trusted the number would read far beyond its 2000-byte buffer.
    Wild.ClaimedBytes = 1u << 30;
    Page.Strips.push_back(Wild);
    Script->Pages = {Page};
    Script->Preferred = 2000;
    auto P = MakeParams();
    P->SetUseMemoryHandle(false);  // the buffer's address, not a handle
    std::vector<std::vector<uint8_t>> Pages;
    ASSERT_TRUE(Batch(*P, Pages));
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Pages[0][0], 0);
    EXPECT_EQ(Pages[0][100], 100);
    EXPECT_EQ(Pages[0][200], 200);
    EXPECT_EQ(Pages[0][290], 7);
    // The last strip starts at 790 - 500 = row 290, so 10 of its 20 rows fit. Row 299 is its
    // tenth, with the value 7 + 9 = 16.
    EXPECT_EQ(Pages[0][299], 16);
}

TEST_F(TwainScripted, MemoryTransferFallsBackToNative) {
    struct {
        const char* Why;
        std::function<void(TScript&)> Set;
    } Cases[] = {
        {"planar image", [](TScript& S) { S.Pages[0].Info.Planar = TW_TRUE; }},
        {"compressed image", [](TScript& S) { S.Pages[0].Info.Compression = 5; }},
        {"pixel type above colour", [](TScript& S) { S.Pages[0].Info.PixelType = 5; }},
        {"no buffer set-up", [](TScript& S) { S.FailSetupMem = true; }},
        {"no memory mechanism", [](TScript& S) { S.Mechs = {TWSX_NATIVE}; }},
    };
    for (auto& K : Cases) {
        SCOPED_TRACE(K.Why);
        SetUp();
        Script->Pages = {GreyPage(4, 4, 10)};
        Script->Pages[0].Dib = twaintest::Dib24(4, 4, 1, 2, 3);
        // This must come after Pages is filled, because the first three cases change Pages[0].
        K.Set(*Script);
        auto P = MakeParams();
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        ASSERT_TRUE(Single(*P, B, IP));
        EXPECT_EQ(Script->NativeCalls, 1);
        // The engine has to decide before it asks for the first strip; a fallback after that would
        // have used up part of the page.
        EXPECT_EQ(Script->MemCalls, 0);
        // Red 3 comes from the DIB. Had the strips been used, row 3 would be grey 13.
        EXPECT_EQ(B.GetPixels(3, 3).r, 3);
        EXPECT_EQ(Script->Opened, Script->Closed);
    }
}

// Strips of an image of unknown height wait until its end; native and file transfers cannot
// take such an image and refuse it with a reason.
// The height arrives with the image: memory strips are held back until the source tells it, a
// native bitmap and a file carry it.
TEST_F(TwainScripted, ImagesOfUnknownHeight) {
    // Mode 1 is the memory transfer, 0 the native one and 2 the file transfer.
    for (int Mode : {1, 0, 2}) {
        SCOPED_TRACE(Mode);
        SetUp();
        Abort = false;
        Progress.AbortReason.clear();
        TScriptPage Page;
        Page.Info = MakeInfo(4, -1, 8, TWPT_GRAY);
        Page.Strips = {Grey(4, 2, 0, 10), Grey(4, 3, 2, 12, TWRC_XFERDONE)};
        // When the transfer is ended, the source keeps the image's data with this height and gives
        // it to the next image request, once. It matches the strips, 2 + 3 rows.
        Page.FinalLength = 5;
        Page.Dib = twaintest::Dib24(4, 5, 30, 20, 10);
        // The 14-byte BMP file header that the packed DIB lacks. The pixels start at 54, which is
        // these 14 bytes plus the DIB's 40-byte header.
        Page.File = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
        Page.File.insert(Page.File.end(), Page.Dib.begin(), Page.Dib.end());
        Script->Pages = {Page};
        auto P = MakeParams(Mode == 1);
        P->SetFileTransfer(Mode == 2);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        {
            twaintest::TScriptedSourceScope Scope(Script);
            ASSERT_TRUE(VLTW_Acquire(&B, false, nullptr, *P, &IP, &Progress, P->Connection(), 0, true))
                << P->LastErrorText << " / " << Progress.AbortReason;
            ASSERT_EQ(B.GetHeight(), 5);
            ASSERT_EQ(B.GetWidth(), 4);
            if (Mode == 1) {
                for (int y = 0; y < 5; ++y) EXPECT_EQ(B.GetPixels_vl8(3, y), 10 + y);
            } else {
                EXPECT_EQ(B.GetPixels(3, 4).r, 10);
            }
            // The parameters must show the height that was found, not the -1 the source first
            // announced.
            EXPECT_EQ(IP.Height, 5);
            EXPECT_EQ(IP.Width, 4);
        }
    }
}

TEST_F(TwainScripted, ASingleImageTakesTheFirstAndResetsTheRest) {
    Script->Pages = {GreyPage(4, 4, 10), GreyPage(5, 5, 20), GreyPage(6, 6, 30)};
    auto P = MakeParams();
    TVLBitmap B;
    TIOParamsVals IP(nullptr);
    ASSERT_TRUE(Single(*P, B, IP, true));
    EXPECT_EQ(B.GetWidth(), 4);
    EXPECT_EQ(B.GetPixelFormat(), vl8g);
    EXPECT_EQ(B.GetPixels_vl8(0, 3), 13);
    // The one reset carries the script past pages two and three, so nothing is left pending in the
    // source.
    EXPECT_EQ(Script->Next, Script->Pages.size());
    EXPECT_EQ(Script->Resets, 1);
    EXPECT_EQ(IP.DpiX, 150);
}

TEST_F(TwainScripted, OneBitImagesFollowThePixelFlavour) {
    for (bool Vanilla : {false, true}) {
        SetUp();
        // Such a source refuses to be set to chocolate, so the engine has to take the bits as they
        // come and invert them itself.
        Script->VanillaOnly = Vanilla;
        TScriptPage Page;
        Page.Info = MakeInfo(8, 1, 1, TWPT_BW);
        TScriptStrip S;
        S.Rc = TWRC_XFERDONE;
        // 0xF0 sets the four left pixels and clears the four right ones, so pixels 0 and 7 always
        // differ and a missing or doubled inversion shows.
        S.BytesPerRow = 1, S.Columns = 8, S.Rows = 1, S.Bytes = {0xF0};
        Page.Strips = {S};
        Script->Pages = {Page};
        auto P = MakeParams();
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        ASSERT_TRUE(Single(*P, B, IP));
        ASSERT_EQ(B.GetPixelFormat(), vl1g);
        // Chocolate: 1 is white, as in the library; vanilla: 1 is black and is turned around.
        EXPECT_EQ(B.GetPixels_vl1g(0, 0), !Vanilla);
        EXPECT_EQ(B.GetPixels_vl1g(7, 0), Vanilla);
    }
}

TEST_F(TwainScripted, FileTransferLoadsByContentAndDeletesTheFile) {
    qmtest::TempDir Dir;
    {
        TVLBitmap Pic(3, 2, vl24RGB);
        Pic.Fill(0x0000FF);  // red
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&Pic);
        IO.SaveToFile(Dir.File("page.tif"));
    }
    for (uint16_t Offered : {TWFF_TIFF, TWFF_PICT}) {
        SetUp();
        TScriptPage Page;
        Page.Info = MakeInfo(3, 2, 24, TWPT_RGB);
        // The bytes are TIFF in both rounds, while the name asked for ends in .bmp and the second
        // round even announces PICT. Only a loader that looks at the content can read them.
        Page.File = qmtest::ReadFileBytes(Dir.File("page.tif"));
        Page.FileFormat = Offered;
        Script->Pages = {Page};
        auto P = MakeParams(false);
        P->SetFileTransfer(true);
        TVLBitmap B;
        TIOParamsVals IP(nullptr);
        EXPECT_TRUE(Single(*P, B, IP));
        // TIFF is accepted as offered; for PICT the engine asks for BMP instead.
        EXPECT_EQ(Script->FileFormatAsked, Offered == TWFF_TIFF ? TWFF_TIFF : TWFF_BMP);
        EXPECT_EQ(Script->Mech, TWSX_FILE);
        // An assertion, because the substr below would start before the beginning of a shorter
        // name.
        ASSERT_GT(Script->FileAsked.size(), 4u);
        EXPECT_EQ(Script->FileAsked.substr(Script->FileAsked.size() - 4), ".bmp");
        EXPECT_FALSE(std::filesystem::exists(Script->FileAsked));
        EXPECT_EQ(B.GetPixels(2, 1).r, 255);
    }
}

TEST_F(TwainScripted, NoSourceManagerLeavesEverythingAsItWas) {
    gVLTWSourceManagerPath = "/nonexistent/libsourcemanager.so";
    auto P = MakeParams();
    EXPECT_EQ(P->GetSourceCount(), 0);
    EXPECT_FALSE(P->SelectSourceByName(""));
    EXPECT_DOUBLE_EQ(P->Gamma(), 2.2);
    EXPECT_EQ(P->XResolution().Count(), 0);
    EXPECT_FALSE(P->GetFromScanner());
    TVLBitmap B;
    TIOParamsVals IP(nullptr);
    EXPECT_FALSE(VLTW_Acquire(&B, false, nullptr, *P, &IP, &Progress, P->Connection(), 0, false));
    std::string Name = "kept";
    EXPECT_FALSE(VLTW_SelectImageSource(Name, P->Connection(), 0));
    // Without a source manager the name stays untouched, unlike a selection the user cancels,
    // which empties it.
    EXPECT_EQ(Name, "kept");
    // The path is a global, so leaving it set would take the source manager away from the tests
    // that run afterwards.
    gVLTWSourceManagerPath.clear();
}

TEST_F(TwainScripted, CapabilitiesAndTheLog) {
    qmtest::TempDir Dir;
    TVLTWainParams::SetLogFile(Dir.File("scan.log"));
    Script->Resolution = -5;  // a source that does not know: read as 300
    Script->Pages = {GreyPage(4, 4, 10)};
    {
        twaintest::TScriptedSourceScope Scope(Script);
        auto P = MakeParams();
        EXPECT_TRUE(P->SelectSourceByName(""));
        EXPECT_DOUBLE_EQ(P->XResolution().CurrentValue(), 300.0);
        EXPECT_EQ(P->Orientation().GetItem(0), 0);  // not offered: the fallback
        EXPECT_DOUBLE_EQ(P->XScaling().GetItem(0), 1.0);
        EXPECT_TRUE(P->Indicators());
        P->SetAppProductName(std::string(40, 'x'));
        // TWAIN's identity strings hold 32 characters, so the 40 given are cut.
        EXPECT_EQ(P->AppProductName().size(), 32u);
    }
    std::ifstream Log(Dir.File("scan.log"));
    std::string First;
    std::getline(Log, First);
    // Date, time, " : " and the step.
    EXPECT_TRUE(std::regex_match(First, std::regex(R"(\S+ \S+ :   CreateProxyWindow : created)"))) << First;
    // A log that can no longer be written does not fail a scan.
    std::filesystem::remove_all(Dir.Path());
    // The log setting is still in force here, although its folder has just been removed.
    auto P = MakeParams();
    TVLBitmap B;
    TIOParamsVals IP(nullptr);
    EXPECT_TRUE(Single(*P, B, IP));
    TVLTWainParams::SetLogFile("");
    // A path that cannot be opened is reported when it is set, unlike a write that fails during a
    // scan.
    EXPECT_THROW(TVLTWainParams::SetLogFile("/nonexistent/dir/scan.log"), plat::EInOutError);
    TVLTWainParams::SetLogFile("");
}

TEST_F(TwainScripted, ModelessAcquisitionDeliversPagesUntilClosed) {
    Script->Pages = {GreyPage(4, 4, 10), GreyPage(4, 4, 20)};
    twaintest::TScriptedSourceScope Scope(Script);
    auto P = MakeParams();
    int Pages = 0, Closed = 0;
    TIOParamsVals IP(nullptr);
    std::unique_ptr<TVLProxyWin> Proxy;
    ASSERT_TRUE(VLTWAINAcquireOpen(
        Proxy, [&] { ++Closed; }, [&](TVLBitmap*, TIOParamsVals*&) { ++Pages; }, *P, P->Connection(), &IP, 0, false));
    ASSERT_TRUE(Proxy);
    // Opening returns before any page has come; the pages are delivered from here, while the
    // messages are dispatched.
    VLTW_DispatchMessages(*Proxy, 1000);
    EXPECT_EQ(Pages, 2);
    // Running out of pages does not end a modeless acquisition. The closing callback runs when the
    // host calls VLTWAINAcquireClose, which also empties Proxy.
    EXPECT_EQ(Closed, 0);
    VLTWAINAcquireClose(Proxy);
    EXPECT_EQ(Closed, 1);
    EXPECT_FALSE(Proxy);

    // The source asks to be closed: the host learns it and ends the acquisition.
    Script->CloseOnEnable = true;
    // No page callback is needed, as the source asks to be closed instead of reporting an image.
    ASSERT_TRUE(VLTWAINAcquireOpen(
        Proxy, [&] { ++Closed; }, nullptr, *P, P->Connection(), &IP, 0, false));
    ASSERT_TRUE(Proxy);
    VLTW_DispatchMessages(*Proxy, 1000);
    // The request merely sets this flag; the host has to look at it and close the acquisition
    // itself.
    EXPECT_TRUE(Proxy->CloseRequested());
    VLTWAINAcquireClose(Proxy);
    EXPECT_EQ(Closed, 2);
}

// A source that never reports an image: a quit message or the caller's abort ends the wait.
TEST_F(TwainScripted, WaitingForASilentSourceEnds) {
    Script->Silent = true;
    Script->Pages = {GreyPage(4, 4, 10)};
    auto P = MakeParams();
    TVLBitmap B;
    TIOParamsVals IP(nullptr);
    // The quit message is queued before the acquisition begins, so its wait finds it at once.
    PostQuitMessage(0);
    EXPECT_FALSE(Single(*P, B, IP));
    std::thread Stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Abort = true;
    });
    EXPECT_FALSE(Single(*P, B, IP));
    // The thread uses Abort and must be joined before it goes out of scope, or the program
    // terminates. The checks before this are EXPECTs, which do not return early and skip the join.
    Stopper.join();
    EXPECT_EQ(B.GetWidth(), 0);
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

TEST(TwainParams, DefaultsAndCopies) {
    TVLTWainParams Single(nullptr), Batch(nullptr, true);
    EXPECT_FALSE(Single.Caps().FeederEnabled || Single.Caps().DuplexEnabled || Single.Caps().AutoFeed);
    EXPECT_TRUE(Batch.Caps().FeederEnabled && Batch.Caps().DuplexEnabled && Batch.Caps().AutoFeed);
    Single.SetAcquireFrame(4, 9.0);
    Single.Caps().StandardSize.Add(3);
    Single.Caps().FeederLoaded = true;
    Single.SetAppManufacturer("Quillmark");
    Batch.Assign(Single);
    EXPECT_EQ(Batch.Caps().StandardSize.Count(), 1);
    // FeederLoaded was set on Single above, so a plain copy of the capabilities would show true
    // here.
    EXPECT_FALSE(Batch.Caps().FeederLoaded);  // the scanner's state is not copied
    EXPECT_EQ(Batch.AppManufacturer(), "Quillmark");
    Batch.Caps().StandardSize.Add(4);
    // Assign copies the list itself: the item added to Batch must not appear in Single.
    EXPECT_EQ(Single.Caps().StandardSize.Count(), 1);
    twaintest::TScriptedSourceScope Scope(std::make_shared<TScript>());
    EXPECT_THROW(Single.GetSourceName(-1), plat::EListError);
}

TEST_F(TwainScripted, CancelledSourceSelectionAnswersNoName) {
    twaintest::TScriptedSourceScope Scope(Script);
    TVLTWainShared Connection;
    std::string Name = "kept";
    // The hook stands in for the selection dialog. It answers the index of the chosen source, or
    // -1 when the user cancels.
    plat::twain::SourceSelectDialog = [](const std::vector<TW_IDENTITY>& Sources) {
        EXPECT_EQ(Sources.size(), 1u);
        return -1;
    };
    EXPECT_FALSE(VLTW_SelectImageSource(Name, Connection, 0));
    EXPECT_EQ(Name, "");
    plat::twain::SourceSelectDialog = [](const std::vector<TW_IDENTITY>&) { return 0; };
    EXPECT_TRUE(VLTW_SelectImageSource(Name, Connection, 0));
    EXPECT_EQ(Name, "Scripted scanner");
    // The hook is a global and would otherwise answer the dialogs of later tests.
    plat::twain::SourceSelectDialog = nullptr;
    // This connection belongs to the test and not to a parameter object, so it is released by
    // hand, while Scope still has the provider registered and before TearDown looks for open
    // sources and leftover blocks.
    VLTW_FreeResources(Connection, 0);
}

}  // namespace
}  // namespace velbrin
