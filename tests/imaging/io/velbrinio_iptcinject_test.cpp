// "Save Changes" of IPTC datasets into the camera pictures: an edit changes exactly the edited
// datasets and the digest derived from them as exiftool and exiv2 read the files, an unchanged
// list leaves the file as it was, every other segment and image resource keeps its bytes, saves
// are stable and exiftool's validation finds nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vliptccharset.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"
#include "tests/imaging/metadata/jpegstructure.h"
#include "tests/support/exifreference.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// exiftool's readings (-j -a -G1 -n, every tag and the digest of the IPTC data as it is now) of
// the pictures of a folder, by file name.
std::map<std::string, exifref::TReading> Readings(const std::string& Folder) {
    return qmtest::ExiftoolReadings(Folder, "-a -G1 -n -All -CurrentIPTCDigest -ext jpg");
}

// exiftool's validation warnings and errors of the pictures of a folder, by file name.
std::map<std::string, std::set<std::string>> Validation(const std::string& Folder) {
    std::map<std::string, std::set<std::string>> Found;
    for (const auto& [File, Lines] : qmtest::ExiftoolValidation(Folder, "-ext jpg"))
        for (const std::string& Line : Lines)
            if (Line.rfind("[ExifTool]", 0) == 0) Found[File].insert(Line);
    return Found;
}

// exiv2's listing of every tag, one line each.
std::vector<std::string> Exiv2Lines(const std::string& File) { return qmtest::Exiv2Lines(File); }

bool StartsWithAny(const std::string& S, std::initializer_list<const char*> Prefixes) {
    for (const char* P : Prefixes)
        if (S.rfind(P, 0) == 0) return true;
    return false;
}

// The segments before the picture data other than APP13 and XMP, and the image resources of the
// Photoshop APP13 segments other than the IPTC (0x0404) and its digest (0x0425), as bytes.
std::vector<Bytes> KeptParts(const std::string& File) {
    const jpegtest::Structure S = jpegtest::Parse(qmtest::ReadFileBytes(File));
    std::vector<Bytes> Parts;
    for (const jpegtest::Segment& Seg : S.Segments) {
        if (jpegtest::IsXmp(Seg)) continue;  // its counterparts of the datasets follow them
        if (Seg.Marker != 0xED || !jpegtest::StartsWith(Seg.Payload, std::string("Photoshop 3.0\0", 14))) {
            Bytes Part = {Seg.Marker};
            Part.insert(Part.end(), Seg.Payload.begin(), Seg.Payload.end());
            Parts.push_back(Part);
            continue;
        }
        const Bytes& P = Seg.Payload;
        for (size_t Pos = 14; Pos + 12 <= P.size();) {
            size_t Name = 1 + size_t(P[Pos + 6]);
            Name += Name & 1;
            const size_t SizeAt = Pos + 6 + Name;
            if (SizeAt + 4 > P.size()) break;
            const size_t Size =
                size_t(P[SizeAt]) << 24 | size_t(P[SizeAt + 1]) << 16 | size_t(P[SizeAt + 2]) << 8 | P[SizeAt + 3];
            const size_t End = std::min(P.size(), SizeAt + 4 + Size + (Size & 1));
            const int Id = P[Pos + 4] << 8 | P[Pos + 5];
            if (Id != 0x0404 && Id != 0x0425) Parts.emplace_back(P.begin() + long(Pos), P.begin() + long(End));
            Pos = End;
        }
    }
    Parts.push_back(S.Tail);
    return Parts;
}

// Loads File's record, lets Edit change its IPTC list and injects it.
bool InjectIPTC(const std::string& File, const std::function<void(TVLIPTCInfoList&)>& Edit) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    if (Edit) Edit(*IO.Params().IPTC_Info);
    return IO.InjectJpegIPTC(File);
}

// The caption set, the keywords replaced by two new ones where the first of them stood.
void EditCaptionAndKeywords(TVLIPTCInfoList& L) {
    const int32_t Caption = L.IndexOf(2, 120);
    if (Caption >= 0)
        L.SetStrings(Caption, "Harbour at dawn");
    else
        L.AddStringItem(2, 120, "Harbour at dawn");
    int32_t At = L.IndexOf(2, 25);
    if (At < 0) At = L.GetCount();
    for (int32_t i = L.GetCount() - 1; i >= 0; --i)
        if (L.GetRecordNumber(i) == 2 && L.GetDataSet(i) == 25) L.DeleteItem(i);
    At = std::min(At, L.GetCount());
    L.InsertStringItem(At, 2, 25, "sea");
    L.InsertStringItem(At, 2, 25, "boats");
}

