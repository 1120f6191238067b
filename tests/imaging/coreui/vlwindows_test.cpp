// The library's helpers that need windows, the message target over a window, and the library
// drawing on the painter canvas (mask outlines, bitmap canvases, printing).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/core/vlmask.h"
#include "imaging/coreui/vlwindowmessagetarget.h"
#include "imaging/coreui/vlwindows.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/printers.h"
#include "platform/ui/screen.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;

namespace {

// Runs the message loop until Done answers true or five seconds have passed, so a message that
// never arrives fails the test instead of hanging it. Done is asked once more at the end, so it
// must be repeatable and free of side effects.
template <typename F>
bool PumpUntil(F Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Done() && std::chrono::steady_clock::now() < end) {
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Done();
}

plat::TWinControl* gHooked = nullptr;
void RecordHook(plat::TWinControl* W) { gHooked = W; }

TEST(VLCenterWindow, HalfTheFreeWidthAndAThirdOfTheFreeHeightOrTheHook) {
    plat::TForm form(nullptr);
    form.SetBounds(7, 9, 200, 100);
    VLCenterWindow(&form);
    // Integer division: on a 1920 x 1080 screen the form lands at left 860 and top 326. The
    // starting position of 7, 9 makes a call that does nothing visible.
    EXPECT_EQ(form.Left(), (plat::Screen().Width() - 200) / 2);
    EXPECT_EQ(form.Top(), (plat::Screen().Height() - 100) / 3);
    EXPECT_EQ(form.Width(), 200);
    EXPECT_EQ(form.Height(), 100);

    VLCenterWindowHook = RecordHook;
    form.SetBounds(7, 9, 200, 100);
    VLCenterWindow(&form);
    // The hook is global, so it is cleared before the checks; left set, it would take over later
    // calls, the null one below included.
    VLCenterWindowHook = nullptr;
    EXPECT_EQ(gHooked, &form);
    EXPECT_EQ(form.Left(), 7) << "the hook places the window instead";
    // Nothing is compared here: the call only has to return when it gets no window.
    VLCenterWindow(nullptr);
}

TEST(VLFindHandle, TheFirstWindowedControlAmongTheOwners) {
    plat::TCustomControl window(nullptr);
    auto* middle = new plat::TComponent(&window);
    auto* leaf = new plat::TComponent(middle);
    // The search starts at leaf and has to pass middle, a plain component without a handle, before
    // it reaches the window.
    EXPECT_EQ(VLFindHandle(leaf), window.Handle());
    EXPECT_NE(window.Handle(), 0u);
    plat::TComponent lonely(nullptr);
    EXPECT_EQ(VLFindHandle(&lonely), 0u);
    EXPECT_EQ(VLFindHandle(nullptr), 0u);
}

TEST(VLResetPrinter, KeepsCopiesOrientationAndTitleAndResetsTheDevice) {
    plat::TPrinter& p = plat::Printer();
    p.SetPrinterIndex(0);
    p.SetCopies(3);
    p.SetOrientation(plat::poLandscape);
    p.SetTitle("Album");
    // Resolution and paper size start away from the 300 dpi and 210 mm expected after the reset,
    // so these checks cannot pass unless the reset did something.
    p.SetResolution(150);
    p.SetPaperSize(100, 150);
    VLResetPrinter();
    EXPECT_EQ(p.Copies(), 3);
    EXPECT_EQ(p.Orientation(), plat::poLandscape);
    EXPECT_EQ(p.Title(), "Album");
    EXPECT_EQ(p.Resolution(), 300);
    EXPECT_DOUBLE_EQ(p.PaperWidthMM(), 210.0);
    p.SetPrinterIndex(0);
}

TEST(Printing, RenderToCanvasOnAPdfPage) {
    qmtest::TempDir dir;
    plat::TPrinter& p = plat::Printer();
    p.SetPrinterIndex(0);
    p.SetResolution(100);
    p.SetFileName(dir.File("out.pdf"));
    TVLBitmap img(30, 20, vl24RGB);
    img.Fill(plat::RGB(200, 30, 60));
    p.BeginDoc();
    EXPECT_EQ(p.PageWidth(), 827);  // 210 mm at 100 dpi
    // 297 mm at 100 dpi is 1169.3 pixels, rounded to 1169.
    EXPECT_EQ(p.PageHeight(), 1169);
    // The picture covers x 50 to 349 and y 60 to 259. The point (200, 160) is its middle, and (40,
    // 160) lies ten pixels to its left, on bare paper. One solid colour keeps the resampling
    // filter from changing the value read.
    img.RenderToCanvas(p.Canvas(), 50, 60, 300, 200, rfTriangle, 0);
    EXPECT_EQ(p.Canvas()->Pixels(200, 160), plat::RGB(200, 30, 60));
    EXPECT_EQ(p.Canvas()->Pixels(40, 160), plat::clWhite);
    p.NewPage();
    img.DrawToCanvas(p.Canvas(), 0, 0);
    EXPECT_EQ(p.PageNumber(), 2);
    p.EndDoc();
    EXPECT_FALSE(p.Printing());
    const std::vector<uint8_t> pdf = qmtest::ReadFileBytes(dir.File("out.pdf"));
    // Guards the five-byte prefix read below, which would run past the end of an empty file.
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    const std::string text(pdf.begin(), pdf.end());
    EXPECT_NE(text.find("/Count 2"), std::string::npos) << "two pages";
    // The canvas exists only while a document is being printed; after EndDoc asking for it throws.
    EXPECT_THROW(p.Canvas(), plat::EPrinter);
    p.SetPrinterIndex(0);
}

// A control that offers each message to the view first and notes the thread of those the view
// takes; the rest go on to the base class. It keeps only a reference, so the view must be declared
// before it and outlive it.
class Recorder : public plat::TCustomControl {
public:
    explicit Recorder(TVLView& View) : plat::TCustomControl(nullptr), FView(View) {}
    std::vector<std::thread::id> Threads;
    void WndProc(plat::TMessage& M) override {
        if (FView.DispatchVLMessage(M.Msg, M.WParam, M.LParam)) {
            Threads.push_back(std::this_thread::get_id());
            return;
        }
        plat::TCustomControl::WndProc(M);
    }

private:
    TVLView& FView;
};

QM_THREADED_SUITE(WindowMessageTarget);

TEST(WindowMessageTarget, AWorkerThreadsProgressReachesTheViewOnTheMainThreadInOrder) {
    TVLHeadlessView view(nullptr);
    std::vector<int32_t> percents;
    view.OnProgress = [&](plat::TObject*, int32_t Percent) { percents.push_back(Percent); };
    int finished = 0;
    view.OnFinishWork = [&](plat::TObject*) { ++finished; };
    Recorder window(view);
    TVLWindowMessageTarget target(window);
    std::thread worker([&]() {
        for (int i = 0; i <= 100; ++i) target.PostMessage(VLM_PROGRESS, uintptr_t(i), 0);
        target.PostMessage(VLM_FINISHWORK, 0, 0);
    });
    // Joined before the first pump: posting must not wait for the main thread to take messages, or
    // this would never return.
    worker.join();
    // The finish message was posted last, so once it arrives in order all 101 progress messages
    // have been delivered.
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }));
    ASSERT_EQ(percents.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(percents[size_t(i)], i);
    for (const auto& t : window.Threads) EXPECT_EQ(t, std::this_thread::get_id());
}

