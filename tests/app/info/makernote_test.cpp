/*
 * Checks the rows decoded from a Canon maker note, first with hand-made tag blocks and then
 * against what exiftool reads from camera files. Small helpers make the entries of a hand-made
 * note, which are laid out as a little-endian tag directory in a handler; the builder turns that
 * into named rows, and these are reduced to name and value pairs. The order of the rows counts as
 * well as their text, and a name may occur more than once. The last test covers the check of the
 * camera make.
 */
#include "app/info/makernote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "tests/support/oracles.h"
#include "tests/support/testsupport.h"

namespace quillmark {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// One directory entry before it is laid out. Count is the number of elements, not of bytes, and
// Bytes holds the whole value whatever its length; Fill decides whether it goes into the entry or
// behind the directory.
struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::vector<uint8_t> Bytes;  // little-endian value
};

// Makes an array of 16-bit numbers (type 3) from the few elements a test cares about; the others
// stay 0. Each index must be below Count, since the writes are not checked. Element 19 with 0x3003
// becomes the bytes 03 30 at positions 38 and 39.
TEntry Shorts(uint16_t Tag, const std::map<int, uint16_t>& Elements, int Count) {
    TEntry E{Tag, 3, uint32_t(Count), std::vector<uint8_t>(size_t(Count) * 2, 0)};
    for (const auto& [i, v] : Elements) {
        E.Bytes[size_t(i) * 2] = uint8_t(v);
        E.Bytes[size_t(i) * 2 + 1] = uint8_t(v >> 8);
    }
    return E;
}
TEntry Text(uint16_t Tag, const std::string& S) {
    TEntry E{Tag, 2, uint32_t(S.size() + 1), std::vector<uint8_t>(S.begin(), S.end())};
    E.Bytes.push_back(0);
    return E;
}
TEntry Long(uint16_t Tag, uint32_t V) {
    return {Tag, 4, 1, {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)}};
}

// A tag block as the EXIF reader keeps a maker note: the entry count, the entries, then the values
// that do not fit an entry, offsets counted from the block's start.
void Fill(velbrin::TVLTagsHandler& H, std::vector<TEntry> Entries) {
    std::sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) { return A.Tag < B.Tag; });
    // Two bytes for the entry count, twelve for each entry and four for the offset of a next
    // directory, which stays 0. With one entry that makes 18 bytes, so a value that does not fit
    // its entry starts at offset 18.
    std::vector<uint8_t> B(2 + Entries.size() * 12 + 4, 0);
    B[0] = uint8_t(Entries.size());
    for (size_t i = 0; i < Entries.size(); ++i) {
        const TEntry& E = Entries[i];
        // P points into B and is no longer valid once the insert below has grown it, so it is
        // taken anew for each entry and not used after the insert.
        uint8_t* P = &B[2 + i * 12];
        P[0] = uint8_t(E.Tag), P[1] = uint8_t(E.Tag >> 8), P[2] = uint8_t(E.Type);
        for (int k = 0; k < 4; ++k) P[4 + k] = uint8_t(E.Count >> (8 * k));
        if (E.Bytes.size() <= 4) {
            std::copy(E.Bytes.begin(), E.Bytes.end(), P + 8);
        } else {
            const uint32_t Off = uint32_t(B.size());
            for (int k = 0; k < 4; ++k) B[2 + i * 12 + 8 + k] = uint8_t(Off >> (8 * k));
            B.insert(B.end(), E.Bytes.begin(), E.Bytes.end());
        }
    }
    H.Data().WriteBuffer(B.data(), int64_t(B.size()));
    H.Update();
}

Rows Build(std::vector<TEntry> Entries, const plat::TFormatSettings& S = plat::FormatSettings()) {
    velbrin::TVLTagsHandler H;
    Fill(H, std::move(Entries));
    Rows Out;
    for (const TMakerNoteRow& R : BuildMakerNoteRows(H, S)) Out.push_back({R.Name, R.Value});
    return Out;
}

