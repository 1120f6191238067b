/*
 * Paints and runs a speed button with glyph, caption and optional drop-down mark. The mouse
 * handlers move the button between its states, Paint turns the state into a frame and a glyph
 * state, and TKvButtonGlyph lays out and draws glyph and text. Glyph pictures are built on first
 * use per state and kept in lists by picture size, which painters share through one cache, so a
 * painter has to give its slots back before its bitmap, count or mask colour changes. Grouped
 * buttons keep each other in step with a message sent through their parent.
 */
#include "widgets/kvctrls.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/forms.h"
#include "platform/ui/imagelist.h"

namespace velbrin {

using namespace plat;

// --- glyph lists -----------------------------------------------------------------------------

int32_t TGlyphList::AllocateSlot() {
    // A freed slot is reused before the list grows. Its old picture stays until AddMaskedImage
    // replaces it.
    auto it = std::find(FSlots.begin(), FSlots.end(), false);
    if (it != FSlots.end()) {
        *it = true;
        return static_cast<int32_t>(it - FSlots.begin());
    }
    FSlots.push_back(true);
    TBitmap blank;
    blank.SetPixelFormat(pf24bit);
    blank.SetSize(Width(), Height());
    const int32_t slot = static_cast<int32_t>(FSlots.size()) - 1;
    // The new slot gets a blank picture of the list's size at once, so slot numbers and picture
    // numbers stay the same.
    ReplaceMasked(slot, blank, clNone);
    return slot;
}

void TGlyphList::AddMaskedImage(int32_t Slot, const TBitmap& Image, TColor MaskColor) {
    ReplaceMasked(Slot, Image, MaskColor);
    // The use count rises here and not in AllocateSlot, so each allocated slot must be filled
    // exactly once, or the list is given up too early or too late.
    ++FUsed;
}

void TGlyphList::FreeSlot(int32_t Slot) {
    // Freeing an unknown or already free slot does nothing, which keeps the use count from falling
    // twice.
    if (Slot < 0 || Slot >= static_cast<int32_t>(FSlots.size()) || !FSlots[size_t(Slot)]) return;
    FSlots[size_t(Slot)] = false;
    --FUsed;
}

TGlyphList* TGlyphCache::GetList(int32_t AWidth, int32_t AHeight) {
    // Painters with pictures of the same size share a list. The lists are held by pointer, so a
    // returned address stays good when the vector grows.
    for (auto it = FLists.rbegin(); it != FLists.rend(); ++it)
        if ((*it)->Width() == AWidth && (*it)->Height() == AHeight) return it->get();
    FLists.push_back(std::make_unique<TGlyphList>(AWidth, AHeight));
    return FLists.back().get();
}

void TGlyphCache::ReturnList(TGlyphList* List) {
    // A list whose slots are still used by another painter stays. Otherwise it is destroyed here,
    // and the caller must drop its pointer.
    if (!List || List->UsedCount() != 0) return;
    FLists.erase(std::remove_if(FLists.begin(), FLists.end(), [List](const auto& L) { return L.get() == List; }),
                 FLists.end());
}

namespace {
// The module-wide cache: made by the first glyph painter, freed when the last one goes.
std::unique_ptr<TGlyphCache> gGlyphCache;
int gPainters = 0;
}  // namespace

// --- frames ----------------------------------------------------------------------------------

namespace {
// A one-pixel frame along the inside of R: top and left in TopLeft, bottom and right in
// BottomRight; answers R shrunk by one pixel.
TRect Frame3D(TPaintCanvas& Canvas, TRect R, TColor TopLeft, TColor BottomRight) {
    Canvas.Pen.Mode = pmCopy;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Style = psSolid;
    Canvas.Pen.Color = TopLeft;
    Canvas.MoveTo(R.Left, R.Bottom - 1);
    Canvas.LineTo(R.Left, R.Top);
    Canvas.LineTo(R.Right - 1, R.Top);
    Canvas.Pen.Color = BottomRight;
    Canvas.LineTo(R.Right - 1, R.Bottom - 1);
    // The line runs to one pixel left of the frame because a line does not draw its end point; the
    // bottom-left pixel would be missed otherwise.
    Canvas.LineTo(R.Left - 1, R.Bottom - 1);
    return TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
}
}  // namespace

// Returns the area left for the content. In the new style a raised 25 x 25 button leaves 21 x 21
// after two frames, or 23 x 23 when flat, since a flat one gets a single frame.
TRect DrawButtonFrame(TPaintCanvas& Canvas, const TRect& Client, bool Pressed, TButtonStyle Style, bool Flat) {
    // The platform's controls are all new-style.
    const bool newStyle = Style == bsNew || Style == bsAutoDetect;
    TRect r = Client;
    if (!Pressed) {
        if (newStyle) {
            if (Flat) return Frame3D(Canvas, r, clBtnHighlight, clBtnShadow);
            r = Frame3D(Canvas, r, clBtnHighlight, clWindowFrame);
            return Frame3D(Canvas, r, clBtnFace, clBtnShadow);
        }
        if (Flat) return Frame3D(Canvas, r, clBtnHighlight, clWindowFrame);
        r = Frame3D(Canvas, r, clWindowFrame, clWindowFrame);
        return Frame3D(Canvas, r, clBtnHighlight, clBtnShadow);
    }
    if (newStyle) {
        r = Frame3D(Canvas, r, clWindowFrame, clBtnHighlight);
        return Flat ? r : Frame3D(Canvas, r, clBtnShadow, clBtnFace);
    }
    if (Flat) return Frame3D(Canvas, r, clWindowFrame, clBtnHighlight);
    r = Frame3D(Canvas, r, clWindowFrame, clWindowFrame);
    // Here the shadow covers just the top and left sides, so the result shrinks there and keeps
    // its right and bottom edges: 25 x 25 leaves 22 x 22.
    Canvas.Pen.Color = clBtnShadow;
    Canvas.MoveTo(r.Left, r.Bottom - 1);
    Canvas.LineTo(r.Left, r.Top);
    Canvas.LineTo(r.Right, r.Top);
    return TRect{r.Left + 1, r.Top + 1, r.Right, r.Bottom};
}

// --- glyph painter ---------------------------------------------------------------------------

TKvButtonGlyph::TKvButtonGlyph() : FOriginal(std::make_unique<TBitmap>()) {
    // The cache may still be there from earlier painters, because the last one frees it only when
    // it is empty. In that case it is used again.
    if (gPainters++ == 0 && !gGlyphCache) gGlyphCache = std::make_unique<TGlyphCache>();
}

TKvButtonGlyph::~TKvButtonGlyph() {
    // Must come first: it frees the slots and hands the list back, which is what can make the
    // cache empty.
    Invalidate();
    if (--gPainters == 0 && gGlyphCache && gGlyphCache->Empty()) gGlyphCache.reset();
}

void TKvButtonGlyph::Invalidate() {
    // Slots are freed before the list is returned, because ReturnList keeps a list that has used
    // slots. An index of -1 means that no picture has been built for that state, so calling this
    // twice does no harm.
    for (int32_t& index : FIndexs) {
        if (index != -1 && FGlyphList) FGlyphList->FreeSlot(index);
        index = -1;
    }
    if (FGlyphList && gGlyphCache) gGlyphCache->ReturnList(FGlyphList);
    FGlyphList = nullptr;
}

void TKvButtonGlyph::SetGlyph(const TBitmap& Value) {
    Invalidate();
    FOriginal->Assign(Value);
    GlyphChanged();
}

void TKvButtonGlyph::SetTransparentColor(TColor Value) {
    if (Value == FTransparentColor) return;
    Invalidate();  // the state images were masked with the old colour
    FTransparentColor = Value;
    if (OnChange) OnChange(this);
}

void TKvButtonGlyph::GlyphChanged() {
    Invalidate();
    if (!FOriginal->Empty()) {
        // The bitmap's transparent colour: its bottom-left pixel.
        FTransparentColor = static_cast<TColor>(BitmapPixel(*FOriginal, 0, FOriginal->Height() - 1) & ~0x02000000u);
        // A width that is a multiple of the height is read as square pictures in a row: 32 x 16
        // gives 2. More than five, as in 96 x 16, counts as one wide picture. For other sizes the
        // former count stays.
        if (FOriginal->Width() % FOriginal->Height() == 0) {
            const int32_t n = FOriginal->Width() / FOriginal->Height();
            FNumGlyphs = n > 5 ? 1 : n;
        }
    }
    if (OnChange) OnChange(this);
}

void TKvButtonGlyph::SetNumGlyphs(TKvNumGlyphs Value) {
    Value = std::clamp(Value, 1, 5);
    if (Value == FNumGlyphs) return;
    // The width of one picture depends on the count, so the pictures cut with the old count are
    // given up first.
    Invalidate();
    FNumGlyphs = Value;
    if (OnChange) OnChange(this);
}

uint32_t TKvButtonGlyph::GrayColor(uint32_t Rgb, uint32_t Transparent, uint32_t Face) {
    // Pixels in the transparent or the face colour keep their value, so the mask still finds them
    // after the greying.
    if (Rgb == Transparent || Rgb == Face) return Rgb;
    // The weights add up to 256, so white stays 255, and pure red becomes 77 * 255 / 256 = 76.
    const uint32_t g = (77 * GetRValue(Rgb) + 150 * GetGValue(Rgb) + 29 * GetBValue(Rgb)) / 256;
    return uint32_t(RGB(g, g, g));
}

// Returns the slot of the picture for State, building it on the first request, or -1 when there is
// nothing to draw. With fewer than three pictures the pressed state shares the slot of the normal
// one.
int32_t TKvButtonGlyph::ImageForState(TButtonState State) {
    if (State == bsDown && FNumGlyphs < 3) State = bsUp;
    if (FIndexs[State] != -1) return FIndexs[State];
    if (FOriginal->Empty()) return -1;
    const int32_t w = FOriginal->Width() / FNumGlyphs, h = FOriginal->Height();
    if (w <= 0) return -1;
    if (!FGlyphList) FGlyphList = gGlyphCache->GetList(w, h);
    // The state's number is also its place in the bitmap. A state beyond the last picture is made
    // from the first one.
    const int32_t source = State < FNumGlyphs ? State : 0;
    TBitmap image;
    image.SetPixelFormat(pf24bit);
    image.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) SetBitmapPixel(image, x, y, BitmapPixel(*FOriginal, source * w + x, y));
    const int32_t slot = FGlyphList->AllocateSlot();
    if (State == bsDisabled && FNumGlyphs < 2) {
        // Embossed with the transparent colour as the background that stays face-coloured.
        auto disabled = DisabledBitmap(image, FTransparentColor, clBtnFace, true, clBtnShadow, clBtnHighlight);
        // The embossed picture has the face colour as its background, so that colour is the mask
        // here instead of the glyph's own transparent colour.
        FGlyphList->AddMaskedImage(slot, *disabled, clBtnFace);
    } else if (State == bsInactive && FNumGlyphs < 5) {
        // Both colours are resolved to plain RGB first, since they are compared with pixel values.
        const uint32_t transparent = ColorToRGB(FTransparentColor), face = ColorToRGB(clBtnFace);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                SetBitmapPixel(image, x, y, GrayColor(BitmapPixel(image, x, y), transparent, face));
        FGlyphList->AddMaskedImage(slot, image, FTransparentColor);
    } else {
        FGlyphList->AddMaskedImage(slot, image, FTransparentColor);
    }
    // Remembered only after the slot has been filled; Invalidate later frees it through this
    // index.
    FIndexs[State] = slot;
    return slot;
}

