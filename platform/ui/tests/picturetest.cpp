// The image control, and Qt's image readers reading the library's formats through the picture's
// registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlgraphicadapters.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/image.h"
#include "platform/ui/paintcanvas.h"
#include "tests/support/testsupport.h"

using namespace plat;

TEST(Image, ShowsItsPictureAndRepaintsWhenTheBitmapChanges) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 200, 150);
    panel->SetColor(clLime);
    auto* image = new TImage(&form);
    image->SetParent(panel);
    // The control covers x 10 to 69 and y 20 to 59 of the panel. The pixels tested below are in
    // panel coordinates and follow from these bounds.
    image->SetBounds(10, 20, 60, 40);
    TBitmap& b = image->Picture().Bitmap();
    b.SetPixelFormat(pf24bit);
    // Smaller than the control on purpose: unstretched it reaches only x 29, so x 31 lies inside
    // the control but beside the picture, where the lime panel must show through.
    b.SetSize(20, 10);
    b.Canvas()->SetPixels(0, 0, clRed);
    form.Show();
    panel->Repaint();
    EXPECT_EQ(panel->Canvas()->Pixels(10, 20), clRed);
    EXPECT_EQ(panel->Canvas()->Pixels(31, 20), clLime) << "drawn at its own size";
    // A change made behind the picture's back and reported through Modified repaints it.
    for (int32_t y = 0; y < 10; ++y) std::fill_n(b.ScanLine(y), 60, uint8_t(0xFF));
    // The loop above filled 60 bytes a row, which is 20 pixels of 3 bytes, so the whole bitmap is
    // white by now.
    b.SetModified(true);
    // The repaint is carried out while events are handled, so the canvas is read only after this
    // call.
    QApplication::processEvents();
    EXPECT_EQ(panel->Canvas()->Pixels(10, 20), clWhite);
    image->SetStretch(true);
    QApplication::processEvents();
    // The control's last pixel, 10 + 60 - 1 across and 20 + 40 - 1 down; it turns white only if
    // the picture fills the control entirely.
    EXPECT_EQ(panel->Canvas()->Pixels(69, 59), clWhite) << "stretched over the control";
}

TEST(PictureImageReader, QtReadsTheLibrarysPsdPcxAndTga) {
    // Has to come before the first QImageReader below, since Qt can read these files only while
    // the library's formats are registered.
    velbrin::VLRegisterFormats();
    qmtest::TempDir dir;
    for (const char* ext : {"psd", "pcx", "tga"}) {
        SCOPED_TRACE(ext);
        velbrin::TVelbrinIO io(nullptr);
        velbrin::TVLBitmap& b = *io.GetVLBitmap();
        b.Allocate(9, 7, velbrin::vl24RGB);
        b.Fill(RGB(200, 30, 60));
        // The bottom right pixel differs from the fill, so rows stored upside down or mirrored
        // would be noticed. Its three unequal channels would also reveal red and blue being
        // swapped.
        b.SetPixels_vl24RGB(8, 6, velbrin::TRGB{255, 128, 0});  // blue 255, green 128, red 0
        const std::string name = dir.File(std::string("picture.") + ext);
        io.SaveToFile(name);
        // Checked before reading, so that a save that was aborted is not taken for a fault of the
        // reader.
        ASSERT_FALSE(io.AbortRequested);
        QImageReader reader(QString::fromStdString(name));
        QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(9, 7));
        // 200, 30 and 60 are C8, 1E and 3C in hex. The mask drops the alpha byte, which is not
        // under test.
        EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xC81E3Cu);
        EXPECT_EQ(image.pixel(8, 6) & 0xFFFFFF, 0x0080FFu);
    }
    // Damaged data is refused, not shown.
    qmtest::WriteFileBytes(dir.File("bad.psd"), {'8', 'B', 'P', 'S', 0, 1, 0});
    EXPECT_TRUE(QImageReader(QString::fromStdString(dir.File("bad.psd"))).read().isNull());
    // From here on the same kind of file must no longer be readable, which the fresh file written
    // below checks.
    velbrin::VLUnregisterFormats();
    velbrin::TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(3, 3, velbrin::vl24RGB);
    io.SaveToFile(dir.File("after.psd"));
    EXPECT_TRUE(QImageReader(QString::fromStdString(dir.File("after.psd"))).read().isNull())
        << "unregistered formats are not read";
}
