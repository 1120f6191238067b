/*
 * Tests a reader, writer and painter of binary annotation blocks against blocks assembled here
 * byte by byte. BlockBuilder chains records onto a header, Load passes the bytes on, and the
 * resulting marks are compared field by field; saved output is compared with a built block or
 * split up again by Walk. Damaged input comes from a table of broken blocks and from cutting sound
 * blocks at each length. The drawing tests load a mark, paint it and compare each pixel of a small
 * bitmap. Screen resolution is a pair of globals, so tests whose numbers depend on it pin it with
 * ScreenDPI before loading.
 */
#include "imaging/metadata/vlimagingannot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscreendpi.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/core/bitmapstorage.h"
#include "tests/support/paramprint.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends V lowest byte first, so 164 becomes A4 00 00 00. The shifts run on an unsigned copy,
// which gives a negative value such as -3 its two's complement bytes, FD FF FF FF.
void Put32(Bytes& B, int32_t V) {
    const uint32_t u = static_cast<uint32_t>(V);
    for (int i = 0; i < 4; ++i) B.push_back(uint8_t(u >> (8 * i)));
}

// Overwrites four bytes in place, in the same order as Put32. The caller must keep At + 4 within
// the size of B.
void Set32(Bytes& B, size_t At, int32_t V) {
    const uint32_t u = static_cast<uint32_t>(V);
    for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(u >> (8 * i));
}

// The terminating zero is part of the result, so a block holding "0" has a data size of 2.
Bytes Text0(const std::string& S) {
    Bytes b(S.begin(), S.end());
    b.push_back(0);
    return b;
}

// What a test says about one mark; written into the 164-byte attribute record at the offsets of
// the published layout.
struct Mark {
    // Arguments follow the order of the fields, and those after the bounds may be left out.
    // Colours are given blue, green, red, so {0, 0, 255} is red.
    Mark(int32_t AType, int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom, TRGB AColor1 = {0, 0, 0},
         TRGB AColor2 = {0, 0, 0}, int32_t AHighlight = 0, int32_t ALineWidth = 0, int32_t AFontHeight = 0,
         std::string AFaceName = {})
        : Type(AType),
          Left(ALeft),
          Top(ATop),
          Right(ARight),
          Bottom(ABottom),
          Color1(AColor1),
          Color2(AColor2),
          Highlight(AHighlight),
          LineWidth(ALineWidth),
          FontHeight(AFontHeight),
          FaceName(std::move(AFaceName)) {}
    // Kinds used here: 1 embedded image, 2 reference, 3 straight line, 4 freehand line, 5 hollow
    // rectangle, 6 filled rectangle, 7 to 9 text kinds, 10 note. The tests treat 15 as a kind with
    // nothing but attributes.
    int32_t Type = 0;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    TRGB Color1{0, 0, 0}, Color2{0, 0, 0};
    int32_t Highlight = 0;
    int32_t LineWidth = 0;
    // The height as stated in the record, before it is rescaled to the screen.
    int32_t FontHeight = 0;
    std::string FaceName;
};

// Starts from 164 zero bytes, so whatever is not set below reads as zero, including the fourth
// byte of each colour.
Bytes AttributeRecord(const Mark& M) {
    Bytes a(164, 0);
    Set32(a, 0, M.Type);
    Set32(a, 4, M.Left);
    Set32(a, 8, M.Top);
    Set32(a, 12, M.Right);
    Set32(a, 16, M.Bottom);
    a[20] = M.Color1.b, a[21] = M.Color1.g, a[22] = M.Color1.r;
    a[24] = M.Color2.b, a[25] = M.Color2.g, a[26] = M.Color2.r;
    Set32(a, 28, M.Highlight);
    Set32(a, 36, M.LineWidth);
    Set32(a, 48, M.FontHeight);
    Set32(a, 64, 400);  // weight
    // At most 31 characters go to offsets 76 to 106, so byte 107 stays zero and ends even a longer
    // name.
    std::memcpy(a.data() + 76, M.FaceName.data(), std::min<size_t>(M.FaceName.size(), 31));
    // ExpectMark reads this value back through AttribInt, so a record stored short or shifted is
    // noticed.
    Set32(a, 120, 0x0FF83F);
    return a;
}

// Writes an annotation block record by record from the published tables.
class BlockBuilder {
public:
    // The header is eight bytes: a zero, then the flag that tells the two layouts apart. The flag
    // is kept because Named needs it for each later record.
    explicit BlockBuilder(int32_t Flag = 1) : FFlag(Flag) {
        Put32(B, 0);
        Put32(B, Flag);
    }
    // Starts a new mark: the type 6 records added after it belong to it until the next attribute
    // record. The bytes are the same in both layouts.
    BlockBuilder& Attributes(const Mark& M) {
        Put32(B, 5);
        Put32(B, 164);
        const Bytes a = AttributeRecord(M);
        B.insert(B.end(), a.begin(), a.end());
        return *this;
    }
    // Record type 2 (default) or 6 (current mark).
    BlockBuilder& Named(int32_t RecordType, const std::string& Name, const Bytes& Data) {
        Put32(B, RecordType);
        // The stated record size covers the name and the data size, 8 + 4; the data that follows
        // is not counted in it.
        Put32(B, 12);
        B.insert(B.end(), 8, 0);  // the name, padded with zeros
        std::copy_n(Name.begin(), std::min<size_t>(Name.size(), 8), B.end() - 8);
        // Counts the data alone, without the extra four bytes of the 16-bit layout.
        Put32(B, int32_t(Data.size()));
        if (FFlag == 0) Put32(B, 0);  // the 16-bit layout's 4 more bytes
        B.insert(B.end(), Data.begin(), Data.end());
        return *this;
    }
    // The count goes in twice, then the coordinate pairs. Three points make 8 + 3 * 8 = 32 bytes.
    BlockBuilder& Points(const std::vector<plat::TPoint>& P) {
        Bytes d;
        Put32(d, int32_t(P.size()));
        Put32(d, int32_t(P.size()));
        for (const auto& p : P) Put32(d, p.X), Put32(d, p.Y);
        return Named(6, "OiAnoDat", d);
    }
    // Four integers precede the text, the last being its length without the terminator:
    // "Hello\r\nworld" states 12 and is followed by 13 bytes.
    BlockBuilder& AnText(int32_t CreationScale, const std::string& Text) {
        Bytes d;
        Put32(d, 0);
        Put32(d, 1000);
        Put32(d, CreationScale);
        Put32(d, int32_t(Text.size()));
        const Bytes t = Text0(Text);
        d.insert(d.end(), t.begin(), t.end());
        return Named(6, "OiAnText", d);
    }
    // Six integers and 32 zero bytes make 56. The value 200 differs from each resolution pinned in
    // these tests, so copied values can be told from fresh ones.
    BlockBuilder& Rotation() {
        Bytes d;
        for (int32_t v : {1, 1000, 200, 200, 200, 200}) Put32(d, v);
        d.resize(56, 0);
        return Named(6, "OiAnoDat", d);
    }
    // Group and index travel as decimal text, not as integers.
    BlockBuilder& GroupIndex(int32_t Index) {
        Named(6, "OiGroup", Text0("0"));
        return Named(6, "OiIndex", Text0(std::to_string(Index)));
    }
    // Adds bytes as they are, for records that Named cannot express, such as a stated size that
    // does not match the data.
    BlockBuilder& Raw(const Bytes& R) {
        B.insert(B.end(), R.begin(), R.end());
        return *this;
    }
    // Can be taken at any point: there is no closing step, since a block ends with its last
    // record.
    Bytes B;

private:
    int32_t FFlag;
};

