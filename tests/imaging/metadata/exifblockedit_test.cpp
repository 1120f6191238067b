// Editing an EXIF block: the edit is patched into the bytes read, the maker note keeps its offset
// and bytes; replaced values leave nothing behind, the block keeps the size its values need over
// many edits, unknown values and the thumbnail come along; damaged blocks never take the editor
// outside its data.
#include "imaging/metadata/exifblockedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "imaging/metadata/vlexif.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vltagshandler.h"
#include "makernoteblock.h"
#include "tiffbuilder.h"

namespace velbrin {
namespace {

using Bytes = std::vector<uint8_t>;
using tifftest::TiffBuilder;
using namespace std::string_literals;

const Bytes kNote = {'Q', 'U', 'I', 'L', 'L', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const std::string kUnknown = "UNKNOWN-VALUE";
const std::string kThumb = "THUMBNAIL-DATA";

struct Payload {
    Bytes Data;           // "Exif" 00 00 and the structure
    uint32_t NoteAt = 0;  // where the maker note lies in Data
};

// "Exif" 00 00 and a structure of IFD0 (Make, Artist, the EXIF pointer), IFD1 (a thumbnail page
// with its data at the end) and the EXIF directory (ExposureTime, a maker note, an unknown tag).
Payload BuildPayload(bool Intel) {
    TiffBuilder T(Intel);
    const uint32_t Main = T.AddIFD(
        {TiffBuilder::Ascii(271, "Canon\0"s), TiffBuilder::Ascii(315, "Old artist name\0"s), T.Longs(34665, {0})});
    const uint32_t Thumb = T.AddIFD({T.Shorts(259, {6}), T.Longs(513, {0}), T.Longs(514, {uint32_t(kThumb.size())})});
    const uint32_t Exif = T.AddIFD({T.Rationals(33434, {{1, 50}}), TiffBuilder::Bytes(37500, kNote, 7),
                                    TiffBuilder::Bytes(0xABCD, Bytes(kUnknown.begin(), kUnknown.end()), 7)});
    T.Set32(T.Data(), T.NextField(1), 0);            // IFD1 ends the chain
    T.Set32(T.Data(), Main + 2 + 12 * 2 + 8, Exif);  // the pointer of IFD0
    T.Set32(T.Data(), Thumb + 2 + 12 * 1 + 8, uint32_t(T.Data().size()));
    T.Data().insert(T.Data().end(), kThumb.begin(), kThumb.end());
    const uint8_t* P = T.Data().data() + Exif + 2 + 12 + 8;
    Payload Out;
    Out.NoteAt = 6 + (Intel ? uint32_t(P[0] | P[1] << 8 | P[2] << 16 | P[3] << 24)
                            : uint32_t(P[0] << 24 | P[1] << 16 | P[2] << 8 | P[3]));
    Out.Data = {'E', 'x', 'i', 'f', 0, 0};
    Out.Data.insert(Out.Data.end(), T.Data().begin(), T.Data().end());
    return Out;
}

bool Contains(const Bytes& Data, const std::string& What) {
    return std::search(Data.begin(), Data.end(), What.begin(), What.end()) != Data.end();
}

TEST(EditEXIFBlock, EditsRepackAroundTheMakerNoteAndLeaveNothingBehind) {
    for (bool Intel : {true, false}) {
        SCOPED_TRACE(Intel ? "II" : "MM");
        const Payload Old = BuildPayload(Intel);
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.Data.data(), int32_t(Old.Data.size()), Baseline));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.Data.data(), int32_t(Old.Data.size()), Record));
        ASSERT_EQ(Record.EXIF_Artist, "Old artist name");
        Record.EXIF_Make = "Nikon";                                // same length
        Record.EXIF_Artist = "A much longer name for the artist";  // longer
        Record.EXIF_Model = "A model";                             // IFD0 gains an entry
        Record.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";      // so does the EXIF directory

