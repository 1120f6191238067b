// The single-picture print dialogs opened by the I/O component's DoPrintPreviewDialog: the page
// and the picture of the preview where the print geometry puts them for a table of settings, the
// settings stored by OK or the Close button and kept by Cancel or the menu's Close, the unit
// switch, the up-downs, and printing into a PDF file whose rendering shows the picture in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/printpreviewform.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/hints.h"
#include "platform/ui/printers.h"
#include "tests/imaging/dialogs/printgeometry.h"
#include "tests/support/focusmarks.h"
#include "tests/support/returnkey.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;
using namespace qmtest::printgeometry;

namespace {

// Answers the save dialog with a file name and remembers what it was asked.
struct FileAnswer : TDialogs {
    std::string Answer;
    TFileDialogParams Asked;
    int Calls = 0;
    TDialogs* Previous = nullptr;
    explicit FileAnswer(std::string Name) : Answer(std::move(Name)) { Previous = SetDialogs(this); }
    ~FileAnswer() override { SetDialogs(Previous); }
    int32_t MessageBox(const std::string&, const std::string&, uint32_t) override { return 1; }
    bool OpenFile(TFileDialogParams&) override { return false; }
    bool SaveFile(TFileDialogParams& P) override {
        ++Calls;
        Asked = P;
        if (Answer.empty()) return false;
        P.FileName = Answer;
        return true;
    }
    bool SelectFolder(const std::string&, std::string&) override { return false; }
};

class PrintDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPrintPreviewDialogs();
        Printer().SetPrinterIndex(0);
        Printer().SetFileName("");
        Printer().SetResolution(300);  // A4: 2480 x 3508 pixels
        io.PrinterResetOnPreview = false;
    }
    void TearDown() override {
        SetShowModalHandler(nullptr);
        VLCreatePrintPreviewDialog = nullptr;
        Printer().SetPrinterIndex(0);
        Printer().SetFileName("");
    }
    void Picture(int32_t W, int32_t H, int32_t Dpi) {
        io.GetVLBitmap()->Allocate(W, H, vl24RGB);
        io.GetVLBitmap()->Fill(plat::RGB(PictureRed, PictureGreen, PictureBlue));
        io.Params().SetDpiX(Dpi);
        io.Params().SetDpiY(Dpi);
    }
    template <class TForm>
    bool Run(TVLDialogType Type, const std::function<void(TForm&)>& User) {
        SetShowModalHandler([&User](plat::TForm& Form) { User(dynamic_cast<TForm&>(Form)); });
        return io.DoPrintPreviewDialog(Type, "job", false, "Print");
    }

    TVelbrinIO io{nullptr};
};

// The user's settings on a form: the texts of the edits, a position button and a size.
struct Settings {
    const char *Top, *Left, *Right, *Bottom, *Width, *Height;
    int Position;
    int Size;
};

void Enter(TfvlPrnFormBase& F, const Settings& S) {
    F.Edits[pdeTop]->SetText(S.Top);
    F.Edits[pdeLeft]->SetText(S.Left);
    F.Edits[pdeRight]->SetText(S.Right);
    F.Edits[pdeBottom]->SetText(S.Bottom);
    F.ComboBox1->SetItemIndex(S.Size);
    F.ComboBox1Change();
    F.Edits[pdeWidth]->SetText(S.Width);
    F.Edits[pdeHeight]->SetText(S.Height);
    F.PositionButtons[size_t(S.Position)]->Click();
}

struct PreviewCase {
    const char* name;
    TVLDialogsMeasureUnit unit;
    Settings settings;
    int32_t pictureWidth, pictureHeight, dpi;
    // The same settings in inches, as the print geometry takes them.
    Placement inches;
};

}  // namespace