TEST(InjectJpegIPTC, CameraPicturesChangeExactlyTheEditedDatasets) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    std::vector<fs::path> Sources;
    for (const char* Folder : {"jpeg/camera", "jpeg/xmp"}) {
        const std::string Dir = qmtest::FixturePath(Folder);
        if (Dir.empty()) continue;
        for (const auto& E : fs::directory_iterator(Dir))
            if (E.path().extension() == ".jpg") Sources.push_back(E.path());
    }
    if (Sources.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;

    qmtest::TempDir Original, Same, Edited;
    for (const fs::path& Source : Sources) {
        const std::string Name = Source.filename().string();
        SCOPED_TRACE(Name);
        const Bytes Bytes0 = qmtest::ReadFileBytes(Source.string());
        for (const qmtest::TempDir* Dir : {&Original, &Same, &Edited}) qmtest::WriteFileBytes(Dir->File(Name), Bytes0);

        // the record's own list, saved twice: the file as it was
        for (int Save = 0; Save < 2; ++Save) {
            ASSERT_TRUE(InjectIPTC(Same.File(Name), nullptr));
            EXPECT_EQ(qmtest::ReadFileBytes(Same.File(Name)), Bytes0);
        }
        // edited, then saved again unchanged: the same bytes
        ASSERT_TRUE(InjectIPTC(Edited.File(Name), EditCaptionAndKeywords));
        const Bytes First = qmtest::ReadFileBytes(Edited.File(Name));
        EXPECT_NE(First, Bytes0);
        // every other segment, image resource and the picture data byte for byte
        EXPECT_EQ(KeptParts(Edited.File(Name)), KeptParts(Original.File(Name)));
        ASSERT_TRUE(InjectIPTC(Edited.File(Name), nullptr));
        EXPECT_EQ(qmtest::ReadFileBytes(Edited.File(Name)), First);
    }

    // Tags that follow from the edit or from the file system; the XMP counterparts of the edited
    // datasets, where the packet holds them.
    const std::set<std::string> Derived = {"SourceFile",
                                           "System:Directory",
                                           "System:FileSize",
                                           "System:FileModifyDate",
                                           "System:FileAccessDate",
                                           "System:FileInodeChangeDate",
                                           "IPTC:Caption-Abstract",
                                           "IPTC:Keywords",
                                           "Photoshop:IPTCDigest",
                                           "File:CurrentIPTCDigest",
                                           "XMP-dc:Description",
                                           "XMP-dc:Subject"};
    const auto Before = Readings(Original.Path()), After = Readings(Edited.Path());
    ASSERT_EQ(Before.size(), Sources.size());
    ASSERT_EQ(After.size(), Sources.size());
    for (const auto& [Name, Old] : Before) {
        SCOPED_TRACE(Name);
        const exifref::TReading& New = After.at(Name);
        std::set<std::string> Keys;
        for (const auto& KV : Old) Keys.insert(KV.first);
        for (const auto& KV : New) Keys.insert(KV.first);
        for (const std::string& Key : Keys) {
            if (!Derived.count(Key)) {
                EXPECT_EQ(exifref::Get(New, Key).value_or("(absent)"), exifref::Get(Old, Key).value_or("(absent)"))
                    << Key;
            }
        }
        EXPECT_EQ(exifref::Get(New, "IPTC:Caption-Abstract").value_or(""), "Harbour at dawn");
        EXPECT_EQ(exifref::Get(New, "IPTC:Keywords").value_or(""), "[\"boats\",\"sea\"]");
        // the counterparts the packet had read the new values (the keywords the file's datasets
        // had are gone from it, those only the packet had stay)
        if (exifref::Get(Old, "XMP-dc:Description")) {
            EXPECT_EQ(exifref::Get(New, "XMP-dc:Description").value_or(""), "Harbour at dawn");
        }
        if (exifref::Get(Old, "XMP-dc:Subject")) {
            EXPECT_EQ(exifref::Get(New, "XMP-dc:Subject").value_or(""), "[\"boats\",\"sea\"]");
        }
        // a digest the file had is refreshed, and none is made up
        const auto Digest = exifref::Get(New, "Photoshop:IPTCDigest");
        EXPECT_EQ(Digest.has_value(), exifref::Get(Old, "Photoshop:IPTCDigest").has_value());
        if (Digest) {
            EXPECT_EQ(*Digest, exifref::Get(New, "File:CurrentIPTCDigest").value_or("(absent)"));
        }

        // exiv2: every line but the edited datasets' as it was
        auto Kept = [](const std::vector<std::string>& Lines) {
            std::vector<std::string> Out;
            for (const std::string& L : Lines)
                if (!StartsWithAny(L, {"Iptc.Application2.Caption ", "Iptc.Application2.Keywords ",
                                       "Xmp.dc.description ", "Xmp.dc.subject "}))
                    Out.push_back(L);
            return Out;
        };
        const std::vector<std::string> OldLines = Exiv2Lines(Original.File(Name)),
                                       NewLines = Exiv2Lines(Edited.File(Name));
        EXPECT_EQ(Kept(NewLines), Kept(OldLines));
        std::multiset<std::string> Edits;
        for (const std::string& L : NewLines)
            if (StartsWithAny(L, {"Iptc.Application2.Caption ", "Iptc.Application2.Keywords "}))
                Edits.insert(L.substr(L.rfind("  ") + 2));
        EXPECT_EQ(Edits, (std::multiset<std::string>{"Harbour at dawn", "boats", "sea"}));
    }

    const auto WarningsBefore = Validation(Original.Path());
    for (const auto& [Name, Found] : Validation(Edited.Path()))
        for (const std::string& W : Found)
            EXPECT_TRUE(WarningsBefore.count(Name) && WarningsBefore.at(Name).count(W)) << Name << ": " << W;
}