std::vector<std::string> TKvButtonGlyph::CaptionLines(const std::string& Caption) const {
    // Splits at line feeds and drops a carriage return before them. An empty caption gives one
    // empty line, not an empty list.
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = Caption.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(Caption.substr(from, at - from));
    lines.push_back(Caption.substr(from));
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();
    return lines;
}

TKvButtonGlyph::TLayout TKvButtonGlyph::CalcLayout(TPaintCanvas& Canvas, const TRect& Client,
                                                   const std::string& Caption, TButtonLayout Layout, int32_t Margin,
                                                   int32_t Spacing, bool Mark) {
    const int32_t W = RectWidth(Client), H = RectHeight(Client);
    TSize g;
    if (!FOriginal->Empty()) g = TSize{FOriginal->Width() / FNumGlyphs, FOriginal->Height()};
    const int32_t m0 = Margin != -1 ? Margin : 0, s0 = Spacing != -1 ? Spacing : 0;
    const bool vertical = Layout == blGlyphTop || Layout == blGlyphBottom;
    // The room for the text is what glyph, margin and spacing leave, with automatic values counted
    // as 0. For a client width of 100, a glyph of 16, margin and spacing of 4 and a mark, 100 - 16
    // - 4 - 4 - 9 = 67 remain.
    TSize room = vertical ? TSize{W, H - g.cy - m0 - s0} : TSize{W - g.cx - m0 - s0 - (Mark ? 9 : 0), H};
    // In a very small button the room would be negative, so it stops at 0.
    room.cx = std::max(room.cx, 0);
    room.cy = std::max(room.cy, 0);

    TLayout out;
    // The caption shortened line by line (unless wrapped), trailing blanks removed.
    std::vector<std::string> lines = CaptionLines(Caption);
    if (!FWordWrap) {
        for (std::string& l : lines) {
            l = ShortenText(l, Canvas, room.cx);
            while (!l.empty() && l.back() == ' ') l.pop_back();
        }
    }
    // The lines are joined again with line feeds, because DrawCaption takes one string and splits
    // it itself.
    for (size_t i = 0; i < lines.size(); ++i) out.Caption += (i ? "\n" : "") + lines[i];
    TSize text;
    if (!out.Caption.empty()) {
        for (const std::string& l : lines) {
            text.cx = std::max(text.cx, Canvas.TextWidth(l));
            // An empty line is measured as a blank so that it keeps its height.
            text.cy += Canvas.TextHeight(l.empty() ? std::string(" ") : l);
        }
    }
    text.cx = std::min(text.cx, room.cx);
    text.cy = std::min(text.cy, room.cy);
    if (Mark) {
        // The mark's space is added to the part it follows: 9 pixels to the text, or 6 to the
        // glyph. Draw has to take the 9 off again before it draws the caption.
        if (g.cx == 0 || Layout == blGlyphLeft)
            text.cx += 9;
        else
            g.cx += 6;
    }

    TPoint glyphPos, textPos;
    if (vertical) {
        glyphPos.X = W / 2 - g.cx / 2;
        textPos.X = W / 2 - text.cx / 2;
    } else {
        glyphPos.Y = H / 2 - g.cy / 2;
        textPos.Y = H / 2 - text.cy / 2;
    }
    int32_t m = Margin, s = Spacing;
    // With just one of glyph and text there is nothing to keep apart.
    if (text.cx == 0 || g.cx == 0) s = 0;
    const int32_t axis = vertical ? H : W, glyph = vertical ? g.cy : g.cx, extent = vertical ? text.cy : text.cx;
    // -1 asks for an automatic value. On an axis of 100 with a glyph of 16 and a text of 40, both
    // automatic gives (100 - 56) / 3 = 14 for each. A spacing of 4 alone gives a margin of 50 - 30
    // = 20.
    if (m == -1) {
        if (s == -1) {
            m = s = (axis - glyph - extent) / 3;
        } else {
            m = axis / 2 - (glyph + s + extent) / 2;
        }
    } else if (s == -1) {
        // Centres the text in what margin and glyph leave: with a margin of 4 in the same example,
        // 80 / 2 - 20 = 20.
        s = (axis - m - glyph) / 2 - extent / 2;
    }
    switch (Layout) {
        case blGlyphLeft:
            glyphPos.X = m;
            textPos.X = m + g.cx + s;
            break;
        case blGlyphRight:
            glyphPos.X = W - m - g.cx;
            textPos.X = glyphPos.X - s - text.cx;
            break;
        case blGlyphTop:
            glyphPos.Y = m;
            textPos.Y = m + g.cy + s;
            break;
        case blGlyphBottom:
            glyphPos.Y = H - m - g.cy;
            textPos.Y = glyphPos.Y - s - text.cy;
            break;
    }
    // Up to here the positions are relative to the client area's corner.
    out.GlyphPos = TPoint{glyphPos.X + Client.Left, glyphPos.Y + Client.Top};
    out.TextBounds = TRect{textPos.X + Client.Left, textPos.Y + Client.Top, textPos.X + Client.Left + text.cx,
                           textPos.Y + Client.Top + text.cy};
    return out;
}

