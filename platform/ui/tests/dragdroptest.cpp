// Dragging out of a control: what the toolkit is given to offer, a real drag ended from inside its
// own loop, and the hook that stands in for the desktop.
#include <gtest/gtest.h>

#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QUrl>

#include "platform/ui/dragdrop.h"
#include "platform/ui/dragdropqt.h"
#include "platform/ui/forms.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

void PutLE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// A 2 x 1 24-bit DIB: a pure blue pixel, then a pure red one.
std::vector<uint8_t> BlueRedDib() {
    std::vector<uint8_t> b(40 + 8, 0);
    PutLE32(b, 0, 40);
    PutLE32(b, 4, 2);
    PutLE32(b, 8, 1);
    b[12] = 1;
    b[14] = 24;
    PutLE32(b, 20, 8);
    const uint8_t pixels[6] = {255, 0, 0, 0, 0, 255};  // blue-green-red
    std::copy(pixels, pixels + 6, b.begin() + 40);
    return b;
}

}  // namespace

TEST(DragDrop, FilesGoAsFileURLsInOrderAndThePictureAsAnImage) {
    TDragData data;
    data.FileNames = {"/tmp/b picture.jpg", "/tmp/a.tif"};
    data.Dib = BlueRedDib();
    const std::unique_ptr<QMimeData> mime = MimeDataOf(data);
    ASSERT_TRUE(mime->hasUrls());
    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toString().toStdString(), "file:///tmp/b picture.jpg");
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), "/tmp/a.tif");
    ASSERT_TRUE(mime->hasImage());
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);

    // A DIB whose header promises more than it holds gives no picture; the files still go.
    data.Dib.resize(30);
    const std::unique_ptr<QMimeData> cut = MimeDataOf(data);
    EXPECT_FALSE(cut->hasImage());
    EXPECT_EQ(cut->urls().size(), 2);
    data.FileNames.clear();
    EXPECT_FALSE(MimeDataOf(data)->hasUrls());
}

TEST(DragDrop, TheToolkitsDragRunsUntilItIsCancelledFromInsideItsLoop) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 120, 80);
    form.Show();
    TDragData data;
    data.FileNames = {"/tmp/x.png"};
    if (QGuiApplication::platformName() == "offscreen") {
        // The offscreen platform refuses every drag at once; the drag loop is tried again in a
        // process of its own on a virtual X display.
        EXPECT_EQ(DoDragDrop(form, data), daNone);
        EXPECT_FALSE(DragRunning());
        if (!qmtest::ToolAvailable("xvfb-run")) GTEST_SKIP() << "no xvfb-run for the real drag";
        std::string out;
        EXPECT_EQ(qmtest::RunCommand("QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a " +
                                         qmtest::SelfCommand("DragDrop.TheToolkitsDragRuns*") + " 2>&1",
                                     &out),
                  0)
            << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        return;
    }
    bool runningInside = false;
    int ticks = 0;
    // Fires in the drag's own event loop: the program goes on while the drag runs.
    QTimer::singleShot(0, [&] {
        ++ticks;
        runningInside = DragRunning();
        CancelDrag();
    });
    EXPECT_EQ(DoDragDrop(form, data), daNone);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(DragRunning());
    EXPECT_EQ(DoDragDrop(form, TDragData{}), daNone) << "nothing to offer";
}

TEST(DragDrop, AHookStandsInForTheDesktopAndDragsDoNotNest) {
    TForm form(nullptr);
    std::vector<TDragData> seen;
    TDragAction nested = daCopy;
    const TDragHook before = SetDragHook([&](TWinControl& Source, const TDragData& Data) {
        EXPECT_EQ(&Source, &form);
        EXPECT_TRUE(DragRunning());
        seen.push_back(Data);
        nested = DoDragDrop(form, Data);
        return daMove;
    });
    EXPECT_FALSE(before);
    TDragData data;
    data.FileNames = {"/tmp/one.jpg"};
    data.Dib = BlueRedDib();
    EXPECT_EQ(DoDragDrop(form, data), daMove);
    EXPECT_EQ(nested, daNone);
    EXPECT_FALSE(DragRunning());
    EXPECT_EQ(DoDragDrop(form, TDragData{}), daNone);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].FileNames, data.FileNames);
    EXPECT_EQ(seen[0].Dib, data.Dib);
    EXPECT_TRUE(SetDragHook(nullptr));
}
