// The save-parameters dialog shown from the I/O component's DoPreviews: on every format page the
// options chosen in its controls reach the record, and the coded size the preview shows is the
// size of the file then saved with that record. Also the activation, page change and Apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/iopreviewsform.h"
#include "imaging/dialogs/vlpalettedialog.h"
#include "imaging/io/velbrinio.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/commondialogs.h"
#include "platform/ui/hints.h"
#include "tests/imaging/dialogs/layoutcheck.h"
#include "tests/support/focusmarks.h"
#include "tests/support/returnkey.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;

namespace {

// A 64 by 48 picture with far more than 256 colours, so that every reduction to a palette has work
// to do. The first two channels stay within a byte (63 * 4 = 252, 47 * 5 = 235); the product x * y
// reaches 2961 and is wrapped.
void FillIOPreviewPicture(TVLBitmap& B) {
    B.Allocate(64, 48, vl24RGB);
    for (int y = 0; y < 48; ++y) {
        uint8_t* row = B.GetScanLine(y);
        for (int x = 0; x < 64; ++x) {
            row[ptrdiff_t(3) * x] = uint8_t(x * 4);
            row[3 * x + 1] = uint8_t(y * 5);
            row[3 * x + 2] = uint8_t((x * y) % 256);
        }
    }
}

// The user's choice of a combo item.
void Choose(TComboBox* Combo, const std::string& Item) {
    // An item missing from the list leaves the index negative, and the assertion then returns
    // before OnChange runs. OnChange is called here because the dialog follows a choice through
    // that handler.
    Combo->SetItemIndex(Combo->IndexOf(Item));
    ASSERT_GE(Combo->ItemIndex(), 0) << Item;
    if (Combo->OnChange) Combo->OnChange(Combo);
}

// std::stoll stops at the blank after the digits. It throws on a text that begins with no number,
// so an empty size can't pass for 0.
int64_t SizeOf(const std::string& Text) { return std::stoll(Text); }  // "1234 bytes"

// One format's round trip: choose works the controls while the dialog is open, and check looks at
// the component's record once OK has closed it.
struct PageCase {
    const char* name;
    TIOPreviewsPage page;
    int32_t fileType;
    const char* extension;
    std::function<void(TfIOPreviews&)> choose;
    std::function<void(const TIOParamsVals&)> check;
};

// The dialog is reached through global hooks, so each test installs it and clears them again.
class IOPreviewsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallIOPreviewsDialog(); }
    void TearDown() override {
        // The handlers capture locals of the test by reference and must not be called after it
        // ends.
        SetShowModalHandler(nullptr);
        VLCreateIOPreviewsDialog = nullptr;
    }
};

}  // namespace