// A 2 x 2, 24-bit bottom-up packed DIB: top row (blue, green), bottom row (red, white).
Bytes SmallDIB() {
    Bytes d;
    Put32(d, 40);
    Put32(d, 2);                      // width
    Put32(d, 2);                      // height: bottom-up
    d.push_back(1), d.push_back(0);   // planes
    d.push_back(24), d.push_back(0);  // bits
    // Six more integers fill the header up to its 40 bytes; the zero compression field means plain
    // pixels. With two rows of 8 bytes the whole is 56.
    for (int i = 0; i < 6; ++i) Put32(d, 0);
    // bottom row first: red, white, 2 padding bytes; then the top row: blue, green
    for (uint8_t v : {0, 0, 255, 255, 255, 255, 0, 0}) d.push_back(v);
    for (uint8_t v : {255, 0, 0, 0, 255, 0, 0, 0}) d.push_back(v);
    return d;
}

// The copy is freed on return, so a mark that kept a pointer into the block would afterwards read
// freed memory.
void Load(TVLImagingAnnot& A, const Bytes& Block) {
    // An exact-size heap copy, so that a read past the end is caught by the sanitizers.
    auto copy = std::make_unique<uint8_t[]>(Block.size());
    if (!Block.empty()) std::memcpy(copy.get(), Block.data(), Block.size());
    A.LoadFromStandardBuffer(copy.get(), int32_t(Block.size()));
}

// A saved length of zero must come with a null buffer. Otherwise the bytes are copied out before
// buf frees them.
Bytes Save(const TVLImagingAnnot& A) {
    std::unique_ptr<uint8_t[]> buf;
    int32_t len = -1;
    A.SaveToStandardBuffer(buf, len);
    if (len == 0) {
        EXPECT_EQ(buf, nullptr);
        return {};
    }
    return Bytes(buf.get(), buf.get() + len);
}

// Pins the screen resolution the font-height conversion uses.
class ScreenDPI {
public:
    // The members are initialised before the body runs, so they hold the old values by the time
    // the globals change. The destructor puts these back even when an ASSERT leaves the test
    // early.
    ScreenDPI(int32_t X, int32_t Y) : FX(gSystemDPIX), FY(gSystemDPIY) {
        gSystemDPIX = X;
        gSystemDPIY = Y;
    }
    ~ScreenDPI() {
        gSystemDPIX = FX;
        gSystemDPIY = FY;
    }

private:
    int32_t FX, FY;
};

// These constants serve both as input and as expected result. Some tests also write their numbers
// out, as the writer test does with the points and the text, so a change here may need one there.
const Mark kRect{6, 10, 20, 30, 40, {1, 2, 3}, {4, 5, 6}, 0, 2};
const Mark kLine{3, 5, 6, 50, 60, {0, 0, 255}, {}, 1, 3};
const Mark kText{7, 100, 110, 200, 150, {9, 8, 7}, {}, 0, 0, 10, "Arial"};
const Mark kImage{1, 0, 0, 1, 1};
const Mark kReference{2, 1, 1, 9, 9};
const Mark kOther{15, 7, 7, 8, 8};
// The last point has a negative x, so it lies left of the bounds; signs and points outside the
// bounds must survive.
const std::vector<plat::TPoint> kLinePoints{{0, 0}, {45, 54}, {-3, 7}};

// One block holding every kind this reader converts, in the given layout.
Bytes AllKinds(int32_t Flag) {
    BlockBuilder b(Flag);
    // The default records come before the first mark. Each mark then follows one pattern:
    // attributes, its own blocks, group and index.
    b.Named(2, "OiGroup", Text0("0")).Named(2, "OiIndex", Text0("1"));
    b.Attributes(kRect).GroupIndex(0);
    b.Attributes(kLine).Points(kLinePoints).GroupIndex(1);
    b.Attributes(kText).AnText(1000, "Hello\r\nworld").GroupIndex(2);
    b.Attributes(kImage).Rotation().Named(6, "OiDIB", SmallDIB()).GroupIndex(3);
    b.Attributes(kReference).Rotation().Named(6, "OiFilNam", Text0("/tmp/x.tif")).GroupIndex(4);
    b.Attributes(kOther).GroupIndex(5);
    return b.B;
}