TEST_F(PrintDialogs, PreviewShowsPageAndPictureWhereThePrintGeometryPutsThem) {
    const std::vector<PreviewCase> cases{
        {"normal size, centre",
         vlduInches,
         {"1", "1", "1", "1", "6", "4", 4, 0},
         600,
         300,
         300,
         {1, 1, 1, 1, vlvpCENTER, vlhpCENTER, vlsNORMAL, 0, 0}},
        {"fit to page, top left",
         vlduInches,
         {"1", "1", "1", "1", "6", "4", 0, 1},
         2000,
         1000,
         300,
         {1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsFITTOPAGE, 0, 0}},
        {"stretched, bottom right, four margins",
         vlduInches,
         {"0.5", "1", "1.5", "2", "6", "4", 8, 2},
         400,
         400,
         300,
         {0.5, 1, 1.5, 2, vlvpBOTTOM, vlhpRIGHT, vlsFITTOPAGESTRETCH, 0, 0}},
        {"specified size, top right",
         vlduInches,
         {"1", "1", "1", "1", "3", "2", 2, 3},
         300,
         300,
         300,
         {1, 1, 1, 1, vlvpTOP, vlhpRIGHT, vlsSPECIFIEDSIZE, 3, 2}},
        {"centimetres, bottom centre",
         vlduCm,
         {"2.54", "2.54", "2.54", "2.54", "5.08", "2.54", 7, 3},
         300,
         300,
         300,
         {1, 1, 1, 1, vlvpBOTTOM, vlhpCENTER, vlsSPECIFIEDSIZE, 2, 1}},
        {"fit without margins, centre left",
         vlduInches,
         {"0", "0", "0", "0", "6", "4", 3, 1},
         500,
         1500,
         150,
         {0, 0, 0, 0, vlvpCENTER, vlhpLEFT, vlsFITTOPAGE, 0, 0}},
        {"normal at 150 dpi, bottom left",
         vlduInches,
         {"0.25", "0.25", "0.25", "0.25", "6", "4", 6, 0},
         900,
         600,
         150,
         {0.25, 0.25, 0.25, 0.25, vlvpBOTTOM, vlhpLEFT, vlsNORMAL, 0, 0}},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Picture(c.pictureWidth, c.pictureHeight, c.dpi);
        io.SetDialogsMeasureUnit(c.unit);
        Box shown, expected;
        int32_t pageW = 0, pageH = 0, expectedW = 0, expectedH = 0;
        const bool ok = Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
            Enter(F, c.settings);
            TVLBitmap& page = *F.VelbrinView1->GetVLBitmap();
            pageW = page.GetWidth();
            pageH = page.GetHeight();
            shown = FindPicture(page);
            const Geometry g = PreviewGeometry(F.VelbrinView1->ClientWidth(), F.VelbrinView1->ClientHeight(),
                                               Printer().PageWidth(), Printer().PageHeight(), Printer().Resolution(),
                                               c.pictureWidth, c.pictureHeight, c.dpi, c.inches);
            expectedW = g.PageWidth;
            expectedH = g.PageHeight;
            expected = g.Picture.Clipped(g.PageWidth, g.PageHeight);
            F.Button2->Click();
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(pageW, expectedW);
        EXPECT_EQ(pageH, expectedH);
        EXPECT_EQ(shown, expected);
    }
    io.SetDialogsMeasureUnit(vlduInches);
}

TEST_F(PrintDialogs, OkStoresTheSettingsCancelKeepsThem) {
    Picture(900, 600, 300);
    FileAnswer answer("");  // the PDF file choice is cancelled: nothing printed, the dialog stays
    bool stayed = false;
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_EQ(F.Edits[pdeWidth]->Text(), "3");  // width -1: 900 pixels at 300 dpi
        EXPECT_EQ(F.Edits[pdeHeight]->Text(), "2");
        EXPECT_EQ(F.ComboBox1->ItemIndex(), int(vlsFITTOPAGE));
        EXPECT_FALSE(F.Edits[pdeWidth]->Visible());
        Enter(F, {"0.5", "0.75", "1", "1.25", "4", "3", 6, 3});
        EXPECT_TRUE(F.Edits[pdeWidth]->Visible());
        F.Edits[pdeGamma]->SetText("1.8");
        F.Button1->Click();
        stayed = F.ModalResult() == mrNone;
        F.Button2->Click();
    }));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(answer.Calls, 1);
    EXPECT_EQ(answer.Asked.DefaultExt, "pdf");
    EXPECT_EQ(answer.Asked.FileName, "job.pdf");
    const TIOPrintPreviewParams& s = io.PrintSettings();
    EXPECT_EQ(s.MarginTop, 0.5);  // OK stored them before printing
    EXPECT_EQ(s.MarginLeft, 0.75);
    EXPECT_EQ(s.MarginRight, 1);
    EXPECT_EQ(s.MarginBottom, 1.25);
    EXPECT_EQ(s.Position, ppBottomLeft);
    EXPECT_EQ(s.Size, psSpecifiedSize);
    EXPECT_EQ(s.Width, 4);
    EXPECT_EQ(s.Height, 3);
    EXPECT_EQ(s.Gamma, 1.8);

    // The next run shows them; Cancel keeps them.
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_EQ(F.Edits[pdeTop]->Text(), "0.5");
        EXPECT_EQ(F.Edits[pdeWidth]->Text(), "4");
        EXPECT_TRUE(F.PositionButtons[ppBottomLeft]->Down());
        EXPECT_EQ(F.ComboBox1->ItemIndex(), int(vlsSPECIFIEDSIZE));
        F.Edits[pdeTop]->SetText("3");
        F.Button2->Click();
    }));
    EXPECT_EQ(io.PrintSettings().MarginTop, 0.5);
}

