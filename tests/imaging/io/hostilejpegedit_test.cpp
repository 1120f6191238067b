// Every JPEG file under tests/data/hostile/jpeg goes through each path that writes metadata back:
// the file editor of Save Changes (VLJpegInjectMetadataFile), the library's injection of the EXIF
// block and of the IPTC datasets into a file, and the save that encodes the picture anew. Each
// either writes a file that the library reads again, with the edit, the picture (where it is not
// encoded anew) and every tag it did not edit as before, or refuses with its reason and leaves
// the file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/jpeg/jpeginject.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;

// The picture as the I/O component loads it (size, format, rows); empty when it is refused.
Bytes LoadedPicture(const std::string& File) {
    TVelbrinIO Loader(nullptr);
    try {
        Loader.LoadFromFile(File);
    } catch (const std::exception&) {
        return {};
    }
    TVLBitmap& B = *Loader.GetVLBitmap();
    if (Loader.AbortRequested.load() || B.GetWidth() <= 0) return {};
    const int32_t Size[3] = {B.GetWidth(), B.GetHeight(), int32_t(B.GetPixelFormat())};
    Bytes Out(reinterpret_cast<const uint8_t*>(Size), reinterpret_cast<const uint8_t*>(Size + 3));
    const size_t RowBytes = (size_t(B.GetWidth()) * size_t(B.GetBitCount()) + 7) / 8;
    for (int32_t Row = 0; Row < B.GetHeight(); ++Row)
        Out.insert(Out.end(), B.GetScanLine(Row), B.GetScanLine(Row) + RowBytes);
    return Out;
}

// djpeg's picture of File (its PNM output); empty when it cannot decode it.
Bytes DjpegPicture(const std::string& File) {
    qmtest::TempDir Dir;
    const std::string Out = Dir.File("out.pnm");
    if (qmtest::RunCommand("djpeg -pnm -outfile '" + Out + "' '" + File + "' 2>/dev/null") == 1) return {};
    return qmtest::ReadFileBytes(Out);
}

// `exiftool -a -G1 -s` of File, a line a tag, without the tags of the file system, the composite
// ones and those Skip holds ("[Group] Tag").
std::multiset<std::string> Listing(const std::string& File, const std::set<std::string>& Skip) {
    std::string Text;
    qmtest::RunCommand("exiftool -a -G1 -s '" + File + "' 2>/dev/null", &Text);
    std::multiset<std::string> Out;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) {
        const size_t Colon = Line.find(" : ");
        if (Colon == std::string::npos) continue;
        std::string Key = Line.substr(0, Colon);
        Key.erase(Key.find_last_not_of(' ') + 1);
        // "[Group]   Tag" to "[Group] Tag"
        const size_t Close = Key.find(']');
        if (Close != std::string::npos)
            Key = Key.substr(0, Close + 1) + " " + Key.substr(Key.find_first_not_of(' ', Close + 1));
        const std::string Group = Key.substr(0, Close + 1);
        if (Group == "[System]" || Group == "[File]" || Group == "[Composite]" || Group == "[ExifTool]") continue;
        if (Skip.count(Key) || Skip.count(Group)) continue;
        Out.insert(Key + " = " + Line.substr(Colon + 3));
    }
    return Out;
}

// Sets the caption of the list: the first caption dataset, or a new one.
void SetFirstCaption(TVLIPTCInfoList& L, const std::string& Caption) {
    const int32_t At = L.IndexOf(2, 120);
    if (At >= 0)
        L.SetStrings(At, Caption);
    else
        L.AddStringItem(2, 120, Caption);
}

// The lines of Before that After lacks: tags lost or changed. Tags that only After shows are no
// loss (a block the edit creates brings the tags its kind requires; a block rewritten whole shows
// what another reader could not find in it before).
std::vector<std::string> LostTags(const std::multiset<std::string>& Before, const std::multiset<std::string>& After) {
    std::vector<std::string> Lost;
    std::set_difference(Before.begin(), Before.end(), After.begin(), After.end(), std::back_inserter(Lost));
    return Lost;
}

