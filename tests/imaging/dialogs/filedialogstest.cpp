// The picture open and save dialogs: the filter lists from the format registry, the picture's
// information lines, and both dialogs answered offscreen (the preview of a photo, of a multi-page
// TIFF and of an animated GIF, the file and filter chosen, the save dialog's extension that
// follows the filter and its Advanced button). Also every hostile file browsed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlwords.h"
#include "imaging/dialogs/filedialogtexts.h"
#include "imaging/dialogs/iopreviewsform.h"
#include "imaging/dialogs/openvelbrindialog.h"
#include "imaging/dialogs/savevelbrindialog.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/mview/velbrinmio.h"
#include "imaging/mview/velbrinmview.h"
#include "imaging/view/velbrinview.h"
#include "platform/ui/application.h"
#include "platform/ui/buttons.h"
#include "platform/ui/checkbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/filefilter.h"
#include "platform/ui/focusframestyle.h"
#include "platform/ui/forms.h"
#include "platform/ui/input.h"
#include "platform/ui/pagecontrol.h"
#include "platform/ui/stdctrls.h"
#include "tests/support/focusmarks.h"
#include "tests/support/testsupport.h"

using namespace velbrin;
using namespace plat;

namespace {

std::vector<TFilterEntry> Entries(const std::string& Filter) { return ParseFilter(Filter); }

// The dialog whose window this is: the owner of the preview pane placed in it.
TOpenVelbrinDialog* DialogOf(TForm& Form) {
    // The dialog object is not the form itself. Its preview pane is the link between them: a
    // direct child of the window, but owned by the dialog. A form without such a pane gives null,
    // and so does a pane whose owner is of another type.
    for (int32_t i = 0; i < Form.ControlCount(); ++i)
        if (Form.Controls(i)->Name() == "PicturePanel")
            return dynamic_cast<TOpenVelbrinDialog*>(Form.Controls(i)->Owner());
    return nullptr;
}

// Counts the registered formats that have a read function or, with Write true, those that have a
// write function. The tests take the expected list length from here, so a newly registered format
// does not break them.
int32_t CountReadable(bool Write) {
    int32_t n = 0;
    for (const auto& f : vlgFileFormats()) n += Write ? f->WriteFunction != nullptr : f->ReadFunction != nullptr;
    return n;
}

}  // namespace

TEST(FileDialogTexts, FilterListsFollowTheRegistry) {
    const std::string open = BuildStrFilter(vlfdOpen, true, "", msEnglish);
    const auto entries = Entries(open);
    // Two general entries come first, the common list and all files, then one for each readable
    // format, then the three video entries.
    ASSERT_EQ(static_cast<int32_t>(entries.size()), 2 + CountReadable(false) + 3);
    EXPECT_EQ(entries[0].Description.rfind("Common Graphic Files (*.tif;*.gif;*.jpg;", 0), 0u)
        << entries[0].Description;
    EXPECT_NE(entries[0].Mask.find(";*.avi;*.mpg;*.wmv"), std::string::npos);
    EXPECT_EQ(entries[1].Description, vlmsg(VLMSG_ALLFILES, msEnglish) + " (*.*)");
    EXPECT_EQ(entries[1].Mask, "*.*");
    // The search skips the two general entries, because the common list begins with the TIFF
    // pattern as well and would be found first.
    const auto tiff = std::find_if(entries.begin() + 2, entries.end(),
                                   [](const TFilterEntry& e) { return e.Mask.rfind("*.tif;", 0) == 0; });
    ASSERT_NE(tiff, entries.end());
    EXPECT_EQ(tiff->Mask, "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif");
    EXPECT_EQ(entries.back().Description, "Windows Media Video (*.wmv)");

    const auto save = Entries(BuildStrFilter(vlfdSave, true, "", msEnglish));
    // A save list has no general entries: it holds the writable formats and AVI, the one video
    // type offered for saving. Without video it is one entry shorter.
    ASSERT_EQ(static_cast<int32_t>(save.size()), CountReadable(true) + 1);
    EXPECT_EQ(save.back().Mask, "*.avi");
    EXPECT_EQ(Entries(BuildStrFilter(vlfdSave, false, "", msEnglish)).size(), save.size() - 1);

    // The extra filter goes last, and its patterns join the common list.
    const auto extra = Entries(BuildStrFilter(vlfdOpen, false, "Notes|*.nts;*.nt2", msEnglish));
    EXPECT_EQ(extra.back().Mask, "*.nts;*.nt2");
    EXPECT_NE(extra[0].Mask.find(";*.nts;*.nt2"), std::string::npos);
}

TEST(FileDialogTexts, APlugInFormatGetsItsEntryButNoCommonPattern) {
    TVLFileFormatInfo info;
    info.FileType = VLFileTypePluginBase + 77;
    info.FullName = "Test plug-in";
    info.Extensions = "TPX";
    info.ReadFunction = FormatMarkerRead;
    VLFileFormatAdd(info);
    const std::string open = BuildStrFilter(vlfdOpen, true, "", msEnglish);
    // The format is taken out as soon as the string is built, since the registry is shared and
    // other tests count its entries. The checks below need only the string.
    VLFileFormatRemove(info.FileType);
    const auto entries = Entries(open);
    EXPECT_EQ(entries[0].Mask.find("*.tpx"), std::string::npos);
    // The plug-in adds an empty pattern to the common list, which shows as two semicolons before
    // the video patterns.
    EXPECT_NE(entries[0].Mask.find(";;*.avi"), std::string::npos) << entries[0].Mask;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const TFilterEntry& e) { return e.Mask == "*.tpx"; }));
}