void TKvButtonGlyph::DrawCaption(TPaintCanvas& Canvas, const std::string& Caption, const TRect& Bounds, bool Enabled) {
    if (Caption.empty()) return;
    // A clear brush keeps the text from painting a background over the button face. It is set back
    // to solid at the end.
    Canvas.Brush.Style = bsClear;
    const std::vector<std::string> lines = CaptionLines(Caption);
    // Draws the whole caption once, moved by Dx and Dy. The block of lines is centred vertically
    // in Bounds, and each line is placed on its own by the alignment.
    auto drawAll = [&](int32_t Dx, int32_t Dy, TColor Colour) {
        Canvas.Font.Color = Colour;
        int32_t total = 0;
        for (const std::string& l : lines) total += Canvas.TextHeight(l.empty() ? std::string(" ") : l);
        int32_t y = Bounds.Top + (RectHeight(Bounds) - total) / 2;
        for (const std::string& l : lines) {
            const int32_t w = Canvas.TextWidth(l);
            int32_t x = Bounds.Left;
            if (FAlignment == taRightJustify)
                x = Bounds.Right - w;
            else if (FAlignment == taCenter)
                x = Bounds.Left + (RectWidth(Bounds) - w) / 2;
            Canvas.TextRect(TRect{Bounds.Left + Dx, Bounds.Top + Dy, Bounds.Right + Dx, Bounds.Bottom + Dy}, x + Dx,
                            y + Dy, l);
            y += Canvas.TextHeight(l.empty() ? std::string(" ") : l);
        }
    };
    if (!Enabled) {
        // The highlight goes first, one pixel down and right, so that the shadow text lies on top
        // and looks engraved.
        drawAll(1, 1, clBtnHighlight);
        drawAll(0, 0, clBtnShadow);
    } else {
        drawAll(0, 0, clBtnText);
    }
    Canvas.Brush.Style = bsSolid;
}

