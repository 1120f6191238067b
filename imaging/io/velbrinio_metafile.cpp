// The I/O component's metafile entry points and the WMF and EMF rows of the format list.
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldibbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmetafiledraw.h"
#include "imaging/core/vlmetafilesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/metafile/metafileprobe.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "platform/gdi/metafile.h"

namespace velbrin {

namespace {

// Rows between a platform bitmap and a DIB section of the same size (both 24-bit).
void CopyRows(plat::TBitmap& From, TVLDibbitmap& To) {
    for (int32_t y = 0; y < To.Height(); ++y) std::memcpy(To.GetScanLine(y), From.ScanLine(y), size_t(To.Width()) * 3);
}
void CopyRows(TVLDibbitmap& From, plat::TBitmap& To) {
    for (int32_t y = 0; y < From.Height(); ++y)
        std::memcpy(To.ScanLine(y), From.GetScanLine(y), size_t(From.Width()) * 3);
}

// The drawing size of the metafile for the size asked for, refused with a reason when it is
// empty or larger than any image the library allocates.
bool DrawSize(TVelbrinIO& IO, const plat::TMetafile& M, int32_t Width, int32_t Height, int32_t& W, int32_t& H) {
    if (!VLMetafileDrawSize(Width, Height, M.Width(), M.Height(), W, H)) {
        IO.Refuse("metafile drawing size is zero");
        return false;
    }
    if (!VLImageSizeAllowed(W, H)) {
        IO.Refuse(VLImageSizeRefusal(W, H, -1, 0, "drawing size"));
        return false;
    }
    return true;
}

}  // namespace

void TVelbrinIO::ImportMetaFile(plat::TMetafile& Metafile, int32_t Width, int32_t Height, bool WithAlpha) {
    AbortRequested = false;
    ForgetAbortReason();
    if (Width == 0 || Height == 0 || !MakeConsistentBitmap({})) return;
    FParams->ResetInfo();
    int32_t w, h;
    if (!DrawSize(*this, Metafile, Width, Height, w, h)) return;
    Metafile.SetWidth(w);
    Metafile.SetHeight(h);

    FParams->FileName.clear();
    FParams->FileType = Metafile.Enhanced() ? VLFileTypeEMF : VLFileTypeWMF;
    FParams->BitsPerSample = 8;
    FParams->SamplesPerPixel = 3;
    FParams->Width = w;
    FParams->Height = h;
    FParams->SetDpiX(gDefaultDPIX);
    FParams->SetDpiY(gDefaultDPIY);
    FParams->ColorMap.clear();
    FParams->ColorMapCount = 0;

    const plat::TMetafilePlayReport report = VLPlayMetafile(Metafile, w, h, GetReBackground(), WithAlpha, *FVLBitmap);
    if (report.Aborted) Refuse(report.Reason);
    Update();
}

void TVelbrinIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_ImportMetaFile([this](const std::string& N, int32_t W, int32_t H, bool A) {
                                ImportMetafile(N, W, H, A);
                            }),
                            FileName, Width, Height, WithAlpha);
        return;
    }
    // A file that does not load leaves its reason alone, not one of an earlier operation.
    AbortRequested = false;
    ForgetAbortReason();
    VLFinishingWork(*this, TVLFinishRule{.FailureAborts = true}, [&] {
        plat::TMetafile metafile;
        metafile.LoadFromFile(FileName);
        ImportMetaFile(metafile, Width, Height, WithAlpha);
        FParams->FileName = FileName;
    });
}

void TVelbrinIO::MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height) {
    AbortRequested = false;
    ForgetAbortReason();
    VLFinishingWork(*this, TVLFinishRule{.FailureAborts = true}, [&] {
        if (Width == 0 || Height == 0 || !MakeConsistentBitmap({})) return;
        plat::TMetafile metafile;
        metafile.LoadFromFile(FileName);
        int32_t w, h;
        if (!DrawSize(*this, metafile, Width, Height, w, h)) return;
        metafile.SetWidth(w);
        metafile.SetHeight(h);
        // The drawing surface is one pixel short of the metafile's size on each side.
        if (w > 1 && h > 1) {
            TVLDibbitmap dib;
            dib.AllocateBits(w - 1, h - 1, 24);
            FVLBitmap->CopyToTDibBitmap(&dib, x, y, w - 1, h - 1);
            plat::TBitmap drawing;
            drawing.SetPixelFormat(plat::pf24bit);
            drawing.SetSize(w - 1, h - 1);
            CopyRows(dib, drawing);
            const plat::TMetafilePlayReport report = metafile.Draw(drawing, {0, 0, w, h});
            CopyRows(drawing, dib);
            FVLBitmap->MergeFromTDibBitmap(&dib, x, y);
            if (report.Aborted) Refuse(report.Reason);
        }
        Update();
    });
}

namespace {

// Metafiles load from files only, at their own size and with alpha.
TVLFormatDescriptor MetafileRow(int32_t FileType, const char* FullName, const char* Extension, int32_t Rank,
                                TVLStreamProbe Probe) {
    TVLFormatDescriptor d = VLFormatRow(FileType, FullName, Extension, true, false, {}, "", {{Rank, 0, Probe}});
    d.StreamLoad = TVLStreamLoad::Never;
    // A damaged file is a refusal with its reason, as every load's is: ImportMetafile has set it
    // when it raises EInvalidGraphic. A file that cannot be opened raises its open error.
    d.EntryPoints.LoadFromFile = [](TVelbrinIO& IO, const std::string& FileName) {
        try {
            IO.ImportMetafile(FileName, -1, -1, true);
        } catch (const plat::EInvalidGraphic&) {}
    };
    // The parameters of the picture: its own size, drawn in 24 bits.
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap&, plat::TStream& Stream, TProgressRec& Progress) {
        plat::TMetafile metafile;
        try {
            metafile.LoadFromStream(Stream);
        } catch (const std::exception& e) {
            Progress.Abort(e.what());
            return;
        }
        TIOParamsVals& p = IO.Params();
        p.FileType = metafile.Enhanced() ? VLFileTypeEMF : VLFileTypeWMF;
        p.Width = metafile.Width();
        p.Height = metafile.Height();
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
    };
    return d;
}

}  // namespace

TVLFormatDescriptor VLWMFFormat() {
    return MetafileRow(VLFileTypeWMF, "Windows Metafile", "WMF", 210, &VLWMFTryStream);
}
TVLFormatDescriptor VLEMFFormat() {
    return MetafileRow(VLFileTypeEMF, "Enhanced Windows Metafile", "EMF", 220, &VLEMFTryStream);
}

}  // namespace velbrin