// The outline of a mask drawn on a control's window canvas, against the rule: a selected pixel
// of the scaled mask with an unselected neighbour, Color2 where (x + y + Phase) mod 8 < 4.
TEST(MaskOnCanvas, DrawOutlineGeometry) {
    constexpr plat::TColor kBack = plat::RGB(9, 9, 9), c1 = plat::RGB(255, 0, 0), c2 = plat::RGB(0, 0, 255);
    TVLMask mask;
    mask.AllocateBits(6, 6, 1);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) mask.SetPixel(x, y, 1);
    plat::TCustomControl window(nullptr);
    window.SetBounds(0, 0, 24, 20);
    plat::TPaintCanvas& c = *window.Canvas();
    const int dx = 5, dy = 3, phase = 2;
    c.Brush.Color = kBack;
    c.FillRect(plat::TRect{0, 0, 24, 20});
    // The 6 x 6 mask is drawn at 12 x 12, so each mask pixel becomes a 2 x 2 block, moved by (5,
    // 3) on the canvas.
    mask.DrawOutline(&c, dx, dy, 12, 12, 0, 0, 6, 6, phase, c1, c2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            const int zx = x - dx, zy = y - dy;  // cache pixel; selected for 2..7 (source 1..3 doubled)
            const bool selected = zx >= 2 && zx <= 7 && zy >= 2 && zy <= 7;
            const bool ring = selected && (zx == 2 || zx == 7 || zy == 2 || zy == 7);
            // The dash pattern runs on canvas coordinates, not mask ones. At (7, 5) the sum with
            // the phase is 14, 14 mod 8 is 6, hence c1; at (10, 5) it is 17, remainder 1, hence
            // c2.
            const plat::TColor want = !ring ? kBack : ((x + y + phase) % 8 < 4 ? c2 : c1);
            EXPECT_EQ(c.Pixels(x, y), want) << x << "," << y;
        }

    // A selection that goes on past the visible source rectangle has no edge there.
    TVLMask full;
    full.AllocateBits(6, 6, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) full.SetPixel(x, y, 1);
    c.FillRect(plat::TRect{0, 0, 24, 20});
    full.DrawOutline(&c, 0, 0, 4, 4, 1, 1, 4, 4, 0, c1, c2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.Pixels(x, y), kBack) << x << "," << y;
    // Now the whole mask is shown. Column 0 has nothing to its left and belongs to the outline,
    // while (2, 3) is surrounded by selected pixels and stays untouched.
    full.DrawOutline(&c, 0, 0, 6, 6, 0, 0, 6, 6, 0, c1, c2);
    EXPECT_NE(c.Pixels(0, 3), kBack) << "the image's edge is the selection's edge";
    EXPECT_EQ(c.Pixels(2, 3), kBack);
}

