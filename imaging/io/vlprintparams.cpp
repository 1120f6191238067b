/*
 * Keeps the print settings in a fixed 58-byte layout and also reads or sets them as text by key.
 * The file methods only open a file and hand it to the stream methods, whose byte offsets must
 * agree. Loading and setting by key both check an enumeration number before the cast, but a bad
 * one keeps the old value when loaded and becomes 0 when set by key.
 */
#include "imaging/io/vlprintparams.h"

#include <array>
#include <cstring>

#include "imaging/core/vltext.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

void PutDouble(uint8_t* At, double Value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &Value, 8);
    // Shifting takes the low byte first whatever the machine's own order, so 1.0 is stored as six
    // zero bytes, then F0 and 3F.
    for (int i = 0; i < 8; ++i) At[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double GetDouble(const uint8_t* At) {
    uint64_t bits = 0;
    // Each byte is widened before the shift, since shifting an int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i) bits |= uint64_t(At[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

std::string Key(const std::string& Text) { return plat::UpperCase(VLRemoveCtrlChars(Text)); }

}  // namespace

void TIOPrintPreviewParams::SaveToStream(plat::TStream& Stream) const {
    std::array<uint8_t, StreamSize> b{};
    PutDouble(&b[0], MarginTop);
    PutDouble(&b[8], MarginLeft);
    PutDouble(&b[16], MarginRight);
    PutDouble(&b[24], MarginBottom);
    b[32] = Position;
    b[33] = Size;
    PutDouble(&b[34], Width);
    PutDouble(&b[42], Height);
    PutDouble(&b[50], Gamma);
    Stream.WriteBuffer(b.data(), StreamSize);
}

void TIOPrintPreviewParams::LoadFromStream(plat::TStream& Stream) {
    std::array<uint8_t, StreamSize> b{};
    const int64_t got = Stream.Read(b.data(), StreamSize);
    // In the order SaveToStream writes them, so margin i lies at byte 8 * i.
    double* const margins[] = {&MarginTop, &MarginLeft, &MarginRight, &MarginBottom};
    // A margin is taken only when all its bytes arrived: after a read of 20 bytes, top and left
    // (16 bytes) change, while right, which needs 24, does not.
    for (int i = 0; i < 4; ++i)
        if (got >= ptrdiff_t{8} * (i + 1)) *margins[i] = GetDouble(&b[size_t{8} * i]);
    if (got >= 33 && b[32] <= ppBottomRight) Position = static_cast<TIOPrintPreviewPosition>(b[32]);
    if (got >= 34 && b[33] <= psSpecifiedSize) Size = static_cast<TIOPrintPreviewSize>(b[33]);
    if (got >= 42) Width = GetDouble(&b[34]);
    if (got >= 50) Height = GetDouble(&b[42]);
    if (got >= 58) Gamma = GetDouble(&b[50]);
}

void TIOPrintPreviewParams::SaveToFile(const std::string& FileName) const {
    plat::TFileStream f(FileName, plat::fmCreate);
    SaveToStream(f);
}

void TIOPrintPreviewParams::LoadFromFile(const std::string& FileName) {
    plat::TFileStream f(FileName, plat::fmOpenRead);
    LoadFromStream(f);
}

std::string TIOPrintPreviewParams::GetProperty(const std::string& AKey) const {
    const std::string k = Key(AKey);
    if (k == "MARGINTOP") return VLFloatToStr(MarginTop);
    if (k == "MARGINLEFT") return VLFloatToStr(MarginLeft);
    if (k == "MARGINRIGHT") return VLFloatToStr(MarginRight);
    if (k == "MARGINBOTTOM") return VLFloatToStr(MarginBottom);
    // Answered as a number, the form SetProperty parses.
    if (k == "POSITION") return std::to_string(int(Position));
    if (k == "SIZE") return std::to_string(int(Size));
    if (k == "WIDTH") return VLFloatToStr(Width);
    if (k == "HEIGHT") return VLFloatToStr(Height);
    if (k == "GAMMA") return VLFloatToStr(Gamma);
    return "";
}

void TIOPrintPreviewParams::SetProperty(const std::string& AKey, const std::string& AValue) {
    const std::string k = Key(AKey);
    const std::string v = VLRemoveCtrlChars(AValue);
    const auto number = [&v] { return VLStrToFloatDef(v, 0); };
    // An enumeration outside its values counts as 0, the text's default.
    const auto ordinal = [&v](int32_t Last) {
        // POSITION ends at 8, so "8" gives ppBottomRight, while "9" and "-1" give 0, ppTopLeft.
        const int32_t n = plat::StrToIntDef(v, 0);
        return n >= 0 && n <= Last ? n : 0;
    };
    if (k == "MARGINTOP")
        MarginTop = number();
    else if (k == "MARGINLEFT")
        MarginLeft = number();
    else if (k == "MARGINRIGHT")
        MarginRight = number();
    else if (k == "MARGINBOTTOM")
        MarginBottom = number();
    else if (k == "POSITION")
        Position = static_cast<TIOPrintPreviewPosition>(ordinal(ppBottomRight));
    else if (k == "SIZE")
        Size = static_cast<TIOPrintPreviewSize>(ordinal(psSpecifiedSize));
    else if (k == "WIDTH")
        Width = number();
    else if (k == "HEIGHT")
        Height = number();
    else if (k == "GAMMA")
        Gamma = number();
}

}  // namespace velbrin
