// Metadata written into a page of a TIFF structure: only the edited fields change, every other
// tag (unknown ones included), the strips and the other pages keep their bytes, a second save with
// nothing changed gives the same bytes, and a structure that cannot be written back whole is
// refused with the reason and nothing written.
#include "imaging/metadata/tiff/tiffinject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/metadata/tiff/tiffpages.h"
#include "imaging/metadata/tiff/tiffpicturecheck.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "tests/imaging/metadata/tiffbuilder.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"
#include "tests/support/threadedsuites.h"
#include "tests/support/tiffentries.h"

namespace {

// The check of the pictures decodes each page before and after the edit on two threads.
QM_THREADED_SUITE(TiffInjection);

using velbrin::TIOParamsVals;
using velbrin::TVLTIFFHandler;

constexpr uint16_t kMake = 271, kDateTimeOriginal = 36867, kExifIFD = 34665, kGPSIFD = 34853, kIPTC = 33723, kXMP = 700,
                   kPrivate = 0xC123;
const std::string kPacket =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><tiff:Make>Old</tiff:Make>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>                    ";

// Sets the value of the one-element LONG entry Tag of the directory at Ifd.
void SetEntry(const tifftest::TiffBuilder& B, std::vector<uint8_t>& R, uint32_t Ifd, uint16_t Tag, uint32_t Value) {
    auto U16 = [&](size_t At) { return uint16_t(B.Intel() ? R[At] | R[At + 1] << 8 : R[At] << 8 | R[At + 1]); };
    for (size_t i = 0, n = U16(Ifd); i < n; ++i)
        if (U16(Ifd + 2 + 12 * i) == Tag) B.Set32(R, Ifd + 2 + 12 * i + 8, Value);
}

// Two 4 x 2 grey pages, one strip each; the first with a make, an XMP packet of XmpType (1, or 3
// for a tag that holds no bytes), an EXIF directory with the original date and a private tag.
std::vector<uint8_t> TwoPages(bool Intel, uint16_t XmpType = 1) {
    tifftest::TiffBuilder B(Intel);
    std::vector<uint8_t> Xmp(kPacket.begin(), kPacket.end());
    if (XmpType == 3) Xmp.resize(Xmp.size() / 2 * 2);
    const uint32_t XmpCount = uint32_t(XmpType == 3 ? Xmp.size() / 2 : Xmp.size());
    auto Page = [&](bool First) {
        std::vector<tifftest::Entry> E = {B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {8}),
                                          B.Shorts(259, {1}), B.Shorts(262, {1})};
        if (First) E.push_back(tifftest::TiffBuilder::Ascii(kMake, std::string("Old\0", 4)));
        for (const tifftest::Entry& More :
             {B.Longs(273, {0}), B.Shorts(277, {1}), B.Shorts(278, {2}), B.Longs(279, {8})})
            E.push_back(More);
        if (First) {
            E.push_back(tifftest::Entry{kXMP, XmpType, XmpCount, Xmp});
            E.push_back(B.Longs(kExifIFD, {0}));
            E.push_back(tifftest::TiffBuilder::Bytes(kPrivate, {9, 8, 7, 6, 5, 4, 3}, 7));
        }
        return E;
    };
    const uint32_t Page0 = B.AddIFD(Page(true)), Page1 = B.AddIFD(Page(false));
    std::vector<uint8_t>& R = B.Data();
    while (R.size() % 2) R.push_back(0);
    const uint32_t Strips = uint32_t(R.size());
    for (uint8_t i = 0; i < 16; ++i) R.push_back(uint8_t(i * 13 + 1));
    // The EXIF directory: one entry, the date after it.
    const uint32_t ExifAt = uint32_t(R.size());
    const std::string Date = "2001:02:03 04:05:06";
    B.Put16(R, 1);
    B.Put16(R, kDateTimeOriginal);
    B.Put16(R, 2);
    B.Put32(R, uint32_t(Date.size() + 1));
    B.Put32(R, ExifAt + 18);
    B.Put32(R, 0);
    R.insert(R.end(), Date.begin(), Date.end());
    R.push_back(0);
    SetEntry(B, R, Page0, 273, Strips);
    SetEntry(B, R, Page1, 273, Strips + 8);
    SetEntry(B, R, Page0, kExifIFD, ExifAt);
    return R;
}

// The text of an ASCII tag without its terminating zeros.
std::string TagText(const TVLTIFFHandler& H, int32_t Page, uint16_t Tag) {
    std::string S = H.GetString(Page, H.FindTag(Page, Tag));
    while (!S.empty() && S.back() == '\0') S.pop_back();
    return S;
}

std::vector<uint8_t> TagBytes(const TVLTIFFHandler& H, int32_t Page, uint16_t Tag) {
    const int32_t i = H.FindTag(Page, Tag);
    if (i < 0) return {};
    const uint8_t* Raw = H.GetValueRAW(Page, i, 0);
    return Raw ? std::vector<uint8_t>(Raw, Raw + H.GetTagLengthInBytes(Page, i)) : std::vector<uint8_t>{};
}

struct Injected {
    bool Ok = false;
    std::string Reason;
    std::vector<uint8_t> Bytes;
};

Injected Inject(const std::vector<uint8_t>& Source, int32_t Page, const TIOParamsVals& Baseline, TIOParamsVals& Params,
                bool IptcChanged) {
    auto In = tifftest::MakeStream(Source);
    plat::TMemoryStream Out;
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    Injected R;
    R.Ok = velbrin::VLTiffInjectMetadata(*In, Out, Page, Baseline, Params, IptcChanged, Progress);
    R.Reason = Progress.AbortReason;
    EXPECT_EQ(Aborted.load(), !R.Ok);
    const auto* P = static_cast<const uint8_t*>(Out.Memory());
    R.Bytes.assign(P, P + Out.Size());
    return R;
}

TEST(TiffInjection, OnlyTheEditedFieldsChangeAndASecondSaveIsTheSame) {
    for (const bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        const std::vector<uint8_t> Source = TwoPages(Intel);
        TVLTIFFHandler Before;
        auto S = tifftest::MakeStream(Source);
        ASSERT_TRUE(Before.ReadStream(*S)) << Before.ReadError();
        ASSERT_EQ(TagText(Before, 0, kMake), "Old");

        TIOParamsVals Baseline(nullptr), Params(nullptr);
        Baseline.EXIF_Make = "Old";
        Baseline.EXIF_DateTimeOriginal = "2001:02:03 04:05:06";
        Baseline.XMP_Info = kPacket;
        Params.Assign(Baseline);
        Params.EXIF_Make = "New Make";
        Params.EXIF_DateTimeOriginal = "2020:01:02 03:04:05";
        Params.IPTC_Info->AddStringItem(2, 120, "A caption");
        const Injected R = Inject(Source, 0, Baseline, Params, true);
        ASSERT_TRUE(R.Ok) << R.Reason;

        TVLTIFFHandler After;
        auto A = tifftest::MakeStream(R.Bytes);
        ASSERT_TRUE(After.ReadStream(*A)) << After.ReadError();
        ASSERT_EQ(After.GetPagesCount(), 2);
        EXPECT_EQ(TagText(After, 0, kMake), "New Make");
        TVLTIFFHandler Exif;
        ASSERT_TRUE(After.GetSubIFD(0, kExifIFD, Exif));
        EXPECT_EQ(TagText(Exif, 0, kDateTimeOriginal), "2020:01:02 03:04:05");
        EXPECT_EQ(After.FindTag(0, kGPSIFD), -1);  // no GPS field changed: no GPS directory
        const std::vector<uint8_t> Iptc = TagBytes(After, 0, kIPTC);
        const std::string Caption = "A caption";
        EXPECT_NE(std::search(Iptc.begin(), Iptc.end(), Caption.begin(), Caption.end()), Iptc.end());
        // The XMP counterpart follows, and the record holds the packet written.
        const std::vector<uint8_t> Xmp = TagBytes(After, 0, kXMP);
        const std::string Packet(Xmp.begin(), Xmp.end());
        EXPECT_NE(Packet.find("<tiff:Make>New Make</tiff:Make>"), std::string::npos) << Packet;
        EXPECT_EQ(Params.XMP_Info, Packet);
        // Everything else keeps its bytes: the private tag, the strips, the second page.
        EXPECT_EQ(TagBytes(After, 0, kPrivate), TagBytes(Before, 0, kPrivate));
        for (int32_t Page = 0; Page < 2; ++Page) {
            for (int32_t i = 0; i < Before.GetTagsCount(Page); ++i) {
                const uint16_t Tag = uint16_t(Before.GetTagCode(Page, i));
                if (Tag == kMake || Tag == kXMP || Tag == kExifIFD || Tag == 273) continue;
                EXPECT_EQ(TagBytes(After, Page, Tag), TagBytes(Before, Page, Tag)) << "page " << Page << " tag " << Tag;
            }
        }
        for (int32_t Page = 0; Page < 2; ++Page) {
            const uint32_t From = uint32_t(Before.GetIntegerByCode(Page, 273, 0));
            const uint32_t To = uint32_t(After.GetIntegerByCode(Page, 273, 0));
            ASSERT_LE(To + 8, R.Bytes.size());
            EXPECT_TRUE(std::equal(Source.begin() + From, Source.begin() + From + 8, R.Bytes.begin() + To));
        }

        // Saved again with nothing edited: the same bytes.
        TIOParamsVals Again(nullptr);
        Again.Assign(Params);
        const Injected R2 = Inject(R.Bytes, 0, Params, Again, false);
        ASSERT_TRUE(R2.Ok) << R2.Reason;
        EXPECT_EQ(R2.Bytes, R.Bytes);
    }
}

