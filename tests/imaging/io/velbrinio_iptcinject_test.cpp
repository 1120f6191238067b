// "Save Changes" of IPTC datasets into the camera pictures: an edit changes exactly the edited
// datasets and the digest derived from them as exiftool and exiv2 read the files, an unchanged
// list leaves the file as it was, every other segment and image resource keeps its bytes, saves
// are stable and exiftool's validation finds nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpeginject.h"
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

// --- IPTC layouts: blocks the reader does not show, a plain block ---------------------------------

Bytes TextBytes(const std::string& S) { return Bytes(S.begin(), S.end()); }

Bytes Dataset(int32_t Record, int32_t Set, const std::string& Text) {
    Bytes Out;
    VLAppendIPTCDataset(Out, Record, Set, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    return Out;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
    Bytes Out;
    for (const Bytes& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

// An IPTC resource record (0x0404) holding Data.
Bytes IptcResource(const Bytes& Data) {
    const size_t N = Data.size();
    Bytes R = Join(
        {TextBytes("8BIM"), {4, 4, 0, 0}, {uint8_t(N >> 24), uint8_t(N >> 16), uint8_t(N >> 8), uint8_t(N)}, Data});
    if (N & 1) R.push_back(0);
    return R;
}

// Camera with its APP13 segments replaced by Segments (whole segments), after its other APP ones.
Bytes WithApp13(const Bytes& Camera, const std::vector<Bytes>& Segments) {
    const jpegtest::Structure S = jpegtest::Parse(Camera);
    Bytes Out = {0xFF, 0xD8};
    bool Placed = false;
    for (const jpegtest::Segment& Seg : S.Segments) {
        if (Seg.Marker == 0xED) continue;
        if (!Placed && Seg.Marker < 0xE0) {
            for (const Bytes& B : Segments) Out.insert(Out.end(), B.begin(), B.end());
            Placed = true;
        }
        const Bytes M = jpegtest::MarkerSegment(Seg.Marker, Seg.Payload);
        Out.insert(Out.end(), M.begin(), M.end());
    }
    Out.insert(Out.end(), S.Tail.begin(), S.Tail.end());
    return Out;
}

bool Holds(const Bytes& Data, const Bytes& Part) {
    return std::search(Data.begin(), Data.end(), Part.begin(), Part.end()) != Data.end();
}

// The IPTC layouts other writers leave: several IPTC resources in one Photoshop segment or in two
// complete ones (exiftool's IPTC, IPTC2, IPTC3), a plain IIM block without resources, a block
// behind an unknown "Photoshop 4.0" signature. The reader shows one block and counts the others;
// an edit through Save Changes (VLJpegInjectMetadataFile), the library's injection or the
// re-encoding save changes the block shown and keeps every other one byte for byte (exiftool reads
// them as before); clearing a dataset of a plain block reads back cleared.
TEST(InjectJpegIPTC, LayoutsKeepTheBlocksNotShown) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_TOOL("exiftool");
    const Bytes Source = qmtest::ReadFileBytes(Camera);
    const Bytes Ps = TextBytes(std::string("Photoshop 3.0\0", 14));
    const Bytes Shown = Join({Dataset(2, 5, "Obj"), Dataset(2, 120, "first caption")});
    // The second block of the report: a credit and a long caption, 8 KB.
    const Bytes Second =
        IptcResource(Join({Dataset(2, 110, "This is credit number two"), Dataset(2, 120, std::string(8600, 'c'))}));
    const Bytes Third = IptcResource(Dataset(2, 115, "source three"));
    auto App13 = [](const Bytes& Payload) { return jpegtest::MarkerSegment(0xED, Payload); };
    struct Case {
        const char* Name;
        std::vector<Bytes> Segments;
        std::vector<Bytes> NotShown;  // the blocks kept byte for byte
        bool Plain;                   // the block shown is a plain one: its object name is cleared
        // For a plain block framed by an image resource record behind another signature: the
        // bytes its data hold after the datasets (the record's size follows the edit); -1: none.
        int Inner = -1;
    };
    const Bytes Ps4 = TextBytes(std::string("Photoshop 4.0\0", 14));
    const Bytes Other = Join({TextBytes("8BIM"), {0x03, 0xED, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4}});
    const Case Cases[] = {
        {"two complete Photoshop segments",
         {App13(Join({Ps, IptcResource(Shown)})), App13(Join({Ps, Second}))},
         {Second},
         false},
        {"three IPTC resources in one segment",
         {App13(Join({Ps, IptcResource(Shown), Second, Third}))},
         {Second, Third},
         false},
        {"a plain block", {App13(Shown)}, {}, true},
        {"a plain block and a Photoshop segment without datasets",
         {App13(Shown), App13(Join({Ps, IptcResource({})}))},
         {},
         true},
        {"a Photoshop 4.0 signature", {App13(Join({Ps4, IptcResource(Shown)}))}, {}, true, 0},
        {"a Photoshop 4.0 signature, another resource first, a zero byte after the datasets",
         {App13(Join({Ps4, Other, IptcResource(Join({Shown, {0}}))}))},
         {},
         true,
         1},
        {"another signature, no resource record", {App13(Join({TextBytes("Foreign 1.0"), {0}, Shown}))}, {}, true},
        {"a Photoshop segment, then a plain block",
         {App13(Join({Ps, IptcResource(Shown)})), App13(Dataset(2, 90, "Town"))},
         {Dataset(2, 90, "Town")},
         false},
    };
    enum class Path { SaveChanges, Injection, Reencoding };
    for (const Case& T : Cases) {
        for (const Path Via : {Path::SaveChanges, Path::Injection, Path::Reencoding}) {
            SCOPED_TRACE(std::string(T.Name) + (Via == Path::SaveChanges ? ", Save Changes"
                                                : Via == Path::Injection ? ", injection"
                                                                         : ", re-encoding save"));
            qmtest::TempDir Dir;
            const std::string File = Dir.File("layout.jpg");
            const Bytes Before = WithApp13(Source, T.Segments);
            qmtest::WriteFileBytes(File, Before);
            const std::string Others = qmtest::ExiftoolValues(File, "-a -G1 -IPTC2:all -IPTC3:all");
            TVelbrinIO IO(nullptr);
            IO.ParamsFromFile(File);
            const TVLIPTCInfoList& Read = *IO.Params().IPTC_Info;
            ASSERT_EQ(Read.GetCount(), 2);
            EXPECT_EQ(Read.GetStrings(Read.IndexOf(2, 5)), "Obj");
            EXPECT_EQ(Read.BlocksNotShown, int32_t(T.NotShown.size()));

            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Baseline.Assign(IO.Params());
            Params.Assign(Baseline);
            TVLIPTCInfoList& L = *Params.IPTC_Info;
            if (T.Plain)
                L.SetStrings(L.IndexOf(2, 5), "");
            else
                L.SetStrings(L.IndexOf(2, 120), "new caption");
            bool Ok = false;
            if (Via == Path::SaveChanges) {
                std::atomic<bool> Aborted{false};
                TProgressRec Progress;
                Progress.AbortFlag = &Aborted;
                Ok = VLJpegInjectMetadataFile(File, Baseline, Params, false, true, Progress);
                EXPECT_TRUE(Ok) << Progress.AbortReason;
            } else if (Via == Path::Injection) {
                IO.Params().IPTC_Info->Assign(&L);
                Ok = IO.InjectJpegIPTC(File);
                EXPECT_TRUE(Ok) << IO.AbortReason();
            } else {
                IO.LoadFromFile(File);
                IO.Params().IPTC_Info->Assign(&L);
                IO.SaveToFile(File);
                Ok = !IO.AbortRequested.load();
                EXPECT_TRUE(Ok) << IO.AbortReason();
            }
            if (!Ok) continue;
            const Bytes After = qmtest::ReadFileBytes(File);
            if (Via != Path::Reencoding) {
                EXPECT_EQ(jpegtest::PicturePart(After), jpegtest::PicturePart(Before));
            }
            for (const Bytes& Block : T.NotShown) EXPECT_TRUE(Holds(After, Block));
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -G1 -IPTC2:all -IPTC3:all"), Others);
            TVelbrinIO Again(nullptr);
            Again.ParamsFromFile(File);
            const TVLIPTCInfoList& A = *Again.Params().IPTC_Info;
            EXPECT_EQ(A.BlocksNotShown, int32_t(T.NotShown.size()));
            if (T.Plain) {
                EXPECT_EQ(A.IndexOf(2, 5), -1) << "the cleared object name is gone";
                ASSERT_GE(A.IndexOf(2, 120), 0);
                EXPECT_EQ(A.GetStrings(A.IndexOf(2, 120)), "first caption");
                EXPECT_FALSE(Holds(After, Dataset(2, 5, "Obj")));
                EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:ObjectName"), "");
                if (T.Inner >= 0) {  // the record's size holds the datasets left, its data padded even
                    const Bytes Header = Join({TextBytes("8BIM"), {4, 4, 0, 0}});
                    const auto R = std::search(After.begin(), After.end(), Header.begin(), Header.end());
                    ASSERT_NE(R, After.end());
                    const size_t Size = size_t(R[8]) << 24 | size_t(R[9]) << 16 | size_t(R[10]) << 8 | R[11];
                    const Bytes Left = Dataset(2, 120, "first caption");
                    EXPECT_EQ(Size, Left.size() + size_t(T.Inner));
                    EXPECT_TRUE(std::equal(Left.begin(), Left.end(), R + 12));
                    if (Size & 1) {
                        EXPECT_EQ(R[long(12 + Size)], 0) << "the pad byte";
                    }
                }
            } else {
                EXPECT_EQ(A.GetStrings(A.IndexOf(2, 120)), "new caption");
                EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), "new caption");
                EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:ObjectName"), "Obj");
            }
            // saved again as read: the same bytes
            if (Via == Path::Reencoding) continue;
            ASSERT_TRUE(InjectIPTC(File, nullptr));
            EXPECT_EQ(qmtest::ReadFileBytes(File), After);
        }
    }
}

