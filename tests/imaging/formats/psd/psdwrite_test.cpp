// The PSD writer: round trips through our reader, the bytes the layout asks for, and our files
// as psd-tools and ImageMagick read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/metadata/vliptcinfolist.h"
#include "tests/imaging/formats/psd/psdtestsupport.h"
#include "tests/support/oracles.h"

namespace velbrin {
namespace {

using psdtest::ReadResult;

// Fills the rows with bytes that depend only on Seed and position, so a failure repeats exactly.
// It works on raw row bytes and not on pixels, which lets one function serve bitmaps of different
// formats; alpha and palette are left alone.
void Pattern(TVLBitmap& B, int32_t Seed) {
    uint32_t s = uint32_t(Seed);
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        uint8_t* Row = B.GetScanLine(y);
        for (int32_t i = 0; i < B.GetRowLen(); ++i) {
            s = s * 1103515245u + 12345u;
            // Of seven neighbouring bytes three come from the generator and four from a ramp that
            // grows by 9 per byte, so a row mixes irregular and regular stretches. The ramp also
            // moves with y, so rows differ there too.
            Row[i] = uint8_t(i % 7 < 3 ? (s >> 16) : (i + y) * 9);
        }
    }
}

// Compares size, format and colour samples. Alpha and palette are not looked at, so tests that
// need them check them separately.
bool SamePixels(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.PixelFormat() != B.PixelFormat())
        return false;
    // Bytes of a row that hold pixels, rounded up: 23 pixels of 24 bits give 69. Padding behind
    // them is left out, since it may differ between equal pictures.
    const size_t Bytes = size_t((int64_t(A.GetWidth()) * A.GetBitCount() + 7) / 8);
    for (int32_t y = 0; y < A.GetHeight(); ++y) {
        // With one bit per pixel the last byte can hold bits outside the picture: 23 pixels leave
        // one of 24 unused. Comparing pixel by pixel keeps such bits out.
        if (A.PixelFormat() == vl1g) {
            for (int32_t x = 0; x < A.GetWidth(); ++x)
                if (A.GetPixels_vl1g(x, y) != B.GetPixels_vl1g(x, y)) return false;
        } else if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), Bytes) != 0) {
            return false;
        }
    }
    return true;
}

// Writes a picture without layers in each listed format and reads it twice: once into the layer
// list, once as the merged image alone. Native reading is asked for both times, because SamePixels
// also demands the same format.
TEST(PSDWriteTest, EveryWritableFormatReadsBackUnchanged) {
    const TVLPixelFormat Formats[] = {vl1g, vl8g, vl16g, vl8p, vl24RGB, vl48RGB, vlCMYK, vlCIELab};
    for (TVLPixelFormat F : Formats) {
        SCOPED_TRACE(int(F));
        // An odd width makes row ends show: 23 pixels fill neither whole bytes at one bit nor an
        // even byte count at eight.
        TVLBitmap B(23, 9, F);
        Pattern(B, int32_t(F) + 1);
        // The three components run differently, so swapped channels or shifted entries show. Entry
        // 200 is 200, 88 (600 less 512) and 55.
        if (F == vl8p)
            for (int32_t i = 0; i < 256; ++i) B.SetPalette(i, TRGB{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i)});
        // Starts as true, so the assertion below also proves that the writer's flag was copied
        // back.
        bool Aborted = true;
        const std::vector<uint8_t> File = psdtest::WritePSD(B, {}, nullptr, &Aborted);
        ASSERT_FALSE(Aborted);
        ReadResult R;
        psdtest::ReadPSD(File, R, true, /*Native=*/true);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Layers.size(), 1u) << "the image itself is the one layer";
        // The layer made from the merged image has an empty name, sits at the origin and is opaque
        // and visible.
        EXPECT_EQ(psdtest::LayerLine(*R.Layers[0]), "|0,0,23,9|255|1");
        EXPECT_TRUE(SamePixels(*R.Layers[0]->Bitmap, B));
        ReadResult M;
        psdtest::ReadPSD(File, M, false, true, /*WithList=*/false);
        ASSERT_FALSE(M.Aborted);
        EXPECT_TRUE(SamePixels(M.Bitmap, B));
        EXPECT_FALSE(M.Bitmap.GetHasAlphaChannel()) << "no transparency resource without transparency";
        if (F == vl8p) {
            // One entry far from both ends stands for the palette, which SamePixels does not
            // compare.
            EXPECT_EQ(M.Bitmap.GetPalette(200), B.GetPalette(200));
        }
    }
}

