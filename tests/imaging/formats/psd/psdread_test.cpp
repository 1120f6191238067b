// The PSD reader on small documents built byte by byte, and on documents ImageMagick writes,
// checked against psd-tools (layers) and ImageMagick's own decode (pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/vlview.h"
#include "tests/imaging/formats/psd/psdtestsupport.h"
#include "tests/support/oracles.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using psdtest::Bytes;
using psdtest::ReadResult;

// A 3 x 2 RGB document with raw planes, optional resources and a fourth (alpha) plane.
std::vector<uint8_t> SmallRGB(bool WithAlpha, const Bytes& Resources = {}) {
    // The header arguments are channels, height, width, depth and colour mode, so the height comes
    // before the width; mode 3 is RGB.
    Bytes b = psdtest::Header(WithAlpha ? 4 : 3, 2, 3, 8, 3);
    // Three sections, each led by its length, stand between header and pixels: colour mode data,
    // resources, layers. block writes the length itself; u32(0) is an empty section.
    b.u32(0).block(Resources).u32(0);
    std::vector<std::vector<uint8_t>> Planes = {
        {10, 20, 30, 40, 50, 60}, {1, 2, 3, 4, 5, 6}, {100, 110, 120, 130, 140, 150}};
    if (WithAlpha) Planes.push_back({255, 0, 128, 255, 255, 7});
    b.add(psdtest::RawImage(Planes));
    return b.v;
}

TEST(PSDHeaderTest, TheContentTestChecksTheHeaderAndKeepsThePosition) {
    struct Case {
        const char* Name;
        Bytes Head;
        bool Accepted;
    } Cases[] = {
        {"valid", psdtest::Header(3, 2, 3, 8, 3), true},
        {"version 2",
         [] {
             Bytes b = psdtest::Header(3, 2, 3, 8, 3);
             // The version is a big-endian word behind the four signature bytes, so byte 5 is its
             // low half.
             b.v[5] = 2;
             return b;
         }(),
         false},
        {"no channel", psdtest::Header(0, 2, 3, 8, 3), false},
        {"25 channels", psdtest::Header(25, 2, 3, 8, 3), false},
        {"depth 32", psdtest::Header(3, 2, 3, 32, 3), false},
        {"mode 10", psdtest::Header(3, 2, 3, 8, 10), false},
        {"short",
         [] {
             Bytes b = psdtest::Header(3, 2, 3, 8, 3);
             // The header takes 26 bytes; 20 cut it off inside its fields.
             b.v.resize(20);
             return b;
         }(),
         false},
    };
    for (const Case& C : Cases) {
        plat::TMemoryStream S;
        // Two foreign bytes go first, so the test passes only if the check reads from the current
        // position and returns there, not to the start of the stream.
        S.WriteBuffer("ab", 2);
        S.WriteBuffer(C.Head.v.data(), int64_t(C.Head.v.size()));
        S.SetPosition(2);
        EXPECT_EQ(VLTryPSD(S), C.Accepted) << C.Name;
        EXPECT_EQ(S.Position(), 2) << C.Name;
        if (!C.Accepted) {
            ReadResult R;
            // A marker value: a reader that stored the width before it had checked the whole
            // header would overwrite it.
            R.Params.Width = 77;
            psdtest::ReadPSD(C.Head.v, R, true);
            EXPECT_TRUE(R.Aborted) << C.Name;
            EXPECT_EQ(R.Params.Width, 77) << C.Name << ": the record is untouched";
            EXPECT_TRUE(R.Bitmap.IsEmpty());
        }
    }
}

