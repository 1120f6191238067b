// Printing the working bitmap on a canvas, placed on the page by margins, position and size mode,
// the preview of the printed page, the print dialogs and the print log's file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

// Empty until a dialog implementation is assigned; DoPrintPreviewDialog tests it before use.
TVLPrintPreviewDialogMaker VLCreatePrintPreviewDialog;

namespace {

const TVLPrinterBinding& Binding() { return VLPrinterBinding(); }

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The test is negated so that NaN, which fails
// every comparison, also ends in the 0 branch instead of an undefined cast.
int32_t Trunc(double X) {
    if (!(std::fabs(X) < 2147483647.0)) return 0;  // not a device coordinate (NaN, infinite)
    return static_cast<int32_t>(std::trunc(X));
}

// The outline of the rectangle X1..X2-1 x Y1..Y2-1, dashed 18 on and 6 off along its way round,
// inverted on a 24-bit platform bitmap.
void InvertDashedFrame(plat::TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (X2 <= X1 || Y2 <= Y1) return;
    int64_t step = 0;
    // The step counts even for pixels outside the bitmap, so clipping does not shift the dashes.
    // Steps 0 to 17 are inverted, 18 to 23 are left, and 24 starts the next dash.
    const auto dot = [&](int32_t X, int32_t Y) {
        const bool on = step++ % 24 < 18;
        if (!on || X < 0 || Y < 0 || X >= Bitmap.Width() || Y >= Bitmap.Height()) return;
        uint8_t* p = Bitmap.ScanLine(Y) + ptrdiff_t{3} * X;
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    };
    // Each side stops before the corner where the next begins, since inverting a pixel twice would
    // restore it. For X 0..4 and Y 0..3, r is 3 and b is 2, and the sides give 3 + 2 + 3 + 2 = 10
    // pixels, the whole outline of a 4 x 3 rectangle.
    const int32_t r = X2 - 1, b = Y2 - 1;
    for (int32_t x = X1; x < r; ++x) dot(x, Y1);
    for (int32_t y = Y1; y < b; ++y) dot(r, y);
    for (int32_t x = r; x > X1; --x) dot(x, b);
    for (int32_t y = b; y > Y1; --y) dot(X1, y);
    if (r == X1 || b == Y1) dot(r, b);  // a line or a point: its last pixel
}

}  // namespace

// Opening with "wb" creates the file or empties an existing one, so each call with a name starts a
// fresh log. An empty name is just stored, with no file made.
void SetPrintLogFile(const std::string& FileName) {
    VLSetPrintLogFile(FileName);
    if (FileName.empty()) return;
    std::FILE* f = std::fopen(FileName.c_str(), "wb");
    if (!f) {
        // The name is withdrawn before the throw, so no log stays set to a file that could not be
        // created.
        VLSetPrintLogFile("");
        throw plat::EFCreateError("Cannot create file \"" + FileName + "\"");
    }
    std::fclose(f);
}

std::string GetPrintLogFile() { return VLPrintLogFile(); }

