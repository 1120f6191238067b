/*
 * Checks that a parameter record written to a stream comes back with its stored values, and that a
 * refused stream leaves the record untouched. ChangeEverything moves fields off their defaults,
 * through their keys or directly, Save and Load carry the bytes through a memory stream, and
 * Snapshot turns a record into a list of texts. Snapshot puts one text per key first, in the order
 * of VLPropertyKeyNames, and the round trip test relies on that to map an index back to its key.
 * The version zero stream is put together by hand with RecordBytes, so its reading is checked
 * without help from the writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "imaging/metadata/vlpropertykeys.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Keys whose fields the stored form leaves out: the EXIF and GPS metadata, XMP, and values that
// describe the last read rather than options.
bool StoredKey(const std::string& K) {
    // A key listed here is neither changed by ChangeEverything nor compared after loading, so a
    // stored field added to the list by mistake would go untested.
    static const std::set<std::string> NotStored = {
        "XMP_INFO",    "ISNATIVEPIXELFORMAT",         "JPEG_SCALE_USED", "JPEG_WARNINGTOT", "JPEG_WARNINGCODE",
        "FILETYPESTR", "TIFF_ENABLEADJUSTORIENTATION"};
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return K.rfind("EXIF_", 0) != 0 && NotStored.count(K) == 0;
}

// A value unlike the default text: flips 0/1, moves numbers, renames texts.
std::string OtherValue(const std::string& Key, const std::string& Default) {
    if (Key == "TGA_DATE") return "2001-02-03";
    // Two commas mark a colour written as red, green and blue.
    if (std::count(Default.begin(), Default.end(), ',') == 2) return "1,2,3";
    int32_t I;
    // Whole numbers go before fractions because "75" would parse as a fraction as well. The
    // results stay within 0 and 1, so they also suit flags and enumerations: "75" becomes "0" and
    // "0" becomes "1".
    if (plat::TryStrToInt(Default, I)) return I == 0 ? "1" : "0";
    double D;
    // Exact in binary, so the text is the same after storing and reading.
    if (plat::TryStrToFloat(Default, D)) return "2.25";
    // The key is part of the text, so two text fields stored in each other's place do not compare
    // equal.
    return "text of " + Key;
}

std::vector<uint8_t> Save(TIOParamsVals& P) {
    plat::TMemoryStream S;
    P.SaveToStream(S);
    const auto* B = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(B, B + S.Size());
}

// An exception from the loader passes through to the caller; the tests of damaged streams count on
// it.
void Load(TIOParamsVals& P, const std::vector<uint8_t>& Bytes) {
    plat::TMemoryStream S;
    S.Write(Bytes.data(), int64_t(Bytes.size()));
    S.SetPosition(0);
    P.LoadFromStream(S);
}

// The record as text: every key, the keyless stored fields and the lists.
std::vector<std::string> Snapshot(TIOParamsVals& P) {
    std::vector<std::string> Out;
    // These lines must stay first and complete, unstored keys included, because their index is
    // used to look up the key.
    for (const auto& K : VLPropertyKeyNames()) Out.push_back(K + "=" + P.GetProperty(K));
    // Bounded by the count and by the vector, whichever ends first. An entry is read by its key
    // with the index appended, as in COLORMAPITEM0.
    for (int i = 0; i < P.ColorMapCount && size_t(i) < P.ColorMap.size(); ++i)
        Out.push_back("map" + P.GetProperty("COLORMAPITEM" + std::to_string(i)));
    // The texts follow one another without their counts. A lost or added entry still shows, as it
    // changes the length of the whole snapshot.
    for (const auto* L : {&P.GIF_Comments, &P.PNG_TextKeys, &P.PNG_TextValues, &P.PXM_Comments})
        for (int i = 0; i < L->Count(); ++i) Out.push_back((*L)[i]);
    for (const auto& S : P.ICO_Sizes) Out.push_back(std::to_string(S.cx) + "x" + std::to_string(S.cy));
    for (int32_t B : P.ICO_BitCount) Out.push_back(std::to_string(B));
    for (int32_t V : {int32_t(P.GIF_Action), P.AVI_FrameCount, P.AVI_FrameDelayTime, int32_t(P.BMPRAW_ChannelOrder),
                      int32_t(P.BMPRAW_Planes), P.BMPRAW_RowAlign, P.BMPRAW_HeaderSize, P.JPEG_MarkerList->GetCount(),
                      P.IPTC_Info->GetCount()})
        Out.push_back(std::to_string(V));
    for (int i = 0; i < P.IPTC_Info->GetCount(); ++i) Out.push_back(P.IPTC_Info->GetStrings(i));
    return Out;
}

// Every stored field away from its default: through its key where it has one, directly otherwise.
void ChangeEverything(TIOParamsVals& P) {
    TIOParamsVals Defaults(nullptr);
    for (const auto& K : VLPropertyKeyNames()) {
        // COLORMAPITEM needs an index after its name, so it cannot be set here like the others;
        // the colour map is filled directly below.
        if (!StoredKey(K) || VLPropertyKeyReadOnly(K) || K == "COLORMAPITEM") continue;
        P.SetProperty(K, OtherValue(K, Defaults.GetProperty(K)));
    }
    // Page indices are one value set through any of six keys; give the last one a value of its own.
    P.SetProperty("CUR_IMAGEINDEX", "4");
    // Direct assignments come after the loop, so they stand over whatever a key has set in the
    // same field.
    P.FileName = "picture.tif";
    P.FileType = 3;
    P.ColorMap = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
    P.ColorMapCount = 2;
    P.TIFF_ImageCount = 9;
    P.GIF_ImageCount = 8;
    P.GIF_Comments.Add("comment");
    P.GIF_Action = ioGIF_RestorePrev;
    P.PNG_TextKeys.Add("Title");
    P.PNG_TextValues.Add("A title");
    P.PXM_Comments.Add("pxm");
    // Single elements away from the front of their arrays, so that an array stored from a wrong
    // start or cut short is noticed.
    P.ICO_Sizes[3] = {48, 32};
    P.ICO_BitCount[15] = 24;
    P.AVI_FrameCount = 12;
    P.AVI_FrameDelayTime = 40;
    P.BMPRAW_ChannelOrder = coBGR;
    P.BMPRAW_Planes = plPlanar;
    P.BMPRAW_RowAlign = 32;
    P.BMPRAW_HeaderSize = 54;
    const uint8_t Payload[] = {'a', 'b', 'c'};
    P.JPEG_MarkerList->AddMarker(0xE5, Payload, 3);
    P.IPTC_Info->AddStringItem(2, 120, "caption");
}

}  // namespace

TEST(ParamsStream, EveryStoredFieldSurvivesSaveAndLoad) {
    TIOParamsVals Defaults(nullptr), Source(nullptr);
    ChangeEverything(Source);
    for (const auto& K : VLPropertyKeyNames())
        if (StoredKey(K) && K != "COLORMAPITEM" && K != "FILETYPE") {
            // Without this check a field that never left its default would pass the round trip
            // even if it was not stored at all.
            EXPECT_NE(Source.GetProperty(K), Defaults.GetProperty(K)) << K << " kept its default";
        }

    const std::vector<uint8_t> Bytes = Save(Source);
    ASSERT_GE(Bytes.size(), 4u);
    EXPECT_EQ(Bytes[0], 30);
    // The version is a four-byte number with its low byte first, so 30 is stored as 30, 0, 0, 0.
    EXPECT_EQ(Bytes[1] | Bytes[2] | Bytes[3], 0);

    TIOParamsVals Loaded(nullptr);
    Load(Loaded, Bytes);
    const auto Want = Snapshot(Source), Got = Snapshot(Loaded);
    // Stops before the loop, which indexes both lists with the same number.
    ASSERT_EQ(Want.size(), Got.size());
    // Indices below the number of keys belong to keys, and the unstored ones among them are passed
    // over; all later lines are stored fields and are compared without exception.
    for (size_t i = 0; i < Want.size(); ++i)
        if (i >= VLPropertyKeyNames().size() || StoredKey(VLPropertyKeyNames()[i])) {
            EXPECT_EQ(Got[i], Want[i]);
        }
    // The snapshot holds only the number of markers, so type and data are compared here, once the
    // count proves that index 0 exists.
    ASSERT_EQ(Loaded.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(Loaded.JPEG_MarkerList->GetMarkerType(0), 0xE5);
    EXPECT_EQ(std::memcmp(Loaded.JPEG_MarkerList->GetMarkerData(0), "abc", 3), 0);
}

// A current stream creates these objects even when the source had nothing in them: they are
// present but not valid. The version zero stream further down leaves ImagingAnnot null instead.
TEST(ParamsStream, AbsentProfilesAndAnnotationsComeBackEmpty) {
    TIOParamsVals Source(nullptr), Loaded(nullptr);
    Load(Loaded, Save(Source));
    ASSERT_NE(Loaded.ImagingAnnot, nullptr);
    ASSERT_NE(Loaded.InputICC, nullptr);
    ASSERT_NE(Loaded.OutputICC, nullptr);
    EXPECT_FALSE(Loaded.InputICC->IsValid());
    EXPECT_FALSE(Loaded.OutputICC->IsValid());
}

TEST(ParamsStream, TruncatedAndDamagedStreamsLeaveTheRecordAsItWas) {
    TIOParamsVals Source(nullptr);
    ChangeEverything(Source);
    const std::vector<uint8_t> Good = Save(Source);

    TIOParamsVals Target(nullptr);
    // Values of its own let the test tell a record left alone from one reset to its defaults.
    Target.SetProperty("JPEG_QUALITY", "33");
    Target.GIF_Comments.Add("kept");
    const auto Before = Snapshot(Target);

    // Every cut is shorter than the full record, from 0 bytes on, and has to be refused. The same
    // Target serves all of them, so a trace left by any cut would stay visible.
    for (size_t Cut = 0; Cut < Good.size(); Cut += 3) {
        std::vector<uint8_t> Short(Good.begin(), Good.begin() + std::ptrdiff_t(Cut));
        EXPECT_THROW(Load(Target, Short), plat::EReadError) << "cut at " << Cut;
        ASSERT_EQ(Snapshot(Target), Before) << "cut at " << Cut;
    }

    // A fixed seed gives the same damage in every run, so a failing round can be repeated.
    std::mt19937 Random(39);
    int Refused = 0;
    for (int Round = 0; Round < 300; ++Round) {
        std::vector<uint8_t> Bad = Good;
        for (int k = 0; k < 4; ++k) Bad[Random() % Bad.size()] = uint8_t(Random());
        // A new record each round, because damage that hits only a value may load and change it.
        // It gets the same two settings as Target, which is why Before serves for the comparison.
        TIOParamsVals Victim(nullptr);
        Victim.SetProperty("JPEG_QUALITY", "33");
        Victim.GIF_Comments.Add("kept");
        try {
            Load(Victim, Bad);
        } catch (const plat::EReadError&) {
            // An exception of another type is not caught and fails the test.
            ++Refused;
            ASSERT_EQ(Snapshot(Victim), Before) << "round " << Round;
        }
    }
    // Not each damaged stream has to be refused, since a changed number or letter can still be
    // valid, but some must be.
    EXPECT_GT(Refused, 0);

    // A foreign stream: a negative version, and a huge string length.
    std::vector<uint8_t> Foreign = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW(Load(Target, Foreign), plat::EReadError);
    // Version 30, then a string length of 2147483647 with one byte behind it.
    Foreign = {30, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x'};
    EXPECT_THROW(Load(Target, Foreign), plat::EReadError);
    EXPECT_EQ(Snapshot(Target), Before);
}

namespace {

// Builds a stream by hand in the order of the calls; each method returns the object so that the
// fields can be chained.
struct RecordBytes {
    std::vector<uint8_t> B;
    RecordBytes& I32(int32_t V) {
        // Low byte first: 300 is written as 2C 01 00 00. The detour over the unsigned type keeps
        // the shift free of sign bits.
        for (int i = 0; i < 4; ++i) B.push_back(uint8_t(uint32_t(V) >> (8 * i)));
        return *this;
    }
    RecordBytes& U8(uint8_t V) {
        B.push_back(V);
        return *this;
    }
    RecordBytes& Str(const std::string& S) {
        // The length in bytes goes first and no terminator follows; an empty text is four zero
        // bytes.
        I32(int32_t(S.size()));
        B.insert(B.end(), S.begin(), S.end());
        return *this;
    }
    // Stored as blue, green, red: Rgb(10, 20, 30) gives the bytes 30, 20, 10.
    RecordBytes& Rgb(uint8_t R, uint8_t G, uint8_t Bl) { return U8(Bl).U8(G).U8(R); }
};

}  // namespace

// The first version: FileType in one byte, eight bytes of its own at the icon and cursor places,
// and none of the later fields, which keep their values.
TEST(ParamsStream, VersionZeroStreamIsRead) {
    RecordBytes S;
    S.I32(0).Str("old.pcx").U8(5);
    S.I32(4).I32(1).I32(10).I32(20).I32(72).I32(96);
    // The count of the colour map comes before its entries, and exactly that many have to follow.
    S.I32(2).Rgb(10, 20, 30).Rgb(40, 50, 60);
    S.U8(5).I32(2).U8(3).I32(2).I32(11).I32(12);
    S.Str("doc").Str("").Str("page").I32(1).I32(4);
    S.Str("GIF87a").I32(1).I32(2).I32(3).I32(40);
    S.U8(1).Rgb(1, 2, 3).U8(1);
    S.I32(100).I32(50).Rgb(4, 5, 6).I32(49);
    S.U8(1).I32(55).U8(2).U8(1).I32(10).U8(1);
    S.I32(3).U8(0).U8(2).U8(1);
    // Sixteen bytes, eight for each place. They are not zero, so a loader that took them for
    // values would miss the zeros expected below.
    for (int i = 0; i < 16; ++i) S.U8(0xAA);  // the icon and cursor places
    S.U8(1).Rgb(7, 8, 9).U8(2).I32(9);

    TIOParamsVals P(nullptr);
    // Set beforehand to tell two outcomes apart: the image count is absent from this version and
    // keeps its 6, while the icon and cursor values set to 5 have to come back as 0.
    P.TIFF_ImageCount = 6;
    P.ICO_ImageIndex = 5;
    P.CUR_ImageIndex = P.CUR_XHotSpot = P.CUR_YHotSpot = 5;
    P.GIF_Comments.Add("kept");
    const uint8_t Payload[] = {1};
    P.JPEG_MarkerList->AddMarker(0xE2, Payload, 1);
    P.IPTC_Info->AddStringItem(2, 5, "kept");

    plat::TMemoryStream M;
    M.Write(S.B.data(), int64_t(S.B.size()));
    M.SetPosition(0);
    P.LoadFromStream(M);
    EXPECT_EQ(M.Position(), M.Size());

    const std::pair<const char*, const char*> Expected[] = {
        {"FILENAME", "old.pcx"},
        {"FILETYPE", "5"},
        {"BITSPERSAMPLE", "4"},
        {"DPIY", "96"},
        {"COLORMAPCOUNT", "2"},
        {"COLORMAPITEM1", "40,50,60"},
        {"TIFF_COMPRESSION", "5"},
        {"TIFF_IMAGEINDEX", "2"},
        {"TIFF_PHOTOMETINTEPRET", "3"},
        {"TIFF_YPOS", "12"},
        {"TIFF_PAGENAME", "page"},
        {"TIFF_PAGECOUNT", "4"},
        {"GIF_VERSION", "GIF87a"},
        {"GIF_DELAYTIME", "40"},
        {"GIF_TRANSPCOLOR", "1,2,3"},
        {"GIF_BACKGROUND", "4,5,6"},
        {"GIF_RATIO", "49"},
        {"JPEG_QUALITY", "55"},
        {"JPEG_DCTMETHOD", "2"},
        {"JPEG_SMOOTH", "10"},
        {"PCX_VERSION", "3"},
        {"BMP_VERSION", "2"},
        {"BMP_COMPRESSION", "1"},
        {"ICO_IMAGEINDEX", "0"},
        {"CUR_IMAGEINDEX", "0"},
        {"CUR_XHOTSPOT", "0"},
        {"CUR_YHOTSPOT", "0"},
        {"PNG_INTERLACED", "1"},
        {"PNG_BACKGROUND", "7,8,9"},
        {"PNG_FILTER", "2"},
        {"PNG_COMPRESSION", "9"},
        {"TIFF_IMAGECOUNT", "6"},
    };
    for (const auto& [Key, Value] : Expected) EXPECT_EQ(P.GetProperty(Key), Value) << Key;
    EXPECT_EQ(P.GIF_Comments.Count(), 1);
    EXPECT_EQ(P.JPEG_MarkerList->GetCount(), 1);
    EXPECT_EQ(P.IPTC_Info->GetCount(), 1);
    EXPECT_EQ(P.ImagingAnnot, nullptr);
}

TEST(ParamsStream, FileRoundTripReplacesTheFile) {
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("params.bin");
    // Longer than the saved record is expected to be: were the file written over without being
    // cut, its old tail would remain and the comparison fail.
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(5000, 0x55));
    TIOParamsVals Source(nullptr), Loaded(nullptr);
    Source.SetProperty("PDF_TITLE", "Report");
    Source.SaveToFile(Path);
    EXPECT_EQ(qmtest::ReadFileBytes(Path), Save(Source));
    Loaded.LoadFromFile(Path);
    EXPECT_EQ(Loaded.PDF_Title, "Report");
    EXPECT_THROW(Loaded.LoadFromFile(Dir.File("missing.bin")), plat::Exception);
}