// A camera picture whose XMP packet and IPTC datasets both hold a caption and keywords (one
// keyword only in the packet), with the Photoshop IPTC digest that tells readers they agree.
void MakeMwgPicture(const std::string& File) {
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    qmtest::CopyWritable(Fixture, File);
    ASSERT_EQ(qmtest::ExiftoolWrite(File,
                                    "-XMP-dc:Description=Old -XMP-dc:Subject=alpha -XMP-dc:Subject=xmp-only "
                                    "-IPTC:Caption-Abstract=Old -IPTC:Keywords=alpha -IPTCDigest=new"),
              0);
}

void EditCaptionAndAddKeyword(TVLIPTCInfoList& L) {
    L.SetStrings(L.IndexOf(2, 120), "New caption");
    L.AddStringItem(2, 25, "beta");
}

TEST(InjectJpegIPTC, XmpCounterpartsFollowTheDatasets) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("mwg.jpg");
    MakeMwgPicture(File);
    if (HasFatalFailure() || IsSkipped()) return;
    const auto Before = qmtest::ExiftoolStoredTags(File);
    const std::vector<uint8_t> XmpBefore = qmtest::ExiftoolBinary(File, "XMP");
    ASSERT_FALSE(XmpBefore.empty());

    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    EditCaptionAndAddKeyword(*IO.Params().IPTC_Info);
    ASSERT_TRUE(IO.InjectJpegIPTC(File)) << IO.AbortReason();

    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "New caption");
    EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -sep '; ' -MWG:Keywords"), "alpha; xmp-only; beta");
    const std::set<std::string> Allowed = {"IPTC:Caption-Abstract", "IPTC:Keywords",        "XMP-dc:Description",
                                           "XMP-dc:Subject",        "Photoshop:IPTCDigest", "File:CurrentIPTCDigest"};
    const auto After = qmtest::ExiftoolStoredTags(File);
    const std::set<std::string> Changed = qmtest::DumpDifferences(Before, After);
    for (const std::string& Tag : Changed) EXPECT_TRUE(Allowed.count(Tag)) << Tag;
    EXPECT_TRUE(Changed.count("XMP-dc:Description") && Changed.count("XMP-dc:Subject"));
    // the packet's padding took up the longer values; the record holds the packet written
    const std::vector<uint8_t> XmpAfter = qmtest::ExiftoolBinary(File, "XMP");
    EXPECT_EQ(XmpAfter.size(), XmpBefore.size());
    EXPECT_EQ(IO.Params().XMP_Info, std::string(XmpAfter.begin(), XmpAfter.end()));

    // saved twice, by the same record and by one read anew: the same bytes
    const Bytes Saved = qmtest::ReadFileBytes(File);
    ASSERT_TRUE(IO.InjectJpegIPTC(File));
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    ASSERT_TRUE(InjectIPTC(File, nullptr));
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);

    // the stream form does the same
    plat::TMemoryStream Source, Dest;
    const std::string Copy = Dir.File("copy.jpg");
    MakeMwgPicture(Copy);
    Source.LoadFromFile(Copy);
    TVelbrinIO StreamIO(nullptr);
    StreamIO.ParamsFromFile(Copy);
    EditCaptionAndAddKeyword(*StreamIO.Params().IPTC_Info);
    ASSERT_TRUE(StreamIO.InjectJpegIPTCStream(Source, Dest));
    Dest.SaveToFile(Copy);
    EXPECT_EQ(qmtest::ExiftoolValues(Copy, "-use MWG -MWG:Description"), "New caption");
    EXPECT_EQ(StreamIO.Params().XMP_Info, IO.Params().XMP_Info);
}