// Compares what loading must leave untouched. The font height is not among it, because a text
// mark's height is rescaled: kText states 10 and gives 8 on a 96-dpi screen.
void ExpectMark(const TVLImagingObject& O, const Mark& M) {
    EXPECT_EQ(O.MarkType(), M.Type);
    EXPECT_EQ(O.Bounds(), (plat::TRect{M.Left, M.Top, M.Right, M.Bottom}));
    EXPECT_EQ(O.Color1(), M.Color1);
    EXPECT_EQ(O.Color2(), M.Color2);
    EXPECT_EQ(O.Highlighting(), M.Highlight != 0);
    EXPECT_EQ(O.LineWidth(), M.LineWidth);
    EXPECT_EQ(O.AttribInt(120), 0x0FF83F);
}

// The parameter is the header flag: 1, or 0 for the 16-bit layout.
class LayoutTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(LayoutTest, HandBuiltBlockGivesItsMarks) {
    ScreenDPI dpi(96, 96);
    TVLImagingAnnot a;
    Load(a, AllKinds(GetParam()));
    ASSERT_EQ(a.GetObjectsCount(), 6);

    ExpectMark(a.GetObject(0), kRect);
    EXPECT_TRUE(a.GetObject(0).Points.empty());

    ExpectMark(a.GetObject(1), kLine);
    EXPECT_EQ(a.GetObject(1).Points, kLinePoints);

    const TVLImagingObject& text = a.GetObject(2);
    EXPECT_EQ(text.MarkType(), 7);
    EXPECT_EQ(text.Text, "Hello\r\nworld");
    // Reads the face name as a C string from the raw record, so the zero after it must have
    // survived as well.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Attributes.data() + 76)), "Arial");
    // 10 at creation scale 1000 (72 dpi) on a 96-dpi screen: 7.5, halves to even
    EXPECT_EQ(text.FontHeight(), 8);