void TKvButtonGlyph::DrawMenuMark(TPaintCanvas& Canvas, int32_t X, int32_t Y, bool Enabled) {
    // Rows of 7, 5, 3 and 1 pixels, (X, Y) the top-left corner.
    auto triangle = [&Canvas](int32_t Px, int32_t Py, TColor Colour) {
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t i = row; i < 7 - row; ++i) Canvas.SetPixels(Px + i, Py + row, Colour);
    };
    if (Enabled) {
        triangle(X, Y, clBtnText);
    } else {
        triangle(X + 1, Y + 1, clBtnHighlight);
        triangle(X, Y, clBtnShadow);
    }
}

TRect TKvButtonGlyph::Draw(TPaintCanvas& Canvas, const TRect& Client, TPoint Offset, const std::string& Caption,
                           TButtonLayout Layout, int32_t Margin, int32_t Spacing, TButtonState State, bool Enabled,
                           bool Mark) {
    // The layout is computed for the resting button, and the offset of a pressed one then moves
    // glyph and text together.
    TLayout l = CalcLayout(Canvas, Client, Caption, Layout, Margin, Spacing, Mark);
    l.GlyphPos.X += Offset.X;
    l.GlyphPos.Y += Offset.Y;
    l.TextBounds = TRect{l.TextBounds.Left + Offset.X, l.TextBounds.Top + Offset.Y, l.TextBounds.Right + Offset.X,
                         l.TextBounds.Bottom + Offset.Y};
    const int32_t index = ImageForState(State);
    if (index != -1 && FGlyphList) FGlyphList->Draw(Canvas, l.GlyphPos.X, l.GlyphPos.Y, index);
    TRect textRect = l.TextBounds;
    // Takes back the 9 pixels that CalcLayout added, under the same condition, so the caption
    // stays out of the mark's space.
    if (Mark) textRect.Right -= (FOriginal->Empty() || Layout == blGlyphLeft) ? 9 : 0;
    DrawCaption(Canvas, l.Caption, textRect, Enabled);
    if (Mark) {
        const int32_t gw = FOriginal->Empty() ? 0 : FOriginal->Width() / FNumGlyphs;
        const int32_t gh = FOriginal->Height();
        // The mark follows the glyph when the glyph is not on the left, otherwise the caption.
        // Without a caption it goes to the middle of the button, where 3 and 2 are about half of
        // its 7 x 4 size.
        if (gw > 0 && Layout != blGlyphLeft) {
            DrawMenuMark(Canvas, l.GlyphPos.X + gw + 1, l.GlyphPos.Y + gh / 2 - 2, Enabled);
        } else if (!l.Caption.empty()) {
            DrawMenuMark(Canvas, textRect.Right + 3, textRect.Top + RectHeight(textRect) / 2 - 2, Enabled);
        } else {
            DrawMenuMark(Canvas, Client.Left + RectWidth(Client) / 2 - 3 + Offset.X,
                         Client.Top + RectHeight(Client) / 2 - 2 + Offset.Y, Enabled);
        }
    }
    return textRect;
}

