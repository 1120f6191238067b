// The multi-picture print dialog opened by the multi-image I/O component: the thumbnails copied
// once, the page of the selected picture, the thumbnails' zoom, printing all pictures or the
// chosen ones in their order into a PDF file, the annotations drawn only when asked for, and the
// keyboard's Tab stops and Enter.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlview.h"
#include "imaging/dialogs/mprintpreviewform.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/mview/vlmtext.h"
#include "imaging/vector/velbrinvect.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/printers.h"
#include "tests/imaging/dialogs/printgeometry.h"
#include "tests/support/focusmarks.h"
#include "tests/support/returnkey.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;
using namespace qmtest::printgeometry;

namespace {

// Stands in for the platform's file and message dialogs while it lives, so printing into a PDF
// file can run with no window waiting for a user. It registers itself on construction and puts
// back what SetDialogs returned on destruction, so nested instances must end in reverse order.
struct PdfAnswer : TDialogs {
    std::string Answer;
    TDialogs* Previous = nullptr;
    explicit PdfAnswer(std::string Name) : Answer(std::move(Name)) { Previous = SetDialogs(this); }
    ~PdfAnswer() override { SetDialogs(Previous); }
    int32_t MessageBox(const std::string&, const std::string&, uint32_t) override { return 1; }
    bool OpenFile(TFileDialogParams&) override { return false; }
    // Gives the fixed name and reports success whatever was asked, even when Answer is empty. A
    // print that still returns false was therefore not stopped by a cancelled file choice.
    bool SaveFile(TFileDialogParams& P) override {
        P.FileName = Answer;
        return true;
    }
    bool SelectFolder(const std::string&, std::string&) override { return false; }
};

// Picture i: (20 + 10 i) x (30 + 4 i) pixels of the test colour.
int32_t WidthOf(int32_t I) { return 20 + 10 * I; }
// Both sides grow with the index, so a size alone identifies a picture: picture 1 is 30 x 34,
// picture 3 is 50 x 42. The sizes stay distinct after the reduction to a third that the printing
// test expects (10 x 11 and 16 x 14).
int32_t HeightOf(int32_t I) { return 30 + 4 * I; }

// Tells whether an annotation was drawn, stopping at the first blue pixel. The picture's own
// colour (200, 30, 60) fails on both blue and red, and its inversion (55, 225, 195) on blue and
// green, so neither the picture nor a margin line crossing it counts.
bool HasBlue(TVLBitmap& B) {
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) {
            const TRGB p = B.GetPixels_vl24RGB(x, y);
            if (p.b > 200 && p.r < 60 && p.g < 60) return true;
        }
    return false;
}