// The bytes from the first scan on, found by a walk over the segments that passes over stray and
// fill bytes as decoders do (the end of the data when there is none).
Bytes ScanOn(const Bytes& Data) {
    size_t Pos = Data.size() >= 2 && Data[0] == 0xFF && Data[1] == 0xD8 ? 2 : Data.size();
    while (Pos + 1 < Data.size()) {
        while (Pos < Data.size() && Data[Pos] != 0xFF) ++Pos;
        while (Pos + 1 < Data.size() && Data[Pos + 1] == 0xFF) ++Pos;
        if (Pos + 1 >= Data.size()) break;
        const uint8_t Marker = Data[Pos + 1];
        if (Marker == 0xDA || Marker == 0xD9) return Bytes(Data.begin() + long(Pos), Data.end());
        if (Marker <= 0x01 || (Marker >= 0xD0 && Marker <= 0xD8)) {
            Pos += 2;
            continue;
        }
        if (Pos + 4 > Data.size()) break;
        Pos += 2 + (size_t(Data[Pos + 2]) << 8 | Data[Pos + 3]);
    }
    return {};
}

// The tags an edit of the software and the caption writes, and what follows them.
const std::set<std::string> kEdited = {
    "[IFD0] Software",        "[IPTC] Caption-Abstract",         "[XMP-dc] Description",     "[IFD1] ThumbnailOffset",
    "[Photoshop] IPTCDigest", "[IPTC] ApplicationRecordVersion", "[IPTC] CodedCharacterSet",
};

// The JPEG files of the tables below (tests/data/hostile/jpeg). ExiftoolSeesAnother: after stray
// bytes behind the start-of-image marker exiftool reads the first JPEG stream it finds further on
// (one inside a segment), where decoders read on from the marker: its listing is no measure there,
// the library's own reading is.
struct THostileJpeg {
    const char* File;
    bool ExiftoolSeesAnother = false;
};

const THostileJpeg kFiles[] = {
    {"declares-65500-square.jpg"},
    {"exif-thumbnail-declares-16000-square.jpg"},
    {"exif-yresolution-4294967040-over-0.jpg"},
    {"iptc-resource-runs-past-its-continuation-segment.jpg"},
    {"jfif-1x1-exif-xresolution-4294967295.jpg"},
    {"maker-note-entries-and-offsets-past-the-note.jpg"},
    {"photoshop-split-around-app0.jpg"},
    {"ps-split-three-fill-then-stray-bytes.jpg"},
    {"savechanges-six-ps-segments-with-junk-picture-lost.jpg"},
    {"jpeg-one-stray-byte-after-soi-not-recognised.jpg"},
    {"jpeg-stray-after-soi-embedded-jpeg-save-unreadable.jpg", true},
    {"jpeg-fuzz-stray-after-soi-embedded-picture-lost-after-save.jpg", true},
    {"jpeg-fuzz-stray-after-soi-embedded-soi-software-not-read-back.jpg", true},
    {"jpeg-exif-entry-unknown-type-sensingmethod-changes.jpg"},
    {"jpeg-fuzz-reencode-damaged-exif-artist-not-read-back.jpg"},
    {"jpeg-plain-app13-iptc-cleared-saved-but-kept.jpg"},
    {"jpeg-plain-app13-iptc-two-datasets.jpg"},
    {"jpeg-fuzz-app13-photoshop4-after-dqt-clear-objectname.jpg"},
    {"phone-trailer-after-the-picture.jpg"},
    {"iptc-plain-block-framed-behind-photoshop-4-signature.jpg"},
    {"jpeg-exif-make-type-256-shown-value-changes-after-software-save.jpg"},
    {"jpeg-fuzz-thumbnail-past-app1-shown-before-not-after-exif-edit.jpg"},
};