TEST(TiffInjection, AGpsFieldMakesItsDirectoryWithTheVersion) {
    const std::vector<uint8_t> Source = TwoPages(true);
    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.Assign(Baseline);
    Params.EXIF_GPSLatitudeRef = "N";
    Params.EXIF_GPSLatitudeDegrees = 48;
    const Injected R = Inject(Source, 1, Baseline, Params, false);
    ASSERT_TRUE(R.Ok) << R.Reason;
    TVLTIFFHandler After;
    auto A = tifftest::MakeStream(R.Bytes);
    ASSERT_TRUE(After.ReadStream(*A));
    TVLTIFFHandler Gps;
    ASSERT_TRUE(After.GetSubIFD(1, kGPSIFD, Gps));
    EXPECT_EQ(TagText(Gps, 0, 1), "N");
    EXPECT_EQ(TagBytes(Gps, 0, 0), (std::vector<uint8_t>{2, 3, 0, 0}));
    EXPECT_EQ(After.FindTag(0, kGPSIFD), -1);
}

TEST(TiffInjection, RefusedWithTheReasonAndNothingWritten) {
    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.EXIF_Make = "New";
    // A strip past the end of the structure.
    std::vector<uint8_t> Cut = TwoPages(true);
    Cut.resize(20);
    const struct {
        std::vector<uint8_t> Source;
        int32_t Page;
        std::string Reason;
    } Cases[] = {
        {TwoPages(true), 2, "the TIFF structure has no page 3"},
        {TwoPages(true), -1, "the TIFF structure has no page 0"},
        {Cut, 0, "the TIFF structure could not be read"},
        {{'n', 'o', 't', ' ', 'T', 'I', 'F', 'F'}, 0, "the TIFF structure could not be read"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Reason);
        TIOParamsVals P(nullptr);
        P.Assign(Params);
        const Injected R = Inject(C.Source, C.Page, Baseline, P, false);
        EXPECT_FALSE(R.Ok);
        EXPECT_EQ(R.Reason.rfind(C.Reason, 0), 0u) << R.Reason;
        EXPECT_TRUE(R.Bytes.empty());
    }
}

// A number its entry cannot hold is refused with the tag and the reason, never changed to fit.
TEST(TiffInjection, NumbersAnEntryCannotHoldAreRefused) {
    const struct {
        double TIOParamsVals::*Field;
        double Value;
        std::string Reason;
    } Cases[] = {
        {&TIOParamsVals::EXIF_ApertureValue, -2.5,
         "the value of EXIF tag 37378 cannot be stored: -2.5 is negative, and the field holds no negative number"},
        {&TIOParamsVals::EXIF_FocalLength, 1e30,
         "the value of EXIF tag 37386 cannot be stored: 1e+30 is above 4294967295, the most the field holds"},
        {&TIOParamsVals::EXIF_BrightnessValue, -3e9,
         "the value of EXIF tag 37379 cannot be stored: -3000000000 is below -2147483647, the least the field holds"},
        {&TIOParamsVals::EXIF_FocalLength, 4294967296.0,
         "the value of EXIF tag 37386 cannot be stored: 4294967296 is above 4294967295, the most the field holds"},
        {&TIOParamsVals::EXIF_FocalLength, 4294967295.5,
         "the value of EXIF tag 37386 cannot be stored: 4294967295.5 is above 4294967295, the most the field holds"},
        {&TIOParamsVals::EXIF_ExposureTime, std::numeric_limits<double>::quiet_NaN(),
         "the value of EXIF tag 33434 cannot be stored: nan is not a number"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Reason);
        TIOParamsVals Baseline(nullptr), Params(nullptr);
        Params.*C.Field = C.Value;
        const Injected R = Inject(TwoPages(true), 0, Baseline, Params, false);
        EXPECT_FALSE(R.Ok);
        EXPECT_EQ(R.Reason, C.Reason);
        EXPECT_TRUE(R.Bytes.empty());
    }
}

TEST(TiffInjection, AnXmpTagThatHoldsNoBytesIsLeftAsItIs) {
    // Tag 700 as SHORT values: not a packet; it is neither read as one nor rewritten.
    const std::vector<uint8_t> Source = TwoPages(false, 3);
    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Baseline.EXIF_Make = "Old";
    Params.Assign(Baseline);
    Params.EXIF_Make = "New Make";
    const Injected R = Inject(Source, 0, Baseline, Params, false);
    ASSERT_TRUE(R.Ok) << R.Reason;
    TVLTIFFHandler Before, After;
    auto S = tifftest::MakeStream(Source), A = tifftest::MakeStream(R.Bytes);
    ASSERT_TRUE(Before.ReadStream(*S));
    ASSERT_TRUE(After.ReadStream(*A));
    EXPECT_EQ(TagText(After, 0, kMake), "New Make");
    EXPECT_EQ(TagBytes(After, 0, kXMP), TagBytes(Before, 0, kXMP));
    EXPECT_EQ(After.GetTagType(0, After.FindTag(0, kXMP)), 3);
}

// A camera's TIFF: the EXIF block of a camera JPEG (its page directory, EXIF directory with the
// maker note, and the thumbnail directory) with an 8 x 4 RGB strip and the picture tags added in
// a new first directory written after it; every offset of the block stays valid.
std::vector<uint8_t> CameraTiff(const std::string& Jpeg) {
    const std::vector<uint8_t> J = qmtest::ReadFileBytes(Jpeg);
    std::vector<uint8_t> T;
    for (size_t Pos = 2; Pos + 10 <= J.size() && J[Pos] == 0xFF;) {
        const size_t Length = size_t(J[Pos + 2]) << 8 | J[Pos + 3];
        if (J[Pos + 1] == 0xE1 && std::memcmp(&J[Pos + 4], "Exif\0\0", 6) == 0 && Pos + 2 + Length <= J.size()) {
            T.assign(J.begin() + std::ptrdiff_t(Pos + 10), J.begin() + std::ptrdiff_t(Pos + 2 + Length));
            break;
        }
        Pos += 2 + Length;
    }
    if (T.size() < 8) return {};
    tifftest::TiffBuilder B(T[0] == 'I');
    auto U16 = [&](size_t At) { return uint16_t(B.Intel() ? T[At] | T[At + 1] << 8 : T[At] << 8 | T[At + 1]); };
    auto U32 = [&](size_t At) {
        return B.Intel() ? uint32_t(U16(At)) | uint32_t(U16(At + 2)) << 16 : uint32_t(U16(At)) << 16 | U16(At + 2);
    };
    const uint32_t Ifd0 = U32(4);
    const uint16_t Count = U16(Ifd0);
    std::map<uint16_t, std::vector<uint8_t>> Entries;
    for (uint16_t i = 0; i < Count; ++i) {
        const size_t At = Ifd0 + 2 + 12 * size_t(i);
        Entries[U16(At)] = std::vector<uint8_t>(T.begin() + std::ptrdiff_t(At), T.begin() + std::ptrdiff_t(At + 12));
    }
    const uint32_t Next = U32(Ifd0 + 2 + 12 * size_t(Count));
    while (T.size() % 2) T.push_back(0);
    const uint32_t Strip = uint32_t(T.size());
    for (int i = 0; i < 8 * 4 * 3; ++i) T.push_back(uint8_t(i * 7));
    const uint32_t Bits = uint32_t(T.size());
    for (int i = 0; i < 3; ++i) B.Put16(T, 8);
    auto Put = [&](uint16_t Tag, uint16_t Type, uint32_t N, uint32_t Value) {
        std::vector<uint8_t> E;
        B.Put16(E, Tag);
        B.Put16(E, Type);
        B.Put32(E, N);
        if (Type == 3 && N == 1) {
            B.Put16(E, uint16_t(Value));
            B.Put16(E, 0);
        } else {
            B.Put32(E, Value);
        }
        Entries[Tag] = E;
    };
    Put(256, 3, 1, 8);
    Put(257, 3, 1, 4);
    Put(258, 3, 3, Bits);
    Put(259, 3, 1, 1);
    Put(262, 3, 1, 2);
    Put(273, 4, 1, Strip);
    Put(277, 3, 1, 3);
    Put(278, 3, 1, 4);
    Put(279, 4, 1, 8 * 4 * 3);
    while (T.size() % 2) T.push_back(0);
    B.Set32(T, 4, uint32_t(T.size()));
    B.Put16(T, uint16_t(Entries.size()));
    for (const auto& [Tag, E] : Entries) T.insert(T.end(), E.begin(), E.end());
    B.Put32(T, Next);
    return T;
}

TEST(TiffInjection, ACameraTiffKeepsItsMakerNoteAndThumbnailAndExiftoolSeesOnlyTheEdit) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Canon_DIGITAL_IXUS_400.jpg");
    qmtest::TempDir Dir;
    const std::string File = Dir.File("camera.tif");
    qmtest::WriteFileBytes(File, CameraTiff(Jpeg));
    const auto Before = qmtest::ExiftoolStoredTags(File);
    // The note's own bytes as the file stores them (exiftool's copy has its offsets fixed up).
    const auto Note = [&File] {
        TVLTIFFHandler H, Exif;
        if (!H.ReadFile(File) || !H.GetSubIFD(0, kExifIFD, Exif)) return std::vector<uint8_t>{};
        return TagBytes(Exif, 0, 37500);
    };
    const std::vector<uint8_t> MakerNote = Note();
    ASSERT_GT(MakerNote.size(), 100u);
    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.Assign(Baseline);
    Params.EXIF_Artist = "Some One";
    Params.EXIF_UserComment = "Saved twice";
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    ASSERT_TRUE(velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, false, Progress)) << Progress.AbortReason;
    const auto After = qmtest::ExiftoolStoredTags(File);
    const auto Value = [&](const std::string& Tag) {
        for (const auto& [Name, V] : After)
            if (Name == Tag) return V;
        return std::string("(none)");
    };
    EXPECT_EQ(Value("IFD0:Artist"), "Some One");
    EXPECT_EQ(Value("ExifIFD:UserComment"), "Saved twice");
    EXPECT_EQ(Note(), MakerNote);
    // The maker note stays at its offset, so the values its entries address from the TIFF header
    // read as before: its group is unchanged too.
    for (const std::string& Tag : qmtest::DumpDifferences(Before, After)) {
        if (Tag.ends_with("Offsets") || Tag.ends_with("Offset")) continue;
        EXPECT_TRUE(Tag == "IFD0:Artist" || Tag == "ExifIFD:UserComment") << Tag;
    }
    // Saved again with the same values: nothing changes, the file is not written.
    const std::vector<uint8_t> Saved = qmtest::ReadFileBytes(File);
    TIOParamsVals Again(nullptr);
    Again.Assign(Params);
    ASSERT_TRUE(velbrin::VLTiffInjectMetadataFile(File, 0, Params, Again, false, Progress));
    EXPECT_EQ(qmtest::ReadFileBytes(File), Saved);
}

