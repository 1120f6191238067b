/*
 * Turns bitmaps into whole PDF files in memory and checks them in two ways. The first tests look
 * for exact pieces of text: object numbers, dictionaries, coding choices and failure handling. The
 * others save the file to a temporary directory and let qpdf, pdfimages, pdfinfo and two renderers
 * judge it, and they are meant for machines that have these tools. Nearly all tests go through one
 * helper that creates a document, saves one page per bitmap and closes it into a stream.
 */
#include "imaging/formats/pdf/pdfwriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "imaging/metadata/tiff/tiflzw.h"
#include "platform/rtl/datetime.h"
#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/pagerender.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

// The file of Bitmaps as pages, one each.
std::string Document(const std::vector<TVLBitmap*>& Bitmaps, TIOParamsVals& Params, bool* Aborted = nullptr) {
    // The stream is handed over only at the close, after all pages are saved. One abort flag
    // serves the saves and the close, so Aborted tells of a failure in either. Params is not
    // const, because saving can change its settings, as CodingRules shows.
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    PVLPDFDoc Doc = VLPDFCreate(Params);
    for (TVLBitmap* B : Bitmaps) VLPDFSave(Doc.get(), *B, Params, Progress);
    VLPDFClose(Doc, S, Params, &Abort);
    // Closing takes the document by reference and leaves the caller's pointer null.
    EXPECT_EQ(Doc, nullptr);
    if (Aborted) *Aborted = Abort;
    const std::vector<uint8_t> b = qmtest::StreamBytes(S);
    return std::string(b.begin(), b.end());
}

using qmtest::Contains;

// What a tool prints for a file.
std::string ToolOutput(const std::string& Command, const std::string& Path) {
    // Error output is merged into the result, so a tool's complaints can be searched and are shown
    // when the command fails.
    std::string Out;
    EXPECT_EQ(qmtest::RunCommand(Command + " '" + Path + "' 2>&1", &Out), 0) << Command << ": " << Out;
    return Out;
}

// The fields of each line of "pdfimages -list" after its two header lines.
std::vector<std::vector<std::string>> ImageList(const std::string& Path) {
    std::istringstream In(ToolOutput("pdfimages -list", Path));
    std::vector<std::vector<std::string>> Rows;
    std::string Line;
    for (int n = 0; std::getline(In, Line); ++n) {
        // The rows are split at white space, so a caller finds a column by its position, for
        // example the width at index 3.
        if (n < 2) continue;
        std::istringstream Fields(Line);
        std::vector<std::string> Row;
        for (std::string f; Fields >> f;) Row.push_back(f);
        Rows.push_back(Row);
    }
    return Rows;
}

}  // namespace

// The numbers in order are catalog 1, resources 2, image 3, content 4, page 5, page tree 6 and
// information 7. The line break before each number in the search keeps it from matching the tail
// of a longer one.
TEST(PDFDocument, OnePageHasSevenObjects) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 100, 50);
    const std::string f = Document({&B}, Params);
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(Contains(f, "\n" + std::to_string(n) + " 0 obj\n")) << n;
    EXPECT_FALSE(Contains(f, "\n8 0 obj\n"));
    EXPECT_TRUE(Contains(f, "xref\n0 8\n"));
    EXPECT_TRUE(Contains(f, "/Info 7 0 R\n"));
    // The picture is scaled to the page width: 50 * 595 / 100 = 297.5, cut to 297. It is placed at
    // the top, so its lower edge lies at 842 - 297 = 545.
    EXPECT_TRUE(Contains(f, "\nstream\nq\n595 0 0 297 0 545 cm\n/lm1 Do\nQ\nendstream\n"));
    EXPECT_TRUE(Contains(f, "/MediaBox [0 0 595 842 ]\n"));
    EXPECT_TRUE(Contains(f, "2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>\nendobj"));
    // The uncompressed length is 100 x 50 x 3 = 15000 bytes.
    EXPECT_TRUE(Contains(f,
                         "3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 15000\n/ColorSpace /DeviceRGB\n"
                         "/BitsPerComponent 8\n/Width 100\n/Height 50\n>>\nstream\n"));
}

// Each page adds an image, a content stream and a page object, here 3 to 5 and 6 to 8, while both
// refer to the one resource dictionary 2. The tree and the information come after the last page
// and so move to 9 and 10.
TEST(PDFDocument, SecondPageSharesTheResources) {
    TIOParamsVals Params(nullptr);
    TVLBitmap A, B;
    qmtest::ColourPicture(A, 10, 10);
    qmtest::BlackSquarePicture(B, 16, 8);
    const std::string f = Document({&A, &B}, Params);
    EXPECT_TRUE(Contains(f, "/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"));
    EXPECT_TRUE(Contains(f,
                         "8 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 7 0 R\n"
                         "/Parent 9 0 R\n>>"));
    EXPECT_TRUE(Contains(f, "5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n"));
    EXPECT_TRUE(Contains(f, "9 0 obj\n<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>"));
    EXPECT_TRUE(Contains(f, "/Info 10 0 R"));
    EXPECT_TRUE(Contains(f, "1 0 obj\n<< /Type /Catalog\n/Pages 9 0 R\n>>"));
}

