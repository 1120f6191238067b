// The speed button: a flat-capable tool button without a window of its own, with a glyph of up
// to five state images, a caption, a drop-down menu with a triangle mark, grouping (one button of
// a group down), hot tracking and a repeat timer; and its glyph painter with the shared image
// lists of the state images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/ui/controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/timers.h"
#include "widgets/kvutils.h"

namespace velbrin {

// Grouping message: WParam the group index, LParam the button that went down.
constexpr uint32_t CM_BUTTONPRESSED = 0xB029;
// A character typed in the form, offered to its controls as an accelerator (the platform's).
using plat::CM_DIALOGCHAR;

// Whether C is the accelerator of Caption: the character after a single "&" (case ignored).
bool IsAccel(char C, const std::string& Caption);

enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive, bsInactive };
enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonStyle : uint8_t { bsAutoDetect, bsWin31, bsNew };
enum TDropDownMenuPos : uint8_t { dmpBottom, dmpRight };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
using TKvNumGlyphs = int32_t;  // 1..5

// An image list of one size whose slots are handed out and freed.
class TGlyphList : public TImageList {
public:
    TGlyphList(int32_t AWidth, int32_t AHeight) : TImageList(AWidth, AHeight) {}
    int32_t AllocateSlot();
    void AddMaskedImage(int32_t Slot, const plat::TBitmap& Image, plat::TColor MaskColor);
    void FreeSlot(int32_t Slot);
    int32_t UsedCount() const { return FUsed; }

private:
    std::vector<bool> FSlots;  // true: used
    int32_t FUsed = 0;
};

// The glyph lists of all buttons, one per image size (the newest of a size is reused).
class TGlyphCache : public plat::TObject {
public:
    TGlyphList* GetList(int32_t AWidth, int32_t AHeight);
    // Frees the list when it holds no image.
    void ReturnList(TGlyphList* List);
    bool Empty() const { return FLists.empty(); }

private:
    std::vector<std::unique_ptr<TGlyphList>> FLists;
};

// Draws the frame of a button; answers the rectangle inside it.
plat::TRect DrawButtonFrame(plat::TPaintCanvas& Canvas, const plat::TRect& Client, bool Pressed, TButtonStyle Style,
                            bool Flat);

// The painter of a button's glyph and caption.
class TKvButtonGlyph : public plat::TObject {
public:
    TKvButtonGlyph();
    ~TKvButtonGlyph() override;

    const plat::TBitmap& Glyph() const { return *FOriginal; }
    void SetGlyph(const plat::TBitmap& Value);  // copied
    TKvNumGlyphs NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(TKvNumGlyphs Value);
    plat::TColor TransparentColor() const { return FTransparentColor; }
    void SetTransparentColor(plat::TColor Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value) { FAlignment = Value; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value) { FWordWrap = Value; }
    // Called after every change of the glyph (the button repaints).
    plat::TNotifyEvent OnChange;

    // The index of the state's image in GlyphList(), built on first use; -1 without a glyph.
    int32_t ImageForState(TButtonState State);
    TGlyphList* GlyphList() const { return FGlyphList; }
    // Frees the built images.
    void Invalidate();
    // The grey of a colour: transparent colour and button face stay, others become
    // (77 red + 150 green + 29 blue) / 256 in all three channels.
    static uint32_t GrayColor(uint32_t Rgb, uint32_t Transparent, uint32_t Face);

    struct TLayout {
        plat::TPoint GlyphPos;
        plat::TRect TextBounds;
        std::string Caption;  // shortened to the room
    };
    TLayout CalcLayout(plat::TPaintCanvas& Canvas, const plat::TRect& Client, const std::string& Caption,
                       TButtonLayout Layout, int32_t Margin, int32_t Spacing, bool Mark);
    // Glyph, caption and drop-down mark; answers the caption's rectangle.
    plat::TRect Draw(plat::TPaintCanvas& Canvas, const plat::TRect& Client, plat::TPoint Offset,
                     const std::string& Caption, TButtonLayout Layout, int32_t Margin, int32_t Spacing,
                     TButtonState State, bool Enabled, bool Mark);

private:
    void GlyphChanged();
    void DrawCaption(plat::TPaintCanvas& Canvas, const std::string& Caption, const plat::TRect& Bounds, bool Enabled);
    void DrawMenuMark(plat::TPaintCanvas& Canvas, int32_t X, int32_t Y, bool Enabled);
    std::vector<std::string> CaptionLines(const std::string& Caption) const;

    std::unique_ptr<plat::TBitmap> FOriginal;
    TGlyphList* FGlyphList = nullptr;
    std::array<int32_t, 5> FIndexs{-1, -1, -1, -1, -1};
    plat::TColor FTransparentColor = plat::clFuchsia;
    TKvNumGlyphs FNumGlyphs = 1;
    TAlignment FAlignment = taCenter;
    bool FWordWrap = false;
};