TEST(MaskOnCanvas, InvertCanvasTwiceRestoresTheWindow) {
    TVLMask mask;
    mask.AllocateBits(8, 8, 1);
    for (int y = 2; y < 6; ++y)
        for (int x = 1; x < 4; ++x) mask.SetPixel(x, y, 1);
    plat::TCustomControl window(nullptr);
    window.SetBounds(0, 0, 16, 16);
    plat::TPaintCanvas& c = *window.Canvas();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) c.SetPixels(x, y, plat::RGB(x * 16, y * 16, 77));
    mask.InvertCanvas(&c, 0, 0, 16, 16, 0, 0, 8, 8);
    // The selection x 1 to 3, y 2 to 5 doubles to x 2 to 7, y 4 to 11, so (2, 4) is its first
    // corner. Flipping all 24 colour bits turns (32, 64, 77) into (223, 191, 178), and flipping
    // them again restores it.
    EXPECT_EQ(c.Pixels(2, 4), static_cast<plat::TColor>(plat::RGB(2 * 16, 4 * 16, 77) ^ 0xFFFFFF));
    EXPECT_EQ(c.Pixels(0, 0), plat::RGB(0, 0, 77));
    mask.InvertCanvas(&c, 0, 0, 16, 16, 0, 0, 8, 8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(c.Pixels(x, y), plat::RGB(x * 16, y * 16, 77));
}

TEST(BitmapCanvas, GetCanvasMovesTheImageToThePlatformBitmapAndDrawsOnIt) {
    TVLBitmap img(5, 4, vl24RGB);
    img.Fill(0);
    // The image must start elsewhere, or the location check after GetCanvas would prove nothing.
    ASSERT_NE(img.Location(), vlTBitmap);
    auto* c = dynamic_cast<plat::TPaintCanvas*>(img.GetCanvas());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(img.Location(), vlTBitmap);
    c->Brush.Color = plat::RGB(10, 200, 30);
    // Right and bottom are exclusive: columns 1 and 2, rows 1 to 3 are filled, so (2, 3) is inside
    // and (3, 3) outside.
    c->FillRect(plat::TRect{1, 1, 3, 4});
    c->Pen.Color = plat::RGB(255, 255, 255);
    c->MoveTo(0, 0);
    // The end point of a line is not drawn, so it aims at x 5 to reach the last column, 4.
    c->LineTo(5, 0);
    // TRGB lists blue first, so the brush's (10, 200, 30) reads back as {30, 200, 10}.
    EXPECT_EQ(img.GetPixels_vl24RGB(2, 3), (TRGB{30, 200, 10}));
    EXPECT_EQ(img.GetPixels_vl24RGB(3, 3), (TRGB{0, 0, 0}));
    EXPECT_EQ(img.GetPixels_vl24RGB(4, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(img.GetCanvas(), c) << "one canvas for the bitmap's life";
}

}  // namespace
