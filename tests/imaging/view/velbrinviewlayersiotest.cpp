// The view's layers through the I/O component: a PSD's layers loaded into the view (also on an
// I/O thread, where the view's layers are changed on the main thread only), a view with several
// layers saved as a PSD (checked with our reader and psd-tools; asynchronously the same file), and
// an icon file written from several views (listed by icotool).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vllayer.h"
#include "imaging/formats/ico/icocodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "imaging/view/vlicoimages.h"
#include "platform/rtl/streams.h"
#include "platform/ui/application.h"
#include "tests/imaging/formats/psd/psdtestsupport.h"
#include "tests/imaging/view/viewtestscene.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"

using namespace velbrin;
using velbrin::testing::FillRGB;
using velbrin::testing::Hex;
using velbrin::testing::ViewScene;

namespace {

// Layers selects what is asked of the reader: with false the tests use only R.Bitmap, the merged
// image, and with true they use R.Layers as well.
void ReadFile(const std::string& File, psdtest::ReadResult& R, bool Layers) {
    psdtest::ReadPSD(qmtest::ReadFileBytes(File), R, Layers);
}

// A view that counts the calls of the layer operations the I/O component makes, and those made
// off the thread that created it.
class RecordingView : public TVelbrinView {
public:
    using TVelbrinView::TVelbrinView;
    // Each override records before forwarding to the base class, so the call is counted on the
    // very thread that made it, even if the base operation then fails.
    void LayersClear() override {
        Record();
        TVelbrinView::LayersClear();
    }
    int32_t LayersAdd() override {
        Record();
        return TVelbrinView::LayersAdd();
    }
    void LayersDrawTo(TVLBitmap& Dest) override {
        Record();
        TVelbrinView::LayersDrawTo(Dest);
    }
    // Atomic because a call from the I/O thread would raise them while the test reads them on the
    // main thread.
    std::atomic<int> Calls{0}, OffMain{0};

private:
    // Calls counts every recorded operation and OffMain the subset made elsewhere, so OffMain == 0
    // proves something only when Calls is above zero.
    void Record() {
        ++Calls;
        if (std::this_thread::get_id() != FMain) ++OffMain;
    }
    // Taken while the view is being constructed, so a RecordingView must be created on the thread
    // that is to count as the main one.
    std::thread::id FMain = std::this_thread::get_id();
};

// A recording view with three layers of its own on a shown form (or with no window at all).
struct RecordingScene {
    plat::TForm Form{nullptr};
    RecordingView* View;  // owned by Form

