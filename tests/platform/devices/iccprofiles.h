// Test profiles made with the colour-management engine directly, as an independent source of ICC
// bytes and reference conversions.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest::icc {

// The profile's bytes; closes Profile.
inline std::vector<uint8_t> Save(cmsHPROFILE Profile) {
    std::vector<uint8_t> Bytes;
    cmsUInt32Number Size = 0;
    if (Profile && cmsSaveProfileToMem(Profile, nullptr, &Size) && Size > 0) {
        Bytes.resize(Size);
        if (!cmsSaveProfileToMem(Profile, Bytes.data(), &Size)) Bytes.clear();
    }
    if (Profile) cmsCloseProfile(Profile);
    return Bytes;
}

// Sets the description and copyright texts; a version below 4 stores them as plain 8-bit texts,
// 4 and above as multi-localised Unicode.
inline void SetTexts(cmsHPROFILE Profile, double Version, const std::string& Description,
                     const std::string& Copyright) {
    cmsSetProfileVersion(Profile, Version);
    for (auto [Sig, Text] :
         {std::pair{cmsSigProfileDescriptionTag, Description}, std::pair{cmsSigCopyrightTag, Copyright}}) {
        cmsMLU* Mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(Mlu, "en", "US", Text.c_str());
        cmsWriteTag(Profile, Sig, Mlu);
        cmsMLUfree(Mlu);
    }
}

inline std::vector<uint8_t> SRGB(double Version = 4.3, const std::string& Description = "sRGB test",
                                 const std::string& Copyright = "No copyright") {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    SetTexts(p, Version, Description, Copyright);
    return Save(p);
}

// sRGB primaries and white with a linear tone curve.
inline std::vector<uint8_t> LinearRGB() {
    cmsCIExyY White;
    cmsWhitePointFromTemp(&White, 6504);
    const cmsCIExyYTRIPLE Primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* Linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* Curves[3] = {Linear, Linear, Linear};
    cmsHPROFILE p = cmsCreateRGBProfile(&White, &Primaries, Curves);
    cmsFreeToneCurve(Linear);
    SetTexts(p, 4.3, "Linear RGB", "");
    return Save(p);
}

// D50 grey with the given gamma.
inline std::vector<uint8_t> Gray(double Gamma) {
    cmsToneCurve* Curve = cmsBuildGamma(nullptr, Gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), Curve);
    cmsFreeToneCurve(Curve);
    SetTexts(p, 4.3, "Gray", "");
    return Save(p);
}

// CIE L*a*b* with the D50 white.
inline std::vector<uint8_t> Lab() { return Save(cmsCreateLab4Profile(nullptr)); }

}  // namespace qmtest::icc