// Each case opens the dialog on the page of its file type, makes its choices, takes the previewed
// size and presses OK. The picture is then saved with the record OK left behind, and the file must
// have exactly the previewed number of bytes.
TEST_F(IOPreviewsTest, EveryPageSendsItsChoicesAndMeasuresTheSavedSize) {
    const std::vector<PageCase> cases = {
        {"JPEG", ipJPEG, 3, "jpg", [](TfIOPreviews& F) { F.JPEGQuality->SetText("35"); },
         [](const TIOParamsVals& P) { EXPECT_EQ(P.JPEG_Quality, 35); }},
        {"TIFF", ipTIFF, 1, "tif",
         [](TfIOPreviews& F) {
             Choose(F.TIFFCompression, "PACKBITS");
             Choose(F.TIFFColors, "256");  // RGB turns into RGBPALETTE
             EXPECT_EQ(F.TIFFPageNumber->Text(), "");
             F.TIFFPageCount->SetText("3");
         },
         [](const TIOParamsVals& P) {
             EXPECT_EQ(P.TIFF_Compression, ioTIFF_PACKBITS);
             EXPECT_EQ(P.TIFF_PhotometInterpret, ioTIFF_RGBPALETTE);
             // The colour count is split into bits and samples: 256 colours are one sample of 8
             // bits, 16 colours one of 4, and 16M three samples of 8.
             EXPECT_EQ(P.BitsPerSample, 8);
             EXPECT_EQ(P.SamplesPerPixel, 1);
             EXPECT_EQ(P.TIFF_PageNumber, -1);  // left empty: still absent
             EXPECT_EQ(P.TIFF_PageCount, 3);
         }},
        {"GIF", ipGIF, 2, "gif",
         [](TfIOPreviews& F) {
             Choose(F.GIFColors, "16");
             F.GIFInterlaced->Click();
         },
         [](const TIOParamsVals& P) {
             EXPECT_EQ(P.BitsPerSample, 4);
             EXPECT_TRUE(P.GIF_Interlaced);
         }},
        {"BMP", ipBMP, 5, "bmp",
         [](TfIOPreviews& F) {
             Choose(F.BMPColors, "256");
             Choose(F.BMPCompression, "RLE");
         },
         [](const TIOParamsVals& P) {
             EXPECT_EQ(P.BMP_Compression, ioBMP_RLE);
             EXPECT_EQ(P.BitsPerSample, 8);
             EXPECT_EQ(P.SamplesPerPixel, 1);
         }},
        {"PCX", ipPCX, 4, "pcx",
         [](TfIOPreviews& F) {
             Choose(F.PCXColors, "16");
             Choose(F.PCXCompression, "UNCOMPRESSED");
         },
         [](const TIOParamsVals& P) {
             EXPECT_EQ(P.PCX_Compression, ioPCX_UNCOMPRESSED);
             EXPECT_EQ(P.BitsPerSample, 4);
             EXPECT_EQ(P.SamplesPerPixel, 1);
         }},
        {"PNG", ipPNG, 8, "png",
         [](TfIOPreviews& F) {
             Choose(F.PNGColors, "256");
             Choose(F.PNGCompression, "Max");
             Choose(F.PNGFilter, "Paeth");
             F.PNGInterlaced->Click();
         },
         [](const TIOParamsVals& P) {
             // "Max" stands for compression level 9.
             EXPECT_EQ(P.PNG_Compression, 9);
             EXPECT_EQ(P.PNG_Filter, ioPNG_FILTER_PAETH);
             EXPECT_TRUE(P.PNG_Interlaced);
             EXPECT_EQ(P.BitsPerSample, 8);
             EXPECT_EQ(P.SamplesPerPixel, 1);
         }},
        {"TGA", ipTGA, 11, "tga",
         [](TfIOPreviews& F) {
             Choose(F.TGAColors, "16M");
             // The box starts out checked, so a single click turns compression off, as the check
             // below expects.
             F.TGACompressed->Click();
             F.TGAName->SetText("pic");
         },
         [](const TIOParamsVals& P) {
             EXPECT_FALSE(P.TGA_Compressed);
             EXPECT_EQ(P.TGA_ImageName, "pic");
             EXPECT_EQ(P.SamplesPerPixel, 3);
         }},
        {"JPEG 2000", ipJ2000, 14, "j2k", [](TfIOPreviews& F) { F.J2000Rate->SetText("250"); },
         [](const TIOParamsVals& P) {
             // The field counts in thousandths: 250 is a rate of 0.25.
             EXPECT_DOUBLE_EQ(P.J2000_Rate, 0.25);
             EXPECT_EQ(P.J2000_ColorSpace, ioJ2000_RGB);
         }},
    };
    qmtest::TempDir dir;
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each case keeps the choices made on one page out of the next one's
        // record.
        TVelbrinIO io(nullptr);
        FillIOPreviewPicture(*io.GetVLBitmap());
        io.SetSimplifiedParamsDialogs(false);
        io.Params().FileType = c.fileType;
        // No file has this size, so a handler that returned early can't match by chance.
        int64_t previewSize = -1;
        std::string original;
        SetShowModalHandler([&](TForm& Form) {
            auto& f = dynamic_cast<TfIOPreviews&>(Form);
            // ASSERT in the handler leaves only the lambda, with OK not pressed. With ppALL every
            // page is offered, and the file type decides which one is in front.
            ASSERT_EQ(f.ActivePage(), c.page);
            for (int p = 0; p < IOPreviewsPageCount; ++p) EXPECT_TRUE(f.PageVisible(TIOPreviewsPage(p)));
            c.choose(f);
            // The preview has to come after the choices, since the size shown belongs to the
            // options at the time of the click. Both texts are copied out while the form is still
            // open.
            f.PreviewButton->Click();
            previewSize = SizeOf(f.CompressedSizeText(c.page));
            original = f.OriginalSizeText(c.page);
            f.OkButton->Click();
        });
        // True means the dialog was confirmed; only then does the record hold the choices that
        // check looks for.
        ASSERT_TRUE(io.DoPreviews({ppALL}));
        c.check(io.Params());
        EXPECT_EQ(io.Params().FileType, PageFileType(c.page));
        EXPECT_EQ(original, "9216 bytes");  // 64 x 3 bytes x 48 rows
        const std::string file = dir.File(std::string("saved.") + c.extension);
        io.SaveToFile(file);
        ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
        // Equality, not a tolerance: preview and save must encode the same picture with the same
        // parameters, so an option lost on the way to the record shows up as a different size.
        EXPECT_EQ(previewSize, static_cast<int64_t>(std::filesystem::file_size(file)));
        EXPECT_GT(previewSize, 0);
    }
}

