// The DCX container: pages inserted, read and deleted in place of the whole stream, checked
// against ImageMagick, and containers that must be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/formats/pcx/dcx.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/formats/rasteroracle.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

std::vector<uint8_t> MemoryBytes(plat::TMemoryStream& s) {
    const auto* d = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(d, d + s.Size());
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A page of one colour whose red is Mark, so that pages can be told apart.
std::unique_ptr<TVLBitmap> Page(uint8_t Mark, int W = 9, int H = 4) {
    return rasteroracle::MakeRGB(W, H, [&](int x, int) { return TRGB{uint8_t(x * 20), 100, Mark}; });
}

// The page count of the container at the stream's start.
int32_t Count(plat::TStream& S) {
    S.SetPosition(0);
    return VLDCXCountStream(S);
}

bool Insert(plat::TStream& S, TVLBitmap& B, int32_t Index) {
    TIOParamsVals p(nullptr);
    p.DCX_ImageIndex = Index;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    VLDCXInsertStream(S, B, p, pr);
    return !abort;
}

// The red of page Index and the index the record ends with; -1 when the read aborts.
int ReadMark(plat::TStream& S, int32_t Index, int32_t* IndexAfter = nullptr) {
    TIOParamsVals p(nullptr);
    p.DCX_ImageIndex = Index;
    TVLBitmap b;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.AbortFlag = &abort;
    S.SetPosition(0);
    VLDCXReadStream(S, b, p, pr, false);
    if (IndexAfter) *IndexAfter = p.ImageIndex;
    EXPECT_EQ(p.DCX_ImageIndex, p.ImageIndex);
    return abort ? -1 : b.GetPixels_vl24RGB(0, 0).r;
}

TEST(DCX, InsertingIntoAnEmptyStreamMakesAOnePageContainer) {
    plat::TMemoryStream s;
    ASSERT_TRUE(Insert(s, *Page(10), 0));
    const std::vector<uint8_t> b = MemoryBytes(s);
    EXPECT_EQ(U32(b, 0), VLDCXSignature);
    EXPECT_EQ(U32(b, 4), 12u);  // the page right behind a table of one offset and the terminator
    EXPECT_EQ(U32(b, 8), 0u);
    EXPECT_EQ(b[12], 10);  // a PCX header
    EXPECT_EQ(Count(s), 1);
    EXPECT_EQ(ReadMark(s, 0), 10);
}

TEST(DCX, PagesGoWhereTheIndexSaysAndReadsClampTheIndex) {
    plat::TMemoryStream s;
    ASSERT_TRUE(Insert(s, *Page(10), 0));
    ASSERT_TRUE(Insert(s, *Page(30), 1));  // after the last page
    ASSERT_TRUE(Insert(s, *Page(20), 1));  // before page 1
    ASSERT_EQ(Count(s), 3);
    EXPECT_EQ(ReadMark(s, 0), 10);
    EXPECT_EQ(ReadMark(s, 1), 20);
    EXPECT_EQ(ReadMark(s, 2), 30);
    int32_t after = 0;
    EXPECT_EQ(ReadMark(s, 7, &after), 30);
    EXPECT_EQ(after, 2);
    EXPECT_EQ(ReadMark(s, -3, &after), 10);
    EXPECT_EQ(after, 0);
}

TEST(DCX, RefusedInsertsLeaveTheStreamAsItWas) {
    plat::TMemoryStream s;
    ASSERT_TRUE(Insert(s, *Page(10), 0));
    const std::vector<uint8_t> before = MemoryBytes(s);
    EXPECT_FALSE(Insert(s, *Page(20), 2));  // past the last page
    EXPECT_EQ(MemoryBytes(s), before);
    plat::TMemoryStream other;
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    other.WriteBuffer(junk, sizeof junk);
    EXPECT_FALSE(Insert(other, *Page(20), 0));  // not a container
    EXPECT_EQ(MemoryBytes(other), std::vector<uint8_t>(junk, junk + sizeof junk));
}

TEST(DCX, DeletingRemovesOnePageAndAnEmptyContainerCannotBeRead) {
    plat::TMemoryStream s;
    for (uint8_t m : {10, 20, 30}) ASSERT_TRUE(Insert(s, *Page(m), Count(s)));
    VLDCXDeleteStream(s, 1);
    ASSERT_EQ(Count(s), 2);
    EXPECT_EQ(ReadMark(s, 0), 10);
    EXPECT_EQ(ReadMark(s, 1), 30);
    VLDCXDeleteStream(s, 9);  // clamped: the last page
    VLDCXDeleteStream(s, 0);
    EXPECT_EQ(Count(s), 0);
    EXPECT_TRUE(VLDCXTryStream(s));  // the signature and an empty table
    EXPECT_EQ(ReadMark(s, 0), -1);
    VLDCXDeleteStream(s, 0);  // nothing left to delete
    EXPECT_EQ(MemoryBytes(s).size(), 8u);
}

// Pages sharing a start, or starting inside the table, would each be copied up to the next page
// on every insert or delete: such a table is refused and the stream stays as it was.
TEST(DCX, TablesWithSharedOrMisplacedPagesAreRefusedAndLeftAlone) {
    plat::TMemoryStream one;
    ASSERT_TRUE(Insert(one, *Page(10), 0));
    const std::vector<uint8_t> Good = MemoryBytes(one);  // signature, offset 12, terminator, the page
    std::vector<uint8_t> Shared(Good.begin(), Good.begin() + 4);
    for (int i = 0; i < 3; ++i) Shared.insert(Shared.end(), {20, 0, 0, 0});
    Shared.insert(Shared.end(), {0, 0, 0, 0});
    Shared.insert(Shared.end(), Good.begin() + 12, Good.end());
    std::vector<uint8_t> InTable = Good;
    InTable[4] = 8;  // the page would start at the terminator
    for (const std::vector<uint8_t>& Table : {Shared, InTable}) {
        plat::TMemoryStream s;
        s.WriteBuffer(Table.data(), int64_t(Table.size()));
        EXPECT_EQ(ReadMark(s, 0), -1);
        EXPECT_FALSE(Insert(s, *Page(20), 0));
        EXPECT_EQ(MemoryBytes(s), Table);
        VLDCXDeleteStream(s, 0);
        EXPECT_EQ(MemoryBytes(s), Table);
    }
    plat::TMemoryStream Sound;
    Sound.WriteBuffer(Good.data(), int64_t(Good.size()));
    EXPECT_EQ(ReadMark(Sound, 0), 10) << "the same page once is read";
}

TEST(DCX, AnOffsetPastTheEndIsNoContainer) {
    plat::TMemoryStream s;
    ASSERT_TRUE(Insert(s, *Page(10), 0));
    std::vector<uint8_t> b = MemoryBytes(s);
    b[7] = 0x10;  // offset 0x1000000c
    TVLMemStream bad(b.data(), int64_t(b.size()));
    bad.SetPosition(0);
    EXPECT_FALSE(VLDCXTryStream(bad));
    EXPECT_EQ(bad.Position(), 0);
    EXPECT_EQ(ReadMark(bad, 0), -1);
}

TEST(DCX, ImageMagickReadsOurPagesAndWeReadItsContainer) {
    REQUIRE_TOOL("convert");
    qmtest::TempDir dir;
    plat::TMemoryStream s;
    for (uint8_t m : {10, 200, 90}) ASSERT_TRUE(Insert(s, *Page(m), Count(s)));
    s.SaveToFile(dir.File("ours.dcx"));
    for (int i = 0; i < 3; ++i) {
        rasteroracle::RGBA magick;
        ASSERT_TRUE(rasteroracle::MagickDecode(dir.File("ours.dcx"), magick, i)) << i;
        TVLBitmap b;
        TIOParamsVals p(nullptr);
        p.DCX_ImageIndex = i;
        TProgressRec pr;
        s.SetPosition(0);
        VLDCXReadStream(s, b, p, pr, false);
        EXPECT_EQ(rasteroracle::Difference(magick, rasteroracle::FromBitmap(b), false), "") << i;
    }
    rasteroracle::WriteNetpbm(dir.File("a.ppm"), rasteroracle::FromBitmap(*Page(50)));
    rasteroracle::WriteNetpbm(dir.File("b.ppm"), rasteroracle::FromBitmap(*Page(70, 5, 6)));
    ASSERT_EQ(qmtest::RunCommand("convert '" + dir.File("a.ppm") + "' '" + dir.File("b.ppm") + "' '" +
                                 dir.File("theirs.dcx") + "'"),
              0);
    plat::TMemoryStream theirs;
    theirs.LoadFromFile(dir.File("theirs.dcx"));
    ASSERT_EQ(Count(theirs), 2);
    EXPECT_EQ(ReadMark(theirs, 0), 50);
    EXPECT_EQ(ReadMark(theirs, 1), 70);
}

}  // namespace
}  // namespace velbrin