TEST(PDFDocument, InformationTexts) {
    TIOParamsVals Params(nullptr);
    Params.PDF_Title = "Report (draft) \\ 1";
    Params.PDF_Author = "Ann";
    // A fixed clock makes the creation date predictable. The old one is put back after the
    // document is made, because the clock is shared with the other tests.
    const plat::TClockProc Old = plat::SetClock([] { return plat::EncodeDateTime(2024, 2, 29, 13, 5, 9, 0); });
    TVLBitmap B;
    qmtest::ColourPicture(B, 2, 2);
    const std::string f = Document({&B}, Params);
    plat::SetClock(Old);
    EXPECT_TRUE(
        Contains(f, "<< /Title (Report \\(draft\\) \\\\ 1)\n/Author (Ann)\n/CreationDate (D:20240229130509)\n>>"));
    // Texts that were left unset get no entry at all, not an empty one.
    EXPECT_FALSE(Contains(f, "/Subject"));
    EXPECT_FALSE(Contains(f, "/Producer"));
}

// One set of parameters runs through all the steps. Saving may write the coding it really used
// back into it, so each step sets the coding again before it makes its document.
TEST(PDFDocument, CodingRules) {
    TIOParamsVals Params(nullptr);
    TVLBitmap Colour, Bw;
    qmtest::ColourPicture(Colour, 10, 10);
    qmtest::BlackSquarePicture(Bw, 16, 8);

    Params.PDF_Compression = ioPDF_G4FAX;  // fax codings are for 1-bit pages only
    std::string f = Document({&Colour}, Params);
    EXPECT_FALSE(Contains(f, "/Filter"));
    EXPECT_TRUE(Contains(f, "/ColorSpace /DeviceRGB"));

    Params.PDF_Compression = ioPDF_JPEG;  // no JPEG of 1-bit pages: Group 3 two-dimensional
    f = Document({&Bw}, Params);
    // The caller can see the replacement: the parameters now name the fax coding, and the bits per
    // sample have become 1.
    EXPECT_EQ(Params.PDF_Compression, ioPDF_G3FAX2D);
    EXPECT_TRUE(Contains(f,
                         "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n/BlackIs1 true\n/Columns 16\n/Rows 8\n"
                         "/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n"
                         "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n"));
    EXPECT_EQ(Params.BitsPerSample, 1);

    // The LZW coder is a function pointer in the parameters. Without it the page is stored raw, 10
    // x 10 x 3 = 300 bytes with no filter, and once it is set the filter appears.
    Params.PDF_Compression = ioPDF_LZW;  // no coder: the rows as they are
    Params.TIFF_LZWCompFunc = nullptr;
    f = Document({&Colour}, Params);
    EXPECT_FALSE(Contains(f, "/Filter"));
    EXPECT_TRUE(Contains(f, "/Length 300\n"));
    Params.TIFF_LZWCompFunc = &TIFFLZWCompress;
    EXPECT_TRUE(Contains(Document({&Colour}, Params), "/Filter /LZWDecode\n"));

    // Run-length coding is applied to the 1-bit page only; the colour page is written without a
    // filter.
    Params.PDF_Compression = ioPDF_RLE;
    EXPECT_TRUE(Contains(Document({&Bw}, Params), "/Filter [/RunLengthDecode ]\n"));
    EXPECT_FALSE(Contains(Document({&Colour}, Params), "/Filter"));

    Params.PDF_Compression = ioPDF_JPEG;
    // The colour space of the JPEG setting decides that of the page, so a colour bitmap is
    // declared as grey.
    Params.JPEG_ColorSpace = ioJPEG_GRAYLEV;
    f = Document({&Colour}, Params);
    EXPECT_TRUE(Contains(f, "/Filter /DCTDecode\n/ColorSpace /DeviceGray\n/BitsPerComponent 8\n"));
}

