/*
 * Turns an attached component's histogram into a picture that stays valid until the next Update.
 * Most setters store a value and call Update, which clears the back bitmap, reads the counts,
 * reserves margins for bar and labels, then draws into what is left. Attaching a component only
 * stores the pointer and registers for its removal, so a call to Update must follow before its
 * picture shows. The pointer is not owned, and Notification clears it when the component goes
 * away.
 */
#include "imaging/controls/histogrambox.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmath.h"
#include "imaging/proc/velbrinproc.h"
#include "platform/ui/paintcanvas.h"

namespace velbrin {

using namespace plat;

namespace {

uint32_t CountOf(const THistogramItem& Item, THistogramKindItem Channel) {
    switch (Channel) {
        case hkRed: return Item.Red;
        case hkGreen: return Item.Green;
        case hkBlue: return Item.Blue;
        case hkGray: return Item.Gray;
    }
    return 0;
}

}  // namespace

THistogramBox::THistogramBox(TComponent* AOwner) : TCustomControl(AOwner), FBack(std::make_unique<TBitmap>()) {
    // Set before anything is drawn, as the colour bar writes three bytes per pixel straight into
    // the scan lines.
    FBack->SetPixelFormat(pf24bit);
    SetBounds(Left(), Top(), 256, 105);
    Update();
}

THistogramBox::~THistogramBox() {
    // Ends the registration made in SetAIEP, so that the component does not later notify a control
    // that is gone.
    if (FProc) FProc->RemoveFreeNotification(this);
}

void THistogramBox::Paint() { Canvas()->Draw(0, 0, *FBack); }

void THistogramBox::Resize() {
    TCustomControl::Resize();
    // The check covers a resize that comes while there is no back bitmap to draw into.
    if (FBack) Update();
}

void THistogramBox::SetBackground(TColor Value) {
    FBackground = Value;
    Update();
}

void THistogramBox::SetAIEP(TVelbrinProc* Value) {
    if (FProc == Value) return;
    if (FProc) FProc->RemoveFreeNotification(this);
    FProc = Value;
    if (FProc) FProc->FreeNotification(this);
}

void THistogramBox::SetHistogramKind(THistogramKind Value) {
    if (Value == FKind) return;
    FKind = Value;
    Update();
}

void THistogramBox::SetLabels(THistogramLabels Value) {
    if (Value == FLabels) return;
    FLabels = Value;
    Update();
}

void THistogramBox::SetCompBar(bool Value) {
    if (Value == FCompBar) return;
    FCompBar = Value;
    Update();
}

void THistogramBox::SetHistogramStyle(THistogramStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Update();
}

void THistogramBox::SetGrayColor(TColor Value) {
    FGrayColor = Value;
    Update();
}

void THistogramBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    // Without this, Update would go on calling a component that is being removed.
    if (Operation == opRemove && AComponent == FProc) FProc = nullptr;
}

