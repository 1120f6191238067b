// The library's formats as graphic classes of the platform's picture: registration by extension,
// loading by extension, the stream, stored and clipboard forms, and assignment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <typeinfo>

#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlgraphicadapters.h"
#include "platform/gdi/picture.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// 24 x 16 pixels in four colours, in quarters.
void FillPattern(TVLBitmap& B) {
    // The index is 0 or 1 from the column half plus 0 or 2 from the row half. Pixel (13, 9) gives
    // 1 + 2 * 1 = 3, the last colour. With just four colours a palette format can hold the picture
    // exactly.
    B.Allocate(24, 16, vl24RGB);
    // The last colour has three unequal channels, so an exchange of any two of them shows up in
    // the comparison.
    const TRGB colours[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 80, 120}};
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) B.SetPixels_vl24RGB(x, y, colours[(x / 12) + 2 * (y / 8)]);
}

// Compares what is seen and not how it is stored: both pictures are brought to 24-bit RGB first.
// The work is done on copies, so neither argument changes its pixel format.
bool SamePixels(TVLBitmap& A, TVLBitmap& B) {
    // The sizes must agree before the loops, which use the first picture's bounds to read from
    // both.
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
    TVLBitmap a, b;
    a.Assign(&A);
    b.Assign(&B);
    a.ConvertToPixelFormat(vl24RGB);
    b.ConvertToPixelFormat(vl24RGB);
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const TRGB p = a.GetPixels_vl24RGB(x, y), q = b.GetPixels_vl24RGB(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
        }
    return true;
}

// For these formats the tests leave out the pixel comparison of the file and stored forms and
// check the size and class instead.
bool Lossy(int32_t FileType) {
    return FileType == VLFileTypeJPEG || FileType == VLFileTypeJP2 || FileType == VLFileTypeJ2K;
}

// Registration is global to the platform's picture, so every test starts with the classes
// registered and leaves without them.
class Registered : public ::testing::Test {
protected:
    void SetUp() override { VLRegisterFormats(); }
    // One test unregisters on its own, so this call must also work when nothing is registered any
    // more.
    void TearDown() override { VLUnregisterFormats(); }
};

}  // namespace

// Takes each class through its file, stored and clipboard forms, starting from one drawn source
// picture. The file form is repeated for each extension of the class.
TEST_F(Registered, EveryExtensionLoadsIntoThePictureAndRoundTrips) {
    qmtest::TempDir dir;
    for (const TVLPictureFormat& f : VLPictureFormats()) {
        // Class is a factory function, so each call gives a new object and the picture's class can
        // be compared as a function pointer.
        std::unique_ptr<plat::TGraphic> made = f.Class();
        // The cast to a reference throws if a registered class does not derive from
        // TVLGraphicBase, which ends the test here.
        auto& source = dynamic_cast<TVLGraphicBase&>(*made);
        FillPattern(source.VLBitmap());
        const bool exact = !Lossy(source.FileType());
        for (const std::string& ext : f.Extensions) {
            SCOPED_TRACE(ext);
            EXPECT_EQ(plat::TPicture::FileFormatClass(ext), f.Class);
            const std::string name = dir.File("picture." + plat::LowerCase(ext));
            source.SaveToFile(name);
            plat::TPicture picture;
            picture.LoadFromFile(name);
            auto* loaded = dynamic_cast<TVLGraphicBase*>(picture.Graphic());
            ASSERT_NE(loaded, nullptr);
            // With dereferenced objects typeid gives the dynamic type, so this proves that the
            // extension led to the same adapter class.
            EXPECT_EQ(typeid(*loaded), typeid(source));
            // A failed load does not throw but leaves its reason here, so an empty text is the
            // sign of success.
            EXPECT_EQ(loaded->AbortReason(), "");
            EXPECT_EQ(picture.Width(), 24);
            EXPECT_EQ(picture.Height(), 16);
            if (exact) {
                EXPECT_TRUE(SamePixels(loaded->VLBitmap(), source.VLBitmap()));
            }
        }
        // An independent reader sees the class's own format in the file of its first extension.
        if (qmtest::ToolAvailable("identify")) {
            std::string seen;
            // The "[0]" limits the answer to the first image of the file. Error output is dropped
            // so that warnings do not get into the compared text.
            qmtest::RunCommand("identify -format '%m %wx%h' " +
                                   dir.File("picture." + plat::LowerCase(f.Extensions[0])) + "[0] 2>/dev/null",
                               &seen);
            static const std::map<int32_t, std::string> magick = {
                {VLFileTypeTIFF, "TIFF"}, {VLFileTypeGIF, "GIF"}, {VLFileTypeJPEG, "JPEG"}, {VLFileTypePCX, "PCX"},
                {VLFileTypeBMP, "BMP3"},  {VLFileTypePNG, "PNG"}, {VLFileTypeTGA, "TGA"},   {VLFileTypePXM, "PPM"},
                {VLFileTypeJP2, "JP2"},   {VLFileTypeJ2K, "J2K"}, {VLFileTypePSD, "PSD"}};
            // The lookup throws for a file type without a row in the table, so a newly registered
            // adapter needs its row added above.
            EXPECT_EQ(seen, magick.at(source.FileType()) + " 24x16") << f.Description;
        }
        // The stored form: a count, then the picture as the class's file.
        plat::TMemoryStream stored;
        source.WriteData(stored);
        // Three bytes behind the stored picture show whether ReadData stops where the count says
        // or reads on to the end of the stream.
        const uint8_t trailer[3] = {'e', 'n', 'd'};
        stored.WriteBuffer(trailer, 3);
        const auto* bytes = static_cast<const uint8_t*>(stored.Memory());
        // The count is stored with its lowest byte first: the bytes 16, 2, 0, 0 mean 16 + 2 * 256
        // = 528. The last byte is widened before its shift, since in a 32-bit int a value of 128
        // or more would reach the sign bit.
        const int64_t count = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | int64_t(bytes[3]) << 24;
        // The count covers the picture alone: its own four bytes and the three of the trailer are
        // added to reach the stream's size.
        EXPECT_EQ(count + 4 + 3, stored.Size()) << f.Description;
        stored.SetPosition(0);
        std::unique_ptr<plat::TGraphic> back = f.Class();
        back->ReadData(stored);
        // The stream has to stand right behind the picture, because whatever is stored next is
        // read from there.
        EXPECT_EQ(stored.Position(), count + 4) << "left behind the announced bytes";
        EXPECT_EQ(back->Width(), 24) << f.Description;
        if (exact) {
            EXPECT_TRUE(SamePixels(dynamic_cast<TVLGraphicBase&>(*back).VLBitmap(), source.VLBitmap()));
        }
        // The clipboard form: a packed DIB that the class and the platform's bitmap both read.
        uint32_t format = 0;
        std::vector<uint8_t> data;
        source.SaveToClipboardFormat(format, data);
        EXPECT_EQ(format, plat::CF_DIB);
        std::unique_ptr<plat::TGraphic> pasted = f.Class();
        pasted->LoadFromClipboardFormat(format, data);
        // The pixels are compared for the lossy formats too, as the clipboard carries a plain
        // bitmap and not the class's compressed file.
        EXPECT_TRUE(SamePixels(dynamic_cast<TVLGraphicBase&>(*pasted).VLBitmap(), source.VLBitmap()));
        plat::TPicture viaPlatform;
        viaPlatform.LoadFromClipboardFormat(format, data);
        EXPECT_EQ(viaPlatform.Bitmap().Width(), 24);
    }
}