// Failures are reported through the flag, not by exceptions. The flag stays set once raised, so it
// is cleared before each new case.
TEST(PDFDocument, FailuresSetTheAbortFlag) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 4, 4);
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLPDFSave(nullptr, B, Params, Progress);  // no document
    EXPECT_TRUE(Abort);

    Abort = false;
    PVLPDFDoc Doc = VLPDFCreate(Params);
    TVLBitmap Empty;
    VLPDFSave(Doc.get(), Empty, Params, Progress);
    EXPECT_TRUE(Abort);
    // A bitmap without pixels must leave no half-made page behind in the document.
    EXPECT_TRUE(Doc->Pages.empty());

    class PDFFullStream : public plat::TMemoryStream {
    public:
        // Accepts no bytes and says so, as a full disk would.
        int64_t Write(const void*, int64_t) override { return 0; }
    } Full;
    Abort = false;
    VLPDFSaveOneStep(Full, B, Params, Progress);
    EXPECT_TRUE(Abort);

    // Closing a null document must do nothing: no flag is passed here, and the stream stays empty.
    PVLPDFDoc None;
    plat::TMemoryStream S;
    VLPDFClose(None, S, Params);
    EXPECT_EQ(S.Size(), 0);
}

// Every coding, rendered by ghostscript, gives the fitted picture (exact when lossless, close for
// JPEG) and, rendered by poppler, the same up to smoothed edges; the tools find the file sound and list each
// image as written.
struct PDFRenderCase {
    const char* Name;
    bool OneBit;
    TIOPDFCompression Coding;
    int PaperW, PaperH;  // whole multiples of the 40 x 24 picture
    const char* Enc;     // pdfimages' name of the coding
    const char* Filter;  // the image's filter entry as qpdf shows it ("" for none)
    // Largest difference allowed for a sample: 0 for the lossless codings, 60 for JPEG.
    int Tolerance;
};
void PrintTo(const PDFRenderCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PDFRendering : public ::testing::TestWithParam<PDFRenderCase> {};

// Runs one coding through independent readers: qpdf checks the structure and the filter, pdfimages
// the image's properties, and the two renderers the pixels.
TEST_P(PDFRendering, GivesTheFittedPicture) {
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfimages");
    const PDFRenderCase& c = GetParam();
    TIOParamsVals Params(nullptr);
    Params.PDF_PaperWidth = c.PaperW;
    Params.PDF_PaperHeight = c.PaperH;
    Params.PDF_Compression = c.Coding;
    Params.TIFF_LZWCompFunc = &TIFFLZWCompress;
    Params.JPEG_Quality = 95;
    TVLBitmap B;
    if (c.OneBit) {
        qmtest::BlackSquarePicture(B, 40, 24);
    } else {
        // Stripes are drawn only for lossless codings, since JPEG disturbs hard edges the most.
        qmtest::ColourPicture(B, 40, 24, /*Stripes=*/c.Tolerance == 0);
    }
    // Starts as true, so the assertion passes only if the helper has really stored a result.
    bool Aborted = true;
    const std::string f = Document({&B}, Params, &Aborted);
    ASSERT_FALSE(Aborted);
    qmtest::TempDir Dir;
    const std::string Path = Dir.File(std::string(c.Name) + ".pdf");
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(f.begin(), f.end()));

    // qpdf decodes the Flate, LZW and run-length data itself.
    EXPECT_TRUE(Contains(ToolOutput("qpdf --check", Path), "No syntax or stream encoding errors found"));
    // Object 3 is the image of the first page, after the catalog and the resources.
    const std::string Image = ToolOutput("qpdf --show-object=3", Path);
    if (*c.Filter) {
        EXPECT_TRUE(Contains(Image, std::string("/Filter ") + c.Filter)) << Image;
    } else {
        EXPECT_FALSE(Contains(Image, "/Filter")) << Image;
    }
    const auto Images = ImageList(Path);
    ASSERT_EQ(Images.size(), 1u);
    // The columns up to index 8 are read below, so a shorter row must stop the test here.
    ASSERT_GE(Images[0].size(), 9u);
    EXPECT_EQ(Images[0][3], "40");                       // width
    EXPECT_EQ(Images[0][4], "24");                       // height
    EXPECT_EQ(Images[0][5], c.OneBit ? "gray" : "rgb");  // colour
    EXPECT_EQ(Images[0][7], c.OneBit ? "1" : "8");       // bits
    EXPECT_EQ(Images[0][8], c.Enc);                      // coding

    // The expected page is made straight from the source bitmap, without any PDF in between. On 80
    // x 60 paper the 40 x 24 picture doubles to 80 x 48 and leaves 12 rows over.
    const qmtest::Raster Want = qmtest::FittedPage(B, c.PaperW, c.PaperH);
    for (bool Poppler : {true, false}) {
        std::vector<qmtest::Raster> Pages;
        ASSERT_TRUE(qmtest::RenderPDF(Path, Poppler, Pages));
        ASSERT_EQ(Pages.size(), 1u);
        double Mean = 0;
        const int Max = qmtest::MaxDifference(Pages[0], Want, &Mean);
        if (Poppler) {
            // Poppler smooths the edges of pictures drawn at their own size: every sample lies
            // within its neighbourhood in the picture.
            EXPECT_EQ(qmtest::OutsideNeighbours(Pages[0], Want, c.Tolerance), 0);
        } else {
            EXPECT_LE(Max, c.Tolerance);
            // The maximum allows for single bad samples, so for JPEG the mean must also stay low;
            // otherwise a picture that is off everywhere by less than 60 would pass.
            if (c.Tolerance > 0) {
                EXPECT_LT(Mean, 3.0);
            }
        }
        if (c.OneBit) {  // the square's centre is black, the corner white
            const auto Px = [&](int x, int y) { return Pages[0].RGB[(size_t(y) * Pages[0].W + x) * 3]; };
            // The scale from picture to paper: at 80 wide k is 2, so the centre is read at (40,
            // 24) and the corner at (78, 46). These fixed values do not depend on the expected
            // page, so they would also reveal a picture and an expectation that are both inverted.
            const int k = c.PaperW / 40;
            EXPECT_EQ(Px(20 * k, 12 * k), 0);
            EXPECT_EQ(Px(39 * k, 23 * k), 255);
        }
    }
}

