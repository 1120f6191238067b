/*
 * Prints by drawing on an in-memory page image and sending it to a QPainter on the printer when
 * the page ends. BeginDoc builds a job holding device, painter, page and canvas; NewPage and
 * EndDoc flush the page; EndDoc or Abort drops the job. Pictures copied whole take a second path
 * straight to the painter at their own pixel size, and two flags shared by canvas and page surface
 * record whether the page image must be sent too. Settings that shape the job can change only
 * between jobs.
 */
#include "platform/ui/printers.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cstdio>

#include "platform/ui/paintsurface.h"

namespace plat {

namespace {
// First in Printers(), so index 0 means PDF output wherever FIndex is tested.
const char* const kPdfPrinter = "PDF file";
}

// Member order matters, since destruction runs backwards: the canvas goes first, as it refers to
// the page, painter and flag above it, and the painter goes before the device it paints on.
struct TPrinter::TJob {
    QPrinter Device{QPrinter::HighResolution};
    QPainter Painter;
    QImage Page;
    // Whether anything but a copied picture was drawn on Page since the page began.
    bool PageDrawn = false;
    // True while a whole picture is being written to Page, so that the surface's change callback
    // leaves PageDrawn alone.
    bool InPicture = false;
    std::unique_ptr<TPaintCanvas> Canvas;
};

namespace {

// The page canvas: everything is drawn on the page's pixels (so that the canvas reads back what
// it drew), and a picture copied whole (SRCCOPY, unclipped) also goes to the printer as a picture
// of its own pixel size, so that it keeps its resolution instead of being printed as part of the
// page's pixels.
class TPrinterPageCanvas : public TPaintCanvas {
public:
    TPrinterPageCanvas(std::unique_ptr<TPaintSurface> Surface, QPainter& Painter, bool& InPicture)
        : TPaintCanvas(std::move(Surface)), FPainter(Painter), FInPicture(InPicture) {}

    int32_t StretchDIBits(int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                          int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                          const TBitmapInfo& BitsInfo, uint32_t Usage, uint32_t Rop) override {
        const TSize size = SurfaceSize();
        const TRect clip = ClipRect();
        // The clip must cover the full surface because the painter call below does not apply it.
        // Mirrored copies with negative sizes and other raster operations stay on the page pixels
        // alone.
        const bool whole = Rop == SRCCOPY && DestWidth > 0 && DestHeight > 0 && SrcWidth > 0 && SrcHeight > 0 &&
                           clip.Left <= 0 && clip.Top <= 0 && clip.Right >= size.cx && clip.Bottom >= size.cy;
        FInPicture = whole;
        const int32_t rows = TPaintCanvas::StretchDIBits(XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth,
                                                         SrcHeight, Bits, BitsInfo, Usage, Rop);
        FInPicture = false;
        if (!whole || rows == 0) return rows;
        QImage picture(SrcWidth, SrcHeight, QImage::Format_RGB32);
        if (picture.isNull()) return rows;
        picture.fill(Qt::white);
        // A temporary canvas decodes the source at 1:1. A 2000 x 1500 picture placed on 600 x 450
        // page pixels thus reaches the printer with its full 2000 x 1500 pixels.
        TPaintCanvas copy(std::make_unique<TImageSurface>([&picture]() { return &picture; }, nullptr));
        copy.StretchDIBits(0, 0, SrcWidth, SrcHeight, XSrc, YSrc, SrcWidth, SrcHeight, Bits, BitsInfo, Usage, SRCCOPY);
        // The painter counts from the paper's corner, so the canvas origin is added to the
        // destination.
        FPainter.drawImage(QRect(XDest + Origin().X, YDest + Origin().Y, DestWidth, DestHeight), picture);
        return rows;
    }

private:
    QPainter& FPainter;
    bool& FInPicture;
};

}  // namespace

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() {
    if (FPrinting) Abort();
}

std::vector<std::string> TPrinter::Printers() const {
    std::vector<std::string> names{kPdfPrinter};
    for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
    return names;
}

void TPrinter::RequireIdle() const {
    if (FPrinting) throw EPrinter("Printing in progress");
}

void TPrinter::SetPrinterIndex(int32_t Index) {
    RequireIdle();
    const std::vector<std::string> names = Printers();
    if (Index < 0 || Index >= static_cast<int32_t>(names.size())) throw EPrinter("Printer selected is not valid");
    FIndex = Index;
    FCopies = 1;
    FOrientation = poPortrait;
    FTitle.clear();
    FResolution = 300;
    FPaperW = 210.0;
    FPaperH = 297.0;
    // The PDF printer has no queue to ask and keeps A4; a queue without a valid default page size
    // does too.
    if (Index > 0) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names[size_t(Index)]));
        const QPageSize size = info.defaultPageSize();
        if (size.isValid()) {
            const QSizeF mm = size.size(QPageSize::Millimeter);
            FPaperW = mm.width();
            FPaperH = mm.height();
        }
    }
}

void TPrinter::SetCopies(int32_t Value) {
    RequireIdle();
    FCopies = std::max(Value, 1);
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
    RequireIdle();
    FOrientation = Value;
}

void TPrinter::SetResolution(int32_t Dpi) {
    RequireIdle();
    if (Dpi < 1 || Dpi > 2400) throw EPrinter("Printer resolution out of range");
    FResolution = Dpi;
}