    explicit RecordingScene(bool Windowed = true) {
        View = new RecordingView(&Form);
        if (Windowed) {
            // Without a parent the view has no message target, which is the case the windowless
            // test asks for by passing false.
            View->SetParent(&Form);
            View->SetBounds(0, 0, 200, 150);
            Form.Show();
        }
        // The width of 30 later serves as a mark: a first layer that is still 30 pixels wide has
        // not been replaced by the PSD's 12-pixel one.
        FillRGB(*View->GetVLBitmap(), 30, 20, TRGB{1, 2, 3});
        View->LayersAdd();
        View->LayersAdd();
        // The two LayersAdd calls above went through the recording override, so the count is reset
        // to leave only what the I/O component does.
        View->Calls = 0;
    }
};

// A PSD with three layers, one of them half transparent and one hidden.
void WriteLayeredPSD(const std::string& File) {
    // The merged image has the size and colour of the Back layer alone, without a trace of Top, so
    // it can't be mistaken for a composition of the three layers.
    TVLBitmap merged;
    FillRGB(merged, 12, 8, TRGB{0, 0, 200});
    auto back = psdtest::MakeLayer(12, 8, vl24RGB, 0, 0, "Back");
    FillRGB(*back->Bitmap, 12, 8, TRGB{0, 0, 200});
    auto top = psdtest::MakeLayer(4, 3, vl24RGB, 5, 2, "Top");
    FillRGB(*top->Bitmap, 4, 3, TRGB{0, 180, 0});
    top->Transparency = 128;
    auto hidden = psdtest::MakeLayer(2, 2, vl24RGB, 1, 1, "Hidden");
    FillRGB(*hidden->Bitmap, 2, 2, TRGB{90, 90, 90});
    hidden->Visible = false;
    // The order of this list becomes the layer index on loading: Back is 0, Top is 1 and Hidden is
    // 2. The layers stay owned by this function, which passes plain pointers for the duration of
    // the call.
    qmtest::WriteFileBytes(File, psdtest::WritePSD(merged, {back.get(), top.get(), hidden.get()}));
}

// Every layer of A equals the same layer of B: placement, settings and pixels.
void ExpectSameLayers(TVelbrinView& A, TVelbrinView& B) {
    // Must stop on a mismatch, since the loop indexes both views with the count of A.
    ASSERT_EQ(A.GetLayersCount(), B.GetLayersCount());
    for (int32_t i = 0; i < A.GetLayersCount(); ++i) {
        SCOPED_TRACE(i);
        const TVLLayer& a = *A.GetLayer(i);
        const TVLLayer& b = *B.GetLayer(i);
        EXPECT_EQ(psdtest::LayerLine(a), psdtest::LayerLine(b));
        // Checked before the pixels, as the loop below reads both bitmaps as vl24RGB.
        ASSERT_EQ(a.Bitmap->PixelFormat(), b.Bitmap->PixelFormat());
        for (int32_t y = 0; y < a.Bitmap->GetHeight(); ++y)
            for (int32_t x = 0; x < a.Bitmap->GetWidth(); ++x)
                ASSERT_EQ(Hex(a.Bitmap->GetPixels_vl24RGB(x, y)), Hex(b.Bitmap->GetPixels_vl24RGB(x, y)))
                    << x << "," << y;
    }
    EXPECT_EQ(A.LayersCurrent(), B.LayersCurrent());
    // Looks at A alone: its bitmap must be that of its current layer and not one left over from
    // before the load.
    EXPECT_EQ(A.GetVLBitmap(), A.GetCurrentLayer()->Bitmap);
}

// Handles the main thread's messages until Done or 30 seconds have passed.
template <typename F>
void PumpUntil(F Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Done() && std::chrono::steady_clock::now() < deadline) {
        plat::Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

QM_THREADED_SUITE(ViewLayersIO);

TEST(ViewLayersIO, PSDLayersLoadedOnAThreadReachTheViewOnTheMainThread) {
    qmtest::TempDir dir;
    const std::string file = dir.File("layers.psd");
    WriteLayeredPSD(file);

    // Loaded without enabling asynchronous work, this view gives the expected result that the
    // threaded load is compared with at the end.
    RecordingScene reference;
    TVelbrinIO& refIO = *reference.View->GetVelbrinIO();
    refIO.Params().PSD_LoadLayers = true;
    refIO.LoadFromFile(file);
    ASSERT_FALSE(refIO.AbortRequested);
    ASSERT_EQ(reference.View->GetLayersCount(), 3);

    RecordingScene s;
    RecordingView& v = *s.View;
    int finished = 0, updatedBeforeFinish = 0;
    v.SetOnFinishWork([&](plat::TObject*) {
        ++finished;
        // Adds 1 only if the new layers are in place when the event fires. The count alone would
        // not tell, because the view had three layers before the load too; the name "Back" does.
        updatedBeforeFinish += v.GetLayersCount() == 3 && v.GetLayer(0)->Name == "Back";
    });
    TVelbrinIO& io = *v.GetVelbrinIO();
    io.Params().PSD_LoadLayers = true;
    io.SetAsyncEnabled(true);
    io.LoadFromFile(file);
    // The main thread waits for the I/O thread without handling messages: the thread must not
    // wait for the main thread, and the view stays as it was until its messages are handled.
    io.WaitThreads(false);
    EXPECT_EQ(io.GetAsyncRunning(), 0);
    EXPECT_EQ(v.Calls, 0) << "the I/O thread left the view's layers alone";
    // Three is the count both before and after the load, so the empty name and the width of 30
    // below are what show that these are still the old layers.
    ASSERT_EQ(v.GetLayersCount(), 3);
    EXPECT_EQ(v.GetLayer(0)->Name, "");
    EXPECT_EQ(v.GetLayer(0)->Bitmap->GetWidth(), 30);

    PumpUntil([&] { return finished > 0; });
    // Also catches a timeout in PumpUntil, which would leave finished at 0, and a load that
    // reports its end twice.
    ASSERT_EQ(finished, 1);
    EXPECT_EQ(updatedBeforeFinish, 1) << "the layers are in place when the load reports its end";
    EXPECT_FALSE(io.AbortRequested);
    // Guards the next check, which would pass without meaning if no layer operation had been
    // recorded.
    EXPECT_GT(v.Calls, 0);
    EXPECT_EQ(v.OffMain, 0) << "layer operations run on the main thread";
    ExpectSameLayers(v, *reference.View);
    EXPECT_EQ(io.GetVLBitmap(), v.GetVLBitmap()) << "the component follows the view's new bitmap";
}

TEST(ViewLayersIO, PSDLayersForAViewWithoutWindowLoadOnTheCallersThread) {
    qmtest::TempDir dir;
    const std::string file = dir.File("layers.psd");
    WriteLayeredPSD(file);
    RecordingScene s(false);
    RecordingView& v = *s.View;
    // The precondition of this test: there is no window to which the I/O thread could send the
    // layers.
    ASSERT_EQ(v.MessageTarget(), nullptr);
    TVelbrinIO& io = *v.GetVelbrinIO();
    io.Params().PSD_LoadLayers = true;
    io.SetAsyncEnabled(true);
    io.LoadFromFile(file);
    // Nothing is waited for and no messages are handled between the load and these checks, so the
    // layers must be complete when LoadFromFile returns, although asynchronous work is enabled.
    EXPECT_EQ(io.GetAsyncRunning(), 0);
    EXPECT_FALSE(io.AbortRequested);
    EXPECT_EQ(v.OffMain, 0);
    ASSERT_EQ(v.GetLayersCount(), 3);
    EXPECT_EQ(v.GetLayer(1)->Name, "Top");
}

TEST(ViewLayersIO, AsynchronousPSDSaveOfLayersWritesTheSameFileWithoutTouchingTheViewOffMain) {
    qmtest::TempDir dir;
    RecordingScene s;
    RecordingView& v = *s.View;
    // The fill also resizes the first layer from 30x20 to 12x8.
    FillRGB(*v.GetLayer(0)->Bitmap, 12, 8, TRGB{40, 30, 200});
    FillRGB(*v.GetLayer(1)->Bitmap, 4, 3, TRGB{220, 10, 10});
    v.GetLayer(1)->PosX = 2;
    v.GetLayer(1)->Name = "Red";
    FillRGB(*v.GetLayer(2)->Bitmap, 3, 3, TRGB{10, 230, 20});
    v.GetLayer(2)->PosX = 8;
    v.GetLayer(2)->PosY = 4;
    v.GetLayer(2)->Transparency = 100;
    TVelbrinIO& io = *v.GetVelbrinIO();

    const std::string syncFile = dir.File("sync.psd");
    // Saved before asynchronous work is enabled, this file supplies the bytes that both later
    // saves must reproduce.
    io.SaveToFile(syncFile);
    ASSERT_FALSE(io.AbortRequested);

    const std::string asyncFile = dir.File("async.psd");
    plat::TMemoryStream stream;
    // Reset after the synchronous save, so that the checks below concern the asynchronous saves
    // alone.
    v.Calls = 0;
    io.SetAsyncEnabled(true);
    io.SaveToFile(asyncFile);
    // Started without waiting for the file save, so two saves of the same layers may be under way
    // together. The stream must live, and not be read, until WaitThreads has returned.
    io.SaveToStream(stream, VLFileTypePSD);
    io.WaitThreads(false);
    plat::Application->ProcessMessages();
    EXPECT_FALSE(io.AbortRequested);
    EXPECT_GT(v.Calls, 0);
    EXPECT_EQ(v.OffMain, 0) << "the composition is made on the main thread";

    const std::vector<uint8_t> expected = qmtest::ReadFileBytes(syncFile);
    // Without this, empty results on both sides would compare as equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(qmtest::ReadFileBytes(asyncFile), expected);
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    EXPECT_EQ(std::vector<uint8_t>(data, data + stream.Size()), expected);
}

TEST(ViewLayersIO, PSDLayersLoadIntoTheView) {
    qmtest::TempDir dir;
    const std::string file = dir.File("layers.psd");
    WriteLayeredPSD(file);

    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    // The view starts with layers of its own, the top one current: its bitmap goes with the
    // clearing, and the load must not write into it.
    FillRGB(*v.GetVLBitmap(), 30, 20, TRGB{1, 2, 3});
    v.LayersAdd();
    v.LayersAdd();
    // The top layer has to be current for the case described above: the I/O component then starts
    // with a bitmap that the load itself removes.
    ASSERT_EQ(v.LayersCurrent(), 2);
    TVelbrinIO& io = *v.GetVelbrinIO();
    io.Params().PSD_LoadLayers = true;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.AbortRequested);

    ASSERT_EQ(v.GetLayersCount(), 3);
    EXPECT_EQ(v.GetVLBitmap(), v.GetCurrentLayer()->Bitmap);
    const struct {
        const char* Name;
        int32_t X, Y, W, H, Opacity;
        bool Visible;
        TRGB Colour;
    } expected[] = {{"Back", 0, 0, 12, 8, 255, true, TRGB{0, 0, 200}},
                    {"Top", 5, 2, 4, 3, 128, true, TRGB{0, 180, 0}},
                    {"Hidden", 1, 1, 2, 2, 255, false, TRGB{90, 90, 90}}};
    // The table follows the order in which WriteLayeredPSD lists the layers. Pixel (1, 1) is used
    // because it exists even in the smallest layer, which is 2x2.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TVLLayer& L = *v.GetLayer(i);
        EXPECT_EQ(L.Name, expected[i].Name);
        EXPECT_EQ(L.PosX, expected[i].X);
        EXPECT_EQ(L.PosY, expected[i].Y);
        EXPECT_EQ(L.Bitmap->GetWidth(), expected[i].W);
        EXPECT_EQ(L.Bitmap->GetHeight(), expected[i].H);
        EXPECT_EQ(L.Transparency, expected[i].Opacity);
        EXPECT_EQ(L.Visible, expected[i].Visible);
        EXPECT_EQ(Hex(L.Bitmap->GetPixels_vl24RGB(1, 1)), Hex(expected[i].Colour));
        EXPECT_EQ(L.Owner, v.AsView());
    }

