// Entry points of BMP, icons and cursors, any-maps, WBMP and raw pixels: the generic dispatch
// reaches each by extension and by content, loads name the file or not, and each rule's own
// steps (BMP transparency, icon sizes, the 48-bit any-map difference, raw layouts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlheadlessview.h"
#include "imaging/formats/ico/icocodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vliconfiles.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Colours follow position so that a loaded pixel can be checked against arithmetic: (5, 3) gives 5
// * 9 = 45, 3 * 20 = 60 and 77. The casts wrap at 256, from x = 29 (261 becomes 5) and y = 13 (260
// becomes 4), so checks are easiest to follow below those.
std::unique_ptr<TVLBitmap> Picture(int32_t W, int32_t H) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 9), uint8_t(y * 20), 77});
    return b;
}

// Returns the whole stream wherever its position was, by sizing the buffer first and then
// rewinding. The position is moved by the read, so a caller that goes on using the stream has to
// set it again.
std::vector<uint8_t> BmpIcoStreamBytes(plat::TMemoryStream& S) {
    std::vector<uint8_t> Out(size_t(S.Size()));
    S.SetPosition(0);
    S.ReadBuffer(Out.data(), int64_t(Out.size()));
    return Out;
}

struct TFormatCase {
    const char* Extension;
    // Expected after a load, and also handed to LoadFromStreamFormat, which is told the format
    // instead of finding it.
    int32_t FileType;
    bool Detected;  // found by content
};

TEST(FormatEntryPoints, SaveLoadByNameAndByContentInEveryFormat) {
    // The tests that go through the generic dispatch or content detection call this first; those
    // that call a format's own methods do without it.
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const TFormatCase Cases[] = {{"bmp", VLFileTypeBMP, true},
                                 {"ico", VLFileTypeICO, true},
                                 {"ppm", VLFileTypePXM, true},
                                 {"wbmp", VLFileTypeWBMP, false}};
    for (const TFormatCase& c : Cases) {
        SCOPED_TRACE(c.Extension);
        const std::string Path = Dir.File(std::string("p.") + c.Extension);
        TVelbrinIO Saver(nullptr);
        auto Pic = Picture(32, 32);
        Saver.SetAttachedVLBitmap(Pic.get());
        // One icon image of the picture's own size and depth, so that the ico pass can expect the
        // same width and exact colours as the others.
        Saver.Params().ICO_Sizes[0] = TSize{32, 32};
        Saver.Params().ICO_BitCount[0] = 24;
        Saver.SaveToFile(Path);
        // Failure shows in this flag, not in a return value. The test stops here because
        // everything below reads the saved file.
        ASSERT_FALSE(Saver.AbortRequested.load());
        EXPECT_EQ(Saver.Params().FileName, Path);

        TVelbrinIO Loader(nullptr);
        Loader.LoadFromFile(Path);
        ASSERT_FALSE(Loader.AbortRequested.load());
        EXPECT_EQ(Loader.Params().FileType, c.FileType);
        EXPECT_EQ(Loader.Params().FileName, Path);
        EXPECT_EQ(Loader.GetVLBitmap()->GetWidth(), 32);
        // WBMP keeps one bit per pixel, so the colours cannot come back and only the dimensions
        // are compared.
        if (c.FileType != VLFileTypeWBMP) {
            EXPECT_EQ(Loader.GetVLBitmap()->GetPixels(5, 3), (TRGB{45, 60, 77}));
        }

        plat::TMemoryStream S;
        S.LoadFromFile(Path);
        S.SetPosition(0);
        EXPECT_EQ(FindStreamFormat(S), c.Detected ? c.FileType : VLFileTypeUnknown);
        TVelbrinIO FromStream(nullptr);
        // Detection has used the stream, so the load is given its start again.
        S.SetPosition(0);
        FromStream.LoadFromStreamFormat(S, c.FileType);
        EXPECT_FALSE(FromStream.AbortRequested.load());
        EXPECT_EQ(FromStream.Params().FileType, c.FileType);
        // A stream has no name to record, unlike the file load above, which sets FileName to its
        // path.
        EXPECT_TRUE(FromStream.Params().FileName.empty());
        EXPECT_EQ(FromStream.GetVLBitmap()->GetHeight(), 32);

        // Parameters from a file need content that agrees with the name; a format without a
        // content probe is read by its name.
        TVelbrinIO Params(nullptr);
        Params.ParamsFromFile(Path);
        EXPECT_FALSE(Params.AbortRequested.load());
        EXPECT_EQ(Params.Params().FileType, c.FileType);
        EXPECT_EQ(Params.Params().Width, 32);
        EXPECT_EQ(Params.Params().Height, 32);
    }
}

