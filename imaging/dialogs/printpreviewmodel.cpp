/*
 * Turns the texts and choices of the print dialogs into numbers and back. LoadPrintValues fills
 * the texts from the stored settings, StepPrintValue and ConvertPrintValues rewrite them, and
 * SavePrintValues and PrintPlacementOf read them out. A text holds at most four significant
 * digits, so a picture's size travels beside its text as an exact value, which counts for as long
 * as the text still matches it. PrintMarginsRefusal works from the same placement, so it judges
 * the margins in the inches that printing gets.
 */
#include "imaging/dialogs/printpreviewmodel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/core/vltext.h"
#include "imaging/core/vlview.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr int kPrecision = 4;
constexpr int kExponentDigits = 4;

// Digits without trailing zeros after the point, and without the point when nothing follows.
std::string TrimFraction(std::string Text) {
    // Without this test "100" would lose its own zeros and become "1".
    if (Text.find('.') == std::string::npos) return Text;
    while (!Text.empty() && Text.back() == '0') Text.pop_back();
    if (!Text.empty() && Text.back() == '.') Text.pop_back();
    return Text;
}

// Runs after TrimFraction, which looks for a point and would miss another separator.
std::string WithSeparator(std::string Text) {
    const char sep = plat::FormatSettings().DecimalSeparator;
    for (char& c : Text)
        if (c == '.') c = sep;
    return Text;
}

// Default stands in for a text that is no number, so each caller picks its own: 0 for a margin to
// print with, 1 for a margin to store.
double DialogValue(const std::string& Text, double Default) { return VLStrToFloatDef(plat::Trim(Text), Default); }

// The value of a size box: the exact value behind it while it shows that value's text.
double SizeValue(const std::string& Text, double Exact, double Default) {
    // A side of 3.33333 shows "3.333"; while the box still says that, 3.33333 comes back. Any
    // other text counts as typed.
    if (Exact > 0 && plat::Trim(Text) == PrintValueText(Exact)) return Exact;
    return DialogValue(Text, Default);
}

double PhysicalSide(int32_t Pixels, int32_t Dpi, int32_t DefaultDpi, double Factor) {
    // The divisor ends up at 1 or more, whatever the two resolutions are. 600 pixels at 300 dpi
    // with Factor 2.54 give 5.08.
    const int32_t dpi = Dpi >= 1 ? Dpi : (DefaultDpi >= 1 ? DefaultDpi : 1);
    return double(Pixels) / dpi * Factor;
}

}  // namespace

double PrintUnitFactor(TVLDialogsMeasureUnit Unit) {
    return Unit == vlduCm || Unit == vlduSelectableDefCm ? 2.54 : 1.0;
}

bool PrintUnitIsCm(TVLDialogsMeasureUnit Unit) { return Unit != vlduInches && Unit != vlduSelectableDefInches; }

std::string PrintValueText(double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    // Zero is also below 0.00001, so without this line it would come out as "0E+0000".
    if (Value == 0) return "0";
    // Rounded to the precision first: the exponent is that of the rounded number.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", kPrecision - 1, Value);
    const std::string sci(buf);
    const size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    // 9999.6 rounds to 1.000e+04, so its exponent is 4 and the text is "1E+0004", although the
    // number itself has four digits before the point.
    if (exponent >= kPrecision || std::fabs(Value) < 0.00001) {
        std::string out = TrimFraction(sci.substr(0, e)) + "E" + (exponent < 0 ? "-" : "+");
        std::string digits = std::to_string(std::abs(exponent));
        if (digits.size() < size_t(kExponentDigits)) digits.insert(0, size_t(kExponentDigits) - digits.size(), '0');
        return WithSeparator(out + digits);
    }
    // The decimals fill up to four significant digits: 12.346 has exponent 1 and gets two,
    // "12.35"; 0.001234 has exponent -3 and gets six. Values here stay below 10000 with at most
    // eight decimals, which fits buf.
    std::snprintf(buf, sizeof buf, "%.*f", std::max(kPrecision - 1 - exponent, 0), Value);
    return WithSeparator(TrimFraction(buf));
}

