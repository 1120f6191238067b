// Container controls: a panel (a plain area with an optional bevel and inner border, often aligned
// to an edge of its parent), a group box (a frame with a title around its children) and a status
// bar (aligned to the bottom; a row of text panels, or one simple text).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

class QGroupBox;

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
    explicit TStatusBar(TComponent* AOwner);   // aligned to the bottom, 19 high
    ~TStatusBar() override;

    // The panels, left to right; the last one takes the rest of the width.
    TStatusPanel* AddPanel();
    int32_t PanelCount() const { return static_cast<int32_t>(FPanels.size()); }
    TStatusPanel* Panels(int32_t Index) const;   // raises EListError out of range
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

}  // namespace plat
