// One caption line of a multi-image view's picture: above the picture, under it, or the info line
// just above the bottom band. Setting a caption on a multi-image view widens the view's caption
// bands to hold it (never narrows them).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/mview/vlmviewlayout.h"
#include "platform/gdi/colors.h"
#include "platform/gdi/graphics.h"
#include "platform/rtl/classes.h"

namespace velbrin {

class TVelbrinMView;

enum TVLMTextPos : uint8_t { vlmtpTop, vlmtpBottom, vlmtpInfo };

class TVLMText : public plat::TObject {
public:
    // Font and background come from Owner (a copy of its font, its background); without an owner
    // the font is the default one and the background clBtnFace.
    TVLMText(TVelbrinMView* Owner, TVLMTextPos Position);

    const std::string& Caption() const { return FCaption; }
    // Widens the owner's live gap for a top or bottom caption to hold the text, then stores it.
    void SetCaption(const std::string& Text);
    TVLMTextPos Position() const { return FPosition; }

    plat::TFont Font;
    plat::TColor Background = plat::clBtnFace;
    plat::TBrushStyle BackgroundStyle = plat::bsSolid;
    TVLMTruncSide TruncSide = vlmtsRight;

private:
    std::string FCaption;
    TVelbrinMView* FOwner;
    TVLMTextPos FPosition;
};

}  // namespace velbrin