TEST_F(PrintDialogs, UnitSwitchAndUpDowns) {
    Picture(600, 600, 300);
    io.SetDialogsMeasureUnit(vlduSelectableDefInches);
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_TRUE(F.GroupBoxes[5]->Visible());
        EXPECT_EQ(F.ComboBox2->ItemIndex(), 0);
        F.ComboBox1->SetItemIndex(vlsSPECIFIEDSIZE);
        F.ComboBox1Change();
        F.Edits[pdeWidth]->SetText("6");
        F.Edits[pdeGamma]->SetText("2.2");
        F.ComboBox2->SetItemIndex(1);
        F.ComboBox2Change();
        EXPECT_EQ(F.MeasureUnit, vlduSelectableDefCm);
        for (size_t i = pdeTop; i <= pdeBottom; ++i) EXPECT_EQ(F.Edits[i]->Text(), "2.54");
        EXPECT_EQ(F.Edits[pdeWidth]->Text(), "15.24");
        EXPECT_EQ(F.Edits[pdeGamma]->Text(), "2.2");  // the gamma is no length
        EXPECT_EQ(F.Labels[6]->Caption(), "cm");
        EXPECT_EQ(F.GroupBoxes[0]->Caption(), " Margins (cm) ");
        EXPECT_DOUBLE_EQ(F.Placement().MarginTop, 1);
        // Up-downs: margins by 0.01 and never below 0, the gamma by 0.1.
        F.Edits[pdeTop]->SetText("0.005");
        F.UpDowns[pdeTop]->ClickButton(btPrev);
        EXPECT_EQ(F.Edits[pdeTop]->Text(), "0");
        F.UpDowns[pdeLeft]->ClickButton(btNext);
        EXPECT_EQ(F.Edits[pdeLeft]->Text(), "2.55");
        F.UpDowns[pdeGamma]->ClickButton(btPrev);
        EXPECT_EQ(F.Edits[pdeGamma]->Text(), "2.1");
        // A width of 0 reaches the printing as 0.001 inch.
        F.Edits[pdeWidth]->SetText("0");
        EXPECT_EQ(F.Placement().SpecWidth, 0.001);
        F.Button2->Click();
    }));
    // Fixed units show no unit choice.
    io.SetDialogsMeasureUnit(vlduCm);
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_FALSE(F.GroupBoxes[5]->Visible());
        EXPECT_EQ(F.Labels[7]->Caption(), "cm");
        F.Button2->Click();
    }));
    io.SetDialogsMeasureUnit(vlduInches);
}

// Typing into the number boxes of both forms: digits and one decimal point stay, anything else
// is refused; the Up and Down keys step as the arrows beside the box do.
TEST_F(PrintDialogs, NumberBoxesTakeOnlyNumbersAndTheArrowKeysStepThem) {
    Picture(600, 600, 300);
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case typing[] = {{"abc", ""},       {"1.5", "1.5"},        {"2,25", "2,25"},    {"-3", "3"},
                           {"1.2.3", "1.23"}, {"0.12345", "0.1234"}, {"123456", "12345"}, {"4e2", "42"}};
    auto check = [&](TfvlPrnFormBase& F) {
        for (size_t box : {size_t(0), size_t(3), size_t(6)}) {
            SCOPED_TRACE(box);
            for (const Case& c : typing) {
                F.Edits[box]->SetText("");
                SendText(*F.Edits[box], c.typed);
                EXPECT_EQ(F.Edits[box]->Text(), c.kept) << c.typed;
            }
        }
        F.Edits[pdeTop]->SetText("1.5");
        SendKey(*F.Edits[pdeTop], VK_UP);
        EXPECT_EQ(F.Edits[pdeTop]->Text(), "1.51");
        SendKey(*F.Edits[pdeTop], VK_DOWN);
        SendKey(*F.Edits[pdeTop], VK_DOWN);
        EXPECT_EQ(F.Edits[pdeTop]->Text(), "1.49");
        F.Edits[pdeGamma]->SetText("1");
        SendKey(*F.Edits[pdeGamma], VK_DOWN);
        EXPECT_EQ(F.Edits[pdeGamma]->Text(), "0.9") << "the gamma by 0.1";
        EXPECT_DOUBLE_EQ(F.Placement().MarginTop, 1.49) << "the preview takes the stepped value";
    };
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        check(F);
        F.Button2->Click();
    }));
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        check(F);
        F.SetModalResult(mrOk);
    }));
}

