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
const char* const kPdfPrinter = "PDF file";
}

struct TPrinter::TJob {
    QPrinter Device{QPrinter::HighResolution};
    QPainter Painter;
    QImage Page;
    std::unique_ptr<TPaintCanvas> Canvas;
};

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
    if (!(WidthMM >= 10 && HeightMM >= 10 && WidthMM <= 2000 && HeightMM <= 2000))
        throw EPrinter("Paper size out of range");
    FPaperW = WidthMM;
    FPaperH = HeightMM;
}

int32_t TPrinter::PageWidth() const {
    const double mm = FOrientation == poPortrait ? FPaperW : FPaperH;
    return static_cast<int32_t>(std::lround(mm / 25.4 * FResolution));
}

int32_t TPrinter::PageHeight() const {
    const double mm = FOrientation == poPortrait ? FPaperH : FPaperW;
    return static_cast<int32_t>(std::lround(mm / 25.4 * FResolution));
}

void TPrinter::BeginDoc() {
    RequireIdle();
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
    d.setFullPage(true);
    d.setPageSize(QPageSize(QSizeF(FPaperW, FPaperH), QPageSize::Millimeter));
    d.setPageOrientation(FOrientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    d.setCopyCount(FCopies);
    d.setDocName(QString::fromStdString(FTitle));
    if (!job->Painter.begin(&d)) throw EPrinter("Printer cannot start the job");
    job->Page = QImage(PageWidth(), PageHeight(), QImage::Format_RGB32);
    if (job->Page.isNull()) {
        job->Painter.end();
        throw EOutOfMemory("Out of memory");
    }
    job->Page.fill(Qt::white);
    QImage* page = &job->Page;
    job->Canvas = std::make_unique<TPaintCanvas>(std::make_unique<TImageSurface>([page]() { return page; }, nullptr));
    FJob = std::move(job);
    FPrinting = true;
    FPage = 1;
}

void TPrinter::FlushPage() {
    // Painter coordinates are printer pixels from the paper's corner (full page).
    FJob->Painter.drawImage(QRect(0, 0, FJob->Page.width(), FJob->Page.height()), FJob->Page);
}

void TPrinter::NewPage() {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
    FlushPage();
    FJob->Device.newPage();
    FJob->Page.fill(Qt::white);
    ++FPage;
}

void TPrinter::EndDoc() {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
    FlushPage();
    const bool ok = FJob->Painter.end();
    FJob.reset();
    FPrinting = false;
    FPage = 0;
    if (!ok) throw EPrinter("Printer could not finish the job");
}

void TPrinter::Abort() {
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
    return FJob->Canvas.get();
}

TPrinter& Printer() {
    static TPrinter p;
    return p;
}

}  // namespace plat