    const TVLImagingObject& image = a.GetObject(3);
    ASSERT_NE(image.Image, nullptr);
    ASSERT_EQ(image.Image->GetWidth(), 2);
    ASSERT_EQ(image.Image->GetHeight(), 2);
    // The DIB stores its bottom row first, but (0, 0) is the top-left pixel here: blue, from the
    // row stored last.
    EXPECT_EQ(image.Image->GetPixels(0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(image.Image->GetPixels(1, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(image.Image->GetPixels(0, 1), (TRGB{0, 0, 255}));
    EXPECT_EQ(image.Image->GetPixels(1, 1), (TRGB{255, 255, 255}));

    const TVLImagingObject& ref = a.GetObject(4);
    ExpectMark(ref, kReference);
    // The reference came with a rotation block and a file name; neither may turn up as a picture,
    // points or text.
    EXPECT_EQ(ref.Image, nullptr);
    EXPECT_TRUE(ref.Points.empty());
    EXPECT_TRUE(ref.Text.empty());

    EXPECT_EQ(a.GetObject(5).MarkType(), 15);
    // Indexes run from 0 to 5, and a step past either end must throw.
    EXPECT_THROW(a.GetObject(6), plat::EListError);
    EXPECT_THROW(a.GetObject(-1), plat::EListError);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, ::testing::Values(1, 0));

// A creation scale stands for 72000 / scale dpi. The height is multiplied by that and divided by
// the vertical screen resolution: {1000, 14, 96} gives 14 * 72 / 96 = 10.5, then 10; {600, -20,
// 96} gives -20 * 120 / 96 = -25, sign kept.
struct FontCase {
    int32_t CreationScale, Height, ScreenDPIY, Want;
};
// GoogleTest finds this function by the argument's type and prints the fields in place of the raw
// bytes, so it must stay in the namespace of FontCase.
void PrintTo(const FontCase& C, std::ostream* Os) {
    qmtest::PrintFields(*Os, "CreationScale", C.CreationScale, "Height", C.Height, "ScreenDPIY", C.ScreenDPIY, "Want",
                        C.Want);
}

class FontHeightTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontHeightTest, TextMarksTakeTheScreensScale) {
    const FontCase& c = GetParam();
    // The horizontal resolution stays at 96, so the case with a vertical 72 shows which one
    // counts: with 96 its height would be 12 * 72 / 96 = 9, not 12.
    ScreenDPI dpi(96, c.ScreenDPIY);
    Mark m = kText;
    m.FontHeight = c.Height;
    BlockBuilder b;
    b.Attributes(m).AnText(c.CreationScale, "x");
    TVLImagingAnnot a;
    Load(a, b.B);
    ASSERT_EQ(a.GetObjectsCount(), 1);
    EXPECT_EQ(a.GetObject(0).FontHeight(), c.Want);
}

INSTANTIATE_TEST_SUITE_P(Scales, FontHeightTest,
                         ::testing::Values(FontCase{1000, 14, 96, 10},  // 10.5: halves to even
                                           FontCase{750, 12, 96, 12},   // made on a 96-dpi screen
                                           FontCase{1000, 12, 72, 12}, FontCase{600, -20, 96, -25},  // 120 dpi to 96
                                           FontCase{0, 12, 96, 12}));  // no scale: unchanged

// A caller that wants a fresh set must call Clear first. A zero length with a valid pointer, and a
// null pointer with a nonzero length, both leave the set as it was.
TEST(ImagingAnnot, LoadingAppendsAndAZeroLengthDoesNothing) {
    TVLImagingAnnot a;
    const Bytes block = BlockBuilder().Attributes(kRect).B;
    Load(a, block);
    Load(a, block);
    EXPECT_EQ(a.GetObjectsCount(), 2);
    a.LoadFromStandardBuffer(block.data(), 0);
    a.LoadFromStandardBuffer(nullptr, 100);
    EXPECT_EQ(a.GetObjectsCount(), 2);
    a.Clear();
    EXPECT_EQ(a.GetObjectsCount(), 0);
}

// No marks means no bytes at all, not even the header and the default records.
TEST(ImagingAnnot, EmptySetSavesNothing) {
    TVLImagingAnnot a;
    EXPECT_TRUE(Save(a).empty());
}

// The input has no default, group or index records, so the writer must supply them itself, with
// the mark numbered from 0 and the header flag set to 1.
TEST(ImagingAnnot, OneHollowRectangleSavesByteForByte) {
    const Mark rect{5, 1, 2, 3, 4, {10, 20, 30}, {}, 0, 1};
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(rect).B);
    ASSERT_EQ(a.GetObjectsCount(), 1);

    BlockBuilder want;
    want.Named(2, "OiGroup", Text0("0")).Named(2, "OiIndex", Text0("1"));
    want.Attributes(rect).GroupIndex(0);
    EXPECT_EQ(Save(a), want.B);
}

// The writer's block of each kind, read back with a small walker of this test.
struct SavedBlock {
    int32_t RecordType;
    // Empty for an attribute record, which has no name.
    std::string Name;
    Bytes Data;
};

// Reads the flag 1 layout only, where named data starts 20 bytes into its record: 8 for type and
// size, 8 for the name, 4 for the data size. The stated sizes must be right, so give it saved
// output and not damaged blocks.
std::vector<SavedBlock> Walk(const Bytes& B) {
    std::vector<SavedBlock> r;
    auto get = [&](size_t at) {
        return int32_t(uint32_t(B[at]) | uint32_t(B[at + 1]) << 8 | uint32_t(B[at + 2]) << 16 |
                       uint32_t(B[at + 3]) << 24);
    };
    size_t pos = 8;
    while (pos + 8 <= B.size()) {
        const int32_t type = get(pos), size = get(pos + 4);
        if (type == 5) {
            EXPECT_EQ(size, 164);
            r.push_back({5, "", Bytes(B.begin() + pos + 8, B.begin() + pos + 8 + 164)});
            pos += 8 + 164;
            continue;
        }
        EXPECT_EQ(size, 12);
        // A name of eight characters, such as OiAnoDat, has no terminator, so the length has to be
        // capped at 8.
        const std::string name(reinterpret_cast<const char*>(&B[pos + 8]),
                               strnlen(reinterpret_cast<const char*>(&B[pos + 8]), 8));
        const int32_t n = get(pos + 16);
        r.push_back({type, name, Bytes(B.begin() + pos + 20, B.begin() + pos + 20 + n)});
        pos += 20 + size_t(n);
    }
    // A difference means trailing bytes or a size that does not fit its data.
    EXPECT_EQ(pos, B.size());
    return r;
}

TEST(ImagingAnnot, WriterBlocksFollowTheMarkKind) {
    // The two resolutions differ so that swapped axes would show: the text scale 750 is 72000 /
    // 96, from the vertical one, while the rotation block lists 120, 96, 120, 96.
    ScreenDPI dpi(120, 96);
    TVLImagingAnnot a;
    Load(a, AllKinds(1));
    const std::vector<SavedBlock> blocks = Walk(Save(a));

    Bytes points;
    for (int32_t v : {3, 3, 0, 0, 45, 54, -3, 7}) Put32(points, v);
    Bytes text;
    // The text was loaded with scale 1000 but is saved with 750, because its height now fits the
    // pinned screen.
    for (int32_t v : {0, 1000, 750, 12}) Put32(text, v);
    const Bytes hello = Text0("Hello\r\nworld");
    text.insert(text.end(), hello.begin(), hello.end());
    Bytes rotation;
    // The loaded block had 200 in the last four places; the writer states the current screen
    // instead.
    for (int32_t v : {1, 1000, 120, 96, 120, 96}) Put32(rotation, v);
    rotation.resize(56, 0);

    // After the two default blocks: per mark its attributes, its own blocks, group and index.
    const std::vector<std::pair<std::string, Bytes>> want = {{"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("1")},
                                                             {"", {}},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("0")},
                                                             {"", {}},
                                                             {"OiAnoDat", points},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("1")},
                                                             {"", {}},
                                                             {"OiAnText", text},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("2")},
                                                             {"", {}},
                                                             {"OiAnoDat", rotation},
                                                             {"OiDIB", {}},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("3")},
                                                             {"", {}},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("4")},  // a reference keeps no blocks
                                                             {"", {}},
                                                             {"OiGroup", Text0("0")},
                                                             {"OiIndex", Text0("5")}};
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // The first two records are defaults; after them an empty expected name stands for an
        // attribute record. For those only type, name and position are checked, not the 164 bytes.
        EXPECT_EQ(blocks[i].RecordType, i < 2 ? 2 : want[i].first.empty() ? 5 : 6);
        EXPECT_EQ(blocks[i].Name, want[i].first);
        if (want[i].first == "OiDIB") {
            // a packed DIB of the 2 x 2 picture: a 40-byte header, then 2 rows of 8 bytes
            ASSERT_GE(blocks[i].Data.size(), 40u + 16u);
            // These are the lowest bytes of header size, width and height. A height of -2, for
            // top-down rows, would show FE instead of 2.
            EXPECT_EQ(blocks[i].Data[0], 40);
            EXPECT_EQ(blocks[i].Data[4], 2);
            EXPECT_EQ(blocks[i].Data[8], 2);
        } else if (!want[i].first.empty()) {
            EXPECT_EQ(blocks[i].Data, want[i].second);
        }
    }
}

// An ASSERT in here ends only this helper; the calling test goes on.
void ExpectSameMarks(TVLImagingAnnot& A, TVLImagingAnnot& B) {
    ASSERT_EQ(A.GetObjectsCount(), B.GetObjectsCount());
    for (int32_t i = 0; i < A.GetObjectsCount(); ++i) {
        SCOPED_TRACE(i);
        const TVLImagingObject& x = A.GetObject(i);
        const TVLImagingObject& y = B.GetObject(i);
        EXPECT_EQ(x.Attributes, y.Attributes);
        EXPECT_EQ(x.Points, y.Points);
        EXPECT_EQ(x.Text, y.Text);
        ASSERT_EQ(x.Image == nullptr, y.Image == nullptr);
        // Both pictures are null at this point, by the check above.
        if (!x.Image) continue;
        ASSERT_EQ(x.Image->GetWidth(), y.Image->GetWidth());
        ASSERT_EQ(x.Image->GetHeight(), y.Image->GetHeight());
        for (int32_t py = 0; py < x.Image->GetHeight(); ++py)
            for (int32_t px = 0; px < x.Image->GetWidth(); ++px)
                EXPECT_EQ(x.Image->GetPixels(px, py), y.Image->GetPixels(px, py));
    }
}

