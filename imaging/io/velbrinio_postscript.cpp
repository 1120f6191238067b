// The I/O component's entry points of PostScript documents (one-step and page by page) and the
// PostScript row of the format list.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/postscript/pswriter.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/files.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

void WritePS(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    VLPostScriptSaveOneStep(S, B, P, Pr);
}

}  // namespace

// A new document's file must be creatable in an existing folder (the file itself is written
// when the document is closed).
void VLCheckDocumentFolder(const std::string& FileName) {
    const std::string Dir = plat::ExtractFileDir(FileName);
    if (FileName.empty() || (!Dir.empty() && !plat::DirectoryExists(Dir)))
        throw plat::EFCreateError("Cannot create file \"" + FileName + "\". No such folder");
}

void TVelbrinIO::SaveToStreamPS(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::SaveToStreamPS, Stream)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::To24OrBW, false}, nullptr, &Stream, WritePS);
}

void TVelbrinIO::SaveToFilePS(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::SaveToFilePS, FileName)) return;
    RunSave(TVLSaveRule{TVLSaveConversion::To24OrBW, false}, &FileName, nullptr, WritePS);
}

void TVelbrinIO::CreatePSFile(const std::string& FileName) {
    ClosePSFile();
    AbortRequested = true;
    VLCheckDocumentFolder(FileName);
    AbortRequested = false;
    FPSFileName = FileName;
    FPSStream = std::make_unique<plat::TMemoryStream>();
    FPSDoc = VLPostScriptCreate(*FPSStream, *FParams, &AbortRequested);
}

void TVelbrinIO::SaveToPS() {
    if (!FPSDoc) {
        AbortRequested = true;
        return;
    }
    TProgressRec Progress;
    if (!BeginProgress(Progress)) return;
    TVLBitmap& Bitmap = *GetVLBitmap();
    if (Bitmap.GetPixelFormat() != vl1g && Bitmap.GetPixelFormat() != vl24RGB)
        Bitmap.ConvertToPixelFormat(vl24RGB);
    VLPostScriptSave(FPSDoc.get(), *FPSStream, Bitmap, Progress, *FParams);
}

void TVelbrinIO::ClosePSFile() {
    if (!FPSDoc) return;
    std::unique_ptr<plat::TMemoryStream> Text = std::move(FPSStream);
    const std::string FileName = std::move(FPSFileName);
    VLPostScriptClose(FPSDoc, *Text, &AbortRequested);
    FPSFileName.clear();
    plat::SafeReplaceFile(FileName, *Text);
}

TVLFormatDescriptor VLPSFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypePS, "PostScript Level 2", "PS;EPS", false, true, {}, "ps;eps");
    VLSetEntryPoints<nullptr, nullptr, &TVelbrinIO::SaveToFilePS, &TVelbrinIO::SaveToStreamPS>(d.EntryPoints);
    return d;
}

}  // namespace velbrin
