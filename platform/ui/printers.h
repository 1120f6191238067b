// The printer: a PDF file or a print queue of the print system, with the page size, resolution,
// copies, orientation and title of the current print job, and a canvas per page. A page is drawn
// at the printer's resolution into page pixels that go to the printer at NewPage and EndDoc; a
// picture the canvas copies whole (StretchDIBits with SRCCOPY, unclipped) also goes to the printer
// as a picture of its own pixel size. The canvas answers the printer's resolution and the page's
// pixel size through GetDeviceCaps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/paintcanvas.h"

namespace plat {

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

class EPrinter : public Exception {
public:
    using Exception::Exception;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();

    // "PDF file" first, then the print system's queues.
    std::vector<std::string> Printers() const;
    int32_t PrinterIndex() const { return FIndex; }
    // Selects a printer with its own default settings (resolution, paper); copies, orientation
    // and title are reset too. EPrinter for an index outside Printers() or while printing.
    void SetPrinterIndex(int32_t Index);

    // Where the PDF printer writes.
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value) { FFileName = Value; }

    int32_t Copies() const { return FCopies; }
    void SetCopies(int32_t Value);
    TPrinterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation Value);
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& Value) { FTitle = Value; }

    // Device settings, back to the printer's defaults when a printer is selected.
    int32_t Resolution() const { return FResolution; }  // dots per inch, both ways
    void SetResolution(int32_t Dpi);
    // Paper in millimetres (portrait); the start value is A4.
    void SetPaperSize(double WidthMM, double HeightMM);
    double PaperWidthMM() const { return FPaperW; }
    double PaperHeightMM() const { return FPaperH; }

    // The page in printer pixels, after the orientation.
    int32_t PageWidth() const;
    int32_t PageHeight() const;

    void BeginDoc();
    void NewPage();
    void EndDoc();
    // Ends the job without finishing it (a PDF file written so far is removed).
    void Abort();
    bool Printing() const { return FPrinting; }
    int32_t PageNumber() const { return FPage; }
    // The page canvas; EPrinter outside BeginDoc..EndDoc.
    TPaintCanvas* Canvas();

private:
    struct TJob;
    void FlushPage();
    void RequireIdle() const;

    int32_t FIndex = 0;
    std::string FFileName;
    int32_t FCopies = 1;
    TPrinterOrientation FOrientation = poPortrait;
    std::string FTitle;
    int32_t FResolution = 300;
    double FPaperW = 210.0, FPaperH = 297.0;
    bool FPrinting = false;
    int32_t FPage = 0;
    std::unique_ptr<TJob> FJob;
};

// The program's printer.
TPrinter& Printer();

}  // namespace plat