// Starts from the 16-bit layout. With the screen pinned, the first load turns height 10 into 8,
// the save states scale 750, and the second load gives 8 * 96 / 96 = 8, so the raw attribute
// records can be compared whole.
TEST(ImagingAnnot, SaveThenLoadGivesTheSameMarks) {
    ScreenDPI dpi(96, 96);
    TVLImagingAnnot a, b;
    Load(a, AllKinds(0));
    Load(b, Save(a));
    ExpectSameMarks(a, b);
}

// SaveToStream writes nothing even for a full set, and loading from that empty stream must leave
// the set empty.
TEST(ImagingAnnot, StreamFormCarriesNoMarks) {
    TVLImagingAnnot a, b;
    Load(a, AllKinds(1));
    plat::TMemoryStream s;
    a.SaveToStream(s);
    EXPECT_EQ(s.Size(), 0);
    b.LoadFromStream(s);
    EXPECT_EQ(b.GetObjectsCount(), 0);
}

TEST(ImagingAnnot, AssignMakesAnIndependentCopy) {
    TVLImagingAnnot src, copy;
    Load(src, AllKinds(1));
    Load(copy, BlockBuilder().Attributes(kOther).Attributes(kOther).B);  // replaced by Assign
    copy.Assign(src);
    ExpectSameMarks(src, copy);

    // Changes one piece of each kind of data in the copy: record, points, text and picture. Any of
    // them shared with the source would show below. Offset 4 is the left edge.
    copy.GetObject(0).SetAttribInt(4, 999);
    copy.GetObject(1).Points[0].X = 77;
    copy.GetObject(2).Text = "changed";
    copy.GetObject(3).Image->SetPixels_vl24RGB(0, 0, TRGB{1, 1, 1});
    EXPECT_EQ(src.GetObject(0).Bounds().Left, kRect.Left);
    EXPECT_EQ(src.GetObject(1).Points, kLinePoints);
    EXPECT_EQ(src.GetObject(2).Text, "Hello\r\nworld");
    EXPECT_EQ(src.GetObject(3).Image->GetPixels(0, 0), (TRGB{255, 0, 0}));

    // Assigning a set to itself must not clear the marks before they are copied.
    src.Assign(src);
    EXPECT_EQ(src.GetObjectsCount(), 6);
}