void TPrinter::SetPaperSize(double WidthMM, double HeightMM) {
    RequireIdle();
    // Written as a negated test so that NaN, which fails every comparison, is refused as well.
    if (!(WidthMM >= 10 && HeightMM >= 10 && WidthMM <= 2000 && HeightMM <= 2000))
        throw EPrinter("Paper size out of range");
    FPaperW = WidthMM;
    FPaperH = HeightMM;
}

int32_t TPrinter::PageWidth() const {
    // Landscape swaps the sides. A4 portrait at 300 dpi is 210 / 25.4 * 300 = 2480.3, so 2480
    // pixels wide, and 3508 high.
    const double mm = FOrientation == poPortrait ? FPaperW : FPaperH;
    return static_cast<int32_t>(std::lround(mm / 25.4 * FResolution));
}

int32_t TPrinter::PageHeight() const {
    const double mm = FOrientation == poPortrait ? FPaperH : FPaperW;
    return static_cast<int32_t>(std::lround(mm / 25.4 * FResolution));
}

void TPrinter::BeginDoc() {
    RequireIdle();
    // The job stays local until it is complete, so an exception on the way leaves the printer
    // idle.
    auto job = std::make_unique<TJob>();
    QPrinter& d = job->Device;
    if (FIndex == 0) {
        if (FFileName.empty()) throw EPrinter("No file name for the PDF printer");
        d.setOutputFormat(QPrinter::PdfFormat);
        d.setOutputFileName(QString::fromStdString(FFileName));
    } else {
        d.setOutputFormat(QPrinter::NativeFormat);
        d.setPrinterName(QString::fromStdString(Printers()[size_t(FIndex)]));
    }
    d.setResolution(FResolution);
    // With full page on, painter coordinates start at the paper's corner instead of the margins
    // and match the pixels of Page.
    d.setFullPage(true);
    d.setPageSize(QPageSize(QSizeF(FPaperW, FPaperH), QPageSize::Millimeter));
    d.setPageOrientation(FOrientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    d.setCopyCount(FCopies);
    d.setDocName(QString::fromStdString(FTitle));
    if (!job->Painter.begin(&d)) throw EPrinter("Printer cannot start the job");
    // Pictures go into PDF files as they are, not re-coded as JPEG.
    job->Painter.setRenderHint(QPainter::LosslessImageRendering);
    job->Page = QImage(PageWidth(), PageHeight(), QImage::Format_RGB32);
    if (job->Page.isNull()) {
        job->Painter.end();
        throw EOutOfMemory("Out of memory");
    }
    job->Page.fill(Qt::white);
    // The callbacks keep a plain pointer; moving the unique_ptr into FJob later does not move the
    // TJob itself.
    TJob* j = job.get();
    job->Canvas = std::make_unique<TPrinterPageCanvas>(std::make_unique<TImageSurface>([j]() { return &j->Page; },
                                                                                       [j](const QRect&) {
                                                                                           if (!j->InPicture)
                                                                                               j->PageDrawn = true;
                                                                                       }),
                                                       job->Painter, job->InPicture);
    job->Canvas->DeviceDpiX = FResolution;
    job->Canvas->DeviceDpiY = FResolution;
    FJob = std::move(job);
    FPrinting = true;
    FPage = 1;
}

void TPrinter::FlushPage() {
    // Painter coordinates are printer pixels from the paper's corner (full page). The page's
    // pixels go over the pictures already sent, white left transparent; a page that holds nothing
    // but copied pictures sends no pixels of its own.
    if (!FJob->PageDrawn) return;
    // The conversion makes a copy, so Page is unchanged. Only exact white, 0xFFFFFFFF, becomes
    // transparent; 0xFFFFFFFE stays opaque.
    QImage over = FJob->Page.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < over.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(over.scanLine(y));
        for (int x = 0; x < over.width(); ++x)
            if (row[x] == 0xFFFFFFFFu) row[x] = 0;
    }
    FJob->Painter.drawImage(QRect(0, 0, over.width(), over.height()), over);
}

void TPrinter::NewPage() {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
    // Must come before newPage, after which the painter draws on the next sheet. Page and flag are
    // then reset for that sheet.
    FlushPage();
    FJob->Device.newPage();
    FJob->Page.fill(Qt::white);
    FJob->PageDrawn = false;
    ++FPage;
}

void TPrinter::EndDoc() {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
    FlushPage();
    // The result is kept until the job is gone and the state reset, so the printer is idle even
    // when this throws.
    const bool ok = FJob->Painter.end();
    FJob.reset();
    FPrinting = false;
    FPage = 0;
    if (!ok) throw EPrinter("Printer could not finish the job");
}

void TPrinter::Abort() {
    // Unlike NewPage and EndDoc, a call without a running job is no error.
    if (!FPrinting) return;
    FJob->Device.abort();
    FJob->Painter.end();
    FJob.reset();
    FPrinting = false;
    FPage = 0;
    if (FIndex == 0) std::remove(FFileName.c_str());
}

TPaintCanvas* TPrinter::Canvas() {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
    // The job owns the canvas: the pointer stays the same across pages and dangles after EndDoc or
    // Abort.
    return FJob->Canvas.get();
}

TPrinter& Printer() {
    static TPrinter p;
    return p;
}

}  // namespace plat
