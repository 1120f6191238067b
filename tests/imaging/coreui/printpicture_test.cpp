// Printing a picture with the program's printer into a PDF file, checked with poppler's tools:
// the file holds the picture at its own pixel size, and a coarse rendering of the page shows it
// where the margins and position put it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "imaging/core/vlbitmap.h"
#include "imaging/coreui/vlwindows.h"
#include "imaging/io/velbrinio.h"
#include "platform/gdi/bitmap.h"
#include "platform/ui/printers.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// Holds the page rendering that ReadPpm decodes and the PDF test samples: three bytes a pixel, row
// after row without padding. ReadPpm answers a default one, 0 x 0 with no bytes, when it can't use
// the file, so check the size before sampling.
struct Ppm {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
    plat::TColor At(int X, int Y) const {
        // No range check: X and Y must lie inside the picture. At a width of 83, pixel 62,21
        // starts at byte 3 * (21 * 83 + 62) = 5415.
        const uint8_t* p = &Rgb[3 * (size_t(Y) * Width + X)];
        return plat::RGB(p[0], p[1], p[2]);
    }
};

// A binary P6 file as pdftoppm writes it.
Ppm ReadPpm(const std::string& File) {
    const std::vector<uint8_t> bytes = qmtest::ReadFileBytes(File);
    Ppm out;
    std::istringstream head(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64)));
    std::string magic;
    int maxval = 0;
    head >> magic >> out.Width >> out.Height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that look like whitespace. For "P6\n83 117\n255\n" the stream stops at
    // 13 and the pixels start at 14.
    const size_t start = size_t(head.tellg()) + 1;
    if (magic != "P6" || maxval != 255 || bytes.size() < start + size_t(3 * out.Width * out.Height)) return {};
    out.Rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start) + long(3) * out.Width * out.Height);
    return out;
}

// Compares channel by channel: a difference of 23 passes, 24 fails. Red and white stay far apart,
// since their green differs by 235.
bool Near(plat::TColor A, plat::TColor B) {
    const auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(A & 0xFF, B & 0xFF) < 24 && d((A >> 8) & 0xFF, (B >> 8) & 0xFF) < 24 &&
           d((A >> 16) & 0xFF, (B >> 16) & 0xFF) < 24;
}

}  // namespace

