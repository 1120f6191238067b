/*
 * Builds the font from the record: styles through VLExtractStylesFromLogFont, the other three
 * fields straight across.
 */
#include "imaging/dialogs/dialogfont.h"

#include "imaging/core/vlsystem.h"

namespace velbrin {

plat::TFont DialogFontOf(const plat::TLogFont& Font) {
    plat::TFont f;
    f.Name = Font.lfFaceName;
    f.Height = Font.lfHeight;
    f.Style = VLExtractStylesFromLogFont(&Font);
    f.Charset = Font.lfCharSet;
    return f;
}

}  // namespace velbrin
