// The I/O component's entry points of PDF documents (one-step and page by page) and the PDF row
// of the format list.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/formats/pdf/pdfwriter.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlpagewriters.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

void WritePDF(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    VLPDFSaveOneStep(S, B, P, Pr);
}

// Raised inside the file replacement to keep the old file when the document could not be written.
struct TPDFWriteFailed {};

}  // namespace

void TVelbrinIO::SaveToStreamPDF(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamPDF, Stream, TVLSaveRule{}, WritePDF);
}

void TVelbrinIO::SaveToFilePDF(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFilePDF, FileName, TVLSaveRule{}, WritePDF);
}

void TVelbrinIO::CreatePDFFile(const std::string& FileName) {
    ClosePDFFile();
    CheckDocumentFolder(FileName);
    FPDFFileName = FileName;
    FPDFDoc = VLPDFCreate(*FParams);
}

void TVelbrinIO::SaveToPDF() {
    TProgressRec Progress;
    if (TVLBitmap* Bitmap = BeginDocumentPage(FPDFDoc != nullptr, Progress)) {
        VLPDFSave(FPDFDoc.get(), *Bitmap, *FParams, Progress);
        KeepAbortReason(Progress);
    }
}

void TVelbrinIO::ClosePDFFile() {
    if (!FPDFDoc) return;
    std::unique_ptr<TVLPDFDoc> Doc = std::move(FPDFDoc);
    const std::string FileName = std::move(FPDFFileName);
    FPDFFileName.clear();
    AbortRequested = false;
    try {
        plat::SafeReplaceFile(FileName, [&](plat::TStream& Out) {
            VLPDFClose(Doc, Out, *FParams, &AbortRequested);
            if (AbortRequested) throw TPDFWriteFailed();
        });
    } catch (const TPDFWriteFailed&) {
        Refuse("the PDF document could not be written");
    } catch (...) {
        Refuse(VLExceptionReason());
        throw;
    }
}

namespace {

// The document is built in memory as the pages come and written whole when it is finished.
class TPDFPageWriter : public TVLPageWriter {
public:
    TPDFPageWriter(plat::TStream& Stream, TIOParamsVals& First, std::atomic<bool>* Abort)
        : FStream(Stream), FFirst(First), FAbort(Abort), FDoc(VLPDFCreate(First)) {}
    void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t, TProgressRec& Progress) override {
        VLPageToBilevelOrRGB(Bitmap);
        VLPDFSave(FDoc.get(), Bitmap, Params, Progress);
    }
    void Finish(TProgressRec&) override { VLPDFClose(FDoc, FStream, FFirst, FAbort); }

private:
    plat::TStream& FStream;
    TIOParamsVals& FFirst;
    std::atomic<bool>* FAbort;
    PVLPDFDoc FDoc;
};

}  // namespace

TVLFormatDescriptor VLPDFFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypePDF, "Adobe PDF", "PDF", false, true, {}, "pdf");
    VLSetEntryPoints<nullptr, nullptr, &TVelbrinIO::SaveToFilePDF, &TVelbrinIO::SaveToStreamPDF>(d.EntryPoints);
    d.Frames.Writer = [](plat::TStream& Stream, TIOParamsVals& First,
                         std::atomic<bool>* Abort) -> std::unique_ptr<TVLPageWriter> {
        return std::make_unique<TPDFPageWriter>(Stream, First, Abort);
    };
    return d;
}

}  // namespace velbrin
