// Icons and cursors: files made by icotool read like ImageMagick reads them, files we write listed
// by icotool -l and read back by ImageMagick, and the reader's and writer's own cases.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/ico/icocodec.h"
#include "tests/imaging/formats/formatstestsupport.h"

namespace velbrin {
namespace {

// What one read leaves behind, kept together so that a test can look at it after the stream is
// gone. Bitmap and Params exist from the start because the readers fill them through references,
// while Mask starts null and stays so unless the reader creates one. A null Mask is therefore a
// result in itself: the opaque 32-bit icon in SpecialEntries expects it.
struct TIcoRead {
    std::unique_ptr<TVLBitmap> Bitmap = std::make_unique<TVLBitmap>();
    std::unique_ptr<TIOParamsVals> Params = std::make_unique<TIOParamsVals>(nullptr);
    std::unique_ptr<TVLMask> Mask;
    bool Aborted = false;
};

// Runs the icon or the cursor reader over Bytes from a fresh memory stream. Failure is reported
// through the abort flag, so tests check Aborted before they trust the pixels.
TIcoRead ReadIco(const std::vector<uint8_t>& Bytes, int32_t Index, bool Cursor = false, bool Preview = false) {
    plat::TMemoryStream Stream;
    qmtest::LoadStream(Stream, Bytes);
    TIcoRead r;
    // Both indices get the same value, so the caller need not care which of them the chosen reader
    // uses.
    r.Params->ICO_ImageIndex = Index;
    r.Params->CUR_ImageIndex = Index;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    // Progress only points at the local flag. The flag has to outlive the read call, and its final
    // value is copied into the result afterwards.
    Progress.AbortFlag = &Abort;
    if (Cursor)
        CURReadStream(Stream, *r.Bitmap, *r.Params, Preview, Progress, r.Mask, false);
    else
        ICOReadStream(Stream, *r.Bitmap, *r.Params, Preview, Progress, r.Mask, false);
    r.Aborted = Abort;
    return r;
}

// Writes Bitmap as an icon with one image per position in the lists: Sizes[i] goes with Bits[i],
// so {16, 16} beside 4 gives a 16 x 16 image of 4 bits.
std::vector<uint8_t> WriteIcon(TVLBitmap& Bitmap, TIOParamsVals& Params, const std::vector<TSize>& Sizes,
                               const std::vector<int32_t>& Bits) {
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ICOWriteStream(Stream, Bitmap, Params, Progress, Sizes, Bits);
    // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that
    // return void. A failed write is recorded and the bytes are still returned.
    EXPECT_FALSE(Abort.load());
    return qmtest::StreamBytes(Stream);
}

// A picture of few colours with a transparent corner.
std::unique_ptr<TVLBitmap> Picture(int32_t W, int32_t H, bool WithAlpha) {
    // The bitmap is 24-bit colour; transparency is added per pixel through SetAlpha and only when
    // WithAlpha is set, so without it no alpha is ever written.
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Blocks of 4 x 4 pixels take one of four colours along the diagonals: at x = 9, y = 5
            // the sum is 2 + 1, so k = 3. Four colours fit a small palette without loss, which the
            // 8-bit comparison in PreparedImagesKeepTheirSizesAndTheFormTheirParametersChoose
            // depends on.
            const int32_t k = (x / 4 + y / 4) % 4;
            b->SetPixels_vl24RGB(x, y, TRGB{uint8_t(k * 60), uint8_t(200 - k * 40), uint8_t(k & 1 ? 255 : 0)});
            // The transparent corner is a quarter of each side, 10 x 10 pixels of a 40 x 40
            // picture, so it scales with the picture and still covers pixel (0, 0) in a much
            // smaller image.
            if (WithAlpha) b->SetAlpha(x, y, x < W / 4 && y < H / 4 ? 0 : 255);
        }
    return b;
}

// Our pixels against ImageMagick's for image Index: the same alpha everywhere, and the same colour
// wherever the pixel is opaque.
void ExpectLikeImageMagick(const std::string& Path, const std::vector<uint8_t>& Bytes, int32_t Index, bool Cursor) {
    // A failed ASSERT here leaves only this helper, not the test that called it, so a loop over
    // several images goes on to the next one.
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Theirs;
    ASSERT_TRUE(qmtest::MagickRGBA(Path, W, H, Theirs, Index));
    TIcoRead r = ReadIco(Bytes, Index, Cursor);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap->GetWidth(), W);
    ASSERT_EQ(r.Bitmap->GetHeight(), H);
    // The mask supplies the alpha bytes of our side; without it the transparent pixels could not
    // be matched with ImageMagick's.
    const std::vector<uint8_t> Ours = qmtest::BitmapRGBA(*r.Bitmap, r.Mask.get());
    for (size_t i = 0; i < Ours.size(); i += 4) {
        ASSERT_EQ(Ours[i + 3], Theirs[i + 3]) << "alpha of pixel " << i / 4;
        // Colours under any other alpha are left out. Our reader puts a background colour under
        // transparent pixels, as the cursor test shows, and ImageMagick need not choose the same
        // one.
        if (Theirs[i + 3] == 255) {
            ASSERT_EQ(std::memcmp(&Ours[i], &Theirs[i], 3), 0) << "pixel " << i / 4;
        }
    }
}

