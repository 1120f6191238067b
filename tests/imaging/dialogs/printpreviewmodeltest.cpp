// The print dialogs' values without their controls: the number texts, the up-down steps, the
// button and list choices as the print methods take them, the unit factor, and the settings
// loaded, stored and converted between inches and centimetres.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/vlview.h"
#include "imaging/dialogs/printpreviewmodel.h"
#include "platform/rtl/sysutils.h"

using namespace velbrin;

TEST(PrintPreviewModel, ValueTexts) {
    const std::vector<std::pair<double, std::string>> cases{
        {1, "1"},
        {2.54, "2.54"},
        {6 * 2.54, "15.24"},
        {1 / 2.54, "0.3937"},
        {0.001, "0.001"},
        {-0.5, "-0.5"},
        {0, "0"},
        {1234.56, "1235"},
        {9999.6, "1E+0004"},  // rounds up to five digits before the point
        {12346, "1.235E+0004"},
        {0.000001, "1E-0006"},
        {1.01, "1.01"},
        {3.0000001, "3"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(PrintValueText(value), text) << value;

    // The decimal separator is the platform's.
    const char saved = plat::FormatSettings().DecimalSeparator;
    plat::FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(PrintValueText(2.54), "2,54");
    EXPECT_EQ(StepPrintValue("2,5", 0.01), "2,51");
    plat::FormatSettings().DecimalSeparator = saved;
}

TEST(PrintPreviewModel, UpDownSteps) {
    struct Case {
        const char* text;
        double step;
        const char* result;
    };
    const std::vector<Case> cases{
        {"1", 0.01, "1.01"},    {"1", -0.01, "0.99"},        {"0.005", -0.01, "0"},  // never negative
        {"0", -0.01, "0"},      {"abc", 0.01, "0.01"},       {"", 0.1, "0.1"},       // no number counts as 0
        {"1", 0.1, "1.1"},      {"0.05", -0.1, "0"},         {" 2.5 ", 0.01, "2.51"},
        {"9999", 0.01, "9999"}, {"9999.9", 0.01, "1E+0004"}, {"-3", 0.01, "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(StepPrintValue(c.text, c.step), c.result) << c.text << " " << c.step;
}

TEST(PrintPreviewModel, ButtonsAndSizeList) {
    const TVLVerticalPos v[9] = {vlvpTOP,    vlvpTOP,    vlvpTOP,    vlvpCENTER, vlvpCENTER,
                                 vlvpCENTER, vlvpBOTTOM, vlvpBOTTOM, vlvpBOTTOM};
    const TVLHorizontalPos h[9] = {vlhpLEFT,  vlhpCENTER, vlhpRIGHT,  vlhpLEFT, vlhpCENTER,
                                   vlhpRIGHT, vlhpLEFT,   vlhpCENTER, vlhpRIGHT};
    for (int b = 0; b < 9; ++b) {
        EXPECT_EQ(PrintVerticalPos(b), v[b]) << b;
        EXPECT_EQ(PrintHorizontalPos(b), h[b]) << b;
    }
    for (int b : {-1, 9, 100}) {
        EXPECT_EQ(PrintVerticalPos(b), vlvpCENTER) << b;
        EXPECT_EQ(PrintHorizontalPos(b), vlhpCENTER) << b;
    }
    EXPECT_EQ(PrintSizeOf(0), vlsNORMAL);
    EXPECT_EQ(PrintSizeOf(2), vlsFITTOPAGESTRETCH);
    EXPECT_EQ(PrintSizeOf(3), vlsSPECIFIEDSIZE);
    EXPECT_EQ(PrintSizeOf(-1), vlsFITTOPAGE);
    EXPECT_EQ(PrintSizeOf(4), vlsFITTOPAGE);
}

TEST(PrintPreviewModel, UnitFactor) {
    EXPECT_EQ(PrintUnitFactor(vlduInches), 1.0);
    EXPECT_EQ(PrintUnitFactor(vlduSelectableDefInches), 1.0);
    EXPECT_EQ(PrintUnitFactor(vlduCm), 2.54);
    EXPECT_EQ(PrintUnitFactor(vlduSelectableDefCm), 2.54);
    EXPECT_FALSE(PrintUnitIsCm(vlduInches));
    EXPECT_FALSE(PrintUnitIsCm(vlduSelectableDefInches));
    EXPECT_TRUE(PrintUnitIsCm(vlduCm));
    EXPECT_TRUE(PrintUnitIsCm(vlduSelectableDefCm));
}

TEST(PrintPreviewModel, PlacementInInches) {
    TPrintDialogValues v;
    v.Top = "2.54";
    v.Left = "5.08";
    v.Right = "x";  // no number: no margin
    v.Bottom = "0";
    v.Width = "0";
    v.Height = "";
    v.Gamma = "2.54";
    v.Position = 8;
    v.SizeIndex = 3;
    TPrintPlacement p = PrintPlacementOf(v, 2.54, true);
    EXPECT_DOUBLE_EQ(p.MarginTop, 1);  // 2.54 cm is one inch
    EXPECT_DOUBLE_EQ(p.MarginLeft, 2);
    EXPECT_EQ(p.MarginRight, 0);
    EXPECT_EQ(p.MarginBottom, 0);
    EXPECT_EQ(p.SpecWidth, 0.001);             // a width of 0 reaches the printing as 0.001 inch
    EXPECT_DOUBLE_EQ(p.SpecHeight, 1 / 2.54);  // no number: 1 in the dialog's unit
    EXPECT_EQ(p.Gamma, 2.54);                  // never converted
    EXPECT_EQ(p.VerticalPos, vlvpBOTTOM);
    EXPECT_EQ(p.HorizontalPos, vlhpRIGHT);
    EXPECT_EQ(p.Size, vlsSPECIFIEDSIZE);
    // The multi-picture dialog passes a width of 0 on.
    p = PrintPlacementOf(v, 2.54, false);
    EXPECT_EQ(p.SpecWidth, 0);
    v.Gamma = "?";
    v.Position = -1;
    v.SizeIndex = -1;
    p = PrintPlacementOf(v, 1, true);
    EXPECT_EQ(p.Gamma, 1);
    EXPECT_EQ(p.VerticalPos, vlvpCENTER);
    EXPECT_EQ(p.HorizontalPos, vlhpCENTER);
    EXPECT_EQ(p.Size, vlsFITTOPAGE);
}

TEST(PrintPreviewModel, LoadShowsStoredValuesOrThePicturesPhysicalSize) {
    TIOPrintPreviewParams s;
    s.MarginTop = 0.5;
    s.MarginLeft = 1.25;
    s.MarginRight = 2;
    s.MarginBottom = 0;
    s.Gamma = 1.8;
    s.Position = ppBottomLeft;
    s.Size = psNormal;
    TPrintDialogValues v = LoadPrintValues(s, 1, 900, 600, 300, 150);
    EXPECT_EQ(v.Top, "0.5");
    EXPECT_EQ(v.Left, "1.25");
    EXPECT_EQ(v.Right, "2");
    EXPECT_EQ(v.Bottom, "0");
    EXPECT_EQ(v.Gamma, "1.8");
    EXPECT_EQ(v.Position, ppBottomLeft);
    EXPECT_EQ(v.SizeIndex, psNormal);
    EXPECT_EQ(v.Width, "3");  // width -1: 900 pixels at 300 dpi
    EXPECT_EQ(v.Height, "4");
    v = LoadPrintValues(s, 2.54, 900, 600, 300, 150);
    EXPECT_EQ(v.Width, "7.62");
    EXPECT_EQ(v.Height, "10.16");
    EXPECT_EQ(v.Top, "0.5");  // the stored values are in the dialog's unit already
    // A resolution that is not known counts as the default.
    v = LoadPrintValues(s, 1, 900, 600, 0, -5);
    EXPECT_EQ(v.Width, PrintValueText(900.0 / gDefaultDPIX));
    EXPECT_EQ(v.Height, PrintValueText(600.0 / gDefaultDPIY));
    s.Width = 5;
    s.Height = 2.5;
    s.Size = psSpecifiedSize;
    v = LoadPrintValues(s, 2.54, 900, 600, 300, 300);
    EXPECT_EQ(v.Width, "5");
    EXPECT_EQ(v.Height, "2.5");
    EXPECT_EQ(v.SizeIndex, psSpecifiedSize);
}

TEST(PrintPreviewModel, SaveWithDefaultsForTextsThatAreNoNumbers) {
    TIOPrintPreviewParams s;
    TPrintDialogValues v;
    v.Top = "0.25";
    v.Left = "a";
    v.Right = "";
    v.Bottom = "3";
    v.Gamma = "-";
    v.Width = "b";
    v.Height = "7";
    v.Position = 2;
    v.SizeIndex = 3;
    SavePrintValues(v, s);
    EXPECT_EQ(s.MarginTop, 0.25);
    EXPECT_EQ(s.MarginLeft, 1);
    EXPECT_EQ(s.MarginRight, 1);
    EXPECT_EQ(s.MarginBottom, 3);
    EXPECT_EQ(s.Gamma, 1);
    EXPECT_EQ(s.Width, 6);
    EXPECT_EQ(s.Height, 7);
    EXPECT_EQ(s.Position, ppTopRight);
    EXPECT_EQ(s.Size, psSpecifiedSize);
    // Any other size forgets the specified one; no button down keeps the position.
    v.SizeIndex = 0;
    v.Position = -1;
    SavePrintValues(v, s);
    EXPECT_EQ(s.Size, psNormal);
    EXPECT_EQ(s.Width, -1);
    EXPECT_EQ(s.Height, -1);
    EXPECT_EQ(s.Position, ppTopRight);
}

TEST(PrintPreviewModel, UnitSwitchConvertsMarginsAndSizeButNotGamma) {
    TPrintDialogValues v;  // margins 1, 6 x 4, gamma 1
    v.Gamma = "2.2";
    ConvertPrintValues(v, true);
    for (const std::string* t : {&v.Top, &v.Left, &v.Right, &v.Bottom}) EXPECT_EQ(*t, "2.54");
    EXPECT_EQ(v.Width, "15.24");
    EXPECT_EQ(v.Height, "10.16");
    EXPECT_EQ(v.Gamma, "2.2");
    ConvertPrintValues(v, false);
    for (const std::string* t : {&v.Top, &v.Left, &v.Right, &v.Bottom}) EXPECT_EQ(*t, "1");
    EXPECT_EQ(v.Width, "6");
    EXPECT_EQ(v.Height, "4");
    v.Top = "x";  // no number: the field's default
    ConvertPrintValues(v, true);
    EXPECT_EQ(v.Top, "2.54");
}
