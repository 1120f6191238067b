/*
 * Turns the numeric tags of a camera's maker note into readable name and value rows, and
 * recognises the make whose text begins with "canon". BuildMakerNoteRows sends a fixed sequence of
 * rows through one TRows object, which reads the tags, looks words up in the constant tables and
 * collects the result in Out. The order of its calls is therefore the order on screen. Along the
 * way the global MakerNoteLabel is set to the name of the row being worked on.
 */
#include "app/info/makernote.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "app/info/inforows.h"

namespace quillmark {

// Set by Add, Words and Bits, also when they end up adding no row. It keeps its last name after a
// build until the next one overwrites it.
std::string MakerNoteLabel;

namespace {

// Value is the raw unsigned 16-bit word, so negative settings are listed in two's complement:
// 0xFFFF stands for -1.
struct TWord {
    uint16_t Value;
    const char* Text;
};
using TWords = std::vector<TWord>;

// Tags 1 and 4 are read element by element, 6, 7 and 9 as text, and 8 and 12 as single integers.
constexpr uint16_t kCameraSettings = 1, kShotInfo = 4, kImageType = 6, kFirmware = 7, kImageNumber = 8, kOwner = 9,
                   kSerial = 12;

// Must stay above kSettingsRows, which copies it while the file's constants are being initialised
// in order.
const TWords kLowNormalHigh = {{0xFFFF, "Low"}, {0, "Normal"}, {1, "High"}};

// A row of an array element: the word its table gives; none for a value the table lacks.
struct TElementRow {
    const char* Name;
    uint16_t Tag;
    int32_t Element;
    TWords Words;
};

// Rows appear in this order. Macro mode has to stay first, because BuildMakerNoteRows shows entry
// 0, then the self timer, then the rest from entry 1.
const TElementRow kSettingsRows[] = {
    {"Macro mode", kCameraSettings, 1, {{1, "Macro"}, {2, "Normal"}}},
    {"Quality", kCameraSettings, 3, {{2, "Normal"}, {3, "Fine"}, {5, "Superfine"}}},
    {"Flash mode",
     kCameraSettings,
     4,
     {{0, "Flash not fired"},
      {1, "Auto"},
      {2, "On"},
      {3, "Red-eye reduction"},
      {4, "Slow synchro"},
      {5, "Auto + Red-eye reduction"},
      {6, "On + Red-eye reduction"},
      {16, "External flash"}}},
    {"Continuous drive mode", kCameraSettings, 5, {{0, "Single or Timer"}, {1, "Continuous"}}},
    {"Focus Mode",
     kCameraSettings,
     7,
     {{0, "One-Shot"}, {1, "AI Servo"}, {2, "AI Focus"}, {3, "MF"}, {4, "Single"}, {5, "Continuous"}, {6, "MF"}}},
    {"Image size", kCameraSettings, 10, {{0, "Large"}, {1, "Medium"}, {2, "Small"}}},
    {"\"Easy shooting\" mode",
     kCameraSettings,
     11,
     {{0, "Full Auto"},
      {1, "Manual"},
      {2, "Landscape"},
      {3, "Fast Shutter"},
      {4, "Slow Shutter"},
      {5, "Night"},
      {6, "B&W"},
      {7, "Sepia"},
      {8, "Portrait"},
      {9, "Sports"},
      {10, "Macro / Close-Up"},
      {11, "Pan Focus"}}},
    {"Digital Zoom", kCameraSettings, 12, {{0, "None"}, {1, "2x"}, {2, "4x"}}},
    {"Contrast", kCameraSettings, 13, kLowNormalHigh},
    {"Saturation", kCameraSettings, 14, kLowNormalHigh},
    {"Sharpness", kCameraSettings, 15, kLowNormalHigh},
    {"ISO", kCameraSettings, 16, {{15, "Auto"}, {16, "50"}, {17, "100"}, {18, "200"}, {19, "400"}}},
    {"Metering mode", kCameraSettings, 17, {{3, "Evaluative"}, {4, "Partial"}, {5, "Center-weighted"}}},
    {"Focus type",
     kCameraSettings,
     18,
     {{0, "Manual"}, {1, "Auto"}, {3, "Close-up (macro)"}, {8, "Locked (pan mode)"}}},
    {"AF point selected",
     kCameraSettings,
     19,
     {{0x3000, "None (MF)"}, {0x3001, "Auto-selected"}, {0x3002, "Right"}, {0x3003, "Center"}, {0x3004, "Left"}}},
    {"Exposure mode",
     kCameraSettings,
     20,
     {{0, "\"Easy shooting\" (use field 11)"},
      {1, "Program"},
      {2, "Tv-priority"},
      {3, "Av-priority"},
      {4, "Manual"},
      {5, "A-DEP"}}},
};

// This row and the next three stand apart from kSettingsRows because computed and bit rows are
// shown between them.
const TElementRow kFlashActivity = {"Flash Activity", kCameraSettings, 28, {{0, "Did not fire"}, {1, "Fired"}}};
const TElementRow kFocusContinuous = {"Focus mode", kCameraSettings, 32, {{0, "Single"}, {1, "Continuous"}}};
const TElementRow kWhiteBalance = {
    "White balance",
    kShotInfo,
    7,
    {{0, "Auto"}, {1, "Sunny"}, {2, "Cloudy"}, {3, "Tungsten"}, {4, "Flourescent"}, {5, "Flash"}, {6, "Custom"}}};
const TElementRow kFlashBias = {"Flash bias",
                                kShotInfo,
                                15,
                                {{0x0000, "0 EV"},
                                 {0x000C, "0.33 EV"},
                                 {0x0010, "0.50 EV"},
                                 {0x0014, "0.67 EV"},
                                 {0x0020, "1 EV"},
                                 {0x002C, "1.33 EV"},
                                 {0x0030, "1.50 EV"},
                                 {0x0034, "1.67 EV"},
                                 {0x0040, "2 EV"},
                                 {0xFFC0, "-2 EV"},
                                 {0xFFCC, "-1.67 EV"},
                                 {0xFFD0, "-1.50 EV"},
                                 {0xFFD4, "-1.33 EV"},
                                 {0xFFE0, "-1 EV"},
                                 {0xFFEC, "-0.67 EV"},
                                 {0xFFF0, "-0.50 EV"},
                                 {0xFFF4, "-0.33 EV"}}};

struct TBit {
    uint16_t Mask;
    const char* Text;
};
const TBit kFlashDetails[] = {{0x4000, "External E-TTL"},
                              {0x2000, "Internal flash"},
                              {0x0800, "FP sync used"},
                              {0x0080, "2nd(\"rear\")-curtain sync used"},
                              {0x0010, "FP sync enabled"}};
// Listed from left to right, not by rising bit value; a word of 6 gives the rows "Left" and
// "Center".
const TBit kAFPointUsed[] = {{4, "Left"}, {2, "Center"}, {1, "Right"}};

// Holds references to the tag handler and the format settings, so it must not outlive either of
// them.
class TRows {
public:
    TRows(velbrin::TVLTagsHandler& Note, const plat::TFormatSettings& Settings) : FNote(Note), FSettings(Settings) {}

