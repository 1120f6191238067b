/*
 * Checks the dialog settings by two routes: text properties, set and read by key, and a fixed
 * binary image of 221 bytes that goes through streams and files. The tests set properties and save
 * the object to bytes, or load bytes and look at the fields. Comparing whole images, one of them
 * built by hand, makes a moved, resized or differently defaulted field show up as a byte
 * difference. The last test leaves the stream alone and checks the language and preview font that
 * the component keeps.
 */
#include "imaging/proc/vldialogparams.h"
#include "imaging/proc/velbrinproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

std::vector<uint8_t> Image(const TIPDialogParams& P) {
    plat::TMemoryStream s;
    P.SaveToStream(s);
    std::vector<uint8_t> out(size_t(s.Size()));
    std::memcpy(out.data(), s.Memory(), out.size());
    return out;
}

void Load(TIPDialogParams& P, const std::vector<uint8_t>& Bytes) {
    plat::TMemoryStream s;
    if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    // Writing leaves the position at the end, so without this rewind LoadFromStream would find
    // nothing to read and every load would look like the empty case.
    s.SetPosition(0);
    P.LoadFromStream(s);
}

// The stream image of fresh settings, built by hand from the field table.
std::vector<uint8_t> FreshImage() {
    // All bytes start at 0, so only non-zero defaults are listed below. Integers are
    // little-endian: setting just the lowest byte to 150 gives the 32-bit value 150.
    std::vector<uint8_t> b(221, 0);
    b[60] = 1;                                                                  // user filter centre value
    for (int i : {87, 88, 89, 93, 94, 95, 112, 113, 114}) b[size_t(i)] = 0xFF;  // white TRGBs
    for (int i : {104, 108, 132, 136}) b[size_t(i)] = 150;
    b[120] = 1;                                                                // BUMPMAP_AUTO
    const uint8_t lens[8] = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xFB, 0x3F};  // 1.7
    std::memcpy(&b[140], lens, 8);
    b[148] = 1;  // LENS_AUTO
    b[152] = 10;
    b[156] = 10;
    b[172] = 1;                    // MORPH_WINSIZE
    // These are the two highest bytes of a little-endian double. The value 1.0 is 3FF0000000000000
    // in hex, so the six bytes before them stay 0.
    b[194] = 0xF0, b[195] = 0x3F;  // 1.0
    b[196] = 1;
    b[200] = 4;
    // In two's complement -1 has every bit set, so these 16 bytes can be filled without regard to
    // where one field ends and the next begins.
    for (int i = 204; i < 220; ++i) b[size_t(i)] = 0xFF;  // FFT_* = -1
    b[220] = 1;
    return b;
}

TEST(DialogParams, FreshStreamImage) {
    TIPDialogParams p;
    EXPECT_EQ(Image(p), FreshImage());
}

TEST(DialogParams, StreamRoundTripAndBooleanBytes) {
    TIPDialogParams a;
    a.SetProperty("HSL_S", "-17");
    a.SetProperty("EQUALIZATION_EQDOWN", "1,2,3");
    a.SetProperty("ROTATE_ANGLE", "-33.25");
    a.SetProperty("WAVE_REFLECT", "true");
    a.SetProperty("USERFILTER_DIVISOR", "12");
    TIPDialogParams b;
    Load(b, Image(a));
    // Equal images alone would also pass if SetProperty had changed nothing, so two fields are
    // checked by value as well. -33.25 is exact in binary, which allows a plain comparison.
    EXPECT_EQ(Image(b), Image(a));
    EXPECT_EQ(b.HslS, -17);
    EXPECT_EQ(b.RotateAngle, -33.25);
    // A Boolean byte other than 0 or 1 reads as true and is written back as 1.
    std::vector<uint8_t> bytes = FreshImage();
    bytes[164] = 0x7F;  // WAVE_REFLECT
    bytes[148] = 0;     // LENS_AUTO
    TIPDialogParams c;
    Load(c, bytes);
    EXPECT_TRUE(c.WaveReflect);
    EXPECT_FALSE(c.LensAuto);
    EXPECT_EQ(Image(c)[164], 1);
}

TEST(DialogParams, ShortStreamFillsOnlyWholeFields) {
    TIPDialogParams p;
    // The fields get non-zero values first, so that a field left alone can be told from one reset
    // to 0.
    p.SetProperty("CONTRAST_CONTRAST", "5");
    p.SetProperty("CONTRAST_BRIGHTNESS", "6");
    p.SetProperty("HSV_H", "7");
    // 6 bytes: the first integer whole, the second cut: only the first changes.
    Load(p, {0x2A, 0, 0, 0, 0x2B, 0});
    // 0x2A is 42. Had the two loose bytes been taken for the second integer, it would now be 43
    // instead of 6.
    EXPECT_EQ(p.ContrastContrast, 42);
    EXPECT_EQ(p.ContrastBrightness, 6);
    EXPECT_EQ(p.HsvH, 7);
    Load(p, {});
    EXPECT_EQ(p.ContrastContrast, 42);
}