// A camera's TIFF page (the EXIF structure of a camera JPEG with a picture of its own) whose EXIF
// or GPS pointer is typed SLONG or IFD instead of LONG: a caption save and an EXIF save keep the
// directory it points to, every tag exiftool reads but the edited ones as it was, and the
// library reads the directory before and after. A negative pointer names nothing: the save
// writes no directory for it, and nothing else changes.
TEST(TiffInjection, SubDirectoryPointersOfEveryOffsetTypeKeepTheirDirectories) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(Jpeg, "jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    const std::vector<uint8_t> Camera = CameraTiff(Jpeg);
    ASSERT_FALSE(Camera.empty());
    const struct {
        const char* Name;
        uint16_t Tag, Type;
        bool Negative = false;
    } Cases[] = {
        {"GPS pointer SLONG", kGPSIFD, 9},          {"GPS pointer IFD", kGPSIFD, 13},
        {"EXIF pointer SLONG", kExifIFD, 9},        {"EXIF pointer IFD", kExifIFD, 13},
        {"GPS pointer negative", kGPSIFD, 9, true},
    };
    qmtest::TempDir Dir;
    for (const auto& C : Cases)
        for (const bool Caption : {true, false}) {
            SCOPED_TRACE(std::string(C.Name) + (Caption ? ", caption" : ", EXIF"));
            std::vector<uint8_t> Source = Camera;
            tifftest::TiffBuilder B(Source[0] == 'I');
            auto U16 = [&](size_t At) {
                return uint16_t(B.Intel() ? Source[At] | Source[At + 1] << 8 : Source[At] << 8 | Source[At + 1]);
            };
            const size_t Ifd0 = size_t(U16(B.Intel() ? 4 : 6)) | size_t(U16(B.Intel() ? 6 : 4)) << 16;
            size_t Entry = 0;
            for (size_t i = 0, n = U16(Ifd0); i < n; ++i)
                if (U16(Ifd0 + 2 + 12 * i) == C.Tag) Entry = Ifd0 + 2 + 12 * i;
            ASSERT_NE(Entry, 0u);
            std::vector<uint8_t> Type;
            B.Put16(Type, C.Type);
            std::copy(Type.begin(), Type.end(), Source.begin() + std::ptrdiff_t(Entry + 2));
            if (C.Negative) B.Set32(Source, Entry + 8, 0xFFFFFF00u);
            const std::string File = Dir.File("pointer.tif");
            qmtest::WriteFileBytes(File, Source);
            const auto Before = qmtest::ExiftoolStoredTags(File);
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            {
                TVLTIFFHandler H, Sub;
                ASSERT_TRUE(H.ReadFile(File));
                EXPECT_EQ(H.GetSubIFD(0, C.Tag, Sub), !C.Negative) << "the directory is read";
            }
            Params.Assign(Baseline);
            if (Caption)
                Params.IPTC_Info->AddStringItem(2, 120, "A caption");
            else
                Params.EXIF_Artist = "Some One";
            std::atomic<bool> Aborted{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            ASSERT_TRUE(velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, Caption, Progress))
                << Progress.AbortReason;
            for (const std::string& Tag : qmtest::DumpDifferences(Before, qmtest::ExiftoolStoredTags(File))) {
                if (Tag.ends_with("Offsets") || Tag.ends_with("Offset")) continue;
                EXPECT_TRUE(Caption ? Tag.starts_with("IPTC:") || Tag == "File:CurrentIPTCDigest"
                                    : Tag == "IFD0:Artist")
                    << Tag;
            }
            TVLTIFFHandler H, Sub;
            ASSERT_TRUE(H.ReadFile(File));
            EXPECT_EQ(H.GetSubIFD(0, C.Tag, Sub), !C.Negative) << "the directory is kept";
        }
}

// A file of Pages pages of Side x Side RGB pixels (uncompressed, 64 rows a strip), each page's
// pixels of its own pseudo-random sequence.
std::vector<uint8_t> RgbPages(int Pages, uint16_t Side) {
    tifftest::TiffBuilder B(true);
    const uint32_t RowBytes = uint32_t(Side) * 3, Rows = 64, Strips = (Side + Rows - 1) / Rows;
    std::vector<uint32_t> Ifds;
    for (int p = 0; p < Pages; ++p) {
        std::vector<uint32_t> Counts;
        for (uint32_t s = 0; s < Strips; ++s) Counts.push_back(std::min(Rows, Side - s * Rows) * RowBytes);
        Ifds.push_back(B.AddIFD({B.Shorts(256, {Side}), B.Shorts(257, {Side}), B.Shorts(258, {8, 8, 8}),
                                 B.Shorts(259, {1}), B.Shorts(262, {2}), B.Longs(273, std::vector<uint32_t>(Strips)),
                                 B.Shorts(277, {3}), B.Shorts(278, {uint16_t(Rows)}), B.Longs(279, Counts)}));
    }
    std::vector<uint8_t>& R = B.Data();
    uint32_t Seed = 12345;
    for (int p = 0; p < Pages; ++p) {
        std::vector<uint32_t> Offsets;
        for (uint32_t s = 0; s < Strips; ++s) {
            Offsets.push_back(uint32_t(R.size()));
            for (uint32_t i = 0, n = std::min(Rows, Side - s * Rows) * RowBytes; i < n; ++i) {
                Seed = Seed * 1103515245u + 12345u;
                R.push_back(uint8_t(Seed >> 16));
            }
        }
        // The strip offsets table is the page's first value past its directory.
        const uint32_t Table = uint32_t(Ifds[size_t(p)] + 2 + 12 * 9 + 4 + 6);  // after BitsPerSample's 3 shorts
        for (uint32_t s = 0; s < Strips; ++s) B.Set32(R, Table + 4 * s, Offsets[s]);
    }
    return R;
}

// The check of the pictures names the first page, and in it the first row, that would read
// otherwise, however far into the file: each page's pictures before and after are its own.
TEST(TiffInjection, TheCheckNamesThePageAndRowThatWouldChange) {
    constexpr int kPages = 3;
    constexpr uint16_t kSide = 128;  // two strips a page
    const std::vector<uint8_t> Before = RgbPages(kPages, kSide);
    qmtest::TempDir Dir;
    const std::string File = Dir.File("pages.tif");
    qmtest::WriteFileBytes(File, Before);
    TVLTIFFHandler H;
    ASSERT_TRUE(H.ReadFile(File)) << H.ReadError();
    // A byte of a pixel of Page (from 0) in Row (from 0), in the page's strips of 64 rows.
    auto At = [&](int Page, int Row) {
        return size_t(H.GetIntegerByCode(Page, 273, Row / 64)) + size_t(Row % 64) * kSide * 3 + 5;
    };
    const struct {
        int Page, Row;  // the byte changed after the edit; -1: none
        std::string Why;
    } Cases[] = {
        {-1, 0, ""},
        {2, kSide - 1, "the picture of page 3 would change: its pixels would change from row 128 on"},
        {1, 70, "the picture of page 2 would change: its pixels would change from row 71 on"},
        {0, 0, "the picture of page 1 would change: its pixels would change from row 1 on"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Why);
        std::vector<uint8_t> After = Before;
        if (C.Page >= 0) After[At(C.Page, C.Row)] ^= 0x40;
        std::string Why;
        EXPECT_EQ(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), After.data(), After.size(), Why),
                  C.Why.empty());
        EXPECT_EQ(Why, C.Why);
    }
}

// The offset of the value field of the first entry Tag of the directory at Ifd; 0 when it has none.
size_t FieldOf(const tifftest::TiffBuilder& B, const std::vector<uint8_t>& R, uint32_t Ifd, uint16_t Tag) {
    auto U16 = [&](size_t At) { return uint16_t(B.Intel() ? R[At] | R[At + 1] << 8 : R[At] << 8 | R[At + 1]); };
    for (size_t i = 0, n = U16(Ifd); i < n; ++i)
        if (U16(Ifd + 2 + 12 * i) == Tag) return Ifd + 2 + 12 * i + 8;
    return 0;
}

// A one-page file of one strip: the entries (the strip's offset and byte count added), then Strip.
// StripAt receives where the strip lies.
std::vector<uint8_t> OneStripPage(bool Intel, std::vector<tifftest::Entry> Entries, const std::vector<uint8_t>& Strip,
                                  size_t& StripAt) {
    tifftest::TiffBuilder B(Intel);
    Entries.push_back(B.Longs(273, {0}));
    Entries.push_back(B.Longs(279, {uint32_t(Strip.size())}));
    std::sort(Entries.begin(), Entries.end(),
              [](const tifftest::Entry& X, const tifftest::Entry& Y) { return X.Tag < Y.Tag; });
    const uint32_t Ifd = B.AddIFD(Entries);
    std::vector<uint8_t>& R = B.Data();
    while (R.size() % 2) R.push_back(0);
    StripAt = R.size();
    R.insert(R.end(), Strip.begin(), Strip.end());
    B.Set32(R, FieldOf(B, R, Ifd, 273), uint32_t(StripAt));
    return R;
}