// A name that says WBMP does not make other content WBMP: a picture of another format, or bytes
// that are no WBMP, give no parameters.
TEST(FormatEntryPoints, WbmpParametersNeedWbmpContent) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    TVelbrinIO Saver(nullptr);
    auto Pic = Picture(8, 8);
    Saver.SetAttachedVLBitmap(Pic.get());
    Saver.SaveToFile(Dir.File("p.bmp"));
    ASSERT_FALSE(Saver.AbortRequested.load());
    qmtest::WriteFileBytes(Dir.File("bmp.wbmp"), qmtest::ReadFileBytes(Dir.File("p.bmp")));
    // WBMP data begin with a zero type byte, so the leading 7 already rules the format out.
    qmtest::WriteFileBytes(Dir.File("junk.wbmp"), {7, 1, 2});
    for (const char* Name : {"bmp.wbmp", "junk.wbmp"}) {
        SCOPED_TRACE(Name);
        TVelbrinIO Params(nullptr);
        Params.ParamsFromFile(Dir.File(Name));
        EXPECT_TRUE(Params.AbortRequested.load());
        EXPECT_EQ(Params.Params().FileType, VLFileTypeUnknown);
    }
}

TEST(BMPEntryPoints, TransparencyIsReadOnlyWhenAsked) {
    TVelbrinIO Saver(nullptr);
    auto Pic = Picture(4, 4);
    // One pixel with its own alpha is enough to tell a restored channel from a missing one.
    Pic->SetAlpha(1, 1, 10);
    Saver.SetAttachedVLBitmap(Pic.get());
    Saver.Params().BMP_HandleTransparency = true;
    plat::TMemoryStream S;
    Saver.SaveToStreamBMP(S);
    ASSERT_FALSE(Saver.AbortRequested.load());
    // Both passes read the same saved bytes, so the loader's flag is the only thing that can
    // change the result.
    for (bool Handle : {false, true}) {
        TVelbrinIO Loader(nullptr);
        Loader.Params().BMP_HandleTransparency = Handle;
        S.SetPosition(0);
        Loader.LoadFromStreamBMP(S);
        ASSERT_FALSE(Loader.AbortRequested.load());
        EXPECT_EQ(Loader.GetVLBitmap()->GetHasAlphaChannel(), Handle);
        if (Handle) {
            EXPECT_EQ(Loader.GetVLBitmap()->GetAlpha(1, 1), 10);
        }
    }
}

TEST(BMPEntryPoints, DamagedFileLeavesTheAbortFlagAndAFailedSaveKeepsTheFile) {
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("bad.bmp");
    // The right signature, but the data end inside the 14-byte file header.
    qmtest::WriteFileBytes(Path, {'B', 'M', 1, 2, 3});
    TVelbrinIO IO(nullptr);
    IO.LoadFromFileBMP(Path);
    EXPECT_TRUE(IO.AbortRequested.load());
    // An empty bitmap cannot be written: the file stays as it was.
    TVelbrinIO Saver(nullptr);
    Saver.SaveToFileBMP(Path);
    EXPECT_TRUE(Saver.AbortRequested.load());
    // Comparing the bytes shows that the target was not emptied or cut short before the save
    // failed.
    EXPECT_EQ(qmtest::ReadFileBytes(Path), (std::vector<uint8_t>{'B', 'M', 1, 2, 3}));
}

TEST(ICOEntryPoints, ImageCountFollowsTheSizesAndFileLoadsGiveTheViewTheResolution) {
    qmtest::TempDir Dir;
    auto Pic = Picture(20, 20);
    // Each pass saves to the same n.ico. Zero comes first, so no images from an earlier pass can
    // be counted, and 16 after 3 shows that a save replaces the old images: adding to them would
    // give 19.
    for (int32_t Count : {0, 3, 16}) {
        SCOPED_TRACE(Count);
        TVelbrinIO Saver(nullptr);
        Saver.SetAttachedVLBitmap(Pic.get());
        // Clears the default sizes, so that only the entries set below ask for an image; an empty
        // size adds none.
        Saver.Params().ICO_Sizes.fill(TSize{});
        for (int32_t i = 0; i < Count; ++i) {
            Saver.Params().ICO_Sizes[size_t(i)] = TSize{i + 1, i + 1};
            Saver.Params().ICO_BitCount[size_t(i)] = 32;
        }
        const std::string Path = Dir.File("n.ico");
        Saver.SaveToFileICO(Path);
        EXPECT_EQ(EnumICOIm(Path), Count);
    }
    EXPECT_EQ(EnumICOIm(Dir.File("missing.ico")), 0);

    // A file load gives the attached view the file's resolution.
    TVelbrinIO Saver(nullptr);
    Saver.SetAttachedVLBitmap(Pic.get());
    Saver.Params().SetDpiX(150);
    Saver.Params().SetDpiY(150);
    const std::string Path = Dir.File("r.ico");
    Saver.SaveToFileICO(Path);
    TVLHeadlessView View(nullptr);
    // Starts at a value other than the saved 150, so the resolution checked below must have come
    // from the file.
    View.SetDPI(72, 72);
    TVelbrinIO Loader(nullptr);
    Loader.SetAttachedVelbrin(&View);
    Loader.LoadFromFileICO(Path);
    ASSERT_FALSE(Loader.AbortRequested.load());
    EXPECT_EQ(View.DPIX(), 150);
    EXPECT_EQ(Loader.Params().FileType, VLFileTypeICO);
}