// Gives each test a fresh multi-image view, its I/O component and a printer with a known page.
// Tests call Fill first, then Annotate if needed, then Run, whose callback plays the user while
// the dialog is open.
class MultiPrintDialog : public ::testing::Test {
protected:
    void SetUp() override {
        InstallMPrintPreviewDialog();
        Printer().SetPrinterIndex(0);
        Printer().SetFileName("");
        Printer().SetResolution(100);  // A4: 827 x 1169 pixels
        // The component comes from Source and is not deleted here; the fixture only keeps the
        // pointer.
        MIO = Source.GetVelbrinMIO();
        MIO->ResetPrinterOnPreview = false;
    }
    // The modal handler, the dialog hook and the printer are global, so they are reset for the
    // next test. The handler left by Run refers to that call's callback and must not be called
    // after it.
    void TearDown() override {
        SetShowModalHandler(nullptr);
        VLCreateMPrintPreviewDialog = nullptr;
        Printer().SetPrinterIndex(0);
        Printer().SetFileName("");
    }
    // Appends Count pictures filled with the colour FindPicture looks for. In a view that starts
    // empty, picture i gets index i, which the size checks rely on.
    void Fill(int32_t Count) {
        for (int32_t i = 0; i < Count; ++i) {
            Pictures.push_back(std::make_unique<TVLBitmap>());
            Pictures.back()->Allocate(WidthOf(i), HeightOf(i), vl24RGB);
            Pictures.back()->Fill(plat::RGB(PictureRed, PictureGreen, PictureBlue));
            const int32_t idx = Source.AppendImage();
            Source.SetVLBitmapEx(idx, Pictures.back().get());
        }
    }
    // A blue filled rectangle kept as an imaging annotation of picture Index.
    void Annotate(int32_t Index) {
        // The box is built in a local vector object and copied into the parameters of the picture,
        // so the objects may go when this returns. The picture's pixels are not touched, which
        // lets a test check that the source stays free of blue.
        TVelbrinVect objects;
        const int32_t h = objects.AddNewObject(vlkBOX, plat::TRect{2, 2, 12, 12}, plat::RGB(0, 0, 255));
        // A solid brush fills the inside too, so HasBlue need not depend on the outline alone.
        objects.GetObj(h)->BrushStyle = velbrin::bsSolid;
        objects.GetObj(h)->BrushColor = plat::RGB(0, 0, 255);
        MIO->GetParams(Index)->GetImagingAnnot().CopyFromTVelbrinVect(objects);
    }
    // Opens the dialog with User called in place of the modal loop, and returns the dialog's
    // result. The cast is to a reference, so a form of another type throws instead of passing
    // unnoticed. User has to close the form itself, which the tests do with SpeedButton12.
    bool Run(bool Annotations, const std::function<void(TfvlPrnForm3&)>& User) {
        SetShowModalHandler([&User](plat::TForm& Form) { User(dynamic_cast<TfvlPrnForm3&>(Form)); });
        return MIO->DoPrintPreviewDialog("job", Annotations, "Print");
    }

    TVelbrinMView Source{nullptr};
    TVelbrinMIO* MIO = nullptr;
    // Owns the bitmaps through pointers, so their addresses stay the same while the vector grows.
    std::vector<std::unique_ptr<TVLBitmap>> Pictures;
};

// The pages' pictures in order, by their pixel sizes.
std::vector<std::pair<int, int>> ImagesOf(const std::string& Pdf) {
    // Reads the table printed by pdfimages. A failed command gives an empty list, which then
    // differs from any expected pictures.
    std::string list;
    if (qmtest::RunCommand("pdfimages -list " + Pdf, &list) != 0) return {};
    std::istringstream lines(list);
    std::string line;
    std::vector<std::pair<int, int>> images;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0, num = 0, width = 0, height = 0;
        std::string type;
        // The heading and the rule below it do not start with a number, so the extraction fails
        // and they are skipped. A row beginning "1 0 image 16 14" gives the pair (16, 14).
        if (fields >> page >> num >> type >> width >> height) images.emplace_back(width, height);
    }
    return images;
}

// Returns -1 when the command fails or prints no page count, a value no real document gives. The 6
// skips the label "Pages:", and stoi passes over the blanks before the number.
int PagesOf(const std::string& Pdf) {
    std::string info;
    if (qmtest::RunCommand("pdfinfo " + Pdf, &info) != 0) return -1;
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

}  // namespace