// The first dialog tries the locked preview, Apply and Cancel on the JPEG page alone; the second
// turns pages with all of them offered.
TEST_F(IOPreviewsTest, ActivationPageChangeApplyAndCancel) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.SetIOPreviewParams({ioppApplyButton, ioppDefaultLockPreview});
    io.Params().FileType = 3;
    io.Params().JPEG_Quality = 60;
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        // The lock is on from the start because of ioppDefaultLockPreview. The preview then
        // follows by itself, so its button has nothing to do and is disabled.
        EXPECT_TRUE(f.LockPreviewBox->Checked());
        EXPECT_FALSE(f.PreviewButton->Enabled());
        EXPECT_FALSE(f.PageVisible(ipTIFF));  // only the JPEG page was asked for
        EXPECT_EQ(f.JPEGQuality->Text(), "60");
        EXPECT_EQ(f.JPEGQualityBar->Position(), 60);
        // With the preview locked every change measures again.
        const std::string before = f.CompressedSizeText(ipJPEG);
        f.JPEGQuality->SetText("5");
        // Edit and bar show one value, so typing in the edit has to move the bar as well.
        EXPECT_EQ(f.JPEGQualityBar->Position(), 5);
        EXPECT_NE(f.CompressedSizeText(ipJPEG), before);
        EXPECT_TRUE(f.ApplyButton->Enabled());
        f.ApplyButton->Click();
        // After Apply nothing is pending, so its button goes grey until the next change. The
        // record already holds 5 while the dialog is still open.
        EXPECT_FALSE(f.ApplyButton->Enabled());
        EXPECT_EQ(io.Params().JPEG_Quality, 5);
        // Showing the form again (as after a child dialog) keeps the page's edits.
        f.JPEGQuality->SetText("7");
        f.SetVisible(true);
        EXPECT_EQ(f.JPEGQuality->Text(), "7");
        f.CancelButton->Click();
    });
    // The 7 typed after Apply was never confirmed, so Cancel returns false and leaves the 5 that
    // Apply wrote.
    EXPECT_FALSE(io.DoPreviews({ppJPEG}));
    EXPECT_EQ(io.Params().JPEG_Quality, 5);  // Apply wrote, Cancel did not

    // A page change drops the edits of the page left.
    io.Params().FileType = 1;
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        ASSERT_EQ(f.ActivePage(), ipTIFF);
        Choose(f.TIFFCompression, "ZIP");
        f.SetActivePage(ipPNG);
        // Coming back fills the page from the record again. ZIP was never applied, so the record's
        // UNCOMPRESSED returns.
        f.SetActivePage(ipTIFF);
        EXPECT_EQ(f.TIFFCompression->Text(), "UNCOMPRESSED");
        f.CancelButton->Click();
    });
    EXPECT_FALSE(io.DoPreviews({ppALL}));
}