TEST(FileDialogTexts, FilterIndexOfANameAndFirstExtensions) {
    const std::string open = BuildStrFilter(vlfdOpen, true, "", msEnglish);
    // Indexes count from 1 and the extension is matched whatever its case. A name no entry
    // matches, as on the next line, also answers 1.
    EXPECT_EQ(FileName2FilterIndex(open, "/photos/X.JPG"), 1);  // first met in the common list
    EXPECT_EQ(FileName2FilterIndex(open, "notes.zzq"), 1);
    const std::string save = BuildStrFilter(vlfdSave, false, "", msEnglish);
    // The save list has no common entry in front, so the index found is that of the PNG entry
    // itself, and its patterns are PNG's alone.
    const int32_t png = FileName2FilterIndex(save, "a.png");
    EXPECT_EQ(FilterPatterns(save, png), "*.png");
    EXPECT_EQ(FirstExtensionOf("*.tif;*.tiff"), ".tif");
    EXPECT_EQ(FirstExtensionOf("*.jpg"), ".jpg");
    EXPECT_EQ(FirstExtensionOf("*"), "");
    // An index beyond the list gives an empty string rather than an error.
    EXPECT_EQ(FilterPatterns(save, 999), "");
}

TEST(FileDialogTexts, InformationLines) {
    struct Case {
        // Samples times bits gives the depth shown, so 3 x 16 is 48 bit and 2^48 colours. Four
        // samples of 8 bits are told as 16777216 colours beside their 32 bits, while one sample of
        // 32 bits gives 2^32, so the product alone does not decide the text.
        int32_t samples, bits, width, height, fileType, frames;
        int64_t fileSize;
        const char *size, *colors, *sizes;
    };
    // Memory counts rows padded to four bytes: 100 pixels at 1 bit take 13 bytes, padded to 16,
    // and ten rows make 160. The 10 x 10 cases expect 320 whatever their depth in the file, which
    // is ten rows of 24-bit pixels, 30 bytes padded to 32.
    const Case cases[] = {
        {1, 1, 100, 10, VLFileTypeBMP, 1, 190, "100 x 10 pixel", "2 Colors (1 bit)", "File: 190 byte   Mem: 160 byte"},
        {1, 8, 20, 20, VLFileTypeGIF, 3, 2048, "20 x 20 pixel , 3 frames", "256 Colors (8 bit)",
         "File: 2 KB   Mem: 1 KB"},
        {4, 8, 10, 10, VLFileTypePNG, 1, 10, "10 x 10 pixel", "16777216 Colors (32 bit)",
         "File: 10 byte   Mem: 320 byte"},
        {1, 32, 10, 10, VLFileTypeTIFF, 1, 10, "10 x 10 pixel", "2^32 Colors (32 bit)",
         "File: 10 byte   Mem: 320 byte"},
        {3, 16, 10, 10, VLFileTypeTIFF, 1, 10, "10 x 10 pixel", "2^48 Colors (48 bit)",
         "File: 10 byte   Mem: 320 byte"},
        {4, 16, 10, 10, VLFileTypePNG, 1, 10, "10 x 10 pixel", "2^64 Colors (64 bit)", "File: 10 byte   Mem: 320 byte"},
    };
    for (const Case& c : cases) {
        TIOParamsVals p(nullptr);
        p.SamplesPerPixel = c.samples;
        p.BitsPerSample = c.bits;
        p.Width = c.width;
        p.Height = c.height;
        p.FileType = c.fileType;
        p.SetDpiX(72);
        p.SetDpiY(96);
        const TVLPictureInfoTexts t = PictureInfoTexts(&p, c.frames, c.fileSize, msEnglish);
        EXPECT_EQ(t.Size, c.size);
        EXPECT_EQ(t.Colors, c.colors);
        EXPECT_EQ(t.Sizes, c.sizes);
        EXPECT_EQ(t.Resolution, "72 x 96 dpi");
        // The wording of the type differs from case to case, so it only has to be there.
        EXPECT_FALSE(t.FileType.empty());
    }
    // A JPEG shows its full size, not the reduced one it was loaded at.
    TIOParamsVals jpeg(nullptr);
    jpeg.FileType = VLFileTypeJPEG;
    jpeg.Width = 400;
    jpeg.Height = 300;
    jpeg.JPEG_OriginalWidth = 3200;
    jpeg.JPEG_OriginalHeight = 2400;
    EXPECT_EQ(PictureInfoTexts(&jpeg, 1, 0, msEnglish).Size, "3200 x 2400 pixel");
    // Without parameters the texts are empty, which is also how the dialog's labels look when no
    // picture could be read.
    EXPECT_EQ(PictureInfoTexts(nullptr, 1, 0, msEnglish).Size, "");
}

namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No box may wait for a user in a test run, so each is answered with OK and its text kept.
        // TearDown then fails the test if there was one.
        SetMessageBoxHandler([this](const std::string& Text, const std::string&, uint32_t) {
            Boxes.push_back(Text);
            return IDOK;
        });
    }
    void TearDown() override {
        // The handlers capture the fixture or locals of the test that has just ended, so they must
        // go before another test can open a window. The two global dialog hooks are cleared for
        // the same reason: the next test must start without them.
        SetShowModalHandler(nullptr);
        SetMessageBoxHandler(nullptr);
        VLCreateIOPreviewsDialog = nullptr;
        VLRunFileDialog = nullptr;
        // Boxes.front() is reached only when the check fails, that is, when the vector is not
        // empty.
        EXPECT_TRUE(Boxes.empty()) << Boxes.front();
    }
    // Answers the dialog's window with Answer (which may look at the dialog while it is open).
    void Answer(const std::function<void()>& Answer) {
        // The function is captured by copy, because the argument is gone by the time the window
        // opens. Whatever it refers to in the test must still live until Execute returns.
        SetShowModalHandler([Answer](TForm&) { Answer(); });
    }
    // A multi-frame picture made by the independent tool.
    std::string Make(const std::string& Name, const std::string& Args) {
        std::string path = Dir.File(Name);
        // A helper that returns a value cannot use ASSERT, so a failed conversion is reported here
        // and the test goes on to fail on the absent file.
        EXPECT_EQ(qmtest::RunCommand("convert " + Args + " " + path), 0) << Args;
        return path;
    }
    qmtest::TempDir Dir;
    std::vector<std::string> Boxes;
};

}  // namespace

