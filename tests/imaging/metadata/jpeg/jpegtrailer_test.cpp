// The trailers cataloguing tools append after a JPEG picture, read by their structure, and their
// edit: positions moved with the bytes before them, IPTC blocks replaced.
#include "imaging/metadata/jpeg/jpegtrailer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"

using namespace velbrin;

namespace {

using TBytes = std::vector<uint8_t>;

void Add(TBytes& To, const TBytes& What) { To.insert(To.end(), What.begin(), What.end()); }

void Add32(TBytes& B, uint32_t V, bool Little) {
    for (int k = 0; k < 4; ++k) B.push_back(uint8_t(V >> (8 * (Little ? k : 3 - k))));
}

TBytes Be32(uint32_t V) {
    TBytes B;
    Add32(B, V, false);
    return B;
}

std::unique_ptr<plat::TMemoryStream> TrailerStream(const TBytes& Data) {
    auto S = std::make_unique<plat::TMemoryStream>();
    S->Write(Data.data(), int64_t(Data.size()));
    S->SetPosition(0);
    return S;
}

// A picture the marker walk ends at its end-of-image marker: its scan data hold the five bytes
// that open an IPTC block and an FF D9 pair would, stuffed.
TBytes Picture() {
    return {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x1C, 0x02, 0x00, 0x00, 0x02, 0xFF, 0x00, 0xD9, 0x11, 0xFF, 0xD9};
}

// An IIM block: datasets of record 2 (number, text), no record version.
TBytes Iim(const std::vector<std::pair<uint8_t, std::string>>& Datasets) {
    TBytes B;
    for (const auto& [Number, Text] : Datasets) {
        B.insert(B.end(), {0x1C, 0x02, Number, uint8_t(Text.size() >> 8), uint8_t(Text.size() & 0xFF)});
        B.insert(B.end(), Text.begin(), Text.end());
    }
    return B;
}

// A FotoStation record: its data, then its footer.
TBytes FotoStationRecord(uint16_t Number, const TBytes& Data) {
    TBytes B = Data;
    B.insert(B.end(), {uint8_t(Number >> 8), uint8_t(Number & 0xFF)});
    Add(B, Be32(uint32_t(Data.size() + 10)));
    B.insert(B.end(), {0xA1, 0xB2, 0xC3, 0xD4});
    return B;
}

// An AFCP trailer starting at Start: its directory, an IPTC record, a preview record, the closing
// record.
TBytes Afcp(uint32_t Start, const TBytes& Iptc, bool Little) {
    const uint8_t Sign = Little ? '*' : '!';
    TBytes T = {'A', 'X', 'S', Sign};
    Add(T, Little ? TBytes{1, 0, 2, 0} : TBytes{0, 1, 0, 2});
    Add32(T, 0, Little);
    const uint32_t Values = Start + 36;
    T.insert(T.end(), {'I', 'P', 'T', 'C'});
    Add32(T, uint32_t(Iptc.size()), Little);
    Add32(T, Values, Little);
    T.insert(T.end(), {'P', 'r', 'V', 'w'});
    Add32(T, 4, Little);
    Add32(T, Values + uint32_t(Iptc.size()), Little);
    Add(T, Iptc);
    T.insert(T.end(), {1, 2, 3, 4, 'A', 'X', 'S', Sign});
    Add32(T, Start, Little);
    Add32(T, 0, Little);
    return T;
}

// The stream's bytes written through the edit in pieces of Piece bytes.
TBytes Edited(const TBytes& File, const TVLTrailerEdit& Edit, size_t Piece) {
    plat::TMemoryStream Out;
    for (size_t At = 0; At < File.size(); At += Piece)
        VLWriteWithTrailerEdit(Out, File.data() + At, std::min(Piece, File.size() - At), int64_t(At), Edit);
    TBytes B(size_t(Out.Size()));
    Out.SetPosition(0);
    Out.Read(B.data(), int64_t(B.size()));
    return B;
}

// An edit of every IPTC block into New.
auto EditInto(const TBytes& New) {
    return [New](const TBytes&, TBytes& Out) {
        Out = New;
        return true;
    };
}

}  // namespace

// A trailer is recognised by its structure, from the end of the file: FotoStation records (an IPTC
// block that opens with 2:80, no record version) and AFCP trailers, one before the other; a binary
// trailer that happens to hold the bytes a record version opens with, the picture's own bytes and
// a record whose size reaches into the picture are none.
TEST(JpegTrailers, AreRecognisedByTheirStructure) {
    const TBytes Block = Iim({{80, "byline"}, {120, "A caption"}});
    TBytes Foto = Picture();
    Foto.push_back(0);  // a byte no structure holds, as some writers leave one
    Add(Foto, FotoStationRecord(1, Block));
    Add(Foto, FotoStationRecord(2, TBytes(48, 7)));
    auto S = TrailerStream(Foto);
    TVLJpegTrailers T = VLReadJpegTrailers(*S);
    ASSERT_EQ(T.IPTC.size(), 1u);
    EXPECT_FALSE(T.IPTC[0].Afcp);
    EXPECT_EQ(T.IPTC[0].At, int64_t(Picture().size() + 1));
    EXPECT_EQ(VLReadTrailerIPTC(*S, T.IPTC[0]), Block);
    EXPECT_EQ(S->Position(), 0);

    TIOParamsVals Params(nullptr);
    VLLoadJpegTrailerIPTC(*S, Params);
    ASSERT_EQ(Params.IPTC_Info->GetCount(), 2);
    EXPECT_EQ(Params.IPTC_Info->GetStrings(Params.IPTC_Info->IndexOf(2, 120)), "A caption");

    // An AFCP trailer after the FotoStation records: both blocks, in the file's order.
    TBytes Both = Foto;
    Add(Both, Afcp(uint32_t(Foto.size()), Iim({{120, "Other"}}), true));
    T = VLReadJpegTrailers(*TrailerStream(Both));
    ASSERT_EQ(T.IPTC.size(), 2u);
    EXPECT_FALSE(T.IPTC[0].Afcp);
    EXPECT_TRUE(T.IPTC[1].Afcp);

    // A phone's binary trailer holding 1C 02 00 00 02, and the picture alone: no IPTC.
    TBytes Binary = Picture();
    Add(Binary, {0x00, 0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02, 0xFF, 0xD9, 'S', 'E', 'F', 'T'});
    EXPECT_TRUE(VLReadJpegTrailers(*TrailerStream(Binary)).IPTC.empty());
    EXPECT_TRUE(VLReadJpegTrailers(*TrailerStream(Picture())).IPTC.empty());
    // A footer whose record would start inside the picture.
    TBytes Reaching = Picture();
    Add(Reaching, FotoStationRecord(1, Block));
    Reaching[Reaching.size() - 7] += 20;
    EXPECT_TRUE(VLReadJpegTrailers(*TrailerStream(Reaching)).IPTC.empty());
}