// --- speed button ----------------------------------------------------------------------------

bool IsAccel(char C, const std::string& Caption) {
    // The first real accelerator decides: in "A&&B &Go" the doubled sign is skipped and G is
    // compared, without regard to case. A lone & at the end has no letter and is ignored.
    for (size_t i = 0; i + 1 < Caption.size(); ++i) {
        if (Caption[i] != '&') continue;
        if (Caption[i + 1] == '&') {  // "&&" is a plain "&"
            ++i;
            continue;
        }
        return std::toupper(static_cast<unsigned char>(Caption[i + 1])) == std::toupper(static_cast<unsigned char>(C));
    }
    return false;
}

TKvSpeedButton::TKvSpeedButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FGlyph(std::make_unique<TKvButtonGlyph>()), FDrawImage(std::make_unique<TBitmap>()) {
    WidgetsStartup();
    FDrawImage->SetPixelFormat(pf24bit);
    // A change of the glyph's picture, colour or count repaints the button. The glyph belongs to
    // the button, so the captured pointer does not outlive it.
    FGlyph->OnChange = [this](TObject*) { Invalidate(); };
    SetBounds(Left(), Top(), 25, 25);
}

TKvSpeedButton::~TKvSpeedButton() {
    // The menu and the action may live longer than the button, so both are told to forget it.
    if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
    SetAction(nullptr);
}

void TKvSpeedButton::Notification(TComponent* AComponent, TOperation Operation) {
    TGraphicControl::Notification(AComponent, Operation);
    // The menu is going away itself, so the pointer is just cleared and the menu is not called
    // again.
    if (Operation == opRemove && AComponent == FDropDownMenu) {
        FDropDownMenu = nullptr;
        Invalidate();
    }
    // A freed action: its links go with it.
    if (Operation == opRemove && AComponent == FAction) FAction = nullptr;
}

void TKvSpeedButton::SetAction(TAction* Value) {
    if (Value == FAction) return;
    if (FAction) {
        // The old action is left before the new one is stored, so its later changes no longer
        // reach this button.
        FAction->UnregisterChanges(this);
        FAction->RemoveFreeNotification(this);
    }
    FAction = Value;
    if (!Value) return;
    Value->FreeNotification(this);
    Value->RegisterChanges(this, [this] {
        if (FAction) ActionChange(*FAction, false);
    });
    // The first transfer keeps what has already been set on the button. Later changes of the
    // action, passed on by the callback above, overwrite it.
    ActionChange(*Value, true);
}

void TKvSpeedButton::ActionChange(TAction& Sender, bool CheckDefaults) {
    // With CheckDefaults a caption or hint that is already filled in stays, and a disabled button
    // is not enabled by its action.
    if (!CheckDefaults || Caption().empty()) SetCaption(Sender.Caption());
    if (!CheckDefaults || FHint.empty()) SetHint(Sender.Hint());
    if (!CheckDefaults || Enabled()) SetEnabled(Sender.Enabled());
    // A grouped button follows the checked state, unless defaults are applied to a down button.
    if ((!CheckDefaults || !FDown) && FGroupIndex != 0) SetDown(Sender.Checked());
    plat::TImageList* images = Sender.Images();
    // The action's picture is taken just when the button has none, so it does not replace a glyph
    // set earlier.
    if (Glyph().Empty() && images && Sender.ImageIndex() >= 0 && Sender.ImageIndex() < images->Count()) {
        TBitmap glyph;
        images->GetBitmap(Sender.ImageIndex(), glyph, clFuchsia);
        SetGlyph(glyph);
        // SetGlyph has taken the transparent colour from a corner pixel, which may belong to the
        // image. The colour used as background above is therefore set afterwards.
        FGlyph->SetTransparentColor(clFuchsia);
    }
}

void TKvSpeedButton::SetAllowAllUp(bool Value) {
    if (Value == FAllowAllUp) return;
    FAllowAllUp = Value;
    // The other buttons of the group copy the new setting from this one when they get the message.
    UpdateGroup();
}

