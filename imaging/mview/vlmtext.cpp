/*
 * Keeps one caption with its own font and colours, and makes the owning view's top or bottom gap
 * at least the text height plus 2 before storing the text.
 */
#include "imaging/mview/vlmtext.h"

#include "imaging/mview/velbrinmview.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

TVLMText::TVLMText(TVelbrinMView* Owner, TVLMTextPos Position) : FOwner(Owner), FPosition(Position) {
    if (Owner) {
        Font = Owner->Font();
        Background = Owner->Background();
    }
}

void TVLMText::SetCaption(const std::string& Text) {
    if (FOwner && FPosition != vlmtpInfo) {
        // The text is measured on the back buffer's canvas; on a canvas of another type the
        // caption is stored without any widening.
        plat::TPaintCanvas* c = dynamic_cast<plat::TPaintCanvas*>(FOwner->GetBackBuffer()->Canvas());
        if (c) {
            c->Font = Font;
            const int32_t h = c->TextHeight(Text);
            if (FPosition == vlmtpTop) {
                if (FOwner->UpperGap() < h + 2) FOwner->GrowLiveGaps(h + 2, -1);
            } else if (FOwner->BottomGap() < h + 2) {
                FOwner->GrowLiveGaps(-1, FOwner->Style() == vlmsACD ? h + 4 : h + 2);
            }
        }
    }
    FCaption = Text;
}

}  // namespace velbrin