// The structure as the page editor writes it with a caption set in page 1 (an IPTC tag added):
// every value and strip laid out anew, with the bytes it was read with.
std::vector<uint8_t> WrittenWithACaption(const std::vector<uint8_t>& In) {
    auto Stream = tifftest::MakeStream(In);
    TVLTIFFHandler H;
    EXPECT_TRUE(H.ReadStream(*Stream)) << H.ReadError();
    const uint8_t Caption[] = {0x1C, 2, 120, 0, 4, 'T', 'e', 'x', 't'};
    EXPECT_TRUE(H.SetValueRAW(0, kIPTC, 7, sizeof Caption, Caption));
    plat::TMemoryStream Out;
    H.WriteStream(Out);
    const auto* P = static_cast<const uint8_t*>(Out.Memory());
    return std::vector<uint8_t>(P, P + Out.Size());
}

// The LZW decoder the library's start-up installs (or none, as in a program that never started
// it), for as long as it lives.
class TStartUpLzwDecoder {
public:
    explicit TStartUpLzwDecoder(bool Started = true) : FBefore(velbrin::DefTIFF_LZWDECOMPFUNC) {
        velbrin::DefTIFF_LZWDECOMPFUNC = Started ? velbrin::TIFFLZWDecompress : nullptr;
    }
    ~TStartUpLzwDecoder() { velbrin::DefTIFF_LZWDECOMPFUNC = FBefore; }
    TStartUpLzwDecoder(const TStartUpLzwDecoder&) = delete;
    TStartUpLzwDecoder& operator=(const TStartUpLzwDecoder&) = delete;

private:
    velbrin::TTIFFLZWDecompFunc FBefore;
};

// A page as the TIFF reader shows it (loaded in part too): whether it was refused, its size,
// pixel format, rows and alpha channel.
struct ShownPage {
    bool Aborted = false;
    std::vector<uint8_t> Pixels;
    bool operator==(const ShownPage&) const = default;
};

std::vector<ShownPage> ShownPages(const std::vector<uint8_t>& File) {
    std::vector<ShownPage> Pages;
    int32_t Count = 1;
    for (int32_t k = 0; k < Count; ++k) {
        auto Stream = tifftest::MakeStream(File);
        TIOParamsVals Params(nullptr);
        Params.TIFF_ImageIndex = k;
        std::atomic<bool> Aborted{false};
        velbrin::TProgressRec Progress;
        Progress.AbortFlag = &Aborted;
        velbrin::TVLBitmap Bitmap;
        std::unique_ptr<velbrin::TVLMask> Alpha;
        int32_t Read = 0;
        velbrin::TIFFReadStream(&Bitmap, *Stream, Read, &Params, Progress, /*Preview=*/false, Alpha,
                                /*TranslateBase=*/false, /*IgnoreAlpha=*/false, /*IsExifThumb=*/false);
        if (k == 0) Count = std::max(Read, 1);
        ShownPage Page;
        Page.Aborted = Aborted.load();
        const int32_t Head[3] = {Bitmap.GetWidth(), Bitmap.GetHeight(), int32_t(Bitmap.GetPixelFormat())};
        Page.Pixels.assign(reinterpret_cast<const uint8_t*>(Head), reinterpret_cast<const uint8_t*>(Head + 3));
        const size_t RowBytes = (size_t(std::max(Bitmap.GetWidth(), 0)) * size_t(Bitmap.GetBitCount()) + 7) / 8;
        for (int32_t y = 0; y < Bitmap.GetHeight(); ++y)
            Page.Pixels.insert(Page.Pixels.end(), Bitmap.GetScanLine(y), Bitmap.GetScanLine(y) + RowBytes);
        if (Alpha)
            for (int32_t y = 0; y < Alpha->Height(); ++y)
                Page.Pixels.insert(Page.Pixels.end(), Alpha->GetScanLine(y), Alpha->GetScanLine(y) + Alpha->Width());
        Pages.push_back(std::move(Page));
    }
    return Pages;
}

// The check of the pictures compares what the editor copies byte for byte, not the picture the
// reader makes of it at 8 bits a sample: a one-byte change of a 16-bit sample's low byte, of a
// float sample, of the meaning of an extra sample, of the sample format or of a colour map's low
// byte is refused, though the page decoded reads the same; the page written back as the editor
// lays it out, values and strips moved, is kept.
TEST(TiffPictureCheck, ARawChangeThatReadsTheSameAtEightBitsIsRefused) {
    struct Case {
        const char* Name;
        bool Intel;
        std::function<std::vector<tifftest::Entry>(const tifftest::TiffBuilder&)> Entries;
        size_t StripBytes;
        // Changes the file (the strip at StripAt) or a field of the directory at 8.
        std::function<void(const tifftest::TiffBuilder&, std::vector<uint8_t>&, size_t StripAt)> Change;
    };
    auto Grey16 = [](const tifftest::TiffBuilder& B) {
        return std::vector<tifftest::Entry>{B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {16}),
                                            B.Shorts(259, {1}), B.Shorts(262, {1}), B.Shorts(277, {1}),
                                            B.Shorts(278, {2}), B.Shorts(339, {1})};
    };
    std::vector<uint16_t> Map(size_t(3) * 256);
    for (size_t i = 0; i < Map.size(); ++i) Map[i] = uint16_t(i * 85 + 0x1234);
    const Case Cases[] = {
        {"16-bit grey, the low byte of a sample (II)", true, Grey16, 16,
         [](const tifftest::TiffBuilder&, std::vector<uint8_t>& R, size_t At) { R[At + size_t(2) * 5] ^= 0x01; }},
        {"16-bit grey, the low byte of a sample (MM)", false, Grey16, 16,
         [](const tifftest::TiffBuilder&, std::vector<uint8_t>& R, size_t At) { R[At + size_t(2) * 5 + 1] ^= 0x01; }},
        {"32-bit float grey, a sample", true,
         [](const tifftest::TiffBuilder& B) {
             return std::vector<tifftest::Entry>{B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {32}),
                                                 B.Shorts(259, {1}), B.Shorts(262, {1}), B.Shorts(277, {1}),
                                                 B.Shorts(278, {2}), B.Shorts(339, {3})};
         },
         32, [](const tifftest::TiffBuilder&, std::vector<uint8_t>& R, size_t At) { R[At + size_t(4) * 3] ^= 0x01; }},
        {"RGBA, ExtraSamples unassociated to associated alpha", true,
         [](const tifftest::TiffBuilder& B) {
             return std::vector<tifftest::Entry>{B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {8, 8, 8, 8}),
                                                 B.Shorts(259, {1}), B.Shorts(262, {2}), B.Shorts(277, {4}),
                                                 B.Shorts(278, {2}), B.Shorts(338, {2})};
         },
         32,
         [](const tifftest::TiffBuilder& B, std::vector<uint8_t>& R, size_t) {
             R[FieldOf(B, R, 8, 338)] = 1;  // II: the low byte of the SHORT
         }},
        {"16-bit grey, SampleFormat unsigned to signed", true, Grey16, 16,
         [](const tifftest::TiffBuilder& B, std::vector<uint8_t>& R, size_t) { R[FieldOf(B, R, 8, 339)] = 2; }},
        {"palette, the low byte of a colour map entry", true,
         [&Map](const tifftest::TiffBuilder& B) {
             return std::vector<tifftest::Entry>{B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {8}),
                                                 B.Shorts(259, {1}), B.Shorts(262, {3}), B.Shorts(277, {1}),
                                                 B.Shorts(278, {2}), B.Shorts(320, Map)};
         },
         8,
         [](const tifftest::TiffBuilder& B, std::vector<uint8_t>& R, size_t) {
             const size_t Field = FieldOf(B, R, 8, 320);
             const size_t Table = R[Field] | R[Field + 1] << 8 | R[Field + 2] << 16 | size_t(R[Field + 3]) << 24;
             R[Table + size_t(2) * 3] ^= 0x01;  // the red of entry 3
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        tifftest::TiffBuilder B(C.Intel);
        std::vector<uint8_t> Strip(C.StripBytes);
        for (size_t i = 0; i < Strip.size(); ++i) Strip[i] = uint8_t(i * 37 + 11);
        size_t StripAt = 0;
        const std::vector<uint8_t> Before = OneStripPage(C.Intel, C.Entries(B), Strip, StripAt);
        std::vector<uint8_t> Changed = Before;
        C.Change(B, Changed, StripAt);
        ASSERT_NE(Changed, Before);
        // The reader makes the same picture of both: the change is below what it decodes.
        const std::vector<ShownPage> Shown = ShownPages(Before);
        ASSERT_FALSE(Shown[0].Aborted);
        EXPECT_EQ(ShownPages(Changed), Shown);

        std::string Why;
        EXPECT_TRUE(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), Before.data(), Before.size(), Why))
            << Why;
        const std::vector<uint8_t> Moved = WrittenWithACaption(Before);
        EXPECT_TRUE(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), Moved.data(), Moved.size(), Why)) << Why;
        for (const std::vector<uint8_t>& After : {Changed, WrittenWithACaption(Changed)}) {
            Why.clear();
            EXPECT_FALSE(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), After.data(), After.size(), Why));
            EXPECT_TRUE(Why.starts_with("the picture of page 1 would change: ")) << Why;
        }
    }
}

