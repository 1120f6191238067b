// Entry points of PostScript and PDF: one-page saves by name and to streams, documents built
// page by page (checked by ghostscript, poppler and qpdf), and the rules for documents that are
// not open, left open, or cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/imaging/formats/pagerender.h"
#include "tests/support/testsupport.h"

namespace velbrin {
namespace {

// The string is built from the byte range, so zero bytes inside a PDF do not cut it short and line
// ends stay as they are in the file.
std::string FileText(const std::string& Path) {
    const std::vector<uint8_t> b = qmtest::ReadFileBytes(Path);
    return std::string(b.begin(), b.end());
}

// Error output is joined to the normal output, so a tool's complaint appears in the failure
// message. A non-zero exit is recorded as a failure but the text is still returned. The path is
// put in single quotes and so must not contain one.
std::string ToolOutput(const std::string& Command, const std::string& Path) {
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand(Command + " '" + Path + "' 2>&1", &Out), 0) << Command << ": " << Out;
    return Out;
}

// Three pages: a colour picture, a 1-bit black square, and a grey picture (converted to colour).
struct ThreePictures {
    TVLBitmap Colour, Bw, Grey;
    ThreePictures() {
        qmtest::ColourPicture(Colour, 40, 24);
        qmtest::BlackSquarePicture(Bw, 20, 12);
        Grey.Allocate(10, 6, vl8g);
        // Each row is the same ramp from 0 to 9 * 25 = 225, which still fits in a byte.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) Grey.SetPixels_vl8(x, y, uint8_t(x * 25));
    }
    // Every index other than 0 and 1 gives Grey. The pointer leads into this struct, which must
    // therefore outlive its use as an attached bitmap.
    TVLBitmap* Page(int i) { return i == 0 ? &Colour : i == 1 ? &Bw : &Grey; }
};

}  // namespace

TEST(PostScriptPDFEntryPoints, OnePageSavesByNameAndToStreams) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    TVelbrinIO IO(nullptr);
    TVLBitmap B(30, 20, vl8g);
    IO.SetAttachedVLBitmap(&B);
    for (const char* Ext : {"ps", "eps", "pdf"}) {
        const std::string Path = Dir.File(std::string("one.") + Ext);
        IO.SaveToFile(Path);
        EXPECT_FALSE(IO.AbortRequested.load()) << Ext;
        EXPECT_EQ(IO.Params().FileName, Path);
        const std::string Text = FileText(Path);
        // The second letter picks the header: 's' in "ps" and 'p' in "eps" expect PostScript, 'd'
        // in "pdf" expects PDF. rfind with position 0 matches only at the very start of the text.
        EXPECT_EQ(Text.rfind(Ext[1] == 'd' ? "%PDF-1.4\n" : "%!PS-Adobe-3.0\r\n", 0), 0u) << Ext;
    }
    EXPECT_EQ(B.GetPixelFormat(), vl24RGB);  // the save rule converts other formats

    plat::TMemoryStream PS, PDF;
    IO.SaveToStreamPS(PS);
    IO.SaveToStreamPDF(PDF);
    EXPECT_FALSE(IO.AbortRequested.load());
    EXPECT_GT(PS.Size(), 0);
    EXPECT_GT(PDF.Size(), 0);
}

TEST(PostScriptPDFEntryPoints, ThreePagePDFDocument) {
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("gs");
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("three.pdf");
    // Declared before IO, so the pictures are destroyed after the component they are attached to.
    ThreePictures P;
    TVelbrinIO IO(nullptr);
    IO.Params().PDF_PaperWidth = 80;
    IO.Params().PDF_PaperHeight = 60;
    IO.Params().PDF_Compression = ioPDF_FLATE;
    IO.Params().PDF_Title = "Three";
    IO.CreatePDFFile(Path);
    EXPECT_FALSE(plat::FileExists(Path));  // written when the document is closed
    for (int i = 0; i < 3; ++i) {
        IO.SetAttachedVLBitmap(P.Page(i));
        // The compression may change between pages of one document. It stays at G4FAX for page 3
        // as well, yet the list below expects ccitt only for the 1-bit page; the converted grey
        // picture is still stored as 8-bit rgb.
        if (i == 1) IO.Params().PDF_Compression = ioPDF_G4FAX;
        IO.SaveToPDF();
        EXPECT_FALSE(IO.AbortRequested.load()) << i;
    }
    IO.ClosePDFFile();
    EXPECT_FALSE(IO.AbortRequested.load());

    EXPECT_NE(ToolOutput("qpdf --check", Path).find("No syntax or stream encoding errors found"), std::string::npos);
    const std::string Info = ToolOutput("pdfinfo", Path);
    EXPECT_NE(Info.find("Pages:           3\n"), std::string::npos) << Info;
    EXPECT_NE(Info.find("Title:           Three\n"), std::string::npos) << Info;
    const std::string Images = ToolOutput("pdfimages -list", Path);
    // pdfimages counts pages from 1 but images from 0, so page 1 holds image 0 and page 3 holds
    // image 2. The column spacing is part of the match.
    EXPECT_NE(Images.find("   1     0 image      40    24  rgb     3   8  image"), std::string::npos) << Images;
    EXPECT_NE(Images.find("   2     1 image      20    12  gray    1   1  ccitt"), std::string::npos) << Images;
    EXPECT_NE(Images.find("   3     2 image      10     6  rgb     3   8  image"), std::string::npos) << Images;

    std::vector<qmtest::Raster> Pages;
    ASSERT_TRUE(qmtest::RenderPDF(Path, /*Poppler=*/false, Pages));
    ASSERT_EQ(Pages.size(), 3u);
    // The rendered page must equal the expected one exactly, with no tolerance. The 80 and 60
    // passed here have to match the paper size set before the document was created.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qmtest::MaxDifference(Pages[i], qmtest::FittedPage(*P.Page(i), 80, 60)), 0) << "page " << i + 1;
}

