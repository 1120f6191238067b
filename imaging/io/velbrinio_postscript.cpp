// The I/O component's entry points of PostScript documents (one-step and page by page) and the
// PostScript row of the format list.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/postscript/pswriter.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlpagewriters.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// The mask parameter is unnamed because it is dropped: the one-step writer gets the bitmap and the
// parameters only.
void WritePS(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    VLPostScriptSaveOneStep(S, B, P, Pr);
}

}  // namespace

// Used by both CreatePSFile and CreatePDFFile, to refuse a bad target before any page is made. A
// bare name such as "out.ps" has no folder part and passes; an empty name throws.
void TVelbrinIO::CheckDocumentFolder(const std::string& FileName) {
    // Set before the checks so that it stays set when the exception leaves; cleared only once the
    // folder is accepted.
    AbortRequested = true;
    const std::string Dir = plat::ExtractFileDir(FileName);
    if (FileName.empty() || (!Dir.empty() && !plat::DirectoryExists(Dir)))
        throw plat::EFCreateError("Cannot create file \"" + FileName + "\". No such folder");
    AbortRequested = false;
}

// The common start of SaveToPS and SaveToPDF. A null result means that no page may be added, and
// the callers then do nothing.
TVLBitmap* TVelbrinIO::BeginDocumentPage(bool DocumentOpen, TProgressRec& Progress) {
    ForgetAbortReason();
    if (!DocumentOpen) {
        Refuse("no document is open to take the page");
        return nullptr;
    }
    if (!BeginProgress(Progress)) return nullptr;
    TVLBitmap* Bitmap = GetVLBitmap();
    VLConvertForSave(*Bitmap, TVLSaveConversion::To24OrBW);
    return Bitmap;
}

void TVelbrinIO::SaveToStreamPS(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamPS, Stream, TVLSaveRule{}, WritePS);
}

void TVelbrinIO::SaveToFilePS(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFilePS, FileName, TVLSaveRule{}, WritePS);
}

// Closing comes first, so a document still open is written under its own name before FPSFileName
// changes. The folder check precedes the new state, so a throw leaves no half-opened document.
void TVelbrinIO::CreatePSFile(const std::string& FileName) {
    ClosePSFile();
    CheckDocumentFolder(FileName);
    FPSFileName = FileName;
    FPSStream = std::make_unique<plat::TMemoryStream>();
    FPSDoc = VLPostScriptCreate(*FPSStream, *FParams, &AbortRequested);
}

// The page goes into the memory stream; the target file is not touched until ClosePSFile.
void TVelbrinIO::SaveToPS() {
    TProgressRec Progress;
    if (TVLBitmap* Bitmap = BeginDocumentPage(FPSDoc != nullptr, Progress)) {
        VLPostScriptSave(FPSDoc.get(), *FPSStream, *Bitmap, Progress, *FParams);
        KeepAbortReason(Progress);
    }
}

// Does nothing without an open document, which lets CreatePSFile call it unconditionally. The
// local Text owns the stream from here and frees it even if the replacement throws.
void TVelbrinIO::ClosePSFile() {
    if (!FPSDoc) return;
    std::unique_ptr<plat::TMemoryStream> Text = std::move(FPSStream);
    const std::string FileName = std::move(FPSFileName);
    // Has to run before the replacement, as the end of the document is still to be written to
    // Text.
    VLPostScriptClose(FPSDoc, *Text, &AbortRequested);
    // A moved-from string has no guaranteed value, hence the explicit clear.
    FPSFileName.clear();
    plat::SafeReplaceFile(FileName, *Text);
}

namespace {

// One document written as the pages come; its trailer once they are all in.
class TPSPageWriter : public TVLPageWriter {
public:
    // The document is opened directly on the target stream, whereas the PDF writer hands its
    // stream over only in Finish.
    TPSPageWriter(plat::TStream& Stream, TIOParamsVals& First, std::atomic<bool>* Abort)
        : FStream(Stream), FAbort(Abort), FDoc(VLPostScriptCreate(Stream, First, Abort)) {}
    // The page index is ignored: pages follow one another in the order they arrive.
    void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t, TProgressRec& Progress) override {
        VLPageToBilevelOrRGB(Bitmap);
        VLPostScriptSave(FDoc.get(), FStream, Bitmap, Progress, Params);
    }
    void Finish(TProgressRec&) override { VLPostScriptClose(FDoc, FStream, FAbort); }

private:
    plat::TStream& FStream;
    std::atomic<bool>* FAbort;
    PVLPostScriptDoc FDoc;
};

}  // namespace

TVLFormatDescriptor VLPSFormat() {
    TVLFormatDescriptor d = VLFormatRow(VLFileTypePS, "PostScript Level 2", "PS;EPS", false, true, {}, "ps;eps");
    VLSetEntryPoints<nullptr, nullptr, &TVelbrinIO::SaveToFilePS, &TVelbrinIO::SaveToStreamPS>(d.EntryPoints);
    d.Frames.Writer = [](plat::TStream& Stream, TIOParamsVals& First,
                         std::atomic<bool>* Abort) -> std::unique_ptr<TVLPageWriter> {
        return std::make_unique<TPSPageWriter>(Stream, First, Abort);
    };
    return d;
}

}  // namespace velbrin