        Bytes Out;
        ASSERT_TRUE(VLEditEXIFBlock(Old.Data.data(), Old.Data.size(), Baseline, Record, {}, Out));
        // The maker note keeps its offset and bytes; the replaced values are gone.
        ASSERT_GE(Out.size(), Old.NoteAt + kNote.size());
        EXPECT_EQ(Bytes(Out.begin() + Old.NoteAt, Out.begin() + Old.NoteAt + long(kNote.size())), kNote);
        EXPECT_FALSE(Contains(Out, "Old artist name"));
        EXPECT_FALSE(Contains(Out, "Canon"));
        EXPECT_TRUE(Contains(Out, kUnknown));
        // No more than the longer value, the new values and the two directories that gained an
        // entry, written anew.
        EXPECT_LE(Out.size(), Old.Data.size() + 34 + 8 + 20 + size_t(2) * (2 + 12 * 4 + 4));

        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
        EXPECT_EQ(Back.EXIF_Make, "Nikon");
        EXPECT_EQ(Back.EXIF_Artist, "A much longer name for the artist");
        EXPECT_EQ(Back.EXIF_Model, "A model");
        EXPECT_DOUBLE_EQ(Back.EXIF_ExposureTime, 0.02);
        EXPECT_EQ(Back.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
        plat::TMemoryStream& Note = Back.EXIF_MakerNote->Data();
        const auto* N = static_cast<const uint8_t*>(Note.Memory());
        EXPECT_EQ(Bytes(N, N + Note.Size()), kNote);
        // The thumbnail page is still linked and its offset points at its data.
        plat::TMemoryStream Tiff;
        Tiff.WriteBuffer(Out.data() + 6, int64_t(Out.size() - 6));
        Tiff.SetPosition(0);
        TTIFFEnv Env;
        int32_t Pages = 0;
        ASSERT_TRUE(TIFFLoadTags(Tiff, Pages, 1, Env));
        EXPECT_EQ(Pages, 2);
        EXPECT_EQ(TIFFReadSingleValDef(Env, 259, 0), 6);
        const uint32_t ThumbAt = uint32_t(TIFFReadSingleValDef(Env, 513, 0)) + 6;
        ASSERT_LE(ThumbAt + kThumb.size(), Out.size());
        EXPECT_EQ(std::string(Out.begin() + ThumbAt, Out.begin() + ThumbAt + long(kThumb.size())), kThumb);

        // Nothing differs any more: the block comes back as it is.
        Bytes Again;
        ASSERT_TRUE(VLEditEXIFBlock(Out.data(), Out.size(), Back, Back, {}, Again));
        EXPECT_EQ(Again, Out);

        // Many edits that lengthen and shorten a value: the block keeps the size its values need.
        Bytes Block = Out;
        for (int k = 0; k < 60; ++k) {
            TIOParamsVals Now(nullptr), Edit(nullptr);
            ASSERT_TRUE(LoadEXIFFromStandardBuffer(Block.data(), int32_t(Block.size()), Now));
            ASSERT_TRUE(LoadEXIFFromStandardBuffer(Block.data(), int32_t(Block.size()), Edit));
            Edit.EXIF_Artist = std::string(k % 2 ? 5 : 300, char('a' + k % 26)) + std::to_string(k);
            Bytes Next;
            ASSERT_TRUE(VLEditEXIFBlock(Block.data(), Block.size(), Now, Edit, {}, Next));
            EXPECT_FALSE(Contains(Next, Now.EXIF_Artist)) << k;
            EXPECT_LE(Next.size(), Out.size() + 300 + 4) << k;
            Block = std::move(Next);
        }
        EXPECT_EQ(Bytes(Block.begin() + Old.NoteAt, Block.begin() + Old.NoteAt + long(kNote.size())), kNote);
    }
}

// The four texts of IFD0 the maker-note tests replace, and their replacements (other lengths).
const std::vector<std::pair<uint16_t, std::string>> kTextsBesideTheNote = {{0x010E, "Old scene description"},
                                                                           {0x0110, "Old model name"},
                                                                           {0x013B, "Old artist name"},
                                                                           {0x8298, "Old copyright line"}};

void ReplaceTextsBesideTheNote(TIOParamsVals& P) {
    P.EXIF_ImageDescription = "A new description of the scene, longer";
    P.EXIF_Model = "Model 9";
    P.EXIF_Artist = "Ana";
    P.EXIF_Copyright = "(c) 2024 Ana Example, all rights reserved";
}