TEST_F(PrintDialogs, PreviewWindowClosesWithOrWithoutStoring) {
    Picture(600, 400, 300);
    // The menu's Close keeps the stored settings.
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        EXPECT_GT(F.VelbrinView1->GetVLBitmap()->GetWidth(), 100);  // the page is shown
        F.Edits[pdeTop]->SetText("2");
        F.CloseItem->Click();
    }));
    EXPECT_EQ(io.PrintSettings().MarginTop, 1);
    // The Close button stores them.
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        F.Edits[pdeTop]->SetText("2");
        F.PositionButtons[ppTopRight]->Click();
        F.SpeedButton12->Click();
    }));
    EXPECT_EQ(io.PrintSettings().MarginTop, 2);
    EXPECT_EQ(io.PrintSettings().Position, ppTopRight);
    // Below 100 x 100 pixels the window previews nothing.
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        F.SetBounds(0, 0, 90, 90);
        TVLBitmap& page = *F.VelbrinView1->GetVLBitmap();
        const Box before = FindPicture(page);
        const int32_t width = page.GetWidth();
        F.Edits[pdeTop]->SetText("4");
        EXPECT_EQ(FindPicture(*F.VelbrinView1->GetVLBitmap()), before);
        EXPECT_EQ(F.VelbrinView1->GetVLBitmap()->GetWidth(), width);
        F.CloseItem->Click();
    }));
}

struct PdfCase {
    const char* name;
    TVLDialogType type;
    TVLDialogsMeasureUnit unit;
    Settings settings;
    int32_t pictureWidth, pictureHeight, dpi;
    Box expected;  // on the page rendered at the printer's 100 dpi
};

TEST_F(PrintDialogs, PrintingWritesThePictureIntoThePdfWhereThePageSettingsPutIt) {
    if (!qmtest::ToolAvailable("pdftoppm") || !qmtest::ToolAvailable("pdfimages")) GTEST_SKIP() << "poppler-utils";
    Printer().SetResolution(100);  // A4: 827 x 1169 pixels
    const std::vector<PdfCase> cases{
        // 1.2 x 0.8 inches at the bottom right inside margins of 1 inch: (1 + 6.27 - 1.2, 1 + 9.69 - 0.8).
        {"dialog, normal size, bottom right",
         vldtDialog,
         vlduInches,
         {"1", "1", "1", "1", "6", "4", 8, 0},
         120,
         80,
         100,
         {607, 989, 120, 80}},
        // 2 x 1 inches at the top left inside margins of 2.54 cm.
        {"dialog, centimetres, specified size",
         vldtDialog,
         vlduCm,
         {"2.54", "2.54", "2.54", "2.54", "5.08", "2.54", 0, 3},
         50,
         40,
         100,
         {100, 100, 200, 100}},
        // The page inside margins of 1.5 inches, by the window's Print button.
        {"window, stretched",
         vldtMaxi,
         vlduInches,
         {"1.5", "1.5", "1.5", "1.5", "6", "4", 4, 2},
         30,
         30,
         100,
         {150, 150, 527, 869}},
    };
    for (const PdfCase& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempDir dir;
        const std::string pdf = dir.File("page.pdf");
        FileAnswer answer(pdf);
        Picture(c.pictureWidth, c.pictureHeight, c.dpi);
        io.SetDialogsMeasureUnit(c.unit);
        SetShowModalHandler([&](plat::TForm& Form) {
            auto& F = dynamic_cast<TfvlPrnFormBase&>(Form);
            Enter(F, c.settings);
            if (auto* dialog = dynamic_cast<TfvlPrnForm2*>(&F)) {
                dialog->Button1->Click();  // stores, prints and closes
            } else {
                auto& window = dynamic_cast<TfvlPrnForm1&>(F);
                window.SpeedButton11->Click();
                window.CloseItem->Click();
            }
        });
        EXPECT_TRUE(io.DoPrintPreviewDialog(c.type, "job", false, "Print"));
        EXPECT_EQ(answer.Calls, 1);
        EXPECT_FALSE(Printer().Printing());

        std::string list;
        ASSERT_EQ(qmtest::RunCommand("pdfimages -list " + pdf, &list), 0);
        // One picture at its own pixel size (page, number, type, width, height, ...).
        std::istringstream lines(list);
        std::string line;
        std::vector<std::pair<int, int>> images;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            int pageNo = 0, num = 0, width = 0, height = 0;
            std::string type;
            if (fields >> pageNo >> num >> type >> width >> height) images.emplace_back(width, height);
        }
        ASSERT_EQ(images.size(), 1u) << list;
        EXPECT_EQ(images[0], std::make_pair(c.pictureWidth, c.pictureHeight));
        ASSERT_EQ(qmtest::RunCommand("pdftoppm -r 100 -singlefile " + pdf + " " + dir.File("page")), 0);
        TVLBitmap page;
        ReadPpm(dir.File("page.ppm"), page);
        ASSERT_EQ(page.GetWidth(), 827);
        ASSERT_NEAR(page.GetHeight(), 1169, 1);
        const Box found = FindPicture(page);
        EXPECT_NEAR(found.Left, c.expected.Left, 1);
        EXPECT_NEAR(found.Top, c.expected.Top, 1);
        EXPECT_NEAR(found.Width, c.expected.Width, 1);
        EXPECT_NEAR(found.Height, c.expected.Height, 1);
    }
    io.SetDialogsMeasureUnit(vlduInches);
}