// The reproducers of plain blocks: emptying the object name of a plain block saves it cleared, and
// so does the re-encoding save of an emptied list; a block the reader takes up to a malformed
// dataset, whose edit would leave the rest read as datasets, is refused and the file stays.
TEST(InjectJpegIPTC, PlainBlockReproducersAreClearedOrRefused) {
    const struct {
        const char* File;
        bool Saved;
    } Cases[] = {
        {"jpeg-plain-app13-iptc-cleared-saved-but-kept.jpg", true},
        {"jpeg-plain-app13-iptc-two-datasets.jpg", true},
        {"jpeg-fuzz-app13-photoshop4-after-dqt-clear-objectname.jpg", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        qmtest::TempDir Dir;
        const std::string File = Dir.File(C.File);
        qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/jpeg/") + C.File), File);
        const Bytes Before = qmtest::ReadFileBytes(File);
        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        TVLIPTCInfoList& L = *IO.Params().IPTC_Info;
        ASSERT_GE(L.IndexOf(2, 5), 0);
        ASSERT_EQ(L.GetStrings(L.IndexOf(2, 5)), "Obj");
        const int32_t Others = L.GetCount() - 1;
        L.SetStrings(L.IndexOf(2, 5), "");
        const bool Ok = IO.InjectJpegIPTC(File);
        EXPECT_EQ(Ok, C.Saved) << IO.AbortReason();
        const Bytes After = qmtest::ReadFileBytes(File);
        if (!C.Saved) {
            EXPECT_FALSE(IO.AbortReason().empty());
            EXPECT_EQ(After, Before);
            continue;
        }
        EXPECT_FALSE(Holds(After, TextBytes("Obj")));
        TVelbrinIO Again(nullptr);
        Again.ParamsFromFile(File);
        EXPECT_EQ(Again.Params().IPTC_Info->IndexOf(2, 5), -1);
        EXPECT_EQ(Again.Params().IPTC_Info->GetCount(), Others);
        EXPECT_EQ(jpegtest::PicturePart(After), jpegtest::PicturePart(Before));
        // The re-encoding save with the list emptied writes no block.
        qmtest::WriteFileBytes(File, Before);
        TVelbrinIO Saver(nullptr);
        Saver.LoadFromFile(File);
        Saver.Params().IPTC_Info->Clear();
        const std::string Saved = Dir.File("saved.jpg");
        Saver.SaveToFile(Saved);
        ASSERT_FALSE(Saver.AbortRequested.load()) << Saver.AbortReason();
        EXPECT_FALSE(Holds(qmtest::ReadFileBytes(Saved), TextBytes("Obj")));
        TVelbrinIO Reread(nullptr);
        Reread.ParamsFromFile(Saved);
        EXPECT_EQ(Reread.Params().IPTC_Info->GetCount(), 0);
    }
}

// The extended XMP packet of a file (its chunks joined in order of their offsets) and the GUID the
// chunks name.
std::string ExtendedXmpOf(const Bytes& Data, std::string& Guid) {
    const std::string Id("http://ns.adobe.com/xmp/extension/\0", 35);
    std::vector<std::pair<uint32_t, std::string>> Chunks;
    for (const jpegtest::Segment& S : jpegtest::Parse(Data).Segments) {
        if (S.Marker != 0xE1 || !jpegtest::StartsWith(S.Payload, Id) || S.Payload.size() < 75) continue;
        Guid.assign(S.Payload.begin() + 35, S.Payload.begin() + 67);
        const uint8_t* O = S.Payload.data() + 71;
        Chunks.emplace_back(uint32_t(O[0]) << 24 | uint32_t(O[1]) << 16 | uint32_t(O[2]) << 8 | O[3],
                            std::string(S.Payload.begin() + 75, S.Payload.end()));
    }
    std::sort(Chunks.begin(), Chunks.end());
    std::string Out;
    for (const auto& C : Chunks) Out += C.second;
    return Out;
}

// A caption and a copyright notice that exiftool moved into the extended XMP packet (the main
// packet too large for one segment): an IPTC edit of them, or an EXIF edit of the copyright, is
// carried into the extended packet, written anew under its new GUID (the MD5 digest of the packet,
// which the main packet names), so that exiftool reads the new texts from the XMP and through the
// working group's rules.
TEST(InjectJpegIPTC, ExtendedXmpCounterpartsFollowTheEdit) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("md5sum");
    struct Case {
        const char* Name;
        bool Exif;  // the EXIF copyright edited, else the IPTC caption and copyright
    };
    for (const Case& T : {Case{"IPTC caption and copyright", false}, Case{"EXIF copyright", true}}) {
        SCOPED_TRACE(T.Name);
        qmtest::TempDir Dir;
        const std::string File = Dir.File("extended.jpg");
        qmtest::CopyWritable(Camera, File);
        const std::string Description = "old caption " + std::string(40000, 'd');
        const std::string Rights = "old rights " + std::string(35000, 'r');
        std::string Args = "-m -IPTC:Caption-Abstract='old caption' -IPTC:CopyrightNotice='old rights'";
        Args += " -XMP-dc:Description='" + Description + "'";
        Args += " -XMP-dc:Rights='" + Rights + "'";
        ASSERT_EQ(qmtest::ExiftoolWrite(File, Args), 0);
        std::string Guid;
        ASSERT_NE(ExtendedXmpOf(qmtest::ReadFileBytes(File), Guid).find("old caption"), std::string::npos)
            << "exiftool moved the caption into the extended packet";
        const std::string Problems = qmtest::ExiftoolValues(File, "-a -warning -error");

        TVelbrinIO IO(nullptr);
        IO.ParamsFromFile(File);
        TIOParamsVals Baseline(nullptr), Params(nullptr);
        Baseline.Assign(IO.Params());
        Params.Assign(Baseline);
        TVLIPTCInfoList& L = *Params.IPTC_Info;
        if (T.Exif) {
            Params.EXIF_Copyright = "new rights";
        } else {
            L.SetStrings(L.IndexOf(2, 120), "new caption");
            L.SetStrings(L.IndexOf(2, 116), "new rights");
        }
        TProgressRec Progress;
        ASSERT_TRUE(VLJpegInjectMetadataFile(File, Baseline, Params, T.Exif, !T.Exif, Progress))
            << Progress.AbortReason;

        const Bytes After = qmtest::ReadFileBytes(File);
        const std::string Extended = ExtendedXmpOf(After, Guid);
        Bytes Digest;
        ASSERT_EQ(qmtest::RunWithInput("md5sum", Bytes(Extended.begin(), Extended.end()), Digest), 0);
        std::string Hex(Digest.begin(), Digest.begin() + 32);
        std::transform(Hex.begin(), Hex.end(), Hex.begin(), [](char c) { return char(std::toupper(c)); });
        EXPECT_EQ(Guid, Hex);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-xmpNote:HasExtendedXMP"), Guid);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Rights"), "new rights");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-XMP-dc:Description"), T.Exif ? Description : "new caption");
        if (!T.Exif) {
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Description"), "new caption");
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-use MWG -MWG:Copyright"), "new rights");
        }
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-a -warning -error"), Problems);
    }
}

}  // namespace