void THistogramBox::Update() {
    const int32_t W = Width(), H = Height();
    FBack->SetSize(W, H);
    auto* canvas = static_cast<TPaintCanvas*>(FBack->Canvas());
    canvas->Pen.Mode = pmCopy;
    canvas->Pen.Style = psSolid;
    canvas->Pen.Width = 1;
    canvas->Brush.Style = bsSolid;
    canvas->Brush.Color = FBackground;
    canvas->FillRect(TRect{0, 0, W, H});
    // Asked for before the early returns below, so that a control with nothing to plot still shows
    // its cleared background.
    Invalidate();

    TVLBitmap* picture = FProc ? FProc->VLBitmap() : nullptr;
    if (!picture || picture->IsEmpty() || W <= 0 || H <= 0) return;
    THistogram histogram{};
    FProc->GetHistogram(&histogram);

    static constexpr std::array<THistogramKindItem, 4> order{hkRed, hkGreen, hkBlue, hkGray};
    // One maximum serves all chosen channels, which keeps their heights comparable: with a red
    // peak of 500 and a blue one of 1000, red reaches half the height.
    uint32_t max = 0;
    for (THistogramKindItem channel : order) {
        if (!FKind.Contains(channel)) continue;
        for (const THistogramItem& item : histogram) max = std::max(max, CountOf(item, channel));
    }
    // Also the result when no channel is chosen; going on would divide by zero.
    if (max == 0) return;

    int32_t w = W, h = H, left = 0;
    const int32_t fh = std::abs(Font.Height);
    // The sign of the font height is dropped first: a height of -11 gives a bar of 13 rows, and
    // the plot gives up 15 to leave a gap of two.
    const int32_t bar = VLTruncInt32(fh * 1.2);
    if (FCompBar) h -= bar + 2;

    canvas->Font = Font;
    // The picture's pixel count sets the label margin, so the margin follows the picture's size
    // and not the current peak. The product is taken in 64 bits to keep large pictures from
    // overflowing.
    const std::string sizeText = std::to_string(static_cast<int64_t>(picture->GetWidth()) * picture->GetHeight());
    if (FLabels.Contains(hlVertical)) {
        const int32_t cx = canvas->TextWidth(sizeText);
        canvas->TextOut(0, h / 2, std::to_string(max / 2));
        canvas->TextOut(0, 0, std::to_string(max));
        w -= cx + 2;
        left += cx + 2;
    }
    canvas->Pen.Color = Font.Color;
    if (FLabels.Contains(hlHorizontal)) {
        const int32_t cy = canvas->TextHeight(sizeText);
        // Places 0, 64, 128 and 192 at quarters of the plot width; 255 is then aligned to the
        // right end.
        for (int32_t i = 0; i <= 3; ++i)
            canvas->TextOut(VLRoundInt32(i * 64.0 / 256.0 * w) + left, h - fh - 1, std::to_string(i * 64));
        canvas->TextOut(left + w - canvas->TextWidth("255"), h - fh - 1, "255");
        h -= cy + 2;
        canvas->MoveTo(left - 1, 0);
        canvas->LineTo(left - 1, h);
        canvas->LineTo(left + w, h);
    }
    FHistogramXPos = Left() + left;
    // Labels and bar can use up a small control; the code below divides by w.
    if (w <= 0 || h <= 0) return;

    if (FCompBar) {
        const bool red = FKind.Contains(hkRed) || FKind.Contains(hkGray);
        const bool green = FKind.Contains(hkGreen) || FKind.Contains(hkGray);
        const bool blue = FKind.Contains(hkBlue) || FKind.Contains(hkGray);
        for (int32_t row = std::max(0, H - bar); row < H; ++row) {
            uint8_t* line = FBack->ScanLine(row);
            for (int32_t e = 0; e < w; ++e) {
                const int32_t x = left + e;
                if (x < 0 || x >= W) continue;
                // Spreads 0 to 255 over the plot width. At w = 512 the last column gives 255.5,
                // which rounds to 256, hence the cap before the cast to a byte.
                const auto v =
                    static_cast<uint8_t>(std::min<int64_t>(255, VLRoundEven(static_cast<double>(e) / w * 256)));
                uint8_t* px = line + ptrdiff_t{3} * x;  // blue, green, red
                px[0] = blue ? v : 0;
                px[1] = green ? v : 0;
                px[2] = red ? v : 0;
            }
        }
    }

    for (THistogramKindItem channel : order) {
        if (!FKind.Contains(channel)) continue;
        static constexpr std::array<TColor, 3> colours{clRed, clGreen, clBlue};
        // The channel's enum value indexes the table, so both must keep the same order; gray is
        // tested first because its value, 3, lies past the end.
        canvas->Pen.Color = channel == hkGray ? FGrayColor : colours[channel];
        if (FStyle == hsBars) {
            for (int32_t e = 0; e < w; ++e) {
                // Since e stays below w, the index stays below 256: a width of 512 shows each bin
                // twice, a width of 128 every second one.
                const uint32_t count = CountOf(histogram[VLTruncInt32(static_cast<double>(e) / w * 256)], channel);
                int32_t v = VLRoundInt32(static_cast<double>(count) / max * h);
                // Keeps rare values visible: a count of 1 against a peak of 100000 would otherwise
                // round to nothing.
                if (count != 0 && v < 1) v = 1;
                canvas->MoveTo(left + e, h - 1);
                canvas->LineTo(left + e, h - v - 1);
            }
        } else {
            canvas->MoveTo(left, h - 1);
            for (int32_t e = 0; e < w; ++e) {
                const uint32_t count = CountOf(histogram[VLTruncInt32(static_cast<double>(e) / w * 256)], channel);
                // A count of zero maps to row h and the peak to row 0.
                canvas->LineTo(left + e, h - VLRoundInt32(static_cast<double>(count) / max * h));
            }
        }
    }
}

}  // namespace velbrin
