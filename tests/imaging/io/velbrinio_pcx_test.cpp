// The I/O component's PCX and DCX entry points: the "PCX2" and short "PCX" stream headers, the
// conversion before saving, DCX files page by page, and the frame count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/pcx/dcx.h"
#include "imaging/io/dcxfiles.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// Saves small marked pictures as PCX or DCX through TVelbrinIO and reads them back, to pin the
// header layout, the end position of a load and the order of pages. FillMarked puts x * 30 and y *
// 50 into two components and Mark into red, so pixel (0, 0) holds nothing but Mark and tells one
// page from another. A stream has to be rewound between writing and loading. LoadPage reads a
// chosen page with a fresh component, which keeps earlier state out of the result.
void FillMarked(TVLBitmap& B, uint8_t Mark, int W = 7, int H = 5) {
    B.Allocate(W, H, vl24RGB);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) B.SetPixels_vl24RGB(x, y, TRGB{uint8_t(x * 30), uint8_t(y * 50), Mark});
}

std::vector<uint8_t> PcxStreamBytes(plat::TMemoryStream& s) {
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(d, d + s.Size());
}

TEST(VelbrinIOPCX, AStreamHeaderAnnouncesTheImageAndTheLoadEndsBehindIt) {
    TVelbrinIO out(nullptr);
    FillMarked(*out.GetVLBitmap(), 77);
    out.SetStreamHeaders(true);
    plat::TMemoryStream s;
    out.SaveToStreamPCX(s);
    ASSERT_FALSE(out.AbortRequested);
    // Taken before the trailer is written, so it marks the end of the image and not the end of the
    // stream. A load that read on to the end would stop five bytes further.
    const int64_t end = s.Position();
    const uint8_t trailer[] = {1, 2, 3, 4, 5};
    s.WriteBuffer(trailer, sizeof trailer);
    const std::vector<uint8_t> b = PcxStreamBytes(s);
    // The length 5 is given because a string built from the literal alone would stop at the zero
    // byte and hold four characters.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("PCX2\0", 5));
    // Bytes 8 to 11 hold the length of the image, low byte first. The image starts behind the
    // 12-byte header, hence end - 12.
    EXPECT_EQ(int64_t(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24), end - 12);

    TVelbrinIO in(nullptr);
    in.SetStreamHeaders(true);
    s.SetPosition(0);
    in.LoadFromStreamPCX(s);
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(s.Position(), end);
    EXPECT_EQ(in.Params().FileType, VLFileTypePCX);
    // The last pixel of the 7 x 5 picture: 6 * 30 = 180, 4 * 50 = 200, and the mark 77.
    EXPECT_EQ(in.GetVLBitmap()->GetPixels_vl24RGB(6, 4), (TRGB{180, 200, 77}));

    // Found by content and read with the component's headers off too.
    s.SetPosition(0);
    TVelbrinIO found(nullptr);
    found.LoadFromStream(s);
    EXPECT_FALSE(found.AbortRequested);
    EXPECT_EQ(found.Params().Width, 7);
    s.SetPosition(0);
    found.ParamsFromStream(s);
    EXPECT_EQ(found.Params().FileType, VLFileTypePCX);
    EXPECT_EQ(found.Params().Width, 7);
}

TEST(VelbrinIOPCX, TheShortHeaderIsReadFromByteFourToTheEnd) {
    TVelbrinIO out(nullptr);
    FillMarked(*out.GetVLBitmap(), 9);
    plat::TMemoryStream pcx;
    out.SaveToStreamPCX(pcx);
    plat::TMemoryStream s;
    // Four bytes including the zero, with no length behind them, so the image data starts at byte
    // 4 and the load takes what is left of the stream.
    s.WriteBuffer("PCX\0", 4);
    s.WriteBuffer(pcx.Memory(), pcx.Size());
    s.SetPosition(0);
    TVelbrinIO in(nullptr);
    in.SetStreamHeaders(true);
    in.LoadFromStreamPCX(s);
    ASSERT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.GetVLBitmap()->GetPixels_vl24RGB(0, 0), (TRGB{0, 0, 9}));
}

