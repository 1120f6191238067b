// The processing component working on the picture of an image control.
#include <gtest/gtest.h>

#include "imaging/core/vlbitmap.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/gdi/picture.h"

using namespace velbrin;

namespace {

// The least that SetTImage needs: a picture, and a component whose end the processing component
// can notice. Both belong to this one object, so the picture goes when the control goes.
class FakeImage : public plat::TComponent, public plat::TPictureHolder {
public:
    FakeImage() : plat::TComponent(nullptr) {}
    plat::TPicture& Picture() override { return FPicture; }
    plat::TComponent* HolderComponent() override { return this; }

private:
    plat::TPicture FPicture;
};

}  // namespace

TEST(ProcSetTImage, WorksOnThePictureBitmapUntilTheControlGoes) {
    auto image = std::make_unique<FakeImage>();
    plat::TBitmap& b = image->Picture().Bitmap();
    b.SetPixelFormat(plat::pf24bit);
    b.SetSize(6, 4);
    TVelbrinProc proc(nullptr);
    proc.SetTImage(image.get());
    EXPECT_EQ(proc.AttachedTImage(), image.get());
    EXPECT_EQ(proc.AttachedBitmap(), &b);
    bool modified = false;
    // Installed after the bitmap is sized and attached, so the flag can only come from Fill or
    // Update.
    b.OnChange = [&](plat::TObject*) { modified = true; };
    proc.VLBitmap()->Fill(plat::RGB(1, 2, 3));
    proc.Update();
    EXPECT_TRUE(modified);
    EXPECT_EQ(b.ScanLine(3)[15], 3) << "red of the last pixel, written through the wrap";
    proc.SetAttachedBitmap(nullptr);  // ignored while the control is attached
    proc.SetAttachedVLBitmap(nullptr);
    EXPECT_EQ(proc.AttachedBitmap(), &b);
    // Frees the picture and its bitmap as well, so b dangles from here on and is not used again.
    image.reset();
    EXPECT_EQ(proc.AttachedTImage(), nullptr);
    EXPECT_EQ(proc.AttachedBitmap(), nullptr);
    ASSERT_NE(proc.VLBitmap(), nullptr);
    EXPECT_TRUE(proc.VLBitmap()->IsEmpty());
}

TEST(ProcSetTImage, NilLeavesACallersBitmapAlone) {
    FakeImage image;
    TVelbrinProc proc(nullptr);
    proc.SetTImage(&image);
    EXPECT_EQ(image.Picture().Width(), 0) << "an empty picture gets an empty bitmap";
    proc.SetTImage(nullptr);
    EXPECT_EQ(proc.AttachedTImage(), nullptr);
    EXPECT_EQ(proc.AttachedBitmap(), nullptr);
    TVLBitmap mine(5, 5, vl24RGB);
    proc.SetAttachedVLBitmap(&mine);
    // With no control attached, null still lets go of the caller's bitmap, and the width of 5
    // shows that it was not emptied.
    proc.SetTImage(nullptr);
    EXPECT_EQ(mine.GetWidth(), 5);
    EXPECT_NE(proc.VLBitmap(), &mine);
}
