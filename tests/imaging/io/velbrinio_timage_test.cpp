// The I/O component working on the picture of an image control.
#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "platform/gdi/picture.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// An image control as the components see it: a component with a picture.
class FakeImage : public plat::TComponent, public plat::TPictureHolder {
public:
    FakeImage() : plat::TComponent(nullptr) {}
    // Returns the member by reference, so what the component loads lands in the control's own
    // bitmap and the tests can inspect it there.
    plat::TPicture& Picture() override { return FPicture; }
    plat::TComponent* HolderComponent() override { return this; }

private:
    plat::TPicture FPicture;
};

// Writes a one-colour 24-bit PNG and returns its path. The file lasts only as long as Dir, and the
// name is fixed, so a second call with the same Dir replaces the first picture.
std::string SavedPng(const qmtest::TempDir& Dir, int32_t Width, int32_t Height) {
    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(Width, Height, vl24RGB);
    io.GetVLBitmap()->Fill(plat::RGB(10, 200, 30));
    std::string name = Dir.File("p.png");
    io.SaveToFile(name);
    return name;
}

}  // namespace

TEST(SetTImage, LoadsIntoThePictureAndForgetsAFreedImageControl) {
    qmtest::TempDir dir;
    const std::string png = SavedPng(dir, 7, 5);
    TVelbrinIO io(nullptr);
    auto image = std::make_unique<FakeImage>();
    int changes = 0;
    image->Picture().Bitmap().OnChange = [&](plat::TObject*) { ++changes; };
    io.SetTImage(image.get());
    EXPECT_EQ(io.AttachedTImage(), image.get());
    // Attaching a control does not count as attaching a caller's bitmap, so the ownership flag
    // stays true.
    EXPECT_TRUE(io.OwnsBitmap());
    io.LoadFromFile(png);
    EXPECT_FALSE(io.AbortRequested);
    EXPECT_EQ(image->Picture().Width(), 7);
    EXPECT_EQ(image->Picture().Bitmap().Height(), 5);
    EXPECT_GT(changes, 0) << "the control is told to repaint";
    // Other targets need the image control let go first.
    io.SetAttachedVLBitmap(nullptr);
    // Both nil calls must be without effect while a control is attached: the control stays, and so
    // does the loaded width of 7.
    io.SetAttachedBitmap(nullptr);
    EXPECT_EQ(io.AttachedTImage(), image.get());
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
    image.reset();
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    // Fatal on failure, because the next line dereferences the pointer. The component must fall
    // back to an empty bitmap, not to none.
    ASSERT_NE(io.GetVLBitmap(), nullptr);
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    EXPECT_EQ(io.GetBitmap(), nullptr);
    io.LoadFromFile(png);  // on its own bitmap, touching nothing of the freed control
    EXPECT_EQ(io.GetVLBitmap()->GetWidth(), 7);
}

TEST(SetTImage, NilFreesOnlyAnImageOfItsOwn) {
    qmtest::TempDir dir;
    const std::string png = SavedPng(dir, 4, 3);
    FakeImage image;
    TVelbrinIO io(nullptr);
    io.SetTImage(&image);
    io.LoadFromFile(png);
    io.SetTImage(nullptr);
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    EXPECT_TRUE(io.GetVLBitmap()->IsEmpty());
    EXPECT_EQ(image.Picture().Width(), 4) << "the control keeps its picture";
    // A caller's bitmap is not the component's to free.
    TVLBitmap mine(6, 2, vl24RGB);
    io.SetAttachedVLBitmap(&mine);
    // With no control attached, nil lets go of the caller's bitmap. It lives on the stack, so
    // freeing it here would be an error, and it is destroyed before io, which must not still refer
    // to it.
    io.SetTImage(nullptr);
    EXPECT_EQ(mine.GetWidth(), 6);
    EXPECT_TRUE(io.OwnsBitmap());
}

TEST(SetTImage, PrintingMakesAnIndexedPictureTwentyFourBit) {
    FakeImage image;
    plat::TBitmap& b = image.Picture().Bitmap();
    b.SetPixelFormat(plat::pf8bit);
    b.SetSize(4, 4);
    b.SetPaletteEntry(3, {200, 100, 50, 0});
    // At 8 bits a pixel is one byte, so four bytes of index 3 fill a row with the palette colour
    // set above.
    for (int32_t y = 0; y < 4; ++y) std::fill_n(b.ScanLine(y), 4, uint8_t(3));
    TVelbrinIO io(nullptr);
    io.SetTImage(&image);
    plat::TBitmap page;
    page.SetPixelFormat(plat::pf24bit);
    page.SetSize(100, 100);
    io.PrintImageEx(page.Canvas(), 10, 10, 10, 10, 0, 0, 0, 0, vlvpTOP, vlhpLEFT, vlsSPECIFIEDSIZE, 0.4, 0.4, 1.0);
    EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
    // Byte 9 is the start of the fourth pixel (3 pixels of 3 bytes), the last one in the last row.
    // The row is fetched after printing because the format change may replace the storage. Bytes
    // lie as blue, green, red, hence the reversed indices.
    const uint8_t* p = b.ScanLine(3) + 9;
    EXPECT_EQ(plat::RGB(p[2], p[1], p[0]), plat::RGB(200, 100, 50));
    const uint8_t* q = page.ScanLine(0);
    EXPECT_EQ(plat::RGB(q[2], q[1], q[0]), plat::RGB(200, 100, 50)) << "printed at the image control's pixels";
}
