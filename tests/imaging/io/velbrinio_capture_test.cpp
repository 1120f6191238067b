// Screen captures on a virtual X display the test starts itself (Xvfb, local socket only): a root
// window of one colour, and an "active" window of another colour inside a frame window of a third,
// named in the root window's _NET_ACTIVE_WINDOW as a window manager would.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "tests/imaging/io/virtualxdisplay.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

namespace velbrin {
namespace {

constexpr unsigned long kRootColor = 0x204080, kFrameColor = 0x00C000, kClientColor = 0xE01010;

QM_THREADED_SUITE(VirtualDisplay);

class VirtualDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("Xvfb");
        FX = std::make_unique<qmtest::TVirtualXDisplay>();
        std::string why;
        ASSERT_TRUE(FX->Start(320, 240, why)) << why;
        FX->FillRoot(kRootColor);
        // Frame at (40, 30), 120 x 90; client inside it at (10, 20), 100 x 60.
        FFrame = FX->AddWindow(0, 40, 30, 120, 90, kFrameColor);
        FClient = FX->AddWindow(FFrame, 10, 20, 100, 60, kClientColor);
        FX->MovePointer(100, 80);  // inside the client area
        FX->Settle();
    }
    void TearDown() override { FX.reset(); }
    void SetActive(uint64_t W) { FX->SetActive(W); }

    std::unique_ptr<qmtest::TVirtualXDisplay> FX;
    uint64_t FFrame = 0, FClient = 0;
};

// How many pixels of each colour (0xRRGGBB) the image has.
std::map<unsigned long, int> Colours(TVLBitmap& B) {
    std::map<unsigned long, int> n;
    for (int y = 0; y < B.GetHeight(); ++y)
        for (int x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            ++n[(unsigned long)p.r << 16 | p.g << 8 | p.b];
        }
    return n;
}

TEST_F(VirtualDisplay, CapturesScreenWindowAndClientWithTheirColours) {
    SetActive(FClient);
    struct TCase {
        TVLCSSource Source;
        int W, H;
        std::map<unsigned long, int> Colours;
    };
    const TCase cases[] = {
        {vlcsScreen,
         320,
         240,
         {{kRootColor, 320 * 240 - 120 * 90}, {kFrameColor, 120 * 90 - 100 * 60}, {kClientColor, 100 * 60}}},
        {vlcsForegroundWindow, 120, 90, {{kFrameColor, 120 * 90 - 100 * 60}, {kClientColor, 100 * 60}}},
        {vlcsForegroundWindowClient, 100, 60, {{kClientColor, 100 * 60}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Source));
        TVelbrinIO IO(nullptr);
        int finished = 0;
        IO.OnFinishWork = [&](plat::TObject*) { ++finished; };
        IO.CaptureFromScreen(c.Source, -1);  // no cursor
        ASSERT_FALSE(IO.AbortRequested) << IO.AbortReason();
        EXPECT_EQ(finished, 1);
        TVLBitmap& b = *IO.GetVLBitmap();
        EXPECT_EQ(b.GetPixelFormat(), vl24RGB);
        EXPECT_EQ(b.GetWidth(), c.W);
        EXPECT_EQ(b.GetHeight(), c.H);
        EXPECT_EQ(Colours(b), c.Colours);  // nothing else: no cursor pixels

        // With a cursor asked for, the arrow's black and white pixels lie at the pointer.
        IO.CaptureFromScreen(c.Source, -2);
        const std::map<unsigned long, int> withCursor = Colours(b);
        EXPECT_GT(withCursor.count(0x000000) ? withCursor.at(0x000000) : 0, 10);
        EXPECT_GT(withCursor.count(0xFFFFFF) ? withCursor.at(0xFFFFFF) : 0, 10);
        const int px = 100 - (c.Source == vlcsScreen ? 0 : c.Source == vlcsForegroundWindow ? 40 : 50);
        const int py = 80 - (c.Source == vlcsScreen ? 0 : c.Source == vlcsForegroundWindow ? 30 : 50);
        EXPECT_EQ(b.GetPixels_vl24RGB(px, py), (TRGB{0, 0, 0}));  // the arrow's tip
    }
}

TEST_F(VirtualDisplay, CaptureRunsOnAnIOThreadUnderTheAsynchronousRule) {
    SetActive(FClient);
    TVLBitmap bitmap;
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&bitmap);
    IO.SetAsyncEnabled(true);
    IO.CaptureFromScreen(vlcsForegroundWindowClient, -1);
    IO.WaitThreads(false);
    EXPECT_FALSE(IO.AbortRequested) << IO.AbortReason();
    EXPECT_EQ(std::pair(bitmap.GetWidth(), bitmap.GetHeight()), std::pair(100, 60));
}

TEST_F(VirtualDisplay, NoActiveWindowCapturesNothingAndSaysWhy) {
    TVelbrinIO IO(nullptr);
    IO.GetVLBitmap()->Allocate(5, 4, vl24RGB);
    int finished = 0;
    IO.OnFinishWork = [&](plat::TObject*) { ++finished; };
    IO.CaptureFromScreen(vlcsForegroundWindow, -1);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_NE(IO.AbortReason().find("no active window"), std::string::npos) << IO.AbortReason();
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 5);
    EXPECT_EQ(finished, 1);

    SetActive(0x7FFFFF);  // a window that does not exist
    IO.CaptureFromScreen(vlcsForegroundWindowClient, -1);
    EXPECT_TRUE(IO.AbortRequested);
    EXPECT_NE(IO.AbortReason().find("cannot be read"), std::string::npos) << IO.AbortReason();
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 5);
}

}  // namespace
}  // namespace velbrin