Bytes MakerNoteBlockBytes(TIOParamsVals& P) {
    plat::TMemoryStream& S = P.EXIF_MakerNote->Data();
    const auto* B = static_cast<const uint8_t*>(S.Memory());
    return Bytes(B, B + S.Size());
}

// Maker notes of the layouts makers use, their values counted from the note, from a header of its
// own or from the TIFF header: replacing the texts of IFD0 leaves none of the old ones behind (a
// note whose offsets were read from the wrong base would seem to own them), the note keeps its
// offset and bytes, and a value it keeps behind itself stays where it was.
TEST(EditEXIFBlock, MakerNotesKeepWhatTheirLayoutAddressesAndNothingElse) {
    using makernotetest::Layout;
    using makernotetest::NoteValue;
    const Bytes Sig = {'O', 'M', ' ', 'S', 'Y', 'S', 'T', 'E', 'M', 0, 0, 0, 'I', 'I', 4, 0};
    const Layout Layouts[] = {
        {"Apple, MM block", false, Bytes{'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}, false, 0},
        {"Apple, II block", true, Bytes{'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}, false, 0},
        {"Olympus", true, Bytes{'O', 'L', 'Y', 'M', 'P', 'U', 'S', 0, 'I', 'I', 3, 0}, true, 0},
        {"OM System", true, Sig, true, 0},
        {"Pentax", false, Bytes{'P', 'E', 'N', 'T', 'A', 'X', ' ', 0, 'M', 'M'}, false, 0},
        {"Ricoh", false, Bytes{'R', 'I', 'C', 'O', 'H', 0, 'M', 'M'}, false, 0},
        {"Fujifilm", true, Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, true, 0},
        {"Fujifilm, MM block", false, Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, true, 0},
        {"Nikon, header of its own", true,
         Bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, true, 10},
        {"Panasonic", true, Bytes{'P', 'a', 'n', 'a', 's', 'o', 'n', 'i', 'c', 0, 0, 0}, true, -1},
        {"Sony", false, Bytes{'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0}, false, -1},
        {"bare directory, II", true, Bytes{}, true, -1},
        {"bare directory, MM", false, Bytes{}, false, -1},
    };
    for (const Layout& L : Layouts) {
        SCOPED_TRACE(L.Name);
        const bool FromTiff = L.Base < 0;
        Bytes Blob(160);
        for (size_t k = 0; k < Blob.size(); ++k) Blob[k] = uint8_t(0x80 + k % 64);
        const std::string Own = FromTiff ? "MAKER VALUE BEHIND" : "NOTE'S OWN TEXT";
        const std::vector<NoteValue> Values = {
            {0x0002, 7, uint32_t(Blob.size()), Blob},
            {0x000B, 2, uint32_t(Own.size() + 1), Bytes(Own.c_str(), Own.c_str() + Own.size() + 1), FromTiff}};
        const makernotetest::Block B = makernotetest::Build(L, kTextsBesideTheNote, Values);
        if (!FromTiff) {  // read from the TIFF header, the note's offsets would point at the texts
            for (const auto& [Begin, End] : B.Texts) ASSERT_TRUE(makernotetest::Covers(B.Misread, Begin, End));
        }
        Bytes Old = {'E', 'x', 'i', 'f', 0, 0};
        Old.insert(Old.end(), B.Tiff.begin(), B.Tiff.end());

        TIOParamsVals Baseline(nullptr), Record(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Baseline));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Record));
        ASSERT_EQ(Record.EXIF_Artist, "Old artist name");
        ReplaceTextsBesideTheNote(Record);
        Bytes Out;
        ASSERT_TRUE(VLEditEXIFBlock(Old.data(), Old.size(), Baseline, Record, {}, Out));

        for (const auto& [Tag, Text] : kTextsBesideTheNote) EXPECT_FALSE(Contains(Out, Text)) << Text;
        const size_t NoteAt = 6 + size_t(B.NoteAt);
        ASSERT_GE(Out.size(), NoteAt + B.Note.size());
        EXPECT_EQ(Bytes(Out.begin() + long(NoteAt), Out.begin() + long(NoteAt + B.Note.size())), B.Note);
        for (const auto& [At, Value] : B.OutsideValues) {
            ASSERT_GE(Out.size(), 6 + At + Value.size());
            EXPECT_EQ(Bytes(Out.begin() + 6 + At, Out.begin() + long(6 + At + Value.size())), Value);
        }

        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
        EXPECT_EQ(Back.EXIF_ImageDescription, Record.EXIF_ImageDescription);
        EXPECT_EQ(Back.EXIF_Model, Record.EXIF_Model);
        EXPECT_EQ(Back.EXIF_Artist, Record.EXIF_Artist);
        EXPECT_EQ(Back.EXIF_Copyright, Record.EXIF_Copyright);
        EXPECT_EQ(MakerNoteBlockBytes(Back), MakerNoteBlockBytes(Baseline));
        // Saved again: the same bytes.
        Bytes Again;
        ASSERT_TRUE(VLEditEXIFBlock(Out.data(), Out.size(), Back, Back, {}, Again));
        EXPECT_EQ(Again, Out);
    }
}

// A directory the edit creates receives the tags the standard requires of a JPEG file, and the
// record takes their values.
TEST(EditEXIFBlock, NewDirectoriesReceiveTheRequiredTags) {
    TIOParamsVals Baseline(nullptr), Record(nullptr);
    Record.EXIF_DateTimeOriginal = "2024:05:06 07:08:09";
    Record.EXIF_GPSLatitudeRef = "N";
    Record.EXIF_GPSLatitudeDegrees = 10;
    TExifPicture Picture;
    Picture.Width = 640;
    Picture.Height = 480;
    Picture.DpiX = Picture.DpiY = 96;
    Bytes Out;
    ASSERT_TRUE(VLEditEXIFBlock(nullptr, 0, Baseline, Record, Picture, Out));
    TIOParamsVals Back(nullptr);
    ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
    EXPECT_EQ(Back.EXIF_ExifVersion, "0230");
    EXPECT_EQ(Back.EXIF_FlashPixVersion, "0100");
    EXPECT_EQ(Back.EXIF_ColorSpace, 1);
    EXPECT_EQ(Back.EXIF_ExifImageWidth, 640);
    EXPECT_EQ(Back.EXIF_ExifImageHeight, 480);
    EXPECT_EQ(Back.EXIF_XResolution, 96);
    EXPECT_EQ(Back.EXIF_ResolutionUnit, 2);
    EXPECT_EQ(Back.EXIF_YCbCrPositioning, 1);
    EXPECT_EQ(Back.EXIF_GPSVersionID, "2.3.0.0");
    EXPECT_EQ(Back.EXIF_DateTimeOriginal, "2024:05:06 07:08:09");
    // The record reads as the block: saving it again changes nothing.
    EXPECT_EQ(Record.EXIF_ExifVersion, "0230");
    Bytes Again;
    ASSERT_TRUE(VLEditEXIFBlock(Out.data(), Out.size(), Back, Record, Picture, Again));
    EXPECT_EQ(Again, Out);
}

// Where the entry Tag of the directory at Dir lies in the payload Data ("Exif" 00 00 first); 0
// when there is none.
size_t EntryOf(const Bytes& Data, bool Intel, size_t Dir, uint16_t Tag) {
    auto U16 = [&](size_t At) {
        return uint16_t(Intel ? Data[6 + At] | Data[6 + At + 1] << 8 : Data[6 + At] << 8 | Data[6 + At + 1]);
    };
    for (size_t i = 0, n = U16(Dir); i < n; ++i)
        if (U16(Dir + 2 + 12 * i) == Tag) return 6 + Dir + 2 + 12 * i;
    return 0;
}

uint32_t U32Of(const Bytes& Data, bool Intel, size_t At) {
    uint32_t V = 0;
    for (size_t k = 0; k < 4; ++k) V |= uint32_t(Data[At + k]) << (Intel ? 8 * k : 24 - 8 * k);
    return V;
}

// The EXIF pointer and the thumbnail's offset and length typed LONG, SLONG or IFD: the EXIF
// directory is read and edited, the thumbnail moves with its offset; an entry of a type no TIFF
// structure defines keeps its value field byte for byte (its value is not taken for an offset);
// a negative EXIF pointer, or one past the block, refuses the edit as damaged.
TEST(EditEXIFBlock, PointersOfEveryOffsetTypeAndUnknownTypes) {
    for (const bool Intel : {true, false})
        for (const uint16_t Type : {uint16_t(4), uint16_t(9), uint16_t(13)})
            for (const uint32_t Damage : {0u, 0xFFFFFF00u, 0x7000u}) {
                SCOPED_TRACE(std::string(Intel ? "II" : "MM") + " type " + std::to_string(Type) + " damage " +
                             std::to_string(Damage));
                Bytes Old = BuildPayload(Intel).Data;
                auto Put16 = [&](size_t At, uint16_t V) {
                    Old[At] = uint8_t(Intel ? V : V >> 8);
                    Old[At + 1] = uint8_t(Intel ? V >> 8 : V);
                };
                const size_t Main = U32Of(Old, Intel, 10);
                const size_t Pointer = EntryOf(Old, Intel, Main, 34665);
                const size_t Exif = U32Of(Old, Intel, Pointer + 8);
                const size_t Thumb = U32Of(Old, Intel, 6 + Main + 2 + size_t(12) * 3);
                ASSERT_NE(Pointer, 0u);
                Put16(Pointer + 2, Type);
                Put16(EntryOf(Old, Intel, Thumb, 513) + 2, Type);
                Put16(EntryOf(Old, Intel, Thumb, 514) + 2, Type);
                const size_t Unknown = EntryOf(Old, Intel, Exif, 0xABCD);
                Put16(Unknown + 2, 16899);
                const Bytes UnknownField(Old.begin() + long(Unknown + 8), Old.begin() + long(Unknown + 12));
                if (Damage)
                    for (size_t k = 0; k < 4; ++k)
                        Old[Pointer + 8 + k] = uint8_t(Damage >> (Intel ? 8 * k : 24 - 8 * k));

                TIOParamsVals Baseline(nullptr), Record(nullptr);
                ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Baseline));
                ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Record));
                if (!Damage) {
                    EXPECT_DOUBLE_EQ(Record.EXIF_ExposureTime, 0.02);
                }
                Record.EXIF_Artist = "Ana";
                Record.EXIF_ExposureTime = 0.5;
                Bytes Out;
                std::string Error;
                const bool Done = VLEditEXIFBlock(Old.data(), Old.size(), Baseline, Record, {}, Out, &Error);
                if (Damage) {
                    EXPECT_FALSE(Done);
                    EXPECT_NE(Error.find("the EXIF directory pointer of the EXIF block is damaged"), std::string::npos)
                        << Error;
                    continue;
                }
                ASSERT_TRUE(Done) << Error;
                TIOParamsVals Back(nullptr);
                ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
                EXPECT_EQ(Back.EXIF_Artist, "Ana");
                EXPECT_DOUBLE_EQ(Back.EXIF_ExposureTime, 0.5);
                EXPECT_EQ(MakerNoteBlockBytes(Back), kNote);
                const size_t NewMain = U32Of(Out, Intel, 10);
                const size_t NewExif = U32Of(Out, Intel, EntryOf(Out, Intel, NewMain, 34665) + 8);
                const size_t NewThumb = U32Of(Out, Intel, 6 + NewMain + 2 + size_t(12) * 3);
                const size_t NewUnknown = EntryOf(Out, Intel, NewExif, 0xABCD);
                ASSERT_NE(NewUnknown, 0u);
                EXPECT_EQ(Bytes(Out.begin() + long(NewUnknown + 8), Out.begin() + long(NewUnknown + 12)), UnknownField);
                const size_t ThumbAt = 6 + U32Of(Out, Intel, EntryOf(Out, Intel, NewThumb, 513) + 8);
                ASSERT_LE(ThumbAt + kThumb.size(), Out.size());
                EXPECT_EQ(std::string(Out.begin() + long(ThumbAt), Out.begin() + long(ThumbAt + kThumb.size())),
                          kThumb);
            }
}