TEST(PSDReadTest, MergedRGBWithAndWithoutTransparency) {
    for (bool WithAlpha : {false, true}) {
        ReadResult R;
        psdtest::ReadPSD(SmallRGB(WithAlpha), R, false);
        ASSERT_FALSE(R.Aborted);
        EXPECT_EQ(R.Params.Width, 3);
        EXPECT_EQ(R.Params.Height, 2);
        EXPECT_EQ(R.Params.SamplesPerPixel, WithAlpha ? 4 : 3);
        ASSERT_EQ(R.Bitmap.PixelFormat(), vl24RGB);
        // TRGB lists blue first. The planes hold red 20, green 2 and blue 110 for this pixel, the
        // second of the first row.
        EXPECT_EQ(R.Bitmap.GetPixels_vl24RGB(1, 0), (TRGB{110, 2, 20}));
        EXPECT_EQ(R.Bitmap.GetPixels_vl24RGB(2, 1), (TRGB{150, 6, 60}));
        EXPECT_EQ(R.Bitmap.GetHasAlphaChannel(), WithAlpha);
        if (WithAlpha) {
            EXPECT_EQ(R.Bitmap.GetAlpha(1, 0), 0);
            // Pixel (2, 1) is sample 1 * 3 + 2 = 5 of the plane, the 7 at its end.
            EXPECT_EQ(R.Bitmap.GetAlpha(2, 1), 7);
        }
    }
}

TEST(PSDReadTest, ResolutionFromItsResourceElseTheDefault) {
    Bytes Res;
    // Each resolution is a 16.16 fixed-point number, so 72 is stored as 72 << 16, followed by two
    // unit words, where 1 after the resolution means pixels per inch.
    Res.u32(72u << 16).u16(1).u16(1).u32(72u << 16).u16(1).u16(1);
    ReadResult With, Without;
    psdtest::ReadPSD(SmallRGB(false, psdtest::Resource(1005, Res)), With, false);
    psdtest::ReadPSD(SmallRGB(false), Without, false);
    EXPECT_EQ(With.Params.DpiX, 72);
    EXPECT_EQ(With.Params.DpiY, 72);
    EXPECT_EQ(Without.Params.DpiX, gDefaultDPIX);
    EXPECT_EQ(Without.Params.DpiY, gDefaultDPIY);
}

TEST(PSDReadTest, ResourcesBeyondABrokenOneAreNotSeenButThePixelsAre) {
    Bytes Res;
    Res.add(psdtest::Resource(1060, Bytes().str("<x/>")));
    // Only the size inside this entry is wrong. The length of the whole resource section is still
    // right, so the sections behind it can be found.
    Res.str("8BIM").u16(1005).u16(0).u32(0x7FFFFFF0);  // a size beyond the stream ends the walk
    ReadResult R;
    psdtest::ReadPSD(SmallRGB(false, Res), R, false);
    ASSERT_FALSE(R.Aborted);
    EXPECT_EQ(R.Params.XMP_Info, "<x/>");
    EXPECT_EQ(R.Bitmap.GetPixels_vl24RGB(0, 0), (TRGB{100, 1, 10}));
}