TEST_F(MultiPrintDialog, CopiesThePicturesOnceAndShowsThePageOfTheSelectedOne) {
    Fill(3);
    EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
        // A failing ASSERT inside the callback leaves only the callback, so the rest of it, the
        // closing click included, is skipped while the test goes on after Run.
        ASSERT_EQ(F.SourceView(), &Source);
        ASSERT_EQ(F.VelbrinMView1->GetImageCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(F.VelbrinMView1->GetImageTopText(i)->Caption(), "Image " + std::to_string(i + 1));
            EXPECT_EQ(F.VelbrinMView1->GetImageOriginalWidth(i), WidthOf(i));
        }
        EXPECT_EQ(F.VelbrinMView1->SelectedImage(), 0);
        EXPECT_EQ(F.ComboBox1->ItemIndex(), int(vlsFITTOPAGE));
        EXPECT_EQ(F.ComboBox2->ItemIndex(), 0);
        EXPECT_EQ(F.ComboBox2->Items(0), "Print All");
        EXPECT_EQ(F.ComboBox2->Items(1), "Print Selected");
        EXPECT_EQ(F.PageIO().GetVLBitmap()->GetWidth(), WidthOf(0));

        // The preview of picture 2 fitted inside margins of 1 inch.
        F.VelbrinMView1->SetSelectedItem(2);
        // The selection is set by code here, so the test calls the handler itself; the test of the
        // keys below relies on the key press alone.
        F.ImageSelect();
        EXPECT_EQ(F.PageIO().GetVLBitmap()->GetWidth(), WidthOf(2));
        TVLBitmap& page = *F.VelbrinView1->GetVLBitmap();
        // Picture 2 is 40 x 38 pixels on a tall page, so the width between the margins limits the
        // fit. The expected place comes from the view's actual client size, so it holds for any
        // layout of the form.
        const Geometry g =
            PreviewGeometry(F.VelbrinView1->ClientWidth(), F.VelbrinView1->ClientHeight(), Printer().PageWidth(),
                            Printer().PageHeight(), Printer().Resolution(), WidthOf(2), HeightOf(2), gDefaultDPIX,
                            {1, 1, 1, 1, vlvpCENTER, vlhpCENTER, vlsFITTOPAGE, 0, 0});
        EXPECT_EQ(page.GetWidth(), g.PageWidth);
        EXPECT_EQ(page.GetHeight(), g.PageHeight);
        // FindPicture sees only pixels on the page, so the expected box is clipped to it before
        // comparing.
        EXPECT_EQ(FindPicture(page), g.Picture.Clipped(g.PageWidth, g.PageHeight));

        // Shown again, the form keeps one thumbnail per picture.
        F.SetVisible(false);
        F.SetVisible(true);
        EXPECT_EQ(F.VelbrinMView1->GetImageCount(), 3);
        F.SpeedButton12->Click();
    }));
}

TEST_F(MultiPrintDialog, ThumbnailZoomStaysPositive) {
    Fill(2);
    EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
        EXPECT_EQ(F.VelbrinMView1->ThumbWidth(), 150);
        EXPECT_EQ(F.VelbrinMView1->ThumbHeight(), 190);
        F.ZoomInItem->Click();
        F.ZoomOutItem->Click();
        // Zooming in adds 50 and zooming out takes 10, so one of each gives 150 + 50 - 10 = 190
        // and 190 + 50 - 10 = 230.
        EXPECT_EQ(F.VelbrinMView1->ThumbWidth(), 190);  // 40 larger than before
        EXPECT_EQ(F.VelbrinMView1->ThumbHeight(), 230);
        // Thirty steps of 10 would take 300 off sides of 190 and 230, so both have to stop at the
        // minimum instead of going negative.
        for (int i = 0; i < 30; ++i) F.ZoomOutItem->Click();
        EXPECT_EQ(F.VelbrinMView1->ThumbWidth(), VLPrintThumbMinSize);
        EXPECT_EQ(F.VelbrinMView1->ThumbHeight(), VLPrintThumbMinSize);
        // The next step starts from the minimum itself, not from a size that went on shrinking
        // unseen.
        F.ZoomInItem->Click();
        EXPECT_EQ(F.VelbrinMView1->ThumbWidth(), VLPrintThumbMinSize + 50);
        F.SpeedButton12->Click();
    }));
}