// These functions are tested without a form: they turn list positions into record values and back,
// and the list itself depends on whether LZW is there.
TEST(IOPreviewsModel, TIFFCompressionListAndCoupling) {
    struct Case {
        TIOTIFFCompression comp;
        int withLZW, withoutLZW;
    };
    // Compressions that have no item of their own fall back to item 0. LZW takes position 5, so
    // JPEG, PACKBITS and ZIP move from 5, 6 and 7 to 6, 7 and 8 when it is listed. Without it, LZW
    // lands on 6.
    for (const Case& c : std::vector<Case>{{ioTIFF_UNCOMPRESSED, 0, 0},
                                           {ioTIFF_OLDJPEG, 0, 0},
                                           {ioTIFF_UNKNOWN, 0, 0},
                                           {ioTIFF_G4FAX, 4, 4},
                                           {ioTIFF_LZW, 5, 6},
                                           {ioTIFF_JPEG, 6, 5},
                                           {ioTIFF_PACKBITS, 7, 6},
                                           {ioTIFF_ZIP, 8, 7}}) {
        EXPECT_EQ(CompToCombo(c.comp, true), c.withLZW) << int(c.comp);
        EXPECT_EQ(CompToCombo(c.comp, false), c.withoutLZW) << int(c.comp);
    }
    EXPECT_EQ(ComboToComp(5, false), ioTIFF_JPEG);
    EXPECT_EQ(ComboToComp(6, false), ioTIFF_PACKBITS);  // a record with LZW confirms as PACKBITS
    // Without LZW there are eight items, 0 to 7, so 8 lies past the end and reads as uncompressed.
    EXPECT_EQ(ComboToComp(8, false), ioTIFF_UNCOMPRESSED);
    EXPECT_EQ(ComboToComp(5, true), ioTIFF_LZW);
    EXPECT_EQ(TIFFCompressionItems(false).size(), 8u);
    EXPECT_EQ(TIFFCompressionItems(true).at(5), "LZW");

    // Photometric choice -> colour item, colour item -> photometric choice.
    EXPECT_EQ(TIFFColorForPhotometric(ioTIFF_BLACKISZERO, 4), 2);
    // The second argument is the colour item now chosen. BLACKISZERO can keep item 0, but it
    // brings item 4 down to 2, the 256 levels a grey picture can have.
    EXPECT_EQ(TIFFColorForPhotometric(ioTIFF_BLACKISZERO, 0), 0);
    EXPECT_EQ(TIFFColorForPhotometric(ioTIFF_CIELAB, 0), 4);
    EXPECT_EQ(TIFFColorForPhotometric(ioTIFF_TRANSPMASK, 1), 1);
    // The other direction changes the photometric value only where it no longer fits. Item 2 turns
    // YCBCR into a palette but keeps WHITEISZERO, which can hold 256 greys.
    EXPECT_EQ(TIFFPhotometricForColor(0, ioTIFF_CMYK), ioTIFF_BLACKISZERO);
    EXPECT_EQ(TIFFPhotometricForColor(1, ioTIFF_RGB), ioTIFF_RGBPALETTE);
    EXPECT_EQ(TIFFPhotometricForColor(2, ioTIFF_YCBCR), ioTIFF_RGBPALETTE);
    EXPECT_EQ(TIFFPhotometricForColor(2, ioTIFF_WHITEISZERO), ioTIFF_WHITEISZERO);
    // The arguments are samples, bits and photometric value. One 8 bit sample is item 2 even under
    // RGB, WHITEISZERO holds three samples to item 2 as well, and a single bit under RGB gives
    // item 4.
    EXPECT_EQ(TIFFColorItem(1, 8, ioTIFF_RGB), 2);
    EXPECT_EQ(TIFFColorItem(3, 8, ioTIFF_WHITEISZERO), 2);
    EXPECT_EQ(TIFFColorItem(1, 1, ioTIFF_RGB), 4);
}

TEST(IOPreviewsModel, PagesAndColourChoices) {
    TPreviewParams stored;
    // ppAUTO finds the page by file type. The page found is stored beside ppAUTO, which stays in
    // the set.
    EXPECT_TRUE(PreviewPagesFor({ppAUTO}, 8, stored));
    EXPECT_EQ(stored, (TPreviewParams{ppAUTO, ppPNG}));
    EXPECT_FALSE(PreviewPagesFor({ppAUTO}, 24, stored));  // PSD has no page
    // Without ppAUTO the file type is not consulted, so an empty set yields no page even for 3,
    // the JPEG type.
    EXPECT_FALSE(PreviewPagesFor({}, 3, stored));
    // Types 13 and 14 share the JPEG 2000 page; writing that page's parameters gives 14.
    EXPECT_TRUE(PreviewPagesFor({ppAUTO}, 13, stored));
    EXPECT_TRUE(stored.Contains(ppJ2000));

    TIOPreviewsWorking w;
    TIOParamsVals p(nullptr);
    w.BMPColors = 4;  // "16M (32bit)"
    // Writing goes from the working values to the record. The page decides which colour choice
    // counts and also sets the file type, so the 32 bit item of BMP gives three samples of 8 bits
    // and type 5.
    WriteParameters(ipBMP, w, p);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.FileType, 5);
    w.Params.J2000_ColorSpace = ioJ2000_GRAYLEV;
    WriteParameters(ipJ2000, w, p);
    // For JPEG 2000 the samples follow from the colour space: grey has one.
    EXPECT_EQ(p.SamplesPerPixel, 1);
    EXPECT_EQ(p.FileType, 14);
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 1;
    // Resetting goes the other way, from the record to the choices of several pages at once. One
    // sample of 4 bits is 16 colours, which is item 1 for BMP, PCX and PNG, while GIF keeps the
    // bit count itself.
    ResetParameters(p, w);
    EXPECT_EQ(w.BMPColors, 1);
    EXPECT_EQ(w.PCXColors, 1);
    EXPECT_EQ(w.PNGColors, 1);
    EXPECT_EQ(w.GIFBits, 4);
}