    // Without PSD_LoadLayers only the merged image is loaded, into the current layer.
    io.Params().PSD_LoadLayers = false;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.AbortRequested);
    // The three layers from the first load remain, so this load neither clears the list nor adds
    // to it.
    EXPECT_EQ(v.GetLayersCount(), 3);
    EXPECT_EQ(v.GetVLBitmap()->GetWidth(), 12);
}

TEST(ViewLayersIO, PSDSavedFromAViewHoldsTheCompositeAndEveryLayer) {
    qmtest::TempDir dir;
    const std::string file = dir.File("saved.psd");
    ViewScene s(200, 150, plat::ssNone);
    TVelbrinView& v = *s.View;
    v.SetBackGround(0x00FFFFFF);
    FillRGB(*v.GetVLBitmap(), 12, 8, TRGB{40, 30, 200});
    v.GetLayer(0)->Name = "Background";
    // LayersAdd returns the index of the new layer, which GetLayer turns into the layer itself.
    TVLLayer* blue = v.GetLayer(v.LayersAdd());
    FillRGB(*blue->Bitmap, 4, 3, TRGB{220, 10, 10});
    blue->PosX = 2;
    blue->PosY = 2;
    blue->Name = "Blue";
    TVLLayer* green = v.GetLayer(v.LayersAdd());
    FillRGB(*green->Bitmap, 3, 3, TRGB{10, 230, 20});
    green->PosX = 8;
    green->PosY = 4;
    green->Name = "Green";
    v.SetZoom(250);  // the file does not depend on how the view is zoomed

    TVLBitmap composite;
    v.LayersDrawTo(composite);
    // The composition has the size of the first layer, 12x8, and not the 30x20 that a zoom of 250
    // percent would give.
    ASSERT_EQ(composite.GetWidth(), 12);
    ASSERT_EQ(composite.GetHeight(), 8);
    // One point from each upper layer. The first covers x 2 to 5 and y 2 to 4, so (3, 3) lies in
    // it; the second covers x 8 to 10 and y 4 to 6, so (9, 5) does.
    EXPECT_EQ(Hex(composite.GetPixels_vl24RGB(3, 3)), Hex(TRGB{220, 10, 10}));
    EXPECT_EQ(Hex(composite.GetPixels_vl24RGB(9, 5)), Hex(TRGB{10, 230, 20}));

    v.GetVelbrinIO()->SaveToFile(file);
    ASSERT_FALSE(v.GetVelbrinIO()->AbortRequested);
    EXPECT_EQ(v.GetLayersCount(), 3) << "saving leaves the view's layers alone";

    psdtest::ReadResult merged;
    ReadFile(file, merged, false);
    ASSERT_FALSE(merged.Aborted);
    ASSERT_EQ(merged.Bitmap.GetWidth(), 12);
    ASSERT_EQ(merged.Bitmap.GetHeight(), 8);
    // The merged image must match, pixel by pixel, the composition that the view drew before the
    // save.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(Hex(merged.Bitmap.GetPixels_vl24RGB(x, y)), Hex(composite.GetPixels_vl24RGB(x, y)))
                << x << "," << y;

    psdtest::ReadResult layered;
    ReadFile(file, layered, true);
    ASSERT_FALSE(layered.Aborted);
    ASSERT_EQ(layered.Layers.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(psdtest::LayerLine(*layered.Layers[size_t(i)]), psdtest::LayerLine(*v.GetLayer(i)));
        EXPECT_EQ(Hex(layered.Layers[size_t(i)]->Bitmap->GetPixels_vl24RGB(1, 1)),
                  Hex(v.GetLayer(i)->Bitmap->GetPixels_vl24RGB(1, 1)));
    }

    // The same through an independent reader.
    REQUIRE_PSD_TOOLS();
    std::vector<std::string> lines;
    ASSERT_TRUE(psdtest::PsdTools(file, dir.Path(), lines));
    // One line for each of the three layers, then a line describing the composite and a line with
    // its pixels.
    ASSERT_EQ(lines.size(), 5u);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(lines[size_t(i)], psdtest::LayerLine(*v.GetLayer(i)));
    EXPECT_EQ(lines[3], "composite|RGB|12|8");
    // Builds the expected pixel line row by row from the top, left to right, joining the Hex text
    // of all 96 pixels.
    std::string hex;
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x) hex += Hex(composite.GetPixels_vl24RGB(x, y));
    EXPECT_EQ(lines[4], hex);
}