TEST(PSDWriteTest, IndexedTransparencyIsWrittenOnlyWhenThereIsSome) {
    // Uses a palette picture in which index 255 occurs as an ordinary colour, then makes one pixel
    // transparent. The resource must appear only in the second file.
    TVLBitmap B(4, 1, vl8p);
    for (int32_t i = 0; i < 256; ++i) B.SetPalette(i, TRGB{uint8_t(i), 0, 0});
    const uint8_t Index[4] = {255, 3, 255, 9};
    for (int32_t x = 0; x < 4; ++x) B.SetPixels_vl8(x, 0, Index[x]);
    auto Has1047 = [](const std::vector<uint8_t>& f) {
        // The resource signature followed by the id high byte first: 0x0417 is 1047. Searching for
        // all six bytes makes a chance match in the pixel data unlikely.
        const uint8_t Key[6] = {'8', 'B', 'I', 'M', 0x04, 0x17};
        return std::search(f.begin(), f.end(), Key, Key + 6) != f.end();
    };
    const std::vector<uint8_t> Opaque = psdtest::WritePSD(B, {});
    EXPECT_FALSE(Has1047(Opaque)) << "index 255 is a colour like any other";
    // Pixel 1, of index 3, becomes transparent; the pixels of index 255 stay opaque.
    B.SetAlpha(1, 0, 0);
    const std::vector<uint8_t> Transparent = psdtest::WritePSD(B, {});
    EXPECT_TRUE(Has1047(Transparent));
    ReadResult R;
    psdtest::ReadPSD(Transparent, R, false, true, false);
    ASSERT_FALSE(R.Aborted);
    // Transparency must come back at the pixel that had it and must not spread to the opaque pixel
    // 3.
    EXPECT_EQ(R.Bitmap.GetAlpha(1, 0), 0);
    EXPECT_EQ(R.Bitmap.GetAlpha(3, 0), 255);
}

