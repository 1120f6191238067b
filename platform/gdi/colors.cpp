/*
 * Resolves colour values to plain 0x00BBGGRR, taking system colours from an installed provider or
 * else from the built-in table; a slot outside the table gives 0 (black) without asking the
 * provider.
 */
#include "platform/gdi/colors.h"

namespace plat {

namespace {
// A light, neutral desktop palette.
constexpr uint32_t kDefaultSysColors[COLOR_COUNT] = {
    0xC8C8C8, 0x000000, 0xD77800, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0};

std::function<uint32_t(int)>& Provider() {
    static std::function<uint32_t(int)> provider;
    return provider;
}
}  // namespace

uint32_t GetSysColor(int Index) {
    if (Index < 0 || Index >= COLOR_COUNT) return 0;
    if (Provider()) return Provider()(Index) & 0xFFFFFF;
    return kDefaultSysColors[Index];
}

void SetSysColorProvider(std::function<uint32_t(int Index)> NewProvider) { Provider() = std::move(NewProvider); }

// A top byte of 0xFF marks a system colour whose low byte is the slot: 0xFF000005 asks for slot 5,
// which is 0xFFFFFF in the built-in table.
uint32_t ColorToRGB(TColor Color) {
    if ((static_cast<uint32_t>(Color) & 0xFF000000u) == 0xFF000000u) return GetSysColor(Color & 0xFF);
    return static_cast<uint32_t>(Color) & 0xFFFFFF;
}

}  // namespace plat