TEST(ViewLayersIO, IconImagesFromSeveralViews) {
    REQUIRE_TOOL("icotool");
    qmtest::TempDir dir;
    const std::string file = dir.File("views.ico");
    qmtest::WriteFileBytes(file, {'o', 'l', 'd'});  // an existing file is replaced
    // Owns the views created below, which are never given a parent or shown.
    plat::TForm form(nullptr);
    struct Image {
        int32_t Size;
        TVLPixelFormat Format;
        int32_t Samples, Bits, ExpectedDepth;
    };
    // The depth comes from samples times bits for the vl24RGB images: 3 x 8 = 24, 1 x 8 = 8 and 4
    // x 8 = 32. The vl1g image is expected at depth 1 although its parameters also say 3 x 8. The
    // sizes all differ, so an entry in the wrong place is noticed.
    const std::vector<Image> images = {
        {16, vl24RGB, 3, 8, 24}, {24, vl24RGB, 1, 8, 8}, {32, vl24RGB, 4, 8, 32}, {48, vl1g, 3, 8, 1}};
    std::vector<TVelbrinView*> views;
    for (const Image& im : images) {
        auto* v = new TVelbrinView(&form);
        if (im.Format == vl24RGB)
            FillRGB(*v->GetVLBitmap(), im.Size, im.Size, TRGB{30, 60, 90});
        else
            v->GetVLBitmap()->Allocate(im.Size, im.Size, im.Format);
        // Set on each view's own I/O component, so that every image in the file can have its own
        // depth.
        v->GetVelbrinIO()->Params().SamplesPerPixel = im.Samples;
        v->GetVelbrinIO()->Params().BitsPerSample = im.Bits;
        views.push_back(v);
    }
    VLWriteICOImages(file, views);

    std::string out;
    ASSERT_EQ(qmtest::RunCommand("icotool -l '" + file + "'", &out), 0) << out;
    std::istringstream in(out);
    std::string line;
    size_t n = 0;
    // The four groups capture index, width, height and bit depth, in the order in which m[1] to
    // m[4] are read below.
    const std::regex entry(R"(--icon --index=(\d+) --width=(\d+) --height=(\d+) --bit-depth=(\d+))");
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, entry)) << line;
        // Stops before images[n] is read past its end if the file holds more entries than views.
        ASSERT_LT(n, images.size());
        // The tool numbers entries from 1 while n starts at 0, so the first line must say index 1.
        EXPECT_EQ(std::stoi(m[1]), int(n + 1));
        EXPECT_EQ(std::stoi(m[2]), images[n].Size);
        EXPECT_EQ(std::stoi(m[3]), images[n].Size);
        EXPECT_EQ(std::stoi(m[4]), images[n].ExpectedDepth) << line;
        ++n;
    }
    // Catches a listing that is too short, which the loop would accept.
    EXPECT_EQ(n, images.size());

    // The 24-bit image reads back as it was written.
    plat::TMemoryStream S;
    S.LoadFromFile(file);
    S.SetPosition(0);
    TVLBitmap back;
    TIOParamsVals params(nullptr);
    // Counted from 0 here, unlike in the tool's listing, so this picks the 16x16 image.
    params.ICO_ImageIndex = 0;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    // The progress record keeps only a pointer to the flag, so abort must outlive the read; it is
    // also where the result is checked.
    progress.AbortFlag = &abort;
    std::unique_ptr<TVLMask> mask;
    ICOReadStream(S, back, params, false, progress, mask, true);
    ASSERT_FALSE(abort);
    ASSERT_EQ(back.GetWidth(), 16);
    EXPECT_EQ(Hex(back.GetPixels_vl24RGB(5, 7)), Hex(TRGB{30, 60, 90}));
}