TEST(PSDReadTest, IndexedTransparencyBitmapModeAndLab) {
    // Indexed, 4 x 1, palette entry i = (i, 255 - i, 7), transparency index 5.
    {
        Bytes b = psdtest::Header(1, 1, 4, 8, 2);
        // The palette is stored by component: 256 reds, then 256 greens, then 256 blues. Entry 200
        // is therefore red 200, green 55, blue 7.
        Bytes Pal;
        for (int i = 0; i < 256; ++i) Pal.u8(i);
        for (int i = 0; i < 256; ++i) Pal.u8(255 - i);
        for (int i = 0; i < 256; ++i) Pal.u8(7);
        // Resource 1047 names the transparent palette index. Pixels 0 and 2 have the value 5 and
        // must get alpha 0, the others 255.
        b.block(Pal).block(psdtest::Resource(1047, Bytes().u16(5))).u32(0).add(psdtest::RawImage({{5, 1, 5, 200}}));
        ReadResult R;
        psdtest::ReadPSD(b.v, R, false, /*Native=*/true);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Bitmap.PixelFormat(), vl8p);
        EXPECT_EQ(R.Bitmap.GetPalette(200), (TRGB{7, 55, 200}));
        EXPECT_EQ(R.Bitmap.GetPixels_vl8(3, 0), 200);
        const uint8_t Alpha[4] = {0, 255, 0, 255};
        for (int x = 0; x < 4; ++x) EXPECT_EQ(R.Bitmap.GetAlpha(x, 0), Alpha[x]) << x;
    }
    // Bitmap mode, width 10: set bits are black.
    {
        Bytes b = psdtest::Header(1, 1, 10, 1, 0);
        // Ten pixels take two bytes. 0xA5 is 10100101 and the first two bits of 0x40 are 01; the
        // other six bits are padding.
        b.u32(0).u32(0).u32(0).add(psdtest::RawImage({{0xA5, 0x40}}));
        ReadResult R;
        psdtest::ReadPSD(b.v, R, false);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Bitmap.PixelFormat(), vl1g);
        const bool White[10] = {false, true, false, true, true, false, true, false, true, false};
        for (int x = 0; x < 10; ++x) EXPECT_EQ(R.Bitmap.GetPixels_vl1g(x, 0), White[x]) << x;
    }
    // Lab: a = b = 128 in the file is 0 in memory.
    {
        Bytes b = psdtest::Header(3, 1, 2, 8, 9);
        // The planes are L, a and b. L is kept as stored, while 128 is taken off a and b: 138
        // becomes 10 and 100 becomes -28.
        b.u32(0).u32(0).u32(0).add(psdtest::RawImage({{50, 200}, {128, 138}, {128, 100}}));
        ReadResult R;
        psdtest::ReadPSD(b.v, R, false, /*Native=*/true);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Bitmap.PixelFormat(), vlCIELab);
        EXPECT_EQ(R.Bitmap.GetPixels_vlCIELab(0, 0), (TCIELab{50, 0, 0}));
        EXPECT_EQ(R.Bitmap.GetPixels_vlCIELab(1, 0), (TCIELab{200, 10, -28}));
    }
}

TEST(PSDReadTest, SixteenBitGreyIsNativeOnRequestElse24Bit) {
    Bytes b = psdtest::Header(2, 1, 2, 16, 1);
    // Samples are big-endian, so 0x12, 0x34 is 0x1234. The second channel is the transparency, of
    // which only the high byte is kept: 0x8000 gives 0x80.
    b.u32(0).u32(0).u32(0).add(psdtest::RawImage({{0x12, 0x34, 0xFF, 0x00}, {0x80, 0x00, 0xFF, 0xFF}}));
    ReadResult Native, Plain;
    psdtest::ReadPSD(b.v, Native, false, true);
    psdtest::ReadPSD(b.v, Plain, false, false);
    ASSERT_EQ(Native.Bitmap.PixelFormat(), vl16g);
    EXPECT_EQ(Native.Bitmap.GetPixels_vl16g(0, 0), 0x1234);
    EXPECT_EQ(Native.Bitmap.GetAlpha(0, 0), 0x80);
    EXPECT_EQ(Native.Bitmap.GetAlpha(1, 0), 0xFF);
    EXPECT_EQ(Plain.Bitmap.PixelFormat(), vl24RGB);
    EXPECT_TRUE(Plain.Bitmap.GetHasAlphaChannel());
}

// --- layers --------------------------------------------------------------------------------------

struct LayerSpec {
    // Bottom and Right are exclusive: 0, 0, 2, 3 is a layer 3 wide and 2 high.
    int32_t Top, Left, Bottom, Right;
    // Id 0 is the grey channel, -1 the transparency and -2 the layer mask. The mask's data has the
    // size of the mask rectangle, not of the layer.
    std::vector<std::pair<int16_t, std::vector<uint8_t>>> Channels;  // id, raw rows
    std::string Name;
    // Bit 1 of Flags, value 2, hides the layer.
    uint8_t Opacity = 255, Flags = 0;
    // The rectangle is written only when MaskRight is greater than MaskLeft; otherwise the layer
    // has no mask record.
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
    // Written in front of every channel's data as a label only. The rows are stored as given, so a
    // value other than 0 needs data already in that coding.
    uint16_t Compression = 0;
};

