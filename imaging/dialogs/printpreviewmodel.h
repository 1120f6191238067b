// What the print dialogs edit, apart from their controls: the texts of their edit boxes and the
// choices of their position buttons and size list, loaded from and stored into the I/O component's
// print settings, and turned into the values the print methods take (inches, positions, size).
// The texts and the stored settings are in the dialog's unit (inches or centimetres); the print
// methods get inches.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vlprintparams.h"

namespace velbrin {

// 2.54 for the centimetre units (vlduCm, vlduSelectableDefCm), else 1.
double PrintUnitFactor(TVLDialogsMeasureUnit Unit);
// Whether the dialogs label their values in centimetres: every unit but vlduInches and
// vlduSelectableDefInches.
bool PrintUnitIsCm(TVLDialogsMeasureUnit Unit);

// The general float text of at most 4 significant digits, scientific ("1.235E+0004") when the
// number needs more than 4 digits before the point or is below 0.00001; the decimal separator is
// the platform's.
std::string PrintValueText(double Value);
// An up-down's step on an edit's text: its value (0 when no number) plus Step, never below 0.
std::string StepPrintValue(const std::string& Text, double Step);

// The position buttons 0 (top left) to 8 (bottom right) in rows of three; any other index is the
// centre.
TVLVerticalPos PrintVerticalPos(int32_t Button);
TVLHorizontalPos PrintHorizontalPos(int32_t Button);
// The size list's index; an index outside the four modes is "Fit to page".
TVLSize PrintSizeOf(int32_t Index);

// The dialogs' values as their controls hold them.
struct TPrintDialogValues {
    std::string Top = "1", Left = "1", Right = "1", Bottom = "1";
    std::string Width = "6", Height = "4";
    std::string Gamma = "1";
    int32_t Position = ppCenter;      // the button down, -1 for none
    int32_t SizeIndex = psFitToPage;  // the size list's choice, -1 for none
    // The picture's own width and height (dialog units) that Width and Height show rounded to
    // four digits, 0 for none: while a box still shows its rounded text, the exact value prints,
    // so that the picture's size prints every one of its columns and rows.
    double ExactWidth = 0, ExactHeight = 0;
};

// The dialogs' value edits, in the order of their controls (Edit1 to Edit7), and the text each
// one holds in TPrintDialogValues.
enum TPrintEdit : uint8_t { pdeTop, pdeLeft, pdeRight, pdeBottom, pdeWidth, pdeHeight, pdeGamma };
inline constexpr size_t kPrintEditCount = pdeGamma + 1;
inline constexpr std::array<std::string TPrintDialogValues::*, kPrintEditCount> kPrintEditTexts{
    &TPrintDialogValues::Top,   &TPrintDialogValues::Left,   &TPrintDialogValues::Right, &TPrintDialogValues::Bottom,
    &TPrintDialogValues::Width, &TPrintDialogValues::Height, &TPrintDialogValues::Gamma};

// What the print methods take.
struct TPrintPlacement {
    double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;  // inches
    TVLVerticalPos VerticalPos = vlvpCENTER;
    TVLHorizontalPos HorizontalPos = vlhpCENTER;
    TVLSize Size = vlsFITTOPAGE;
    double SpecWidth = 0, SpecHeight = 0;  // inches
    double Gamma = 1;
};

// The controls' values as the print methods take them: margins (0 when no number) and the
// specified size (1 when no number) divided by Factor, the gamma (1 when no number) as it is.
// With ZeroSizeToMinimum a specified side that comes out 0 becomes 0.001 inch.
TPrintPlacement PrintPlacementOf(const TPrintDialogValues& Values, double Factor, bool ZeroSizeToMinimum);

// Why the margins of Values leave no room to print on a printable page PageWidth x PageHeight
// inches, for the first side (top to bottom, then left to right) that has no room left: the
// margin that alone takes the whole side, else both margins of the side, named with their texts
// and the dialog's unit (Factor 2.54: centimetres), and the page's side ("The top margin (99999
// in.) leaves no room to print: the page is 10.5 in. high.", "The top and bottom margins (6 in.
// and 6 in.) together leave no room to print: the page is 11.69 in. high."); empty when there is
// room, or the page is not known.
std::string PrintMarginsRefusal(const TPrintDialogValues& Values, double Factor, double PageWidth, double PageHeight);

// The controls filled from Settings. A specified side that is not above 0 shows the picture's
// physical side in the dialog's unit (pixels / resolution x Factor; a resolution below 1 counts
// as gDefaultDPIX / gDefaultDPIY).
TPrintDialogValues LoadPrintValues(const TIOPrintPreviewParams& Settings, double Factor, int32_t PictureWidth,
                                   int32_t PictureHeight, int32_t DpiX, int32_t DpiY);
// Settings from the controls: margins and gamma 1 and the specified size 6 x 4 where a text is no
// number; the size -1 x -1 unless the size is "Specified size". No button down keeps the stored
// position.
void SavePrintValues(const TPrintDialogValues& Values, TIOPrintPreviewParams& Settings);

// The margins and the specified size turned from inches into centimetres (ToCm) or back,
// written as PrintValueText does; the gamma stays.
void ConvertPrintValues(TPrintDialogValues& Values, bool ToCm);

}  // namespace velbrin