// What the library reads of a file's metadata, for the files exiftool reads otherwise.
std::string LibraryReading(const std::string& File) {
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    const TIOParamsVals& P = IO.Params();
    std::string Out = P.EXIF_Make + "|" + P.EXIF_Model + "|" + P.EXIF_Artist + "|" + P.XMP_Info + "|";
    const TVLIPTCInfoList& L = *P.IPTC_Info;
    for (int32_t i = 0; i < L.GetCount(); ++i)
        if (L.GetDataSet(i) != 120) Out += std::to_string(L.GetDataSet(i)) + "=" + L.GetStrings(i) + ";";
    return Out;
}

// The file editor of Save Changes (the software and the caption in one replacement), or the
// injection of the EXIF block (the software) and then of the IPTC datasets (the caption), each a
// replacement of its own.
enum class TPath { FileEditor, Injection };

// What an edit through a path did: each step saved or refused (with the reason), and the file's
// bytes after the EXIF step.
struct TEdited {
    bool Exif = false, Iptc = false;
    std::string Why;
    Bytes AfterExif;
};

TEdited EditFile(TPath Path, const std::string& File) {
    TEdited R;
    TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    if (IO.AbortRequested.load()) {
        R.Why = IO.AbortReason();
        return R;
    }
    if (Path == TPath::Injection) {
        IO.Params().EXIF_Software = "Edited software";
        R.Exif = IO.InjectJpegEXIF(File);
        if (!R.Exif) {
            R.Why = IO.AbortReason();
            return R;
        }
        R.AfterExif = qmtest::ReadFileBytes(File);
        SetFirstCaption(*IO.Params().IPTC_Info, "A caption");
        R.Iptc = IO.InjectJpegIPTC(File);
        if (!R.Iptc) R.Why = IO.AbortReason();
        return R;
    }
    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Baseline.Assign(IO.Params());
    Params.Assign(IO.Params());
    Params.EXIF_Software = "Edited software";
    SetFirstCaption(*Params.IPTC_Info, "A caption");
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    R.Exif = R.Iptc = VLJpegInjectMetadataFile(File, Baseline, Params, true, true, Progress);
    if (!R.Exif) R.Why = Progress.AbortReason;
    return R;
}

TEST(HostileJpegEdit, KeepsThePictureAndEveryOtherTagOrIsRefused) {
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("exiftool");
    qmtest::TempDir Dir;
    size_t Saved = 0;
    for (const THostileJpeg& H : kFiles) {
        const std::string Name = H.File;
        for (TPath Path : {TPath::FileEditor, TPath::Injection}) {
            SCOPED_TRACE(Name + (Path == TPath::FileEditor ? ", the file editor" : ", the injection"));
            const std::string File = Dir.File(Name);
            qmtest::CopyWritable(qmtest::TestDataPath("hostile/jpeg/" + Name), File);
            const Bytes Before = qmtest::ReadFileBytes(File);
            ASSERT_FALSE(Before.empty());
            // djpeg only where the library decodes the picture (not one that declares 65500 square)
            const Bytes Loaded = LoadedPicture(File), Decoded = Loaded.empty() ? Bytes() : DjpegPicture(File);
            const std::multiset<std::string> Tags = Listing(File, kEdited);
            const std::string Reading = LibraryReading(File);
            const TEdited R = EditFile(Path, File);
            if (!R.Exif) {
                EXPECT_FALSE(R.Why.empty());
                EXPECT_EQ(qmtest::ReadFileBytes(File), Before) << R.Why;
                continue;
            }
            if (!R.Iptc) {  // the injection of the IPTC datasets refused: the file as the EXIF step left it
                EXPECT_FALSE(R.Why.empty());
                EXPECT_EQ(qmtest::ReadFileBytes(File), R.AfterExif) << R.Why;
            }
            ++Saved;
            EXPECT_EQ(LoadedPicture(File), Loaded);
            if (!Loaded.empty()) {
                EXPECT_EQ(DjpegPicture(File), Decoded);
            }
            EXPECT_EQ(ScanOn(qmtest::ReadFileBytes(File)), ScanOn(Before));
            EXPECT_FALSE(ScanOn(Before).empty());
            TVelbrinIO Again(nullptr);
            Again.ParamsFromFile(File);
            EXPECT_FALSE(Again.AbortRequested.load()) << Again.AbortReason();
            EXPECT_EQ(Again.Params().EXIF_Software, "Edited software");
            if (R.Iptc) {
                const TVLIPTCInfoList& L = *Again.Params().IPTC_Info;
                EXPECT_GE(L.IndexOf(2, 120), 0);
                if (L.IndexOf(2, 120) >= 0) {
                    EXPECT_EQ(L.GetStrings(L.IndexOf(2, 120)), "A caption");
                }
            }
            if (H.ExiftoolSeesAnother) {
                EXPECT_EQ(LibraryReading(File), Reading);
            } else {
                EXPECT_EQ(LostTags(Tags, Listing(File, kEdited)), std::vector<std::string>{});
            }
            // The same edit saved again reads as the first save wrote it.
            const std::multiset<std::string> Once = Listing(File, {"[IFD1] ThumbnailOffset"});
            const std::string ReadOnce = LibraryReading(File);
            const TEdited Twice = EditFile(Path, File);
            EXPECT_TRUE(Twice.Exif && Twice.Iptc == R.Iptc) << Twice.Why;
            EXPECT_EQ(Listing(File, {"[IFD1] ThumbnailOffset"}), Once);
            EXPECT_EQ(LibraryReading(File), ReadOnce);
        }
    }
    EXPECT_GT(Saved, 0u);
}