// Every byte of the block damaged in turn: the editor refuses the block or gives one that reads
// with the edit, and never reads or writes outside its data.
// A number its entry cannot hold refuses the edit with the tag and the reason; it is neither
// changed to fit nor left out.
TEST(EditEXIFBlock, NumbersAnEntryCannotHoldAreRefused) {
    TIOParamsVals Baseline(nullptr), Record(nullptr);
    Record.EXIF_Artist = "Someone";
    Record.EXIF_FocalLength = -7;
    Bytes Out;
    std::string Error;
    EXPECT_FALSE(VLEditEXIFBlock(nullptr, 0, Baseline, Record, {}, Out, &Error));
    EXPECT_EQ(Error,
              "the value of EXIF tag 37386 cannot be stored: -7 is negative, and the field holds no negative "
              "number");
    EXPECT_TRUE(Out.empty());
    Record.EXIF_FocalLength = 7;
    EXPECT_TRUE(VLEditEXIFBlock(nullptr, 0, Baseline, Record, {}, Out, &Error));
    EXPECT_FALSE(Out.empty());
}

// A user comment in UTF-16 ("UNICODE" and a zero byte) reads whole as UTF-8, past the zero bytes
// of its units: in the block's byte order, the order a byte-order mark gives, or that of ASCII text
// written little endian into a big-endian block. An edit writes it back in UTF-16 of the block's
// order, and it reads back the same.
TEST(EditEXIFBlock, UnicodeUserCommentsReadWholeAndWriteBack) {
    const std::u16string Text = u"Caf\u00e9 \u2615 \U0001F600 end";
    const std::string Utf8 = "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80 end";
    const auto Units = [](const std::u16string& T, bool Little, bool Mark) {
        Bytes Out = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
        std::u16string All = Mark ? u"\uFEFF" + T : T;
        for (char16_t C : All) {
            Out.push_back(uint8_t(Little ? C & 0xFF : C >> 8));
            Out.push_back(uint8_t(Little ? C >> 8 : C & 0xFF));
        }
        return Out;
    };
    const struct {
        const char* Name;
        bool Intel, Little, Mark;
        std::u16string Text;
        std::string Expected;
    } Cases[] = {{"II", true, true, false, Text, Utf8},
                 {"MM", false, false, false, Text, Utf8},
                 {"MM, a little-endian mark", false, true, true, Text, Utf8},
                 {"MM, ASCII text little endian", false, true, false, u"Plain text", "Plain text"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TiffBuilder T(C.Intel);
        const uint32_t Main = T.AddIFD({TiffBuilder::Ascii(271, "Maker\0"s), T.Longs(34665, {0})});
        const uint32_t Exif = T.AddIFD({TiffBuilder::Bytes(37510, Units(C.Text, C.Little, C.Mark), 7)});
        T.Set32(T.Data(), Main + 2 + 12 + 8, Exif);
        Bytes Old = {'E', 'x', 'i', 'f', 0, 0};
        Old.insert(Old.end(), T.Data().begin(), T.Data().end());
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Baseline));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Record));
        EXPECT_EQ(Record.EXIF_UserComment, C.Expected);
        EXPECT_EQ(Record.EXIF_UserCommentCode, std::string("UNICODE\0", 8));
        // An edit of another field leaves the comment's bytes as they were.
        Record.EXIF_Artist = "Ana";
        Bytes Out;
        ASSERT_TRUE(VLEditEXIFBlock(Old.data(), Old.size(), Baseline, Record, {}, Out));
        const Bytes Raw = Units(C.Text, C.Little, C.Mark);
        EXPECT_NE(std::search(Out.begin(), Out.end(), Raw.begin(), Raw.end()), Out.end());
        // An edit of the comment writes it in the block's order.
        TIOParamsVals Now(nullptr), Edit(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Now));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Edit));
        Edit.EXIF_UserComment = Utf8 + " again";
        Bytes Again;
        ASSERT_TRUE(VLEditEXIFBlock(Out.data(), Out.size(), Now, Edit, {}, Again));
        const Bytes Written = Units(Text + u" again", C.Intel, false);
        EXPECT_NE(std::search(Again.begin(), Again.end(), Written.begin(), Written.end()), Again.end());
        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Again.data(), int32_t(Again.size()), Back));
        EXPECT_EQ(Back.EXIF_UserComment, Utf8 + " again");
    }
}

