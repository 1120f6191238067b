// One vector object over a picture (a line, box, ellipse, arc, bitmap, text, ruler, polyline,
// angle, memo or labelled line) and the enumerations of its fields. Coordinates are bitmap
// pixels; the rectangle's right and bottom are inclusive. Colours keep their system-colour bit:
// they are resolved only when drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/vlsoftshadow.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/types.h"

namespace velbrin {

// Each kind has its row in the kind table (vlvobjkinds.h), which says everything that varies by kind.
enum TVLVObjectKind : uint8_t {
    vlkNONE,
    vlkLINE,
    vlkBOX,
    vlkELLIPSE,
    vlkARC,
    vlkBITMAP,
    vlkTEXT,
    vlkRULER,
    vlkPOLYLINE,
    vlkANGLE,
    vlkMEMO,
    vlkLINELABEL,
    vlkEnd  // not a kind: one past the last, so the kind table's length follows the enumeration
};

enum TVLShape : uint8_t { vlsNONE, vlsINARROW, vlsOUTARROW };
enum TVLUnits : uint8_t {
    vluPIXELS,
    vluINCHES,
    vluKM,
    vluMETERS,
    vluCENTIMETERS,
    vluMILLIMETERS,
    vluMICRONS,
    vluNANOMETERS
};
enum TVLVRulerType : uint8_t { vlrtRULER, vlrtQUOTEBEGIN, vlrtQUOTECENTER, vlrtQUOTEEND };
enum TVLLabelPos : uint8_t { vllBegin, vllEnd };
enum TVLAlignment : uint8_t { vljLeft, vljRight, vljCenter, vljJustify };

// Pen and brush styles as stored in objects and files.
enum TVLPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TVLBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

// Object style bits.
constexpr uint8_t vlvsSelectable = 1 << 0;
constexpr uint8_t vlvsMoveable = 1 << 1;
constexpr uint8_t vlvsSizeable = 1 << 2;
constexpr uint8_t vlvsVisible = 1 << 3;
constexpr uint8_t vlvsAll = vlvsSelectable | vlvsMoveable | vlvsSizeable | vlvsVisible;

// A point with fractional coordinates (the curve a text follows).
struct TDPoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TDPoint&) const = default;
};

// The 60-byte logical font record kept byte for byte in objects and files: height, width,
// escapement, orientation, weight (int32 each); italic, underline, strike-out, character set,
// output and clip precision, quality, pitch and family (bytes); face name (32 bytes).
constexpr size_t VLLogFontSize = 60;
using TVLLogFontA = std::array<uint8_t, VLLogFontSize>;
constexpr size_t VLLogFontOffHeight = 0;
constexpr size_t VLLogFontOffEscapement = 8;
constexpr size_t VLLogFontOffWeight = 16;
constexpr size_t VLLogFontOffItalic = 20;
constexpr size_t VLLogFontOffUnderline = 21;
constexpr size_t VLLogFontOffStrikeOut = 22;
constexpr size_t VLLogFontOffFaceName = 28;
constexpr size_t VLLogFontFaceNameSize = 32;

int32_t VLLogFontInt(const TVLLogFontA& Font, size_t Offset);
void VLSetLogFontInt(TVLLogFontA& Font, size_t Offset, int32_t Value);
// The face name up to its first zero byte (32 characters at most).
std::string VLLogFontFaceName(const TVLLogFontA& Font);
// Stores at most the first 31 characters, zero-filled.
void VLSetLogFontFaceName(TVLLogFontA& Font, const std::string& Name);
// A record of the given height (pixels when negative) and face name, normal weight.
TVLLogFontA VLMakeLogFont(int32_t Height, const std::string& FaceName);

// The formats of one memo character, kept byte for byte.
constexpr size_t VLCharInfoSize = 280;
using TVLCharInfoBytes = std::array<uint8_t, VLCharInfoSize>;

// The point whose x marks an angle point as not set yet.
constexpr int32_t VLAnglePointUnset = -1000000;

struct TVLVObject {
    int32_t X1 = 0, Y1 = 0, X2 = 63, Y2 = 63;
    TVLVObjectKind Kind = vlkNONE;
    int32_t Transparency = 255;     // 0 transparent .. 255 opaque
    std::vector<uint8_t> UserData;  // stored in files and on the clipboard
    bool AspectRatio = false;
    TVLShape BeginShape = vlsNONE, EndShape = vlsNONE;
    int32_t ShapeWidth = 10, ShapeHeight = 20;
    plat::TColor LabelBrushColor = 0xFFFFFF;
    TVLBrushStyle LabelBrushStyle = bsSolid;
    TVLLabelPos LabelPos = vllEnd;
    plat::TColor PenColor = plat::clWindowText;
    TVLPenStyle PenStyle = psSolid;
    int32_t PenWidth = 1;
    plat::TColor BrushColor = 0xFFFFFF;
    TVLBrushStyle BrushStyle = bsClear;
    bool BoxHighLight = false;
    double ArcStartingAngle = 0;
    double ArcEndingAngle = 6.283185307179586;
    int32_t BitmapIdx = -1;  // bitmap-pool entry, -1 none
    bool BitmapBorder = false;
    std::optional<std::string> Text;  // TEXT, LINELABEL, MEMO; never empty-optional for TEXT and LINELABEL
    std::optional<TVLLogFontA> LogFont;
    TVLAlignment TextAlign = vljLeft;
    bool TextAutoSize = false;
    bool FontLocked = true;
    std::vector<TDPoint> CurvePoints;
    int32_t CurveCharRot = -10;  // tenths of a degree
    bool TextEditable = true;
    std::optional<std::vector<int32_t>> MemoCharIndexes;
    std::vector<TVLCharInfoBytes> MemoCharInfos;
    int32_t MemoLineSpace = 0;
    plat::TColor MemoBorderColor = 0xFFFFFF;
    TVLPenStyle MemoBorderStyle = psSolid;
    int32_t MemoFixedHeight = 0;
    bool MemoHasBitmap = false;
    double MemoMarginLeft = 0, MemoMarginTop = 0, MemoMarginRight = 0, MemoMarginBottom = 0;
    TVLBrushStyle MemoCharsBrushStyle = bsSolid;
    std::string Name;
    int32_t ID = 0;
    uint8_t Style = vlvsAll;
    TVLUnits RulerUnit = vluPIXELS;
    TVLVRulerType RulerType = vlrtQUOTECENTER;
    std::vector<plat::TPoint> PolyPoints;  // in the coordinates of the reference box
    int32_t PolyBaseX1 = 0, PolyBaseY1 = 0, PolyBaseX2 = 0, PolyBaseY2 = 0;
    bool PolylineClosed = false;
    std::array<plat::TPoint, 3> AnglePoints{plat::TPoint{0, 0}, plat::TPoint{50, 0}, plat::TPoint{50, 50}};
    TVLVSoftShadow SoftShadow;

    // Everything a file stores, compared field by field.
    bool operator==(const TVLVObject&) const = default;
};

}  // namespace velbrin