namespace {

// The label on the control's page whose caption, without its accelerator mark, begins with Caption;
// nullptr when there is none.
TLabel* LabelCalled(TControl& Control, const std::string& Caption) {
    // Only the direct children of the control's parent are searched. A control without a parent
    // skips the loop and gives nullptr.
    TWinControl* page = Control.Parent();
    for (int32_t i = 0; page && i < page->ControlCount(); ++i) {
        auto* l = dynamic_cast<TLabel*>(page->Controls(i));
        if (!l) continue;
        std::string text = l->Caption();
        // The mark can stand anywhere in the word, so it is taken out before comparing: "Co&lors:"
        // becomes "Colors:".
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        // rfind from position 0 matches only at the start, so a colon or more text may follow. The
        // first match in control order is returned.
        if (text.rfind(Caption, 0) == 0) return l;
    }
    return nullptr;
}

}  // namespace

// On this page compression and colours adjust each other, and the choice made last wins. The
// record must come out as the pair finally shown, and the saved file must again have the previewed
// size.
TEST_F(IOPreviewsTest, SimplifiedTIFFPageCouplesCompressionAndColours) {
    qmtest::TempDir dir;
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.Params().FileType = 1;
    struct Case {
        const char* compression;
        const char* colours;  // nullptr: left as the compression set it
        const char* shownCompression;
        const char* shownColours;
        TIOTIFFCompression comp;
        TIOTIFFPhotometInterpret photometric;
        int bits, samples;
    };
    // G4FAX allows two colours only, so it sets them itself. Choosing 256 after G3FAX2D drops the
    // compression but keeps the BLACKISZERO it brought. In the same way 16 colours after JPEG give
    // up JPEG, while YCBCR stays, now with one sample of 4 bits.
    for (const Case& c : std::vector<Case>{
             {"G4FAX", nullptr, "G4FAX", "2", ioTIFF_G4FAX, ioTIFF_BLACKISZERO, 1, 1},
             {"G3FAX2D", "256", "UNCOMPRESSED", "256", ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 8, 1},
             {"JPEG", nullptr, "JPEG", "16777216", ioTIFF_JPEG, ioTIFF_YCBCR, 8, 3},
             {"JPEG", "16", "UNCOMPRESSED", "16", ioTIFF_UNCOMPRESSED, ioTIFF_YCBCR, 4, 1},
         }) {
        SCOPED_TRACE(std::string(c.compression) + " " + (c.colours ? c.colours : "-"));
        // All cases share one component and OK writes to its record, so each starts again from
        // uncompressed RGB with 8 bits and three samples.
        io.Params().TIFF_Compression = ioTIFF_UNCOMPRESSED;
        io.Params().TIFF_PhotometInterpret = ioTIFF_RGB;
        io.Params().BitsPerSample = 8;
        io.Params().SamplesPerPixel = 3;
        int64_t previewSize = -1;
        SetShowModalHandler([&](TForm& Form) {
            auto& f = dynamic_cast<TfIOPreviews&>(Form);
            ASSERT_EQ(f.ActivePage(), ipTIFF);
            EXPECT_EQ(f.TIFFColors->Count(), 4);
            EXPECT_FALSE(f.TIFFPhotometric->Visible());
            // The colours stand in the column of the compression, their label under its label.
            EXPECT_EQ(f.TIFFColors->Left(), f.TIFFCompression->Left());
            EXPECT_GT(f.TIFFColors->Top(), f.TIFFCompression->Top());
            TLabel* colours = LabelCalled(*f.TIFFColors, "Colors");
            TLabel* compression = LabelCalled(*f.TIFFCompression, "Compression");
            ASSERT_TRUE(colours && compression);
            EXPECT_EQ(colours->Left(), compression->Left());
            // The two labels must be as far apart as the two combo boxes, which keeps each label
            // at the same height beside its own box.
            EXPECT_EQ(colours->Top(), compression->Top() + f.TIFFColors->Top() - f.TIFFCompression->Top());
            Choose(f.TIFFCompression, c.compression);
            // The colours come after the compression on purpose: the other way round the
            // compression would have the last word and nothing would fall back to UNCOMPRESSED.
            if (c.colours) Choose(f.TIFFColors, c.colours);
            EXPECT_EQ(f.TIFFCompression->Text(), c.shownCompression);
            EXPECT_EQ(f.TIFFColors->Text(), c.shownColours);
            f.PreviewButton->Click();
            previewSize = SizeOf(f.CompressedSizeText(ipTIFF));
            f.OkButton->Click();
        });
        ASSERT_TRUE(io.DoPreviews({ppALL}));
        EXPECT_EQ(io.Params().TIFF_Compression, c.comp);
        EXPECT_EQ(io.Params().TIFF_PhotometInterpret, c.photometric);
        EXPECT_EQ(io.Params().BitsPerSample, c.bits);
        EXPECT_EQ(io.Params().SamplesPerPixel, c.samples);
        const std::string file = dir.File("simple.tif");
        io.SaveToFile(file);
        ASSERT_FALSE(io.AbortRequested) << io.AbortReason();
        EXPECT_EQ(previewSize, static_cast<int64_t>(std::filesystem::file_size(file)));
    }
}

