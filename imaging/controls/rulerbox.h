// A ruler: a numeric scale in user units and a band of draggable grips, each marking a value. The
// view scrolls along the scale (dragging a grip past an edge scrolls it), can be fitted to a range
// of values, and each grip can be limited to its own range. Drawn into a back bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/graphics.h"
#include "platform/ui/controls.h"

namespace plat {
class TTimer;
}

namespace velbrin {

enum TGripKind : uint8_t { gkTriangle, gkLeftTriangle, gkRightTriangle, gkArrow, gkArrow2 };
enum TGripsDir : uint8_t { gdUp, gdDown };
enum TRulerDir : uint8_t { rdHorizontal, rdVertical };

using TRulerPosChangeEvent = std::function<void(plat::TObject* Sender, int32_t Grip)>;
using TRulerGripClickEvent = std::function<void(plat::TObject* Sender, int32_t Grip)>;
using TRulerGripDblClickEvent = std::function<void(plat::TObject* Sender, int32_t Grip)>;
using TRulerClickEvent = std::function<void(plat::TObject* Sender, double ps)>;

struct TRulerGrip {
    double Pos = 0;
    plat::TColor Color = plat::clBtnFace;
    TGripKind Kind = gkTriangle;
    double Min = 0, Max = 0;  // apply while Max > Min
};

class TRulerBox : public plat::TCustomControl {
public:
    explicit TRulerBox(plat::TComponent* AOwner);
    ~TRulerBox() override;

    double ViewPos() const { return FViewPos; }
    void SetViewPos(double Value);
    plat::TColor Background() const { return FBackground; }
    void SetBackground(plat::TColor Value);
    int32_t GripBaseDim() const { return FGripBaseDim; }
    void SetGripBaseDim(int32_t Value);
    TGripsDir GripsDir() const { return FGripsDir; }
    void SetGripsDir(TGripsDir Value);
    bool Ruler() const { return FRuler; }
    void SetRuler(bool Value);
    double DotPerUnit() const { return FDotPerUnit; }
    void SetDotPerUnit(double Value);
    double Frequency() const { return FFrequency; }
    void SetFrequency(double Value);
    double LabelFreq() const { return FLabelFreq; }
    void SetLabelFreq(double Value);
    plat::TColor RulerColor() const { return FRulerColor; }
    void SetRulerColor(plat::TColor Value);
    TRulerDir RulerDir() const { return FRulerDir; }
    void SetRulerDir(TRulerDir Value);
    double ViewMin() const { return FViewMin; }
    void SetViewMin(double Value);
    double ViewMax() const { return FViewMax; }
    void SetViewMax(double Value);
    bool FitInView() const { return FFitInView; }
    void SetFitInView(bool Value);
    int32_t GripsCount() const { return static_cast<int32_t>(FGrips.size()); }
    void SetGripsCount(int32_t Value);
    bool HexLabels() const { return FHexLabels; }
    void SetHexLabels(bool Value);

    // Grip accessors: a getter out of range answers 0, a setter does nothing.
    double GripsPos(int32_t i) const;
    void SetGripsPos(int32_t i, double Value);
    plat::TColor GripsCol(int32_t i) const;
    void SetGripsCol(int32_t i, plat::TColor Value);
    TGripKind GripsKind(int32_t i) const;
    void SetGripsKind(int32_t i, TGripKind Value);
    double GripsMin(int32_t i) const;
    void SetGripsMin(int32_t i, double Value);
    double GripsMax(int32_t i) const;
    void SetGripsMax(int32_t i, double Value);

    TRulerPosChangeEvent OnRulerPosChange;
    TRulerGripClickEvent OnRulerGripClick;
    TRulerGripDblClickEvent OnRulerGripDblClick;
    TRulerClickEvent OnRulerClick;

    // The scale's font; call Update after changing it.
    plat::TFont Font;

    // Redraws the back bitmap (fitting the scale first with FitInView) and invalidates the control.
    virtual void Update();
    void Paint() override;
    void Resize() override;
    void MouseDown(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(plat::TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(plat::TMouseButton Button, plat::TShiftState Shift, int32_t X, int32_t Y) override;

    // Geometry, for drawing and hit tests.
    int32_t GetRulerHeight() const;
    int32_t GetXGripPos(int32_t i) const;
    std::vector<plat::TPoint> GripPolygon(int32_t i) const;
    plat::TRect GripRect(int32_t i) const;
    // The values of the ticks drawn at a distance of Step units, with their pixel positions.
    struct TTick {
        double Value;
        int32_t Pixel;
    };
    std::vector<TTick> Ticks(double Step) const;
    std::string LabelText(double Value) const;

    const plat::TBitmap& BackBitmap() const { return *FBack; }

private:
    int32_t Along() const;
    int32_t AlongOf(int32_t X, int32_t Y) const { return FRulerDir == rdHorizontal ? X : Y; }
    void ApplyViewLimits();
    void ApplyGripLimits(int32_t i);
    void Redraw();
    void DrawGrips(plat::TPaintCanvas& Canvas);
    void DrawScale(plat::TPaintCanvas& Canvas);
    void AutoScrollStep();
    bool Valid(int32_t i) const { return i >= 0 && i < GripsCount(); }

    std::unique_ptr<plat::TBitmap> FBack;
    std::vector<TRulerGrip> FGrips;
    double FViewPos = 0;
    plat::TColor FBackground = plat::clBtnFace;
    int32_t FGripBaseDim = 12;
    TGripsDir FGripsDir = gdUp;
    bool FRuler = true;
    double FDotPerUnit = 1;
    double FFrequency = 10;
    double FLabelFreq = 40;
    plat::TColor FRulerColor = plat::clBtnFace;
    TRulerDir FRulerDir = rdHorizontal;
    double FViewMin = 0, FViewMax = 0;
    bool FFitInView = false;
    bool FHexLabels = false;

    int32_t FPressedGrip = -1;
    int32_t FPressGripPixel = 0;
    plat::TPoint FPressPoint;
    int32_t FDragOffset = 0;  // grip pixel at the press minus the press coordinate
    std::unique_ptr<plat::TTimer> FScrollTimer;
};

}  // namespace velbrin
