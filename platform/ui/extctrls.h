// Container controls: a panel (a plain area with an optional bevel and inner border, often aligned
// to an edge of its parent), a group box (a frame with a title around its children) and a status
// bar (aligned to the bottom; a row of text panels, or one simple text).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class QGroupBox;
class QSlider;

namespace plat {

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
public:
    explicit TPanel(TComponent* AOwner);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    // Space kept free inside the bevel: aligned children do not use it.
    int32_t BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int32_t Value);
    TRect AlignRect() const override;
    void SetCaption(const std::string& Value) override;
    void Paint() override;

private:
    TBevelCut FBevelOuter = bvRaised;
    int32_t FBorderWidth = 0;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);
    ~TGroupBox() override;
    void SetCaption(const std::string& Value) override;
    // Inside the frame, below the title.
    TRect AlignRect() const override;
    void WndProc(TMessage& Message) override;

private:
    friend QGroupBox* GroupBoxOf(TGroupBox& Box);
    QGroupBox* FBox = nullptr;
};

class TStatusBar;

class TStatusPanel {
public:
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t Value);

private:
    friend class TStatusBar;
    TStatusPanel(TStatusBar& Bar) : FBar(Bar) {}
    TStatusBar& FBar;
    std::string FText;
    int32_t FWidth = 50;
};

class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);  // aligned to the bottom, 19 high
    ~TStatusBar() override;

    // The panels, left to right; the last one takes the rest of the width.
    TStatusPanel* AddPanel();
    int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
    TStatusPanel* Panels(int32_t Index) const;  // raises EListError out of range
    void ClearPanels();

    // With SimplePanel, one text over the whole bar instead of the panels.
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool Value);
    const std::string& SimpleText() const { return FSimpleText; }
    void SetSimpleText(const std::string& Value);

    // The text shown over the given x (client coordinates): what a user sees there.
    std::string TextAt(int32_t X) const;

    void WndProc(TMessage& Message) override;

private:
    friend class TStatusPanel;
    void Layout();
    struct TQt;
    std::unique_ptr<TQt> FQt;
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
    bool FSimplePanel = false;
    std::string FSimpleText;
};

// A container that scrolls its children: when they reach beyond the client area, scroll bars
// appear and scrolling moves the children (their positions stay relative to the visible area).
class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    // How far the content is scrolled (SB_HORZ or SB_VERT), in pixels.
    int32_t ScrollPosition(int32_t Bar) const;
    void SetScrollPosition(int32_t Bar, int32_t Pos);  // kept within the content
    // Scrolls just enough for the child to be in view (its top-left corner first).
    void ScrollInView(TControl* Control);
    void WndProc(TMessage& Message) override;

protected:
    void ControlsChanged() override;

private:
    void UpdateBars();
    TSize ContentSize() const;
    int32_t FPos[2] = {0, 0};
    bool FScrolling = false;
};

// A slider over a range of whole numbers; OnChange runs whenever Position changes (by the user
// or the program).
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    ~TTrackBar() override;
    int32_t Min() const;
    int32_t Max() const;
    void SetRange(int32_t AMin, int32_t AMax);  // the position is kept inside
    int32_t Position() const;
    void SetPosition(int32_t Value);
    // A tick every Frequency positions (0: none).
    void SetFrequency(int32_t Value);
    bool Vertical() const;
    void SetVertical(bool Value);
    void SetEnabled(bool Value) override;
    TNotifyEvent OnChange;
    void WndProc(TMessage& Message) override;

private:
    friend QSlider* SliderOf(TTrackBar& Bar);
    QSlider* FSlider = nullptr;
};

}  // namespace plat
