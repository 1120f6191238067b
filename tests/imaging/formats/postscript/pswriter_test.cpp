/*
 * Drives the PostScript writer into memory streams and checks the text it leaves there, then has
 * Ghostscript draw some of those documents and compares the pixels with the picture fitted to the
 * page. The text tests either use the one-step save through OnePage or call create, save and close
 * themselves, in that order. Failures are seen through an atomic abort flag that the progress
 * record points to, not through return values. The parameter record goes in and out: the writer
 * reads the paper size and coding from it and sets the sample layout in it.
 */
#include "imaging/formats/postscript/pswriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imaging/formats/formatstestsupport.h"
#include "tests/imaging/formats/pagerender.h"
#include "tests/support/paramprint.h"

using namespace velbrin;

namespace {

// Built from the byte range, so zero bytes in the stream stay in the string and its length equals
// the byte count.
std::string Text(plat::TMemoryStream& S) {
    const std::vector<uint8_t> b = qmtest::StreamBytes(S);
    return std::string(b.begin(), b.end());
}

// The document of one page of Bitmap with Params.
std::string OnePage(TVLBitmap& Bitmap, TIOParamsVals& Params, bool* Aborted = nullptr) {
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    // Progress holds only the address of the flag, so both must live until the save returns; the
    // result is copied out afterwards.
    Progress.AbortFlag = &Abort;
    VLPostScriptSaveOneStep(S, Bitmap, Params, Progress);
    if (Aborted) *Aborted = Abort;
    return Text(S);
}

// Both line ends belong to the search, so a line that merely contains the text does not match. The
// first line of a document has no line break before it and is never found this way.
bool HasLine(const std::string& Doc, const std::string& Line) {
    return Doc.find("\r\n" + Line + "\r\n") != std::string::npos;
}

}  // namespace

TEST(PostScriptDocument, CountsPagesInPlace) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 8, 4);
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    PVLPostScriptDoc Doc = VLPostScriptCreate(S, Params, &Abort);
    // Taken before any page is saved: create alone must already have written the complete head.
    const std::string Head = Text(S);
    // The five blanks after the zero are room for more digits, so the count can be overwritten
    // later without moving the bytes behind it.
    EXPECT_NE(Head.find("\r\n%%Pages: 0     \r\n"), std::string::npos);
    EXPECT_TRUE(HasLine(Head, "%%BoundingBox: 0 0 594 841"));
    // rfind with position 0 can match only at the very start, which makes it a prefix test;
    // HasLine cannot see the first line.
    EXPECT_EQ(Head.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    for (int i = 0; i < 3; ++i) VLPostScriptSave(Doc.get(), S, B, Progress, Params);
    VLPostScriptClose(Doc, S, &Abort);
    // Close takes the owning pointer by reference and leaves it empty, so the document cannot be
    // used again.
    EXPECT_EQ(Doc, nullptr);
    EXPECT_FALSE(Abort);
    const std::string All = Text(S);
    // The head keeps its length; only the count changed.
    std::string Expected = Head;
    // The 10 characters replaced are "%%Pages: 0"; the padding after them stays as it was.
    Expected.replace(Expected.find("%%Pages: 0"), 10, "%%Pages: 3");
    EXPECT_EQ(All.substr(0, Head.size()), Expected);
    EXPECT_TRUE(HasLine(All, "%%Page: 3 3"));
    // The 23 characters are 11 for the trailer line, 5 for "end" and 7 for the end mark, line
    // breaks included.
    EXPECT_EQ(All.substr(All.size() - 23), "%%Trailer\r\nend\r\n%%EOF\r\n");
}

TEST(PostScriptDocument, PlacesThePictureAtTheTopLeft) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 100, 50);
    B.SetPixels_vl24RGB(0, 0, TRGB{0, 0, 0});
    Params.BitsPerSample = 4;  // the writer sets it
    const std::string Doc = OnePage(B, Params);
    EXPECT_TRUE(HasLine(Doc, "0 842 translate"));
    // The width decides the fit: 595 / 100 = 5.95, and 50 * 5.95 = 297.5 is written as 297. The
    // negative height makes the rows run down from the origin, which the translate has put at the
    // top left.
    EXPECT_TRUE(HasLine(Doc, "595 -297 scale"));
    EXPECT_TRUE(HasLine(Doc, "100 50 8"));
    EXPECT_TRUE(HasLine(Doc, "[ 100 0 0 50 0 0 ]"));
    EXPECT_EQ(Params.BitsPerSample, 8);
    EXPECT_EQ(Params.SamplesPerPixel, 3);
}

TEST(PostScriptDocument, ColourPagesIgnoreTheFaxCodings) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 10, 10);
    Params.PS_Compression = ioPS_G4FAX;
    const std::string Doc = OnePage(B, Params);
    // The string holds one row of one colour component, 10 bytes for 10 pixels.
    EXPECT_TRUE(HasLine(Doc, "/rstr 10 string def"));
    EXPECT_TRUE(HasLine(Doc, "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}"));
    // These are the last two operands of colorimage: true for a separate data source per
    // component, and 3 components.
    EXPECT_TRUE(HasLine(Doc, "true 3"));
    EXPECT_EQ(Doc.find("CCITTFaxDecode"), std::string::npos);
}