TEST(PostScriptPDFEntryPoints, ThreePagePostScriptDocument) {
    REQUIRE_TOOL("gs");
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("three.ps");
    ThreePictures P;
    TVelbrinIO IO(nullptr);
    IO.Params().PS_PaperWidth = 80;
    IO.Params().PS_PaperHeight = 60;
    IO.Params().PS_Compression = ioPS_G4FAX;
    IO.CreatePSFile(Path);
    for (int i = 0; i < 3; ++i) {
        IO.SetAttachedVLBitmap(P.Page(i));
        IO.SaveToPS();
        EXPECT_FALSE(IO.AbortRequested.load()) << i;
    }
    IO.ClosePSFile();
    const std::string Text = FileText(Path);
    // The page count is followed by padding: "3" and five spaces make six characters before the
    // line end. In the "%%Page:" line the first number is the page's label and the second its
    // position.
    EXPECT_NE(Text.find("\r\n%%Pages: 3     \r\n"), std::string::npos);
    EXPECT_NE(Text.find("\r\n%%Page: 3 3\r\n"), std::string::npos);

    std::vector<qmtest::Raster> Pages;
    ASSERT_TRUE(qmtest::RenderPS(Path, 80, 60, Pages));
    ASSERT_EQ(Pages.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qmtest::MaxDifference(Pages[i], qmtest::FittedPage(*P.Page(i), 80, 60)), 0) << "page " << i + 1;
}

TEST(PostScriptPDFEntryPoints, PagesWithoutAnOpenDocument) {
    VLIOModuleStartup();
    TVelbrinIO IO(nullptr);
    TVLBitmap B(4, 4, vl24RGB);
    IO.SetAttachedVLBitmap(&B);
    IO.SaveToPS();
    EXPECT_TRUE(IO.AbortRequested.load());
    EXPECT_EQ(IO.AbortReason(), "no document is open to take the page");
    // The flag is cleared by hand between the steps; left set by SaveToPS, it would make the check
    // after SaveToPDF pass on its own.
    IO.AbortRequested = false;
    IO.SaveToPDF();
    EXPECT_TRUE(IO.AbortRequested.load());
    EXPECT_EQ(IO.AbortReason(), "no document is open to take the page");
    IO.AbortRequested = false;
    IO.ClosePSFile();  // nothing open: nothing happens
    IO.ClosePDFFile();
    EXPECT_FALSE(IO.AbortRequested.load());
}

TEST(PostScriptPDFEntryPoints, DestroyingTheComponentFinishesOpenDocuments) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    TVLBitmap B(8, 8, vl24RGB);
    {
        // Neither document is closed explicitly. Leaving this block runs the destructor, and the
        // files are read only after that.
        TVelbrinIO IO(nullptr);
        IO.SetAttachedVLBitmap(&B);
        IO.CreatePSFile(Dir.File("open.ps"));
        IO.SaveToPS();
        IO.CreatePDFFile(Dir.File("open.pdf"));
        IO.SaveToPDF();
    }
    const std::string PS = FileText(Dir.File("open.ps"));
    // The last 7 bytes are "%%EOF" with CR and LF; the PDF below ends in LF alone, hence 6. A file
    // shorter than that would make substr throw, because the subtraction wraps round.
    EXPECT_EQ(PS.substr(PS.size() - 7), "%%EOF\r\n");
    EXPECT_NE(PS.find("%%Pages: 1     "), std::string::npos);
    const std::string PDF = FileText(Dir.File("open.pdf"));
    EXPECT_EQ(PDF.substr(PDF.size() - 6), "%%EOF\n");
    EXPECT_NE(PDF.find("/Count 1\n"), std::string::npos);
}

TEST(PostScriptPDFEntryPoints, DocumentsReplaceTheirFileOnlyWhenClosed) {
    VLIOModuleStartup();
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("kept.pdf");
    // The old content is a marker: it must still be there after a page has been saved, and give
    // way only when the document is closed.
    qmtest::WriteFileBytes(Path, {'o', 'l', 'd'});
    TVLBitmap B(8, 8, vl24RGB);
    TVelbrinIO IO(nullptr);
    IO.SetAttachedVLBitmap(&B);
    IO.CreatePDFFile(Path);
    IO.SaveToPDF();
    EXPECT_EQ(FileText(Path), "old");
    // A second document closes the first.
    IO.CreatePDFFile(Dir.File("second.pdf"));
    // ClosePDFFile has not been called yet, so the PDF header found here was put in place by the
    // second CreatePDFFile.
    EXPECT_EQ(FileText(Path).rfind("%PDF-1.4", 0), 0u);
    IO.ClosePDFFile();
    EXPECT_TRUE(plat::FileExists(Dir.File("second.pdf")));

    EXPECT_THROW(IO.CreatePSFile(Dir.File("no/such/folder.ps")), plat::EFCreateError);
    EXPECT_TRUE(IO.AbortRequested.load());
    // A PDF reaches its file only on closing, yet a folder that does not exist is already reported
    // on creation, as it is for PostScript.
    EXPECT_THROW(IO.CreatePDFFile(Dir.File("no/such/folder.pdf")), plat::EFCreateError);
    // Cleared so that the last check sees only what SaveToPDF does: the failed creation left no
    // document open, and the page is refused.
    IO.AbortRequested = false;
    IO.SaveToPDF();  // nothing open
    EXPECT_TRUE(IO.AbortRequested.load());
}

}  // namespace velbrin