// A greyscale document of W x H with the given layers (raw channel data) and a merged image of
// value Merged.
std::vector<uint8_t> LayeredGrey(int32_t W, int32_t H, const std::vector<LayerSpec>& Layers, uint8_t Merged) {
    // The file holds the records of all layers first and the channel data after them, in the same
    // order. Collecting both in one pass keeps them matched.
    Bytes Records, Data;
    for (const LayerSpec& L : Layers) {
        Records.u32(uint32_t(L.Top)).u32(uint32_t(L.Left)).u32(uint32_t(L.Bottom)).u32(uint32_t(L.Right));
        Records.u16(uint16_t(L.Channels.size()));
        for (const auto& [Id, Rows] : L.Channels) {
            // The declared length counts the two bytes of the compression word as well as the
            // rows.
            Records.u16(uint16_t(Id)).u32(uint32_t(Rows.size() + 2));
            Data.u16(L.Compression).add(Rows);
        }
        // Blend signature and mode, then opacity, clipping, flags and a filler byte.
        Records.str("8BIMnorm").u8(L.Opacity).u8(0).u8(L.Flags).u8(0);
        Bytes Extra;
        // A mask record is 20 bytes: four coordinates of 4, the default colour, the flags and 2
        // bytes of padding. Without a mask only a zero length is written.
        if (L.MaskRight > L.MaskLeft)
            Extra.block(Bytes()
                            .u32(uint32_t(L.MaskTop))
                            .u32(uint32_t(L.MaskLeft))
                            .u32(uint32_t(L.MaskBottom))
                            .u32(uint32_t(L.MaskRight))
                            .u8(0)
                            .u8(0)
                            .u16(0));
        else
            Extra.u32(0);
        // The zero is the length of the blending ranges. The name has a one-byte length and is
        // padded to a multiple of 4 with it; what precedes it in Extra is 8 or 28 bytes, so
        // padding the total does the same. "Back" takes 5 bytes and gets 3 more.
        Extra.u32(0).u8(uint8_t(L.Name.size())).str(L.Name);
        while (Extra.v.size() % 4) Extra.u8(0);
        Extra.str("8BIMluni").u32(0);  // an additional block, read past
        Records.block(Extra);
    }
    Bytes Info;
    Info.u16(uint16_t(Layers.size())).add(Records).add(Data);
    // The layer information must have an even length, and the pad byte counts in it.
    if (Info.v.size() & 1) Info.u8(0);
    Bytes Section;
    // The zero after the layer information is the length of the global mask data, which is empty.
    Section.block(Info).u32(0);
    Bytes b = psdtest::Header(1, uint32_t(H), uint32_t(W), 8, 1);
    b.u32(0).u32(0).block(Section).add(psdtest::RawImage({std::vector<uint8_t>(size_t(W * H), Merged)}));
    return b.v;
}

std::vector<LayerSpec> ThreeLayers() {
    LayerSpec A{0, 0, 2, 3, {{0, {1, 2, 3, 4, 5, 6}}}, "Back"};
    // The transparency comes before the grey channel, so a reader has to go by the ids and not by
    // the order.
    LayerSpec B{1, 1, 2, 3, {{-1, {0, 200}}, {0, {9, 8}}}, "Top", 128, 2};
    LayerSpec Group{0, 0, 0, 0, {{0, {}}, {-2, {}}}, "Group"};
    // The layer itself has no area but its mask has one pixel, so there is a data byte to pass
    // over although the layer is dropped.
    Group.MaskTop = 0, Group.MaskLeft = 0, Group.MaskBottom = 1, Group.MaskRight = 1;
    Group.Channels[1].second = {77};
    return {A, B, Group};
}