void TKvSpeedButton::SetAllowTimer(bool Value) {
    FAllowTimer = Value;
    if (!Value) FRepeatTimer.reset();
}

void TKvSpeedButton::SetGroupIndex(int32_t Value) {
    if (Value == FGroupIndex) return;
    FGroupIndex = Value;
    UpdateGroup();
}

void TKvSpeedButton::SetDown(bool Value) {
    // A button outside any group cannot stay down.
    if (FGroupIndex == 0) Value = false;
    if (Value == FDown) return;
    // Without AllowAllUp a button that is down cannot be released from here; it comes up when
    // another of its group goes down, which clears the field directly in WndProc.
    if (FDown && !FAllowAllUp) return;
    FDown = Value;
    if (Value) {
        if (FState == bsUp) Invalidate();
        FState = bsExclusive;
    } else {
        FState = bsUp;
        Repaint();
    }
    // Sent after the state is set, because the receivers ask this button whether it is down.
    if (Value) UpdateGroup();
}

void TKvSpeedButton::UpdateGroup() {
    if (FGroupIndex == 0 || !Parent()) return;
    TMessage m;
    m.Msg = CM_BUTTONPRESSED;
    m.WParam = static_cast<uintptr_t>(FGroupIndex);
    m.LParam = reinterpret_cast<intptr_t>(this);
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
        TControl* c = Parent()->Controls(i);
        // The message goes to all other children of the parent; a speed button compares the group
        // number itself.
        if (c != this) c->Perform(m.Msg, m.WParam, m.LParam);
    }
}

void TKvSpeedButton::WndProc(TMessage& Message) {
    if (Message.Msg == CM_BUTTONPRESSED) {
        // The message carries the pressed button's address.
        auto* sender = reinterpret_cast<TKvSpeedButton*>(Message.LParam);  // NOLINT(performance-no-int-to-ptr)
        if (static_cast<int32_t>(Message.WParam) == FGroupIndex && sender && sender != this && Parent() &&
            Parent()->HandleAllocated()) {
            // Both down at once means the sender has just taken over, so this button comes up. If
            // the sender is up, just its AllowAllUp is copied.
            if (sender->Down() && FDown) {
                FDown = false;
                FState = bsUp;
                Invalidate();
            }
            // Written to the field and not through the setter, which would send the message round
            // again.
            FAllowAllUp = sender->AllowAllUp();
        }
        return;
    }
    if (Message.Msg == CM_DIALOGCHAR) {
        if (IsAccel(static_cast<char>(Message.WParam), Caption()) && Enabled() && Showing()) {
            Click();
            // Tells the sender that the character has been used.
            Message.Result = 1;
        }
        return;
    }
    TGraphicControl::WndProc(Message);
}

void TKvSpeedButton::SetDropDownMenu(TPopupMenu* Value) {
    if (Value == FDropDownMenu) return;
    if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
    FDropDownMenu = Value;
    if (Value) Value->FreeNotification(this);
    if (FMarkDropDown) Invalidate();
}

void TKvSpeedButton::SetFlat(bool Value) {
    if (Value == FFlat) return;
    FFlat = Value;
    Invalidate();
}

void TKvSpeedButton::SetGrayedInactive(bool Value) {
    if (Value == FGrayedInactive) return;
    FGrayedInactive = Value;
    Invalidate();
}

void TKvSpeedButton::SetLayout(TButtonLayout Value) {
    if (Value == FLayout) return;
    FLayout = Value;
    Invalidate();
}

void TKvSpeedButton::SetMargin(int32_t Value) {
    // -1 stands for an automatic margin; anything below is ignored.
    if (Value == FMargin || Value < -1) return;
    FMargin = Value;
    Invalidate();
}

void TKvSpeedButton::SetSpacing(int32_t Value) {
    if (Value == FSpacing) return;
    FSpacing = Value;
    Invalidate();
}

void TKvSpeedButton::SetMarkDropDown(bool Value) {
    if (Value == FMarkDropDown) return;
    FMarkDropDown = Value;
    Invalidate();
}

void TKvSpeedButton::SetStyle(TButtonStyle Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Invalidate();
}

void TKvSpeedButton::SetTransparent(bool Value) {
    if (Value == FTransparent) return;
    FTransparent = Value;
    Invalidate();
}

void TKvSpeedButton::SetWordWrap(bool Value) {
    if (Value == FGlyph->WordWrap()) return;
    FGlyph->SetWordWrap(Value);
    Invalidate();
}

void TKvSpeedButton::SetAlignment(TAlignment Value) {
    if (Value == FGlyph->Alignment()) return;
    FGlyph->SetAlignment(Value);
    Invalidate();
}

void TKvSpeedButton::SetCaption(const std::string& Value) {
    TGraphicControl::SetCaption(Value);
    Invalidate();
}

void TKvSpeedButton::SetEnabled(bool Value) {
    TGraphicControl::SetEnabled(Value);
    UpdateHot();
    // Has the picture for the new state built now, ahead of the next painting.
    FGlyph->ImageForState(Value ? FState : bsDisabled);
    Invalidate();
}

