// Colour management: ICC profiles opened from memory or by name, and transforms that translate
// runs of 16-bit colour records from one profile to another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The name under which the system's sRGB profile is opened.
inline constexpr const char* kSystemSRGBProfileName = "sRGB Color Space Profile.icm";

// How the channels of a TColorRecord are read and written. ctThreeChannel takes three channels in
// whatever colour space the profile has.
enum class TColorType : uint8_t { ctRGB, ctCMYK, ctLab, ctGray, ctThreeChannel };

// One colour: up to four 16-bit channels in the order of the colour type (RGB: r, g, b; CMYK:
// c, m, y, k as ink amounts; Lab: L 0..65535 for 0..100, a and b with 0x8080 as zero; grey: the
// first channel). Unused channels are ignored on input and left as they are on output.
struct TColorRecord {
    uint16_t Channel[4] = {0, 0, 0, 0};
};
static_assert(sizeof(TColorRecord) == 8);

class TColorProfile {
public:
    // nullptr when the bytes are not a profile the colour-management engine accepts. The bytes
    // are copied; the caller may free them afterwards.
    static std::unique_ptr<TColorProfile> OpenFromMemory(const void* Data, size_t Size);
    // kSystemSRGBProfileName gives the built-in sRGB profile; any other name opens that file.
    // nullptr when it does not open.
    static std::unique_ptr<TColorProfile> OpenFromFile(const std::string& FileName);

    ~TColorProfile();
    TColorProfile(const TColorProfile&) = delete;
    TColorProfile& operator=(const TColorProfile&) = delete;

private:
    friend class TColorTransform;
    explicit TColorProfile(void* Handle) : FHandle(Handle) {}
    void* FHandle;  // the engine's handle
};

class TColorTransform {
public:
    // A transform from Input to Output (perceptual intent, best precision) reading InType and
    // writing OutType. nullptr when the engine cannot make it, for instance when a colour type
    // does not fit the colour space of its profile.
    static std::unique_ptr<TColorTransform> Create(const TColorProfile& Input, const TColorProfile& Output,
                                                   TColorType InType, TColorType OutType);

    ~TColorTransform();
    TColorTransform(const TColorTransform&) = delete;
    TColorTransform& operator=(const TColorTransform&) = delete;

    // Translates Count records of In into Out (In and Out may be the same array). False for a
    // negative count.
    bool TranslateColors(const TColorRecord* In, TColorRecord* Out, int64_t Count) const;

private:
    explicit TColorTransform(void* Handle) : FHandle(Handle) {}
    void* FHandle;
};

}  // namespace plat