// The save that encodes the picture anew over the file it read keeps every tag of the EXIF, IPTC
// and XMP blocks it read (those that describe the old picture's coding aside) and of a trailer
// after the picture, and writes a file the library reads again; refused, it leaves the file as it
// was.
TEST(HostileJpegEdit, AReEncodingSaveKeepsTheMetadataItRead) {
    REQUIRE_TOOL("exiftool");
    // What the encoder decides anew: the coding, the header it writes, the thumbnail's place.
    const std::set<std::string> Coding = {"[JFIF]", "[Adobe]", "[IFD1] ThumbnailOffset", "[ICC-header]"};
    qmtest::TempDir Dir;
    size_t Saved = 0;
    for (const THostileJpeg& H : kFiles) {
        const std::string Name = H.File;
        SCOPED_TRACE(Name);
        const std::string Source = qmtest::TestDataPath("hostile/jpeg/" + Name);
        const std::string Out = Dir.File("saved-" + Name);
        qmtest::CopyWritable(Source, Out);
        TVelbrinIO IO(nullptr);
        try {
            IO.LoadFromFile(Out);
        } catch (const std::exception&) {
            continue;  // refused on reading: nothing to save
        }
        if (IO.AbortRequested.load()) continue;
        IO.SaveToFile(Out);
        if (IO.AbortRequested.load()) {
            EXPECT_FALSE(IO.AbortReason().empty());
            EXPECT_EQ(qmtest::ReadFileBytes(Out), qmtest::ReadFileBytes(Source));
            continue;
        }
        ++Saved;
        TVelbrinIO Again(nullptr);
        Again.LoadFromFile(Out);
        EXPECT_FALSE(Again.AbortRequested.load()) << Again.AbortReason();
        EXPECT_EQ(Again.GetVLBitmap()->GetWidth(), IO.GetVLBitmap()->GetWidth());
        if (H.ExiftoolSeesAnother) {
            EXPECT_EQ(LibraryReading(Out), LibraryReading(Source));
        } else {
            EXPECT_EQ(LostTags(Listing(Source, Coding), Listing(Out, Coding)), std::vector<std::string>{});
        }
    }
    EXPECT_GT(Saved, 0u);
}

}  // namespace
}  // namespace velbrin