TEST(PostScriptDocument, OneBitJpegPagesFallBackToGroup3) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::BlackSquarePicture(B, 16, 16);
    Params.PS_Compression = ioPS_JPEG;
    // Starts as true so that the check below fails unless OnePage really stores the flag.
    bool Aborted = true;
    const std::string Doc = OnePage(B, Params, &Aborted);
    EXPECT_FALSE(Aborted);
    // A positive K selects the mixed one- and two-dimensional Group 3 coding; 0 would be purely
    // one-dimensional and a negative value Group 4.
    EXPECT_NE(Doc.find("<< /K 1 /BlackIs1 true /Columns 16 /Rows 16 "), std::string::npos);
    EXPECT_TRUE(HasLine(Doc, "image"));
    EXPECT_EQ(Params.BitsPerSample, 1);
}

TEST(PostScriptDocument, CountsTheASCII85CharactersOfTheData) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    B.Allocate(64, 2, vl1g);
    // In run-length coding a length byte above 128 stands for 257 minus its value: 257 - 241 = 16
    // copies. ASCII85 turns a last group of n bytes into n + 1 characters, hence four for these
    // three.
    B.Fill(0);  // all black: 16 zero bytes, coded as one run (241 0) and the end mark (128)
    Params.PS_Compression = ioPS_RLE;
    const std::string Doc = OnePage(B, Params);
    // One group of three bytes: four characters ("~>" and the line break not counted).
    EXPECT_TRUE(HasLine(Doc, "%%BeginData:      4 ASCII Bytes"));
}

TEST(PostScriptDocument, TitleCannotBreakTheCommentLine) {
    TIOParamsVals Params(nullptr);
    // If the line break were kept, "showpage" would stand on a line of its own and be executed
    // instead of being part of the comment.
    Params.PS_Title = "Line\r\nshowpage";
    plat::TMemoryStream S;
    PVLPostScriptDoc Doc = VLPostScriptCreate(S, Params);
    EXPECT_TRUE(HasLine(Text(S), "%%Title: Lineshowpage"));
}

TEST(PostScriptDocument, SavingWithoutADocumentOrPixelsOnlyAborts) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    plat::TMemoryStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    qmtest::ColourPicture(B, 4, 4);
    VLPostScriptSave(nullptr, S, B, Progress, Params);
    EXPECT_TRUE(Abort);
    EXPECT_EQ(S.Size(), 0);

    // The flag is still set from the first case; cleared, it can be true below only through a new
    // abort.
    Abort = false;
    PVLPostScriptDoc Doc = VLPostScriptCreate(S, Params);
    const int64_t Size = S.Size();
    TVLBitmap Empty;
    VLPostScriptSave(Doc.get(), S, Empty, Progress, Params);
    EXPECT_TRUE(Abort);
    EXPECT_EQ(S.Size(), Size);
    EXPECT_EQ(Doc->PageCount, 0);
    PVLPostScriptDoc None;
    VLPostScriptClose(None, S);  // nothing
    EXPECT_EQ(S.Size(), Size);
}

// A stream that takes nothing.
class PSFullStream : public plat::TMemoryStream {
public:
    // Reports zero bytes written and throws nothing, so the failure shows only in the returned
    // count.
    int64_t Write(const void*, int64_t) override { return 0; }
};

TEST(PostScriptDocument, WriteFailuresSetTheAbortFlag) {
    TIOParamsVals Params(nullptr);
    TVLBitmap B;
    qmtest::ColourPicture(B, 4, 4);
    PSFullStream S;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    VLPostScriptSaveOneStep(S, B, Params, Progress);
    EXPECT_TRUE(Abort);
}

// Every coding rendered by ghostscript gives the fitted picture: exact for the lossless codings,
// close for JPEG; the fax-coded black square stays black on white.
struct PSRenderCase {
    const char* Name;
    bool OneBit;
    TIOPSCompression Coding;
    int PaperW, PaperH;  // whole multiples of the 40 x 24 picture
    // Largest difference allowed in a sample; 0 demands equality and also selects the striped
    // colour picture.
    int Tolerance;
};
// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const PSRenderCase& C, std::ostream* Os) { *Os << qmtest::Printable(C.Name); }

class PostScriptRendering : public ::testing::TestWithParam<PSRenderCase> {};