// Hostile blocks: a sound first mark, then a second one broken in one way (or followed by broken
// data). The parse stops at the fault; the first mark stays, the one being read does not appear.
struct HostileCase {
    const char* Name;
    std::function<Bytes()> Make;
    int32_t WantMarks;
};
void PrintTo(const HostileCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

// The flag sets the header and the layout of the first mark only; Rest goes in as it is and must
// already fit that layout.
Bytes FirstMarkThen(const Bytes& Rest, int32_t Flag = 1) {
    BlockBuilder b(Flag);
    b.Attributes(kRect).GroupIndex(0);
    return b.Raw(Rest).B;
}

// Named blocks come out in the flag 1 layout. For a 16-bit block use this for attributes alone,
// which are the same in both.
Bytes SecondMark(const Mark& M, const std::function<void(BlockBuilder&)>& Blocks) {
    BlockBuilder b;
    b.Attributes(M);
    Blocks(b);
    return Bytes(b.B.begin() + 8, b.B.end());  // without the block header
}

Bytes AttributesOf(const Mark& M) {
    return SecondMark(M, [](BlockBuilder&) {});
}

Bytes Then(Bytes A, const Bytes& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// Like Named, but the size field says StatedSize whatever Data holds, and the 16-bit layout's
// extra bytes are left out.
Bytes NamedRaw(const std::string& Name, int32_t StatedSize, const Bytes& Data) {
    Bytes r;
    Put32(r, 6);
    Put32(r, 12);
    r.insert(r.end(), 8, 0);  // the name, padded with zeros
    std::copy_n(Name.begin(), std::min<size_t>(Name.size(), 8), r.end() - 8);
    Put32(r, StatedSize);
    r.insert(r.end(), Data.begin(), Data.end());
    return r;
}

Bytes LyingDIB() {
    Bytes d = SmallDIB();
    // At 8 bytes a row the header asks for 8000 bytes, while 16 follow it.
    Set32(d, 8, 1000);  // 1000 rows stated, 2 present
    return d;
}

const HostileCase kHostile[] = {
    {"record header cut",
     [] {
         // Five of the eight header bytes. The kOther mark in front is whole, yet only one mark is
         // expected: a mark still being read is given up together with the damaged record after
         // it.
         return FirstMarkThen(Then(AttributesOf(kOther), {5, 0, 0, 0, 164}));
     },
     1},
    {"attribute record cut",
     [] {
         Bytes r = SecondMark(kText, [](BlockBuilder&) {});
         // Leaves the record header and 100 of the 164 bytes. The mark before it is dropped too,
         // so the mere start of a new attribute record does not finish the previous mark.
         r.resize(8 + 100);
         return FirstMarkThen(Then(AttributesOf(kOther), r));
     },
     1},
    {"block data past the end",
     [] {
         return FirstMarkThen(SecondMark(kLine, [](BlockBuilder& b) { b.Raw(NamedRaw("OiAnoDat", 4000, {1, 2})); }));
     },
     1},
    {"block size negative",
     [] { return FirstMarkThen(SecondMark(kLine, [](BlockBuilder& b) { b.Raw(NamedRaw("OiAnoDat", -8, {})); })); }, 1},
    {"block name cut",
     [] {
         // Ends two characters into the name, before there is a data size to read.
         return FirstMarkThen(Then(AttributesOf(kOther), {6, 0, 0, 0, 12, 0, 0, 0, 'O', 'i'}));
     },
     1},
    {"point count overflows",
     [] {
         Bytes d;
         // 2147483647 points of 8 bytes come to 17179869176 bytes. Kept to 32 bits that is -8, and
         // 0 with the 8 bytes of counts added, which a plain size comparison would let through.
         Put32(d, 0x7FFFFFFF);
         Put32(d, 0x7FFFFFFF);
         Put32(d, 1), Put32(d, 2);
         return FirstMarkThen(SecondMark(kLine, [&](BlockBuilder& b) { b.Named(6, "OiAnoDat", d); }));
     },
     1},
    {"point count negative",
     [] {
         Bytes d;
         Put32(d, 1);
         // Only the second count is bad, so checking the first alone is not enough.
         Put32(d, -1);
         return FirstMarkThen(SecondMark(kLine, [&](BlockBuilder& b) { b.Named(6, "OiAnoDat", d); }));
     },
     1},
    {"point list shorter than its counts",
     [] { return FirstMarkThen(SecondMark(kLine, [](BlockBuilder& b) {
              // Three bytes are too few even for the first count.
              b.Named(6, "OiAnoDat", {2, 0, 0});
          })); }, 1},
    {"text without terminator",
     [] {
         Bytes d;
         for (int32_t v : {0, 1000, 750, 3}) Put32(d, v);
         // The text fills the block to its last byte. The group record behind it starts with 06
         // 00, so a search for the terminator that ran on would find a zero there; it has to end
         // with the block.
         d.insert(d.end(), {'a', 'b', 'c'});
         return FirstMarkThen(SecondMark(kText, [&](BlockBuilder& b) { b.Named(6, "OiAnText", d).GroupIndex(1); }));
     },
     1},
    {"text block shorter than its header",
     [] { return FirstMarkThen(SecondMark(kText, [](BlockBuilder& b) {
              b.Named(6, "OiAnText", {0, 0, 0, 0, 0});
          })); },
     1},
    {"picture header lies",
     [] { return FirstMarkThen(SecondMark(kImage, [](BlockBuilder& b) { b.Named(6, "OiDIB", LyingDIB()); })); }, 1},
    {"picture header cut",
     [] {
         Bytes d = SmallDIB();
         // Keeps the dimensions and the bit depth but loses the second half of the 40-byte header
         // and the pixels.
         d.resize(20);
         return FirstMarkThen(SecondMark(kImage, [&](BlockBuilder& b) { b.Named(6, "OiDIB", d); }));
     },
     1},
    {"unknown record past the end",
     [] {
         // An unknown record is skipped by its stated size, here 0x2710 or 10000, with one byte
         // left in the block.
         return FirstMarkThen(Then(AttributesOf(kOther), {9, 0, 0, 0, 0x10, 0x27, 0, 0, 1}));
     },
     1},
    {"broken first mark",
     [] {
         BlockBuilder b;
         b.Attributes(kLine).Raw(NamedRaw("OiAnoDat", 100, {}));
         return b.B;
     },
     0},
    {"16-bit layout cut inside the extra bytes",
     [] {
         // The second record has its name and size, 20 bytes, and then two of the four extra
         // bytes, so those need a length check of their own.
         return FirstMarkThen(
             Then(AttributesOf(kOther), {6, 0, 0, 0, 12, 0, 0, 0, 'O', 'i', 'G', 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0}), 0);
     },
     1},
    {"unknown format flag", [] { return BlockBuilder(7).Attributes(kRect).Attributes(kRect).B; }, 0},
    {"shorter than the header", [] { return Bytes{0, 0, 0, 0, 1, 0}; }, 0},
};

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

// Load must return normally: damage shortens the result and raises nothing.
TEST_P(HostileTest, StopsCleanlyWithTheMarksReadSoFar) {
    TVLImagingAnnot a;
    EXPECT_NO_THROW(Load(a, GetParam().Make()));
    ASSERT_EQ(a.GetObjectsCount(), GetParam().WantMarks);
    if (GetParam().WantMarks > 0) ExpectMark(a.GetObject(0), kRect);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique:
// "record header cut" becomes record_header_cut, and two cases must not differ in punctuation
// alone.
INSTANTIATE_TEST_SUITE_P(Blocks, HostileTest, ::testing::ValuesIn(kHostile), [](const auto& Info) {
    std::string n = Info.param.Name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST(ImagingAnnot, EveryTruncationGivesAPrefixOfTheMarks) {
    for (int32_t flag : {1, 0}) {
        const Bytes full = AllKinds(flag);
        TVLImagingAnnot whole;
        Load(whole, full);
        // Cuts after each number of bytes from none to one short of the end, so the cut falls
        // between records, inside headers and inside data.
        for (size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            TVLImagingAnnot cut;
            ASSERT_NO_THROW(Load(cut, Bytes(full.begin(), full.begin() + n)));
            ASSERT_LE(cut.GetObjectsCount(), whole.GetObjectsCount());
            // (a text mark cut off before its text block keeps its unconverted font height)
            for (int32_t i = 0; i < cut.GetObjectsCount(); ++i) {
                EXPECT_EQ(cut.GetObject(i).MarkType(), whole.GetObject(i).MarkType());
                EXPECT_EQ(cut.GetObject(i).Bounds(), whole.GetObject(i).Bounds());
            }
        }
    }
}

TEST(ImagingAnnot, UnknownRecordIsSkippedBySize) {
    BlockBuilder b;
    // Type 9 has three data bytes and the next record starts right after them, with no padding to
    // a multiple of four.
    b.Attributes(kRect).Raw({9, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}).Attributes(kOther);
    TVLImagingAnnot a;
    Load(a, b.B);
    ASSERT_EQ(a.GetObjectsCount(), 2);
    EXPECT_EQ(a.GetObject(1).MarkType(), 15);
}

// ---------------------------------------------------------------------------------------------
// Drawing

constexpr TRGB kWhite{255, 255, 255};

// Fills with Color, so despite the name the ground is white only by default.
std::unique_ptr<TVLBitmap> WhiteBitmap(int32_t W, int32_t H, TRGB Color = kWhite) {
    auto b = std::make_unique<TVLBitmap>(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, Color);
    return b;
}

// Every pixel: Inside(x, y) ? InColor : OutColor.
void ExpectPixels(TVLBitmap& B, const std::function<bool(int32_t, int32_t)>& Inside, TRGB InColor, TRGB OutColor) {
    // Walks the whole bitmap, so a stray pixel outside the shape fails just like a missing one
    // inside.
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB want = Inside(x, y) ? InColor : OutColor;
            const TRGB got = B.GetPixels(x, y);
            // The components are cast to int because a stream would print the bytes as characters.
            EXPECT_EQ(got, want) << "pixel " << x << "," << y << " got " << int(got.r) << "," << int(got.g) << ","
                                 << int(got.b);
        }
}

TEST(ImagingAnnotDraw, FilledRectangleCoversItsBoundsInclusive) {
    const TRGB red{0, 0, 255};
    storagetest::TempFiles files;
    // Every storage kind is drawn with and without antialiasing against one expectation: edges on
    // whole pixels must not soften.
    for (TVLLocation where : {vlMemory, vlFile, vlTBitmap})
        for (bool antialias : {false, true}) {
            SCOPED_TRACE(storagetest::LocationName(where) + std::string(antialias ? " antialiased" : ""));
            // corners given right-to-left and bottom-to-top: drawn ordered
            const Mark m{6, 6, 5, 2, 3, red};
            TVLImagingAnnot a;
            Load(a, BlockBuilder().Attributes(m).B);
            auto bmp = storagetest::MakeBitmap(where, 12, 10, vl24RGB);
            bmp->Fill(double(plat::clWhite));
            a.DrawToBitmap(*bmp, antialias);
            ExpectPixels(
                *bmp, [](int32_t x, int32_t y) { return x >= 2 && x <= 6 && y >= 3 && y <= 5; }, red, kWhite);
        }
}

struct LineCase {
    const char* Name;
    plat::TPoint A, B;  // absolute ends
    int32_t Width;
    std::function<bool(int32_t, int32_t)> Inside;
};
void PrintTo(const LineCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

const LineCase kLines[] = {
    {"horizontal", {1, 2}, {8, 2}, 1, [](int32_t x, int32_t y) { return y == 2 && x >= 1 && x <= 8; }},
    {"vertical upwards", {3, 8}, {3, 1}, 1, [](int32_t x, int32_t y) { return x == 3 && y >= 1 && y <= 8; }},
    {"diagonal", {1, 1}, {7, 7}, 1, [](int32_t x, int32_t y) { return x == y && x >= 1 && x <= 7; }},
    {"anti-diagonal", {8, 0}, {0, 8}, 1, [](int32_t x, int32_t y) { return x + y == 8; }},
    // a width-3 stroke with round ends: pixel centres within 1.5 of the segment
    {"thick", {3, 4}, {7, 4}, 3, [](int32_t x, int32_t y) { return (y >= 3 && y <= 5 && x >= 2 && x <= 8); }},
    // the same on a diagonal: (x - y)^2 / 2 <= 2.25 along the segment, discs of radius 1.5 at the ends
    {"thick diagonal",
     {2, 2},
     {7, 7},
     3,
     [](int32_t x, int32_t y) {
         const int32_t s = x + y;  // position along the diagonal, 4 .. 14 between the ends
         // Before the first end only its disc counts. Squared distances between pixel centres are
         // whole numbers, so a limit of 2.25 is the same as 2.
         if (s < 4) return (x - 2) * (x - 2) + (y - 2) * (y - 2) <= 2;
         if (s > 14) return (x - 7) * (x - 7) + (y - 7) * (y - 7) <= 2;
         // The limit (x - y)^2 <= 4.5 comes down to 4 for whole numbers, that is, at most two
         // pixels off the diagonal.
         return (x - y) * (x - y) <= 4;
     }},
    {"past the edges", {-50, 3}, {60, 3}, 1, [](int32_t, int32_t y) { return y == 3; }},
};

class LineDrawTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineDrawTest, StraightLineIsDrawnPixelForPixel) {
    const LineCase& c = GetParam();
    const TRGB blue{255, 0, 0};
    // bounds are the ordered ends; the points are stored relative to the bounds' left-top
    Mark m{3, std::min(c.A.X, c.B.X), std::min(c.A.Y, c.B.Y), std::max(c.A.X, c.B.X), std::max(c.A.Y, c.B.Y), blue};
    m.LineWidth = c.Width;
    TVLImagingAnnot a;
    // For the vertical case, (3, 8) to (3, 1), the bounds start at (3, 1) and the points become
    // (0, 7) and (0, 0), so the direction of the stroke is kept.
    Load(a, BlockBuilder().Attributes(m).Points({{c.A.X - m.Left, c.A.Y - m.Top}, {c.B.X - m.Left, c.B.Y - m.Top}}).B);
    auto bmp = WhiteBitmap(10, 10);
    a.DrawToBitmap(*bmp, false);
    ExpectPixels(*bmp, c.Inside, blue, kWhite);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineDrawTest, ::testing::ValuesIn(kLines), [](const auto& Info) {
    std::string n = Info.param.Name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(ImagingAnnotDraw, AntialiasedDiagonalCoversItsNeighboursByAQuarter) {
    // With 2 x 2 samples a one-pixel diagonal from (1,1) to (7,7) covers its own pixels wholly and
    // one sample of each side neighbour between the ends: 255 moved a quarter of the way to 0.
    Mark m{3, 1, 1, 7, 7, {0, 0, 0}};
    m.LineWidth = 1;
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).Points({{0, 0}, {6, 6}}).B);
    auto bmp = WhiteBitmap(9, 9);
    a.DrawToBitmap(*bmp, true);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const bool on = x == y && x >= 1 && x <= 7;
            // Side neighbours count only between the ends: (1, 2) does, (0, 1) and (7, 8) do not.
            const bool side = std::abs(x - y) == 1 && std::min(x, y) >= 1 && std::max(x, y) <= 7;
            // Three quarters of 255 is 191.25, stored as 191.
            const uint8_t want = on ? 0 : side ? 191 : 255;
            EXPECT_EQ(bmp->GetPixels(x, y), (TRGB{want, want, want})) << x << "," << y;
        }
}

TEST(ImagingAnnotDraw, FreehandLineJoinsItsPointsAndHighlightIsHalfTransparent) {
    // an L: (1,1) -> (6,1) -> (6,5), black and highlighted over white
    Mark m{4, 1, 1, 6, 5, {0, 0, 0}};
    m.Highlight = 1;
    m.LineWidth = 1;
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).Points({{0, 0}, {5, 0}, {5, 4}}).B);
    auto bmp = WhiteBitmap(8, 7);
    // The corner (6, 1) belongs to both segments. Blended once for each it would go from 128 to
    // about 64, so the segments must count as one shape.
    a.DrawToBitmap(*bmp, false);
    // 255 moved toward 0 by 127/255 of the way, the corner pixel only once
    ExpectPixels(
        *bmp, [](int32_t x, int32_t y) { return (y == 1 && x >= 1 && x <= 6) || (x == 6 && y >= 1 && y <= 5); },
        TRGB{128, 128, 128}, kWhite);
}

TEST(ImagingAnnotDraw, HighlightedRectangleKeepsWhatItsColourKeeps) {
    const TRGB yellow{0, 255, 255};
    const TRGB ground{200, 100, 50};
    Mark m{6, 1, 1, 3, 2, yellow};
    m.Highlight = 1;
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).B);
    auto bmp = WhiteBitmap(5, 4, ground);
    // Unlike the highlighted line, nothing is mixed half and half here; that would leave blue near
    // 100 and raise the other two components.
    a.DrawToBitmap(*bmp, false);
    // the blue component goes, the others stay
    ExpectPixels(
        *bmp, [](int32_t x, int32_t y) { return x >= 1 && x <= 3 && y >= 1 && y <= 2; }, TRGB{0, 100, 50}, ground);
}