TEST(InjectJpegIPTC, PacketThatNoLongerFitsLeavesTheFile) {
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("full.jpg");
    MakeMwgPicture(File);
    if (HasFatalFailure() || IsSkipped()) return;
    // The packet without its padding, filled up to 20 bytes short of its segment's limit.
    const jpegtest::Structure S = jpegtest::Parse(qmtest::ReadFileBytes(File));
    ASSERT_TRUE(S.Valid);
    Bytes Out = {0xFF, 0xD8};
    for (const jpegtest::Segment& Seg : S.Segments) {
        Bytes Payload = Seg.Payload;
        if (jpegtest::IsXmp(Seg)) {
            std::string Packet(Payload.begin() + 29, Payload.end());
            Packet.erase(Packet.find("</x:xmpmeta>") + 12);
            const size_t Room = 65533 - 29 - Packet.size() - 20;
            ASSERT_GT(Room, 7u);
            Packet += "<!--" + std::string(Room - 7, 'x') + "-->";
            Payload.resize(29);
            Payload.insert(Payload.end(), Packet.begin(), Packet.end());
        }
        const Bytes Segment = jpegtest::MarkerSegment(Seg.Marker, Payload);
        Out.insert(Out.end(), Segment.begin(), Segment.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    qmtest::WriteFileBytes(File, Out);
    ASSERT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Description"), "Old");

    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    const std::string Packet = IO.Params().XMP_Info;
    EditCaptionAndAddKeyword(*IO.Params().IPTC_Info);
    EXPECT_FALSE(IO.InjectJpegIPTC(File));
    EXPECT_EQ(IO.AbortReason(), "the XMP packet would exceed a JPEG segment");
    EXPECT_EQ(qmtest::ReadFileBytes(File), Out);
    EXPECT_EQ(IO.Params().XMP_Info, Packet);
}

// A city beyond ASCII is written as UTF-8 with the dataset that declares it, which exiftool
// follows; ASCII text declares nothing; a declaration the file has is kept once.
TEST(InjectJpegIPTC, CityBeyondASCIIIsDeclaredUTF8) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Fixture, "jpeg/camera/Canon_40D.jpg");
    const std::string Zurich = "Z\xC3\xBCrich";
    struct Case {
        const char* Name;
        const char* Setup;    // exiftool's assignments making the file
        std::string City;     // set through the record's list
        const char* Charset;  // exiftool's reading of CodedCharacterSet afterwards, every copy
    };
    const Case Cases[] = {
        {"UTF-8 city", "-IPTC:City=Lyon", Zurich, "UTF8"},
        {"ASCII city", "-IPTC:City=Lyon", "Paris", ""},
        {"ASCII city, declared by the file", "-IPTC:CodedCharacterSet=UTF8 -IPTC:City=Lyon", "Paris", "UTF8"},
        {"UTF-8 city, declared by the file", "-IPTC:CodedCharacterSet=UTF8 -IPTC:City=Lyon", Zurich, "UTF8"},
        {"UTF-8 city in place of one", "-IPTC:CodedCharacterSet=UTF8 -IPTC:City=Gen\xC3\xA8ve", Zurich, "UTF8"},
    };
    for (const Case& T : Cases) {
        SCOPED_TRACE(T.Name);
        qmtest::TempDir Dir;
        const std::string File = Dir.File("city.jpg");
        qmtest::CopyWritable(Fixture, File);
        ASSERT_EQ(qmtest::ExiftoolWrite(File, std::string("-IPTCDigest=new ") + T.Setup), 0);
        const std::string Problems = qmtest::ExiftoolValues(File, "-a -warning -error");

        ASSERT_TRUE(InjectIPTC(File, [&](TVLIPTCInfoList& L) { L.SetStrings(L.IndexOf(2, 90), T.City); }));
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), T.City);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -IPTC:CodedCharacterSet"), T.Charset);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -warning -error"), Problems);
        // and the digest still tells that XMP and IPTC agree
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-Photoshop:IPTCDigest"),
                  qmtest::ExiftoolValues(File, "-CurrentIPTCDigest"));
        // our own reading
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        const TVLIPTCInfoList& L = *IO.Params().IPTC_Info;
        EXPECT_EQ(VLIPTCText(L, L.IndexOf(2, 90)), T.City);
        // saved again: the same bytes
        const Bytes Saved = qmtest::ReadFileBytes(File);
        ASSERT_TRUE(InjectIPTC(File, nullptr));
        EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
    }
}

}  // namespace