void TKvSpeedButton::SetVisible(bool Value) {
    TGraphicControl::SetVisible(Value);
    if (Value) UpdateHot();
}

// The point is in client coordinates; DropDown converts it to the screen. The menu's own alignment
// decides which edge of the button it starts from.
TPoint TKvSpeedButton::MenuPoint() const {
    if (!FDropDownMenu) return TPoint{0, 0};
    const TPopupAlignment align = FDropDownMenu->Alignment();
    if (FMenuPosition == dmpBottom) {
        const int32_t x = align == paLeft ? -1 : align == paRight ? Width() + 1 : Width() / 2;
        return TPoint{x, Height()};
    }
    if (align == paCenter) return TPoint{Width() / 2, Height()};
    return align == paLeft ? TPoint{Width(), -1} : TPoint{-1, -1};
}

bool TKvSpeedButton::DropDown(TPoint P, bool Forced) {
    // Forced opens the menu even when it is not set to open by itself.
    if (!FDropDownMenu || !(Forced || FDropDownMenu->AutoPopup())) return false;
    // The button must let go of the mouse before the menu opens, or the menu would not get the
    // clicks.
    SetMouseCapture(false);
    FDropDownMenu->SetPopupComponent(this);
    const TPoint s = ClientToScreen(P);
    FDropDownMenu->Popup(s.X, s.Y);
    return FDropDownMenu->Showing();
}

void TKvSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (FMenuTracking) return;
    // A new press starts fresh, so a mark left from an earlier release cannot swallow its click.
    FReleased = false;
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Enabled()) FMouseInControl = true;
    if (Button == mbRight) UpdateHot();
    if (Button != mbLeft || !Enabled()) return;
    // A grouped button that is already down keeps its look during the press.
    if (!FDown) {
        FState = bsDown;
        Repaint();
    }
    FDragging = true;
    SetMouseCapture(true);
    // Set while the menu opens, for two reasons: a press arriving meanwhile is ignored, and
    // FinishClick ends the press without running Click.
    FMenuTracking = true;
    const bool opened = FDropDownMenu && DropDown(MenuPoint(), false);
    if (opened) {
        FinishClick(mbLeft, X, Y);
        // The press that closes the menu over this button only closes it: it must not press the
        // button again and reopen the menu.
        const TPoint topLeft = ClientToScreen(TPoint{0, 0});
        FDropDownMenu->SetNoReplayArea(TRect{topLeft.X, topLeft.Y, topLeft.X + Width(), topLeft.Y + Height()});
    }
    FMenuTracking = false;
    if (opened) return;
    if (FAllowTimer) {
        if (!FRepeatTimer) FRepeatTimer = std::make_unique<TTimer>(nullptr);
        FRepeatTimer->SetEnabled(false);
        // The first wait is the initial pause; RepeatTick switches to the shorter or longer repeat
        // interval at its first run.
        FRepeatTimer->SetInterval(FInitPause);
        FRepeatTimer->SetOnTimer([this](TObject*) { RepeatTick(); });
        FRepeatTimer->SetEnabled(true);
    }
}

void TKvSpeedButton::RepeatTick() {
    FRepeatTimer->SetInterval(FRepeatInterval);
    // Dragging the pointer off the button changes the state, which suspends the clicks while the
    // timer runs on. Coming back inside resumes them.
    if (FState == bsDown && MouseCapture()) {
        try {
            Click();
        } catch (...) {
            // Without this a failing click handler would fail again at every tick. The exception
            // still goes to the caller.
            FRepeatTimer->SetEnabled(false);
            throw;
        }
    }
}

void TKvSpeedButton::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    FReleased = false;
    if (!FDragging) return;
    const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    TButtonState s;
    if (!inside)
        s = FDown ? bsExclusive : bsUp;
    else
        s = FDown ? bsExclusive : bsDown;
    // Repaints when the pointer crosses the border, not at every move.
    if (s != FState) {
        FState = s;
        Invalidate();
    }
}

void TKvSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    // Worked out before FinishClick, which clears the dragging flag.
    const bool clicked = FDragging && Button == mbLeft && X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    FinishClick(Button, X, Y);
    if (Button == mbLeft) SetMouseCapture(false);
    if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
    // The layer runs Click after a release inside: FinishClick has already done it.
    FReleased = clicked;
    if (Button == mbRight) UpdateHot();
}

// Ends a press. An ungrouped button comes up, a grouped one toggles when released inside, and a
// release outside restores the look it had. SetDown may refuse the toggle, and then the button
// stays down but still clicks.
void TKvSpeedButton::FinishClick(TMouseButton Button, int32_t X, int32_t Y) {
    if (Button != mbLeft || !FDragging) return;
    FDragging = false;
    const bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y <= ClientHeight();
    if (FGroupIndex == 0) {
        FState = bsUp;
        FMouseInControl = false;
        if (inside)
            Repaint();
        else
            Invalidate();
    } else if (inside) {
        SetDown(!FDown);
        if (FDown) Repaint();
    } else {
        if (FDown) FState = bsExclusive;
        Invalidate();
    }
    // A press that opened the menu gets no click.
    if (inside && !FMenuTracking) {
        Click();
        FReleased = false;
    }
    UpdateHot();
}