TEST(VelbrinIOPCX, AMissingHeaderAbortsWithoutReading) {
    TVelbrinIO out(nullptr);
    FillMarked(*out.GetVLBitmap(), 9);
    plat::TMemoryStream s;
    out.SaveToStreamPCX(s);
    s.SetPosition(0);
    TVelbrinIO in(nullptr);
    in.SetStreamHeaders(true);
    in.LoadFromStreamPCX(s);
    // The refusal is reported by the flag and not by an exception. The file type stays 0 and the
    // stream stays where it was, so a caller can still try another reader.
    EXPECT_TRUE(in.AbortRequested);
    EXPECT_EQ(in.Params().FileType, 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(VelbrinIOPCX, SavingSixteenBitGreyConvertsTheWorkingBitmap) {
    qmtest::TempDir dir;
    TVelbrinIO out(nullptr);
    out.GetVLBitmap()->Allocate(3, 2, vl16g);
    out.GetVLBitmap()->Fill(0x4000);
    out.SaveToFile(dir.File("g.pcx"));
    ASSERT_FALSE(out.AbortRequested);
    // The conversion takes place in the component's own bitmap, so after the save the caller no
    // longer has the 16-bit pixels.
    EXPECT_EQ(out.GetVLBitmap()->PixelFormat(), vl24RGB);
    TVelbrinIO in(nullptr);
    in.LoadFromFilePCX(dir.File("g.pcx"));
    EXPECT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.Params().FileName, dir.File("g.pcx"));
}

// The red of the page the component loads.
int LoadPage(const std::string& File, int32_t Index) {
    TVelbrinIO in(nullptr);
    in.Params().SetImageIndex(Index);
    in.LoadFromFile(File);
    EXPECT_EQ(in.Params().FileType, VLFileTypeDCX);
    // A red value lies in 0..255, so -1 cannot be mistaken for a page that was read.
    return in.AbortRequested ? -1 : in.GetVLBitmap()->GetPixels_vl24RGB(0, 0).r;
}

TEST(VelbrinIODCX, FilesGrowPageByPageAndLosePagesAgain) {
    qmtest::TempDir dir;
    const std::string file = dir.File("p.dcx");
    TVelbrinIO io(nullptr);
    FillMarked(*io.GetVLBitmap(), 10);
    io.Params().DCX_ImageIndex = 4;  // a new file has one page whatever the index
    io.SaveToFile(file);
    ASSERT_FALSE(io.AbortRequested);
    EXPECT_EQ(EnumDCXIm(file), 1);
    FillMarked(*io.GetVLBitmap(), 20);
    // Index 1 equals the page count here, which is still accepted and appends: the marks are now
    // 10, 20.
    io.Params().DCX_ImageIndex = 1;
    io.InsertToFileDCX(file);
    ASSERT_FALSE(io.AbortRequested);
    FillMarked(*io.GetVLBitmap(), 15);
    // The same index now names an existing page, so the new one goes in front of it: 10, 15, 20.
    io.Params().DCX_ImageIndex = 1;
    io.InsertToFileDCX(file);
    EXPECT_EQ(EnumDCXIm(file), 3);
    EXPECT_EQ(VLGetFileFramesCount(file), 3);
    EXPECT_EQ(LoadPage(file, 0), 10);
    EXPECT_EQ(LoadPage(file, 1), 15);
    EXPECT_EQ(LoadPage(file, 2), 20);

    const std::vector<uint8_t> before = qmtest::ReadFileBytes(file);
    io.Params().DCX_ImageIndex = 9;  // past the last page: refused, the file as it was
    io.InsertToFileDCX(file);
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_EQ(qmtest::ReadFileBytes(file), before);

    DeleteDCXIm(file, 1);
    // Page 1, marked 15, is gone and the page marked 20 has moved down from index 2 to 1.
    EXPECT_EQ(EnumDCXIm(file), 2);
    EXPECT_EQ(LoadPage(file, 1), 20);
    // A missing file raises, unlike an index past the end, which only sets the abort flag.
    EXPECT_ANY_THROW(io.InsertToFileDCX(dir.File("missing.dcx")));
}

TEST(VelbrinIODCX, SavingToAStreamThatHoldsDataReplacesItByOnePage) {
    plat::TMemoryStream s;
    // The 500 bytes also leave the position at the end, so the DCX data found from position 0
    // below shows that the save started over instead of appending.
    const std::vector<uint8_t> junk(500, 0xAB);
    s.WriteBuffer(junk.data(), int64_t(junk.size()));
    TVelbrinIO io(nullptr);
    FillMarked(*io.GetVLBitmap(), 33);
    io.SaveToStreamDCX(s);
    ASSERT_FALSE(io.AbortRequested);
    s.SetPosition(0);
    EXPECT_EQ(VLDCXCountStream(s), 1);
    EXPECT_EQ(FindStreamFormat(s), VLFileTypeDCX);
    TVelbrinIO in(nullptr);
    in.LoadFromStream(s);
    EXPECT_FALSE(in.AbortRequested);
    EXPECT_EQ(in.GetVLBitmap()->GetPixels_vl24RGB(0, 0).r, 33);
}

}  // namespace
}  // namespace velbrin
