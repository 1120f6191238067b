// Printing: the placement of the picture on the page (on a canvas that records what it is
// given), the preview of the printed page, the print log, the print settings and the print
// dialogs' hook.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlprintdevice.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/io/velbrinio.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/streams.h"
#include "tests/support/testsupport.h"

using namespace velbrin;

namespace {

// A device of a given resolution and drawable size that keeps every picture it is sent.
class RecordingCanvas : public plat::TCanvas {
public:
    // One StretchDIBits call. The destination is kept as edges instead of a size, so it can be
    // compared with an expected rectangle directly and joined with others in Box.
    struct Call {
        plat::TRect Dest;  // left, top, right, bottom
        int32_t SrcWidth, SrcHeight;
        // The first byte of the pixel data. The tests that check it fill the picture with one
        // grey, so it does not matter which colour component comes first.
        uint8_t FirstByte;
    };
    RecordingCanvas(int32_t Dpi, int32_t Width, int32_t Height) : FDpi(Dpi), FWidth(Width), FHeight(Height) {}
    std::vector<Call> Calls;

    // Single pixels are not recorded: reads answer an invalid colour and writes are dropped, so
    // only pictures sent through StretchDIBits leave a trace.
    plat::TColor Pixels(int32_t, int32_t) override { return plat::CLR_INVALID; }
    void SetPixels(int32_t, int32_t, plat::TColor) override {}
    int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t, int32_t,
                          int32_t SrcWidth, int32_t SrcHeight, const void* Bits, const plat::TBitmapInfo&, uint32_t,
                          uint32_t) override {
        Calls.push_back({{XDest, YDest, XDest + DestWidth, YDest + DestHeight},
                         SrcWidth,
                         SrcHeight,
                         *static_cast<const uint8_t*>(Bits)});
        // GDI answers the number of scan lines copied, so returning the full source height reports
        // success.
        return SrcHeight;
    }
    // Both axes share one resolution, and the drawable size stands for the whole page. A
    // capability not listed answers 0.
    int32_t GetDeviceCaps(int32_t Index) override {
        switch (Index) {
            case plat::LOGPIXELSX:
            case plat::LOGPIXELSY: return FDpi;
            case plat::HORZRES: return FWidth;
            case plat::VERTRES: return FHeight;
            default: return 0;
        }
    }
    // The box of every picture sent.
    plat::TRect Box() const {
        // Starts from the first call, and at() throws if nothing was sent. A picture sent in
        // strips gives several calls, whose union must still be the whole destination.
        plat::TRect r = Calls.at(0).Dest;
        for (const Call& c : Calls) {
            r.Left = std::min(r.Left, c.Dest.Left);
            r.Top = std::min(r.Top, c.Dest.Top);
            r.Right = std::max(r.Right, c.Dest.Right);
            r.Bottom = std::max(r.Bottom, c.Dest.Bottom);
        }
        return r;
    }

private:
    int32_t FDpi, FWidth, FHeight;
};

// A component whose own picture is Width x Height grey Value at DpiX x DpiY.
void MakePicture(TVelbrinIO& IO, int32_t Width, int32_t Height, int32_t DpiX, int32_t DpiY, uint8_t Value = 100) {
    IO.GetVLBitmap()->Allocate(Width, Height, vl24RGB);
    IO.GetVLBitmap()->Fill(plat::RGB(Value, Value, Value));
    // Resolution is set apart from the pixels because it decides the printed size: 600 pixels at
    // 300 dpi print 2 inches wide.
    IO.Params().SetDpiX(DpiX);
    IO.Params().SetDpiY(DpiY);
}

// Returns the messages in File that start with Prefix, in file order. The text up to the first " :
// " is cut off, so whatever precedes a message does not have to be predicted; a line without that
// separator is skipped. The colon inside "TVelbrinIO.PrintImage: begin" has no blank before it and
// does not split the message.
std::vector<std::string> LogMessages(const std::string& File, const std::string& Prefix) {
    std::ifstream in(File);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" : ");
        if (at == std::string::npos) continue;
        std::string msg = line.substr(at + 3);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (msg.rfind(Prefix, 0) == 0) out.push_back(msg);
    }
    return out;
}