// Where the check decodes a page because the form of its data changes (a strip whose byte count
// is 0 is read to the end of the file), it compares the samples at their full depth: a one-byte
// change of a 16-bit sample's low byte or of a float sample, which the pixels shown at 8 bits do
// not show, is refused; the page as it was passes.
TEST(TiffPictureCheck, APageDecodedForItsFormIsComparedAtTheSamplesDepth) {
    struct Case {
        const char* Name;
        bool Intel;
        uint16_t Bits, Format;  // BitsPerSample, SampleFormat
        size_t Changed;         // the byte of the strip changed
    };
    const Case Cases[] = {
        {"16-bit grey, a low byte (II)", true, 16, 1, size_t{2} * 5},
        {"16-bit grey, a low byte (MM)", false, 16, 1, size_t{2} * 5 + 1},
        {"32-bit float grey, the lowest byte of a sample", true, 32, 3, size_t{4} * 3},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        tifftest::TiffBuilder B(C.Intel);
        std::vector<uint8_t> Strip(size_t(8) * C.Bits / 8);
        for (size_t i = 0; i < Strip.size(); ++i) Strip[i] = uint8_t(i * 37 + 11);
        if (C.Format == 3)  // floats between 0 and 1
            for (size_t i = 0; i < Strip.size(); i += 4) B.Set32(Strip, i, 0x3F000000u + uint32_t(i) * 0x1000u);
        size_t StripAt = 0;
        std::vector<uint8_t> Before =
            OneStripPage(C.Intel,
                         {B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {C.Bits}), B.Shorts(259, {1}),
                          B.Shorts(262, {1}), B.Shorts(277, {1}), B.Shorts(278, {2}), B.Shorts(339, {C.Format})},
                         Strip, StripAt);
        ASSERT_EQ(StripAt + Strip.size(), Before.size()) << "the strip ends the file";
        B.Set32(Before, FieldOf(B, Before, 8, 279), 0);  // read to the end of the file
        std::vector<uint8_t> Changed = Before;
        Changed[StripAt + C.Changed] ^= 0x01;
        const std::vector<ShownPage> Shown = ShownPages(Before);
        ASSERT_FALSE(Shown[0].Aborted);
        EXPECT_EQ(ShownPages(Changed), Shown) << "the change is below what the pixels show";
        std::string Why;
        EXPECT_TRUE(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), Before.data(), Before.size(), Why))
            << Why;
        EXPECT_FALSE(velbrin::VLTiffPicturesKept(Before.data(), Before.size(), Changed.data(), Changed.size(), Why));
        const size_t Row = C.Changed / (size_t(4) * C.Bits / 8) + 1;
        EXPECT_EQ(Why, "the picture of page 1 would change: its samples would change from row " + std::to_string(Row) +
                           " on (below the depth its pixels are shown at)");
    }
}

// The reproducers of damaged pages (tests/data/hostile/tiff): a page whose Compression or
// ImageWidth entry holds many values (the reader takes the value field's offset) and that the
// reader shows in part. Written back as the editor lays them out they would read otherwise, so the
// check refuses them, and a caption saved into page 1 is refused with the file byte-identical; a
// page the reader shows in part keeps what it shows otherwise. The same in a program that never
// started the library (no LZW decoder): a page that cannot be decoded before nor after is not
// passed for being refused alike. A page whose tag data overlap its link to the next directory
// declares samples of 42919 bits that its strip cannot hold: the reader refuses it by its data
// alike before and after, and the editor keeps its picture tags and strip as they are, so the
// caption is saved.
TEST(TiffPictureCheck, DamagedPagesShownInPartAreKeptOrRefusedUntouched) {
    const struct {
        const char* Name;
        bool Kept;
    } Files[] = {
        {"bitspersample-overlaps-the-next-directory-link.tif", true},
        {"compression-count-23-read-from-its-offset-field.tif", false},
        {"page-2-width-count-65536-shown-in-part.tif", false},
    };
    qmtest::TempDir Dir;
    for (const bool Started : {true, false})
        for (const auto& [Name, Keeps] : Files) {
            SCOPED_TRACE(std::string(Name) + (Started ? "" : ", no LZW decoder"));
            const TStartUpLzwDecoder Lzw(Started);
            const std::string File = Dir.File(Name);
            qmtest::CopyWritable(qmtest::TestDataPath(std::string("hostile/tiff/") + Name), File);
            const std::vector<uint8_t> Before = qmtest::ReadFileBytes(File);
            ASSERT_FALSE(Before.empty());
            const std::vector<ShownPage> Shown = ShownPages(Before);
            // The check itself, on the structure as the editor writes it with the caption.
            std::string Why;
            const std::vector<uint8_t> Moved = WrittenWithACaption(Before);
            const bool Kept =
                velbrin::VLTiffPicturesKept(Before.data(), Before.size(), Moved.data(), Moved.size(), Why);
            if (Kept) {
                EXPECT_EQ(ShownPages(Moved), Shown);
            }

            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Params.Assign(Baseline);
            Params.IPTC_Info->AddStringItem(2, 120, "A caption");
            std::atomic<bool> Aborted{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            if (velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, true, Progress)) {
                EXPECT_EQ(ShownPages(qmtest::ReadFileBytes(File)), Shown);
            } else {
                EXPECT_THAT(Progress.AbortReason, testing::HasSubstr("the edit is refused, since "));
                EXPECT_EQ(qmtest::ReadFileBytes(File), Before);
            }
            EXPECT_EQ(Kept, Keeps) << Why;
            EXPECT_EQ(Aborted.load(), !Keeps);
            if (!Keeps) {
                EXPECT_THAT(Why, testing::ContainsRegex("^(the picture of )?page [0-9]")) << Why;
            }
        }
}

// Entries of a type no TIFF structure defines (99: its size unknown), of 8 and of 2 elements,
// whose value fields hold the offset of the strip: the page editor writes their fields back as
// they were (never takes them for offsets of values to move), through Save Changes of a caption
// (saved twice; exiftool reads the file as before but the caption), the editor's own write and
// the extraction of a page.
TEST(TiffInjection, EntriesOfAnUnknownTypeKeepTheirValueFields) {
    REQUIRE_TOOL("exiftool");
    constexpr uint16_t kLong = 0xC5A0, kShort = 0xC5A1;
    qmtest::TempDir Dir;
    for (const bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        tifftest::TiffBuilder B(Intel);
        std::vector<uint8_t> Strip(8);
        for (size_t i = 0; i < Strip.size(); ++i) Strip[i] = uint8_t(i * 29 + 7);
        size_t StripAt = 0;
        std::vector<uint8_t> Source =
            OneStripPage(Intel,
                         {B.Shorts(256, {4}), B.Shorts(257, {2}), B.Shorts(258, {8}), B.Shorts(259, {1}),
                          B.Shorts(262, {1}), B.Shorts(277, {1}), B.Shorts(278, {2}),
                          tifftest::Entry{kLong, 99, 8, {0, 0, 0, 0}}, tifftest::Entry{kShort, 99, 2, {0, 0, 0, 0}}},
                         Strip, StripAt);
        for (const uint16_t Tag : {kLong, kShort}) B.Set32(Source, FieldOf(B, Source, 8, Tag), uint32_t(StripAt));
        const auto FirstDirectory = [&B](const std::vector<uint8_t>& R) {
            return uint32_t(B.Intel() ? R[4] | R[5] << 8 | R[6] << 16 | uint32_t(R[7]) << 24
                                      : uint32_t(R[4]) << 24 | R[5] << 16 | R[6] << 8 | R[7]);
        };
        // The entry as written: its type, count and value field.
        const auto EntryOf = [&](const std::vector<uint8_t>& R, uint16_t Tag) {
            const size_t Field = FieldOf(B, R, FirstDirectory(R), Tag);
            return Field == 0 ? std::vector<uint8_t>()
                              : std::vector<uint8_t>(R.begin() + long(Field) - 6, R.begin() + long(Field) + 4);
        };
        const auto Written = [&](const std::vector<uint8_t>& R) {
            for (const uint16_t Tag : {kLong, kShort}) EXPECT_EQ(EntryOf(R, Tag), EntryOf(Source, Tag)) << Tag;
        };

        Written(WrittenWithACaption(Source));
        {
            auto In = tifftest::MakeStream(Source);
            plat::TMemoryStream Out;
            ASSERT_TRUE(velbrin::_ExtractTIFFImStream(*In, 0, Out));
            const auto* P = static_cast<const uint8_t*>(Out.Memory());
            Written(std::vector<uint8_t>(P, P + Out.Size()));
        }
        const std::string File = Dir.File(Intel ? "unknown-ii.tif" : "unknown-mm.tif");
        qmtest::WriteFileBytes(File, Source);
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(File, "", {"System", "File", "ExifTool"});
        for (const char* Caption : {"A caption", "A second caption, longer than the first"}) {
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Params.Assign(Baseline);
            Params.IPTC_Info->AddStringItem(2, 120, Caption);
            std::atomic<bool> Aborted{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            ASSERT_TRUE(velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, true, Progress))
                << Progress.AbortReason;
            Written(qmtest::ReadFileBytes(File));
            for (const std::string& Tag :
                 qmtest::DumpDifferences(Before, qmtest::ExiftoolDump(File, "", {"System", "File", "ExifTool"}))) {
                if (Tag.ends_with("Offsets")) continue;
                EXPECT_TRUE(Tag.starts_with("IPTC:")) << Tag;
            }
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), Caption);
        }
    }
}

// Appends a directory that no chain links to (values of more than 4 bytes after it) at an even
// position and answers its offset.
uint32_t AppendDirectory(const tifftest::TiffBuilder& B, std::vector<uint8_t>& R,
                         const std::vector<tifftest::Entry>& Entries) {
    while (R.size() % 2) R.push_back(0);
    const uint32_t At = uint32_t(R.size());
    std::vector<uint8_t> Values;
    const size_t ValuesAt = At + 2 + 12 * Entries.size() + 4;
    B.Put16(R, uint16_t(Entries.size()));
    for (const tifftest::Entry& E : Entries) {
        B.Put16(R, E.Tag);
        B.Put16(R, E.Type);
        B.Put32(R, E.Count);
        if (E.Value.size() <= 4) {
            std::vector<uint8_t> Field = E.Value;
            Field.resize(4, 0);
            R.insert(R.end(), Field.begin(), Field.end());
        } else {
            B.Put32(R, uint32_t(ValuesAt + Values.size()));
            Values.insert(Values.end(), E.Value.begin(), E.Value.end());
            if (Values.size() % 2) Values.push_back(0);
        }
    }
    B.Put32(R, 0);
    R.insert(R.end(), Values.begin(), Values.end());
    return At;
}