TEST(ImagingAnnotDraw, HollowRectangleIsAFrameOfItsLineWidth) {
    const TRGB green{0, 255, 0};
    Mark m{5, 1, 1, 8, 7, green};
    m.LineWidth = 2;
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).B);
    auto bmp = WhiteBitmap(10, 9);
    a.DrawToBitmap(*bmp, false);
    ExpectPixels(
        *bmp,
        [](int32_t x, int32_t y) {
            const bool in = x >= 1 && x <= 8 && y >= 1 && y <= 7;
            // The frame grows inward: two pixels on each side of 1..8 by 1..7 leave 3..6 by 3..5
            // untouched.
            const bool inner = x >= 3 && x <= 6 && y >= 3 && y <= 5;
            return in && !inner;
        },
        green, kWhite);
}

TEST(ImagingAnnotDraw, NotesFillTheirBackgroundAndTextKindsDrawNoShape) {
    struct KindCase {
        int32_t Type, Highlight;
        bool Fills;
    };
    const TRGB color{10, 200, 30};
    for (const KindCase& c :
         {KindCase{10, 0, true}, KindCase{10, 1, true}, KindCase{7, 0, false}, KindCase{8, 0, false},
          KindCase{9, 1, false}, KindCase{2, 0, false}, KindCase{15, 0, false}}) {
        SCOPED_TRACE(c.Type);
        Mark m{c.Type, 1, 1, 3, 2, color};
        m.Highlight = c.Highlight;
        TVLImagingAnnot a;
        // Each kind gets a text block, yet no expected bitmap shows a trace of the text.
        Load(a, BlockBuilder().Attributes(m).AnText(750, "note").B);
        auto bmp = WhiteBitmap(5, 4);
        a.DrawToBitmap(*bmp, false);
        // Over white, the rule for highlighted rectangles would also give the plain colour, so the
        // highlighted note shows only that it is not mixed half and half.
        ExpectPixels(
            *bmp, [&](int32_t x, int32_t y) { return c.Fills && x >= 1 && x <= 3 && y >= 1 && y <= 2; }, color, kWhite);
    }
}