TEST_F(MultiPrintDialog, PrintsAllPicturesOrTheChosenOnesInTheirOrder) {
    if (!qmtest::ToolAvailable("pdfimages") || !qmtest::ToolAvailable("pdfinfo") || !qmtest::ToolAvailable("pdftoppm"))
        GTEST_SKIP() << "poppler-utils";
    Fill(5);
    struct Case {
        const char* name;
        int32_t choice;                 // 0 "Print All", 1 "Print Selected"
        std::vector<int32_t> selected;  // in the order chosen
        std::vector<int32_t> printed;
    };
    // Choosing 3 before 1 separates the order of choice from the order of the pictures; a print
    // sorted by index would fail this case.
    const std::vector<Case> cases{
        {"all", 0, {}, {0, 1, 2, 3, 4}},
        {"selected 3 then 1", 1, {3, 1}, {3, 1}},
        {"selected 4", 1, {4}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempDir dir;
        const std::string pdf = dir.File("pages.pdf");
        // Must outlive Run, because the file name is asked for while the callback prints. A new
        // folder for each case keeps an earlier case's file from being read.
        PdfAnswer answer(pdf);
        EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
            // Normal size at the page's 300 dpi, top left inside margins of 1 inch.
            F.ComboBox1->SetItemIndex(vlsNORMAL);
            // Setting the index from code is followed by the handler call, so the form takes over
            // the new size before printing.
            F.ComboBox1Change();
            F.PositionButtons[ppTopLeft]->Click();
            F.ComboBox2->SetItemIndex(c.choice);
            F.VelbrinMView1->SetMultiSelectedImages(c.selected);
            EXPECT_TRUE(F.PrintPreview(true));
            EXPECT_EQ(F.VelbrinMView1->GetImageCount(), 5);
            F.SpeedButton12->Click();
        }));
        EXPECT_FALSE(Printer().Printing());
        EXPECT_EQ(PagesOf(pdf), int(c.printed.size()));
        // Printed smaller than their pixels, the pictures go to the printer reduced to its pixels.
        std::vector<std::pair<int, int>> expected;
        // Integer division drops the fraction: picture 3, 50 x 42 pixels at 300 dpi, becomes 16 x
        // 14 on the 100 dpi printer.
        for (int32_t i : c.printed)
            expected.emplace_back(WidthOf(i) * 100 / gDefaultDPIX, HeightOf(i) * 100 / gDefaultDPIX);
        EXPECT_EQ(ImagesOf(pdf), expected);
        // The first page's picture: one inch from the corner, its pixels at 300 dpi.
        ASSERT_EQ(qmtest::RunCommand("pdftoppm -r 100 -f 1 -l 1 -singlefile " + pdf + " " + dir.File("page")), 0);
        TVLBitmap page;
        ReadPpm(dir.File("page.ppm"), page);
        const Box found = FindPicture(page);
        const int32_t first = c.printed[0];
        // One inch of margin is 100 pixels when rendered at 100 dpi; one pixel of tolerance allows
        // for rounding in the rendering.
        EXPECT_NEAR(found.Left, 100, 1);
        EXPECT_NEAR(found.Top, 100, 1);
        EXPECT_NEAR(found.Width, std::trunc(WidthOf(first) * 100.0 / gDefaultDPIX), 1);
        EXPECT_NEAR(found.Height, std::trunc(HeightOf(first) * 100.0 / gDefaultDPIX), 1);
    }
}

TEST_F(MultiPrintDialog, AnnotationsAreDrawnOnlyWhenAskedFor) {
    Fill(2);
    Annotate(1);
    for (const bool annotations : {false, true}) {
        SCOPED_TRACE(annotations);
        EXPECT_TRUE(Run(annotations, [&](TfvlPrnForm3& F) {
            F.GetPage(1);
            // Compared with the flag itself, so the check fails both when a wanted annotation is
            // missing and when an unwanted one is drawn.
            EXPECT_EQ(HasBlue(*F.PageIO().GetVLBitmap()), annotations);
            // Loaded after the annotated picture, so objects left over from the page before would
            // show up here.
            F.GetPage(0);  // no annotations of its own
            EXPECT_FALSE(HasBlue(*F.PageIO().GetVLBitmap()));
            F.SpeedButton12->Click();
        }));
    }
    // The source picture stays as it was.
    TVLBitmap* source = Source.GetTVLBitmap(1);
    ASSERT_NE(source, nullptr);
    // An EXPECT, so the release below still runs and pairs with GetTVLBitmap when the check fails.
    EXPECT_FALSE(HasBlue(*source));
    Source.ReleaseBitmap(1);
}