// Pages pages of 2 x 2 grey pixels whose directories all point at one EXIF directory (the original
// date, an exposure time and an interoperability directory) and one GPS directory (version and
// latitude), stored once after the pages, as a writer that gives every page the first page's
// metadata lays them out (PIL's save_all with exif=).
std::vector<uint8_t> PagesSharingExifAndGps(int Pages, bool Intel) {
    tifftest::TiffBuilder B(Intel);
    std::vector<uint32_t> Ifds;
    Ifds.reserve(size_t(Pages));
    for (int p = 0; p < Pages; ++p)
        Ifds.push_back(B.AddIFD({B.Shorts(256, {2}), B.Shorts(257, {2}), B.Shorts(258, {8}), B.Shorts(259, {1}),
                                 B.Shorts(262, {1}), B.Longs(273, {0}), B.Shorts(277, {1}), B.Shorts(278, {2}),
                                 B.Longs(279, {4}), B.Longs(kExifIFD, {0}), B.Longs(kGPSIFD, {0})}));
    std::vector<uint8_t>& R = B.Data();
    for (int p = 0; p < Pages; ++p) {
        while (R.size() % 2) R.push_back(0);
        SetEntry(B, R, Ifds[size_t(p)], 273, uint32_t(R.size()));
        for (uint8_t i = 0; i < 4; ++i) R.push_back(uint8_t(40 * p + 9 * i + 3));
    }
    const uint32_t Interop = AppendDirectory(B, R, {tifftest::TiffBuilder::Ascii(1, std::string("R98\0", 4))});
    const uint32_t Exif =
        AppendDirectory(B, R,
                        {B.Rationals(33434, {{1, 250}}),
                         tifftest::TiffBuilder::Ascii(kDateTimeOriginal, std::string("2001:02:03 04:05:06\0", 20)),
                         B.Longs(40965, {Interop})});
    const uint32_t Gps = AppendDirectory(
        B, R,
        {tifftest::TiffBuilder::Bytes(0, {2, 3, 0, 0}), tifftest::TiffBuilder::Ascii(1, std::string("N\0", 2)),
         B.Rationals(2, {{48, 1}, {51, 1}, {30, 1}})});
    for (const uint32_t Ifd : Ifds) {
        SetEntry(B, R, Ifd, kExifIFD, Exif);
        SetEntry(B, R, Ifd, kGPSIFD, Gps);
    }
    return R;
}

// What the reader gives of page Page's EXIF and GPS directories, as text.
std::string ExifAndGps(const std::vector<uint8_t>& File, int32_t Page) {
    auto Stream = tifftest::MakeStream(File);
    TIOParamsVals Params(nullptr);
    Params.TIFF_ImageIndex = Page;
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    std::unique_ptr<velbrin::TVLMask> Alpha;
    int32_t Pages = 0;
    velbrin::TIFFReadStream(nullptr, *Stream, Pages, &Params, Progress, /*Preview=*/true, Alpha,
                            /*TranslateBase=*/false, /*IgnoreAlpha=*/true, /*IsExifThumb=*/false);
    return "exif " + std::to_string(Params.EXIF_HasEXIF) + ", date " + Params.EXIF_DateTimeOriginal + ", exposure " +
           std::to_string(Params.EXIF_ExposureTime) + ", GPS " + Params.EXIF_GPSVersionID + " " +
           Params.EXIF_GPSLatitudeRef + " " + std::to_string(Params.EXIF_GPSLatitudeDegrees) + " " +
           std::to_string(Params.EXIF_GPSLatitudeMinutes) + " " + std::to_string(Params.EXIF_GPSLatitudeSeconds);
}

// Pages whose directories point at the same EXIF and GPS directories (a second page sharing the
// first's, every page pointing at the first page's, as PIL writes them) keep them on every page,
// whatever the save of page 1 changes: its IPTC only, a tag of its own, a field of its EXIF or of
// its GPS directory. Every page's pointers reach a directory with the same entries as before
// (each page's own copy), the interoperability directory within too; page 1's directories take
// the edit, the others' do not.
TEST(TiffInjection, PagesSharingTheirExifAndGpsDirectoriesKeepThemOnEveryPage) {
    struct Edit {
        const char* Name;
        bool Iptc;
        bool InSubDirectory;  // the edit goes into page 1's EXIF or GPS directory
        std::function<void(TIOParamsVals&)> Set;
    };
    const Edit Edits[] = {
        {"a caption only", true, false, [](TIOParamsVals& P) { P.IPTC_Info->AddStringItem(2, 120, "A caption"); }},
        {"the page's artist", false, false, [](TIOParamsVals& P) { P.EXIF_Artist = "Some One"; }},
        {"the EXIF exposure time", false, true, [](TIOParamsVals& P) { P.EXIF_ExposureTime = 0.008; }},
        {"the GPS latitude's reference", false, true, [](TIOParamsVals& P) { P.EXIF_GPSLatitudeRef = "S"; }},
    };
    for (const auto& [Pages, Intel] : {std::pair{2, true}, std::pair{3, true}, std::pair{3, false}}) {
        const std::vector<uint8_t> Source = PagesSharingExifAndGps(Pages, Intel);
        for (const Edit& E : Edits) {
            SCOPED_TRACE(std::to_string(Pages) + (Intel ? " pages II, " : " pages MM, ") + E.Name);
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            {
                auto Stream = tifftest::MakeStream(Source);
                std::atomic<bool> Aborted{false};
                velbrin::TProgressRec Progress;
                Progress.AbortFlag = &Aborted;
                std::unique_ptr<velbrin::TVLMask> Alpha;
                int32_t Count = 0;
                velbrin::TIFFReadStream(nullptr, *Stream, Count, &Baseline, Progress, /*Preview=*/true, Alpha, false,
                                        true, false);
                ASSERT_EQ(Count, Pages);
            }
            Params.Assign(Baseline);
            E.Set(Params);
            const Injected R = Inject(Source, 0, Baseline, Params, E.Iptc);
            ASSERT_TRUE(R.Ok) << R.Reason;
            auto Read = tifftest::MakeStream(R.Bytes);
            TVLTIFFHandler After;
            ASSERT_TRUE(After.ReadStream(*Read)) << After.ReadError();
            ASSERT_EQ(After.GetPagesCount(), Pages);
            for (int32_t k = 0; k < Pages; ++k) {
                SCOPED_TRACE("page " + std::to_string(k + 1));
                TVLTIFFHandler Exif, Gps, Interop;
                EXPECT_TRUE(After.GetSubIFD(k, kExifIFD, Exif));
                EXPECT_TRUE(After.GetSubIFD(k, kGPSIFD, Gps));
                EXPECT_TRUE(Exif.GetSubIFD(0, 40965, Interop));
                EXPECT_EQ(Interop.GetTagsCount(0), 1);
                EXPECT_EQ(Gps.GetTagsCount(0), 3);
                const std::string Then = ExifAndGps(Source, k), Now = ExifAndGps(R.Bytes, k);
                if (k == 0 && E.InSubDirectory) {
                    EXPECT_NE(Now, Then);
                } else {
                    EXPECT_EQ(Now, Then);
                }
            }
        }
    }
}

// A directory that every page points to is read for each page, within a bound: pages sharing one
// that holds a megabyte, more times than the bound allows, are refused with the reason (never a
// copy for each of thousands of pages), and nothing is written.
TEST(TiffInjection, ADirectorySharedByManyPagesIsCopiedWithinABound) {
    constexpr int kPages = 70;
    tifftest::TiffBuilder B(true);
    std::vector<uint32_t> Ifds;
    Ifds.reserve(kPages);
    for (int p = 0; p < kPages; ++p)
        Ifds.push_back(B.AddIFD({B.Shorts(256, {2}), B.Shorts(257, {2}), B.Shorts(258, {8}), B.Shorts(259, {1}),
                                 B.Shorts(262, {1}), B.Longs(273, {0}), B.Shorts(277, {1}), B.Shorts(278, {2}),
                                 B.Longs(279, {4}), B.Longs(kExifIFD, {0})}));
    std::vector<uint8_t>& R = B.Data();
    while (R.size() % 2) R.push_back(0);
    const uint32_t Strip = uint32_t(R.size());
    R.insert(R.end(), {1, 2, 3, 4});
    const uint32_t Exif =
        AppendDirectory(B, R, {tifftest::TiffBuilder::Bytes(kPrivate, std::vector<uint8_t>(1 << 20, 7), 7)});
    for (const uint32_t Ifd : Ifds) {
        SetEntry(B, R, Ifd, 273, Strip);
        SetEntry(B, R, Ifd, kExifIFD, Exif);
    }
    auto Stream = tifftest::MakeStream(R);
    TVLTIFFHandler H;
    EXPECT_FALSE(H.ReadStream(*Stream));
    EXPECT_THAT(H.ReadError(), testing::HasSubstr("the directories that several pages share hold more than"));

    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.EXIF_Artist = "Some One";
    const Injected I = Inject(R, 0, Baseline, Params, false);
    EXPECT_FALSE(I.Ok);
    EXPECT_THAT(I.Reason, testing::HasSubstr("several pages share"));
    EXPECT_TRUE(I.Bytes.empty());

    // A few pages sharing it are read, each with its copy.
    std::vector<uint8_t> Few = PagesSharingExifAndGps(3, true);
    auto FewStream = tifftest::MakeStream(Few);
    TVLTIFFHandler F;
    ASSERT_TRUE(F.ReadStream(*FewStream)) << F.ReadError();
    for (int32_t k = 0; k < 3; ++k) {
        TVLTIFFHandler Sub;
        EXPECT_TRUE(F.GetSubIFD(k, kExifIFD, Sub));
        EXPECT_TRUE(F.GetSubIFD(k, kGPSIFD, Sub));
    }
}