    // Keeping the low 16 bits makes an element read as -1 equal to the 0xFFFF of the tables.
    uint16_t Element(uint16_t Tag, int32_t Index) { return uint16_t(FNote.GetIntegerIndexed(Tag, Index)); }

    // Adds the row even when Value is empty, unlike Words and Bits, which add nothing without a
    // match.
    void Add(const char* Name, std::string Value) {
        MakerNoteLabel = Name;
        Out.push_back({Name, std::move(Value)});
    }

    // The first entry with the element's value wins. Flash mode 7, for example, is not in its
    // table and leaves no row at all.
    void Words(const TElementRow& R) {
        MakerNoteLabel = R.Name;
        const uint16_t V = Element(R.Tag, R.Element);
        for (const TWord& W : R.Words)
            if (W.Value == V) {
                Add(R.Name, W.Text);
                return;
            }
    }

    // Each set bit gives a row of its own under the same name, in table order: flash details of
    // 0x2010 give "Internal flash" and then "FP sync enabled". Bits that the table lacks are
    // passed over.
    template <size_t N>
    void Bits(const char* Name, uint16_t Value, const TBit (&Table)[N]) {
        MakerNoteLabel = Name;
        for (const TBit& B : Table)
            if (Value & B.Mask) Add(Name, B.Text);
    }