// A plain block behind another signature whose framing resource record declares fewer bytes than
// its datasets take: an edit could not say how large the record is, so it is refused with the
// reason, through the injection and the re-encoding save, and the file stays as it was.
TEST(InjectJpegIPTC, AFramingRecordThatDoesNotHoldItsDatasetsIsRefused) {
    REQUIRE_FIXTURE(Camera, "jpeg/camera/Canon_40D.jpg");
    Bytes Record = IptcResource(Join({Dataset(2, 5, "Obj"), Dataset(2, 120, "first caption")}));
    Record[11] = 10;  // the size: 10 of 26 bytes
    const Bytes Before =
        WithApp13(qmtest::ReadFileBytes(Camera),
                  {jpegtest::MarkerSegment(0xED, Join({TextBytes(std::string("Photoshop 4.0\0", 14)), Record}))});
    qmtest::TempDir Dir;
    const std::string File = Dir.File("framed.jpg");
    qmtest::WriteFileBytes(File, Before);
    for (const bool Reencoding : {false, true}) {
        SCOPED_TRACE(Reencoding ? "re-encoding save" : "injection");
        TVelbrinIO IO(nullptr);
        IO.LoadFromFile(File);
        TVLIPTCInfoList& L = *IO.Params().IPTC_Info;
        ASSERT_GE(L.IndexOf(2, 5), 0);
        L.SetStrings(L.IndexOf(2, 5), "");
        std::string Why;
        if (Reencoding) {
            try {
                IO.SaveToFile(File);
                Why = IO.AbortReason();
            } catch (const std::exception& E) {
                Why = E.what();
            }
        } else {
            EXPECT_FALSE(IO.InjectJpegIPTC(File));
            Why = IO.AbortReason();
        }
        EXPECT_NE(Why.find("declares 10 bytes, which do not hold its 26 bytes of datasets"), std::string::npos) << Why;
        EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
    }
}