// A sanitizer's allocator keeps freed blocks and shadow memory resident: the process's figures
// are then its own, not the library's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_SANITIZER_ALLOCATOR
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_SANITIZER_ALLOCATOR
#endif
#ifdef QM_SANITIZER_ALLOCATOR
constexpr bool kOwnAllocator = false;
#else
constexpr bool kOwnAllocator = true;
#endif

// What the process holds in memory now, and at most since the mark was last reset, in KiB.
bool ResidentKiB(int64_t& Now, int64_t& Peak) {
    FILE* Status = std::fopen("/proc/self/status", "r");
    if (!Status) return false;
    char Line[256];
    Now = Peak = -1;
    while (std::fgets(Line, sizeof Line, Status)) {
        long long Value = 0;
        if (std::sscanf(Line, "VmRSS: %lld", &Value) == 1) Now = Value;
        if (std::sscanf(Line, "VmHWM: %lld", &Value) == 1) Peak = Value;
    }
    std::fclose(Status);
    return Now >= 0 && Peak >= 0;
}

// Sets the process's peak resident size to what it holds now.
bool ResetPeak() {
    FILE* Refs = std::fopen("/proc/self/clear_refs", "w");
    if (!Refs) return false;
    const bool Ok = std::fputs("5", Refs) >= 0;
    return std::fclose(Refs) == 0 && Ok;
}

// Saving a file of many pages holds neither the file nor the structure written in memory: the
// strips are copied through, and the check of the pictures decodes each page before and after the
// edit (at once, on two threads) a band of rows at a time, keeping a digest of each row: less
// than one decoded page in all. Every page keeps its strips' bytes, and exiftool sees only the
// edited tag change.
TEST(TiffInjection, AFileOfManyPagesIsSavedHoldingOnePageAtATime) {
    constexpr int kPages = 4;
    constexpr uint16_t kSide = 1024;
    constexpr int64_t kPictureKiB = int64_t(kSide) * kSide * 3 / 1024;  // one page decoded: 3 MiB
    qmtest::TempDir Dir;
    const std::string File = Dir.File("pages.tif");
    qmtest::WriteFileBytes(File, RgbPages(kPages, kSide));
    TVLTIFFHandler Before;
    ASSERT_TRUE(Before.ReadFile(File)) << Before.ReadError();
    ASSERT_EQ(Before.GetPagesCount(), kPages);
    const bool Exiftool = qmtest::ToolAvailable("exiftool");
    const qmtest::TExiftoolDump Tags = Exiftool ? qmtest::ExiftoolStoredTags(File) : qmtest::TExiftoolDump{};

    TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.Assign(Baseline);
    Params.EXIF_Artist = "Some One";
    std::atomic<bool> Aborted{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    int64_t Start = 0, Peak = 0;
    const bool Measured = kOwnAllocator && ResetPeak() && ResidentKiB(Start, Peak);
    ASSERT_TRUE(velbrin::VLTiffInjectMetadataFile(File, 2, Baseline, Params, false, Progress)) << Progress.AbortReason;
    // The file is 12 MiB; the save held it three times over once, then two decoded pages at a
    // time (before and after the edit). Now it holds a copy buffer, a strip and a band of rows
    // for each side of the check, and the rows' digests.
    if (int64_t End = 0; Measured && ResidentKiB(End, Peak)) {
        EXPECT_LT(Peak - Start, kPictureKiB) << "peak " << Peak << " KiB from " << Start << " KiB";
    }

    TVLTIFFHandler After;
    ASSERT_TRUE(After.ReadFile(File)) << After.ReadError();
    ASSERT_EQ(After.GetPagesCount(), kPages);
    EXPECT_EQ(TagText(After, 2, 315), "Some One");
    for (int32_t Page = 0; Page < kPages; ++Page) {
        const int32_t Old = Before.FindTag(Page, 273), New = After.FindTag(Page, 273);
        ASSERT_EQ(After.GetTagLength(Page, New), Before.GetTagLength(Page, Old));
        for (int32_t s = 0; s < int32_t(Before.GetTagLength(Page, Old)); ++s) {
            const int64_t Length = Before.GetIntegerByCode(Page, 279, s);
            EXPECT_EQ(After.GetIntegerByCode(Page, 279, s), Length);
            const uint8_t *A = Before.GetValueRAW(Page, Old, s), *B = After.GetValueRAW(Page, New, s);
            ASSERT_TRUE(A && B);
            EXPECT_EQ(std::memcmp(A, B, size_t(Length)), 0) << "page " << Page << " strip " << s;
        }
    }
    if (Exiftool) {
        for (const std::string& Tag : qmtest::DumpDifferences(Tags, qmtest::ExiftoolStoredTags(File))) {
            if (Tag.ends_with("Offsets")) continue;
            EXPECT_EQ(Tag, "IFD2:Artist");
        }
    }
}

// An old-style JPEG page as the library writes it (24 x 16), then its stream alone as other
// writers leave it: its offset without its length (the stream ends at its own end-of-image marker)
// and without strips. The entries are taken out of the directory, the ones after them moved up.
std::vector<uint8_t> OldStyleJpegOfItsStreamAlone() {
    TIOParamsVals P(nullptr);
    P.TIFF_Compression = velbrin::ioTIFF_OLDJPEG;
    velbrin::TVLBitmap Picture(24, 16, velbrin::vl24RGB);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            Picture.SetPixels_vl24RGB(x, y, velbrin::TRGB{uint8_t(8 * x), uint8_t(10 * y), 128});
    plat::TMemoryStream M;
    std::atomic<bool> Abort{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    EXPECT_EQ(velbrin::TIFFWriteStream(M, false, &Picture, P, Progress), 1);
    const auto* Data = static_cast<const uint8_t*>(M.Memory());
    std::vector<uint8_t> R(Data, Data + M.Size());
    const tifftest::TiffBuilder B(true);
    const uint32_t Ifd = uint32_t(R[4] | R[5] << 8 | R[6] << 16 | uint32_t(R[7]) << 24);
    for (const uint16_t Tag : {273, 279, 514}) {
        const size_t Field = FieldOf(B, R, Ifd, Tag);
        EXPECT_NE(Field, 0u) << Tag;
        if (Field == 0) continue;
        const size_t N = size_t(R[Ifd] | R[Ifd + 1] << 8), Entry = Field - 8, End = Ifd + 2 + 12 * N;
        // the entries after it and the link move up; the last 12 bytes are left over
        std::copy(R.begin() + long(Entry) + 12, R.begin() + long(End) + 4, R.begin() + long(Entry));
        std::fill(R.begin() + long(End) - 8, R.begin() + long(End) + 4, uint8_t(0));
        R[Ifd] = uint8_t(N - 1);
    }
    return R;
}

// Layouts other writers make: a tag entered twice in a directory (a save would write it once, and a
// reader that takes the last entry would read another picture) is refused naming the tag, the
// file byte for byte; a sub-image directory holding only a JPEG preview gains no strip offset, and
// an old-style JPEG page of its stream alone (no length, no strips) gains no length (only the strip
// offset at its start of scan such a page is written with), each taking a caption twice with
// exiftool and tiffdump reading every other tag as before.
TEST(TiffInjection, OtherWritersLayoutsKeepEveryEntryOrAreRefusedNamingTheTag) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("tiffdump");
    qmtest::TempDir Dir;
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Refusal;  // nullptr: saved
        bool GainsStrip = false;
    } Cases[] = {
        {"tiff-bitspersample-entered-twice.tif",
         qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/tiff/tiff-bitspersample-entered-twice.tif")),
         "the TIFF structure cannot be written keeping every entry: in page 1, tag 258 is entered more than once, "
         "and only its first entry would be written"},
        {"tiff-subifd-holding-only-a-jpeg.tif",
         qmtest::ReadFileBytes(qmtest::TestDataPath("hostile/tiff/tiff-subifd-holding-only-a-jpeg.tif")), nullptr},
        {"old-style-jpeg-of-its-stream-alone.tif", OldStyleJpegOfItsStreamAlone(), nullptr, true},
    };
    const std::set<std::string> Skipped = {"System", "File", "ExifTool"};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.File(C.Name);
        ASSERT_FALSE(C.Bytes.empty());
        qmtest::WriteFileBytes(File, C.Bytes);
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(File, "", Skipped);
        // tiffdump's entries, the values of offsets left out, without the caption's.
        const auto Entries = [&File, &C] {
            std::string Out;
            qmtest::RunCommand("tiffdump '" + File + "' 2>/dev/null | grep -v '^Magic\\|^Directory\\|^33723 " +
                                   (C.GainsStrip ? "\\|^StripOffsets " : "") +
                                   "' | sed -E "
                                   "'s/^((StripOffsets|SubIFD|JPEGInterchangeFormat|ExifIFD) .*)<.*>$/\\1/'",
                               &Out);
            return Out;
        };
        const std::string EntriesBefore = Entries();
        for (const char* Caption : {"A caption", "A second caption, longer than the first"}) {
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Params.Assign(Baseline);
            Params.IPTC_Info->AddStringItem(2, 120, Caption);
            std::atomic<bool> Aborted{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            const bool Saved = velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, true, Progress);
            if (C.Refusal) {
                EXPECT_FALSE(Saved);
                EXPECT_EQ(Progress.AbortReason, C.Refusal);
                EXPECT_EQ(qmtest::ReadFileBytes(File), C.Bytes);
                continue;
            }
            ASSERT_TRUE(Saved) << Progress.AbortReason;
            // No tag added but the caption's, none changed but it and the offsets.
            const qmtest::TExiftoolDump After = qmtest::ExiftoolDump(File, "", Skipped);
            std::set<std::string> Names;
            for (const auto& [Tag, Value] : Before) Names.insert(Tag);
            for (const std::string& Tag : qmtest::DumpDifferences(Before, After)) {
                if (C.GainsStrip && Tag == "IFD0:StripOffsets") continue;
                if (Names.count(Tag) && (Tag.ends_with("Offset") || Tag.ends_with("Offsets") ||
                                         Tag.ends_with("Start") || Tag == "IFD0:SubIFD"))
                    continue;
                EXPECT_TRUE(Tag.starts_with("IPTC:")) << Tag;
            }
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), Caption);
            // Every entry as before (the offsets aside), the caption's aside.
            EXPECT_EQ(Entries(), EntriesBefore);
        }
    }
}

}  // namespace