TEST(ImagingAnnotDraw, EmbeddedImageFillsItsBounds) {
    // the 2 x 2 picture stretched to 4 x 4 at (1, 1)
    Mark m{1, 1, 1, 4, 4};
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).Named(6, "OiDIB", SmallDIB()).B);
    ASSERT_EQ(a.GetObjectsCount(), 1);
    auto bmp = WhiteBitmap(6, 6, TRGB{7, 7, 7});
    a.DrawToBitmap(*bmp, false);
    // Listed top row first, the reverse of the stored order.
    const TRGB quad[2][2] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool in = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            // Pixels 1 and 2 map to source 0, and 3 and 4 to source 1, so each source pixel must
            // give a solid 2 x 2 patch without smoothing.
            const TRGB want = in ? quad[(y - 1) / 2][(x - 1) / 2] : TRGB{7, 7, 7};
            EXPECT_EQ(bmp->GetPixels(x, y), want) << x << "," << y;
        }
}

TEST(ImagingAnnotDraw, OtherPixelFormatsAreDrawnThroughAColourCopy) {
    Mark m{6, 1, 1, 2, 2, {0, 0, 0}};
    TVLImagingAnnot a;
    Load(a, BlockBuilder().Attributes(m).B);
    TVLBitmap bmp(4, 4, vl8g);
    bmp.Fill(255);
    a.DrawToBitmap(bmp, false);
    // The caller's bitmap must keep its own format, whatever copy was painted in between.
    ASSERT_EQ(bmp.GetPixelFormat(), vl8g);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(bmp.GetPixels_vl8(x, y), (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 0 : 255) << x << "," << y;
}

}  // namespace
}  // namespace velbrin