TEST(DialogParams, FileRoundTripAndMissingFile) {
    qmtest::TempDir dir;
    TIPDialogParams a;
    a.SetProperty("LENS_REF", "2.5");
    a.SaveToFile(dir.File("p.bin"));
    EXPECT_EQ(qmtest::ReadFileBytes(dir.File("p.bin")).size(), 221u);
    TIPDialogParams b;
    b.LoadFromFile(dir.File("p.bin"));
    EXPECT_EQ(b.LensRef, 2.5);
    EXPECT_THROW(b.LoadFromFile(dir.File("none.bin")), plat::EFOpenError);
}

TEST(DialogParams, PropertyKeys) {
    struct Case {
        const char* SetKey;
        const char* Value;
        const char* GetKey;
        // "INVALID PROPERTY" here also switches on the check that the setter left the whole image
        // unchanged.
        const char* Want;
    };
    const Case cases[] = {
        {"rgb_r", "12", "RGB_R", "12"},                            // keys in any case
        {"RGB_G\t", "x", "rgb_g", "0"},                            // control characters dropped; no number is 0
        {"USERFILTER_VALUES12", "7", "USERFILTER_VALUES12", "7"},  // row 1, column 2
        {"USERFILTER_VALUES", "-3", "USERFILTER_VALUES00", "-3"},  // missing digits count as 0
        {"USERFILTER_VALUES2", "9", "USERFILTER_VALUES20", "9"},
        {"USERFILTER_DIVISOR", "16", "USERFILTER_DIVISOR", "16"},
        {"BUMPMAP_COL", "10,20,30", "BUMPMAP_COL", "10,20,30"},
        {"LENS_REF", "abc", "LENS_REF", "1.7"},            // its own default
        {"ROTATE_ANGLE", "12,5", "ROTATE_ANGLE", "12.5"},  // decimal comma
        {"GAMMACORRECTION_VALUE", "zz", "GAMMACORRECTION_VALUE", "0"},
        {"BUMPMAP_AUTO", "0", "BUMPMAP_AUTO", "0"},
        {"LENS_AUTO", "t", "LENS_AUTO", "1"},
        {"WAVE_REFLECT", "TRUE", "WAVE_REFLECT", "1"},
        {"FFT_GRAYSCALE", "yes", "FFT_GRAYSCALE", "0"},
        {"FFT_RIGHT", "-1", "FFT_RIGHT", "-1"},
        {"NO_SUCH_KEY", "5", "NO_SUCH_KEY", "INVALID PROPERTY"},
        {"USERFILTER_VALUES39", "5", "USERFILTER_VALUES39", "INVALID PROPERTY"},  // row 3 does not exist
        {"USERFILTER_VALUESX", "5", "USERFILTER_VALUESX", "INVALID PROPERTY"},
    };
    for (const Case& c : cases) {
        // Each case gets fresh settings, so an unreadable value is seen against the defaults and
        // not against what an earlier case left behind.
        TIPDialogParams p;
        const std::vector<uint8_t> before = Image(p);
        p.SetProperty(c.SetKey, c.Value);
        EXPECT_EQ(p.GetProperty(c.GetKey), c.Want) << c.SetKey << " = " << c.Value;
        if (std::string(c.Want) == "INVALID PROPERTY") {
            EXPECT_EQ(Image(p), before) << c.SetKey;
        }
    }
    TIPDialogParams p;
    p.SetProperty("USERFILTER_VALUES12", "7");
    // The digits are row and column of a 3 x 3 kernel stored row by row: "12" is 1 * 3 + 2 = 5.
    EXPECT_EQ(p.UserFilter.Values[5], 7);
    EXPECT_EQ(p.GetProperty("SHARPEN_SIZE"), "4");
    EXPECT_EQ(p.GetProperty("EQUALIZATION_THRESHOLDUP"), "255,255,255");
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

// The component's dialog settings: the language starts as the system's, the font is the
// component's own copy (changing the caller's font afterwards changes nothing).
TEST(DialogSettings, LanguageDefaultAndOwnFontCopy) {
    TVelbrinProc proc(nullptr);
    EXPECT_EQ(proc.MsgLanguage(), msSystem);
    EXPECT_FALSE(proc.OnPreview);
    proc.SetMsgLanguage(msGerman);
    EXPECT_EQ(proc.MsgLanguage(), msGerman);
    plat::TFont font;
    font.Name = "Serif";
    font.SetSize(14);
    proc.SetPreviewFont(font);
    font.Name = "Mono";
    EXPECT_EQ(proc.PreviewFont().Name, "Serif");
    EXPECT_EQ(proc.PreviewFont().Size(), 14);
}

}  // namespace
}  // namespace velbrin