std::string StepPrintValue(const std::string& Text, double Step) {
    double v = DialogValue(Text, 0) + Step;
    // NaN fails v >= 0, so the negated test catches it where v < 0 would let it through.
    if (!(v >= 0)) v = 0;  // also for a text that held no finite number
    return PrintValueText(v);
}

TVLVerticalPos PrintVerticalPos(int32_t Button) {
    if (Button >= 0 && Button <= 2) return vlvpTOP;
    if (Button >= 6 && Button <= 8) return vlvpBOTTOM;
    return vlvpCENTER;
}

TVLHorizontalPos PrintHorizontalPos(int32_t Button) {
    // The range is tested first because 9 % 3 is 0 and would read as left.
    if (Button < 0 || Button > 8) return vlhpCENTER;
    if (Button % 3 == 0) return vlhpLEFT;
    if (Button % 3 == 2) return vlhpRIGHT;
    return vlhpCENTER;
}

TVLSize PrintSizeOf(int32_t Index) {
    return Index >= vlsNORMAL && Index <= vlsSPECIFIEDSIZE ? static_cast<TVLSize>(Index) : vlsFITTOPAGE;
}

std::string PrintMarginsRefusal(const TPrintDialogValues& Values, double Factor, double PageWidth, double PageHeight) {
    // An unknown page refuses nothing.
    if (PageWidth <= 0 || PageHeight <= 0) return {};
    const TPrintPlacement P = PrintPlacementOf(Values, Factor, true);
    // PrintUnitFactor returns exactly 1.0 or 2.54, so comparing with == is exact here.
    const std::string Unit = Factor == 1 ? " in." : " cm";
    auto Text = [&](const std::string& Margin) { return plat::Trim(Margin) + Unit; };
    // A margin that alone takes the whole side is named alone; else both margins of the side are,
    // which together leave no room.
    auto Refusal = [&](const char* First, const std::string& FirstText, double FirstMargin, const char* Second,
                       const std::string& SecondText, double SecondMargin, double Side, const char* Extent) {
        // The page is in inches and the quoted margins are in the dialog's unit, so the side is
        // converted: 10 inches read "25.4 cm".
        const std::string Page = ": the page is " + PrintValueText(Side * Factor) + Unit + " " + Extent + ".";
        if (FirstMargin >= Side || SecondMargin >= Side) {
            // When each margin alone takes the side, the larger one is named, and the first on a
            // tie.
            const bool FirstAlone = FirstMargin >= SecondMargin;
            return std::string("The ") + (FirstAlone ? First : Second) + " margin (" +
                   Text(FirstAlone ? FirstText : SecondText) + ") leaves no room to print" + Page;
        }
        return std::string("The ") + First + " and " + Second + " margins (" + Text(FirstText) + " and " +
               Text(SecondText) + ") together leave no room to print" + Page;
    };
    // Margins that add up to exactly the side leave no room either. Height is judged first, so a
    // page that fails both ways reports top and bottom.
    if (P.MarginTop + P.MarginBottom >= PageHeight)
        return Refusal("top", Values.Top, P.MarginTop, "bottom", Values.Bottom, P.MarginBottom, PageHeight, "high");
    if (P.MarginLeft + P.MarginRight >= PageWidth)
        return Refusal("left", Values.Left, P.MarginLeft, "right", Values.Right, P.MarginRight, PageWidth, "wide");
    return {};
}

TPrintPlacement PrintPlacementOf(const TPrintDialogValues& Values, double Factor, bool ZeroSizeToMinimum) {
    TPrintPlacement p;
    p.MarginLeft = DialogValue(Values.Left, 0) / Factor;
    p.MarginTop = DialogValue(Values.Top, 0) / Factor;
    p.MarginRight = DialogValue(Values.Right, 0) / Factor;
    p.MarginBottom = DialogValue(Values.Bottom, 0) / Factor;
    // The fallback of 1 is in the dialog's unit and is divided too: in centimetres an unreadable
    // size prints at 1 / 2.54 inch.
    p.SpecWidth = SizeValue(Values.Width, Values.ExactWidth, 1) / Factor;
    p.SpecHeight = SizeValue(Values.Height, Values.ExactHeight, 1) / Factor;
    if (ZeroSizeToMinimum) {
        if (p.SpecWidth == 0) p.SpecWidth = 0.001;
        if (p.SpecHeight == 0) p.SpecHeight = 0.001;
    }
    p.Gamma = DialogValue(Values.Gamma, 1);
    p.VerticalPos = PrintVerticalPos(Values.Position);
    p.HorizontalPos = PrintHorizontalPos(Values.Position);
    p.Size = PrintSizeOf(Values.SizeIndex);
    return p;
}