// The platform's own class keeps "bmp" both while the adapters are registered and after they are
// gone, and "ico" has no class at all.
TEST_F(Registered, BmpStaysWithThePlatformAndUnregisteringRemovesEveryClass) {
    EXPECT_EQ(plat::TPicture::FileFormatClass(".psd"), &plat::MakeGraphic<TVLPSDImage>);
    EXPECT_EQ(plat::TPicture::FileFormatClass("bmp"), &plat::MakeGraphic<plat::TBitmapGraphic>);
    EXPECT_EQ(plat::TPicture::FileFormatClass("ico"), nullptr);
    EXPECT_NE(plat::TPicture::FileFilter().find("Adobe PSD (*.psd)|*.psd"), std::string::npos);
    VLUnregisterFormats();
    EXPECT_EQ(plat::TPicture::FileFormatClass("psd"), nullptr);
    EXPECT_EQ(plat::TPicture::FileFormatClass("tif"), nullptr);
    EXPECT_EQ(plat::TPicture::FileFormatClass("bmp"), &plat::MakeGraphic<plat::TBitmapGraphic>);
    // The file need not exist: the expected error is the one for an extension without a class.
    EXPECT_THROW(plat::TPicture().LoadFromFile("x.psd"), plat::EInvalidGraphic);
}

// A load that fails in the decoder still puts a graphic into the picture. Callers have to look at
// the width or AbortReason, since neither an exception nor Empty tells them.
TEST_F(Registered, BadDataLoadsNothingAndSaysWhy) {
    qmtest::TempDir dir;
    // Begins like a PNG file but ends after seven bytes, before even the eight-byte signature is
    // complete.
    qmtest::WriteFileBytes(dir.File("bad.png"), {0x89, 'P', 'N', 'G', 1, 2, 3});
    plat::TPicture picture;
    picture.LoadFromFile(dir.File("bad.png"));
    auto* g = dynamic_cast<TVLGraphicBase*>(picture.Graphic());
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->Empty());  // never empty, even without an image
    EXPECT_EQ(g->Width(), 0);
    EXPECT_NE(g->AbortReason(), "");
}