TEST(PXMEntryPoints, FilesKeep48BitPicturesAndStreamsReduceThem) {
    REQUIRE_TOOL("pamfile");
    qmtest::TempDir Dir;
    TVLBitmap Deep(3, 2, vl48RGB);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) Deep.SetPixels_vl48RGB(x, y, TRGB48{4000, 5000, 6000});
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&Deep);
    // Asks for 16-bit samples, whose largest value is the 65535 that pamfile, a reader independent
    // of this library, should report.
    IO.Params().BitsPerSample = 16;
    const std::string Path = Dir.File("d.ppm");
    // The file save has to come before the stream save, which changes the attached bitmap itself
    // and would leave no 48-bit picture to write.
    IO.SaveToFilePXM(Path);
    std::string Info;
    ASSERT_EQ(qmtest::RunCommand("pamfile " + Path, &Info), 0);
    EXPECT_NE(Info.find("maxval 65535"), std::string::npos) << Info;
    EXPECT_EQ(Deep.PixelFormat(), vl48RGB);
    plat::TMemoryStream S;
    IO.SaveToStreamPXM(S);
    EXPECT_EQ(Deep.PixelFormat(), vl24RGB);  // reduced to 24 bits first, as the stream save does
}

TEST(BMPRAWEntryPoints, LoadsTheLayoutParamsDescribe) {
    TVelbrinIO IO(nullptr);
    IO.Params().Width = 2;
    IO.Params().Height = 1;
    IO.Params().BitsPerSample = 8;
    IO.Params().SamplesPerPixel = 3;
    // Skips 0xAA and 0xBB. The pixels then take 2 * 1 * 3 = 6 bytes, exactly what is left of the
    // 8.
    IO.Params().BMPRAW_HeaderSize = 2;
    plat::TMemoryStream S;
    const uint8_t Data[] = {0xAA, 0xBB, 1, 2, 3, 4, 5, 6};
    S.WriteBuffer(Data, sizeof Data);
    S.SetPosition(0);
    IO.LoadFromStreamBMPRAW(S);
    ASSERT_FALSE(IO.AbortRequested.load());
    EXPECT_EQ(IO.Params().FileType, VLFileTypeBMPRAW);
    // The second pixel comes from bytes 4, 5, 6; TRGB lists its members in the opposite order to
    // this raw layout.
    EXPECT_EQ(IO.GetVLBitmap()->GetPixels(1, 0), (TRGB{6, 5, 4}));
    plat::TMemoryStream Out;
    IO.SaveToStreamBMPRAW(Out);
    // Only the pixels are written: no header bytes, and no padding after the 6-byte row.
    EXPECT_EQ(BmpIcoStreamBytes(Out), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // More than the data hold: nothing is allocated.
    IO.Params().Width = 20000;
    // This layout would need 20000 * 20000 * 3 = 1,200,000,000 bytes, while the stream holds 8.
    IO.Params().Height = 20000;
    S.SetPosition(0);
    IO.LoadFromStreamBMPRAW(S);
    EXPECT_TRUE(IO.AbortRequested.load());
    // The picture from the earlier load survives the refused one.
    EXPECT_EQ(IO.GetVLBitmap()->GetWidth(), 2);
    // Empty names do nothing.
    IO.AbortRequested = false;
    IO.LoadFromFileBMPRAW("");
    IO.SaveToFileBMPRAW("");
    EXPECT_FALSE(IO.AbortRequested.load());
}

TEST(MetafileDetection, BothKindsAreFoundByContent) {
    VLIOModuleStartup();
    // Zeros except for the bytes that mark the kind, with no drawing records, so a header alone
    // must be enough. Both samples start with 1, which means detection has to look past the first
    // byte to tell them apart.
    std::vector<uint8_t> Emf(120, 0);
    Emf[0] = 1;
    Emf[40] = 0x20;
    Emf[41] = 0x45;
    Emf[42] = 0x4D;
    Emf[43] = 0x46;
    std::vector<uint8_t> Wmf(60, 0);
    Wmf[0] = 1;
    Wmf[2] = 9;
    for (auto [Bytes, Type] : {std::pair{Emf, VLFileTypeEMF}, std::pair{Wmf, VLFileTypeWMF}}) {
        plat::TMemoryStream S;
        S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
        // Writing leaves the position at the end, and detection needs the header.
        S.SetPosition(0);
        EXPECT_EQ(FindStreamFormat(S), Type);
    }
}

}  // namespace
}  // namespace velbrin
