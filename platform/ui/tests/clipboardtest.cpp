// Clipboard formats: registered names, the in-memory clipboard and the desktop's.
#include <gtest/gtest.h>

#include "platform/ui/clipboard.h"

using namespace plat;

namespace {

// Low byte first, as DIB headers store their fields: 24 becomes 0x18, 0x00. The vector must
// already reach past At + 1.
void Put16(std::vector<uint8_t>& B, size_t At, uint16_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(V >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& B, size_t At) {
    // The top byte is made unsigned before the shift; promoted to int, a value of 0x80 or more
    // would run into the sign bit.
    return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}

// A 2x2 bottom-up 24-bit DIB with rows padded to 8 bytes; Pixels is top-left, top-right,
// bottom-left, bottom-right as blue-green-red.
std::vector<uint8_t> Dib2x2(const uint8_t (&Pixels)[4][3]) {
    // A 40-byte header and two rows: 2 pixels of 3 bytes make 6, padded to 8.
    std::vector<uint8_t> b(40 + 16, 0);
    // Header size, width, height, planes, bits per pixel and image size, at their BITMAPINFOHEADER
    // offsets. The compression field at 16 stays zero, meaning uncompressed, and a positive height
    // means bottom-up.
    Put32(b, 0, 40);
    Put32(b, 4, 2);
    Put32(b, 8, 2);
    Put16(b, 12, 1);
    Put16(b, 14, 24);
    Put32(b, 20, 16);
    const int rowOfPixel[4] = {1, 1, 0, 0};  // the bottom row comes first
    // The top-right pixel (p = 1) starts at 40 + 8 + 3 = 51, the bottom-left one (p = 2) at 40.
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c) b[40 + rowOfPixel[p] * 8 + (p % 2) * 3 + c] = Pixels[p][c];
    return b;
}

}  // namespace

TEST(Clipboard, PrivateFormatsByName) {
    const uint32_t raw = RegisterClipboardFormat("VELBRIN RAW FORMAT");
    EXPECT_GE(raw, 0xC000u);
    // Names match without regard to case, and the spelling registered first is the one reported
    // below.
    EXPECT_EQ(RegisterClipboardFormat("velbrin raw format"), raw);
    const uint32_t other = RegisterClipboardFormat("Another Format");
    EXPECT_NE(other, raw);
    EXPECT_EQ(ClipboardFormatName(raw), "VELBRIN RAW FORMAT");
    EXPECT_EQ(ClipboardFormatName(CF_DIB), "");
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
}

TEST(Clipboard, MemoryClipboardHoldsOneContentInSeveralFormats) {
    TMemoryClipboard memory;
    TClipboard* previous = SetClipboard(&memory);
    const uint32_t raw = RegisterClipboardFormat("VELBRIN RAW FORMAT");
    Clipboard().Clear();
    Clipboard().SetData(CF_DIB, {1, 2, 3});
    Clipboard().SetData(raw, {9});
    // Starts with a stray byte to show that GetData replaces the content instead of appending to
    // it.
    std::vector<uint8_t> got{7};
    EXPECT_TRUE(Clipboard().GetData(CF_DIB, got));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(Clipboard().GetData(raw, got));
    EXPECT_EQ(got, (std::vector<uint8_t>{9}));
    Clipboard().Clear();
    EXPECT_FALSE(Clipboard().HasFormat(raw));
    EXPECT_FALSE(Clipboard().GetData(CF_DIB, got));
    EXPECT_TRUE(got.empty());
    // The memory clipboard is a local, so the previous one must be back before the test returns.
    SetClipboard(previous);
    EXPECT_NE(&Clipboard(), static_cast<TClipboard*>(&memory));
}

TEST(Clipboard, DesktopClipboardCarriesThePictureAndPrivateBytes) {
    const uint32_t raw = RegisterClipboardFormat("VELBRIN RAW FORMAT");
    const uint32_t unused = RegisterClipboardFormat("Never Set");
    // The last pixel has three different channel values, so swapped channels would show.
    const uint8_t pixels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    // The zero and 0xFF bytes would expose a transfer that treats the data as text.
    const std::vector<uint8_t> privateBytes = {'T', 'V', 'L', 0, 0xFF, 1};
    TClipboard& c = Clipboard();
    c.Clear();
    c.SetData(CF_DIB, Dib2x2(pixels));
    c.SetData(raw, privateBytes);
    EXPECT_TRUE(c.HasFormat(CF_DIB));
    EXPECT_TRUE(c.HasFormat(raw));
    EXPECT_FALSE(c.HasFormat(unused));
    std::vector<uint8_t> got;
    ASSERT_TRUE(c.GetData(raw, got));
    EXPECT_EQ(got, privateBytes);

    // The picture comes back as a DIB of the same pixels, whatever header details it carries.
    ASSERT_TRUE(c.GetData(CF_DIB, got));
    // The size checks are ASSERTs because the reads after them index into the vector.
    ASSERT_GE(got.size(), 40u);
    const uint32_t headerSize = Get32(got, 0);
    EXPECT_EQ(Get32(got, 4), 2u);
    EXPECT_EQ(static_cast<int32_t>(Get32(got, 8)), 2);
    const int bits = got[14] | got[15] << 8;
    ASSERT_TRUE(bits == 24 || bits == 32) << bits;
    const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
    // Rows are padded to 4 bytes: 24 bits give 6, rounded up to 8, and 32 bits give 8 already. The
    // fourth byte of a 32-bit pixel is not compared.
    const size_t stride = (2 * bytesPerPixel + 3) / 4 * 4;
    ASSERT_GE(got.size(), headerSize + 2 * stride);
    const int rowOfPixel[4] = {1, 1, 0, 0};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[headerSize + rowOfPixel[p] * stride + (p % 2) * bytesPerPixel + k], pixels[p][k])
                << "pixel " << p << " channel " << k;

    c.Clear();
    EXPECT_FALSE(c.HasFormat(CF_DIB));
    EXPECT_FALSE(c.GetData(raw, got));
    // A DIB whose header claims more than it holds is not offered as a picture.
    std::vector<uint8_t> bad = Dib2x2(pixels);
    // The header now claims 4000 bytes while the whole vector holds 56.
    Put32(bad, 0, 4000);
    c.SetData(CF_DIB, bad);
    EXPECT_FALSE(c.HasFormat(CF_DIB));
}
