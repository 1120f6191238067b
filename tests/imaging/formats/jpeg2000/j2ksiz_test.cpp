// The codestream's declared geometry, read from its SIZ marker segment ahead of the decoder: the
// JP2 box walk to the codestream, and the limits on picture size, tiles and components.
#include "imaging/formats/jpeg2000/j2ksiz.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/jpeg2000/j2kcodec.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {
namespace {

// Builds JPEG 2000 codestreams and JP2 boxes byte by byte, with no encoder, and checks what
// J2KReadSiz and J2KSizRefusal make of them. SizCodestream turns a TSizFields into bytes through
// SizPutBE, SizBox and SizConcat wrap those in boxes, and ReadSizOf feeds the result to
// J2KReadSiz. Reading and judging are separate steps: J2KReadSiz fills a TJ2KSiz or says why it
// can't, then J2KSizRefusal weighs those values against the byte count. In both, an empty string
// means success. The last test sends such bytes through J2KReadStream to see the refusal reach the
// caller.
void SizPutBE(std::vector<uint8_t>& Out, uint64_t V, int Bytes) {
    for (int i = Bytes - 1; i >= 0; --i) Out.push_back(uint8_t(V >> (8 * i)));
}

// The eight sizes stand in the order the SIZ segment stores them, so a brace list reads like the
// segment. Tests that stop after eight values get three components and a correct segment length.
struct TSizFields {
    uint32_t Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz;
    uint32_t Csiz = 3;
    int32_t LsizChange = 0;  // added to the segment's right length
};

// SOC, a SIZ segment of the fields (8-bit components, not sub-sampled), then zeros up to Total bytes.
std::vector<uint8_t> SizCodestream(const TSizFields& F, size_t Total) {
    std::vector<uint8_t> Out = {0xFF, 0x4F, 0xFF, 0x51};
    // Lsiz counts itself but not the marker: 38 fixed bytes plus 3 for each component, so 47 for
    // three. The sum is signed so that LsizChange may also shorten it; just the low 16 bits are
    // written.
    SizPutBE(Out, uint64_t(38 + 3 * int64_t(F.Csiz) + F.LsizChange), 2);
    // Rsiz, the capabilities field, which must be present to keep the sizes at their offsets.
    SizPutBE(Out, 0, 2);
    for (uint32_t v : {F.Xsiz, F.Ysiz, F.XOsiz, F.YOsiz, F.XTsiz, F.YTsiz, F.XTOsiz, F.YTOsiz}) SizPutBE(Out, v, 4);
    SizPutBE(Out, F.Csiz, 2);
    // Stops before a component entry that would pass Total, so a large Csiz can be declared
    // without its entries. The 42 bytes before the entries are written whatever Total is, and a
    // smaller Total doesn't cut them.
    for (uint32_t c = 0; c < F.Csiz && Out.size() + 3 <= Total; ++c) Out.insert(Out.end(), {7, 1, 1});
    if (Out.size() < Total) Out.resize(Total, 0);
    return Out;
}

// The length field counts the 8 bytes of length and type too, so an empty box says 8. Type must
// have at least four characters; just the first four are used.
std::vector<uint8_t> SizBox(const char* Type, const std::vector<uint8_t>& Contents) {
    std::vector<uint8_t> Out;
    SizPutBE(Out, Contents.size() + 8, 4);
    Out.insert(Out.end(), Type, Type + 4);
    Out.insert(Out.end(), Contents.begin(), Contents.end());
    return Out;
}

std::vector<uint8_t> SizConcat(std::initializer_list<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> Out;
    for (const auto& p : Parts) Out.insert(Out.end(), p.begin(), p.end());
    return Out;
}

// The signature box that opens a JP2 file: length 12, its type, then four fixed content bytes.
const std::vector<uint8_t> kJP2Signature = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Reads the segment of Bytes behind four other bytes of a stream.
std::string ReadSizOf(const std::vector<uint8_t>& Bytes, bool JP2, TJ2KSiz& Siz) {
    plat::TMemoryStream Stream;
    // With the image starting at offset 4, a reader that took offsets from the start of the stream
    // instead of its current position would fail.
    Stream.WriteBuffer("lead", 4);
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Stream.SetPosition(4);
    std::string Why = J2KReadSiz(Stream, JP2, Siz);
    // Checked after failed reads as well as good ones, since the decoder has to start from the
    // same place afterwards.
    EXPECT_EQ(Stream.Position(), 4) << "the position is put back";
    return Why;
}

TEST(J2KSiz, IsFoundInACodestreamAndBehindTheBoxesOfAJP2File) {
    // The eight sizes all differ, so two fields read in the wrong order would show. The grid is
    // valid: the first tile spans 990 to 1006 across and 496 to 504 down, and so contains the
    // picture's origin at 1000, 500.
    const TSizFields F{1037, 523, 1000, 500, 16, 8, 990, 496, 3};
    const std::vector<uint8_t> Stream = SizCodestream(F, 300);
    std::vector<uint8_t> LongForm = {0, 0, 0, 1, 'j', 'p', '2', 'c'};  // a 64-bit box length
    // A length of 1 moves the real length into 8 bytes after the type, making the header 16 bytes:
    // 300 + 16 = 316.
    SizPutBE(LongForm, Stream.size() + 16, 8);
    LongForm.insert(LongForm.end(), Stream.begin(), Stream.end());
    std::vector<uint8_t> ToTheEnd = {0, 0, 0, 0, 'j', 'p', '2', 'c'};  // length 0: up to the end
    ToTheEnd.insert(ToTheEnd.end(), Stream.begin(), Stream.end());
    // Boxes to be stepped over by their lengths. The jp2h contents are filler, so the walk can't
    // depend on them.
    const std::vector<uint8_t> Header =
        SizConcat({kJP2Signature, SizBox("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0}),
                   SizBox("jp2h", std::vector<uint8_t>(45, 1)), SizBox("xml ", {'<', 'a', '/', '>'})});
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool JP2;
        int64_t CodestreamBytes;
    };
    // The uuid box after jp2c makes the expected 300 come from the box's length; counting to the
    // end of the stream would give 328.
    const Case Cases[] = {
        {"codestream", Stream, false, 300},
        {"jp2c box", SizConcat({Header, SizBox("jp2c", Stream), SizBox("uuid", std::vector<uint8_t>(20))}), true, 300},
        {"jp2c box with a 64-bit length", SizConcat({Header, LongForm}), true, 300},
        {"jp2c box up to the end", SizConcat({Header, ToTheEnd}), true, 300},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJ2KSiz Siz;
        ASSERT_EQ(ReadSizOf(C.Bytes, C.JP2, Siz), "");
        EXPECT_EQ(Siz.Lsiz, 47u);
        EXPECT_EQ(Siz.Xsiz, 1037u);
        EXPECT_EQ(Siz.Ysiz, 523u);
        EXPECT_EQ(Siz.XOsiz, 1000u);
        EXPECT_EQ(Siz.YOsiz, 500u);
        EXPECT_EQ(Siz.XTsiz, 16u);
        EXPECT_EQ(Siz.YTsiz, 8u);
        EXPECT_EQ(Siz.XTOsiz, 990u);
        EXPECT_EQ(Siz.YTOsiz, 496u);
        EXPECT_EQ(Siz.Csiz, 3u);
        EXPECT_EQ(Siz.CodestreamBytes, C.CodestreamBytes);
        EXPECT_EQ(J2KSizRefusal(Siz, int64_t(C.Bytes.size()), 1 << 16), "");
    }
    // A codestream box that claims more than the file holds counts what is there.
    std::vector<uint8_t> Cut = SizConcat({Header, SizBox("jp2c", Stream)});
    // The jp2c box is last, so the cut takes 100 of the codestream's 300 bytes while the box still
    // claims 308 with its header.
    Cut.resize(Cut.size() - 100);
    TJ2KSiz Siz;
    ASSERT_EQ(ReadSizOf(Cut, true, Siz), "");
    EXPECT_EQ(Siz.CodestreamBytes, 200);
}

TEST(J2KSiz, ADamagedWayToTheSegmentSaysWhy) {
    const std::vector<uint8_t> Stream = SizCodestream({37, 23, 0, 0, 37, 23, 0, 0, 3}, 200);
    std::vector<uint8_t> ShortBox = SizBox("ftyp", {});
    // Byte 3 is the low byte of the big-endian length. The value 4 is used because 0 and 1 have
    // meanings of their own: up to the end, and a 64-bit length.
    ShortBox[3] = 4;  // shorter than its own 8-byte header
    std::vector<uint8_t> PastTheEnd = SizBox("jp2h", std::vector<uint8_t>(500));
    // The box claims 508 bytes and 100 are left, so its end lies beyond the stream.
    PastTheEnd.resize(100);
    std::vector<uint8_t> NotSiz = Stream;
    NotSiz[3] = 0x52;  // COD where SIZ must stand
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool JP2;
        const char* Reason;
    };
    // The 41-byte cut leaves one byte of the two in Csiz. In the last case the uuid box supplies
    // enough further bytes to fill a segment, so the reader must stop at the end of the jp2c box,
    // not at the end of the stream.
    const Case Cases[] = {
        {"no jp2c box", SizConcat({kJP2Signature, SizBox("ftyp", {}), SizBox("xml ", {})}), true,
         "holds no codestream"},
        {"a box past the end", SizConcat({kJP2Signature, PastTheEnd}), true, "holds no codestream"},
        {"a box shorter than its header", SizConcat({kJP2Signature, ShortBox, SizBox("jp2c", Stream)}), true,
         "shorter than its own header"},
        {"no SIZ after SOC", NotSiz, false, "SOC and SIZ markers"},
        {"cut inside SIZ", std::vector<uint8_t>(Stream.begin(), Stream.begin() + 41), false,
         "ends inside its SIZ marker segment"},
        {"jp2c box cut inside SIZ",
         SizConcat({kJP2Signature, SizBox("jp2c", std::vector<uint8_t>(Stream.begin(), Stream.begin() + 30)),
                    SizBox("uuid", std::vector<uint8_t>(40))}),
         true, "ends inside its SIZ marker segment"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TJ2KSiz Siz;
        const std::string Why = ReadSizOf(C.Bytes, C.JP2, Siz);
        EXPECT_NE(Why.find(C.Reason), std::string::npos) << Why;
    }
    // Thousands of empty boxes before the codestream are not walked to their end.
    std::vector<uint8_t> Many = kJP2Signature;
    for (int i = 0; i < 5000; ++i) {
        const std::vector<uint8_t> Empty = SizBox("free", {});
        Many.insert(Many.end(), Empty.begin(), Empty.end());
    }
    // The codestream is intact but stands as box 5002, after the signature and 5000 empty boxes,
    // so the limit on the walk is what hides it.
    Many = SizConcat({Many, SizBox("jp2c", Stream)});
    TJ2KSiz Siz;
    EXPECT_NE(ReadSizOf(Many, true, Siz).find("among its first 4096 boxes"), std::string::npos);
}

TEST(J2KSiz, DeclarationsBeyondTheLimitsOrTheDataAreRefused) {
    struct Case {
        const char* Name;
        TSizFields Fields;
        size_t Bytes;
        const char* Reason;  // nullptr: allowed
    };
    // Where several limits could apply, the expected text also fixes which is reported. 256 x 256
    // is 65536 tiles, one more than 16-bit tile numbering allows, and 1 << 20 bytes exceed the
    // 917504 needed at 14 a tile. With 20 components the minimum is 20 bytes a tile, hence 2000
    // for 100 tiles. A first tile from 2 to 10 misses a picture starting at 10. For tile sizes of
    // 2^32 - 1, rounding up in 32 bits would wrap: 37 + 4294967294 gives 35, and so no tiles
    // instead of one.
    const Case Cases[] = {
        {"one tile", {37, 23, 0, 0, 37, 23, 0, 0}, 200, nullptr},
        {"tiles and offsets", {1037, 523, 1000, 500, 16, 8, 990, 496}, 300, nullptr},
        // 3 x 3 tiles of 14 bytes at the least: 126 bytes.
        {"as many tiles as the data holds", {24, 24, 0, 0, 8, 8, 0, 0}, 126, nullptr},
        {"one tile more than the data holds",
         {24, 24, 0, 0, 8, 8, 0, 0},
         125,
         "3 x 3 tiles of 3 components, more than its 125 bytes"},
        {"the reproducer's grid",
         {32768, 32768, 0, 0, 129, 129, 0, 0},
         216,
         "declared size 32768 x 32768 exceeds what the data can hold"},
        {"the reproducer's tiles with data for the pixels",
         {32768, 32768, 0, 0, 129, 129, 0, 0},
         20000,
         "255 x 255 tiles of 3 components, more than its 20000 bytes"},
        {"more tiles than can be numbered",
         {4096, 4096, 0, 0, 16, 16, 0, 0},
         1 << 20,
         "256 x 256 tiles, more than a codestream can number"},
        {"a column of too many tiles", {1, 65536, 0, 0, 1, 1, 0, 0}, 1 << 20, "1 x 65536 tiles"},
        {"20 components of 100 tiles",
         {100, 100, 0, 0, 10, 10, 0, 0, 20},
         1999,
         "10 x 10 tiles of 20 components, more than its 1999 bytes"},
        {"20 components of 100 tiles, room for them", {100, 100, 0, 0, 10, 10, 0, 0, 20}, 2000, nullptr},
        // The decoder's state: 8704 bytes a tile and 1100 a component of it, 12004 for three
        // components; 32 MiB (33554432 bytes) whatever the size, 64 bytes a codestream byte beyond.
        {"the fuzzed file's 4096 tiles of 16",
         {1024, 1024, 0, 0, 16, 16, 0, 0},
         57360,
         "64 x 64 tiles of 3 components, whose decoder state (46 MB) is more than its 57360 bytes justify"},
        // 2795 x 12004 = 33551180 bytes, 2796 x 12004 = 33563184; 14 bytes a tile: 39130 and 39144.
        {"as many tiles as the state allowed to any codestream", {2795, 1, 0, 0, 1, 1, 0, 0}, 39130, nullptr},
        {"a tile more", {2796, 1, 0, 0, 1, 1, 0, 0}, 39144, "2796 x 1 tiles of 3 components, whose decoder state"},
        // 4096 x 12004 = 49168384 = 64 x 768256.
        {"4096 tiles in a codestream that justifies them", {1024, 1024, 0, 0, 16, 16, 0, 0}, 768256, nullptr},
        {"a byte less", {1024, 1024, 0, 0, 16, 16, 0, 0}, 768255, "more than its 768255 bytes justify"},
        {"no components", {37, 23, 0, 0, 37, 23, 0, 0, 0}, 200, "declares 0 components"},
        {"16385 components", {37, 23, 0, 0, 37, 23, 0, 0, 16385}, 60000, "declares 16385 components"},
        {"segment length not of its components",
         {37, 23, 0, 0, 37, 23, 0, 0, 3, 3},
         200,
         "length 50 does not fit its 3 components"},
        {"empty area", {37, 23, 37, 0, 37, 23, 0, 0}, 200, "empty picture area"},
        {"tile width 0", {37, 23, 0, 0, 0, 23, 0, 0}, 200, "tile grid does not cover the picture"},
        {"tile origin past the picture's", {37, 23, 5, 5, 8, 8, 6, 0}, 200, "tile grid does not cover the picture"},
        {"first tile before the picture", {37, 23, 10, 0, 8, 8, 2, 0}, 200, "tile grid does not cover the picture"},
        {"tile sizes of 2^32 - 1", {37, 23, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, 200, nullptr},
        {"the largest picture", {32768, 32768, 0, 0, 32768, 32768, 0, 0}, 1 << 15, nullptr},
        {"beyond the largest picture", {32769, 32768, 0, 0, 32768, 32768, 0, 0}, 1 << 20, "exceeds the limit"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::vector<uint8_t> Bytes = SizCodestream(C.Fields, C.Bytes);
        TJ2KSiz Siz;
        // Even impossible declarations, such as 0 components or a wrong segment length, must read
        // without complaint here; refusing them is left to J2KSizRefusal.
        ASSERT_EQ(ReadSizOf(Bytes, false, Siz), "");
        const std::string Why = J2KSizRefusal(Siz, int64_t(Bytes.size()), 1 << 16);
        if (C.Reason)
            EXPECT_NE(Why.find(C.Reason), std::string::npos) << Why;
        else
            EXPECT_EQ(Why, "");
    }
}

// The reader refuses such a header itself, with the same reason, before the decoder sees it.
TEST(J2KSiz, TheReaderRefusesBeforeDecoding) {
    // 20000 bytes get past the check of picture size against data, which 216 bytes fail, so the
    // tile count is the reason expected: 32768 / 129 rounds up to 255 each way.
    const std::vector<uint8_t> Bytes = SizCodestream({32768, 32768, 0, 0, 129, 129, 0, 0}, 20000);
    plat::TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    // Writing left the position at the end, and the reader starts from the current position.
    Stream.SetPosition(0);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    // Progress holds just a pointer to the flag, so Abort must outlive the read. The refusal comes
    // back through this flag and AbortReason, not as a return value.
    Progress.AbortFlag = &Abort;
    TVLBitmap Bitmap;
    TIOParamsVals Params(nullptr);
    J2KReadStream(Stream, Bitmap, Params, Progress, /*Preview=*/true);
    EXPECT_TRUE(Abort);
    EXPECT_NE(Progress.AbortReason.find("255 x 255 tiles"), std::string::npos) << Progress.AbortReason;
    // A width still at 0 shows that the declared 32768 was not passed on to the caller.
    EXPECT_EQ(Params.Width, 0);
}

}  // namespace
}  // namespace velbrin