TEST(PSDLayersTest, LayersAreReadWithTheirSettingsAndEmptyOnesDropped) {
    ReadResult R;
    // A 1 x 1 bitmap stands in the result beforehand; its width shows later whether the reader
    // replaced it.
    R.Bitmap.Allocate(1, 1, vl24RGB);
    R.Bitmap.Fill(0);
    psdtest::ReadPSD(LayeredGrey(3, 2, ThreeLayers(), 50), R, true, true);
    ASSERT_FALSE(R.Aborted);
    ASSERT_EQ(R.Layers.size(), 2u) << "the group marker and its mask are dropped";
    const TVLLayer& A = *R.Layers[0];
    // The line is name, then left, top, right and bottom, then opacity and visibility.
    EXPECT_EQ(psdtest::LayerLine(A), "Back|0,0,3,2|255|1");
    EXPECT_EQ(A.Bitmap->PixelFormat(), vl8g);
    EXPECT_EQ(A.Bitmap->GetPixels_vl8(2, 1), 6);
    const TVLLayer& B = *R.Layers[1];
    EXPECT_EQ(psdtest::LayerLine(B), "Top|1,1,3,2|128|0");
    // Pixels are addressed within the layer: its (0, 0) lies at (1, 1) of the document.
    EXPECT_EQ(B.Bitmap->GetPixels_vl8(0, 0), 9);
    EXPECT_EQ(B.Bitmap->GetAlpha(1, 0), 200);
    EXPECT_EQ(R.Bitmap.GetWidth(), 1) << "with layers read the merged image is not";
}

TEST(PSDLayersTest, WithoutTheLayerRequestOnlyASingleLayerIsRead) {
    {
        ReadResult R;
        psdtest::ReadPSD(LayeredGrey(3, 2, ThreeLayers(), 50), R, false, true);
        ASSERT_FALSE(R.Aborted);
        EXPECT_TRUE(R.Layers.empty());
        EXPECT_EQ(R.Bitmap.GetPixels_vl8(2, 1), 50);
    }
    {
        ReadResult R;
        psdtest::ReadPSD(LayeredGrey(3, 2, {ThreeLayers()[0]}, 50), R, false, true);
        ASSERT_FALSE(R.Aborted);
        ASSERT_EQ(R.Layers.size(), 1u);
        EXPECT_EQ(R.Bitmap.GetPixels_vl8(2, 1), 50) << "and the merged image as well";
    }
}

TEST(PSDLayersTest, MasksUnknownChannelsAndOtherCompressionsKeepTheChannelsInStep) {
    // Channel 5 has no known meaning and comes before the grey one, and the 2 x 2 mask is larger
    // than the 2 x 1 layer. Using the layer's size for the mask, or not passing over channel 5,
    // would shift all that follows.
    LayerSpec L{0, 0, 1, 2, {{5, {1, 1}}, {0, {30, 40}}, {-2, {11, 22, 33, 44}}}, "M"};
    L.MaskTop = 0, L.MaskLeft = 0, L.MaskBottom = 2, L.MaskRight = 2;
    // The reader has to move on by the declared channel length here. The 99 in the layer behind it
    // comes out right only if exactly these bytes were passed.
    LayerSpec Zip{0, 0, 1, 2, {{0, {0x78, 0x9C, 1, 2, 3}}}, "Zip"};
    Zip.Compression = 3;
    LayerSpec After{0, 1, 1, 2, {{0, {99}}}, "After"};
    ReadResult R;
    psdtest::ReadPSD(LayeredGrey(2, 2, {L, Zip, After}, 0), R, true, true);
    ASSERT_FALSE(R.Aborted);
    // Three layers give four entries, because the mask becomes a hidden entry of its own directly
    // after its layer.
    ASSERT_EQ(R.Layers.size(), 4u);
    EXPECT_EQ(R.Layers[0]->Bitmap->GetPixels_vl8(1, 0), 40);
    EXPECT_TRUE(R.Layers[1]->IsMask);
    EXPECT_FALSE(R.Layers[1]->Visible);
    // Row 1, column 1 of the 2-wide mask is its fourth byte, 44.
    EXPECT_EQ(R.Layers[1]->Bitmap->GetPixels_vl8(1, 1), 44);
    EXPECT_EQ(R.Layers[2]->Name, "Zip");
    EXPECT_EQ(R.Layers[3]->Name, "After");
    EXPECT_EQ(R.Layers[3]->Bitmap->GetPixels_vl8(0, 0), 99);
}