TEST(ICORead, IconsMadeByIcotoolReadLikeImageMagick) {
    REQUIRE_TOOL("icotool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    // Sources: a few colours, with a transparent corner.
    ASSERT_EQ(qmtest::RunCommand("convert -size 16x16 xc:none -fill '#ff0000' -draw 'rectangle 4,4 15,15' "
                                 "-fill '#0000ff' -draw 'rectangle 8,0 15,6' '" +
                                 Dir.File("a.png") + "'"),
              0);
    ASSERT_EQ(qmtest::RunCommand("convert -size 32x24 xc:none -fill '#00c000' -draw 'circle 16,12 16,2' '" +
                                 Dir.File("b.png") + "'"),
              0);
    ASSERT_EQ(qmtest::RunCommand("convert -size 8x8 pattern:checkerboard -monochrome '" + Dir.File("c.png") + "'"), 0);
    const std::string Ico = Dir.File("t.ico");
    // Each -b applies to the file named after it, and the order fixes the image indices used
    // below: 0 is 4 bits, 1 is 8, 2 is 32, 3 is 1 and 4 is 24.
    ASSERT_EQ(qmtest::RunCommand("icotool -c -o '" + Ico + "' -b 4 '" + Dir.File("a.png") + "' -b 8 '" +
                                 Dir.File("a.png") + "' -b 32 '" + Dir.File("b.png") + "' -b 1 '" + Dir.File("c.png") +
                                 "' -b 24 '" + Dir.File("b.png") + "'"),
              0);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Ico);
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    // The two probes must exclude each other on the same bytes; the cursor test asks the same with
    // the roles swapped.
    EXPECT_TRUE(ICOTryStream(S));
    EXPECT_FALSE(CURTryStream(S));
    EXPECT_EQ(_EnumICOImStream(S), 5);
    // Probing and counting must hand the stream back at its start, so that a reader can follow
    // without a seek.
    EXPECT_EQ(S.Position(), 0);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ExpectLikeImageMagick(Ico, Bytes, i, false);
    }
    // Index 2 is the 32-bit image made from b.png, hence 32 x 24 and four samples per pixel. The
    // per-image lists still describe the other entries.
    TIcoRead p = ReadIco(Bytes, 2, false, /*Preview=*/true);
    EXPECT_EQ(p.Params->Width, 32);
    EXPECT_EQ(p.Params->Height, 24);
    EXPECT_EQ(p.Params->SamplesPerPixel, 4);
    EXPECT_EQ(p.Params->ICO_Sizes[1], (TSize{16, 16}));
    EXPECT_EQ(p.Params->ICO_BitCount[0], 4);
    EXPECT_EQ(p.Params->ICO_BitCount[3], 1);
    EXPECT_EQ(p.Bitmap->GetWidth(), 0);  // parameters only
}