// The names serve as test names and as names of the temporary files. The 80 x 60 and 80 x 70
// papers have another shape than the picture, so they test the fitting as well as the coding.
INSTANTIATE_TEST_SUITE_P(
    Codings, PDFRendering,
    ::testing::Values(PDFRenderCase{"bw_plain", true, ioPDF_UNCOMPRESSED, 40, 24, "image", "", 0},
                      PDFRenderCase{"bw_rle", true, ioPDF_RLE, 40, 24, "image", "[ /RunLengthDecode ]", 0},
                      PDFRenderCase{"bw_g4", true, ioPDF_G4FAX, 40, 24, "ccitt", "/CCITTFaxDecode", 0},
                      PDFRenderCase{"bw_g3", true, ioPDF_G3FAX2D, 80, 60, "ccitt", "/CCITTFaxDecode", 0},
                      PDFRenderCase{"bw_lzw", true, ioPDF_LZW, 40, 24, "image", "/LZWDecode", 0},
                      PDFRenderCase{"bw_flate", true, ioPDF_FLATE, 40, 24, "image", "/FlateDecode", 0},
                      PDFRenderCase{"rgb_plain", false, ioPDF_UNCOMPRESSED, 40, 24, "image", "", 0},
                      PDFRenderCase{"rgb_fit", false, ioPDF_UNCOMPRESSED, 80, 70, "image", "", 0},
                      PDFRenderCase{"rgb_lzw", false, ioPDF_LZW, 40, 24, "image", "/LZWDecode", 0},
                      PDFRenderCase{"rgb_flate", false, ioPDF_FLATE, 40, 24, "image", "/FlateDecode", 0},
                      PDFRenderCase{"rgb_jpeg", false, ioPDF_JPEG, 40, 24, "jpeg", "/DCTDecode", 60}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PDFDocument, InformationAsPdfinfoReadsIt) {
    REQUIRE_TOOL("pdfinfo");
    TIOParamsVals Params(nullptr);
    // The accent forces the title into UTF-16 and the parentheses need escaping, so the tool must
    // undo both to print it.
    Params.PDF_Title = "Caf\xC3\xA9 (menu)";
    Params.PDF_Author = "Ann Other";
    Params.PDF_Compression = ioPDF_FLATE;
    const plat::TClockProc Old = plat::SetClock([] { return plat::EncodeDateTime(2024, 2, 29, 13, 5, 9, 0); });
    // Three bitmaps of different size and depth, so the page count is checked on a mixed document.
    TVLBitmap A, B, C;
    qmtest::ColourPicture(A, 30, 20);
    qmtest::BlackSquarePicture(B, 16, 16);
    qmtest::ColourPicture(C, 5, 50);
    const std::string f = Document({&A, &B, &C}, Params);
    plat::SetClock(Old);
    qmtest::TempDir Dir;
    const std::string Path = Dir.File("info.pdf");
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(f.begin(), f.end()));
    // The time zone is fixed so that the printed time does not depend on the machine's own
    // setting.
    const std::string Info = ToolOutput("TZ=UTC pdfinfo -isodates", Path);
    EXPECT_TRUE(Contains(Info, "Title:           Caf\xC3\xA9 (menu)\n")) << Info;
    EXPECT_TRUE(Contains(Info, "Author:          Ann Other\n")) << Info;
    EXPECT_TRUE(Contains(Info, "CreationDate:    2024-02-29T13:05:09")) << Info;
    EXPECT_TRUE(Contains(Info, "Pages:           3\n")) << Info;
    EXPECT_TRUE(Contains(Info, "PDF version:     1.4\n")) << Info;
}
