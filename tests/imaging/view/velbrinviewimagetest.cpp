// What the view shows (own, external, assigned, cleared bitmaps), its companion components and
// the messages worker threads post to it.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/view/velbrinview.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/application.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
using velbrin::testing::ViewScene;

namespace {
// Blue, green, red of the 24-bit pixel (X, Y).
std::array<uint8_t, 3> PixelOf(TVLBitmap& B, int32_t X, int32_t Y) {
    // Each pixel takes three bytes, so X = 3 starts at byte 9 of the row. Nothing here checks the
    // format or the bounds: the bitmap must already be 24-bit and hold (X, Y). Widening the 3 to
    // ptrdiff_t keeps the product from being worked out in 32 bits.
    const uint8_t* p = B.GetScanLine(Y) + ptrdiff_t(3) * X;
    return {p[0], p[1], p[2]};
}
}  // namespace

QM_THREADED_SUITE(ViewImage);

TEST(ViewImage, AssignTakesViewsPlatformBitmapsOrNothing) {
    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    int images = 0;
    v.OnImageChange = [&](plat::TObject*) { ++images; };

    // nullptr: the image is filled with the background colour.
    s.Image(4, 3);
    v.SetBackGround(plat::RGB(10, 20, 30));
    // Setting up the image and the background may raise the event too, so the count starts again
    // just before the first Assign.
    images = 0;
    v.Assign(nullptr);
    // (3, 2) is the last pixel of the 4 x 3 image, so the fill has to reach the far corner. The
    // bytes lie blue first, which turns RGB(10, 20, 30) into 30, 20, 10.
    EXPECT_EQ(PixelOf(*v.GetVLBitmap(), 3, 2), (std::array<uint8_t, 3>{30, 20, 10}));

    // A 256-colour platform bitmap becomes 24-bit.
    plat::TBitmap pal;
    pal.SetPixelFormat(plat::pf8bit);
    pal.SetSize(7, 5);
    v.Assign(&pal);
    EXPECT_EQ(v.GetVLBitmap()->GetPixelFormat(), vl24RGB);
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 7);
    EXPECT_EQ(v.ScaledWidth(), 7);
    // The count has run since before Assign(nullptr), so filling with the background is expected
    // to raise no image change and taking the platform bitmap exactly one.
    EXPECT_EQ(images, 1);

    // Another view: its image, background and resolution.
    TVelbrinView other(nullptr);
    other.GetVLBitmap()->Allocate(9, 8, vl24RGB);
    other.SetBackGround(plat::clRed);
    // The two densities differ so that swapped axes would show in the checks below.
    other.SetDPI(72, 144);
    v.Assign(other.AsControl());
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 9);
    EXPECT_EQ(v.GetVLBitmap()->GetHeight(), 8);
    EXPECT_EQ(v.Background(), plat::clRed);
    EXPECT_EQ(v.DPIX(), 72);
    EXPECT_EQ(v.DPIY(), 144);
    EXPECT_EQ(images, 2);

    // Anything else changes nothing.
    plat::TObject unrelated;
    v.Assign(&unrelated);
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 9);
    EXPECT_EQ(images, 2);

    v.Blank();
    // Blank leaves a single pixel rather than a bitmap without size, and GetIsEmpty still answers
    // true for it. The pixel is red, 0, 0, 255 with blue first, because the background came over
    // from the other view.
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 1);
    EXPECT_EQ(PixelOf(*v.GetVLBitmap(), 0, 0), (std::array<uint8_t, 3>{0, 0, 255}));
    EXPECT_TRUE(v.GetIsEmpty());
}

TEST(ViewImage, AnExternalBitmapIsShownNotOwned) {
    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    int told = 0;
    // Only calls with destroying false are counted, so a notice of the view's own end does not
    // disturb the totals.
    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool destroying) { told += destroying ? 0 : 1; });
    // Declared after the scene, this bitmap would be destroyed before it. The test therefore
    // deletes the view itself while both the bitmap and the counter captured by the listener still
    // exist.
    TVLBitmap external(30, 20, vl24RGB);
    v.SetExternalBitmap(&external);
    EXPECT_EQ(v.GetVLBitmap(), &external);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(v.ScaledWidth(), 30);
    // Back to an own, empty bitmap; the external one outlives the view untouched.
    v.SetExternalBitmap(nullptr);
    EXPECT_NE(v.GetVLBitmap(), &external);
    // Going back to an own bitmap gives width 0, unlike Blank, which leaves 1 x 1. The listener is
    // not told of this step, so the count stays at 1.
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 0);
    EXPECT_EQ(told, 1);
    v.SetExternalBitmap(&external);
    delete s.View;
    // The bitmap keeps its size after the view that showed it is gone: the caller still owns it
    // and frees it at the end of the scope.
    EXPECT_EQ(external.GetWidth(), 30);
}

TEST(ViewImage, CompanionComponentsAreMadeOnceAndFollowTheEvents) {
    TVelbrinView v(nullptr);
    TVelbrinIO* io = v.GetVelbrinIO();
    EXPECT_EQ(v.GetVelbrinIO(), io);
    EXPECT_EQ(io->AttachedVelbrin(), v.AsView());
    int progress = -1;
    // The IO component exists already, so the setter has to hand the event on to it. The
    // processing component further down covers the opposite order, where the event is set first
    // and the component is made afterwards.
    v.SetOnProgress([&](plat::TObject*, int32_t p) { progress = p; });
    ASSERT_TRUE(io->OnProgress);
    io->OnProgress(nullptr, 40);
    EXPECT_EQ(progress, 40);
    // A processing component made later takes the events set before.
    TVelbrinProc* proc = v.GetVelbrinProc();
    EXPECT_EQ(proc->AttachedVelbrin(), v.AsView());
    ASSERT_TRUE(proc->OnProgress);
    proc->OnProgress(nullptr, 70);
    EXPECT_EQ(progress, 70);

    TVelbrin both(nullptr);
    EXPECT_EQ(both.GetVelbrinIO()->AttachedVelbrin(), both.AsView());
    EXPECT_EQ(both.GetVelbrinProc()->AttachedVelbrin(), both.AsView());
}