TPrintDialogValues LoadPrintValues(const TIOPrintPreviewParams& Settings, double Factor, int32_t PictureWidth,
                                   int32_t PictureHeight, int32_t DpiX, int32_t DpiY) {
    TPrintDialogValues v;
    v.Top = PrintValueText(Settings.MarginTop);
    v.Left = PrintValueText(Settings.MarginLeft);
    v.Right = PrintValueText(Settings.MarginRight);
    v.Bottom = PrintValueText(Settings.MarginBottom);
    v.Gamma = PrintValueText(Settings.Gamma);
    v.Position = Settings.Position <= ppBottomRight ? Settings.Position : ppCenter;
    // A stored size beyond the list shows no choice; PrintSizeOf later reads that -1 as fit to
    // page.
    v.SizeIndex = Settings.Size <= psSpecifiedSize ? Settings.Size : -1;
    v.ExactWidth = Settings.Width > 0 ? Settings.Width : PhysicalSide(PictureWidth, DpiX, gDefaultDPIX, Factor);
    v.ExactHeight = Settings.Height > 0 ? Settings.Height : PhysicalSide(PictureHeight, DpiY, gDefaultDPIY, Factor);
    // The texts must come from PrintValueText, as SizeValue compares with its output to tell an
    // untouched box.
    v.Width = PrintValueText(v.ExactWidth);
    v.Height = PrintValueText(v.ExactHeight);
    return v;
}

void SavePrintValues(const TPrintDialogValues& Values, TIOPrintPreviewParams& Settings) {
    Settings.MarginTop = DialogValue(Values.Top, 1);
    Settings.MarginLeft = DialogValue(Values.Left, 1);
    Settings.MarginRight = DialogValue(Values.Right, 1);
    Settings.MarginBottom = DialogValue(Values.Bottom, 1);
    Settings.Gamma = DialogValue(Values.Gamma, 1);
    if (Values.Position >= ppTopLeft && Values.Position <= ppBottomRight)
        Settings.Position = static_cast<TIOPrintPreviewPosition>(Values.Position);
    // The cast relies on TVLSize and TIOPrintPreviewSize numbering the modes alike.
    Settings.Size = static_cast<TIOPrintPreviewSize>(PrintSizeOf(Values.SizeIndex));
    if (Settings.Size == psSpecifiedSize) {
        Settings.Width = SizeValue(Values.Width, Values.ExactWidth, 6);
        Settings.Height = SizeValue(Values.Height, Values.ExactHeight, 4);
    } else {
        // Being below 0, -1 makes LoadPrintValues show the picture's own size next time.
        Settings.Width = -1;
        Settings.Height = -1;
    }
}

void ConvertPrintValues(TPrintDialogValues& Values, bool ToCm) {
    const double k = ToCm ? 2.54 : 0.3937007874015748;
    const auto convert = [k](std::string& Text, double Default) {
        Text = PrintValueText(DialogValue(Text, Default) * k);
    };
    convert(Values.Top, 1);
    convert(Values.Left, 1);
    convert(Values.Right, 1);
    convert(Values.Bottom, 1);
    const auto convertSize = [k, &convert](std::string& Text, double& Exact, double Default) {
        const bool exact = Exact > 0 && plat::Trim(Text) == PrintValueText(Exact);
        if (exact) {
            // The exact value and its text change together, so the box still counts as untouched
            // afterwards and the rounding of the old text does not enter the new one.
            Exact *= k;
            Text = PrintValueText(Exact);
        } else {
            convert(Text, Default);
        }
    };
    convertSize(Values.Width, Values.ExactWidth, 6);
    convertSize(Values.Height, Values.ExactHeight, 4);
}

}  // namespace velbrin