// Cut at every length, and with huge declared sizes: the abort flag, never a crash.
TEST(PSDHostileTest, TruncatedAndOversizedDocumentsAbort) {
    const std::vector<uint8_t> Full = LayeredGrey(3, 2, ThreeLayers(), 50);
    const size_t MergedStart = Full.size() - 8;  // compression word and 3 x 2 raw bytes
    // Runs from an empty document to one that lacks only its last byte.
    for (size_t Cut = 0; Cut < Full.size(); ++Cut) {
        const std::vector<uint8_t> Part(Full.begin(), Full.begin() + std::ptrdiff_t(Cut));
        ReadResult Merged, Layered;
        psdtest::ReadPSD(Part, Merged, false);
        EXPECT_TRUE(Merged.Aborted) << Cut;
        // With the layers read the merged image is not, so only a cut before it shows.
        psdtest::ReadPSD(Part, Layered, true);
        if (Cut < MergedStart) {
            EXPECT_TRUE(Layered.Aborted) << Cut;
        }
    }
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
    };
    std::vector<Case> Cases;
    {
        // 2^20 by 2^20 is 2^40 pixels per channel, too many for 32-bit arithmetic. The stream ends
        // right after the compression word, which announces run-length coding.
        Bytes b = psdtest::Header(3, 0x100000, 0x100000, 8, 3);
        b.u32(0).u32(0).u32(0).u16(1);
        Cases.push_back({"2^20 square in a few bytes", b.v});
    }
    {
        std::vector<uint8_t> d = LayeredGrey(3, 2, ThreeLayers(), 50);
        // The offset passes the 26-byte header and four lengths: colour mode data, resources,
        // layer section, layer information. Byte 42 is the high half of the layer count, so 3
        // becomes 0x7F03 = 32515.
        d[26 + 4 + 4 + 4 + 4] = 0x7F;  // layer count 0x7Fxx
        Cases.push_back({"layer count far beyond the data", d});
    }
    {
        // Each side still fits a signed 32-bit number, but their product does not, and the channel
        // has a single byte of data.
        LayerSpec Big{0, 0, 0x7FFFFFFF, 0x7FFFFFFF, {{0, {1}}}, "Big"};
        Cases.push_back({"layer rectangle of 2^31 square", LayeredGrey(2, 2, {Big}, 0)});
    }
    for (const Case& C : Cases) {
        ReadResult R;
        psdtest::ReadPSD(C.Data, R, true);
        EXPECT_TRUE(R.Aborted) << C.Name;
    }
}

// --- documents written by ImageMagick ---------------------------------------------------------------