TEST_F(MultiPrintDialog, WithoutAViewThereIsNothingToPrint) {
    TVelbrinMIO alone(nullptr);
    alone.ResetPrinterOnPreview = false;
    PdfAnswer answer("");
    // Run would use the fixture's component, which has a view, so the handler is set and the
    // dialog opened directly on the component without one.
    SetShowModalHandler([&](plat::TForm& Form) {
        auto& F = dynamic_cast<TfvlPrnForm3&>(Form);
        EXPECT_EQ(F.SourceView(), nullptr);
        EXPECT_EQ(F.VelbrinMView1->GetImageCount(), 0);
        EXPECT_FALSE(F.PrintPreview(true));
        F.ComboBox2->SetItemIndex(1);  // nothing chosen either
        EXPECT_FALSE(F.PrintPreview(true));
        F.SpeedButton12->Click();
    });
    // The result is true although both prints were refused: it does not tell whether anything was
    // printed.
    EXPECT_TRUE(alone.DoPrintPreviewDialog("job", true, "Print"));
    EXPECT_FALSE(Printer().Printing());
}

TEST_F(MultiPrintDialog, MovingTheSelectionWithTheKeysShowsItsPageAndTheFontArrives) {
    Fill(3);
    TLogFont font;
    font.lfFaceName = "DejaVu Sans Mono";
    MIO->SetPreviewFont(font);
    EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
        EXPECT_EQ(F.Font().Name, "DejaVu Sans Mono");
        const TRect work = ScreenWorkArea();
        EXPECT_GE(F.Top(), work.Top + 20) << "its title bar on the screen";
        struct Case {
            uint16_t key;
            int32_t picture;
        };
        // The keys build on each other: Right goes from 0 to 1, End to the last picture, 2, and
        // Home back to 0. Reordering the cases changes the expected pictures.
        for (const Case& c : std::vector<Case>{{VK_RIGHT, 1}, {VK_END, 2}, {VK_HOME, 0}}) {
            SendKey(*F.VelbrinMView1, c.key);
            ASSERT_EQ(F.VelbrinMView1->SelectedImage(), c.picture);
            EXPECT_EQ(F.PageIO().GetVLBitmap()->GetWidth(), WidthOf(c.picture));
            const Geometry g =
                PreviewGeometry(F.VelbrinView1->ClientWidth(), F.VelbrinView1->ClientHeight(), Printer().PageWidth(),
                                Printer().PageHeight(), Printer().Resolution(), WidthOf(c.picture), HeightOf(c.picture),
                                gDefaultDPIX, {1, 1, 1, 1, vlvpCENTER, vlhpCENTER, vlsFITTOPAGE, 0, 0});
            EXPECT_EQ(FindPicture(*F.VelbrinView1->GetVLBitmap()), g.Picture.Clipped(g.PageWidth, g.PageHeight));
        }
        F.SpeedButton12->Click();
    }));
}