TEST_F(PrintDialogs, AnnotationsArePrintedOnlyWhenAskedFor) {
    Picture(300, 300, 100);
    TVelbrinVect objects;
    const int32_t h = objects.AddNewObject(vlkBOX, TRect{0, 0, 300, 150}, plat::RGB(0, 0, 255));
    objects.GetObj(h)->BrushStyle = velbrin::bsSolid;
    objects.GetObj(h)->BrushColor = plat::RGB(0, 0, 255);
    io.Params().GetImagingAnnot().CopyFromTVelbrinVect(objects);
    const auto blue = [](TVLBitmap& B) {
        int n = 0;
        for (int32_t y = 0; y < B.GetHeight(); ++y)
            for (int32_t x = 0; x < B.GetWidth(); ++x) {
                const TRGB p = B.GetPixels_vl24RGB(x, y);
                n += p.b > 200 && p.r < 60 && p.g < 60;
            }
        return n;
    };
    for (const bool annotations : {false, true}) {
        SCOPED_TRACE(annotations);
        SetShowModalHandler([&](plat::TForm& Form) {
            auto& F = dynamic_cast<TfvlPrnForm2&>(Form);
            TVLBitmap& page = *F.VelbrinView1->GetVLBitmap();
            const Box picture = FindPicture(page);
            EXPECT_GT(picture.Width, 20);
            // The mark covers the upper half of the picture.
            EXPECT_EQ(blue(page) > picture.Width * picture.Height / 3, annotations);
            F.Button2->Click();
        });
        EXPECT_FALSE(io.DoPrintPreviewDialog(vldtDialog, "job", annotations, "Print"));
    }
    // The component's own picture stays as it was.
    EXPECT_EQ(blue(*io.GetVLBitmap()), 0);
}

TEST_F(PrintDialogs, AFailedJobEndsUnfinishedSoThatTheNextCanStart) {
    qmtest::TempDir dir;
    {
        // A file that cannot be made: the printer refuses the job.
        FileAnswer answer(dir.File("missing/page.pdf"));
        EXPECT_THROW(VLRunPrintJob("job", [](TPrinter&) {}), EPrinter);
        EXPECT_FALSE(Printer().Printing());
    }
    {
        // A failure while drawing: the job ends and its file goes.
        FileAnswer answer(dir.File("page.pdf"));
        EXPECT_THROW(VLRunPrintJob("job", [](TPrinter&) { throw EPrinter("out of paper"); }), EPrinter);
        EXPECT_FALSE(Printer().Printing());
        EXPECT_FALSE(std::filesystem::exists(dir.File("page.pdf")));
        // The next job prints.
        bool drawn = false;
        EXPECT_TRUE(VLRunPrintJob("job", [&](TPrinter& P) { drawn = P.Canvas() != nullptr; }));
        EXPECT_TRUE(drawn);
        EXPECT_TRUE(std::filesystem::exists(dir.File("page.pdf")));
        EXPECT_EQ(Printer().Title(), "job");
    }
}

TEST_F(PrintDialogs, LabelledInTheComponentsLanguage) {
    Picture(300, 300, 300);
    io.SetMsgLanguage(msGerman);
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_EQ(F.Caption(), "Print");  // the caller's caption comes last
        EXPECT_EQ(F.GroupBoxes[0]->Caption(), " Ränder (" + vlmsg(VLMSG_INCHES, msGerman) + ") ");
        EXPECT_EQ(F.Labels[0]->Caption(), vlmsg(VLMSG_TOP, msGerman));
        EXPECT_EQ(F.Button4->Caption(), vlmsg(VLMSG_PRINTSETUP, msGerman) + "...");
        EXPECT_EQ(F.ComboBox1->Items(1), vlmsg(VLMSG_FITTOPAGE, msGerman));
        EXPECT_EQ(F.ComboBox1->ItemIndex(), int(vlsFITTOPAGE));
        F.Button2->Click();
    }));
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        EXPECT_EQ(F.CloseItem->Caption(), "Schließen");
        EXPECT_EQ(ControlHint(*F.Edits[pdeTop]), "Oberer Rand");
        EXPECT_EQ(ControlHint(*F.ComboBox1), vlmsg(VLMSG_LOCATIONSIZE, msGerman));
        EXPECT_EQ(F.ComboBox1->Items(1), "Fit to page");  // the window's size list keeps its texts
        F.CloseItem->Click();
    }));
    io.SetMsgLanguage(msSystem);
}