// An edit whose patch would not fit a segment lays the block out anew when every byte it holds is
// known to an entry, and is refused naming the bytes a new layout would lose otherwise.
TEST(EditEXIFBlock, APatchTooLargeForASegmentIsLaidOutAnewOrRefused) {
    for (const bool Unknown : {false, true}) {
        SCOPED_TRACE(Unknown ? "bytes no entry locates" : "every byte located");
        TiffBuilder T(true);
        T.AddIFD({TiffBuilder::Ascii(315, std::string(30000, 'a') + '\0'), TiffBuilder::Ascii(271, "Maker\0"s)});
        if (Unknown) T.Data().insert(T.Data().end(), 16, 0xAB);
        Bytes Old = {'E', 'x', 'i', 'f', 0, 0};
        Old.insert(Old.end(), T.Data().begin(), T.Data().end());
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Baseline));
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Old.data(), int32_t(Old.size()), Record));
        Record.EXIF_Artist = std::string(40000, 'b');
        Bytes Out;
        std::string Error;
        const bool Done = VLEditEXIFBlock(Old.data(), Old.size(), Baseline, Record, {}, Out, &Error);
        if (Unknown) {
            EXPECT_FALSE(Done);
            EXPECT_NE(Error.find("more than a JPEG segment holds, and laid out anew it would lose bytes " +
                                 std::to_string(Old.size() - 6 - 16) + " to " + std::to_string(Old.size() - 6)),
                      std::string::npos)
                << Error;
            continue;
        }
        ASSERT_TRUE(Done) << Error;
        EXPECT_LE(Out.size(), size_t(65533));
        TIOParamsVals Back(nullptr);
        ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back));
        EXPECT_EQ(Back.EXIF_Artist, Record.EXIF_Artist);
        EXPECT_EQ(Back.EXIF_Make, "Maker");
    }
}