// The streams hold a count of zero with bytes behind it, a count with all bits set and nothing
// behind it, a count of 100 with four bytes to follow, and two bytes where the count needs four.
TEST(VLGraphicBase, StoredFormWithNoCountOrAShortStreamLoadsNothing) {
    TVLPNGImage g;
    FillPattern(g.VLBitmap());
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0, 0, 0, 0, 1, 2}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
          std::vector<uint8_t>{100, 0, 0, 0, 0x89, 'P', 'N', 'G'}, std::vector<uint8_t>{7, 0}}) {
        plat::TMemoryStream m;
        m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        m.SetPosition(0);
        g.ReadData(m);
        // The same object goes through all four streams, and the picture drawn before must survive
        // each of them.
        EXPECT_EQ(g.Width(), 24);
    }
}

// An assignment from an indexed bitmap also changes its source: the platform's bitmap itself ends
// up in 24-bit format.
TEST(VLGraphicBase, AssignConvertsAnIndexedPlatformBitmapItselfFirst) {
    plat::TBitmapGraphic platform;
    plat::TBitmap& b = platform.Bitmap();
    b.SetPixelFormat(plat::pf8bit);
    b.SetSize(5, 3);
    b.SetPaletteEntry(7, {10, 20, 30, 0});
    // Every pixel refers to palette entry 7, so the colour read back later must have come through
    // the palette. Rows are filled one at a time through ScanLine, five pixels each.
    for (int32_t y = 0; y < 3; ++y) std::fill_n(b.ScanLine(y), 5, uint8_t(7));
    TVLTGAImage g;
    int changes = 0;
    g.OnChange = [&](plat::TObject*) { ++changes; };
    g.Assign(platform);
    EXPECT_EQ(b.PixelFormat(), plat::pf24bit);
    EXPECT_EQ(g.VLBitmap().GetPixelFormat(), vl24RGB);
    // The last pixel of the 5 x 3 picture, which shows that the conversion reached the end.
    const TRGB p = g.VLBitmap().GetPixels_vl24RGB(4, 2);
    EXPECT_EQ(p.r, 10);
    EXPECT_EQ(p.g, 20);
    EXPECT_EQ(p.b, 30);
    // The conversion and the copy together must report a single change.
    EXPECT_EQ(changes, 1);
    TVLPSDImage other;
    other.Assign(g);
    EXPECT_TRUE(SamePixels(other.VLBitmap(), g.VLBitmap()));
    plat::TBitmapGraphic target;
    // The way back is closed: the platform's bitmap class does not know how to take over an
    // adapter.
    EXPECT_THROW(target.Assign(g), plat::EConvertError);
}

// Qt's image readers learn which extensions the picture reads from the plug-in's metadata file,
// which is written apart from the program: it names exactly the extensions the adapters register,
// and every one of them is an extension the registry reads with the adapter's format.
TEST(PictureFormats, ThePlugInsKeysAreTheAdaptersExtensionsAndTheRegistryReadsThem) {
    // Without the variable the path starts at the current folder, so the test then has to be run
    // from the top of the source tree.
    const char* src = std::getenv("QM_SOURCE_DIR");
    const std::string json =
        qmtest::TextOf(qmtest::ReadFileBytes(std::string(src ? src : ".") + "/platform/ui/pictureimageio.json"));
    // The metadata is searched as plain text and not parsed: the first bracket pair after "Keys"
    // is taken as the list, so the keys must stay a flat array of strings.
    const size_t keys = json.find("\"Keys\"");
    ASSERT_NE(keys, std::string::npos) << "no Keys in the plug-in's metadata";
    const size_t open = json.find('[', keys), close = json.find(']', keys);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close);
    const std::string list = json.substr(open + 1, close - open - 1);
    // A multiset keeps repeated entries, so an extension listed twice on one side alone counts as
    // a difference.
    std::multiset<std::string> listed;
    const std::regex quoted("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it)
        listed.insert((*it)[1].str());

    std::multiset<std::string> registered;
    for (const TVLPictureFormat& f : VLPictureFormats()) {
        std::unique_ptr<plat::TGraphic> made = f.Class();
        const int32_t type = dynamic_cast<TVLGraphicBase&>(*made).FileType();
        const TVLFormatDescriptor* d = VLFormatDescriptor(type);
        ASSERT_NE(d, nullptr) << f.Description;
        for (const std::string& ext : f.Extensions) {
            // The adapters' extensions are brought to lower case but the keys are taken as
            // written, so the metadata has to list them in lower case.
            registered.insert(plat::LowerCase(ext));
            // The extension must belong to the format the adapter itself reports; the next check
            // adds that the registry can read it.
            EXPECT_TRUE(VLExtensionListHolds(d->Extensions, ext)) << ext << " is not an extension of " << d->FullName;
            EXPECT_TRUE(IsKnownFormat("x." + ext)) << ext << " cannot be read";
        }
    }
    EXPECT_EQ(listed, registered) << "the plug-in's keys and the adapters' extensions differ";
}
