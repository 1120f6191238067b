// The splitter: a thin panel between two aligned controls; dragging it with the left button
// resizes one of them. While dragging, an inverted line on the parent shows the prospective
// position; the resize happens at the release, and Escape cancels.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/controls.h"

namespace velbrin {

using TSplitterMoveEvent = std::function<void(plat::TObject* Sender, int32_t X, int32_t Y, bool& AllowChange)>;

class TKvSplitter : public plat::TCustomControl {
public:
    explicit TKvSplitter(plat::TComponent* AOwner);
    ~TKvSplitter() override;

    plat::TControl* ControlFirst() const { return FControlFirst; }
    // The splitter itself or a form is stored as none.
    void SetControlFirst(plat::TControl* Value);
    plat::TControl* ControlSecond() const { return FControlSecond; }
    void SetControlSecond(plat::TControl* Value);
    void SetAlign(plat::TAlign Value);
    int32_t TopLeftLimit() const { return FTopLeftLimit; }
    void SetTopLeftLimit(int32_t Value) { FTopLeftLimit = Value; }
    int32_t BottomRightLimit() const { return FBottomRightLimit; }
    void SetBottomRightLimit(int32_t Value) { FBottomRightLimit = Value; }
    // The older single limit: sets both.
    void SetLimitOffset(int32_t Value) { FTopLeftLimit = FBottomRightLimit = Value; }

    // 1: the first control's height, 2: the second's height, 3: the first's width, 4: the
    // second's width, 0: nothing to drag.
    uint8_t SplitStyle() const;
    plat::TCursor SplitCursor() const;
    // The parent's first control just outside the splitter's aligned edge.
    plat::TControl* FindNeighbour() const;

    bool Dragging() const { return FDragging; }
    bool Forbidden() const { return FForbidden; }

    plat::TNotifyEvent OnPosChanged;
    TSplitterMoveEvent OnPosChanging;

    void Paint() override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

protected:
    void Notification(plat::TComponent* AComponent, plat::TOperation Operation) override;
    virtual void DoPosChanged();
    virtual void DoPosChanging(int32_t X, int32_t Y, bool& AllowChange);

private:
    enum TLineMode { lmDraw, lmErase, lmMove };
    void StartSizing();
    void MoveSizing(int32_t X, int32_t Y, bool AllowChange);
    void StopSizing(int32_t X, int32_t Y, bool Apply);
    void ApplySizing(int32_t X, int32_t Y, bool Apply, bool Allowed);
    // Clamps into the limits; answers whether x and y were changed.
    void ClampPosition(int32_t& X, int32_t& Y, bool& XClamped, bool& YClamped) const;
    void DrawSizingLine(int32_t X, int32_t Y, TLineMode Mode);
    void DrawLine(plat::TPoint ScreenPoint);
    void EscapeKey(plat::TObject* Sender, uint16_t& Key, plat::TShiftState Shift);
    void UpdateCursor() { SetCursor(SplitCursor()); }

    plat::TControl* FControlFirst = nullptr;
    plat::TControl* FControlSecond = nullptr;
    bool FDragging = false;
    uint8_t FSplitStyle = 0;
    plat::TPoint FLinePos;
    plat::TPoint FDown;
    bool FForbidden = false;
    plat::TPoint FMin, FMax;
    int32_t FTopLeftLimit = 20;
    int32_t FBottomRightLimit = 20;
    plat::TWinControl* FDrawingForm = nullptr;  // the parent the line is drawn on
    int32_t FPenWidth = 2;
    plat::TWinControl* FKeyHooked = nullptr;
    plat::TKeyEvent FSavedKeyDown;
};

}  // namespace velbrin