// Writes a plain layer, a hidden half-transparent one with alpha and a mask behind it in the list.
// The result is checked twice: through our reader, and as exact bytes, because a reader and writer
// that share an error would still agree with each other.
TEST(PSDWriteTest, LayerRecordsCarrySettingsNamesMasksAndAlpha) {
    TVLBitmap Merged(16, 12, vl16g);
    // The seeds 4, 5 and 6 give the three pictures different content, so a layer read from the
    // wrong place cannot pass as the right one.
    Pattern(Merged, 4);
    auto Back = psdtest::MakeLayer(16, 12, vl16g, 0, 0, "Bck");
    Pattern(*Back->Bitmap, 5);
    auto Top = psdtest::MakeLayer(5, 4, vl16g, 3, 2, "Tp");
    Pattern(*Top->Bitmap, 6);
    Top->Transparency = 100;
    Top->Visible = false;
    // All alpha is cleared before one pixel gets 77, so the checks below see both a set value and
    // an untouched one.
    Top->Bitmap->GetAlphaChannel()->Fill(0);
    Top->Bitmap->SetAlpha(1, 1, 77);
    // The mask follows Top in the list and covers 4,3 to 7,5, which lies within Top's 3,2 to 8,6.
    auto Mask = psdtest::MakeLayer(3, 2, vl8g, 4, 3, "");
    Mask->IsMask = true;
    Mask->Bitmap->Fill(200);
    const std::vector<uint8_t> File = psdtest::WritePSD(Merged, {Back.get(), Top.get(), Mask.get()});

    ReadResult R;
    psdtest::ReadPSD(File, R, true, true);
    ASSERT_FALSE(R.Aborted);
    // The mask comes back as an entry of its own behind its layer, not merged into Top's alpha.
    ASSERT_EQ(R.Layers.size(), 3u);
    EXPECT_EQ(psdtest::LayerLine(*R.Layers[0]), "Bck|0,0,16,12|255|1");
    // Right is 3 + 5 and bottom 2 + 4; then opacity 100 and 0 for hidden.
    EXPECT_EQ(psdtest::LayerLine(*R.Layers[1]), "Tp|3,2,8,6|100|0");
    EXPECT_TRUE(SamePixels(*R.Layers[1]->Bitmap, *Top->Bitmap));
    EXPECT_EQ(R.Layers[1]->Bitmap->GetAlpha(1, 1), 77);
    EXPECT_EQ(R.Layers[1]->Bitmap->GetAlpha(0, 0), 0);
    EXPECT_TRUE(R.Layers[2]->IsMask);
    // The position is in document coordinates, as it was given, and not relative to Top's corner.
    EXPECT_EQ(R.Layers[2]->PosX, 4);
    // The last pixel of the 3 by 2 mask, so a mask cut short would show.
    EXPECT_EQ(R.Layers[2]->Bitmap->GetPixels_vl8(2, 1), 200);

    // The bytes of the records' extra data: mask length, blending length and name make 12 bytes
    // for "Bck" (no pad); "Tp" (with its 20-byte mask part) gets one pad byte of value 1.
    const uint8_t BckExtra[] = {0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'B', 'c', 'k'};
    EXPECT_NE(std::search(File.begin(), File.end(), BckExtra, BckExtra + sizeof BckExtra), File.end());
    const uint8_t TpTail[] = {0, 0, 0, 0, 2, 'T', 'p', 1};  // blending length, name, one pad byte 1
    EXPECT_NE(std::search(File.begin(), File.end(), TpTail, TpTail + sizeof TpTail), File.end());
    // After the blend key come opacity 100, clipping 0, flags 2 for a hidden layer and a filler
    // byte. The extra data's length of 32 is 4 + 20 for the mask part, 4 for the blending length
    // and 4 for the padded name.
    const uint8_t TpFlags[] = {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 100, 0, 2, 0, 0, 0, 0, 32};
    EXPECT_NE(std::search(File.begin(), File.end(), TpFlags, TpFlags + sizeof TpFlags), File.end());
    // The 16-bit alpha value 77 is written as the word 77 x 257.
    const uint8_t Word[] = {77, 77};
    EXPECT_NE(std::search(File.begin(), File.end(), Word, Word + 2), File.end());
}

// The layer's bitmap is 4 by 4 in 24-bit colour, but the layer is shown at 8 by 6 in a palette
// document. The file must hold the scaled and converted picture while the caller's layer stays as
// it was.
TEST(PSDWriteTest, LayersAreWrittenAtTheirDisplayedSizeFromCopies) {
    TVLBitmap Merged(20, 20, vl8p);
    // A grey ramp: the index of an entry equals its grey value, so the expected index can be read
    // off the colour.
    for (int32_t i = 0; i < 256; ++i) Merged.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
    Merged.Fill(0);
    auto L = psdtest::MakeLayer(4, 4, vl24RGB, 1, 1, "Big");
    L->Bitmap->Fill(0x808080);
    // From here the displayed size differs from the bitmap's own; MakeLayer set only the latter.
    L->Width = 8;
    L->Height = 6;
    const std::vector<uint8_t> File = psdtest::WritePSD(Merged, {L.get()});
    EXPECT_EQ(L->Bitmap->GetWidth(), 4) << "the caller's layer is not changed";
    EXPECT_EQ(L->Bitmap->PixelFormat(), vl24RGB);
    ReadResult R;
    psdtest::ReadPSD(File, R, true, true);
    ASSERT_FALSE(R.Aborted);
    ASSERT_EQ(R.Layers.size(), 1u);
    // Right and bottom follow the displayed size: 1 + 8 and 1 + 6.
    EXPECT_EQ(psdtest::LayerLine(*R.Layers[0]), "Big|1,1,9,7|255|1");
    ASSERT_EQ(R.Layers[0]->Bitmap->PixelFormat(), vl8p);
    // Column 5 does not exist in the 4 by 4 source, so this pixel can only come from the scaled
    // copy.
    EXPECT_EQ(R.Layers[0]->Bitmap->GetPixels_vl8(5, 3), 0x80) << "the grey goes to the document's palette";
}