// The positions of an AFCP trailer (its records' places, its directory's place in its closing
// record) move with the bytes before them and with a change of size of its IPTC block, in either
// byte order; written in pieces, a fix or a replaced block across them. A directory that is not
// where the closing record says refuses every edit.
TEST(JpegTrailers, AfcpPositionsMoveWithTheBytesBeforeThemAndTheIptcBlock) {
    for (const bool Little : {false, true}) {
        SCOPED_TRACE(Little ? "AXS*" : "AXS!");
        const TBytes Old = Iim({{120, "Old"}}), New = Iim({{120, "A longer caption"}});
        const uint32_t Start = uint32_t(Picture().size());
        TBytes File = Picture();
        Add(File, Afcp(Start, Old, Little));
        auto S = TrailerStream(File);
        // The bytes before it grow by 44.
        TVLTrailerEdit Edit;
        std::string Why;
        ASSERT_TRUE(VLPlanJpegTrailerEdit(*S, 44, nullptr, Edit, Why)) << Why;
        TBytes Expected = Picture();
        Add(Expected, Afcp(Start + 44, Old, Little));
        for (const size_t Piece : {size_t(7), size_t(1000)}) EXPECT_EQ(Edited(File, Edit, Piece), Expected);
        // And the IPTC block grows.
        ASSERT_TRUE(VLPlanJpegTrailerEdit(*S, 44, EditInto(New), Edit, Why)) << Why;
        Expected = Picture();
        Add(Expected, Afcp(Start + 44, New, Little));
        for (const size_t Piece : {size_t(7), size_t(1000)}) EXPECT_EQ(Edited(File, Edit, Piece), Expected);
        // Nothing moves: nothing changes.
        ASSERT_TRUE(VLPlanJpegTrailerEdit(*S, 0, nullptr, Edit, Why)) << Why;
        EXPECT_TRUE(Edit.Empty());

        TBytes Damaged = File;
        Damaged[Start] = 'B';
        EXPECT_FALSE(VLPlanJpegTrailerEdit(*TrailerStream(Damaged), 44, nullptr, Edit, Why));
        EXPECT_NE(Why.find("AFCP"), std::string::npos) << Why;
        EXPECT_FALSE(VLPlanJpegTrailerEdit(*TrailerStream(Damaged), 0, nullptr, Edit, Why));
    }
    TVLTrailerEdit Edit;
    std::string Why;
    EXPECT_TRUE(VLPlanJpegTrailerEdit(*TrailerStream(TBytes(200, 0)), 44, nullptr, Edit, Why));
    EXPECT_TRUE(Edit.Empty());
}

// An edited IPTC block of FotoStation records takes its record's place, the footer's size
// following; the records around it keep their bytes, and an AFCP trailer after them has its
// positions moved by the change.
TEST(JpegTrailers, FotoStationIptcBlockIsReplacedInItsRecord) {
    const TBytes Old = Iim({{80, "byline"}, {120, "Old"}}), New = Iim({{80, "byline"}, {120, "New caption"}});
    const TBytes Soft = FotoStationRecord(2, TBytes(48, 7));
    TBytes File = Picture(), Expected = Picture();
    Add(File, FotoStationRecord(1, Old));
    Add(File, Soft);
    Add(Expected, FotoStationRecord(1, New));
    Add(Expected, Soft);
    const uint32_t AfcpAt = uint32_t(File.size()), Grown = uint32_t(New.size() - Old.size());
    Add(File, Afcp(AfcpAt, Old, false));
    Add(Expected, Afcp(AfcpAt + Grown, New, false));
    TVLTrailerEdit Edit;
    std::string Why;
    ASSERT_TRUE(VLPlanJpegTrailerEdit(*TrailerStream(File), 0, EditInto(New), Edit, Why)) << Why;
    for (const size_t Piece : {size_t(5), size_t(4096)}) EXPECT_EQ(Edited(File, Edit, Piece), Expected);
    // A block the edit keeps is not replaced.
    ASSERT_TRUE(VLPlanJpegTrailerEdit(
        *TrailerStream(File), 0, [](const TBytes&, TBytes&) { return false; }, Edit, Why));
    EXPECT_TRUE(Edit.Empty());
}
