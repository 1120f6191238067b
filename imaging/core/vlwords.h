// The word table of the library's dialogs: 139 labels in eighteen languages plus a language of the
// program's own (msUser), looked up with an English fallback. Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"

namespace velbrin {

enum TMsgLanguageWords : uint8_t {
    VLMSG_PREVIEW,
    VLMSG_SOURCE,
    VLMSG_RESULT,
    VLMSG_OK,
    VLMSG_CANCEL,
    VLMSG_LOCKPREVIEW,
    VLMSG_COPYRESULTTOSOURCE,
    VLMSG_CONTRAST,
    VLMSG_BRIGHTNESS,
    VLMSG_HUE,
    VLMSG_SATURATION,
    VLMSG_VALUE,
    VLMSG_BASECOLOR,
    VLMSG_NEWCOLOR,
    VLMSG_LUMINOSITY,
    VLMSG_RED,
    VLMSG_GREEN,
    VLMSG_BLUE,
    VLMSG_FILTERVALUES,
    VLMSG_PRESETS,
    VLMSG_DIVISOR,
    VLMSG_LOAD,
    VLMSG_SAVE,
    VLMSG_EQUALIZATION,
    VLMSG_THRESHOLD,
    VLMSG_EQUALIZE,
    VLMSG_HISTOGRAM,
    VLMSG_GRAY,
    VLMSG_LIGHT,
    VLMSG_LEFT,
    VLMSG_TOP,
    VLMSG_WIDTH,
    VLMSG_HEIGHT,
    VLMSG_COLOR,
    VLMSG_SOURCEIMAGEQUANTITY,
    VLMSG_LENS,
    VLMSG_REFRACTION,
    VLMSG_PARAMETERSPREVIEW,
    VLMSG_QUALITY,
    VLMSG_DCTMETHOD,
    VLMSG_SMOOTHINGFACTOR,
    VLMSG_GRAYSCALE,
    VLMSG_OPTIMALHUFFMAN,
    VLMSG_ORIGINALSIZE,
    VLMSG_COMPRESSEDSIZE,
    VLMSG_ADVANCED,
    VLMSG_PROGRESSIVE,
    VLMSG_COMPRESSION,
    VLMSG_IMAGEINDEX,
    VLMSG_PHOTOMETRIC,
    VLMSG_SCANNDEDDOCUMENTINFO,
    VLMSG_NAME,
    VLMSG_DESCRIPTION,
    VLMSG_PAGENAME,
    VLMSG_PAGENUMBER,
    VLMSG_OF,
    VLMSG_HORIZPOSITIONINCH,
    VLMSG_VERTPOSITIONINCH,
    VLMSG_COLORS,
    VLMSG_TRANSPARENT,
    VLMSG_TRANSPARENTCOLOR,
    VLMSG_INTERLACED,
    VLMSG_BACKGROUND,
    VLMSG_HORIZPOSITION,
    VLMSG_VERTPOSITION,
    VLMSG_DELAYTIME,
    VLMSG_FILTER,
    VLMSG_WAVE,
    VLMSG_AMPLITUDE,
    VLMSG_WAVELENGTH,
    VLMSG_PHASE,
    VLMSG_REFLECTIVE,
    VLMSG_USERFILTER,
    VLMSG_MORPHFILTER,
    VLMSG_WINDOWSIZE,
    VLMSG_MAXIMUM,
    VLMSG_MINIMUM,
    VLMSG_OPEN,
    VLMSG_CLOSE,
    VLMSG_ROTATE,
    VLMSG_FLIP,
    VLMSG_FLIPHOR,
    VLMSG_FLIPVER,
    VLMSG_FREQUENCYDOMAINIMAGE,
    VLMSG_SELECTTHEREGIONTOCLEAR,
    VLMSG_CLEAR,
    VLMSG_RESET,
    VLMSG_ANIMATE,
    VLMSG_LOADFILTER,
    VLMSG_SAVEFILTER,
    VLMSG_BUMPMAP,
    VLMSG_PRINT,
    VLMSG_MARGINS,
    VLMSG_INCHES,
    VLMSG_RIGHT,
    VLMSG_BOTTOM,
    VLMSG_POSITION,
    VLMSG_SIZE,
    VLMSG_NORMAL,
    VLMSG_FITTOPAGE,
    VLMSG_STRETCHTOPAGE,
    VLMSG_SPECIFIEDSIZE,
    VLMSG_GAMMACORRECTION,
    VLMSG_VALUE2,
    VLMSG_PRINTSETUP,
    VLMSG_LEFTMARGIN,
    VLMSG_TOPMARGIN,
    VLMSG_RIGHTMARGIN,
    VLMSG_BOTTOMMARGIN,
    VLMSG_LOCATIONSIZE,
    VLMSG_TOPLEFT,
    VLMSG_TOPCENTER,
    VLMSG_TOPRIGHT,
    VLMSG_CENTERLEFT,
    VLMSG_CENTER,
    VLMSG_CENTERRIGHT,
    VLMSG_BOTTOMLEFT,
    VLMSG_BOTTOMCENTER,
    VLMSG_BOTTOMRIGHT,
    VLMSG_CLOSE2,
    VLMSG_APPLY,
    VLMSG_MEASUREUNITS,
    VLMSG_UNITS,
    VLMSG_RATE,
    VLMSG_ALLGRAPHICS,
    VLMSG_VIDEOFORWINDOWS,
    VLMSG_FILE,
    VLMSG_MEM,
    VLMSG_LOCKPREVIEWHINT,
    VLMSG_PRINTALL,
    VLMSG_PRINTSELECTED,
    VLMSG_COMMONGRAPHICFILES,
    VLMSG_ALLFILES,
    VLMSG_HSV,
    VLMSG_HSL,
    VLMSG_RGB,
    VLMSG_FFT,
    VLMSG_SHARPEN,
    VLMSG_CHANNELS
};

inline constexpr int VLMSG_WORDCOUNT = VLMSG_CHANNELS + 1;
inline constexpr int VLMSG_LANGUAGECOUNT = msUser + 1;

// Row = language, column = word; an empty entry has no text.
using TVLMessageTable = std::array<std::array<std::string, VLMSG_WORDCOUNT>, VLMSG_LANGUAGECOUNT>;

// The table itself. It is filled with the built-in texts before its first use, so the texts are
// there whichever module asks first. Change it at start-up, before other threads read it.
TVLMessageTable& vlMessages();

// The text of Word in Language. msSystem stands for the language of the user's locale (LC_ALL,
// else LC_MESSAGES, else LANG); an empty entry gives the English text instead.
// An id outside the enumerations raises plat::EListError.
std::string vlmsg(TMsgLanguageWords Word, TMsgLanguage Language);

// Stores Text as the entry of Language and Word (msSystem and msUser included).
void VLSetTranslationWord(TMsgLanguage Language, TMsgLanguageWords Word, const std::string& Text);

// Stores the built-in texts of msEnglish to msDanish (Polish has none for VLMSG_RATE); the entries
// of msSystem and msUser, and Polish VLMSG_RATE, are left as they are.
void VLSetDefaultTranslationWords();

}  // namespace velbrin