TEST_F(PrintDialogs, NonsenseValuesNeitherCrashNorHang) {
    Picture(400, 300, 300);
    const std::vector<const char*> texts{"1e308", "-1e308", "nan", "inf", "-inf", "10000", "1e9", "-5", "0", "x"};
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        for (int size = 0; size < 4; ++size)
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(text) + " size " + std::to_string(size));
                Enter(F, {text, text, text, text, text, text, 4, size});
                Enter(F, {"1", "1", "1", "1", "0.01", text, 4, size});
                Enter(F, {"1", "1", "1", "1", text, "0.01", 4, size});
                F.Edits[pdeGamma]->SetText(text);
                F.UpDowns[pdeGamma]->ClickButton(btNext);
                F.Edits[pdeGamma]->SetText("1");
            }
        F.Button2->Click();
    }));
}

// "Specified size" starts from the picture's own size, shown rounded to four digits (640 pixels
// at 300 dpi show as 2.133 inches, 639.9 printer pixels): the picture still prints all its 640
// columns at 300 dpi, in inches and in centimetres, until the user changes the box.
TEST_F(PrintDialogs, ThePicturesOwnSizePrintsItsLastColumn) {
    for (const TVLDialogsMeasureUnit unit : {vlduInches, vlduCm}) {
        SCOPED_TRACE(unit == vlduCm ? "cm" : "inches");
        io.GetVLBitmap()->Allocate(640, 3, vl24RGB);
        io.GetVLBitmap()->Fill(plat::RGB(200, 0, 0));
        for (int32_t y = 0; y < 3; ++y) io.GetVLBitmap()->SetPixels_vl24RGB(639, y, TRGB{200, 0, 0});  // 640th blue
        io.Params().SetDpiX(300);
        io.Params().SetDpiY(300);
        io.SetDialogsMeasureUnit(unit);
        TPrintPlacement p;
        std::string shown;
        EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
            F.ComboBox1->SetItemIndex(vlsSPECIFIEDSIZE);
            F.ComboBox1Change();
            shown = F.Edits[pdeWidth]->Text();
            p = F.Placement();
            F.Button2->Click();
        }));
        EXPECT_EQ(shown, unit == vlduCm ? "5.419" : "2.133");
        plat::TBitmap page;
        page.SetPixelFormat(pf24bit);
        page.SetSize(700, 10);
        for (int32_t y = 0; y < page.Height(); ++y) std::fill_n(page.ScanLine(y), 3 * 700, uint8_t(255));
        io.PrintImageEx(page.Canvas(), 300, 300, 700 / 300.0, 10 / 300.0, 0, 0, 0, 0, vlvpTOP, vlhpLEFT, p.Size,
                        p.SpecWidth, p.SpecHeight, 1);
        const uint8_t* row = page.ScanLine(1);  // blue, green, red
        EXPECT_EQ(row[3 * 639 + 0], 200) << "the 640th column";
        EXPECT_EQ(row[3 * 639 + 2], 0);
        EXPECT_EQ(row[3 * 638 + 2], 200);
        EXPECT_EQ(row[3 * 640 + 1], 255) << "nothing beyond it";
    }
    io.SetDialogsMeasureUnit(vlduInches);
}

TEST_F(PrintDialogs, EnterPrintsFromTheDialogWhichTakesTheFontAndWindowsOpenOnTheScreen) {
    Picture(100, 100, 100);
    FileAnswer answer("");  // the PDF file's name is not given: nothing printed
    TLogFont font;
    font.lfFaceName = "DejaVu Serif";
    font.lfHeight = -14;
    font.lfUnderline = 1;
    io.SetPreviewFont(font);
    // OK stores the settings and prints; with nothing printed the dialog stays (then cancelled).
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        EXPECT_EQ(F.Font().Name, "DejaVu Serif");
        EXPECT_EQ(F.Font().Height, -14);
        EXPECT_TRUE(F.Font().Style.Contains(fsUnderline));
        EXPECT_GE(F.Top(), ScreenWorkArea().Top + 20) << "its title bar on the screen";
        F.Edits[pdeTop]->SetText("2");
        SendKey(*F.Edits[pdeTop], VK_RETURN);
    }));
    EXPECT_EQ(answer.Calls, 1) << "OK prints";
    EXPECT_DOUBLE_EQ(io.PrintSettings().MarginTop, 2);
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        const TRect work = ScreenWorkArea();
        EXPECT_GE(F.Top(), work.Top + 20) << "its title bar on the screen";
        EXPECT_LE(F.Left() + F.Width(), std::max<int32_t>(work.Right, F.Left() + 900));
        F.SpeedButton12->Click();
    }));
}