// Collects every value under Name, in row order. An empty result means that there is no such row,
// unlike a row with an empty text. Case matters: "Focus Mode" and "Focus mode" are different rows.
std::vector<std::string> ValuesOf(const Rows& R, const std::string& Name) {
    std::vector<std::string> Out;
    for (const auto& [N, V] : R)
        if (N == Name) Out.push_back(V);
    return Out;
}

TEST(MakerNoteRows, EmptyBlockGivesNone) {
    velbrin::TVLTagsHandler H;
    EXPECT_TRUE(BuildMakerNoteRows(H).empty());
}

// Tag 0x99 gives no row of its own, but with it the block is not empty, so the settings are
// decoded as if each were 0. Rows such as Macro mode, Quality, ISO and Focal length are then
// missing, while the text rows appear empty.
TEST(MakerNoteRows, NoteWithoutCanonTagsReadsZeros) {
    const Rows Want = {{"Self timer", "Off"},
                       {"Flash mode", "Flash not fired"},
                       {"Continuous drive mode", "Single or Timer"},
                       {"Focus Mode", "One-Shot"},
                       {"Image size", "Large"},
                       {"\"Easy shooting\" mode", "Full Auto"},
                       {"Digital Zoom", "None"},
                       {"Contrast", "Normal"},
                       {"Saturation", "Normal"},
                       {"Sharpness", "Normal"},
                       {"Focus type", "Manual"},
                       {"Exposure mode", "\"Easy shooting\" (use field 11)"},
                       {"Flash Activity", "Did not fire"},
                       {"Focus mode", "Single"},
                       {"White balance", "Auto"},
                       {"Sequence number", "0"},
                       {"Flash bias", "0 EV"},
                       {"Subject Distance", "0"},
                       {"Image type", ""},
                       {"Firmware version", ""},
                       {"Image Number", "0"},
                       {"Owner name", ""},
                       {"Camera serial number", "0"}};
    EXPECT_EQ(Build({Long(0x99, 5)}), Want);
}

// Some values need working out: 0xFFFF is -1 as a signed number, so the contrast is Low; 0xFFC0 is
// -64, which at 32 steps per EV gives -2 EV; 22200 and 7400, divided by the 1000 in element 25,
// give 7.4 - 22.2. 0x6010 sets bits 14, 13 and 4, with one Flash details row each, and 7 sets the
// three bits of AF point used. The serial number is above 2147483647, so it must be read as
// unsigned.
TEST(MakerNoteRows, SettingsDecoded) {
    const Rows R =
        Build({Shorts(1, {{1, 1},       {2, 100},   {3, 5},     {4, 16}, {7, 2},       {10, 2},      {11, 10},
                          {13, 0xFFFF}, {14, 1},    {16, 17},   {17, 5}, {18, 8},      {19, 0x3003}, {20, 5},
                          {23, 22200},  {24, 7400}, {25, 1000}, {28, 1}, {29, 0x6010}, {32, 1}},
                      33),
               Shorts(4, {{7, 4}, {9, 3}, {14, 7}, {15, 0xFFC0}, {19, 412}}, 20), Text(6, "IMG:Cam JPEG"),
               Text(7, "Firmware 1.0"), Long(8, 1171771), Text(9, "Owner"), Long(12, 3000000000u)});
    const Rows Want = {{"Macro mode", "Macro"},
                       {"Self timer", "10 s"},
                       {"Quality", "Superfine"},
                       {"Flash mode", "External flash"},
                       {"Continuous drive mode", "Single or Timer"},
                       {"Focus Mode", "AI Focus"},
                       {"Image size", "Small"},
                       {"\"Easy shooting\" mode", "Macro / Close-Up"},
                       {"Digital Zoom", "None"},
                       {"Contrast", "Low"},
                       {"Saturation", "High"},
                       {"Sharpness", "Normal"},
                       {"ISO", "100"},
                       {"Metering mode", "Center-weighted"},
                       {"Focus type", "Locked (pan mode)"},
                       {"AF point selected", "Center"},
                       {"Exposure mode", "A-DEP"},
                       {"Focal length", "7.4 - 22.2"},
                       {"Flash Activity", "Fired"},
                       {"Flash details", "External E-TTL"},
                       {"Flash details", "Internal flash"},
                       {"Flash details", "FP sync enabled"},
                       {"Focus mode", "Continuous"},
                       {"White balance", "Flourescent"},
                       {"Sequence number", "3"},
                       {"AF point used", "Left"},
                       {"AF point used", "Center"},
                       {"AF point used", "Right"},
                       {"Flash bias", "-2 EV"},
                       {"Subject Distance", "412"},
                       {"Image type", "IMG:Cam JPEG"},
                       {"Firmware version", "Firmware 1.0"},
                       {"Image Number", "1171771"},
                       {"Owner name", "Owner"},
                       {"Camera serial number", "3000000000"}};
    EXPECT_EQ(R, Want);
}