namespace {

// Answers the colour dialog with one colour; nothing else is asked.
struct ColourAnswer : plat::TDialogs {
    TColor Answer = RGB(10, 20, 30);
    int Asked = 0;
    int32_t MessageBox(const std::string&, const std::string&, uint32_t) override { return 0; }
    bool OpenFile(TFileDialogParams&) override { return false; }
    bool SaveFile(TFileDialogParams&) override { return false; }
    bool SelectFolder(const std::string&, std::string&) override { return false; }
    bool ChooseColor(TColor& Color) override {
        ++Asked;
        Color = Answer;
        return true;
    }
};

}  // namespace

TEST_F(IOPreviewsTest, ColourPanelsTakeAPaletteEntryOrTheColourDialogsAnswer) {
    ColourAnswer answers;
    // The answers live on this test's stack, so the dialogs installed before are kept and put back
    // at the end.
    TDialogs* previous = SetDialogs(&answers);
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.SetMsgLanguage(msGerman);

    // GIF: the palette dialog over the preview's colour map, its Cancel button in the language.
    io.Params().FileType = 2;
    TRGB picked{};
    SetShowModalHandler([&](TForm& Form) {
        // The same handler serves both dialogs. Clicking the background panel opens the palette
        // dialog while the outer call is still running, so the form's type is tested first and the
        // inner call returns early.
        if (auto* palette = dynamic_cast<TVelbrinPaletteDialog*>(&Form)) {
            EXPECT_EQ(palette->CancelButton()->Caption(), "&" + vlmsg(VLMSG_CANCEL, msGerman));
            // Pressing and releasing the left button at (40, 5) is the whole choice; the point
            // lies on entry 2, counted from 0, which is compared with the map further down.
            SendMouseMove(Form, 40, 5);
            SendMouseDown(Form, mbLeft, 40, 5);
            SendMouseUp(Form, mbLeft, 40, 5);
            return;
        }
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        Choose(f.GIFColors, "16");
        f.PreviewButton->Click();  // the map of 16 colours the panel offers
        f.GIFBackground->Click();
        // The map comes from the preview's result, so the preview must have run with 16 colours
        // before the panel is clicked and the entry read.
        const std::vector<TRGB>& map = f.ResultView()->GetVelbrinIO()->Params().ColorMap;
        ASSERT_EQ(map.size(), 16u);
        picked = map[2];
        f.OkButton->Click();
    });
    ASSERT_TRUE(io.DoPreviews({ppALL}));
    EXPECT_EQ(io.Params().GIF_Background, picked);
    // With a colour map at hand the panel must not turn to the colour dialog.
    EXPECT_EQ(answers.Asked, 0);

    // PNG in true colour has no colour map: the colour dialog answers.
    io.Params().FileType = 8;
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        Choose(f.PNGColors, "16M");
        f.PreviewButton->Click();
        f.PNGBackground->Click();
        f.OkButton->Click();
    });
    ASSERT_TRUE(io.DoPreviews({ppALL}));
    EXPECT_EQ(answers.Asked, 1);
    // The answer was RGB(10, 20, 30). TRGB lists its parts as blue, green and red, so the same
    // colour is written {30, 20, 10}.
    EXPECT_EQ(io.Params().PNG_Background, (TRGB{30, 20, 10}));
    SetDialogs(previous);
}

// Each page as the user sees it, simplified and full: the controls a simplified page leaves out go
// with their labels, every text fits, nothing covers anything (as the background label once
// covered the coded size on the simplified GIF page).
TEST_F(IOPreviewsTest, EveryPageShowsItsControlsReadablyAndHidesTheLabelsOfHiddenOnes) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.Params().FileType = 2;
    // One component serves both rounds; the switch takes effect at the next DoPreviews.
    for (const bool simplified : {true, false}) {
        SCOPED_TRACE(simplified ? "simplified" : "full");
        io.SetSimplifiedParamsDialogs(simplified);
        SetShowModalHandler([&](TForm& Form) {
            auto& f = dynamic_cast<TfIOPreviews&>(Form);
            for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
                const auto page = static_cast<TIOPreviewsPage>(p);
                SCOPED_TRACE(p);
                f.SetActivePage(page);
                ASSERT_EQ(f.ActivePage(), page);
                // The layout check is given the sheet in front, so every page has to be made
                // active before it is looked at.
                qmtest::ExpectReadableLayout(*f.PageControl()->ActivePage());
            }
            f.SetActivePage(ipGIF);
            // The simplified GIF page leaves out the background and the image index, and the
            // up-down has to go along with its edit.
            EXPECT_EQ(f.GIFBackground->Visible(), !simplified);
            EXPECT_EQ(f.GIFImageIndexUpDown->Visible(), !simplified);
            f.CancelButton->Click();
        });
        io.DoPreviews({ppALL});
    }
}