// Covers a bitmap that was never allocated and a float format. The writer must raise the abort
// flag and leave the stream empty, without even a header.
TEST(PSDWriteTest, FormatsWithoutAColourModeWriteNothing) {
    for (TVLPixelFormat F : {vlnull, vl32f}) {
        TVLBitmap B;
        if (F != vlnull) B.Allocate(3, 3, F);
        // Starts as false, so the check below proves that the flag was raised by the call.
        bool Aborted = false;
        EXPECT_TRUE(psdtest::WritePSD(B, {}, nullptr, &Aborted).empty());
        EXPECT_TRUE(Aborted);
    }
}

// Our documents as the independent readers see them.
TEST(PSDWriteTest, OurDocumentsOpenInPsdToolsAndImageMagick) {
    REQUIRE_PSD_TOOLS();
    REQUIRE_TOOL("convert");
    TVLBitmap Merged(30, 20, vl24RGB);
    Pattern(Merged, 11);
    auto Back = psdtest::MakeLayer(30, 20, vl24RGB, 0, 0, "Background");
    // The bottom layer equals the merged image, but the merged image does not contain Middle. It
    // is stored as given and not composed from the layers.
    Back->Bitmap->Assign(&Merged);
    auto Mid = psdtest::MakeLayer(10, 6, vl24RGB, 4, 5, "Middle");
    Pattern(*Mid->Bitmap, 12);
    Mid->Transparency = 128;
    // One transparent corner in an otherwise opaque channel gives this layer alpha data of its
    // own, besides its opacity of 128.
    Mid->Bitmap->GetAlphaChannel()->Fill(255);
    Mid->Bitmap->SetAlpha(0, 0, 0);
    auto Off = psdtest::MakeLayer(7, 3, vl24RGB, 20, 15, "Hidden one");
    Pattern(*Off->Bitmap, 13);
    Off->Visible = false;
    qmtest::TempDir Dir;
    const std::string File = Dir.File("ours.psd");
    qmtest::WriteFileBytes(File, psdtest::WritePSD(Merged, {Back.get(), Mid.get(), Off.get()}));

    std::vector<std::string> Tools;
    ASSERT_TRUE(psdtest::PsdTools(File, Dir.Path(), Tools));
    // Three layer lines, the composite's size line and its pixels in hex.
    ASSERT_EQ(Tools.size(), 5u);
    EXPECT_EQ(Tools[0], "Background|0,0,30,20|255|1");
    EXPECT_EQ(Tools[1], "Middle|4,5,14,11|128|1");
    // 20 + 7 and 15 + 3 for the far edges; the hidden layer is still listed, with 0 at the end.
    EXPECT_EQ(Tools[2], "Hidden one|20,15,27,18|255|0");
    const std::vector<uint8_t> Composite = psdtest::FromHex(Tools[4]);
    // 1800 bytes. Asserted first because the loop below indexes without further checks.
    ASSERT_EQ(Composite.size(), size_t(30 * 20 * 3));
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) {
            // Compared with Merged as stored. Middle is visible, so a picture blended from the
            // layers would differ here.
            const TRGB p = Merged.GetPixels_vl24RGB(x, y);
            const size_t i = (size_t(y) * 30 + size_t(x)) * 3;
            // The hex holds red, green, blue, while TRGB's braces take blue first, hence the
            // offsets 2, 1, 0.
            ASSERT_EQ((TRGB{Composite[i + 2], Composite[i + 1], Composite[i]}), p) << x << "," << y;
        }

    // ImageMagick lists the merged image first and then the layers from the bottom up, so index 0
    // is Merged, 1 Background and 2 Middle.
    EXPECT_EQ(qmtest::Identify(File, "%wx%h%X%Y;"), "30x20+0+0;30x20+0+0;10x6+4+5;7x3+20+15;");
    // Reads the merged image and Middle. Alpha is switched off in the command, so the stored
    // colours are compared, also under the transparent corner.
    for (int32_t k : {0, 2}) {
        std::string Rgb;
        ASSERT_EQ(qmtest::RunCommand(
                      "convert '" + File + "[" + std::to_string(k) + "]' -alpha off -depth 8 rgb:- 2>/dev/null", &Rgb),
                  0);
        TVLBitmap& B = k == 0 ? Merged : *Mid->Bitmap;
        // Three bytes per pixel without row padding; a failed conversion stops here and not in the
        // indexing below.
        ASSERT_EQ(Rgb.size(), size_t(B.GetWidth() * B.GetHeight() * 3));
        for (int32_t y = 0; y < B.GetHeight(); ++y)
            for (int32_t x = 0; x < B.GetWidth(); ++x) {
                const TRGB p = B.GetPixels_vl24RGB(x, y);
                const size_t i = (size_t(y) * size_t(B.GetWidth()) + size_t(x)) * 3;
                ASSERT_EQ((TRGB{uint8_t(Rgb[i + 2]), uint8_t(Rgb[i + 1]), uint8_t(Rgb[i])}), p)
                    << k << ": " << x << "," << y;
            }
    }
}