TEST(MakerNoteRows, SelfTimerFocalLengthAndBits) {
    // The timer is in tenths of a second and shown in whole seconds: 25 gives 2 s and 5 gives 0 s,
    // while Off is kept for 0.
    const std::pair<uint16_t, const char*> Timers[] = {{100, "10 s"}, {25, "2 s"}, {5, "0 s"}, {0, "Off"}};
    for (const auto& [V, Want] : Timers)
        EXPECT_EQ(ValuesOf(Build({Shorts(1, {{2, V}}, 33)}), "Self timer"), std::vector<std::string>{Want}) << V;
    EXPECT_EQ(ValuesOf(Build({Shorts(1, {{29, 0x4010}}, 33)}), "Flash details"),
              (std::vector<std::string>{"External E-TTL", "FP sync enabled"}));
    // Element 25, the divisor, is not set and so is 0: the row is left out, as there is nothing to
    // divide by.
    EXPECT_TRUE(ValuesOf(Build({Shorts(1, {{23, 22200}, {24, 7400}}, 33)}), "Focal length").empty());
    plat::TFormatSettings Comma = plat::FormatSettings();
    Comma.DecimalSeparator = ',';
    EXPECT_EQ(ValuesOf(Build({Shorts(1, {{23, 22200}, {24, 7400}, {25, 1000}}, 33)}, Comma), "Focal length"),
              std::vector<std::string>{"7,4 - 22,2"});
    // An array too short for an element reads 0 there.
    EXPECT_EQ(ValuesOf(Build({Shorts(1, {{1, 2}}, 4)}), "Focus mode"), std::vector<std::string>{"Single"});
}

TEST(MakerNoteRows, BuildingTwiceGivesTheSameRows) {
    // Calls the builder directly, since Build would make a new handler each time: building the
    // rows must not change what a second call reads.
    velbrin::TVLTagsHandler H;
    Fill(H, {Shorts(1, {{1, 2}}, 33)});
    const auto A = BuildMakerNoteRows(H), B = BuildMakerNoteRows(H);
    ASSERT_EQ(A.size(), B.size());
    for (size_t i = 0; i < A.size(); ++i) EXPECT_EQ(A[i].Name + A[i].Value, B[i].Name + B[i].Value);
}

// --- real Canon notes against exiftool -----------------------------------------------------------

std::string Lower(std::string S) {
    // tolower is defined only for the values of an unsigned char and EOF, so a byte above 0x7F
    // must not arrive as a negative char.
    for (char& c : S) c = char(std::tolower(uint8_t(c)));
    return S;
}

class CanonNote : public ::testing::TestWithParam<const char*> {};