// An edit and its up-down must agree on the range, and a value must reach the working record
// whether it is typed or stepped.
TEST_F(IOPreviewsTest, NumberFieldsHaveTheirUpDownsAndKeepToTheirRanges) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.Params().FileType = 3;
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        struct Case {
            const char* name;
            TEdit* edit;
            TUpDown* updown;
            int32_t min, max, step;
        };
        for (const Case& c : std::vector<Case>{{"smoothing", f.JPEGSmoothing, f.JPEGSmoothingUpDown, 0, 100, 1},
                                               {"TIFF index", f.TIFFImageIndex, f.TIFFImageIndexUpDown, 0, 1000, 1},
                                               {"GIF index", f.GIFImageIndex, f.GIFImageIndexUpDown, 0, 1000, 1}}) {
            SCOPED_TRACE(c.name);
            // Associate ties the up-down to its edit; with a wrong partner the arrows would change
            // another field.
            EXPECT_EQ(c.updown->Associate(), c.edit);
            EXPECT_EQ(c.updown->Min(), c.min);
            EXPECT_EQ(c.updown->Max(), c.max);
            EXPECT_EQ(c.updown->Increment(), c.step);
        }
        // The up-down's press is the user's change of the value.
        f.JPEGSmoothing->SetText("99");
        // Two presses from 99: the first gives 100, the second would give 101 but stops at the
        // maximum.
        f.JPEGSmoothingUpDown->ClickButton(btNext);
        f.JPEGSmoothingUpDown->ClickButton(btNext);
        EXPECT_EQ(f.JPEGSmoothing->Text(), "100");
        EXPECT_EQ(f.Working().Params.JPEG_Smooth, 100);
        // The quality takes no more digits than 100 has, and no number above it.
        f.JPEGQuality->SetText("");
        // The digits arrive one by one. After "100" the field is full, so the 5 is refused.
        SendText(*f.JPEGQuality, "1005");
        EXPECT_EQ(f.JPEGQuality->Text(), "100");
        EXPECT_EQ(f.Working().Params.JPEG_Quality, 100);
        f.JPEGQuality->SetText("");
        // 250 has only three digits, so the length limit lets it in. Here the range has to act,
        // and the text is checked after Tab has left the field.
        SendText(*f.JPEGQuality, "250");
        SendKey(*f.JPEGQuality, VK_TAB);
        EXPECT_EQ(f.JPEGQuality->Text(), "100");
        EXPECT_EQ(f.JPEGQualityBar->Position(), 100);
        f.CancelButton->Click();
    });
    io.DoPreviews({ppALL});
}

// The settings made on the component before the dialog opens must show in it, and the keys must
// act from inside a page's control just as they do from the page control.
TEST_F(IOPreviewsTest, EnterConfirmsCtrlTabTurnsThePageHintAndFontReachTheDialog) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.Params().FileType = 3;
    TLogFont font;
    font.lfFaceName = "DejaVu Serif";
    // The height passes through unchanged, sign included, while the weight FW_BOLD and the italic
    // flag become members of the style set.
    font.lfHeight = -13;
    font.lfItalic = 1;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = 238;
    io.SetPreviewFont(font);
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        const TFont shown = f.Font();
        EXPECT_EQ(shown.Name, "DejaVu Serif");
        EXPECT_EQ(shown.Height, -13);
        EXPECT_TRUE(shown.Style.Contains(fsItalic));
        EXPECT_TRUE(shown.Style.Contains(fsBold));
        EXPECT_EQ(shown.Charset, 238);
        EXPECT_EQ(ControlHint(*f.LockPreviewBox),
                  "Automatically updates your preview with the changes you have selected");
        ASSERT_EQ(f.ActivePage(), ipJPEG);
        SendKey(*f.JPEGQuality, VK_TAB, {ssCtrl});
        EXPECT_EQ(f.ActivePage(), ipTIFF);
        EXPECT_EQ(f.TIFFCompression->ItemIndex(), CompToCombo(io.Params().TIFF_Compression, HasTIFFLZW()))
            << "the page was filled as by a click on its tab";
        // Sent to the page control itself this time, and backwards: from TIFF to JPEG.
        SendKey(*f.PageControl(), VK_TAB, {ssCtrl, ssShift});
        EXPECT_EQ(f.ActivePage(), ipJPEG);
        f.JPEGQuality->SetText("33");
        SendKey(*f.JPEGQuality, VK_RETURN);  // OK
    });
    ASSERT_TRUE(io.DoPreviews({ppALL}));
    // Enter in the edit both confirmed the dialog and took along the 33 typed just before.
    EXPECT_EQ(io.Params().JPEG_Quality, 33);
}