TEST(EditEXIFBlock, DamagedBlocksAreRefusedOrEditedSafely) {
    // Maker notes whose offsets count from the note, one of them with the offset of its directory
    // in a field of its own.
    auto WithNote = [](const makernotetest::Layout& L) {
        const std::string Text = "a text of the note";
        const std::vector<makernotetest::NoteValue> Values = {
            {0x0001, 7, 8, Bytes(8, 0x11)},
            {0x0002, 2, uint32_t(Text.size() + 1), Bytes(Text.c_str(), Text.c_str() + Text.size() + 1)}};
        Bytes Out = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes Tiff = makernotetest::Build(L, kTextsBesideTheNote, Values).Tiff;
        Out.insert(Out.end(), Tiff.begin(), Tiff.end());
        return Out;
    };
    const std::pair<const char*, Bytes> Blocks[] = {
        {"II", BuildPayload(true).Data},
        {"MM", BuildPayload(false).Data},
        {"Apple note",
         WithNote({"", false, Bytes{'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}, false, 0})},
        {"Fujifilm note", WithNote({"", true, Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0}, true, 0})},
    };
    for (const auto& [Name, Old] : Blocks) {
        SCOPED_TRACE(Name);
        TIOParamsVals Baseline(nullptr), Record(nullptr);
        Record.EXIF_Artist = "Ana";
        Record.EXIF_GPSLatitudeRef = "N";
        Record.EXIF_GPSLatitudeDegrees = 10;
        int Edited = 0;
        for (size_t k = 6; k < Old.size(); ++k)
            for (uint8_t Value : {uint8_t(0), uint8_t(0xFF), uint8_t(Old[k] ^ 0x80)}) {
                Bytes Damaged = Old;
                Damaged[k] = Value;
                Bytes Out;
                TIOParamsVals Edit(nullptr);
                Edit.Assign(Record);
                if (!VLEditEXIFBlock(Damaged.data(), Damaged.size(), Baseline, Edit, {}, Out)) continue;
                ++Edited;
                TIOParamsVals Back(nullptr);
                ASSERT_TRUE(LoadEXIFFromStandardBuffer(Out.data(), int32_t(Out.size()), Back)) << "byte " << k;
                EXPECT_EQ(Back.EXIF_Artist, "Ana") << "byte " << k;
            }
        EXPECT_GT(Edited, 0);
    }
}

}  // namespace
}  // namespace velbrin