// Margins that leave no room to print on the page are refused before any page is printed, the
// message naming them and the page's side, as the single-picture dialogs do; the dialog stays.
TEST_F(MultiPrintDialog, MarginsLeavingNoRoomToPrintAreRefusedNamingThem) {
    Fill(2);
    qmtest::TempDir dir;
    PdfAnswer answer(dir.File("pages.pdf"));
    std::vector<std::string> messages;
    // The handler collects the texts and answers at once, so no message box waits. It refers to
    // the local list and is removed before that list goes.
    plat::SetMessageBoxHandler([&](const std::string& Text, const std::string&, uint32_t) {
        messages.push_back(Text);
        return plat::IDOK;
    });
    EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
        // At 100 dpi the page is 1169 / 100 = 11.69 inches high. Neither margin of 6 fills it, but
        // together they take 12, so the message has to name both.
        F.Edits[pdeTop]->SetText("6");
        F.Edits[pdeBottom]->SetText("6");
        EXPECT_FALSE(F.PrintPreview(true));
        // The same refusal by way of the button, after the direct call above; this is why the
        // message is expected twice.
        F.SpeedButton11->Click();
        EXPECT_EQ(F.ModalResult(), mrNone) << "the dialog stays";
        F.SpeedButton12->Click();
    }));
    plat::SetMessageBoxHandler(nullptr);
    EXPECT_FALSE(Printer().Printing());
    EXPECT_FALSE(std::filesystem::exists(dir.File("pages.pdf"))) << "nothing printed";
    const std::string refusal =
        "The top and bottom margins (6 in. and 6 in.) together leave no room to print: the page is 11.69 in. high.";
    EXPECT_EQ(messages, (std::vector<std::string>{refusal, refusal}));
}

// The keyboard reaches every control of the dialog's bar, in the order on view, row by row, then
// the thumbnails; each stop shows the focus. Enter presses the focused button (a position, Setup,
// Print, Close) and nothing anywhere else: the dialog has no default button.
TEST_F(MultiPrintDialog, TabVisitsTheBarInTheOrderOnViewAndEnterPressesTheFocusedButton) {
    Fill(2);
    EXPECT_TRUE(Run(false, [&](TfvlPrnForm3& F) {
        std::vector<TWinControl*> expected{F.Edits[pdeTop], F.Edits[pdeLeft], F.Edits[pdeRight], F.Edits[pdeBottom],
                                           F.ComboBox1};
        // The width and height boxes are Tab stops only while they are shown, so the expected list
        // follows their state.
        if (F.Edits[pdeWidth]->Visible()) expected.push_back(F.Edits[pdeWidth]);
        if (F.Edits[pdeHeight]->Visible()) expected.push_back(F.Edits[pdeHeight]);
        expected.push_back(F.Edits[pdeGamma]);
        expected.push_back(F.ComboBox2);
        expected.insert(expected.end(), F.PositionButtons.begin(), F.PositionButtons.end());
        for (TWinControl* c : std::initializer_list<TWinControl*>{F.SpeedButton10, F.SpeedButton11, F.SpeedButton12})
            expected.push_back(c);
        expected.push_back(F.VelbrinMView1);
        std::vector<TWinControl*> stops;
        F.Edits[pdeTop]->SetFocus();
        // The walk ends when the focus is lost or returns to the first stop. The limit of 40 ends
        // it too if Tab gets caught in a loop that misses the first stop, and the comparison then
        // fails.
        for (int n = 0; n < 40; ++n) {
            for (int i = 0; i < 3; ++i) Application->ProcessMessages();
            TWinControl* at = FocusedControl();
            if (!at || (!stops.empty() && at == stops.front())) break;
            stops.push_back(at);
            SendKey(*at, VK_TAB);
        }
        EXPECT_EQ(stops, expected);
        for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(F))
            EXPECT_GE(stop.Marks, 40) << stop.Name << " shows no focus";

        // The edits, the lists and the thumbnails must be absent from this result, as Enter there
        // presses no button.
        const std::vector<TWinControl*> buttons = qmtest::ButtonsEnterPresses(F);
        std::vector<TWinControl*> pressable(F.PositionButtons.begin(), F.PositionButtons.end());
        for (TWinControl* c : std::initializer_list<TWinControl*>{F.SpeedButton10, F.SpeedButton11, F.SpeedButton12})
            pressable.push_back(c);
        EXPECT_EQ(buttons, pressable);
        F.SpeedButton12->Click();
    }));
}