TEST_P(PostScriptRendering, GivesTheFittedPicture) {
    REQUIRE_TOOL("gs");
    const PSRenderCase& c = GetParam();
    TIOParamsVals Params(nullptr);
    Params.PS_PaperWidth = c.PaperW;
    Params.PS_PaperHeight = c.PaperH;
    Params.PS_Compression = c.Coding;
    Params.JPEG_Quality = 95;
    TVLBitmap B;
    if (c.OneBit) {
        qmtest::BlackSquarePicture(B, 40, 24);
    } else {
        qmtest::ColourPicture(B, 40, 24, /*Stripes=*/c.Tolerance == 0);
    }
    qmtest::TempDir Dir;
    const std::string Path = Dir.File(std::string(c.Name) + ".ps");
    bool Aborted = true;
    const std::string Doc = OnePage(B, Params, &Aborted);
    ASSERT_FALSE(Aborted);
    qmtest::WriteFileBytes(Path, std::vector<uint8_t>(Doc.begin(), Doc.end()));
    std::vector<qmtest::Raster> Pages;
    ASSERT_TRUE(qmtest::RenderPS(Path, c.PaperW, c.PaperH, Pages));
    ASSERT_EQ(Pages.size(), 1u);
    double Mean = 0;
    EXPECT_LE(qmtest::MaxDifference(Pages[0], qmtest::FittedPage(B, c.PaperW, c.PaperH), &Mean), c.Tolerance);
    // With JPEG a single sample may be far off at an edge, so the average is bounded as well.
    if (c.Tolerance > 0) {
        EXPECT_LT(Mean, 3.0);
    }
    if (c.OneBit) {  // the square's centre is black, the corner white
        // Reads only the red sample of a pixel, enough for a black and white page.
        const auto Px = [&](int x, int y) { return Pages[0].RGB[(size_t(y) * Pages[0].W + x) * 3]; };
        // On paper 80 wide k is 2, so the centre is read at (40, 24) and the corner at (78, 46).
        const int k = c.PaperW / 40;
        EXPECT_EQ(Px(20 * k, 12 * k), 0);
        EXPECT_EQ(Px(39 * k, 23 * k), 255);
    }
}

// The one-bit JPEG case can demand equality because such pages are coded as Group 3. On the 80 x
// 60 and 80 x 70 papers the picture becomes 80 x 48, which leaves blank rows.
INSTANTIATE_TEST_SUITE_P(Codings, PostScriptRendering,
                         ::testing::Values(PSRenderCase{"bw_rle", true, ioPS_RLE, 40, 24, 0},
                                           PSRenderCase{"bw_g4", true, ioPS_G4FAX, 40, 24, 0},
                                           PSRenderCase{"bw_g3", true, ioPS_G3FAX2D, 80, 60, 0},
                                           PSRenderCase{"bw_jpeg", true, ioPS_JPEG, 40, 24, 0},
                                           PSRenderCase{"rgb_rle", false, ioPS_RLE, 40, 24, 0},
                                           PSRenderCase{"rgb_rle_fit", false, ioPS_RLE, 80, 70, 0},
                                           PSRenderCase{"rgb_jpeg", false, ioPS_JPEG, 40, 24, 60}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A grey JPEG delivers one sample a pixel and a four-component space is coded as YCbCr: both
// pages still render as the picture.
TEST(PostScriptDocument, JpegPagesOfEveryColourSpaceRender) {
    REQUIRE_TOOL("gs");
    qmtest::TempDir Dir;
    TVLBitmap B;
    qmtest::ColourPicture(B, 40, 24, /*Stripes=*/false);
    for (TIOJPEGColorspace Space : {ioJPEG_GRAYLEV, ioJPEG_CMYK}) {
        // A fresh record for each pass, because the writer changes the one it is given.
        TIOParamsVals Params(nullptr);
        Params.PS_PaperWidth = 40;
        Params.PS_PaperHeight = 24;
        Params.PS_Compression = ioPS_JPEG;
        Params.JPEG_ColorSpace = Space;
        Params.JPEG_Quality = 95;
        const std::string Doc = OnePage(B, Params);
        EXPECT_EQ(Params.JPEG_ColorSpace, Space);
        // False means one data source with interleaved components, as a JPEG stream delivers them.
        EXPECT_TRUE(HasLine(Doc, Space == ioJPEG_GRAYLEV ? "false 1" : "false 3"));
        const std::string Path = Dir.File("jpeg" + std::to_string(int(Space)) + ".ps");
        qmtest::WriteFileBytes(Path, std::vector<uint8_t>(Doc.begin(), Doc.end()));
        std::vector<qmtest::Raster> Pages;
        ASSERT_TRUE(qmtest::RenderPS(Path, 40, 24, Pages));
        ASSERT_EQ(Pages.size(), 1u);
        const qmtest::Raster Want = qmtest::FittedPage(B, 40, 24);
        if (Space == ioJPEG_GRAYLEV) {
            for (size_t i = 0; i < Pages[0].RGB.size(); i += 3) {
                EXPECT_EQ(Pages[0].RGB[i], Pages[0].RGB[i + 1]);
                EXPECT_EQ(Pages[0].RGB[i], Pages[0].RGB[i + 2]);
                // The usual luma weights in thousandths: pure red gives 255 * 299 / 1000 = 76.
                const int Grey = (Want.RGB[i] * 299 + Want.RGB[i + 1] * 587 + Want.RGB[i + 2] * 114) / 1000;
                EXPECT_NEAR(Pages[0].RGB[i], Grey, 40);
            }
        } else {
            double Mean = 0;
            EXPECT_LE(qmtest::MaxDifference(Pages[0], Want, &Mean), 60);
            EXPECT_LT(Mean, 3.0);
        }
    }
}
