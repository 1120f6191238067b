// The picture and the platform bitmap as a graphic: BMP files and packed DIBs written and read
// back, damaged ones refused, the stored form, the registry and the clipboard form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gdi/picture.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

using namespace plat;

namespace {

// Writes V least significant byte first, the order a DIB header uses, so 257 lands as 01 01 00 00.
// The four bytes from At on must already exist, because the vector is not grown.
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (8 * i));
}

// A 3 x 2 picture of the given format with distinct pixels.
std::unique_ptr<TBitmap> Sample(TPixelFormat Format) {
    // Each format gets a repeatable pattern, so two calls with the same format give bitmaps that
    // Same accepts. Tests rely on that when they compare with a fresh Sample instead of keeping a
    // copy.
    auto owned = std::make_unique<TBitmap>();
    TBitmap& b = *owned;
    b.SetPixelFormat(Format);
    b.SetSize(3, 2);
    if (Format == pf8bit)
        for (int i = 0; i < 6; ++i) b.SetPaletteEntry(i, {uint8_t(40 * i), uint8_t(255 - 40 * i), 7, 0});
    // With 8 bits the index stays within the six palette entries set above: row 0 starts 0, 1, 2
    // and row 1 starts 3, 4, 5. The loop runs over the whole line, so padding bytes are filled
    // too.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t i = 0; i < b.BytesPerLine(); ++i)
            b.ScanLine(y)[i] = uint8_t(Format == pf8bit ? (3 * y + i) % 6 : 17 * y + 5 * i);
    // The general pattern starts row 0 with 0x00 and row 1 with 0x11, whose top three bits are
    // both 000, so all six pixels would be equal. 0xA0 makes row 0 read 1, 0, 1.
    if (Format == pf1bit) b.ScanLine(0)[0] = 0xA0;
    return owned;
}

// Compares what a file must preserve: size, format, pixel bytes and the palette entries that
// Sample sets.
bool Same(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
    // Bytes that hold pixels, rounded up: 3 pixels take 1 byte at 1 bit, 3 at 8 bits and 9 at 24
    // bits. Padding after them is ignored, but the spare bits of a last partial byte are compared.
    const int32_t used = (A.Width() * A.BitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < A.Height(); ++y)
        if (std::memcmp(A.ScanLine(y), B.ScanLine(y), size_t(used)) != 0) return false;
    for (int32_t i = 0; i < A.PaletteSize() && i < 6; ++i)
        if (!(A.GetPaletteEntry(i) == B.GetPaletteEntry(i))) return false;
    return true;
}

}  // namespace

TEST(BitmapGraphic, BmpFileAndPackedDibRoundTripEveryFormat) {
    for (TPixelFormat f : {pf1bit, pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(f));
        TBitmapGraphic g;
        g.Bitmap().Assign(*Sample(f));
        TMemoryStream m;
        g.SaveToStream(m);
        m.SetPosition(0);
        TBitmapGraphic back;
        back.LoadFromStream(m);
        EXPECT_TRUE(Same(back.Bitmap(), g.Bitmap()));
        // Starts as 0 so that the check for CF_DIB proves the call has set it.
        uint32_t format = 0;
        std::vector<uint8_t> dib;
        g.SaveToClipboardFormat(format, dib);
        EXPECT_EQ(format, CF_DIB);
        TPicture p;
        p.LoadFromClipboardFormat(format, dib);
        EXPECT_TRUE(Same(p.Bitmap(), g.Bitmap()));
    }
    // 16-bit words are written as 24-bit colours.
    TBitmap b;
    b.SetPixelFormat(pf16bit);
    b.SetSize(1, 1);
    b.ScanLine(0)[0] = 0x1F;  // 565: full blue
    TBitmap out;
    const std::vector<uint8_t> dib = BitmapToPackedDIB(b);
    PackedDIBToBitmap(dib.data(), dib.size(), out);
    EXPECT_EQ(out.PixelFormat(), pf24bit);
    // The five blue bits 31 must widen to 255, not to 248 as a plain shift by three would give.
    // Blue is byte 0 and red is byte 2 of a 24-bit pixel.
    EXPECT_EQ(out.ScanLine(0)[0], 255);
    EXPECT_EQ(out.ScanLine(0)[2], 0);
}