    std::string Real(double V) const { return plat::FloatToStr(V, FSettings); }

    // S starts out empty, and FileText then cuts the tag's text at its first zero byte and makes
    // it UTF-8.
    std::string Text(uint16_t Tag) {
        std::string S;
        FNote.GetString(Tag, S);
        return FileText(S);
    }

    std::vector<TMakerNoteRow> Out;
    velbrin::TVLTagsHandler& FNote;
    const plat::TFormatSettings& FSettings;
};

}  // namespace

std::vector<TMakerNoteRow> BuildMakerNoteRows(velbrin::TVLTagsHandler& Note, const plat::TFormatSettings& Settings) {
    // Without this test an empty note would still produce the rows that are added unconditionally,
    // such as "Self timer" and "Owner name".
    if (Note.Data().Size() == 0) return {};
    TRows R(Note, Settings);
    R.Words(kSettingsRows[0]);  // macro mode
    const uint16_t Timer = R.Element(kCameraSettings, 2);
    // The word counts tenths of a second and the division drops the remainder: 100 shows "10 s",
    // 25 shows "2 s".
    R.Add("Self timer", Timer == 0 ? std::string("Off") : plat::IntToStr(Timer / 10) + " s");
    for (size_t i = 1; i < std::size(kSettingsRows); ++i) R.Words(kSettingsRows[i]);
    // Unit is the divisor for both focal lengths, so 0 skips the row. With 32 units, element 24 at
    // 576 and element 23 at 1760 show "18 - 55"; the higher-numbered element comes first.
    const uint16_t Unit = R.Element(kCameraSettings, 25);
    if (Unit != 0)
        R.Add("Focal length", R.Real(double(R.Element(kCameraSettings, 24)) / Unit) + " - " +
                                  R.Real(double(R.Element(kCameraSettings, 23)) / Unit));
    R.Words(kFlashActivity);
    R.Bits("Flash details", R.Element(kCameraSettings, 29), kFlashDetails);
    R.Words(kFocusContinuous);
    R.Words(kWhiteBalance);
    R.Add("Sequence number", plat::IntToStr(R.Element(kShotInfo, 9)));
    R.Bits("AF point used", R.Element(kShotInfo, 14), kAFPointUsed);
    R.Words(kFlashBias);
    R.Add("Subject Distance", plat::IntToStr(R.Element(kShotInfo, 19)));
    R.Add("Image type", R.Text(kImageType));
    R.Add("Firmware version", R.Text(kFirmware));
    // The unsigned cast shows a number with its top bit set as positive: 0xFFFFFFFF gives
    // 4294967295, not -1. The serial number below is treated the same way.
    R.Add("Image Number", plat::IntToStr(uint32_t(Note.GetInteger(kImageNumber))));
    R.Add("Owner name", R.Text(kOwner));
    R.Add("Camera serial number", plat::IntToStr(uint32_t(Note.GetInteger(kSerial))));
    return R.Out;
}

// Skips leading characters of code 0 to 32, then compares only the first five letters without
// regard to case: " CANON INC" passes, "Cano" is too short.
bool IsCanonMake(std::string_view Make) {
    while (!Make.empty() && uint8_t(Make.front()) <= ' ') Make.remove_prefix(1);
    static constexpr std::string_view kCanon = "canon";
    if (Make.size() < kCanon.size()) return false;
    for (size_t i = 0; i < kCanon.size(); ++i)
        if (char(std::tolower(uint8_t(Make[i]))) != kCanon[i]) return false;
    return true;
}

}  // namespace quillmark
