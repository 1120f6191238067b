// Drawing one cell of the multi-image view into the paint bitmap: the cell background, the picture
// fitted from the image store (then kept in the thumbnail cache) or copied 1:1 from the cache, the
// captions, the mark of a picture loaded with a warning, the 3D frames, the border and the selection
// frame; and the preset decorative frames.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "imaging/core/vlgeometry.h"
#include "imaging/core/vlresample.h"
#include "imaging/io/velbrinio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlpresetimages.h"
#include "imaging/proc/velbrinproc.h"
#include "imaging/proc/vlroundimage.h"
#include "imaging/proc/vlshadow.h"
#include "imaging/view/vldrawing.h"

namespace velbrin {

namespace {

// Gives null when the bitmap's canvas is not a TPaintCanvas; DrawImage tests for that and then
// draws nothing.
plat::TPaintCanvas* CanvasOf(plat::TBitmap& B) { return dynamic_cast<plat::TPaintCanvas*>(B.Canvas()); }

// The outline of a rectangle (right and bottom exclusive) whose corners are quarter ellipses of
// Corner x Corner pixels.
void RoundFrame(plat::TPaintCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Corner) {
    // The radius is half of Corner, held to half of each side so that opposite arcs cannot
    // overlap: Corner 20 on a 100 x 12 rectangle gives min(10, 50, 6) = 6.
    const double r = std::min({Corner / 2.0, (X2 - X1) / 2.0, (Y2 - Y1) / 2.0});
    const double l = X1, t = Y1, rr = X2 - 1, b = Y2 - 1;
    const struct {
        double cx, cy, from;
    } corners[4] = {{rr - r, t + r, -90}, {rr - r, b - r, 0}, {l + r, b - r, 90}, {l + r, t + r, 180}};
    std::vector<plat::TPoint> pts;
    // Each arc gives nine points, 11.25 degrees apart with both ends included. The straight sides
    // need no points of their own: they are the lines from the last point of one arc to the first
    // of the next.
    for (const auto& k : corners)
        for (int32_t i = 0; i <= 8; ++i) {
            const double ang = (k.from + i * 90.0 / 8) * M_PI / 180.0;
            pts.push_back(
                {int32_t(std::lround(k.cx + r * std::cos(ang))), int32_t(std::lround(k.cy + r * std::sin(ang)))});
        }
    pts.push_back(pts.front());
    C.Polyline(pts);
}

// The square frames of the border and the selection, i = 1..Count outside the cell.
void DrawFrames(plat::TPaintCanvas& C, int32_t x, int32_t y, int32_t w, int32_t h, int32_t Count, plat::TColor Color,
                int32_t Corner) {
    C.Pen.Color = Color;
    C.Pen.Style = plat::psSolid;
    C.Pen.Width = 1;
    // With a solid brush Rectangle would also fill its inside and cover the finished cell.
    C.Brush.Style = plat::bsClear;
    // Each pass lies one pixel further out, so no frame touches the cell's own pixels. A Count of
    // zero or less draws nothing.
    for (int32_t i = 1; i <= Count; ++i) {
        if (Corner > 0)
            RoundFrame(C, x - i, y - i, x + w + i, y + h + i, Corner);
        else
            C.Rectangle(x - i, y - i, x + w + i, y + h + i);
    }
    C.Brush.Style = plat::bsSolid;
}

}  // namespace

// Leaves the picture's place and size in Cell and the rectangle for the inner border in
// Info.InnerRect; DrawPictureSurround and the 3D frame in DrawImage rely on them. Info.Image must
// be set, which DrawImage checks.
void TVelbrinMView::DrawFittedPicture(plat::TBitmap& Dest, TVLImageInfo& Info, TCellDraw& Cell) {
    TVLBitmap src;
    FImageList->DirectCopyToBitmap(Info.Image, src);
    const int32_t sw = src.GetWidth(), sh = src.GetHeight();
    const int32_t w = Cell.W, h = Cell.H, a = Cell.Area;
    int32_t fw = sw, fh = sh;
    // With FEnableResamplingOnMinor off, a picture that already fits keeps its size: 50 x 40 in a
    // 100 x 90 band stays 50 x 40. The band height can be zero or negative when gaps and text use
    // up the cell, hence the lower limit of 1.
    if (FEnableResamplingOnMinor || sw > w || sh > a) VLFitResample(sw, sh, w, std::max(a, 1), fw, fh);
    // Stored before the test for an empty picture, so that the caller gets the size and place in
    // that case too.
    Cell.FW = fw;
    Cell.FH = fh;
    Cell.PX = Cell.X + std::abs(w - fw) / 2;
    Cell.PY = Cell.Y + Cell.Top + std::abs(a - fh) / 2;
    // An empty picture is neither drawn nor cached, so the next paint comes here again.
    if (sw < 1 || sh < 1 || fw < 1 || fh < 1) return;
    TVLBitmap fitted;
    const TVLPixelFormat pf = src.GetPixelFormat();
    if (pf == vl1g && (fw < sw || fh < sh)) {
        fitted.Allocate(fw, fh, vl24RGB);
        _VLResampleVLBitmap(src, fitted, rfFastLinear);
    } else {
        fitted.Allocate(fw, fh, pf);
        _VLResampleVLBitmap(src, fitted, ThumbDrawFilter);
    }
    // The radius comes from the cell, not from the picture: a 160 x 120 cell with divisor 8 gives
    // 15. DrawImage works out the border's corner by the same formula. The test also keeps a zero
    // divisor out of the division.
    if (ThumbCornerDivisor > 0) {
        const int32_t r = std::min(w, h) / ThumbCornerDivisor;
        _VLRoundImage(fitted, r, r);
    }
    if (SoftShadow.Enabled) {
        fitted.ConvertToPixelFormat(vl24RGB);
        _VLAddSoftShadow(fitted, SoftShadow.Radius, SoftShadow.OffsetX, SoftShadow.OffsetY, true, TRGB{0, 0, 0},
                         nullptr, nullptr);
        // The size is read again because the bitmap may have grown to hold the shadow; W and H are
        // then the basis for scaling back to the fitted size, which keeps the layout in Cell
        // valid.
        const int32_t W = fitted.GetWidth(), H = fitted.GetHeight();
        _VLResampleVLBitmap2(fitted, rfTriangle, fw, fh);
        const double sx = double(fw) / W, sy = double(fh) / H;
        const int32_t dx = (W - fw) / 2, dy = (H - fh) / 2;
        // Where the picture itself lies after scaling back, taking the growth as equal on both
        // sides. With fw 100 and W 110, dx is 5 and sx about 0.909, so Left is trunc(4.5) = 4 and
        // Right is trunc(95.5) + 1 = 96, an exclusive edge.
        Info.InnerRect = plat::TRect{int32_t(std::trunc(dx * sx)), int32_t(std::trunc(dy * sy)),
                                     int32_t(std::trunc((fw + dx) * sx)) + 1, int32_t(std::trunc((fh + dy) * sy)) + 1};
    } else {
        Info.InnerRect = plat::TRect{0, 0, fw, fh};
    }
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    fitted.RenderToTBitmap(&Dest, rows, cols, lines, nullptr, Cell.PX, Cell.PY, fw, fh, 0, 0, fw, fh,
                           FEnableAlphaChannel, false, 255, rfNone, true, vllNormal);
    // The cache receives the finished bitmap, with rounding and shadow already in it, so
    // DrawCachedPicture need not repeat them. If no cache entry results, CacheImage stays null and
    // the next paint fits the picture again.
    if (FEnableImageCaching) {
        Info.CacheImage = FCacheList->AddVLBitmap(&fitted);
        if (Info.CacheImage) {
            // The cached bitmap has only the fitted size, so the original dimensions are carried
            // over from the image store.
            FCacheList->SetImageOriginalWidth(Info.CacheImage, FImageList->GetImageOriginalWidth(Info.Image));
            FCacheList->SetImageOriginalHeight(Info.CacheImage, FImageList->GetImageOriginalHeight(Info.Image));
        }
    }
}

void TVelbrinMView::DrawCachedPicture(plat::TBitmap& Dest, const TVLImageInfo& Info, TCellDraw& Cell) {
    TVLBitmap cached;
    FCacheList->DirectCopyToBitmap(Info.CacheImage, cached);
    Cell.FW = cached.GetWidth();
    Cell.FH = cached.GetHeight();
    Cell.PX = Cell.X + std::abs(Cell.W - Cell.FW) / 2;
    Cell.PY = Cell.Y + Cell.Top + std::abs(Cell.Area - Cell.FH) / 2;
    RenderRowTable rows;
    RenderColumnTable cols;
    RenderLineTable lines;
    cached.RenderToTBitmap(&Dest, rows, cols, lines, nullptr, Cell.PX, Cell.PY, Cell.FW, Cell.FH, 0, 0, Cell.FW,
                           Cell.FH, FEnableAlphaChannel, false, 255, rfNone, true, vllNormal);
}

// Needs the place and size that DrawFittedPicture or DrawCachedPicture put into Cell, and must run
// before the captions, which the strips below would paint over.
void TVelbrinMView::DrawPictureSurround(plat::TPaintCanvas& C, const TVLImageInfo& Info, const TCellDraw& Cell,
                                        plat::TColor CellColor) {
    const int32_t x = Cell.X, y = Cell.Y, w = Cell.W, h = Cell.H;
    const int32_t px = Cell.PX, py = Cell.PY, fw = Cell.FW, fh = Cell.FH;
    if (FThumbnailsInternalBorder) {
        C.Pen.Color = FThumbnailsInternalBorderColor;
        C.Pen.Style = plat::psSolid;
        C.Pen.Width = 1;
        C.Brush.Style = plat::bsClear;
        // InnerRect is relative to the picture's corner and leaves out the shadow's margin, so the
        // line runs round the picture and not round its shadow.
        C.Rectangle(px + Info.InnerRect.Left, py + Info.InnerRect.Top, px + Info.InnerRect.Right,
                    py + Info.InnerRect.Bottom);
        C.Brush.Style = plat::bsSolid;
    }
    if (FFillThumbnail) {
        C.Brush.Style = plat::bsSolid;
        C.Brush.Color = CellColor;
        // Four strips cover the cell except for the picture. For a 100 x 120 cell at 0,0 with a 60
        // x 80 picture at 20,10, the left and right strips take x 0-20 and 80-100 at full height;
        // the other two take x 20-80, at y 0-10 and 90-120.
        C.FillRect(plat::TRect{x, y, px, y + h});
        C.FillRect(plat::TRect{px + fw, y, x + w, y + h});
        C.FillRect(plat::TRect{px, y, px + fw, py});
        C.FillRect(plat::TRect{px, py + fh, px + fw, y + h});
    }
}

// Returns the height taken by the bottom caption, or 0 without one; DrawImage uses it to part the
// 3D frame of the cell from that of the caption.
int32_t TVelbrinMView::DrawCaptions(plat::TPaintCanvas& C, const TVLImageInfo& Info, const TCellDraw& Cell,
                                    bool AcdSelected, int32_t InfoHeight) {
    const int32_t x = Cell.X, y = Cell.Y, w = Cell.W, h = Cell.H, bottom = Cell.Bottom, ih = InfoHeight;
    const TVLMText& topText = *Info.TopText;
    const TVLMText& info = *Info.InfoText;
    const TVLMText& bottomText = *Info.BottomText;
    int32_t u = 0;
    // Sets font and brush for one caption, then shortens its text to the cell width. The font has
    // to come first because the shortening measures with it. In a selected vlssACD cell the
    // highlight colours replace the caption's own, but a clear background stays clear.
    auto prepare = [&](const TVLMText& T) {
        C.Font = T.Font;
        C.Brush.Style = T.BackgroundStyle;
        if (AcdSelected) {
            C.Font.Color = plat::clHighlightText;
            if (T.BackgroundStyle != plat::bsClear) C.Brush.Color = plat::clHighlight;
        } else if (T.BackgroundStyle != plat::bsClear) {
            C.Brush.Color = T.Background;
        }
        return VLMTruncateCaption(T.Caption(), w, T.TruncSide, [&](const std::string& S) { return C.TextWidth(S); });
    };
    if (!topText.Caption().empty()) {
        const std::string s = prepare(topText);
        const plat::TSize e = C.TextExtent(s);
        if (FStyle == vlmsFlat && topText.BackgroundStyle != plat::bsSolid)
            C.FillRect(plat::TRect{x, y, x + w, y + e.cy});
        C.TextOut(x + (w - e.cx) / 2, y, s);
    }
    if (!info.Caption().empty()) {
        const std::string s = prepare(info);
        const plat::TSize e = C.TextExtent(s);
        // The band ends where the bottom gap begins; its height is the one DrawImage measured and
        // already took off the picture's area.
        if (FStyle == vlmsFlat && info.BackgroundStyle == plat::bsSolid)
            C.FillRect(plat::TRect{x, y + h - bottom - ih, x + w, y + h - bottom});
        C.TextOut(x + (w - e.cx) / 2, y + h - bottom - ih, s);
    }
    if (!bottomText.Caption().empty()) {
        const std::string s = prepare(bottomText);
        const plat::TSize e = C.TextExtent(s);
        const int32_t bh = e.cy;
        if (bottomText.BackgroundStyle == plat::bsSolid) C.FillRect(plat::TRect{x, y + h - bh - 1, x + w, y + h});
        C.TextOut(x + (w - (e.cx + 2)) / 2 + 1, y + h - bh - 1, s);
        // A 13 pixel text gives 16. DrawImage then ends the cell's frame at y + h - 17 and starts
        // the caption's at y + h - 14, the same row where the fill above begins.
        u = bh + 3;
    }
    C.Brush.Style = plat::bsSolid;
    return u;
}

void TVelbrinMView::DrawWarningMark(plat::TPaintCanvas& C, const TCellDraw& Cell) {
    // A side between 9 and 15 pixels: a sixth of the picture band, the triangle's apex at the top.
    const int32_t side = std::clamp(std::min(Cell.W, Cell.Area) / 6, 9, 15);
    // In a cell too small for the triangle and its two pixel inset the mark is left out.
    if (Cell.W < side + 2 || Cell.Area < side + 2) return;
    const int32_t right = Cell.X + Cell.W - 2, left = right - side, top = Cell.Y + Cell.Top + 2, bottom = top + side;
    const int32_t mid = (left + right) / 2;
    C.Pen.Style = plat::psSolid;
    C.Pen.Width = 1;
    C.Pen.Color = plat::clBlack;
    C.Brush.Style = plat::bsSolid;
    C.Brush.Color = plat::clYellow;
    C.Polygon({{mid, top}, {right, bottom}, {left, bottom}});
    // An exclamation mark: with side 15 the stroke runs from top + 5 towards top + 12, and the dot
    // starts at top + 13.
    C.MoveTo(mid, top + side / 3);
    C.LineTo(mid, bottom - 3);
    C.MoveTo(mid, bottom - 2);
    C.LineTo(mid, bottom - 1);
}

void TVelbrinMView::DrawImage(plat::TBitmap& Dest, TVLImageInfo& Info, int32_t idx, bool Selected) {
    // Held until the cell is finished, so the event handlers below also run inside the lock.
    std::lock_guard<plat::TCriticalSection> lock(gThreadCS());
    plat::TPaintCanvas* canvas = CanvasOf(Dest);
    if (!canvas) return;
    plat::TPaintCanvas& C = *canvas;
    TVLView* sender = this;

    const int32_t top = FShowText ? FUpperGap : FUpperGapSet;
    const int32_t bottom = FShowText ? FBottomGap : FBottomGapSet;
    int32_t w = FGeom.ThumbWidth, h = FGeom.ThumbHeight;
    int32_t x = Info.X - FViewX, y = Info.Y - FViewY;
    if (OnBeforeImageDraw) OnBeforeImageDraw(sender, idx, x, y, &C);

    const bool preset = HasPresetFrame();
    if (preset) {
        // The frame depends on FSelectedImage, not on the Selected argument.
        TVLBitmap& frame = idx == FSelectedImage ? *FPresetFrameSelected : *FPresetFrame;
        frame.RenderToTBitmapEx(&Dest, x, y, w, h, 0, 0, frame.GetWidth(), frame.GetHeight(), 255, rfNone, vllNormal);
        // From here on x, y, w and h mean the opening of the frame, so gaps, captions and borders
        // are all laid out inside it. The rectangle is in unscaled frame pixels, which fits
        // because SetPresetThumbnailFrame makes the cell as large as the frame.
        x += PresetFrameRect.Left;
        y += PresetFrameRect.Top;
        w = PresetFrameRect.Right - PresetFrameRect.Left;
        h = PresetFrameRect.Bottom - PresetFrameRect.Top;
    }
    if (OnBeforeImageDrawEx) {
        // The rectangle is relative to the cell. If the handler leaves 5,5,95,75 for a 100 x 80
        // cell at 10,20, drawing goes on in a 90 x 70 cell at 15,25.
        plat::TRect r{0, 0, w, h};
        OnBeforeImageDrawEx(sender, idx, x, y, &Dest, r);
        w = r.Right - r.Left;
        h = r.Bottom - r.Top;
        x += r.Left;
        y += r.Top;
    }

    const TVLMText& info = *Info.InfoText;
    int32_t ih = 0;
    if (FShowText && !info.Caption().empty()) {
        C.Font = info.Font;
        ih = C.TextHeight(info.Caption());
    }
    // The picture band is what the gaps and the info line leave: height 120 with gaps of 20 and 5
    // and a 15 pixel line gives 80.
    TCellDraw cell{x, y, w, h, top, bottom, h - bottom - top - ih, x, y + top};

    const bool acdSelected = Selected && FSelectionStyle == vlssACD;
    const plat::TColor cellColor =
        acdSelected ? plat::clHighlight : (FDrawImageBackground ? Info.Background : ThumbnailsBackground);
    // Painted before the picture, so that it lies beneath any transparent parts.
    if (FFillThumbnail)
        VLDrawBackground(false, C, &Dest, FThumbnailsBackgroundStyle, cellColor, x, y, w, h, x, y, x + w, y + h,
                         FChessboardSize, FChessboardBrushStyle, FGradientEndColor, nullptr, vlwoNormal);

    const bool havePicture = Info.Image || Info.CacheImage;
    // A cached picture takes precedence. The first paint fits and may fill the cache; later ones
    // take the second branch.
    if (Info.Image && !Info.CacheImage)
        DrawFittedPicture(Dest, Info, cell);
    else if (Info.CacheImage)
        DrawCachedPicture(Dest, Info, cell);
    // The order matters: the surround repaints everything beside the picture, so the mark and the
    // captions come after it.
    if (havePicture) DrawPictureSurround(C, Info, cell, cellColor);
    if (havePicture && !Info.Warning.empty()) DrawWarningMark(C, cell);
    const int32_t u = FShowText ? DrawCaptions(C, Info, cell, acdSelected, ih) : 0;

    if (FStyle == vlmsACD) {
        const plat::TColor grey = plat::TColor(0x808080), white = plat::clWhite, black = plat::clBlack;
        if (havePicture && cell.FW > 0 && cell.FH > 0)
            VLDraw3DRect(C, cell.PX, cell.PY, cell.PX + cell.FW - 1, cell.PY + cell.FH - 1, grey, white);
        if (top + bottom > 0 || (FShowText && !info.Caption().empty()))
            VLDraw3DRect(C, x, y, x + w - 1, y + h - 1 - u, white, black);
        if (FShowText && !Info.BottomText->Caption().empty())
            VLDraw3DRect(C, x, y + h - u + 2, x + w - 1, y + h - 1, grey, white);
    }

    // Runs after the cell's content but before the border and selection frames, which therefore
    // lie on top of what the handler draws.
    if (OnImageDraw) OnImageDraw(sender, idx, x, y, &C);

    const int32_t corner = ThumbCornerDivisor > 0 ? std::min(w, h) / ThumbCornerDivisor : 0;
    if (FThumbnailsBorderWidth > 0) DrawFrames(C, x, y, w, h, FThumbnailsBorderWidth, FThumbnailsBorderColor, corner);
    // The other cases show selection differently or leave it to others: vlssACD by colours, a
    // preset by its second bitmap, and a cell with an OnBeforeImageDrawEx handler gets no frame.
    // The frame starts at the same pixel as the border, so a selection of width 2 covers the inner
    // two lines of a square border of width 3.
    if (Selected && FSelectionStyle != vlssACD && !OnBeforeImageDrawEx && !preset) {
        const int32_t n = Focused() ? FSelectionWidth : FSelectionWidthNoFocus;
        DrawFrames(C, x, y, w, h, n, FSelectionColor, 0);
    }
}

void TVelbrinMView::SetPresetThumbnailFrame(int32_t Index, plat::TColor Unselected, plat::TColor Selected) {
    const auto& presets = vlgPresetImages();
    // An index out of range leaves all settings as they were.
    if (Index < 0 || Index >= static_cast<int32_t>(presets.size())) return;
    SetEnableAlphaChannel(true);
    // DrawImage paints the cell background after the preset frame, so filling would cover the
    // frame's opening.
    SetFillThumbnail(false);
    SetSelectionWidth(0);
    SetShowText(false);
    SetStyle(vlmsFlat);
    SetDrawImageBackground(false);
    const TVLPresetImage& p = *presets[static_cast<size_t>(Index)];
    FPresetFrame = std::make_unique<TVLBitmap>();
    FPresetFrameSelected.reset();
    {
        TVelbrinIO io(nullptr);
        io.SetAttachedVLBitmap(FPresetFrame.get());
        io.LoadFromBuffer(p.Data, p.Size, p.FileType);
    }
    PresetFrameRect = p.InnerRect;
    FPresetFrameSelected = std::make_unique<TVLBitmap>();
    // Copied before either tint is applied; otherwise the selected frame would carry both.
    FPresetFrameSelected->Assign(FPresetFrame.get());
    auto tint = [](TVLBitmap& B, plat::TColor Color) {
        const uint32_t rgb = plat::ColorToRGB(Color);
        TVelbrinProc proc(nullptr);
        proc.SetAutoUndo(false);
        proc.SetAttachedVLBitmap(&B);
        // Each channel is passed as its distance from 255, so it ranges from -255 to 0: white
        // gives three zeros, and a byte of 0x80 gives -127.
        proc.IntensityRGBall(int32_t(rgb & 0xFF) - 255, int32_t((rgb >> 8) & 0xFF) - 255,
                             int32_t((rgb >> 16) & 0xFF) - 255);
    };
    tint(*FPresetFrameSelected, Selected);
    tint(*FPresetFrame, Unselected);
    // One cell is exactly one frame bitmap, and at least 1 x 1 even if the bitmap is empty.
    FGeom.ThumbWidth = std::max(FPresetFrame->GetWidth(), 1);
    FGeom.ThumbHeight = std::max(FPresetFrame->GetHeight(), 1);
    // Pictures in the cache were fitted to the former cell size and would otherwise be drawn at
    // it.
    ClearCache();
    Update();
}

}  // namespace velbrin