TEST(CURRead, HotSpotAndMaskOfACursorMadeByIcotool) {
    REQUIRE_TOOL("icotool");
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    ASSERT_EQ(qmtest::RunCommand("convert -size 16x16 xc:none -fill '#ff0000' -draw 'rectangle 3,3 12,12' '" +
                                 Dir.File("a.png") + "'"),
              0);
    const std::string Cur = Dir.File("t.cur");
    ASSERT_EQ(qmtest::RunCommand("icotool -c --cursor -X 3 -Y 7 -b 8 -o '" + Cur + "' '" + Dir.File("a.png") + "'"), 0);
    const std::vector<uint8_t> Bytes = qmtest::ReadFileBytes(Cur);
    plat::TMemoryStream S;
    qmtest::LoadStream(S, Bytes);
    EXPECT_TRUE(CURTryStream(S));
    EXPECT_FALSE(ICOTryStream(S));
    TIcoRead r = ReadIco(Bytes, 0, /*Cursor=*/true);
    ASSERT_FALSE(r.Aborted);
    // The values given to icotool as -X 3 and -Y 7; they differ so that swapped coordinates would
    // show.
    EXPECT_EQ(r.Params->CUR_XHotSpot, 3);
    EXPECT_EQ(r.Params->CUR_YHotSpot, 7);
    ASSERT_TRUE(r.Mask);
    // The drawn square covers 3 to 12 in both directions, so (0, 0) lies outside it and (5, 5)
    // inside. The mask holds 0 for transparent and 255 for opaque.
    EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(r.Mask->GetPixel(5, 5), 255);
    // TRGB is initialised blue first, so the #ff0000 of the source appears as {0, 0, 255}.
    EXPECT_EQ(r.Bitmap->GetPixels(5, 5), (TRGB{0, 0, 255}));
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{255, 255, 255}));  // CUR_Background
    ExpectLikeImageMagick(Cur, Bytes, 0, true);
}

// "--icon --index=1 --width=16 --height=16 --bit-depth=4 --palette-size=16" and the like.
std::vector<std::string> IcotoolList(const std::string& Path) {
    std::string Out;
    // Non-fatal because the function returns a value; if icotool fails, the caller's comparison
    // with the expected lines fails as well.
    EXPECT_EQ(qmtest::RunCommand("icotool -l '" + Path + "'", &Out), 0);
    std::vector<std::string> Lines;
    std::istringstream In(Out);
    for (std::string L; std::getline(In, L);) Lines.push_back(L);
    return Lines;
}

TEST(ICOWrite, EveryDepthIsListedByIcotoolAndReadByImageMagick) {
    REQUIRE_TOOL("icotool");
    REQUIRE_TOOL("convert");
    auto Pic = Picture(40, 40, true);
    TIOParamsVals p(nullptr);
    // Paired with Bits by position. The list includes a size that is not square, 24 x 20, and 256,
    // which the one-byte size fields of a directory entry can only express as 0.
    const std::vector<TSize> Sizes = {{16, 16}, {32, 32}, {48, 48}, {24, 20}, {256, 256}};
    const std::vector<int32_t> Bits = {4, 8, 24, 32, 1};
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("w.ico");
    const std::vector<uint8_t> Bytes = WriteIcon(*Pic, p, Sizes, Bits);
    qmtest::WriteFileBytes(Path, Bytes);
    const std::vector<std::string> Lines = IcotoolList(Path);
    const std::vector<std::string> Want = {"--icon --index=1 --width=16 --height=16 --bit-depth=4 --palette-size=16",
                                           "--icon --index=2 --width=32 --height=32 --bit-depth=8 --palette-size=256",
                                           "--icon --index=3 --width=48 --height=48 --bit-depth=24 --palette-size=0",
                                           "--icon --index=4 --width=24 --height=20 --bit-depth=32 --palette-size=0",
                                           "--icon --index=5 --width=256 --height=256 --bit-depth=1 --palette-size=2"};
    EXPECT_EQ(Lines, Want);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ExpectLikeImageMagick(Path, Bytes, i, false);
        TIcoRead r = ReadIco(Bytes, i);
        EXPECT_EQ(r.Bitmap->GetWidth(), Sizes[size_t(i)].cx);
        // The transparent corner survives in every depth (AND bitmap or alpha).
        ASSERT_TRUE(r.Mask);
        // The corner is transparent in the source, and the last pixel checked next is opaque, so a
        // mask that is all one value cannot pass.
        EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
        EXPECT_EQ(r.Mask->GetPixel(r.Bitmap->GetWidth() - 1, r.Bitmap->GetHeight() - 1), 255);
    }
}

