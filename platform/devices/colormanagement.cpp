/*
 * Little CMS does the work here; profile and transform objects each own one engine handle and
 * release it in their destructor. A caller opens two profiles, hands them to Create with the
 * record type of each side, and then sends colours through TranslateColors. A handle the engine
 * refuses to make becomes nullptr, so an object that exists has a non-null handle.
 */
#include "platform/devices/colormanagement.h"

#include <lcms2.h>

namespace plat {
namespace {

// Every colour type reads and writes records of four 16-bit words; unused words are extra
// channels the engine skips.
cmsUInt32Number EngineFormat(TColorType Type) {
    // Channels and extras add up to four words of two bytes, the eight bytes of a TColorRecord;
    // RGB is 3 + 1, grey 1 + 3.
    switch (Type) {
        case TColorType::ctRGB: return COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(2);
        case TColorType::ctCMYK: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(2);
        case TColorType::ctLab: return COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(2);
        case TColorType::ctGray: return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(3) | BYTES_SH(2);
        case TColorType::ctThreeChannel: return COLORSPACE_SH(PT_ANY) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(2);
    }
    return 0;
}

}  // namespace

std::unique_ptr<TColorProfile> TColorProfile::OpenFromMemory(const void* Data, size_t Size) {
    // The engine takes a 32-bit size, so a larger one would be cut short by the cast below.
    if (!Data || Size == 0 || Size > 0xFFFFFFFFu) return nullptr;
    cmsHPROFILE h = cmsOpenProfileFromMem(Data, static_cast<cmsUInt32Number>(Size));
    if (!h) return nullptr;
    return std::unique_ptr<TColorProfile>(new TColorProfile(h));
}

std::unique_ptr<TColorProfile> TColorProfile::OpenFromFile(const std::string& FileName) {
    cmsHPROFILE h =
        FileName == kSystemSRGBProfileName ? cmsCreate_sRGBProfile() : cmsOpenProfileFromFile(FileName.c_str(), "r");
    if (!h) return nullptr;
    return std::unique_ptr<TColorProfile>(new TColorProfile(h));
}

TColorProfile::~TColorProfile() { cmsCloseProfile(FHandle); }

std::unique_ptr<TColorTransform> TColorTransform::Create(const TColorProfile& Input, const TColorProfile& Output,
                                                         TColorType InType, TColorType OutType) {
    // The finished transform no longer needs the profiles, so the caller may destroy them first.
    cmsHTRANSFORM h = cmsCreateTransform(Input.FHandle, EngineFormat(InType), Output.FHandle, EngineFormat(OutType),
                                         INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    if (!h) return nullptr;
    return std::unique_ptr<TColorTransform>(new TColorTransform(h));
}

TColorTransform::~TColorTransform() { cmsDeleteTransform(FHandle); }

bool TColorTransform::TranslateColors(const TColorRecord* In, TColorRecord* Out, int64_t Count) const {
    if (Count < 0) return false;
    // The engine takes at most 2^32 - 1 pixels per call.
    constexpr int64_t kChunk = 1 << 20;
    // For Count 2500000 the runs are 1048576, 1048576 and 402848 records; a count of 0 makes no
    // call and still succeeds.
    for (int64_t Done = 0; Done < Count; Done += kChunk) {
        const int64_t n = Count - Done < kChunk ? Count - Done : kChunk;
        cmsDoTransform(FHandle, In + Done, Out + Done, static_cast<cmsUInt32Number>(n));
    }
    return true;
}

}  // namespace plat