// Enter presses OK at every Tab stop of the dialog but the other buttons, the position buttons
// among them, which Enter presses instead; in the print window, which has no default button,
// Enter presses Setup, Print, Close and the position buttons where they hold the focus. Also once
// Tab has passed over the buttons.
TEST_F(PrintDialogs, EnterAfterTabPressesOkAtEveryStop) {
    Picture(100, 100, 100);
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        size_t pressed = 0;
        std::vector<TWinControl*> buttons;
        for (const qmtest::TReturnStop& stop : qmtest::ReturnAtEachTabStop(F, *F.Button1)) {
            if (stop.OtherButton) {
                EXPECT_TRUE(stop.PressedItself) << stop.Name;
                EXPECT_FALSE(stop.PressedDefault) << stop.Name;
                buttons.push_back(stop.Control);
                continue;
            }
            EXPECT_TRUE(stop.PressedDefault) << stop.Name;
            ++pressed;
        }
        EXPECT_GE(pressed, 7u);  // the four margins, the size list, the gamma and OK
        std::vector<TWinControl*> expected(F.PositionButtons.begin(), F.PositionButtons.end());
        expected.push_back(F.Button2);
        expected.push_back(F.Button4);
        EXPECT_EQ(buttons, expected);
        F.Button2->Click();
    }));
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        const std::vector<TWinControl*> buttons = qmtest::ButtonsEnterPresses(F);
        std::vector<TWinControl*> expected(F.PositionButtons.begin(), F.PositionButtons.end());
        for (TWinControl* c : std::initializer_list<TWinControl*>{F.SpeedButton10, F.SpeedButton11, F.SpeedButton12})
            expected.push_back(c);
        EXPECT_EQ(buttons, expected);
        F.SpeedButton12->Click();
    }));
}

// Enter on a position button of the dialog puts the picture there, as a click does: it neither
// prints nor closes the dialog.
TEST_F(PrintDialogs, EnterOnAPositionButtonPressesThatButton) {
    Picture(100, 100, 100);
    FileAnswer answer("");  // printing would ask for the PDF file's name
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        F.PositionButtons[0]->SetFocus();
        SendKey(*F.PositionButtons[0], VK_RETURN);
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
        EXPECT_EQ(F.ModalResult(), mrNone) << "the dialog stays";
        EXPECT_TRUE(F.PositionButtons[0]->Down());
        EXPECT_FALSE(F.PositionButtons[size_t(ppCenter)]->Down());
        EXPECT_EQ(F.Values().Position, 0);
        F.Button2->Click();
    }));
    EXPECT_EQ(answer.Calls, 0) << "nothing printed";
}

// Margins that leave no printable area are refused when printing, the message naming the margin
// (or both margins of the side) and its value: nothing is printed and the dialog stays open.
TEST_F(PrintDialogs, MarginsLeavingNoRoomToPrintAreRefusedNamingTheMargin) {
    Picture(100, 100, 100);
    FileAnswer answer("");  // a printing that got as far as the PDF file would ask for its name
    std::vector<std::string> messages;
    plat::SetMessageBoxHandler([&](const std::string& Text, const std::string&, uint32_t) {
        messages.push_back(Text);
        return plat::IDOK;
    });
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        F.Edits[pdeTop]->SetText("99999");
        F.Button1->Click();
        EXPECT_EQ(F.ModalResult(), mrNone) << "the dialog stays";
        F.Edits[pdeTop]->SetText("1");
        F.Edits[pdeRight]->SetText("2");
        F.Edits[pdeLeft]->SetText("99999");
        F.Button1->Click();
        EXPECT_EQ(F.ModalResult(), mrNone);
        // Neither alone takes the A4 page's height: both are named.
        F.Edits[pdeLeft]->SetText("1");
        F.Edits[pdeTop]->SetText("6");
        F.Edits[pdeBottom]->SetText("6");
        F.Button1->Click();
        EXPECT_EQ(F.ModalResult(), mrNone);
        F.Button2->Click();
    }));
    plat::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(answer.Calls, 0) << "nothing printed";
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2],
              "The top and bottom margins (6 in. and 6 in.) together leave no room to print: the page "
              "is 11.69 in. high.");
    EXPECT_EQ(messages[0].rfind("The top margin (99999 in.) leaves no room to print: the page is ", 0), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find(" in. high."), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1].rfind("The left margin (99999 in.) leaves no room to print: the page is ", 0), 0u)
        << messages[1];
}