TEST_P(CanonNote, RowsAgreeWithExiftool) {
    REQUIRE_TOOL("exiftool");
    REQUIRE_FIXTURE(File, GetParam());
    velbrin::VLIOModuleStartup();
    velbrin::TVelbrinIO IO(nullptr);
    IO.ParamsFromFile(File);
    Rows R;
    for (const TMakerNoteRow& Row : BuildMakerNoteRows(*IO.Params().EXIF_MakerNote)) R.push_back({Row.Name, Row.Value});
    ASSERT_FALSE(R.empty());

    // Rows whose words are exiftool's, or begin alike ("Single or Timer" and "Single").
    const std::pair<const char*, const char*> Words[] = {
        {"Macro mode", "Canon:MacroMode"},
        {"Self timer", "Canon:SelfTimer"},
        {"Quality", "Canon:Quality"},
        {"Flash mode", "Canon:CanonFlashMode"},
        {"Continuous drive mode", "Canon:ContinuousDrive"},
        {"Image size", "Canon:CanonImageSize"},
        {"\"Easy shooting\" mode", "Canon:EasyMode"},
        {"Digital Zoom", "Canon:DigitalZoom"},
        {"Contrast", "Canon:Contrast"},
        {"Saturation", "Canon:Saturation"},
        {"Metering mode", "Canon:MeteringMode"},
        {"Focus mode", "Canon:FocusContinuous"},
        {"White balance", "Canon:WhiteBalance"},
        {"Image type", "Canon:CanonImageType"},
        {"Firmware version", "Canon:CanonFirmwareVersion"},
        {"Owner name", "Canon:OwnerName"},
    };
    for (const auto& [Name, Tag] : Words) {
        const std::vector<std::string> Ours = ValuesOf(R, Name);
        const std::string Theirs = Lower(qmtest::ExiftoolValues(File, std::string("-") + Tag));
        ASSERT_EQ(Ours.size(), 1u) << Name;
        const std::string Mine = Lower(Ours[0]);
        // rfind with position 0 finds only a match at the very start, so this asks whether either
        // text begins with the other.
        EXPECT_TRUE(Mine.rfind(Theirs, 0) == 0 || Theirs.rfind(Mine, 0) == 0)
            << Name << ": " << Ours[0] << " / " << Theirs;
    }
    // Numbers: exiftool writes the file number as "directory-file".
    std::string FileNumber = qmtest::ExiftoolValues(File, "-Canon:FileNumber");
    // "117-1771" becomes "1171771", the form the row has.
    std::erase(FileNumber, '-');
    EXPECT_EQ(ValuesOf(R, "Image Number"), std::vector<std::string>{FileNumber});
    EXPECT_EQ(ValuesOf(R, "Sequence number"),
              std::vector<std::string>{qmtest::ExiftoolValues(File, "-n -Canon:SequenceNumber")});
    EXPECT_EQ(ValuesOf(R, "Flash Activity"),
              std::vector<std::string>{qmtest::ExiftoolValues(File, "-n -Canon:FlashActivity") == "0" ? "Did not fire"
                                                                                                      : "Fired"});
    // The focal length range: shortest first.
    const std::vector<std::string> Focal = ValuesOf(R, "Focal length");
    ASSERT_EQ(Focal.size(), 1u);
    EXPECT_EQ(Focal[0], qmtest::ExiftoolValues(File, "-n -Canon:MinFocalLength") + " - " +
                            qmtest::ExiftoolValues(File, "-n -Canon:MaxFocalLength"));
    // The AF point, by the number exiftool reads.
    const std::map<std::string, std::string> AF = {
        {"12288", "None (MF)"}, {"12289", "Auto-selected"}, {"12290", "Right"}, {"12291", "Center"}, {"12292", "Left"}};
    // The numbers are 0x3000 to 0x3004; 12291 is the 0x3003 decoded as Center above. A point with
    // another number is not compared.
    const auto It = AF.find(qmtest::ExiftoolValues(File, "-n -Canon:AFPoint"));
    if (It != AF.end()) {
        EXPECT_EQ(ValuesOf(R, "AF point selected"), std::vector<std::string>{It->second});
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CanonNote,
                         ::testing::Values("jpeg/camera/Canon_PowerShot_S40.jpg",
                                           "jpeg/camera/Canon_DIGITAL_IXUS_400.jpg"));

// The make must begin with Canon, in upper or lower case, and a leading blank is allowed; what
// follows does not matter. "Can" is too short, and "My Canon" has the name in the wrong place.
TEST(MakerNoteMake, OnlyCanonMakesHaveCanonNotes) {
    for (const char* Make : {"Canon", "CANON", " canon inc.", "Canon\x01"}) EXPECT_TRUE(IsCanonMake(Make)) << Make;
    for (const char* Make : {"", "Can", "NIKON CORPORATION", "OLYMPUS", "My Canon"})
        EXPECT_FALSE(IsCanonMake(Make)) << Make;
}

}  // namespace
}  // namespace quillmark