// A transparent picture is written with its alpha as the merged image's extra channel: psd-tools
// and ImageMagick show it with the alpha written, and our reader reads it back as it was.
TEST(PSDWriteTest, MergedTransparencyReachesOtherReaders) {
    REQUIRE_PSD_TOOLS();
    REQUIRE_TOOL("convert");
    qmtest::TempDir Dir;
    // Grey and colour get different channel counts and 48-bit samples are two bytes wide, so the
    // alpha plane lies at a different place in each file.
    for (TVLPixelFormat F : {vl24RGB, vl8g, vl48RGB}) {
        SCOPED_TRACE(int(F));
        TVLBitmap B(16, 5, F);
        Pattern(B, 21);
        // Four bands of four columns: 0, 77, 200 and 255. The ends show inverted alpha, the middle
        // values show scaling or rounding.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 16; ++x) B.SetAlpha(x, y, uint8_t(x < 4 ? 0 : x < 8 ? 77 : x < 12 ? 200 : 255));
        // The same name is used for each format; the file is replaced before it is read again.
        const std::string File = Dir.File("alpha.psd");
        qmtest::WriteFileBytes(File, psdtest::WritePSD(B, {}));

        // psd-tools: the merged image with its alpha.
        const std::string Script = Dir.File("alpha.py");
        // Prints the image mode on the first line and the alpha plane in hex on the second.
        const std::string Code =
            "import sys\nfrom psd_tools import PSDImage\n"
            "im = PSDImage.open(sys.argv[1]).topil()\n"
            "print(im.mode)\nprint(im.getchannel('A').tobytes().hex())\n";
        qmtest::WriteFileBytes(Script, std::vector<uint8_t>(Code.begin(), Code.end()));
        std::string Tools;
        // A command line per run of an outside tool: the temporary strings cost nothing beside it.
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
        ASSERT_EQ(qmtest::RunCommand("/usr/bin/python3 " + Script + " " + File + " 2>/dev/null", &Tools), 0);
        const size_t Line = Tools.find('\n');
        ASSERT_NE(Line, std::string::npos);
        EXPECT_EQ(Tools.substr(0, Line), F == vl8g ? "LA" : "RGBA");
        // Takes exactly 160 digits, two for each of 80 pixels, which leaves out the closing
        // newline.
        const std::vector<uint8_t> ToolsAlpha = psdtest::FromHex(Tools.substr(Line + 1, size_t{16} * 5 * 2));
        // ImageMagick: the first image is the merged one.
        std::string Magick;
        ASSERT_EQ(qmtest::RunCommand("convert '" + File + "[0]' -alpha extract -depth 8 gray:- 2>/dev/null", &Magick),
                  0);
        // Both sizes are asserted before the loop, which indexes the two results by the same pixel
        // number.
        ASSERT_EQ(ToolsAlpha.size(), size_t(16 * 5));
        ASSERT_EQ(Magick.size(), size_t(16 * 5));
        for (int32_t i = 0; i < 16 * 5; ++i) {
            // The pixel number is split by the width of 16: 37 is column 5 of row 2.
            EXPECT_EQ(ToolsAlpha[size_t(i)], B.GetAlpha(i % 16, i / 16)) << "psd-tools, pixel " << i;
            EXPECT_EQ(uint8_t(Magick[size_t(i)]), B.GetAlpha(i % 16, i / 16)) << "ImageMagick, pixel " << i;
        }

        // Our reader: the one layer and the merged image, both with the alpha written.
        ReadResult R;
        psdtest::ReadPSD(qmtest::ReadFileBytes(File), R, true, /*Native=*/true);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Layers.size(), 1u);
        ReadResult M;
        psdtest::ReadPSD(qmtest::ReadFileBytes(File), M, false, true, /*WithList=*/false);
        ASSERT_FALSE(M.Aborted);
        // The layer's bitmap is reached through R, so R has to stay alive for the loop. SamePixels
        // also covers the colours under alpha 0, which must survive writing.
        for (TVLBitmap* Read : {R.Layers[0]->Bitmap, &M.Bitmap}) {
            EXPECT_TRUE(SamePixels(*Read, B));
            ASSERT_TRUE(Read->GetHasAlphaChannel());
            // Alpha depends only on the column, so one row is enough.
            for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(Read->GetAlpha(x, 3), B.GetAlpha(x, 3)) << x;
        }
    }
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