TEST(PrintPicture, PdfHoldsThePictureWhereThePageSettingsPutIt) {
    // Both tools are needed to read the PDF back, so the test skips before it touches the printer.
    if (!qmtest::ToolAvailable("pdfimages") || !qmtest::ToolAvailable("pdftoppm")) GTEST_SKIP() << "poppler-utils";
    qmtest::TempDir dir;
    VLBindPrinter();
    plat::TPrinter& printer = plat::Printer();
    printer.SetPrinterIndex(0);
    printer.SetResolution(100);
    printer.SetFileName(dir.File("out.pdf"));

    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(60, 40, vl24RGB);
    io.GetVLBitmap()->Fill(plat::RGB(220, 20, 40));
    io.Params().SetDpiX(50);  // 1.2 x 0.8 inches
    io.Params().SetDpiY(50);
    io.PrintImage(nullptr, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, 1);  // not printing: refused
    EXPECT_TRUE(io.AbortRequested);
    EXPECT_NE(io.AbortReason().find("not printing"), std::string::npos) << io.AbortReason();
    printer.BeginDoc();
    // Margins of 1 inch; on the right, 2 inches from the page's top.
    io.PrintImage(nullptr, 1, 2, 1, 1, vlvpTOP, vlhpRIGHT, vlsNORMAL, 0, 0, 1);
    // The refused call left this flag set, so false here also shows that the new call cleared it.
    EXPECT_FALSE(io.AbortRequested) << io.AbortReason();
    printer.EndDoc();

    std::string list;
    ASSERT_EQ(qmtest::RunCommand("pdfimages -list " + dir.File("out.pdf"), &list), 0);
    std::istringstream lines(list);
    std::string line;
    std::vector<std::string> images;
    // Leaves out the list's column titles and the dashed rule, so that one line remains for each
    // image.
    while (std::getline(lines, line))
        if (!line.empty() && line.find("page") == std::string::npos && line.find("----") == std::string::npos)
            images.push_back(line);
    ASSERT_EQ(images.size(), 1u) << list;
    std::istringstream fields(images[0]);
    int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
    std::string type, color, enc;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
    EXPECT_EQ(type, "image");
    // On the page the picture covers 120 x 80 printer pixels (1.2 x 0.8 inches at 100 dpi); 60 x
    // 40 here shows that it was stored unscaled.
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 40);
    EXPECT_NE(enc, "jpeg") << "the picture is not re-coded with losses";

    // A4 (827 x 1169 printer pixels) rendered at 10 dpi: the picture spans 6.07 - 7.27 inches
    // across (1 + (8.27 - 2) - 1.2 from the left) and 2 - 2.8 inches down.
    ASSERT_EQ(qmtest::RunCommand("pdftoppm -r 10 -singlefile " + dir.File("out.pdf") + " " + dir.File("page")), 0);
    const Ppm ppm = ReadPpm(dir.File("page.ppm"));
    // 827 x 1169 at a tenth of the resolution is 82.7 x 116.9, rounded up to whole pixels.
    ASSERT_EQ(ppm.Width, 83);
    ASSERT_EQ(ppm.Height, 117);
    const plat::TColor red = plat::RGB(220, 20, 40);
    // The picture covers about 60.7 - 72.7 across and 20 - 28 down; these corners stay a pixel
    // inside, clear of blended edges.
    for (const auto& [x, y] : {std::pair{62, 21}, std::pair{71, 21}, std::pair{62, 26}, std::pair{71, 26}})
        EXPECT_TRUE(Near(ppm.At(x, y), red)) << x << "," << y;
    // One point beyond each side of the picture, then one an inch from the page's top left corner.
    for (const auto& [x, y] :
         {std::pair{59, 24}, std::pair{74, 24}, std::pair{66, 18}, std::pair{66, 30}, std::pair{10, 10}})
        EXPECT_TRUE(Near(ppm.At(x, y), plat::clWhite)) << x << "," << y;
    // The binding outlasts this test's objects, so it is cleared for the tests that follow.
    VLSetPrinterBinding({});
    printer.SetPrinterIndex(0);
}

TEST(PrintPicture, PreviewOfTheBoundPrintersPage) {
    VLBindPrinter();
    plat::TPrinter& printer = plat::Printer();
    printer.SetPrinterIndex(0);
    printer.SetResolution(100);  // A4: 827 x 1169 pixels
    TVelbrinIO io(nullptr);
    io.GetVLBitmap()->Allocate(60, 40, vl24RGB);
    io.GetVLBitmap()->Fill(plat::RGB(220, 20, 40));
    plat::TBitmap preview;
    io.PreviewPrintImage(&preview, 505, 505, nullptr, 1, 1, 1, 1, vlvpCENTER, vlhpCENTER, vlsFITTOPAGE, 0, 0, 1);
    // 500 / 11.69 per cent of the page.
    const double factor = (505 - 5) / (1169 / 100.0) / 100;
    // The factor is about 0.4277, so the width is 353.7, cut to 353.
    EXPECT_EQ(preview.Width(), int32_t(827 * factor));
    EXPECT_EQ(preview.Height(), 500);
    EXPECT_EQ(preview.Canvas()->Pixels(preview.Width() / 2, 250), plat::RGB(220, 20, 40));
    // Row 10 is about 0.23 inches down the page, inside the top margin of 1 inch, while row 250 is
    // the page's middle.
    EXPECT_EQ(preview.Canvas()->Pixels(preview.Width() / 2, 10), plat::clWhite);
    VLSetPrinterBinding({});
    printer.SetPrinterIndex(0);
}