void TVelbrinIO::PrintImagePosEx(plat::TCanvas* PrtCanvas, int32_t DPIX, int32_t DPIY, double X, double Y, double Width,
                                 double Height, double Gamma) {
    VLPrintLogWrite("TVelbrinIO.PrintImagePosEx: begin");
    if (!MakeConsistentBitmap({}) || !PrtCanvas) return;
    TVLBitmap& bmp = *GetVLBitmap();
    // Truncated, but a size that misses a whole device pixel only by the rounding of the inch
    // values (640 / 300 x 300) keeps that pixel: the picture's last column and row print.
    const auto extent = [](double Value) { return Trunc(Value + 1e-7); };
    const int32_t left = Trunc(DPIX * X), top = Trunc(DPIY * Y);
    const int32_t width = extent(DPIX * Width), height = extent(DPIY * Height);
    TResampleFilter filter = rfNone;
    // The filter serves shrinking only, judged by the width alone: 3000 pixels onto 2400 give 0.8
    // and use it, 600 onto 2400 do not. The width check also keeps the division from zero.
    if (PrintSubsamplingFilter != rfNone && bmp.GetWidth() > 0 && double(width) / bmp.GetWidth() < 1.0) {
        VLPrintLogWrite("TVelbrinIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
        filter = PrintSubsamplingFilter;
    } else {
        VLPrintLogWrite("TVelbrinIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
    }
    bmp.RenderToCanvas(PrtCanvas, left, top, width, height, filter, Gamma);
    VLPrintLogWrite("TVelbrinIO.PrintImagePosEx: end");
}

void TVelbrinIO::PrintImagePos(plat::TCanvas* PrtCanvas, double X, double Y, double Width, double Height,
                               double Gamma) {
    if (!PrtCanvas) return;
    PrintImagePosEx(PrtCanvas, PrtCanvas->GetDeviceCaps(plat::LOGPIXELSX), PrtCanvas->GetDeviceCaps(plat::LOGPIXELSY),
                    X, Y, Width, Height, Gamma);
}

// Works out the picture's size, then its place, in inches, and leaves the drawing to
// PrintImagePosEx. DPIX and DPIY must be positive because they are divisors here; PrintImage and
// PreviewPrintImage check that before calling.
void TVelbrinIO::PrintImageEx(plat::TCanvas* PrtCanvas, int32_t DPIX, int32_t DPIY, double PageWidth, double PageHeight,
                              double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                              TVLVerticalPos VerticalPos, TVLHorizontalPos HorizontalPos, TVLSize Size,
                              double SpecWidth, double SpecHeight, double Gamma) {
    VLPrintLogWrite("TVelbrinIO.PrintImageEx: begin");
    if (!MakeConsistentBitmap({})) return;
    TVLBitmap& bmp = *GetVLBitmap();
    int32_t resX = 0, resY = 0;
    // The resolution of an attached view takes precedence over the one in the parameters.
    if (TVLView* view = AttachedVelbrin()) {
        resX = view->DPIX();
        resY = view->DPIY();
    } else {
        resX = Params().DpiX;
        resY = Params().DpiY;
    }
    // A resolution of 1 or less counts as unset. With the device's own value in its place,
    // vlsNORMAL prints one bitmap pixel per device pixel.
    if (resX <= 1) resX = DPIX;
    if (resY <= 1) resY = DPIY;
    PrepareTImageForPrint();
    VLPrintLogWrite("TVelbrinIO.PrintImageEx: setting page sizes");
    const double aw = PageWidth - (MarginLeft + MarginRight);
    const double ah = PageHeight - (MarginTop + MarginBottom);
    const double iw = bmp.GetWidth(), ih = bmp.GetHeight();
    double w = 0, h = 0;
    switch (Size) {
        case vlsNORMAL:
            w = iw / resX;
            h = ih / resY;
            break;
        // One factor for both directions, the smaller, so neither side exceeds the area. A 1200 x
        // 600 bitmap at 300 DPI is 4 x 2 inches; in an area of 6 x 8, k is min(1.5, 4) = 1.5 and
        // the result 6 x 3.
        case vlsFITTOPAGE: {
            const double w0 = iw / DPIX, h0 = ih / DPIY;
            const double k = std::min(aw / w0, ah / h0);
            w = w0 * k;
            h = h0 * k;
            break;
        }
        // Each side takes the area's length on its own, so the proportions of the picture may
        // change.
        case vlsFITTOPAGESTRETCH:
            w = aw;
            h = ah;
            break;
        case vlsSPECIFIEDSIZE:
            w = SpecWidth;
            h = SpecHeight;
            break;
    }
    double x = 0, y = 0;
    // With a left margin of 1, an area 6 wide and a picture 4 wide, x is 1, 2 or 3. A picture
    // wider than the area makes the difference negative: at 8 wide, centring gives 0, an equal
    // overhang on both sides.
    switch (HorizontalPos) {
        case vlhpLEFT: x = MarginLeft; break;
        case vlhpCENTER: x = MarginLeft + (aw - w) / 2; break;
        case vlhpRIGHT: x = MarginLeft + aw - w; break;
    }
    switch (VerticalPos) {
        case vlvpTOP: y = MarginTop; break;
        case vlvpCENTER: y = MarginTop + (ah - h) / 2; break;
        case vlvpBOTTOM: y = MarginTop + ah - h; break;
    }
    PrintImagePosEx(PrtCanvas, DPIX, DPIY, x, y, w, h, Gamma);
    VLPrintLogWrite("TVelbrinIO.PrintImageEx: end");
}

void TVelbrinIO::PrintImage(plat::TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                            double MarginBottom, TVLVerticalPos VerticalPos, TVLHorizontalPos HorizontalPos,
                            TVLSize Size, double SpecWidth, double SpecHeight, double Gamma) {
    VLPrintLogWrite("TVelbrinIO.PrintImage: begin");
    ForgetAbortReason();
    AbortRequested = false;
    if (!PrtCanvas) {
        // Without a page to draw on, the job the caller brackets would come out blank.
        if (!Binding().Device) return Refuse("no printer is bound to print on");
        PrtCanvas = Binding().Device().Canvas;
        if (!PrtCanvas) return Refuse("the printer is not printing (no page has been started)");
    }
    const int32_t dpiX = PrtCanvas->GetDeviceCaps(plat::LOGPIXELSX);
    const int32_t dpiY = PrtCanvas->GetDeviceCaps(plat::LOGPIXELSY);
    // The resolutions divide the page size below, so a canvas that reports none prints nothing.
    if (dpiX <= 0 || dpiY <= 0) return;
    // HORZRES and VERTRES give the printable area in pixels, so margins count from its edges: 2400
    // pixels at 300 DPI make a page 8 inches wide.
    const double pageWidth = double(PrtCanvas->GetDeviceCaps(plat::HORZRES)) / dpiX;
    const double pageHeight = double(PrtCanvas->GetDeviceCaps(plat::VERTRES)) / dpiY;
    PrintImageEx(PrtCanvas, dpiX, dpiY, pageWidth, pageHeight, MarginLeft, MarginTop, MarginRight, MarginBottom,
                 VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, Gamma);
    VLPrintLogWrite("TVelbrinIO.PrintImage: end");
}

void TVelbrinIO::PreviewPrintImage(plat::TBitmap* Bitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                   const TVLPrinterDevice* Printer, double MarginLeft, double MarginTop,
                                   double MarginRight, double MarginBottom, TVLVerticalPos VerticalPos,
                                   TVLHorizontalPos HorizontalPos, TVLSize Size, double SpecWidth, double SpecHeight,
                                   double Gamma) {
    if (!Bitmap) return;
    // Declared outside the branch because Printer may point to it until the end of the method.
    TVLPrinterDevice bound;
    if (!Printer) {
        if (!Binding().Device) return;
        bound = Binding().Device();
        Printer = &bound;
    }
    const double pw = Printer->PageWidth, ph = Printer->PageHeight;
    if (pw <= 0 || ph <= 0 || MaxBitmapWidth <= 5 || MaxBitmapHeight <= 5) return;
    // The zoom is a percentage, and the tighter direction decides. A 2400 x 3000 page with limits
    // of 605 x 605 gives min(600 / 24, 600 / 30) = 20, so the preview is 480 x 600.
    const double zoom = std::min((MaxBitmapWidth - 5) / (pw / 100), (MaxBitmapHeight - 5) / (ph / 100));
    const double factor = zoom / 100;
    // Reduced to one pixel first, so the format change has no old picture to convert.
    Bitmap->SetSize(1, 1);
    Bitmap->SetPixelFormat(plat::pf24bit);
    Bitmap->SetSize(std::max(Trunc(pw * factor), 1), std::max(Trunc(ph * factor), 1));
    for (int32_t y = 0; y < Bitmap->Height(); ++y) std::fill_n(Bitmap->ScanLine(y), 3 * Bitmap->Width(), uint8_t(255));
    const int32_t a = Trunc(Printer->DpiX * factor), c = Trunc(Printer->DpiY * factor);
    // The printer's resolution shrinks with the page: 300 DPI at factor 0.2 becomes 60. If it
    // truncates to 0 the page stays white, as the inch sizes below could not be divided out.
    if (a > 0 && c > 0) {
        // The page size is taken from the bitmap and the truncated resolutions, so that inches
        // times resolution meets the bitmap's edges again.
        PrintImageEx(Bitmap->Canvas(), a, c, double(Bitmap->Width()) / a, double(Bitmap->Height()) / c, MarginLeft,
                     MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight,
                     Gamma);
        // Drawn after the picture, so the margin frame shows on top of it.
        InvertDashedFrame(*Bitmap, Trunc(MarginLeft * a), Trunc(MarginTop * c),
                          Trunc(Bitmap->Width() - MarginRight * a), Trunc(Bitmap->Height() - MarginBottom * c));
    }
    Bitmap->SetModified(true);
}

bool TVelbrinIO::DoPrintPreviewDialog(TVLDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                                      const std::string& Caption) {
    if (PrinterResetOnPreview && Binding().Reset) Binding().Reset();
    if (!MakeConsistentBitmap({})) return false;
    TVLBitmap& bmp = *GetVLBitmap();
    // Refused only when both sides are at most one pixel: 1 x 1 ends here, 1 x 50 goes on.
    if (bmp.GetWidth() <= 1 && bmp.GetHeight() < 2) return false;
    if (!VLCreatePrintPreviewDialog) VLRaiseNoDialog("The print dialog");
    std::unique_ptr<TVLPrintPreviewDialog> dialog = VLCreatePrintPreviewDialog(this, DialogType);
    if (!dialog) return false;
    dialog->MeasureUnit = DialogsMeasureUnit();
    dialog->SetLanguage(MsgLanguage());
    dialog->SetFont(PreviewFont());
    dialog->TaskName = TaskName;
    // The dialog gets the address of the component's own settings, so what it changes through the
    // pointer needs no copying back.
    dialog->PrintSettings = &FPrintSettings;
    dialog->PrintAnnotations = PrintAnnotations;
    dialog->SetCaption(Caption);
    // The handler runs after the properties are filled in and before the dialog shows, so it can
    // still override them.
    if (OnIOPreview) OnIOPreview(this, dialog.get());
    return dialog->ShowModal();
}

}  // namespace velbrin