void TKvSpeedButton::Click() {
    // Uses up the mark set by MouseUp, so one release does not run the handler twice.
    if (FReleased) {
        FReleased = false;
        return;
    }
    TControl* top = this;
    while (top->Parent()) top = top->Parent();
    // The result is stored before the handler runs, so the handler can still change it.
    if (auto* form = dynamic_cast<TForm*>(top)) form->SetModalResult(FModalResult);
    // An OnClick handler takes precedence over the action's own execution.
    if (FAction && !OnClick)
        FAction->Execute();
    else
        TGraphicControl::Click();
}

void TKvSpeedButton::DblClick() {
    if (FDown && !FMenuTracking) TGraphicControl::DblClick();
}

void TKvSpeedButton::UpdateHot() {
    // During a press the hot state is left alone, so the button does not flicker while the pointer
    // is dragged.
    if (FDragging) return;
    // Hot when enabled, under the mouse pointer and the application is active.
    const bool hot = Enabled() && Visible() && AppIsActive() && FindDragTarget(MouseCursorPos(), true) == this;
    // Repainting and the enter and leave events follow just from a change of the hot state, so
    // this can be called freely.
    if (hot == FMouseInControl) return;
    FMouseInControl = hot;
    if (FFlat) {
        if (hot)
            Repaint();
        else
            Invalidate();
    }
    if (hot) {
        if (OnMouseEnter) OnMouseEnter(this);
    } else if (OnMouseLeave) {
        OnMouseLeave(this);
    }
}

void TKvSpeedButton::MouseEnter() {
    if (!Enabled() || FMouseInControl) return;
    FMouseInControl = true;
    if (FFlat) Repaint();
    TGraphicControl::MouseEnter();
}

void TKvSpeedButton::MouseLeave() {
    // While the button is held the pointer may leave without ending the hot look; FinishClick
    // checks again afterwards.
    if (FDragging || !FMouseInControl) return;
    FMouseInControl = false;
    if (FFlat) Invalidate();
    TGraphicControl::MouseLeave();
}

void TKvSpeedButton::PaintGlyph(TPaintCanvas& Canvas, const TRect& R, TPoint Offset, TButtonState PaintState) {
    TButtonState glyphState = PaintState;
    // The inactive picture is used just when greying is asked for. The disabled state overrides
    // whatever was chosen.
    if (!FGrayedInactive && glyphState == bsInactive) glyphState = bsUp;
    if (!Enabled()) glyphState = bsDisabled;
    FGlyph->Draw(Canvas, R, Offset, Caption(), FLayout, FMargin, FSpacing, glyphState, Enabled(),
                 FMarkDropDown && FDropDownMenu);
}

void TKvSpeedButton::Paint() {
    if (!Enabled()) {
        // The state follows Enabled at painting time. An enabled button then gets back the down
        // state if its group holds it down, else the up state.
        FState = bsDisabled;
        FDragging = false;
    } else if (FState == bsDisabled) {
        FState = FDown && FGroupIndex != 0 ? bsExclusive : bsUp;
    }
    // A flat button without the pointer is painted as inactive, while its real state is kept for
    // the mouse handling.
    const TButtonState paintState = FFlat && !FMouseInControl ? bsInactive : FState;
    // Everything is drawn into a bitmap and copied in one step at the end, which avoids flicker.
    FDrawImage->SetSize(Width(), Height());
    auto* canvas = static_cast<TPaintCanvas*>(FDrawImage->Canvas());
    TRect r{0, 0, Width(), Height()};
    canvas->Font = Canvas()->Font;
    canvas->Pen.Mode = pmCopy;
    canvas->Brush.Style = bsSolid;
    canvas->Brush.Color = clBtnFace;
    canvas->FillRect(r);
    // Painted over the face colour, so it must follow the fill and come before the frame.
    if (FTransparent) PaintParentBackground(*this, *canvas);
    const bool down = FState == bsDown || FState == bsExclusive;
    // A flat button gets a frame while it is hot or held down. Otherwise the area is drawn in by 2
    // pixels without one.
    if (paintState != bsInactive || FState == bsExclusive) {
        r = DrawButtonFrame(*canvas, r, down, FStyle, FFlat);
    } else if (FFlat) {
        r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
    }
    // A button held down by its group shows a chequered ground of face and highlight pixels, so it
    // differs from one being pressed. A flat one loses it while the pointer is over it.
    if (FState == bsExclusive && !FTransparent && (!FFlat || paintState == bsInactive)) {
        const uint32_t face = ColorToRGB(clBtnFace), highlight = ColorToRGB(clBtnHighlight);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                SetBitmapPixel(*FDrawImage, x, y, (x + y) % 2 ? highlight : face);
    }
    // Glyph and text move one pixel down and right while the button is down.
    const TPoint offset = down ? TPoint{1, 1} : TPoint{0, 0};
    PaintGlyph(*canvas, r, offset, paintState);
    Canvas()->Draw(0, 0, *FDrawImage);
}

}  // namespace velbrin