class TKvSpeedButton : public plat::TGraphicControl {
public:
    explicit TKvSpeedButton(plat::TComponent* AOwner);
    ~TKvSpeedButton() override;

    TButtonState State() const { return FState; }
    bool MouseInControl() const { return FMouseInControl; }

    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool Value);
    bool AllowTimer() const { return FAllowTimer; }
    void SetAllowTimer(bool Value);
    int32_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int32_t Value);
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    plat::TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(plat::TPopupMenu* Value);
    TDropDownMenuPos MenuPosition() const { return FMenuPosition; }
    void SetMenuPosition(TDropDownMenuPos Value) { FMenuPosition = Value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value);
    const plat::TBitmap& Glyph() const { return FGlyph->Glyph(); }
    void SetGlyph(const plat::TBitmap& Value) { FGlyph->SetGlyph(Value); }
    TKvNumGlyphs NumGlyphs() const { return FGlyph->NumGlyphs(); }
    void SetNumGlyphs(TKvNumGlyphs Value) { FGlyph->SetNumGlyphs(Value); }
    bool GrayedInactive() const { return FGrayedInactive; }
    void SetGrayedInactive(bool Value);
    uint16_t InitPause() const { return FInitPause; }
    void SetInitPause(uint16_t Value) { FInitPause = Value; }
    uint16_t RepeatInterval() const { return FRepeatInterval; }
    void SetRepeatInterval(uint16_t Value) { FRepeatInterval = Value; }
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout Value);
    int32_t Margin() const { return FMargin; }
    void SetMargin(int32_t Value);  // below -1: refused
    int32_t Spacing() const { return FSpacing; }
    void SetSpacing(int32_t Value);
    bool MarkDropDown() const { return FMarkDropDown; }
    void SetMarkDropDown(bool Value);
    int32_t ModalResult() const { return FModalResult; }
    void SetModalResult(int32_t Value) { FModalResult = Value; }
    TButtonStyle Style() const { return FStyle; }
    void SetStyle(TButtonStyle Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    bool WordWrap() const { return FGlyph->WordWrap(); }
    void SetWordWrap(bool Value);
    TAlignment Alignment() const { return FGlyph->Alignment(); }
    void SetAlignment(TAlignment Value);
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& Value) { FHint = Value; }

    void SetCaption(const std::string& Value) override;
    void SetEnabled(bool Value) override;
    void SetVisible(bool Value) override;

    // The linked action: the button shows its caption, hint and enabled state, a grouped button
    // its checked state, an empty glyph its image; a click without OnClick executes it.
    plat::TAction* Action() const { return FAction; }
    void SetAction(plat::TAction* Value);  // nullptr unlinks

    // Where the drop-down menu opens, in client coordinates.
    plat::TPoint MenuPoint() const;
    // Opens the drop-down menu at the client point; true when it opened.
    bool DropDown(plat::TPoint P, bool Forced);

    void Paint() override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void Click() override;
    void DblClick() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void WndProc(plat::TMessage& Message) override;

    // The repeat timer (made on first use), for tests.
    plat::TTimer* RepeatTimer() const { return FRepeatTimer.get(); }
    TKvButtonGlyph& ButtonGlyph() { return *FGlyph; }

protected:
    virtual void PaintGlyph(plat::TPaintCanvas& Canvas, const plat::TRect& R, plat::TPoint Offset,
                            TButtonState PaintState);
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    void FinishClick(plat::TMouseButton Button, int32_t X, int32_t Y);
    void UpdateGroup();
    void UpdateHot();
    void RepeatTick();
    // Takes the action's state; with CheckDefaults only properties still at their defaults.
    virtual void ActionChange(plat::TAction& Sender, bool CheckDefaults);
    bool Dragging() const { return FDragging; }

private:
    std::unique_ptr<TKvButtonGlyph> FGlyph;
    std::unique_ptr<plat::TBitmap> FDrawImage;
    std::unique_ptr<plat::TTimer> FRepeatTimer;
    TButtonState FState = bsUp;
    bool FDragging = false;
    bool FMouseInControl = false;
    bool FMenuTracking = false;
    bool FReleased = false;  // a release just ran the click: the layer's click after it is the same
    bool FAllowAllUp = false;
    bool FAllowTimer = false;
    int32_t FGroupIndex = 0;
    bool FDown = false;
    plat::TPopupMenu* FDropDownMenu = nullptr;
    plat::TAction* FAction = nullptr;
    TDropDownMenuPos FMenuPosition = dmpBottom;
    bool FFlat = false;
    bool FGrayedInactive = true;
    uint16_t FInitPause = 500;
    uint16_t FRepeatInterval = 100;
    TButtonLayout FLayout = blGlyphTop;
    int32_t FMargin = -1;
    int32_t FSpacing = 1;
    bool FMarkDropDown = true;
    int32_t FModalResult = 0;
    TButtonStyle FStyle = bsAutoDetect;
    bool FTransparent = false;
    std::string FHint;
};

}  // namespace velbrin