// Directs the print log to a temporary file for as long as the object lives. The log file is a
// global setting, so a test that wants to read the log creates this before it prints.
class PrintLog {
public:
    PrintLog() { SetPrintLogFile(Dir.File("print.log")); }
    // The log is stopped here, before the member Dir is destroyed, so logging no longer points
    // into the temporary folder when that goes away.
    ~PrintLog() { SetPrintLogFile(""); }
    std::vector<std::string> Messages() { return LogMessages(Dir.File("print.log"), "TVelbrinIO."); }
    qmtest::TempDir Dir;
};

}  // namespace

// A 600 x 300 picture at 300 dpi on an 8.5 x 11 inch page of a 600 dpi device, every place and
// size: the rectangles worked out by hand (inches times 600).
TEST(PrintImageEx, PlacesThePictureAsTheOptionsSay) {
    struct Row {
        const char* Name;
        TVLSize Size;
        TVLVerticalPos V;
        TVLHorizontalPos H;
        double Left, Top, Right, Bottom;  // margins
        double SpecW, SpecH;
        int32_t DpiY;  // the picture's vertical resolution
        plat::TRect Expected;
    };
    // The page is 5100 x 6600 device pixels, and one-inch margins leave 600..4500 across and
    // 600..6000 down. The picture is 2 x 1 inches, so 1200 x 600. Centred, it starts at 600 +
    // (3900 - 1200) / 2 = 1950 and 600 + (5400 - 600) / 2 = 3000; aligned right and bottom, at
    // 4500 - 1200 = 3300 and 6000 - 600 = 5400. SpecW and SpecH are in inches and are filled in
    // only for the given size.
    const Row rows[] = {
        {"normal top left", vlsNORMAL, vlvpTOP, vlhpLEFT, 1, 1, 1, 1, 0, 0, 300, {600, 600, 1800, 1200}},
        {"normal top", vlsNORMAL, vlvpTOP, vlhpCENTER, 1, 1, 1, 1, 0, 0, 300, {1950, 600, 3150, 1200}},
        {"normal top right", vlsNORMAL, vlvpTOP, vlhpRIGHT, 1, 1, 1, 1, 0, 0, 300, {3300, 600, 4500, 1200}},
        {"normal left", vlsNORMAL, vlvpCENTER, vlhpLEFT, 1, 1, 1, 1, 0, 0, 300, {600, 3000, 1800, 3600}},
        {"normal centre", vlsNORMAL, vlvpCENTER, vlhpCENTER, 1, 1, 1, 1, 0, 0, 300, {1950, 3000, 3150, 3600}},
        {"normal right", vlsNORMAL, vlvpCENTER, vlhpRIGHT, 1, 1, 1, 1, 0, 0, 300, {3300, 3000, 4500, 3600}},
        {"normal bottom left", vlsNORMAL, vlvpBOTTOM, vlhpLEFT, 1, 1, 1, 1, 0, 0, 300, {600, 5400, 1800, 6000}},
        {"normal bottom", vlsNORMAL, vlvpBOTTOM, vlhpCENTER, 1, 1, 1, 1, 0, 0, 300, {1950, 5400, 3150, 6000}},
        {"normal bottom right", vlsNORMAL, vlvpBOTTOM, vlhpRIGHT, 1, 1, 1, 1, 0, 0, 300, {3300, 5400, 4500, 6000}},
        // 6.5 x 9 inches inside the margins: 1 x 0.5 inch at the device's resolution, times 6.5.
        {"fit", vlsFITTOPAGE, vlvpCENTER, vlhpCENTER, 1, 1, 1, 1, 0, 0, 300, {600, 2325, 4500, 4275}},
        {"fit top right", vlsFITTOPAGE, vlvpTOP, vlhpRIGHT, 1, 1, 1, 1, 0, 0, 300, {600, 600, 4500, 2550}},
        {"stretch", vlsFITTOPAGESTRETCH, vlvpCENTER, vlhpCENTER, 1, 1, 1, 1, 0, 0, 300, {600, 600, 4500, 6000}},
        {"given size", vlsSPECIFIEDSIZE, vlvpBOTTOM, vlhpRIGHT, 1, 1, 1, 1, 3, 2, 300, {2700, 4800, 4500, 6000}},
        {"margins top left", vlsNORMAL, vlvpTOP, vlhpLEFT, 0.5, 0.25, 2, 1.5, 0, 0, 300, {300, 150, 1500, 750}},
        {"margins bottom right",
         vlsNORMAL,
         vlvpBOTTOM,
         vlhpRIGHT,
         0.5,
         0.25,
         2,
         1.5,
         0,
         0,
         300,
         {2700, 5100, 3900, 5700}},
        {"unequal resolution", vlsNORMAL, vlvpTOP, vlhpLEFT, 1, 1, 1, 1, 0, 0, 150, {600, 600, 1800, 1800}},
        // A resolution of 1 or less stands for the device's.
        {"no resolution", vlsNORMAL, vlvpTOP, vlhpLEFT, 1, 1, 1, 1, 0, 0, 1, {600, 600, 1800, 900}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TVelbrinIO io(nullptr);
        MakePicture(io, 600, 300, 300, r.DpiY);
        // The same page as the 8.5 x 11 inches passed below: 8.5 * 600 = 5100 and 11 * 600 = 6600.
        RecordingCanvas canvas(600, 5100, 6600);
        io.PrintImageEx(&canvas, 600, 600, 8.5, 11, r.Left, r.Top, r.Right, r.Bottom, r.V, r.H, r.Size, r.SpecW,
                        r.SpecH, 1.0);
        ASSERT_EQ(canvas.Calls.size(), 1u);  // enlarged: one picture, stretched by the device
        EXPECT_EQ(canvas.Calls[0].Dest, r.Expected);
        EXPECT_EQ(canvas.Calls[0].SrcWidth, 600);
    }
}

TEST(PrintImageEx, GammaCorrectsThePrintedColours) {
    for (const auto& [gamma, expected] : {std::pair{1.0, 100}, std::pair{2.0, 160}}) {
        TVelbrinIO io(nullptr);
        MakePicture(io, 60, 30, 300, 300, 100);
        RecordingCanvas canvas(600, 5100, 6600);
        io.PrintImageEx(&canvas, 600, 600, 8.5, 11, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, gamma);
        // Asserted, not just expected, because the next line reads the first call.
        ASSERT_EQ(canvas.Calls.size(), 1u);
        // round(255 x (100 / 255) ^ (1 / gamma))
        EXPECT_NEAR(canvas.Calls[0].FirstByte, expected, 1) << gamma;
    }
}

TEST(PrintImagePosEx, SubsamplesOnlyAReducedPicture) {
    struct Row {
        double Width;  // inches at 600 dpi of a 600 pixel wide picture
        TResampleFilter Filter;
        int32_t SentWidth;  // pixels of the picture the device is sent
        const char* Line;
    };
    // At 600 dpi the widths are 300, 600 and 1200 device pixels for a 600 pixel picture. Only the
    // first is a reduction, so only there does the filter shrink the picture before it is sent.
    // With rfNone even the reduction is left to the device.
    const Row rows[] = {
        {0.5, rfFastLinear, 300, "TVelbrinIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter"},
        {1.0, rfFastLinear, 600, "TVelbrinIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter"},
        {2.0, rfFastLinear, 600, "TVelbrinIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter"},
        {0.5, rfNone, 600, "TVelbrinIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter"},
    };
    for (const Row& r : rows) {
        // Created anew for each row, so the log holds the messages of one call only.
        PrintLog log;
        TVelbrinIO io(nullptr);
        io.PrintSubsamplingFilter = r.Filter;
        MakePicture(io, 600, 300, 300, 300);
        RecordingCanvas canvas(600, 5100, 6600);
        io.PrintImagePosEx(&canvas, 600, 600, 1, 2, r.Width, r.Width / 2, 1.0);
        ASSERT_FALSE(canvas.Calls.empty());
        EXPECT_EQ(canvas.Calls[0].SrcWidth, r.SentWidth) << r.Width;
        // The position 1, 2 inches gives 600, 1200. The height is half the width in inches, so
        // Width 0.5 makes a box of 300 x 150 pixels: 600, 1200, 900, 1350.
        EXPECT_EQ(canvas.Box(), (plat::TRect{600, 1200, 600 + int32_t(600 * r.Width), 1200 + int32_t(300 * r.Width)}));
        const std::vector<std::string> lines = log.Messages();
        // A begin line, the line that tells which way was taken, and an end line; the middle one
        // is compared.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], r.Line);
    }
}

TEST(RenderToCanvas, AResampledPictureFarBeyondThePageIsStretchedByTheDevice) {
    struct Row {
        int32_t DestWidth, DestHeight;
        int32_t SentWidth;  // pixels across of the picture the device is sent
    };
    // On a 5100 x 6600 device: a destination twice the page is resampled and sent in strips; one
    // of 600 x 6,000,000 (10 inches by 10,000 at 600 dpi, some 10 GB resampled) is sent as it is.
    const Row rows[] = {{7000, 9000, 7000}, {600, 6000000, 60}};
    for (const Row& r : rows) {
        TVLBitmap picture;
        picture.Allocate(60, 30, vl24RGB);
        picture.Fill(plat::RGB(90, 90, 90));
        RecordingCanvas canvas(600, 5100, 6600);
        picture.RenderToCanvas(&canvas, 100, 200, r.DestWidth, r.DestHeight, rfFastLinear, 1.0);
        ASSERT_FALSE(canvas.Calls.empty()) << r.DestHeight;
        // 7000 is the width after resampling, 60 that of the untouched source, so this number
        // shows which of the two ways was taken.
        EXPECT_EQ(canvas.Calls[0].SrcWidth, r.SentWidth) << r.DestHeight;
        // However the picture was sent, its pieces together have to cover exactly the destination
        // asked for.
        EXPECT_EQ(canvas.Box(), (plat::TRect{100, 200, 100 + r.DestWidth, 200 + r.DestHeight}));
        EXPECT_EQ(canvas.Calls[0].FirstByte, 90);
    }
}

TEST(PrintImage, UsesTheCanvasResolutionAndPageAndLogsEachStep) {
    PrintLog log;
    TVelbrinIO io(nullptr);
    MakePicture(io, 600, 300, 300, 300);
    RecordingCanvas canvas(300, 2550, 3300);  // 8.5 x 11 inches at 300 dpi
    io.PrintImage(&canvas, 1, 1, 1, 1, vlvpBOTTOM, vlhpRIGHT, vlsNORMAL, 0, 0, 1.0);
    ASSERT_EQ(canvas.Calls.size(), 1u);
    // Two by one inches are 600 x 300 pixels here. One-inch margins put the right edge at 2550 -
    // 300 = 2250 and the bottom at 3300 - 300 = 3000.
    EXPECT_EQ(canvas.Calls[0].Dest, (plat::TRect{1650, 2700, 2250, 3000}));
    // The nesting shows the path: PrintImage calls PrintImageEx, which works out the rectangle and
    // passes it to PrintImagePosEx, which draws. Each step logs its end only after the inner one
    // has returned.
    const std::vector<std::string> expected = {
        "TVelbrinIO.PrintImage: begin",
        "TVelbrinIO.PrintImageEx: begin",
        "TVelbrinIO.PrintImageEx: setting page sizes",
        "TVelbrinIO.PrintImagePosEx: begin",
        "TVelbrinIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter",
        "TVelbrinIO.PrintImagePosEx: end",
        "TVelbrinIO.PrintImageEx: end",
        "TVelbrinIO.PrintImage: end",
    };
    EXPECT_EQ(log.Messages(), expected);

    canvas.Calls.clear();
    io.PrintImagePos(&canvas, 1, 2, 3, 1.5, 1.0);
    ASSERT_EQ(canvas.Calls.size(), 1u);
    // All in inches at 300 dpi: left 1, top 2, width 3 and height 1.5 give 300, 600, 300 + 900 and
    // 600 + 450.
    EXPECT_EQ(canvas.Calls[0].Dest, (plat::TRect{300, 600, 1200, 1050}));
}

TEST(PrintImage, WithoutABitmapPrintsNothingAndWritesNoEnd) {
    PrintLog log;
    TVelbrinIO io(nullptr);
    io.SetAttachedVLBitmap(nullptr);  // no working bitmap at all
    RecordingCanvas canvas(300, 2550, 3300);
    io.PrintImageEx(&canvas, 300, 300, 8.5, 11, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, 1);
    EXPECT_TRUE(canvas.Calls.empty());
    // The missing end line is what tells a reader of the log that the call gave up early.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"TVelbrinIO.PrintImageEx: begin"});
    // Without a canvas and without a bound printer nothing is printed either.
    TVelbrinIO other(nullptr);
    MakePicture(other, 10, 10, 300, 300);
    // With a null canvas the call turns to the global printer binding, so this relies on none
    // being installed; tests that install one clear it when they finish.
    other.PrintImage(nullptr, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, 1);
    EXPECT_TRUE(other.AbortRequested);
    EXPECT_NE(other.AbortReason().find("no printer is bound"), std::string::npos) << other.AbortReason();
}

// Without a canvas the bound printer's page is printed on; with no page to print on, the call is
// refused instead of leaving the caller's job blank.
TEST(PrintImage, WithoutACanvasNeedsABoundPrinterThatPrints) {
    RecordingCanvas page(300, 2550, 3300);
    struct Case {
        const char* Name;
        TVLPrinterBinding Binding;
        const char* Reason;  // nullptr: printed on the page
    };
    // A binding holds a function that describes the printer and one that resets it; the second is
    // unused here. The last field of the device is the page's canvas, and null there means that no
    // job is being printed.
    const Case cases[] = {
        {"no binding", {}, "no printer is bound"},
        {"not printing",
         {[] {
              return TVLPrinterDevice{300, 300, 2550, 3300, nullptr};
          },
          nullptr},
         "not printing"},
        {"printing",
         {[&] {
              return TVLPrinterDevice{300, 300, 2550, 3300, &page};
          },
          nullptr},
         nullptr},
    };
    // One component serves all the cases, so the last one also shows that an earlier refusal does
    // not stick.
    TVelbrinIO io(nullptr);
    MakePicture(io, 600, 300, 300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VLSetPrinterBinding(c.Binding);
        page.Calls.clear();
        io.PrintImage(nullptr, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, 1.0);
        EXPECT_EQ(io.AbortRequested.load(), c.Reason != nullptr);
        if (c.Reason) {
            EXPECT_NE(io.AbortReason().find(c.Reason), std::string::npos) << io.AbortReason();
            EXPECT_TRUE(page.Calls.empty());
        } else {  // the refusal before is forgotten
            EXPECT_EQ(io.AbortReason(), "");
            ASSERT_EQ(page.Calls.size(), 1u);
            // Margins of 1 inch are 300 pixels, and the 600 x 300 picture prints one to one at 300
            // dpi.
            EXPECT_EQ(page.Calls[0].Dest, (plat::TRect{300, 300, 900, 600}));
        }
    }
    // The binding outlives the test, and its function refers to the local page, so it has to be
    // removed before the page is destroyed.
    VLSetPrinterBinding({});
}

TEST(SetPrintLogFile, CreatesOrEmptiesTheFileAndAnEmptyNameStopsTheLog) {
    qmtest::TempDir dir;
    const std::string name = dir.File("log.txt");
    // Old content is put in first, so an empty file afterwards proves that naming the log cuts the
    // file off.
    qmtest::WriteFileBytes(name, {'o', 'l', 'd'});
    SetPrintLogFile(name);
    EXPECT_EQ(GetPrintLogFile(), name);
    EXPECT_TRUE(qmtest::ReadFileBytes(name).empty());
    SetPrintLogFile("");
    EXPECT_EQ(GetPrintLogFile(), "");
    TVelbrinIO io(nullptr);
    MakePicture(io, 10, 10, 300, 300);
    RecordingCanvas canvas(300, 2550, 3300);
    io.PrintImagePosEx(&canvas, 300, 300, 0, 0, 1, 1, 1);
    // The print above would have written its begin and end lines if the log were still running.
    EXPECT_TRUE(qmtest::ReadFileBytes(name).empty());
    EXPECT_THROW(SetPrintLogFile(dir.File("no/such/folder/log.txt")), plat::EFCreateError);
    // A file that cannot be created leaves the log switched off, not set to the bad name.
    EXPECT_EQ(GetPrintLogFile(), "");
}

// A 5000 x 5000 pixel page of a 600 dpi printer in at most 505 x 505 pixels: 10 per cent, a
// 500 x 500 bitmap, drawn at 60 dpi; the margins an inverted dashed frame.
TEST(PreviewPrintImage, ScalesThePageAndDrawsTheMargins) {
    TVelbrinIO io(nullptr);
    MakePicture(io, 600, 300, 300, 300, 0);  // black
    const TVLPrinterDevice printer{600, 600, 5000, 5000, nullptr};
    plat::TBitmap preview;
    // Deliberately not the format of the result, so the check for pf24bit below shows that the
    // call sets it.
    preview.SetPixelFormat(plat::pf8bit);
    io.PreviewPrintImage(&preview, 505, 505, &printer, 1, 1, 1, 1, vlvpTOP, vlhpLEFT, vlsNORMAL, 0, 0, 1.0);
    // 505 / 5000 is 10.1 per cent. The page is drawn at a whole 10 per cent, which gives 500 and
    // leaves 5 pixels of the allowed size unused.
    EXPECT_EQ(preview.Width(), 500);
    EXPECT_EQ(preview.Height(), 500);
    EXPECT_EQ(preview.PixelFormat(), plat::pf24bit);
    EXPECT_TRUE(preview.Modified());
    const auto pixel = [&](int32_t X, int32_t Y) {
        // A 24-bit row stores blue, green, red, three bytes to a pixel, so the bytes are turned
        // round for RGB.
        const uint8_t* p = preview.ScanLine(Y) + ptrdiff_t(3) * X;
        return plat::RGB(p[2], p[1], p[0]);
    };
    // The picture: 2 x 1 inches at 60 dpi from (60, 60), black; inverted where the frame crosses.
    EXPECT_EQ(pixel(100, 100), plat::clBlack);
    // The last pixel of the picture, which covers 60..179 across and 60..119 down. The next two
    // checks look just past its right and bottom edges.
    EXPECT_EQ(pixel(179, 119), plat::clBlack);
    EXPECT_EQ(pixel(180, 100), plat::clWhite);
    EXPECT_EQ(pixel(100, 120), plat::clWhite);
    // The frame from (60, 60) to (440, 440), right and bottom exclusive: 18 pixels on, 6 off.
    EXPECT_EQ(pixel(60, 60), plat::clWhite);    // on the picture: black inverted
    // The dashes repeat every 24 steps, on while the remainder is below 18: 130 leaves 10 and is
    // on, 138 leaves 18 and is off. The count runs on round the corners: 609 leaves 9, 619 leaves
    // 19, 897 leaves 9 and 907 leaves 19.
    EXPECT_EQ(pixel(190, 60), plat::clBlack);   // step 130: on, white inverted
    EXPECT_EQ(pixel(198, 60), plat::clWhite);   // step 138: off
    EXPECT_EQ(pixel(439, 290), plat::clBlack);  // right edge, step 379 + 230 = 609: on
    EXPECT_EQ(pixel(439, 300), plat::clWhite);  // step 619: off
    EXPECT_EQ(pixel(441, 300), plat::clWhite);
    // The bottom edge is walked from right to left, so x = 300 is 439 - 300 = 139 steps from the
    // corner.
    EXPECT_EQ(pixel(300, 439), plat::clBlack);  // bottom edge, step 379 + 379 + 139 = 897: on
    EXPECT_EQ(pixel(290, 439), plat::clWhite);  // step 907: off
    EXPECT_EQ(pixel(20, 20), plat::clWhite);
    EXPECT_EQ(pixel(499, 499), plat::clWhite);
}

TEST(PrintSettings, StreamFormIsFiftyEightLittleEndianBytes) {
    TIOPrintPreviewParams p;
    plat::TMemoryStream m;
    p.SaveToStream(m);
    // Four margins of 8 bytes, two enumerations of 1 byte, then width, height and gamma of 8
    // bytes: 32 + 2 + 24 = 58, with no padding between them.
    ASSERT_EQ(m.Size(), 58);
    const auto* b = static_cast<const uint8_t*>(m.Memory());
    // The doubles 1.0 and -1.0 in IEEE 754 form, low byte first. They are compared as bytes so
    // that a change of byte order or layout is caught, which a mere save and load would miss.
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    const uint8_t minusOne[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
    // The four margins and, behind the enumerations, width and height, the gamma at 50. All five
    // default to 1.
    for (int at : {0, 8, 16, 24, 50}) EXPECT_EQ(std::memcmp(b + at, one, 8), 0) << at;
    EXPECT_EQ(b[32], 4);  // ppCenter
    EXPECT_EQ(b[33], 1);  // psFitToPage
    EXPECT_EQ(std::memcmp(b + 34, minusOne, 8), 0);
    EXPECT_EQ(std::memcmp(b + 42, minusOne, 8), 0);

    TIOPrintPreviewParams q;
    // The four margins differ from one another and from the default, so two fields exchanged on
    // saving or loading would show up.
    q.MarginTop = 0.5;
    q.MarginLeft = 0.25;
    q.MarginRight = 2;
    q.MarginBottom = 1.5;
    q.Position = ppBottomRight;
    q.Size = psSpecifiedSize;
    q.Width = 3.5;
    q.Height = 2.25;
    q.Gamma = 1.8;
    plat::TMemoryStream m2;
    q.SaveToStream(m2);
    m2.SetPosition(0);
    TIOPrintPreviewParams r;
    r.LoadFromStream(m2);
    // Joined without separators: "0.5", "0.25", "2" and "1.5" make the one text expected below.
    EXPECT_EQ(r.GetProperty("MARGINTOP") + r.GetProperty("MARGINLEFT") + r.GetProperty("MARGINRIGHT") +
                  r.GetProperty("MARGINBOTTOM"),
              "0.50.2521.5");
    EXPECT_EQ(r.Position, ppBottomRight);
    EXPECT_EQ(r.Size, psSpecifiedSize);
    EXPECT_EQ(r.Width, 3.5);
    EXPECT_EQ(r.Height, 2.25);
    EXPECT_EQ(r.Gamma, 1.8);
}

TEST(PrintSettings, ShortOrDamagedStreamLeavesTheFieldsItDoesNotHold) {
    TIOPrintPreviewParams q;
    q.MarginTop = 2;
    q.Position = ppLeft;
    q.Width = 7;
    plat::TMemoryStream m;
    q.SaveToStream(m);
    // 41 bytes: the margins, both enumerations and not all of Width.
    plat::TMemoryStream shortStream;
    // Width occupies bytes 34 to 41, so 41 bytes lack just its last one. It must keep its default
    // of -1 instead of taking a partly read number.
    shortStream.WriteBuffer(m.Memory(), 41);
    shortStream.SetPosition(0);
    TIOPrintPreviewParams r;
    r.LoadFromStream(shortStream);
    EXPECT_EQ(r.MarginTop, 2);
    EXPECT_EQ(r.Position, ppLeft);
    EXPECT_EQ(r.Width, -1);
    EXPECT_EQ(r.Gamma, 1);
    // Enumeration bytes outside their values are not taken.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + 58);
    bytes[32] = 200;
    bytes[33] = 9;
    plat::TMemoryStream bad;
    bad.WriteBuffer(bytes.data(), 58);
    bad.SetPosition(0);
    TIOPrintPreviewParams s;
    s.LoadFromStream(bad);
    EXPECT_EQ(s.Position, ppCenter);
    EXPECT_EQ(s.Size, psFitToPage);
    // The rejected bytes are still passed over, so the fields behind them are read from their
    // right places.
    EXPECT_EQ(s.Width, 7);
}

TEST(PrintSettings, FileFormAndKeys) {
    qmtest::TempDir dir;
    TIOPrintPreviewParams p;
    // Keys are matched without regard to case.
    p.SetProperty("gamma", "2.5");
    p.SetProperty("Ma\trginLeft\n", "0.75");  // control characters are removed from keys
    p.SetProperty(" WIDTH", "9");             // a blank is not: no such key
    p.SetProperty("POSITION", "8");
    p.SetProperty("SIZE", "x");  // not a number: 0
    // Text that is not a number sets the field to 0; it does not leave the default of -1 in place.
    p.SetProperty("HEIGHT", "tall");
    p.SetProperty("NOSUCHKEY", "1");
    EXPECT_EQ(p.Gamma, 2.5);
    EXPECT_EQ(p.MarginLeft, 0.75);
    EXPECT_EQ(p.Width, -1);
    // The enumeration is given by its number, and 8 is ppBottomRight; reading the property gives
    // the number back as text.
    EXPECT_EQ(p.Position, ppBottomRight);
    EXPECT_EQ(p.Size, psNormal);
    EXPECT_EQ(p.Height, 0);
    EXPECT_EQ(p.GetProperty("position"), "8");
    EXPECT_EQ(p.GetProperty("gAmMa"), "2.5");
    EXPECT_EQ(p.GetProperty(" GAMMA"), "");
    // An unknown key answers an empty text, and setting one, as above, is ignored without an
    // error.
    EXPECT_EQ(p.GetProperty("NOSUCHKEY"), "");
    p.SaveToFile(dir.File("print.dat"));
    // The same size as the stream form.
    EXPECT_EQ(qmtest::ReadFileBytes(dir.File("print.dat")).size(), 58u);
    TIOPrintPreviewParams q;
    q.LoadFromFile(dir.File("print.dat"));
    EXPECT_EQ(q.MarginLeft, 0.75);
    EXPECT_EQ(q.Gamma, 2.5);
    EXPECT_THROW(q.LoadFromFile(dir.File("missing.dat")), plat::EStreamError);
}

namespace {

// What the fake dialog was given and what it should answer. It is kept outside the dialog because
// the dialog is handed over in a unique_ptr and may be gone by the time the test looks.
struct DialogRecord {
    int Made = 0;
    bool Shown = false;
    bool Answer = true;
    TVLDialogType Type = vldtDialog;
    std::string TaskName, Caption;
    TIOPrintPreviewParams* Settings = nullptr;
    bool Annotations = false;
    TMsgLanguage Language = msSystem;
};

// Stands in for the print dialog and returns at once with a prepared answer, so no window is
// needed.
class FakePrintDialog : public TVLPrintPreviewDialog {
public:
    explicit FakePrintDialog(DialogRecord& R) : FRecord(R) {}
    void SetLanguage(TMsgLanguage Language) override { FRecord.Language = Language; }
    void SetFont(const plat::TLogFont&) override {}
    void SetCaption(const std::string& Caption) override { FRecord.Caption = Caption; }
    bool ShowModal() override {
        FRecord.Shown = true;
        // The inherited fields are copied only when the dialog is shown, so the checks see what
        // had been set by then; a field filled in later would be missed.
        FRecord.TaskName = TaskName;
        FRecord.Settings = PrintSettings;
        FRecord.Annotations = PrintAnnotations;
        return FRecord.Answer;
    }

private:
    DialogRecord& FRecord;
};

}  // namespace

TEST(DoPrintPreviewDialog, HandsTheDialogItsSettingsAndAnswersItsResult) {
    DialogRecord record;
    int resets = 0;
    // Has no printer function, only a reset that counts its calls.
    VLSetPrinterBinding({nullptr, [&] { ++resets; }});
    VLCreatePrintPreviewDialog = [&](TVelbrinIO*, TVLDialogType Type) -> std::unique_ptr<TVLPrintPreviewDialog> {
        ++record.Made;
        record.Type = Type;
        // A null dialog stands for a type the hook does not know; the call near the end uses the
        // value 7 to get here.
        if (Type != vldtDialog && Type != vldtMaxi) return nullptr;
        return std::make_unique<FakePrintDialog>(record);
    };
    TVelbrinIO io(nullptr);
    io.SetMsgLanguage(msGerman);
    bool previewSeen = false;
    // The event comes after the dialog is made and before it is shown, the moment at which a
    // program can still adjust it.
    io.OnIOPreview = [&](plat::TObject* Sender, TVLIODialog* Dialog) {
        EXPECT_EQ(Sender, &io);
        EXPECT_NE(dynamic_cast<TVLPrintPreviewDialog*>(Dialog), nullptr);
        EXPECT_FALSE(record.Shown);
        previewSeen = true;
    };
    MakePicture(io, 1, 1, 300, 300);
    EXPECT_FALSE(io.DoPrintPreviewDialog(vldtDialog, "job", true, "Print"));  // 1 x 1: no dialog
    EXPECT_EQ(record.Made, 0);
    // The printer is reset even though no dialog was made, so the reset comes before the check of
    // the picture's size.
    EXPECT_EQ(resets, 1);

    // One pixel more in height is enough for the picture to count as printable.
    MakePicture(io, 1, 2, 300, 300);
    EXPECT_TRUE(io.DoPrintPreviewDialog(vldtMaxi, "job", true, "Print"));
    EXPECT_TRUE(previewSeen);
    EXPECT_EQ(record.Type, vldtMaxi);
    EXPECT_EQ(record.TaskName, "job");
    EXPECT_EQ(record.Caption, "Print");
    // The address is compared, not the values: the dialog works on the component's own settings,
    // so what the user changes there stays with the component.
    EXPECT_EQ(record.Settings, &io.PrintSettings());
    EXPECT_TRUE(record.Annotations);
    EXPECT_EQ(record.Language, msGerman);
    record.Answer = false;
    record.Shown = false;
    io.PrinterResetOnPreview = false;
    EXPECT_FALSE(io.DoPrintPreviewDialog(vldtDialog, "job", false, "Print"));
    // Still 2, from the first two calls: with PrinterResetOnPreview off this one left the printer
    // alone.
    EXPECT_EQ(resets, 2);
    EXPECT_FALSE(io.DoPrintPreviewDialog(static_cast<TVLDialogType>(7), "job", false, "Print"));
    // The hook and the binding are global and refer to local variables of this test, so both are
    // cleared before those go out of scope.
    VLCreatePrintPreviewDialog = nullptr;
    VLSetPrinterBinding({});
}