TEST(ViewImage, WorkerThreadsReachTheViewThroughItsWindow) {
    TVelbrinView alone(nullptr);
    EXPECT_EQ(alone.MessageTarget(), nullptr) << "no window: nothing may be posted";

    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    // The target is fetched on the main thread and captured by value, so the worker uses this
    // pointer alone and does not touch the view.
    TVLMessageTarget* target = v.MessageTarget();
    ASSERT_NE(target, nullptr);
    int32_t percent = -1;
    int finished = 0;
    v.SetOnProgress([&](plat::TObject*, int32_t p) { percent = p; });
    v.SetOnFinishWork([&](plat::TObject*) { ++finished; });
    // The size changes on the bitmap, not through the view. The width of 40 is checked only after
    // the posted VLM_UPDATE has been handled.
    v.GetVLBitmap()->Allocate(40, 30, vl24RGB);
    std::thread worker([target] {
        target->PostMessage(VLM_PROGRESS, 55, 0);
        target->PostMessage(VLM_UPDATE, 0, 0);
        target->PostMessage(VLM_FINISHWORK, 0, 0);
    });
    // Joining first makes certain that all three messages have been posted. A percent that is
    // still -1 then shows that posting only queues them and does not run the handlers on the
    // worker.
    worker.join();
    EXPECT_EQ(percent, -1) << "handled on the main thread, later";
    plat::Application->ProcessMessages();
    EXPECT_EQ(percent, 55);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(v.ScaledWidth(), 40);
}

TEST(ViewImage, ChangeResolutionResamplesToTheNewDensity) {
    struct Case {
        const char* name;
        // dpi is the density asked for and is measured against the vertical one. In the row with
        // unequal densities, 50 / 100 halves the 100 rows to 50, and the horizontal density goes
        // from 200 to 100.
        int32_t w, h, dpiX, dpiY, dpi;
        int32_t newW, newH, newDpiX, newDpiY;
    };
    const Case cases[] = {
        {"300 to 150", 600, 400, 300, 300, 150, 300, 200, 150, 150},
        // The width follows the image's aspect ratio; the horizontal density keeps its ratio.
        {"unequal densities", 100, 100, 200, 100, 50, 50, 50, 100, 50},
        {"no density below 1", 600, 400, 300, 300, 0, 600, 400, 300, 300},
        // 3 x 400 to 1 dpi: one row, but the three columns would round to none.
        {"no side below 1", 3, 400, 300, 300, 1, 3, 400, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int told = 0;  // outlives the view, which tells its listeners when it is destroyed
        ViewScene s(120, 90, plat::ssBoth);
        TVelbrinView& v = *s.View;
        s.Image(c.w, c.h);
        v.SetDPI(c.dpiX, c.dpiY);
        // Registered after the image and its densities are set, so that only ChangeResolution is
        // counted.
        v.RegisterBitmapChangeEvent([&](plat::TObject*, bool) { ++told; });
        v.ChangeResolution(c.dpi, rfTriangle);
        EXPECT_EQ(v.GetVLBitmap()->GetWidth(), c.newW);
        EXPECT_EQ(v.GetVLBitmap()->GetHeight(), c.newH);
        EXPECT_EQ(v.DPIX(), c.newDpiX);
        EXPECT_EQ(v.DPIY(), c.newDpiY);
        EXPECT_EQ(v.ScaledWidth(), c.newW);
        // The vertical density changes just in the rows that resample, so it tells them from the
        // refused ones, which must keep size and densities and notify nobody.
        EXPECT_EQ(told, c.newDpiY != c.dpiY ? 1 : 0);
    }
}

TEST(ViewImage, LegacyBitmapMovesThePixelsAndKeepsThem) {
    int told = 0;  // outlives the view, which tells its listeners when it is destroyed
    ViewScene s(120, 90, plat::ssBoth);
    TVelbrinView& v = *s.View;
    s.Image(5, 4);
    v.SetBackGround(plat::RGB(1, 2, 3));
    // Clear paints with the background set just before. RGB(1, 2, 3) therefore reads back as 3, 2,
    // 1 in the last pixel of the 5 x 4 image, both after leaving the legacy bitmap and after
    // returning to it.
    v.Clear();
    v.RegisterBitmapChangeEvent([&](plat::TObject*, bool) { ++told; });
    EXPECT_TRUE(v.LegacyBitmap());
    // GetFBitmap answers a bitmap only while the legacy setting is on, so code that uses it has to
    // expect nullptr after the switch.
    ASSERT_NE(v.GetFBitmap(), nullptr);
    v.SetLegacyBitmap(false);
    EXPECT_EQ(v.GetFBitmap(), nullptr);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(PixelOf(*v.GetVLBitmap(), 4, 3), (std::array<uint8_t, 3>{3, 2, 1}));
    v.SetLegacyBitmap(false);
    EXPECT_EQ(told, 1) << "the same value again changes nothing";
    v.SetLegacyBitmap(true);
    ASSERT_NE(v.GetFBitmap(), nullptr);
    EXPECT_EQ(v.GetFBitmap()->Width(), 5);
    EXPECT_EQ(PixelOf(*v.GetVLBitmap(), 4, 3), (std::array<uint8_t, 3>{3, 2, 1}));
    EXPECT_EQ(told, 2);
}