namespace {

// The IPTC tags a caption rewrites (the IPTC tag, its second copy, the Photoshop resources): their
// entries are checked by the caption they hold.
bool CaptionEntry(const std::string& Line) {
    for (const char* Tag : {" tag 33723 ", " tag 34152 ", " tag 34377 "})
        if (Line.find(Tag) != std::string::npos) return true;
    return false;
}

std::vector<std::string> EntriesButTheCaptions(const std::string& File, bool Offsets) {
    std::vector<std::string> Lines = qmtest::TiffEntries(qmtest::ReadFileBytes(File), Offsets);
    std::erase_if(Lines, CaptionEntry);
    return Lines;
}

// tiffinfo's report with every offset left out and the IPTC and XMP lines taken out.
std::string TiffInfoButOffsets(const std::string& File) {
    std::string Out;
    qmtest::RunCommand("tiffinfo '" + File +
                           "' 2>&1 | grep -v 'IPTC\\|Photoshop\\|XMLPacket\\|Tag 34152' | "
                           "sed -E 's/(offset|Offsets).*$/\\1/'",
                       &Out);
    return Out;
}

}  // namespace

// Layouts of other writers, each captioned twice: the sub-image directories a next link chains (a
// resolution pyramid), old-style JPEG pages whose strip or tile is their interchange stream (with
// and without their quantisation and Huffman tables), the IPTC datasets held in three tags, and an
// ImageDescription of an unknown type, an XMP tag entered twice. Every entry but the captions'
// stays as it was with every byte it locates (the offsets too where the page's data stay in
// place), tiffinfo lists the same directories, exiftool sees only the caption change in every IPTC
// copy and no new warning, and exiftool and exiv2 read the caption back. A page whose strip table
// reaches past the end, and an XMP tag entered twice whose packet holds the caption (only the first
// would take it), are refused naming the reason, the file byte for byte.
TEST(TiffInjection, LayoutsOfOtherWritersKeepEveryEntryAndWhatItLocates) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    REQUIRE_TOOL("tiffinfo");
    qmtest::TempDir Dir;
    const struct {
        const char* Name;
        bool OffsetsKept;     // the page's data stay where they were
        const char* Refusal;  // nullptr: saved
    } Cases[] = {
        {"subifd-chained-by-next-link.tif", false, nullptr},
        {"subifd-chain-linking-past-the-end.tif", false,
         "the TIFF structure cannot be written keeping every entry: the sub-image directory of page 1 links on to "
         "the directory at offset 1048560, which cannot be read, and it would not be written"},
        {"ojpeg-strip-equals-interchange-stream.tif", true, nullptr},
        {"ojpeg-strip-equals-interchange-stream-with-tables.tif", true, nullptr},
        {"ojpeg-tile-equals-interchange-stream.tif", true, nullptr},
        {"iptc-in-three-tags.tif", false, nullptr},
        {"imagedescription-of-type-0x0102.tif", false, nullptr},
        {"xmp-entered-twice.tif", false, nullptr},
        {"xmp-entered-twice-holding-the-caption.tif", false,
         "the TIFF structure cannot be written keeping every entry: in page 1, tag 700 is entered more than once, "
         "and the edit would change only its first entry"},
        {"page-without-width.tif", false,
         "the TIFF structure could not be read: in page 1, the strip byte counts table reaches past the end of the "
         "file"},
    };
    const std::set<std::string> Skipped = {"System", "File", "ExifTool"};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string File = Dir.File(C.Name);
        const std::vector<uint8_t> Source =
            qmtest::ReadFileBytes(qmtest::TestDataPath(std::string("tiffedit/") + C.Name));
        ASSERT_FALSE(Source.empty());
        qmtest::WriteFileBytes(File, Source);
        const qmtest::TExiftoolDump Before = qmtest::ExiftoolDump(File, "", Skipped);
        const std::string WarningsBefore = qmtest::ExiftoolValues(File, "-validate -warning -a");
        const std::vector<std::string> EntriesBefore = EntriesButTheCaptions(File, C.OffsetsKept);
        const std::string InfoBefore = TiffInfoButOffsets(File);
        for (const char* Caption : {"A caption", "A second caption, longer than the first"}) {
            TIOParamsVals Baseline(nullptr), Params(nullptr);
            Params.Assign(Baseline);
            Params.IPTC_Info->AddStringItem(2, 120, Caption);
            std::atomic<bool> Aborted{false};
            velbrin::TProgressRec Progress;
            Progress.AbortFlag = &Aborted;
            const bool Saved = velbrin::VLTiffInjectMetadataFile(File, 0, Baseline, Params, true, Progress);
            if (C.Refusal) {
                EXPECT_FALSE(Saved);
                EXPECT_THAT(Progress.AbortReason, ::testing::StartsWith(C.Refusal));
                EXPECT_EQ(qmtest::ReadFileBytes(File), Source);
                continue;
            }
            ASSERT_TRUE(Saved) << Progress.AbortReason;
            EXPECT_EQ(EntriesButTheCaptions(File, C.OffsetsKept), EntriesBefore);
            EXPECT_EQ(TiffInfoButOffsets(File), InfoBefore);
            EXPECT_EQ(qmtest::ExiftoolValues(File, "-validate -warning -a"), WarningsBefore);
            int Copies = 0;
            for (const auto& [Tag, Value] : qmtest::ExiftoolDump(File, "", Skipped))
                if (Tag.ends_with(":Caption-Abstract")) {
                    EXPECT_EQ(Value, Caption) << Tag;
                    ++Copies;
                }
            EXPECT_GE(Copies, 1);
            for (const std::string& Tag : qmtest::DumpDifferences(Before, qmtest::ExiftoolDump(File, "", Skipped))) {
                if (Tag.ends_with("Offsets") || Tag.ends_with("Offset")) continue;
                EXPECT_TRUE(Tag.starts_with("IPTC")) << Tag;
            }
            std::string Exiv2;
            qmtest::RunCommand("exiv2 -q -Pv -g Iptc.Application2.Caption '" + File + "'", &Exiv2);
            EXPECT_EQ(Exiv2, std::string(Caption) + "\n");
        }
    }
}

// A caption is written in the character set the page's IPTC datasets declare: Latin-1 where it
// fits, else UTF-8 declared in its place with the older text converted; beside texts of a set they
// do not declare, in Latin-1 where it fits, else refused with nothing written. exiftool reads the
// caption and the older city as they were meant, and the empty dataset the page held.
TEST(TiffInjection, IptcTextsAreWrittenInTheDeclaredSet) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_TOOL("exiv2");
    const std::string Kanji = "\xE6\xBC\xA2\xE5\xAD\x97", Cafe = "Caf\xC3\xA9";
    struct Case {
        const char* Name;
        std::string Declaration;  // the page's 1:90 (empty: none)
        std::string Caption;
        std::string Written;  // the caption's bytes in the IPTC tag, as exiv2 prints them
        std::string Read;     // exiftool's CodedCharacterSet after the save
        const char* Refused;  // a word of the reason
    };
    const Case Cases[] = {
        {"declared Latin-1, a caption that fits", "\x1B-A", Cafe, "Caf\xE9", "ESC - A", nullptr},
        {"declared Latin-1, a caption beyond it", "\x1B-A", Kanji, Kanji, "UTF8", nullptr},
        {"undeclared, a caption in Latin-1", "", Cafe, "Caf\xE9", "", nullptr},
        {"undeclared, a caption beyond Latin-1", "", Kanji, "", "", "does not declare"},
    };
    qmtest::TempDir Dir;
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A page whose IPTC tag holds the declaration, an empty dataset and a city in Latin-1.
        TIOParamsVals Held(nullptr);
        if (!C.Declaration.empty()) Held.IPTC_Info->AddStringItem(1, 90, C.Declaration);
        Held.IPTC_Info->AddStringItem(2, 40, "");
        Held.IPTC_Info->AddStringItem(2, 90, "Z\xFCrich");
        const Injected First = Inject(TwoPages(true), 0, Held, Held, true);
        ASSERT_TRUE(First.Ok) << First.Reason;
        TIOParamsVals Params(nullptr);
        Params.Assign(Held);
        Params.IPTC_Info->AddStringItem(2, 120, C.Caption);
        const Injected R = Inject(First.Bytes, 0, Held, Params, true);
        if (C.Refused != nullptr) {
            EXPECT_FALSE(R.Ok);
            EXPECT_NE(R.Reason.find(C.Refused), std::string::npos) << R.Reason;
            EXPECT_TRUE(R.Bytes.empty());
            continue;
        }
        ASSERT_TRUE(R.Ok) << R.Reason;
        const std::string File = Dir.File("charset.tif");
        qmtest::WriteFileBytes(File, R.Bytes);
        // exiv2 prints the caption's bytes as they are
        const std::vector<std::string> Lines = qmtest::Exiv2Lines(File, "-pi");
        EXPECT_NE(std::find_if(Lines.begin(), Lines.end(),
                               [&](const std::string& L) {
                                   return L.starts_with("Iptc.Application2.Caption ") && L.ends_with(" " + C.Written);
                               }),
                  Lines.end());
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:Caption-Abstract"), C.Caption);
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:City"), "Z\xC3\xBCrich");
        EXPECT_EQ(qmtest::ExiftoolValues(File, "-IPTC:CodedCharacterSet"), C.Read);
        // the empty dataset the page held stays
        const qmtest::TExiftoolDump Dump = qmtest::ExiftoolDump(File, "-IPTC:all");
        EXPECT_NE(
            std::find(Dump.begin(), Dump.end(), std::pair<std::string, std::string>("IPTC:SpecialInstructions", "")),
            Dump.end());
    }
}
