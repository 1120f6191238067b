// Colour records, the progress record and the small enumerations every module of the library uses.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/classes.h"
#include "platform/rtl/syncobjs.h"

namespace velbrin {

#pragma pack(push, 1)
struct TRGB {  // the vl24RGB pixel and the palette entry
    uint8_t b, g, r;
    bool operator==(const TRGB&) const = default;
};
struct TRGB48 {  // the vl48RGB pixel: red first, unlike TRGB
    uint16_t r, g, b;
    bool operator==(const TRGB48&) const = default;
};
struct TRGBA {
    uint8_t b, g, r, a;
    bool operator==(const TRGBA&) const = default;
};
struct TCMYK {  // the vlCMYK pixel
    uint8_t c, m, y, k;
    bool operator==(const TCMYK&) const = default;
};
struct TCIELab {  // the vlCIELab pixel: l 0..255 for L* 0..100, a* and b* signed
    uint8_t l;
    int8_t a, b;
    bool operator==(const TCIELab&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TRGBA) == 4 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

// A percentage from 0 to 100.
using TVLProgressEvent = std::function<void(plat::TObject* Sender, int per)>;

enum TVLJob : uint8_t { vljNOTHING, vljGENERALPROCESSING, vljVIDEOCAP_CONNECTING };
using TVLJobEvent = std::function<void(plat::TObject* Sender, TVLJob job, int per)>;

// Passed by reference to every long operation. The abort flag belongs to the caller and may be set
// from another thread.
struct TProgressRec {
    TVLProgressEvent ProgressEvent;
    plat::TObject* Sender = nullptr;
    int32_t StepsDone = 0;
    int32_t PassCount = 0;
    double PercentPerStep = 0;
    std::atomic<bool>* AbortFlag = nullptr;  // nullptr: the operation cannot be aborted
    std::string AbortReason;                 // why the operation was refused; the first reason given stays
    // Why a read that succeeded may not give the whole picture as it was written (damaged data the
    // decoder went past, as decoders show them), or what a write that succeeded left as it was of
    // what its edit reaches (a save's note); the first one given stays.
    std::string Warning;

    bool Aborted() const { return AbortFlag && AbortFlag->load(); }
    // Refuses the operation; Why is a short English text saying what was wrong with the input.
    void Abort(std::string_view Why) {
        if (AbortFlag) *AbortFlag = true;
        if (AbortReason.empty()) AbortReason = Why;
    }
    // Lets the read succeed, saying why its picture may not be whole.
    void Warn(std::string_view Why) {
        if (Warning.empty()) Warning = Why;
    }
};

enum TResampleFilter : uint8_t {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB
};

enum TMsgLanguage : uint8_t {
    msSystem,
    msEnglish,
    msItalian,
    msGerman,
    msSpanish,
    msFrench,
    msPortuguese,
    msGreek,
    msRussian,
    msDutch,
    msSwedish,
    msPolish,
    msJapanese,
    msCzech,
    msFinnish,
    msFarsi,
    msChinese,
    msChineseTraditional,
    msDanish,
    msUser
};

// Grey weights in per cent; every grey conversion of the library reads them, and a program may
// change them.
extern int32_t gRedToGrayCoef;
extern int32_t gGreenToGrayCoef;
extern int32_t gBlueToGrayCoef;

// The library's one global lock (re-entrant).
plat::TCriticalSection& gThreadCS();

// Whether the AVI file library has been initialised.
extern bool gAVIFILEinit;

// Byte sizes of the TIFF field types 1 to 12 (index 0 is type 1).
inline constexpr std::array<uint16_t, 12> VLTAGSIZE = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

}  // namespace velbrin