struct MagickCase {
    const char* Name;
    const char* Type;  // ImageMagick -type
    // Given to ImageMagick as -depth and expected back as BitsPerSample.
    int32_t Depth;
    int32_t Tolerance;  // of the 8-bit merged pixels against ImageMagick's decode
};
void PrintTo(const MagickCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PSDMagickTest : public ::testing::TestWithParam<MagickCase> {};

TEST_P(PSDMagickTest, LayersAsPsdToolsAndPixelsAsImageMagickReadThem) {
    REQUIRE_TOOL("convert");
    REQUIRE_PSD_TOOLS();
    const MagickCase& C = GetParam();
    qmtest::TempDir Dir;
    const std::string File = Dir.File("im.psd");
    // The first image is the merged one; the rest are the layers.
    const std::string Cmd =
        "convert -size 40x30 gradient:red-blue \\( -size 40x30 gradient:red-blue -set label Back \\) "
        "\\( -size 20x10 gradient:lime-navy -set label Lime -set page +5+7 \\) "
        "\\( -size 9x13 plasma:fractal -seed 3 -set label Plasma -set page +28+2 \\) -density 72 "
        "-depth " +
        std::to_string(C.Depth) + " -type " + C.Type + " -compress RLE " + File;
    // The command writes a 40 x 30 merged image and three layers: Back over the full size, Lime,
    // 20 x 10 at (5, 7), and Plasma, 9 x 13 at (28, 2).
    ASSERT_EQ(qmtest::RunCommand(Cmd + " 2>/dev/null"), 0);

    // Receives one line per layer in file order, then a line on the composite and last its pixels
    // in hex.
    std::vector<std::string> Tools;
    ASSERT_TRUE(psdtest::PsdTools(File, Dir.Path(), Tools));
    ReadResult R;
    psdtest::ReadPSD(qmtest::ReadFileBytes(File), R, true);
    ASSERT_FALSE(R.Aborted);
    ASSERT_EQ(R.Layers.size(), 3u);
    for (size_t i = 0; i < R.Layers.size(); ++i) EXPECT_EQ(psdtest::LayerLine(*R.Layers[i]), Tools[i]);
    EXPECT_EQ(R.Params.DpiX, 72);
    EXPECT_EQ(R.Params.BitsPerSample, C.Depth);

    // The merged image against psd-tools' composite.
    ReadResult M;
    // A second read is needed because a read with layers does not deliver the merged image.
    psdtest::ReadPSD(qmtest::ReadFileBytes(File), M, false);
    ASSERT_FALSE(M.Aborted);
    ASSERT_EQ(M.Bitmap.PixelFormat(), vl24RGB);
    // Returns the largest difference of any component. Rgb must hold width * height * 3 bytes in
    // red, green, blue order; the size is asserted before each call because nothing is checked
    // inside.
    auto Worst = [](TVLBitmap& B, const std::vector<uint8_t>& Rgb) {
        int32_t w = 0;
        for (int32_t y = 0; y < B.GetHeight(); ++y)
            for (int32_t x = 0; x < B.GetWidth(); ++x) {
                const TRGB p = B.GetPixels_vl24RGB(x, y);
                const size_t i = (size_t(y) * B.GetWidth() + x) * 3;
                w = std::max({w, std::abs(p.r - Rgb[i]), std::abs(p.g - Rgb[i + 1]), std::abs(p.b - Rgb[i + 2])});
            }
        return w;
    };
    const std::string& Composite = Tools[Tools.size() - 2];
    // Only these 15 characters are compared; the size follows from the 40 * 30 * 3 = 3600 bytes
    // required below.
    ASSERT_EQ(Composite.substr(0, 15), "composite|RGB|4") << Composite;
    const std::vector<uint8_t> ToolsRgb = psdtest::FromHex(Tools.back());
    ASSERT_EQ(ToolsRgb.size(), size_t(40 * 30 * 3));
    EXPECT_LE(Worst(M.Bitmap, ToolsRgb), C.Tolerance);

    // The merged image and each layer against ImageMagick's own decode, where it reads the file
    // back (it does not read its own indexed documents).
    if (!qmtest::Identify(File, "")) return;
    // Image 0 of the file is the merged one and images 1 to 3 are the layers, hence k - 1 for the
    // layer index.
    for (int32_t k = 0; k <= 3; ++k) {
        SCOPED_TRACE(k);
        TVLBitmap& B = k == 0 ? M.Bitmap : *R.Layers[size_t(k - 1)]->Bitmap;
        // Converts the bitmap in place, so tests of the original format or of the layer settings
        // have to come before this loop.
        if (B.PixelFormat() != vl24RGB) B.ConvertToPixelFormat(vl24RGB);
        std::string Rgb;
        ASSERT_EQ(
            qmtest::RunCommand("convert '" + File + "[" + std::to_string(k) + "]' -depth 8 rgb:- 2>/dev/null", &Rgb),
            0);
        ASSERT_EQ(Rgb.size(), size_t(B.GetWidth() * B.GetHeight() * 3));
        EXPECT_LE(Worst(B, std::vector<uint8_t>(Rgb.begin(), Rgb.end())), C.Tolerance);
    }
}

// Cases of 16 bits and of CMYK may differ by one step, since their samples are reduced or
// converted to 8-bit RGB; the other 8-bit cases must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Documents, PSDMagickTest,
    ::testing::Values(MagickCase{"Rgb8", "TrueColor", 8, 0}, MagickCase{"Rgb16", "TrueColor", 16, 1},
                      MagickCase{"Grey8", "Grayscale", 8, 0}, MagickCase{"Grey16", "Grayscale", 16, 1},
                      MagickCase{"Indexed8", "Palette", 8, 0}, MagickCase{"Cmyk8", "ColorSeparation", 8, 1}),
    [](const ::testing::TestParamInfo<MagickCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace velbrin