TEST_F(FileDialogsTest, OpenDialogPreviewsAPhotoAMultiPageTiffAndAnAnimatedGif) {
    if (!qmtest::ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string photo = qmtest::FixturePath("jpeg/camera/Nikon_COOLPIX_P6000_gps.jpg");
    if (photo.empty()) GTEST_SKIP() << ::qmtest::kSamplesAbsent;
    // Each xc: item is a plain picture of its own, so the file gets four pages.
    const std::string tiff = Make("pages.tif", "-size 64x48 xc:red xc:green xc:blue xc:white");
    const std::string gif = Make("anim.gif", "-delay 20 -size 40x30 xc:red xc:lime xc:blue");

    TOpenVelbrinDialog dialog(nullptr);
    // The slash at the end is dropped, as the next check shows.
    dialog.SetInitialDir(Dir.Path() + "/");
    EXPECT_EQ(dialog.InitialDir(), Dir.Path());
    bool shown = false;
    // The handler runs inside Execute, while the window is open. An ASSERT in it leaves only the
    // lambda and not the test, which is why shown is checked again afterwards.
    Answer([&] {
        shown = true;
        TFileBrowser* browser = dialog.Browser();
        ASSERT_NE(browser, nullptr);
        // While the window is open the pane is its child. Once Execute has returned it has no
        // parent again, as the last check of this test shows.
        EXPECT_EQ(dialog.PicturePanel->Parent(), dialog.DialogWindow());
        EXPECT_EQ(dialog.ZoomCombo->Count(), 11);
        EXPECT_EQ(dialog.ZoomCombo->Text(), "Fit");

        browser->SelectFile(photo);
        EXPECT_TRUE(dialog.VelbrinView->Visible());
        EXPECT_FALSE(dialog.VelbrinMView->Visible());
        // The photo's EXIF thumbnail is shown, its full size told.
        EXPECT_EQ(dialog.VelbrinView->GetVLBitmap()->GetWidth(), 160);
        EXPECT_EQ(dialog.PicLabel1->Caption(), "640 x 480 pixel");
        EXPECT_EQ(dialog.PicLabel2->Caption(), "16777216 Colors (24 bit)");
        EXPECT_EQ(dialog.InfoLabel1->Caption().rfind("JPEG", 0), 0u) << dialog.InfoLabel1->Caption();
        EXPECT_NE(dialog.InfoLabel2->Caption().find(" KB   Mem: "), std::string::npos);
        EXPECT_TRUE(dialog.PreviewButton->Enabled());
        EXPECT_FALSE(dialog.PlayButton->Enabled());

        browser->SelectFile(tiff);
        EXPECT_TRUE(dialog.VelbrinMView->Visible());
        EXPECT_EQ(dialog.VelbrinMView->GetImageCount(), 4);
        EXPECT_EQ(dialog.PicLabel1->Caption(), "64 x 48 pixel , 4 frames");
        // Several frames switch the pane over: playing becomes possible, and the zoom, which
        // serves the single-picture view, is disabled.
        EXPECT_TRUE(dialog.PlayButton->Enabled());
        EXPECT_FALSE(dialog.ZoomCombo->Enabled());

        browser->SelectFile(gif);
        EXPECT_EQ(dialog.VelbrinMView->GetImageCount(), 3);
        EXPECT_EQ(dialog.PicLabel1->Caption(), "40 x 30 pixel , 3 frames");
        // Frames count from 0, so 2 is the last of three.
        dialog.SelectFrame(2);
        EXPECT_EQ(dialog.SelectedFrame(), 2);
        // The button is a toggle. The first click starts playing and disables the full preview,
        // and the second stops it.
        dialog.PlayButton->Click();
        EXPECT_TRUE(dialog.PlayButton->Down());
        EXPECT_FALSE(dialog.PreviewButton->Enabled());
        dialog.PlayButton->Click();
        EXPECT_FALSE(dialog.PlayButton->Down());

        // Without thumbnails the first frame is previewed alone, the count still told.
        dialog.ShowAllFrames = false;
        // The same file is selected again because the changed setting takes effect when a file is
        // read for the preview.
        browser->SelectFile(gif);
        EXPECT_TRUE(dialog.VelbrinView->Visible());
        EXPECT_EQ(dialog.VelbrinMView->GetImageCount(), 0);
        EXPECT_EQ(dialog.PicLabel1->Caption(), "40 x 30 pixel , 3 frames");

        // The preview switched off keeps the information only.
        dialog.PreviewCheck->Click();
        EXPECT_FALSE(dialog.PreviewCheck->Checked());
        browser->SelectFile(tiff);
        EXPECT_LE(dialog.VelbrinView->GetVLBitmap()->GetWidth(), 1);
        // With the preview off the frame count is missing as well: the four-page file is told as a
        // single size.
        EXPECT_EQ(dialog.PicLabel1->Caption(), "64 x 48 pixel");
        dialog.PreviewCheck->Click();

        // A file gone since the listing empties the preview.
        const std::string gone = Dir.File("gone.png");
        qmtest::WriteFileBytes(gone, {1, 2, 3});
        std::filesystem::remove(gone);
        browser->SelectFile(gone);
        EXPECT_EQ(dialog.PicLabel1->Caption(), "");
        EXPECT_EQ(dialog.InfoLabel1->Caption(), "");
        EXPECT_FALSE(dialog.PreviewButton->Enabled());

        // After the vanished file a good one is chosen again, so that the accepted answer shows
        // the dialog has recovered.
        browser->SelectFile(gif);
        browser->SelectFilterIndex(1);
        EXPECT_TRUE(browser->Accept());
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog.FileName(), gif);
    EXPECT_EQ(dialog.FilterIndex(), 1);
    ASSERT_EQ(dialog.Files().size(), 1u);
    EXPECT_EQ(dialog.PicturePanel->Parent(), nullptr);
}

TEST_F(FileDialogsTest, OpenDialogCancelRefusalAndUndecodableFiles) {
    const std::string junk = Dir.File("junk.png");
    // Starts like a PNG signature but departs from it after the fourth byte, so the name promises
    // a picture that cannot be read.
    qmtest::WriteFileBytes(junk, {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5});
    TOpenVelbrinDialog dialog(nullptr);
    dialog.SetInitialDir(Dir.Path());
    int refusals = 0;
    // Refuses every acceptance and counts the questions. The single refusal expected at the end
    // shows that Reject does not ask.
    dialog.OnCanClose = [&](TObject*, bool& CanClose) {
        ++refusals;
        CanClose = false;
    };
    Answer([&] {
        dialog.Browser()->SetFileNameText("junk.png");  // typed whole: previewed as if clicked
        EXPECT_EQ(dialog.InfoLabel1->Caption(), "junk.png");
        EXPECT_EQ(dialog.PicLabel1->Caption(), "");
        EXPECT_FALSE(dialog.PreviewButton->Enabled());
        EXPECT_FALSE(dialog.Browser()->Accept());  // refused: the window stays
        EXPECT_EQ(dialog.DialogWindow()->ModalResult(), mrNone);
        dialog.Browser()->Reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(dialog.Files().empty());
}

TEST_F(FileDialogsTest, ExecuteOpenDialogAnswersTheChosenFrame) {
    if (!qmtest::ToolAvailable("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string gif = Make("anim.gif", "-delay 20 -size 40x30 xc:red xc:lime xc:blue");
    // From here on the component opens the dialog itself, so the test never holds it and has to
    // find it from the form through DialogOf.
    InstallFileDialogs();
    TVelbrinIO io(nullptr);
    SetShowModalHandler([&](TForm& Form) {
        TOpenVelbrinDialog* dialog = DialogOf(Form);
        ASSERT_NE(dialog, nullptr);
        dialog->Browser()->SelectFile(gif);
        ASSERT_EQ(dialog->VelbrinMView->GetImageCount(), 3);
        dialog->SelectFrame(2);
        dialog->Browser()->Accept();
    });
    EXPECT_EQ(io.ExecuteOpenDialog(Dir.Path(), "", false, 1, ""), gif);
    // The frame chosen in the preview comes back as the image index in the component's parameters,
    // ready for the load that follows.
    EXPECT_EQ(io.Params().GIF_ImageIndex, 2);
    SetShowModalHandler([&](TForm& Form) { DialogOf(Form)->Browser()->Reject(); });
    // A cancelled dialog answers an empty name.
    EXPECT_EQ(io.ExecuteOpenDialog(Dir.Path(), "", false, 1, ""), "");
}

// Return among the frames opens the file at the frame the keys chose.
TEST_F(FileDialogsTest, ReturnInTheFramesOpensTheChosenFrame) {
    REQUIRE_TOOL("convert");
    const std::string gif = Make("anim.gif", "-delay 20 -size 40x30 xc:red xc:lime xc:blue");
    InstallFileDialogs();
    TVelbrinIO io(nullptr);
    SetShowModalHandler([&](TForm& Form) {
        TOpenVelbrinDialog* dialog = DialogOf(Form);
        ASSERT_NE(dialog, nullptr);
        dialog->Browser()->SelectFile(gif);
        TVelbrinMView& view = *dialog->VelbrinMView;
        ASSERT_EQ(view.GetImageCount(), 3);
        // The selection starts at frame 0, so two steps to the right reach frame 2.
        SendKey(view, VK_RIGHT);
        SendKey(view, VK_RIGHT);
        ASSERT_EQ(dialog->SelectedFrame(), 2);
        // Accept is not called here: Return in the frame view alone has to close the window with
        // mrOk.
        SendKey(view, VK_RETURN);
        EXPECT_EQ(Form.ModalResult(), mrOk);
    });
    EXPECT_EQ(io.ExecuteOpenDialog(Dir.Path(), "", false, 1, ""), gif);
    EXPECT_EQ(io.Params().GIF_ImageIndex, 2);
}

TEST_F(FileDialogsTest, SaveDialogFollowsTheFilterAndTheTypedName) {
    InstallIOPreviewsDialog();
    TVLBitmap picture;
    picture.Allocate(32, 24, vl24RGB);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&picture);
    io.Params().JPEG_Quality = 80;

    TSaveVelbrinDialog dialog(nullptr);
    // With no component attached Execute answers false; nothing has been arranged yet to answer a
    // window.
    EXPECT_FALSE(dialog.Execute());        // nothing attached
    dialog.SetAttachedVelbrinIO(&dialog);  // not a component it accepts
    EXPECT_EQ(dialog.AttachedVelbrinIO(), nullptr);
    dialog.SetAttachedVelbrinIO(&io);
    dialog.SetInitialDir(Dir.Path());
    const std::string filter = BuildStrFilter(vlfdSave, true, "", msEnglish);
    const int32_t pcx = FileName2FilterIndex(filter, "x.pcx");
    bool advancedShown = false;
    // One handler serves two windows, because Advanced opens the parameters window while the save
    // dialog is still open. It is called a second time from within its own first call, so it has
    // to tell the forms apart before touching anything.
    SetShowModalHandler([&](TForm& Form) {
        if (Form.Name() == "fIOPreviews" || dynamic_cast<TfIOPreviews*>(&Form)) {
            advancedShown = true;
            auto& previews = dynamic_cast<TfIOPreviews&>(Form);
            previews.JPEGQuality->SetText("35");
            previews.OkButton->Click();
            return;
        }
        TFileBrowser* browser = dialog.Browser();
        browser->SetFileNameText("my.photo.jpg");
        browser->SelectFilterIndex(pcx);
        // Choosing a filter replaces everything from the first dot, so my.photo.jpg becomes my.pcx
        // and not my.photo.pcx.
        EXPECT_EQ(browser->FileNameText(), "my.pcx");

        browser->SetFileNameText("a.png");
        EXPECT_TRUE(dialog.AdvancedButton->Enabled());
        // Typing a name sets the file type in the attached component at once. An extension no
        // format knows sets it to 0 and disables Advanced.
        EXPECT_EQ(io.Params().FileType, VLFileTypePNG);
        browser->SetFileNameText("a.xyz");
        EXPECT_FALSE(dialog.AdvancedButton->Enabled());
        EXPECT_EQ(io.Params().FileType, 0);

        browser->SetFileNameText("a.jpg");
        // The click returns only after the nested window has been answered, so the new quality can
        // be read on the next line.
        dialog.AdvancedButton->Click();
        EXPECT_EQ(io.Params().JPEG_Quality, 35);
        browser->Reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(advancedShown);
    EXPECT_EQ(io.Params().JPEG_Quality, 80);  // the cancelled dialog's change is dropped

    // A name without extension comes back with the filter's.
    SetShowModalHandler([&](TForm&) {
        // The filter is chosen before the name is typed, so it is the acceptance that has to add
        // the extension.
        dialog.Browser()->SelectFilterIndex(FileName2FilterIndex(filter, "x.png"));
        dialog.Browser()->SetFileNameText("plain");
        EXPECT_TRUE(dialog.Browser()->Accept());
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), Dir.File("plain.png"));
}

// While the save dialog does not build its filter from the registry it offers its fixed list, in
// its own order, GIF only while the registry can write GIF.
TEST_F(FileDialogsTest, SaveDialogsFixedFilterListsTheWritableFormatsInItsOrder) {
    const std::string before = "JPEG Bitmap (JPG)|*.jpg|";
    const std::string gif = "CompuServe Bitmap (GIF)|*.gif|";
    const std::string after =
        "TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png|"
        "Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga|"
        "Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm|"
        "Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k|"
        "Multipage PCX (DCX)|*.dcx";
    EXPECT_EQ(TSaveVelbrinDialog(nullptr).Filter, before + gif + after);

    // The coder is a global, so it is saved and put back before anything is checked.
    // VLUpdateGIFStatus follows each change to bring the registry into line with it.
    const TGIFLZWCompFunc coder = DefGIF_LZWCOMPFUNC;
    DefGIF_LZWCOMPFUNC = nullptr;
    VLUpdateGIFStatus();
    // The fixed list is filled in when a dialog is constructed, so a new one is needed to see the
    // change.
    const std::string withoutGIF = TSaveVelbrinDialog(nullptr).Filter;
    DefGIF_LZWCOMPFUNC = coder;
    VLUpdateGIFStatus();
    EXPECT_EQ(withoutGIF, before + after);
}

TEST_F(FileDialogsTest, ExecuteSaveDialogOffersNoVideo) {
    InstallFileDialogs();
    TVLBitmap picture;
    picture.Allocate(8, 8, vl24RGB);
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&picture);
    SetShowModalHandler([&](TForm& Form) {
        // The save dialog is found through the same helper, because it is an open dialog too and
        // passes the cast there.
        TOpenVelbrinDialog* dialog = DialogOf(Form);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Filter.find("avi"), std::string::npos);
        EXPECT_EQ(dialog->PreviewBorderStyle(), vlpsSoftShadow);
        dialog->Browser()->SetFileNameText("out.bmp");
        dialog->Browser()->Accept();
    });
    EXPECT_EQ(io.ExecuteSaveDialog(Dir.Path(), "", false, 1, ""), Dir.File("out.bmp"));
}

// The mouse on a file of the browser's list, as the user clicks it. The listing fills in the
// background: waits for the row (a bounded wait; false when it never came).
bool ClickFile(TFileBrowser& Browser, const std::string& Path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    TRect r{};
    // An empty rectangle means the row is not listed yet. Pumping messages lets the background
    // listing deliver its rows.
    while ((r = Browser.FileItemRect(Path)).Right <= r.Left && std::chrono::steady_clock::now() < deadline)
        Application->ProcessMessages();
    // The rectangle decides and not the clock, so a row that came in the last round still counts.
    if (r.Right <= r.Left) return false;
    const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
    SendMouseDown(Browser, mbLeft, x, y);
    SendMouseUp(Browser, mbLeft, x, y, TShiftState{ssLeft});
    return true;
}

TEST_F(FileDialogsTest, ThePreviewFollowsEachClickInTheList) {
    REQUIRE_TOOL("convert");
    const std::string gif = Make("anim.gif", "-delay 20 -size 40x30 xc:red xc:lime xc:blue xc:white");
    const std::string jpeg = Make("photo.jpg", "-size 64x48 xc:gray");
    TOpenVelbrinDialog dialog(nullptr);
    dialog.SetInitialDir(Dir.Path());
    Answer([&] {
        TFileBrowser& browser = *dialog.Browser();
        const struct {
            // A reference is enough here, as the two path strings outlive the table.
            const std::string& File;
            bool Frames;
            const char* Size;
        } clicks[] = {{gif, true, "40 x 30 pixel , 4 frames"},
                      {jpeg, false, "64 x 48 pixel"},
                      {gif, true, "40 x 30 pixel , 4 frames"}};
        for (const auto& c : clicks) {
            ASSERT_TRUE(ClickFile(browser, c.File)) << "the list never showed " << c.File;
            EXPECT_EQ(dialog.VelbrinMView->Visible(), c.Frames) << c.File;
            EXPECT_EQ(dialog.VelbrinView->Visible(), !c.Frames) << c.File;
            EXPECT_EQ(dialog.PicLabel1->Caption(), c.Size) << c.File;
        }
        browser.Reject();
    });
    EXPECT_FALSE(dialog.Execute());
}

// Forty frames: each read only when it comes into view, every one reachable by the keys, and
// the frame the keys chose is the one told and answered.
TEST_F(FileDialogsTest, AFortyFrameGifShowsEveryFrameOnDemandAndAnswersTheKeyboardsChoice) {
    // One plain colour for each frame, from (255, 0, 0) for frame 0 to (21, 234, 255) for frame
    // 39. Blue flips at each step, so neighbours cannot be mistaken for each other. The formula
    // stays within a byte up to frame 42.
    const auto colour = [](int i) {
        TRGB c;
        c.r = uint8_t(255 - i * 6);
        c.g = uint8_t(i * 6);
        c.b = uint8_t(i % 2 ? 255 : 0);
        return c;
    };
    // Written by the library's own GIF writer: the independent tool takes minutes for forty frames.
    const std::string gif = Dir.File("forty.gif");
    {
        TVLBitmap frame(40, 30, vl24RGB);
        TVelbrinIO writer(nullptr);
        writer.SetAttachedVLBitmap(&frame);
        for (int i = 0; i < 40; ++i) {
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) frame.SetPixels_vl24RGB(x, y, colour(i));
            // The index says where the frame goes and is set before each write. Frame 0 creates
            // the file and the others are inserted into it, so the order of the loop is the order
            // of the frames.
            writer.Params().SetImageIndex(i);
            if (i == 0)
                writer.SaveToFileGIF(gif);
            else
                writer.InsertToFileGIF(gif);
            ASSERT_FALSE(writer.AbortRequested) << "frame " << i;
        }
    }
    InstallFileDialogs();
    TVelbrinIO io(nullptr);
    int32_t chosen = -1;
    SetShowModalHandler([&](TForm& Form) {
        TOpenVelbrinDialog* dialog = DialogOf(Form);
        ASSERT_NE(dialog, nullptr);
        dialog->Browser()->SelectFile(gif);
        TVelbrinMView& view = *dialog->VelbrinMView;
        ASSERT_EQ(view.GetImageCount(), 40);
        EXPECT_EQ(dialog->PicLabel1->Caption(), "40 x 30 pixel , 40 frames");
        EXPECT_EQ(view.SelectedImage(), 0);
        EXPECT_FALSE(view.HasStoredPicture(39)) << "read before it came into view";
        TBitmap screen;
        for (int i = 1; i < 40; ++i) {
            SendKey(view, VK_RIGHT);
            ASSERT_EQ(dialog->SelectedFrame(), i);
            // A frame is read when it is painted, so the key alone is not enough: without this the
            // check for a stored picture would fail.
            view.PaintTo(screen);
            ASSERT_TRUE(view.HasStoredPicture(i)) << "frame " << i;
            // The point is the middle of the 40 x 30 frame. Each GetTVLBitmap is paired with
            // ReleaseBitmap, which comes before the check.
            const TRGB want = colour(i), got = view.GetTVLBitmap(i)->GetPixels(20, 15);
            view.ReleaseBitmap(i);
            EXPECT_EQ(got, want) << "frame " << i;
        }
        // A click on the neighbour in view selects it too.
        int32_t x = 0;
        // Walks along the middle row to the first point over a frame other than 39, the one
        // selected now. A negative answer means the point lies on no frame.
        while (x < view.ClientWidth() &&
               (view.ImageAtPos(x, view.ClientHeight() / 2) < 0 || view.ImageAtPos(x, view.ClientHeight() / 2) == 39))
            ++x;
        ASSERT_LT(x, view.ClientWidth()) << "no other frame in view";
        const int32_t clicked = view.ImageAtPos(x, view.ClientHeight() / 2);
        SendMouseDown(view, mbLeft, x, view.ClientHeight() / 2);
        SendMouseUp(view, mbLeft, x, view.ClientHeight() / 2, TShiftState{ssLeft});
        EXPECT_EQ(dialog->SelectedFrame(), clicked);
        // The keys must go on from the clicked frame and not from the one the keyboard reached
        // before: after a click on 37, two steps left give 35.
        SendKey(view, VK_LEFT);
        SendKey(view, VK_LEFT);
        EXPECT_EQ(view.SelectedImage(), clicked - 2);
        EXPECT_EQ(dialog->SelectedFrame(), clicked - 2);
        EXPECT_EQ(dialog->PicLabel1->Caption(), "40 x 30 pixel , 40 frames");
        chosen = dialog->SelectedFrame();
        dialog->Browser()->Accept();
    });
    EXPECT_EQ(io.ExecuteOpenDialog(Dir.Path(), "", false, 1, ""), gif);
    EXPECT_EQ(io.Params().GIF_ImageIndex, chosen);
}

// Pictures whose EXIF or TIFF orientation turns them are previewed upright: a picture red on its
// left and blue on its right, stored turned a quarter to the left, shows red on top.
TEST_F(FileDialogsTest, PreviewsAndThumbnailsFollowTheOrientation) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("exiftool");
    const std::string halves = "-size 32x32 xc:red -size 32x32 xc:blue +append";
    const std::string jpeg = Make("turned.jpg", halves);
    // The # makes exiftool take 6 as the raw value, which asks for a quarter turn to the right on
    // display. The stored 64 x 32 picture is then shown as 32 x 64, with its left half on top.
    ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original -Orientation#=6 " + jpeg), 0);
    const std::string small = Make("small.jpg", "-size 16x16 xc:red -size 16x16 xc:blue +append");
    const std::string withThumb = Dir.File("turnedthumb.jpg");
    // The copy keeps the orientation and gets a thumbnail, so the loop below covers both ways to a
    // preview: from the picture itself and from the embedded thumbnail.
    std::filesystem::copy_file(jpeg, withThumb);
    // The quotes keep the shell from reading the < as a redirection.
    ASSERT_EQ(qmtest::RunCommand("exiftool -q -overwrite_original \"-ThumbnailImage<=" + small + "\" " + withThumb), 0);
    const std::string tiff = Make("turned.tif", "\\( " + halves + " \\) \\( " + halves + " \\) -orient RightTop");
    // Looks two pixels in from the top and bottom edges, in the middle column. The limits leave
    // room for JPEG's loss, so pure red and blue are not required.
    const auto redAboveBlue = [](TVLBitmap& B) {
        const TRGB top = B.GetPixels(B.GetWidth() / 2, 2), bottom = B.GetPixels(B.GetWidth() / 2, B.GetHeight() - 3);
        return top.r > 200 && top.b < 60 && bottom.b > 200 && bottom.r < 60;
    };
    TOpenVelbrinDialog dialog(nullptr);
    Answer([&] {
        for (const std::string& f : {jpeg, withThumb}) {
            dialog.Browser()->SelectFile(f);
            TVLBitmap& shown = *dialog.VelbrinView->GetVLBitmap();
            EXPECT_LT(shown.GetWidth(), shown.GetHeight()) << f;
            EXPECT_TRUE(redAboveBlue(shown)) << f;
        }
        // The last file of the loop had the thumbnail. Stored at 32 x 16 it stands 32 high when
        // turned, while the full picture would be 64 high.
        EXPECT_EQ(dialog.VelbrinView->GetVLBitmap()->GetHeight(), 32) << "the EXIF thumbnail, turned";
        dialog.Browser()->SelectFile(tiff);
        TVelbrinMView& view = *dialog.VelbrinMView;
        ASSERT_EQ(view.GetImageCount(), 2);
        TBitmap screen;
        // Painting makes the view read its frames; only then are there stored pictures to look at.
        view.PaintTo(screen);
        for (int32_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(view.HasStoredPicture(i));
            TVLBitmap* thumb = view.GetTVLBitmap(i);
            EXPECT_EQ(thumb->GetWidth(), 32) << i;
            EXPECT_EQ(thumb->GetHeight(), 64) << i;
            EXPECT_TRUE(redAboveBlue(*thumb)) << i;
            view.ReleaseBitmap(i);
        }
        dialog.Browser()->Reject();
    });
    EXPECT_FALSE(dialog.Execute());
}

// Advanced shows the page of the typed name's format, and only that page, whether the
// parameter dialogs are simplified or full; its choices reach the component.
TEST_F(FileDialogsTest, AdvancedShowsThePageOfEachFileTypeInBothModes) {
    InstallIOPreviewsDialog();
    struct Page {
        const char* Name;
        TIOPreviewsPage Page;
        std::function<TControl*(TfIOPreviews&)> Control;
    };
    // Each entry ties a file name to the page it should open and to one control found on that
    // page, which serves to see whether the page is on view.
    const std::vector<Page> pages = {
        {"a.jpg", ipJPEG, [](TfIOPreviews& F) { return F.JPEGQuality; }},
        {"a.tif", ipTIFF, [](TfIOPreviews& F) { return F.TIFFCompression; }},
        {"a.gif", ipGIF, [](TfIOPreviews& F) { return F.GIFColors; }},
        {"a.bmp", ipBMP, [](TfIOPreviews& F) { return F.BMPColors; }},
        {"a.pcx", ipPCX, [](TfIOPreviews& F) { return F.PCXColors; }},
        {"a.png", ipPNG, [](TfIOPreviews& F) { return F.PNGColors; }},
        {"a.tga", ipTGA, [](TfIOPreviews& F) { return F.TGAColors; }},
        {"a.jp2", ipJ2000, [](TfIOPreviews& F) { return F.J2000Rate; }},
    };
    TVLBitmap picture;
    picture.Allocate(32, 24, vl24RGB);
    for (const bool simplified : {true, false}) {
        for (const Page& page : pages) {
            const std::string what = std::string(page.Name) + (simplified ? " simplified" : " full");
            // Component and dialog are new for each case, so the quality changed in the JPEG case
            // cannot reach the next one.
            TVelbrinIO io(nullptr);
            io.SetAttachedVLBitmap(&picture);
            io.SetSimplifiedParamsDialogs(simplified);
            io.Params().JPEG_Quality = 80;
            TSaveVelbrinDialog dialog(nullptr);
            dialog.SetAttachedVelbrinIO(&io);
            dialog.SetInitialDir(Dir.Path());
            bool shown = false;
            SetShowModalHandler([&](TForm& Form) {
                if (auto* previews = dynamic_cast<TfIOPreviews*>(&Form)) {
                    shown = true;
                    EXPECT_EQ(previews->ActivePage(), page.Page) << what;
                    // Goes through the controls of all the pages: the one on the expected page
                    // must be showing and the others hidden, so a page left open from elsewhere
                    // would be noticed.
                    for (const Page& other : pages)
                        EXPECT_EQ(other.Control(*previews)->Showing(), other.Page == page.Page)
                            << what << ": the control of " << other.Name;
                    if (page.Page == ipJPEG) previews->JPEGQuality->SetText("35");
                    previews->OkButton->Click();
                    return;
                }
                dialog.Browser()->SetFileNameText(page.Name);
                dialog.AdvancedButton->Click();
                dialog.Browser()->SetFileNameText("out.jpg");
                dialog.Browser()->Accept();
            });
            EXPECT_TRUE(dialog.Execute()) << what;
            EXPECT_TRUE(shown) << what;
            // The quality started at 80, so 35 after an accepted dialog shows that the choice made
            // under Advanced was kept.
            if (page.Page == ipJPEG) {
                EXPECT_EQ(io.Params().JPEG_Quality, 35) << what;
            }
        }
    }
}

// A multi-image component's save dialog: Advanced changes every image's options; Cancel gives
// each image back what it had, OK keeps the change.
TEST_F(FileDialogsTest, SaveDialogOfAMultiImageComponentRestoresEveryImageOnCancel) {
    InstallIOPreviewsDialog();
    InstallFileDialogs();
    TForm host(nullptr);
    auto* view = new TVelbrinMView(&host);
    view->SetParent(&host);
    for (int i = 0; i < 3; ++i) view->AppendImage2(24, 16, vl24RGB);
    TVelbrinMIO* mio = view->GetVelbrinMIO();
    ASSERT_EQ(mio->GetParamsCount(), 3);
    // Three different values, so a restore that gave every image the same one would be caught.
    const int32_t before[] = {80, 60, 95};
    for (int i = 0; i < 3; ++i) mio->GetParams(i)->JPEG_Quality = before[i];
    const auto qualities = [&] {
        std::vector<int32_t> q(static_cast<size_t>(mio->GetParamsCount()));
        for (size_t i = 0; i < q.size(); ++i) q[i] = mio->GetParams(int32_t(i))->JPEG_Quality;
        return q;
    };
    // The handler sees this flag by reference, so one handler first cancels and, once the flag is
    // set, accepts.
    bool accept = false;
    SetShowModalHandler([&](TForm& Form) {
        if (auto* previews = dynamic_cast<TfIOPreviews*>(&Form)) {
            previews->JPEGQuality->SetText("35");
            previews->OkButton->Click();
            return;
        }
        TOpenVelbrinDialog* dialog = DialogOf(Form);
        ASSERT_NE(dialog, nullptr);
        dialog->Browser()->SetFileNameText("all.jpg");
        ASSERT_TRUE(dialog->AdvancedButton->Enabled());
        dialog->AdvancedButton->Click();
        // The change reaches all three images while the dialog is still open, so cancelling has
        // something to undo in each.
        EXPECT_EQ(qualities(), (std::vector<int32_t>{35, 35, 35}));
        if (accept)
            dialog->Browser()->Accept();
        else
            dialog->Browser()->Reject();
    });
    EXPECT_EQ(mio->ExecuteSaveDialog(Dir.Path(), "", false, 1, ""), "");
    EXPECT_EQ(qualities(), (std::vector<int32_t>{80, 60, 95}));
    accept = true;
    EXPECT_EQ(mio->ExecuteSaveDialog(Dir.Path(), "", false, 1, ""), Dir.File("all.jpg"));
    EXPECT_EQ(qualities(), (std::vector<int32_t>{35, 35, 35}));

    // The view itself may be the target; a component without images opens nothing.
    TSaveVelbrinDialog dialog(nullptr);
    dialog.SetAttachedVelbrinIO(view->AsView());
    EXPECT_EQ(dialog.AttachedVelbrinIO(), static_cast<TComponent*>(view->AsView()));
    view->Clear();
    // No window may open for an empty view, so the handler itself is the failure.
    SetShowModalHandler([&](TForm&) { ADD_FAILURE() << "a dialog for no images"; });
    EXPECT_FALSE(dialog.Execute());
}

// Every hostile file selected in turn: the preview fills or empties, and nothing crashes, hangs
// or shows a box.
TEST_F(FileDialogsTest, BrowsingTheHostileFilesShowsNoBox) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(qmtest::TestDataPath("hostile")))
        if (e.is_regular_file()) files.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes a failing run repeatable.
    std::sort(files.begin(), files.end());
    // Without this a folder that has lost its files would pass with nothing tried.
    ASSERT_GT(files.size(), 50u);
    TOpenVelbrinDialog dialog(nullptr);
    size_t browsed = 0;
    Answer([&] {
        for (const std::string& f : files) {
            dialog.Browser()->SelectFile(f);
            ++browsed;
        }
        dialog.Browser()->Reject();
    });
    EXPECT_FALSE(dialog.Execute());
    // Shows that the handler went through the whole list. That no box appeared is checked in
    // TearDown.
    EXPECT_EQ(browsed, files.size());
}

// The Open dialog comes up with the keyboard in the file-name field, so a name typed at once is
// the name asked for; each of its Tab stops is a control on view that can be used, visited row by
// row, the browser's first and its preview pane's after; the list-view button marks the focus as
// clearly as the other controls do.
TEST_F(FileDialogsTest, OpenDialogStartsInTheFileNameAndEveryTabStopIsInView) {
    TVLBitmap b;
    b.Allocate(40, 30, vl24RGB);
    b.Fill(plat::RGB(10, 120, 200));
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(&b);
    const std::string picture = Dir.File("a.png");
    io.SaveToFile(picture);
    TOpenVelbrinDialog dialog(nullptr);
    dialog.SetInitialDir(Dir.Path());
    // Focus changes and enabling may go through the message queue, so a few rounds are run before
    // the state is read.
    const auto pump = [] {
        for (int i = 0; i < 3; ++i) Application->ProcessMessages();
    };
    std::vector<TFocusPart> stops;
    std::string typed;
    int32_t listModeMarks = 0;
    TRect listModeBounds{};
    Answer([&] {
        pump();
        EXPECT_EQ(FocusedPart().Name, "fileNameEdit");
        TWinControl* at = FocusedControl();
        ASSERT_NE(at, nullptr);
        // The text goes to whichever control has the focus, not to the name field directly, so it
        // arrives only if the dialog really starts there.
        SendText(*at, "b.png");
        typed = dialog.Browser()->FileNameText();
        dialog.Browser()->SelectFile(picture);  // every button enabled
        pump();
        EXPECT_TRUE(dialog.Browser()->DetailColumnsInView());
        const std::string first = FocusedPart().Name;
        // Follows Tab from part to part until the first name comes round again. The limit of 30
        // ends the walk if the focus is caught somewhere.
        for (int n = 0; n < 30; ++n) {
            stops.push_back(FocusedPart());
            at = FocusedControl();
            if (!at) break;
            TBitmap with, without;
            GrabControl(*at, with);
            SendKey(*at, VK_TAB);
            pump();
            // The list-view button's focus against the next stop's (the detail-view button, down).
            if (stops.back().Name == "listModeButton" && FocusedControl() == at) {
                // Several stops can lie within one control, so the same control is pictured again
                // after the focus has moved on, and the two pictures are compared for the mark.
                GrabControl(*at, without);
                listModeMarks = qmtest::FocusMarkPixels(with, without);
                listModeBounds = stops.back().Bounds;
            }
            if (FocusedPart().Name == first) break;
        }
        dialog.Browser()->Reject();
    });
    dialog.Execute();
    EXPECT_EQ(typed, "b.png");
    // The toolkit's names of the browser's parts; the preview pane's zoom, preview button and
    // Preview check box.
    const std::vector<std::string> expected{"fileNameEdit",     "fileTypeCombo",  "QPushButton",     "QPushButton",
                                            "QComboBox",        "QToolButton",    "QCheckBox",       "lookInCombo",
                                            "backButton",       "toParentButton", "newFolderButton", "listModeButton",
                                            "detailModeButton", "sidebar",        "treeView"};
    std::vector<std::string> names;
    for (const TFocusPart& p : stops) {
        names.push_back(p.Name);
        EXPECT_TRUE(p.Showing && p.Enabled) << p.Name;
    }
    // The order counts as well as the names, so a control added to the pane or a changed tab order
    // has to be entered in the list above.
    EXPECT_EQ(names, expected);
    // The list-view button shows the focus clearly: a frame two pixels wide round it, in the
    // highlight colour.
    const int32_t side =
        std::min(listModeBounds.Right - listModeBounds.Left, listModeBounds.Bottom - listModeBounds.Top);
    // This also catches a button that was never visited. Its bounds would then be empty, and with
    // a side of 0 the limit below would be negative and met by no marks at all.
    EXPECT_GE(side, 16);
    // Four sides, two pixels thick, each six pixels shorter than the button to allow for corners
    // and inset: a 16-pixel button needs at least 80 marked pixels.
    EXPECT_GE(listModeMarks, 2 * 4 * (side - 6)) << "the list-view button shows its focus faintly";
}