TEST(BitmapGraphic, DamagedDibsAreRefusedWithTheBitmapUnchanged) {
    const std::vector<uint8_t> good = BitmapToPackedDIB(*Sample(pf8bit));
    struct Row {
        const char* Name;
        size_t At;  // a 32-bit field changed, or the size cut when Value is ~0
        uint32_t Value;
    };
    // Offsets are those of the 40-byte DIB header: size 0, width 4, height 8, bit count 14,
    // compression 16, colours used 32. The second cut keeps the header, 256 palette entries of 4
    // bytes and one row of 3 pixels padded to 4 bytes. The height 0x80000000 is the one negative
    // value that cannot be negated in 32 bits, which matters because a negative height marks a
    // top-down picture.
    const Row rows[] = {
        {"cut in the header", 30, ~0u},
        {"cut in the pixels", 40 + 1024 + 4, ~0u},
        {"header size past the data", 0, 100000},
        {"header size too small", 0, 12},
        {"zero width", 4, 0},
        {"negative width", 4, uint32_t(-3)},
        {"zero height", 8, 0},
        {"lowest height", 8, 0x80000000u},
        {"too many pixels", 4, 70000},
        {"huge both ways", 8, 0x7FFFFFFF},
        {"run-length coded", 16, 1},
        {"bit count 2", 14, 2},
        {"colour table past 256", 32, 257},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        std::vector<uint8_t> bad = good;
        // The marker ~0 is taken as a cut, so no row can store that value in a field. The bit
        // count is only 16 bits wide and is written by hand, since Put32 at 14 would also
        // overwrite the start of the compression field at 16.
        if (r.Value == ~0u)
            bad.resize(r.At);
        else if (r.At == 14)
            bad[14] = uint8_t(r.Value), bad[15] = 0;
        else
            Put32(bad, r.At, r.Value);
        // The target differs from the 8-bit source in format and pixels, so a refusal that comes
        // after part of the target was overwritten shows up in the comparison.
        const std::unique_ptr<TBitmap> target = Sample(pf24bit);
        EXPECT_THROW(PackedDIBToBitmap(bad.data(), bad.size(), *target), EInvalidGraphic);
        EXPECT_TRUE(Same(*target, *Sample(pf24bit)));
    }
    TBitmapGraphic g;
    TMemoryStream notBmp;
    notBmp.WriteBuffer("GIF89a", 6);
    notBmp.SetPosition(0);
    EXPECT_THROW(g.LoadFromStream(notBmp), EInvalidGraphic);
    // A file size field that promises more than there is: the DIB read as far as it goes.
    TBitmapGraphic src;
    src.Bitmap().Assign(*Sample(pf24bit));
    TMemoryStream m;
    src.SaveToStream(m);
    auto* bytes = static_cast<uint8_t*>(m.Memory());
    // Sets the low three bytes of the file size field, which starts at offset 2, so it claims at
    // least 16777215 bytes. The edit goes straight into the stream's own buffer.
    bytes[2] = bytes[3] = bytes[4] = 0xFF;
    m.SetPosition(0);
    g.LoadFromStream(m);
    EXPECT_TRUE(Same(g.Bitmap(), src.Bitmap()));
}

TEST(Graphic, StoredFormLeavesTheStreamBehindWhatItAnnounced) {
    TBitmapGraphic g;
    g.Bitmap().Assign(*Sample(pf24bit));
    TMemoryStream m;
    g.WriteData(m);
    m.WriteBuffer("tail", 4);
    m.SetPosition(0);
    TBitmapGraphic back;
    back.ReadData(m);
    EXPECT_TRUE(Same(back.Bitmap(), g.Bitmap()));
    char tail[4] = {};
    // ReadData must stop exactly at the end of its announced bytes; reading on to the end of the
    // stream would swallow the tail.
    EXPECT_EQ(m.Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "tail");
    // A count the stream cannot hold loads nothing and leaves the stream at its end.
    TMemoryStream shortStream;
    // A little-endian count of 200 followed by only two bytes of content.
    const uint8_t head[6] = {200, 0, 0, 0, 'B', 'M'};
    shortStream.WriteBuffer(head, 6);
    shortStream.SetPosition(0);
    TBitmapGraphic none;
    none.ReadData(shortStream);
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(shortStream.Position(), 6);
}

TEST(Picture, LoadsByExtensionAndKeepsItselfOnUnknownOnes) {
    qmtest::TempDir dir;
    TBitmapGraphic g;
    g.Bitmap().Assign(*Sample(pf24bit));
    // The upper-case extension checks that the lookup on loading ignores case.
    g.SaveToFile(dir.File("a.BMP"));
    TPicture p;
    int changes = 0;
    p.OnChange = [&](TObject*) { ++changes; };
    p.LoadFromFile(dir.File("a.BMP"));
    EXPECT_EQ(p.Width(), 3);
    EXPECT_GT(changes, 0);
    // Neither this file nor the next exists, yet the error is not EFOpenError: the extension is
    // judged before the file is opened. The missing .bmp below passes that step and fails on
    // opening.
    EXPECT_THROW(p.LoadFromFile(dir.File("a.xyz")), EInvalidGraphic);
    EXPECT_THROW(p.LoadFromFile(dir.File("noextension")), EInvalidGraphic);
    EXPECT_EQ(p.Width(), 3);
    EXPECT_THROW(p.LoadFromFile(dir.File("missing.bmp")), EFOpenError);
    // The right signature, but the data ends inside the 14-byte file header, so the failure comes
    // from the reader and not from the extension.
    qmtest::WriteFileBytes(dir.File("bad.bmp"), {'B', 'M', 1, 2});
    EXPECT_THROW(p.LoadFromFile(dir.File("bad.bmp")), EInvalidGraphic);
    EXPECT_EQ(p.Width(), 3) << "a failed load keeps the picture";
    EXPECT_THROW(p.LoadFromClipboardFormat(0xC123, {1, 2}), EInvalidGraphic);
    // Both outputs start non-empty so that the checks show an empty picture clears them.
    uint32_t format = 1;
    std::vector<uint8_t> data{1};
    TPicture().SaveToClipboardFormat(format, data);
    EXPECT_EQ(format, 0u);
    EXPECT_TRUE(data.empty());
    // A change of the bitmap's pixels reported through Modified is the picture's change.
    changes = 0;
    // Exactly one call is expected here, which is why the counter is reset after the loads.
    p.Bitmap().SetModified(true);
    EXPECT_EQ(changes, 1);
    EXPECT_NE(TPicture::FileFilter().find("Bitmaps (*.bmp)|*.bmp"), std::string::npos);
}