TEST(ICOWrite, PreparedImagesKeepTheirSizesAndTheFormTheirParametersChoose) {
    REQUIRE_TOOL("icotool");
    auto Colour = Picture(20, 12, false);
    TVLBitmap Mono(9, 9, vl1g);
    // A checkerboard starting with a set pixel. Nine pixels per row do not fill whole bytes, so
    // the packing of the last bit is tested too.
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) Mono.SetPixels_vl1g(x, y, (x + y) % 2 == 0);
    TIOParamsVals P24(nullptr), P8(nullptr), PMono(nullptr);
    P24.SamplesPerPixel = 3;
    P24.BitsPerSample = 8;
    P8.SamplesPerPixel = 1;
    P8.BitsPerSample = 8;
    // Each entry only points at its bitmap and parameters, which must live until the write is
    // done. The same picture appears twice with different parameters: 3 samples of 8 bits ask for
    // 24 bits, 1 sample of 8 for a palette image, and the untouched PMono goes with the one-bit
    // bitmap.
    const std::vector<TVLIconImage> Images = {{Colour.get(), &P24}, {Colour.get(), &P8}, {&Mono, &PMono}};
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    ICOWriteStream2(S, Images, Progress);
    ASSERT_FALSE(Abort.load());
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("m.ico");
    const std::vector<uint8_t> Bytes = qmtest::StreamBytes(S);
    qmtest::WriteFileBytes(Path, Bytes);
    const std::vector<std::string> Want = {"--icon --index=1 --width=20 --height=12 --bit-depth=24 --palette-size=0",
                                           "--icon --index=2 --width=20 --height=12 --bit-depth=8 --palette-size=256",
                                           "--icon --index=3 --width=9 --height=9 --bit-depth=1 --palette-size=2"};
    EXPECT_EQ(IcotoolList(Path), Want);
    // Both forms must give back the exact pixels, the palette one as well, since the picture has
    // only four colours.
    for (int32_t i = 0; i < 2; ++i) {
        TIcoRead r = ReadIco(Bytes, i);
        ASSERT_FALSE(r.Aborted);
        EXPECT_EQ(qmtest::BitmapRGBA(*r.Bitmap), qmtest::BitmapRGBA(*Colour)) << i;
    }
    TIcoRead m = ReadIco(Bytes, 2);
    ASSERT_EQ(m.Bitmap->PixelFormat(), vl1g);
    EXPECT_EQ(qmtest::BitmapRGBA(*m.Bitmap), qmtest::BitmapRGBA(Mono));
}

TEST(ICOWrite, DefaultParametersWriteOne64Square8BitImageWithBlackReservedEntry) {
    auto Pic = Picture(10, 10, false);
    TIOParamsVals p(nullptr);
    // Only the first default size and bit count are passed on, so exactly one image is written.
    std::vector<TSize> Sizes(p.ICO_Sizes.begin(), p.ICO_Sizes.begin() + 1);
    std::vector<int32_t> Bits(p.ICO_BitCount.begin(), p.ICO_BitCount.begin() + 1);
    const std::vector<uint8_t> f = WriteIcon(*Pic, p, Sizes, Bits);
    // 22 bytes are the 6-byte file header and one 16-byte directory entry, 40 the bitmap header
    // and 1024 a palette of 256 entries of 4 bytes.
    ASSERT_GE(f.size(), 22u + 40 + 1024);
    EXPECT_EQ(f[4], 1);   // one image
    EXPECT_EQ(f[6], 64);  // 64 x 64
    EXPECT_EQ(f[7], 64);
    EXPECT_EQ(f[8], 255);  // 255 colours, planes 0, bit count 0
    EXPECT_EQ(f[10] | f[11] | f[12] | f[13], 0);
    const size_t Pal = 22 + 40;
    EXPECT_EQ(f[Pal] | f[Pal + 1] | f[Pal + 2], 0);  // entry 0 black
    const size_t Px = Pal + 1024;
    // Every pixel is opaque because the picture has no alpha. Rows of 64 bytes need no padding to
    // a multiple of 4, so all 4096 bytes checked are real pixel indices.
    for (size_t i = 0; i < size_t{64} * 64; ++i) ASSERT_NE(f[Px + i], 0) << i;  // no opaque pixel uses it
}

TEST(ICOWrite, FourBitPixelPairsAreIndexPlusOne) {
    TVLBitmap b(3, 1, vl24RGB);
    b.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 255});
    b.SetPixels_vl24RGB(1, 0, TRGB{0, 255, 0});
    b.SetPixels_vl24RGB(2, 0, TRGB{255, 0, 0});
    TIOParamsVals p(nullptr);
    const std::vector<uint8_t> f = WriteIcon(b, p, {{3, 1}}, {4});
    TIcoRead r = ReadIco(f, 0);
    ASSERT_FALSE(r.Aborted);
    // The palette has 16 entries of 4 bytes, hence 64. The first pixel of a pair sits in the high
    // half of its byte, so three pixels take f[Px], the high half of f[Px + 1] and leave its low
    // half 0.
    const size_t Px = 22 + 40 + 64;
    const uint8_t i0 = f[Px] >> 4, i1 = f[Px] & 15, i2 = f[Px + 1] >> 4;
    EXPECT_EQ(f[Px + 1] & 15, 0);
    // Index 0 is kept back as the reserved entry, so opaque colours start at 1. Which index each
    // colour gets is left open; the map read back must only lead to the right colour.
    for (uint8_t i : {i0, i1, i2}) EXPECT_GE(i, 1);
    EXPECT_EQ(r.Params->ColorMap[i0], (TRGB{0, 0, 255}));
    EXPECT_EQ(r.Params->ColorMap[i1], (TRGB{0, 255, 0}));
    EXPECT_EQ(r.Params->ColorMap[i2], (TRGB{255, 0, 0}));
}