// Resolution, IPTC, XMP and the thumbnail travel through their resources; with GetThumbnail the
// thumbnail becomes the image and no layers are read.
TEST(PSDResourcesTest, ResourcesRoundTripAndTheThumbnailCanBeTheImage) {
    // The picture is 40 by 30 and the thumbnail below 16 by 12 in another colour, so size and
    // colour tell which one a read has returned.
    TVLBitmap B(40, 30, vl24RGB);
    B.Fill(0x336699);
    TIOParamsVals P(nullptr);
    // Different values for the two axes show a swap.
    P.SetDpiX(150);
    P.SetDpiY(75);
    P.IPTC_Info->AddStringItem(2, 5, "A title");
    P.XMP_Info = "<x:xmpmeta/>";
    P.EXIF_Thumbnail = std::make_unique<TVLBitmap>(16, 12, vl24RGB);
    P.EXIF_Thumbnail->Fill(0x00FF00);
    auto L1 = psdtest::MakeLayer(40, 30, vl24RGB, 0, 0, "a");
    L1->Bitmap->Fill(0x336699);
    auto L2 = psdtest::MakeLayer(4, 3, vl24RGB, 1, 1, "b");
    L2->Bitmap->Fill(0);
    // P is used here in place of WritePSD's own 300 dpi defaults.
    const std::vector<uint8_t> File = psdtest::WritePSD(B, {L1.get(), L2.get()}, &P);

    ReadResult R;
    // An ordinary read: metadata goes to R.Params, and both layers are loaded although a thumbnail
    // is present.
    psdtest::ReadPSD(File, R, true);
    ASSERT_FALSE(R.Aborted);
    EXPECT_EQ(R.Params.DpiX, 150);
    EXPECT_EQ(R.Params.DpiY, 75);
    bool Title = false;  // the block also holds its record version dataset
    // Searches the datasets by text and not by index, because other datasets may precede the
    // title.
    for (int32_t i = 0; i < R.Params.IPTC_Info->GetCount(); ++i)
        Title |= R.Params.IPTC_Info->GetStrings(i) == "A title";
    EXPECT_TRUE(Title);
    EXPECT_EQ(R.Params.XMP_Info.c_str(), std::string("<x:xmpmeta/>"));
    ASSERT_TRUE(R.Params.EXIF_Thumbnail);
    EXPECT_EQ(R.Params.EXIF_Thumbnail->GetWidth(), 16);
    EXPECT_EQ(R.Layers.size(), 2u);

    ReadResult T;
    // Set before the call; ReadPSD changes only IsNativePixelFormat, so the request reaches the
    // reader.
    T.Params.GetThumbnail = true;
    psdtest::ReadPSD(File, T, true);
    ASSERT_FALSE(T.Aborted);
    EXPECT_EQ(T.Bitmap.GetWidth(), 16);
    EXPECT_EQ(T.Bitmap.GetHeight(), 12);
    // Layers were asked for and a list was passed, yet the request for the thumbnail takes
    // precedence.
    EXPECT_TRUE(T.Layers.empty());
    // A pixel from the middle. JPEG is lossy, so the summed error of the three channels is limited
    // instead of exact: 252 green with 3 red and 4 blue gives 10 and passes.
    const TRGB Green = T.Bitmap.GetPixels_vl24RGB(8, 6);
    EXPECT_LT(std::abs(Green.g - 255) + Green.r + Green.b, 12) << "JPEG-coded green";
}

}  // namespace
}  // namespace velbrin