// The keyboard from the moment the dialog opens: Ctrl+Tab and Ctrl+Page Down turn the pages
// wherever the focus is, and on every page each Tab stop shows the focus.
TEST_F(IOPreviewsTest, PageKeysWorkAtOnceAndEveryTabStopShowsTheFocus) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    for (bool simplified : {false, true}) {
        SCOPED_TRACE(simplified ? "simplified" : "full");
        io.SetSimplifiedParamsDialogs(simplified);
        io.Params().FileType = 3;
        SetShowModalHandler([&](TForm& Form) {
            auto& f = dynamic_cast<TfIOPreviews&>(Form);
            // Pending messages are handled first, so that the focus is where the user would find
            // it on opening.
            Application->ProcessMessages();
            ASSERT_EQ(f.ActivePage(), ipJPEG);
            TWinControl* given = FocusedControl();
            // When no control has the focus the keys go to the form, which must turn the pages
            // too.
            TWinControl& where = given ? *given : static_cast<TWinControl&>(f);
            SendKey(where, VK_TAB, {ssCtrl});
            EXPECT_EQ(f.ActivePage(), ipTIFF) << "Ctrl+Tab from " << qmtest::StopName(where);
            // The keys still go to the control that had the focus at first, although its page may
            // no longer be in front. Two steps forward reach GIF, two back return to JPEG.
            SendKey(where, VK_NEXT, {ssCtrl});
            EXPECT_EQ(f.ActivePage(), ipGIF) << "Ctrl+Page Down";
            SendKey(where, VK_PRIOR, {ssCtrl});
            SendKey(where, VK_PRIOR, {ssCtrl});
            EXPECT_EQ(f.ActivePage(), ipJPEG) << "Ctrl+Page Up";
            for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
                const auto page = static_cast<TIOPreviewsPage>(p);
                if (!f.PageVisible(page)) continue;
                f.SetActivePage(page);
                size_t stops = 0;
                for (const qmtest::TFocusStop& stop : qmtest::WalkTabStops(f)) {
                    ++stops;
                    // Marks measures how much a stop changes when it has the focus; fewer than 40
                    // counts as not visible.
                    EXPECT_GE(stop.Marks, 40) << "page " << p << ": " << stop.Name << " shows no focus";
                }
                // A walk that found nothing would pass the loop unnoticed, so a least number of
                // stops is required.
                EXPECT_GE(stops, 6u) << "page " << p;
            }
            f.CancelButton->Click();
        });
        EXPECT_FALSE(io.DoPreviews({ppALL}));
    }
}

// Enter presses OK at every Tab stop of every page, and the other push buttons where they hold
// the focus, also once Tab has passed over the buttons (which must not take the default away from OK).
TEST_F(IOPreviewsTest, EnterAfterTabPressesOkAtEveryStop) {
    TVelbrinIO io(nullptr);
    FillIOPreviewPicture(*io.GetVLBitmap());
    io.SetSimplifiedParamsDialogs(false);
    io.Params().FileType = 3;
    SetShowModalHandler([&](TForm& Form) {
        auto& f = dynamic_cast<TfIOPreviews&>(Form);
        for (int32_t p = 0; p < IOPreviewsPageCount; ++p) {
            const auto page = static_cast<TIOPreviewsPage>(p);
            if (!f.PageVisible(page)) continue;
            f.SetActivePage(page);
            size_t pressed = 0;
            for (const qmtest::TReturnStop& stop : qmtest::ReturnAtEachTabStop(f, *f.OkButton)) {
                // Another push button with the focus takes Enter for itself and must not set off
                // OK as well. Such stops are left out of the count, which is meant for those where
                // Enter goes to OK.
                if (stop.OtherButton) {
                    EXPECT_TRUE(stop.PressedItself && !stop.PressedDefault) << "page " << p << ": " << stop.Name;
                    continue;
                }
                EXPECT_TRUE(stop.PressedDefault) << "page " << p << ": " << stop.Name;
                ++pressed;
            }
            // At least four stops per page must have pressed OK, so a page with buttons only, or
            // an empty walk, fails.
            EXPECT_GE(pressed, 4u) << "page " << p;
        }
        f.CancelButton->Click();
    });
    // Cancel comes last and decides the result, however often Enter was tried on OK during the
    // walk.
    EXPECT_FALSE(io.DoPreviews({ppALL}));
}