// --- hand-built files ----------------------------------------------------------------------------

using qmtest::Put16;
using qmtest::Put32;

// One-image icon: the directory entry's width and height bytes, the header's width and height,
// bit count, palette and image bytes.
std::vector<uint8_t> OneImage(uint8_t EW, uint8_t EH, int32_t HW, int32_t HH, int32_t Bits,
                              const std::vector<TRGB>& Palette, const std::vector<uint8_t>& Data, uint16_t Type = 1) {
    // HH must be twice the picture's height, since the header counts the colour rows and the AND
    // rows together: a picture 1 pixel high passes 2. Data holds both parts, each row padded to 4
    // bytes, and nothing here checks that it is long enough.
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, Type);
    Put16(b, 1);
    b.insert(b.end(), {EW, EH, 0, 0});
    // In a cursor's directory entry these two fields are the hot spot, here (3, 7), instead of
    // planes and bit count.
    Put16(b, Type == 2 ? 3 : 1);
    Put16(b, Type == 2 ? 7 : uint32_t(Bits));
    Put32(b, uint32_t(40 + Palette.size() * 4 + Data.size()));
    // The image starts right behind the 6-byte file header and the single 16-byte entry.
    Put32(b, 22);
    Put32(b, 40);
    Put32(b, uint32_t(HW));
    Put32(b, uint32_t(HH));
    Put16(b, 1);
    Put16(b, uint32_t(Bits));
    // Six zero fields complete the header: 16 bytes are written before them and 24 here make the
    // 40 announced.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (const TRGB& c : Palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
    b.insert(b.end(), Data.begin(), Data.end());
    return b;
}

TEST(ICORead, OneBitTransparentAndInvertingPixelsOnWhite) {
    // 2 x 1: pixel 0 XOR 0 AND 1 (transparent), pixel 1 XOR 1 AND 1 (inverts the screen).
    const std::vector<uint8_t> Data = {0x40, 0, 0, 0, 0xC0, 0, 0, 0};
    // On white, the screen is kept where AND is 1 and then XORed with the colour: pixel 0 gives
    // white XOR black = white, pixel 1 white XOR white = black. Both count as transparent in the
    // mask.
    TIcoRead r = ReadIco(OneImage(2, 1, 2, 2, 1, {{0, 0, 0}, {255, 255, 255}}, Data), 0);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap->PixelFormat(), vl1g);
    EXPECT_TRUE(r.Bitmap->GetPixels_vl1g(0, 0));   // white
    EXPECT_FALSE(r.Bitmap->GetPixels_vl1g(1, 0));  // black
    ASSERT_TRUE(r.Mask);
    EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(r.Mask->GetPixel(1, 0), 0);
}