// A margin that alone takes the whole side is named alone; two that only together leave no room
// are both named; each with the page's side, in the dialog's unit.
TEST(PrintMarginsRefusal, NamesTheMarginTakingMostOfTheSideWithNoRoom) {
    const struct {
        const char *Top, *Left, *Right, *Bottom;
        double Factor, PageWidth, PageHeight;
        const char* Want;
    } Cases[] = {
        {"1", "1", "1", "1", 1, 8, 10, ""},
        {"1", "1", "1", "9", 1, 8, 10,
         "The top and bottom margins (1 in. and 9 in.) together leave no room to print: the page is 10 in. high."},
        {"6", "1", "1", "6", 1, 8.27, 11.6933,
         "The top and bottom margins (6 in. and 6 in.) together leave no room to print: the page is 11.69 in. high."},
        {"1", "1", "1", "12", 1, 8, 10, "The bottom margin (12 in.) leaves no room to print: the page is 10 in. high."},
        {"99999", "1", "1", "1", 1, 8, 10,
         "The top margin (99999 in.) leaves no room to print: the page is 10 in. high."},
        {"1", "12.7", "7.62", "1", 2.54, 8, 10,
         "The left and right margins (12.7 cm and 7.62 cm) together leave no room to print: the page is 20.32 cm "
         "wide."},
        {"1", "2", "21", "1", 2.54, 8, 10,
         "The right margin (21 cm) leaves no room to print: the page is 20.32 cm wide."},
        {"1", "12.7", "7.62", "1", 2.54, 0, 0, ""},  // no page known
    };
    for (const auto& C : Cases) {
        TPrintDialogValues v;
        v.Top = C.Top;
        v.Left = C.Left;
        v.Right = C.Right;
        v.Bottom = C.Bottom;
        EXPECT_EQ(PrintMarginsRefusal(v, C.Factor, C.PageWidth, C.PageHeight), C.Want);
    }
}

// The Tab key visits every control of the dialog and of the print window, the position buttons and
// the window's Setup, Print and Close among them, in the order the eye reads them, each a control
// on view that can be used.
TEST_F(PrintDialogs, TabVisitsEveryControlInTheOrderOnView) {
    Picture(100, 100, 100);
    const auto walk = [](TForm& F, TWinControl& First) {
        std::vector<TWinControl*> stops;
        First.SetFocus();
        for (int n = 0; n < 40; ++n) {
            for (int i = 0; i < 3; ++i) Application->ProcessMessages();
            TWinControl* at = FocusedControl();
            if (!at || (!stops.empty() && at == stops.front())) break;
            stops.push_back(at);
            const TFocusPart part = FocusedPart();
            EXPECT_TRUE(part.Showing && part.Enabled) << part.Name;
            SendKey(*at, VK_TAB);
        }
        (void)F;
        return stops;
    };
    EXPECT_FALSE(Run<TfvlPrnForm2>(vldtDialog, [&](TfvlPrnForm2& F) {
        std::vector<TWinControl*> expected{F.Edits[pdeTop], F.Edits[pdeLeft], F.Edits[pdeRight], F.Edits[pdeBottom]};
        expected.insert(expected.end(), F.PositionButtons.begin(), F.PositionButtons.end());
        // The size's edits are hidden until a size is specified; the units are not offered here.
        for (TWinControl* c :
             std::initializer_list<TWinControl*>{F.ComboBox1, F.Edits[pdeGamma], F.Button1, F.Button2, F.Button4})
            expected.push_back(c);
        EXPECT_EQ(walk(F, *F.Edits[pdeTop]), expected);
        // With a size specified, its width and height follow the size's list.
        F.ComboBox1->SetItemIndex(vlsSPECIFIEDSIZE);
        F.ComboBox1Change();
        expected.insert(std::find(expected.begin(), expected.end(), F.Edits[pdeGamma]),
                        {F.Edits[pdeWidth], F.Edits[pdeHeight]});
        EXPECT_EQ(walk(F, *F.Edits[pdeTop]), expected);
        for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(F))
            EXPECT_GE(stop.Marks, 40) << stop.Name << " shows no focus";
        F.Button2->Click();
    }));
    EXPECT_TRUE(Run<TfvlPrnForm1>(vldtMaxi, [&](TfvlPrnForm1& F) {
        std::vector<TWinControl*> expected{F.Edits[pdeTop], F.Edits[pdeLeft], F.Edits[pdeRight], F.Edits[pdeBottom],
                                           F.ComboBox1};
        if (F.Edits[pdeWidth]->Visible()) expected.push_back(F.Edits[pdeWidth]);
        if (F.Edits[pdeHeight]->Visible()) expected.push_back(F.Edits[pdeHeight]);
        expected.push_back(F.Edits[pdeGamma]);
        expected.insert(expected.end(), F.PositionButtons.begin(), F.PositionButtons.end());
        for (TWinControl* c : std::initializer_list<TWinControl*>{F.SpeedButton10, F.SpeedButton11, F.SpeedButton12})
            expected.push_back(c);
        const std::vector<TWinControl*> stops = walk(F, *F.Edits[pdeTop]);
        EXPECT_EQ(stops, expected);
        for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(F))
            EXPECT_GE(stop.Marks, 40) << stop.Name << " shows no focus";
        F.SpeedButton12->Click();
    }));
}