TEST(ICORead, SpecialEntries) {
    // 24 bits: the AND bitmap makes pixel 0 transparent (on the white background), pixel 1 stays.
    TIcoRead t = ReadIco(OneImage(2, 1, 2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 0x80, 0, 0, 0}), 0);
    // The colour row is 6 bytes plus 2 of padding; the AND row follows, and its 0x80 sets the bit
    // of pixel 0 only.
    ASSERT_FALSE(t.Aborted);
    ASSERT_TRUE(t.Mask);
    EXPECT_EQ(t.Mask->GetPixel(0, 0), 0);
    EXPECT_EQ(t.Mask->GetPixel(1, 0), 255);
    EXPECT_EQ(t.Bitmap->GetPixels(0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(t.Bitmap->GetPixels(1, 0), (TRGB{4, 5, 6}));
    // 32 bits opaque everywhere: no mask.
    TIcoRead o = ReadIco(OneImage(1, 1, 1, 2, 32, {}, {1, 2, 3, 255}), 0);
    ASSERT_FALSE(o.Aborted);
    EXPECT_FALSE(o.Mask);
    // Width and height bytes 0: the size comes from the header.
    std::vector<uint8_t> Big(size_t(300) * 2 * 4 + size_t{2} * 40, 0);
    TIcoRead z = ReadIco(OneImage(0, 0, 300, 4, 32, {}, Big), 0, false, true);
    EXPECT_FALSE(z.Aborted);
    // 300 does not fit the entry's width byte. The header's height of 4 means 2 rows of picture,
    // and Big holds 2 x 1200 colour bytes plus 2 AND rows of 300 bits padded to 40 bytes.
    EXPECT_EQ(z.Params->Width, 300);
    EXPECT_EQ(z.Params->Height, 2);
    // An index outside the directory decodes nothing and sets the abort flag.
    TIcoRead out = ReadIco(OneImage(1, 1, 1, 2, 32, {}, {1, 2, 3, 255}), 1);
    EXPECT_TRUE(out.Aborted);
    EXPECT_EQ(out.Bitmap->GetWidth(), 0);
    // A cursor's 24-bit image is decoded too.
    TIcoRead c = ReadIco(OneImage(1, 1, 1, 2, 24, {}, {7, 8, 9, 0, 0, 0, 0, 0}, 2), 0, true);
    // The entry carries 7 where an icon has its bit count, so the depth of 24 has to come from the
    // bitmap header.
    ASSERT_FALSE(c.Aborted);
    EXPECT_EQ(c.Bitmap->GetPixels(0, 0), (TRGB{7, 8, 9}));
}

TEST(ICORead, DamagedOrForeignImagesEndWithTheAbortFlag) {
    std::vector<uint8_t> Png = OneImage(1, 1, 1, 2, 32, {}, {1, 2, 3, 255});
    const uint8_t Sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The signature replaces the first 8 bytes of the image, at offset 22, so the directory stays
    // valid and only the image is of another kind.
    std::memcpy(Png.data() + 22, Sig, 8);
    EXPECT_TRUE(ReadIco(Png, 0).Aborted);
    // Rows missing.
    EXPECT_TRUE(ReadIco(OneImage(64, 64, 64, 128, 32, {}, {1, 2, 3, 4}), 0).Aborted);
    // No bit count anywhere.
    EXPECT_TRUE(ReadIco(OneImage(1, 1, 1, 2, 0, {}, {0, 0, 0, 0}), 0).Aborted);
    // A directory longer than the file.
    std::vector<uint8_t> Dir = OneImage(1, 1, 1, 2, 32, {}, {1, 2, 3, 255});
    // The directory now claims 200 entries in a file of 66 bytes. Index 150 lies within that
    // count, so comparing the index with the count is not enough: its entry would start at byte
    // 2406.
    Dir[4] = 200;
    EXPECT_TRUE(ReadIco(Dir, 150).Aborted);
}

TEST(ICORead, IconThatIsABMPLoadsAsOne) {
    std::vector<uint8_t> b = {'B', 'M'};
    // The file size: 14 bytes of file header, 40 of bitmap header and one 3-byte pixel padded to
    // 4. The pixels start at 54, and the height of 1 is not doubled because a BMP has no AND rows.
    Put32(b, 14 + 40 + 4);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, 1);
    Put32(b, 1);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    b.insert(b.end(), {4, 5, 6, 0});
    TIcoRead r = ReadIco(b, 0);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetPixels(0, 0), (TRGB{4, 5, 6}));
}

TEST(ICORead, TwentyImagesDescribeTheFirstSixteenAndReadTheLast) {
    TVLBitmap b(2, 2, vl24RGB);
    b.Fill(0);
    TIOParamsVals p(nullptr);
    std::vector<TSize> Sizes;
    std::vector<int32_t> Bits;
    for (int32_t i = 0; i < 20; ++i) {
        // Image i is i + 1 pixels wide, so a width identifies its directory position: index 19
        // must give 20.
        Sizes.push_back({i + 1, i + 1});
        Bits.push_back(24);
    }
    const std::vector<uint8_t> f = WriteIcon(b, p, Sizes, Bits);
    TIcoRead r = ReadIco(f, 19);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetWidth(), 20);
    // Slot 15 is the sixteenth and last one described; the image at index 19 is decoded although
    // it lies beyond the described ones.
    EXPECT_EQ(r.Params->ICO_Sizes[15], (TSize{16, 16}));
    EXPECT_EQ(r.Params->ICO_BitCount[15], 24);
}

}  // namespace
}  // namespace velbrin
