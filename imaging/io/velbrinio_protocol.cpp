// The sequence every per-format load and save of the I/O component runs around its codec call:
// the hand-off to an I/O thread, the set-up, the codec, and the publishing steps. Each format's
// entry points name their rule and their codec call and leave the rest to this file.
#include <memory>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/streams.h"

namespace velbrin {

namespace {

// Raised inside a file replacement to cancel it when the writer stopped without an exception.
struct TWriteStopped {};

}  // namespace

// Runs a format's codec inside one fixed sequence of set-up, codec call and publishing. An entry
// point first tries HandOff, which has an I/O thread call the same entry point again; when HandOff
// answers false, RunLoad or RunSave does the work on the current thread. RunLoad leaves decoding
// and publishing to ReadAndPublish, while RunSave converts the bitmap and writes it to a stream or
// through a file replacement. Both share AbortRequested with the codec through the progress
// record, and set it ahead of opening a file so that a failed open leaves it set.
void VLConvertForSave(TVLBitmap& Bitmap, TVLSaveConversion Conversion) {
    const TVLPixelFormat Format = Bitmap.PixelFormat();
    // vl24RGB and vl1g pass under every conversion. A vl48RGB bitmap stays as it is with None or
    // To24OrBWOr48, but becomes vl24RGB under To24OrBW.
    if (Conversion == TVLSaveConversion::None || Format == vl24RGB || Format == vl1g) return;
    if (Conversion == TVLSaveConversion::To24OrBWOr48 && Format == vl48RGB) return;
    Bitmap.ConvertToPixelFormat(vl24RGB);
}

// Callers pass their own entry point as Method. On the I/O thread it starts from the top and asks
// RunsOnThread again, which has to be false there, or the work would be handed on without end.
// True means the thread was created, not that the work is done.
bool TVelbrinIO::HandOff(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName) {
    if (!RunsOnThread()) return false;
    TVLIOThread::Create(
        this, IOThreads(),
        TVLIOMethodType_LoadSaveFile([this, Method](const std::string& Name) { (this->*Method)(Name); }), FileName);
    return true;
}

// The thread is given the stream's address, so the caller has to keep the stream alive until the
// work has finished.
bool TVelbrinIO::HandOff(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream) {
    if (!RunsOnThread()) return false;
    TVLIOThread::Create(this, IOThreads(),
                        TVLIOMethodType_LoadSaveStream([this, Method](plat::TStream* S) { (this->*Method)(*S); }),
                        &Stream);
    return true;
}

// The number Method returns goes to the thread's wrapper; the caller of HandOff learns only that
// the work was handed over.
bool TVelbrinIO::HandOff(int32_t (TVelbrinIO::*Method)(const std::string&), const std::string& FileName) {
    if (!RunsOnThread()) return false;
    TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_LoadSaveFileRetInt([this, Method](const std::string& Name) {
                            return (this->*Method)(Name);
                        }),
                        FileName);
    return true;
}

bool TVelbrinIO::HandOff(int32_t (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream) {
    if (!RunsOnThread()) return false;
    TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_LoadSaveStreamRetInt([this, Method](plat::TStream* S) {
                            return (this->*Method)(*S);
                        }),
                        &Stream);
    return true;
}

// Callers give either FileName or Stream and null for the other; for a file, Stream is filled in
// here once the file is open.
void TVelbrinIO::RunLoad(const TVLLoadRule& Rule, const std::string* FileName, plat::TStream* Stream,
                         const TVLLoadCodec& Codec) {
    // A file read through the stream sequence is opened before anything is set up: a file that
    // cannot be opened raises with nothing run.
    ForgetAbortReason();
    std::unique_ptr<plat::TFileStream> File;
    const bool OpensLate = FileName != nullptr && Rule.OpensFileAfterSetup;
    if (FileName != nullptr && !OpensLate) {
        AbortRequested = true;
        try {
            File = std::make_unique<plat::TFileStream>(*FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        } catch (...) {
            KeepAbortReason(VLExceptionReason());
            throw;
        }
        Stream = File.get();
    }

    TProgressRec Progress;
    // True only for a file still to be opened: if that open throws inside the finishing block, the
    // flag is already set. ReadAndPublish clears it just before the codec.
    AbortRequested = OpensLate;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        if (Rule.NoBitmapAborts) Refuse("no picture to load into");
        // This return never enters VLFinishingWork, so the finish has to be reported here.
        DoFinishWork();
        return;
    }
    // A failure keeps only the exception's reason; the record's reason is kept once the read returned.
    VLFinishingWork(*this, TVLFinishRule{}, [&] {
        plat::TFinally close([&] { File.reset(); });  // closed before the work is reported finished
        FParams->ResetInfo();
        if (OpensLate) {
            File = std::make_unique<plat::TFileStream>(*FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
            Stream = File.get();
        }
        // BeforeRead is optional. When it answers false the codec is not called, and the bitmap
        // and the file name in the params stay as they were.
        if (!Rule.BeforeRead || Rule.BeforeRead(*Stream))
            ReadAndPublish(Rule, FileName, *Stream, Progress, Codec);
        else
            Refuse("the stream header is missing");
        KeepAbortReason(Progress);
        KeepLoadWarning(Progress);
    });
}

// An exception from the codec skips the publishing steps. A codec that gives up through Progress
// and returns normally does not: file name, file type and Update still follow.
void TVelbrinIO::ReadAndPublish(const TVLLoadRule& Rule, const std::string* FileName, plat::TStream& Stream,
                                TProgressRec& Progress, const TVLLoadCodec& Codec) {
    AbortRequested = false;
    Progress.ProgressEvent = InternalProgress;
    Progress.Sender = this;
    TVLBitmap& Bitmap = *GetVLBitmap();
    if (Rule.DropAlpha && Bitmap.GetHasAlphaChannel()) Bitmap.RemoveAlphaChannel(false, 0);

    std::unique_ptr<TVLMask> Alpha;
    Codec(Stream, Bitmap, *FParams, Progress, Alpha);
    // A codec that leaves Alpha null has no separate mask to hand over, and the bitmap's alpha
    // channel is not touched here.
    if (Alpha) Bitmap.GetAlphaChannel()->CopyFromTVLMask(Alpha.get());
    Alpha.reset();

    if (Rule.AdjustDPI) {
        CheckDPI();
        if (AutoAdjustDPI()) AdjustDPI();
    }
    // A stream load clears the name, so that the name of an earlier file does not stay with the
    // new picture.
    if (FileName != nullptr)
        FParams->FileName = *FileName;
    else
        FParams->FileName.clear();
    FParams->FileType = Rule.FileType;
    // With FileLoadsOnly a file load passes its resolution to the view and a stream load does not;
    // with Never neither does.
    const bool ToView = Rule.ViewResolution == TVLViewResolution::Always ||
                        (Rule.ViewResolution == TVLViewResolution::FileLoadsOnly && FileName != nullptr);
    if (ToView)
        if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
    Update();
}

// False means there was no bitmap or a file write was stopped. A stream save answers true even
// when its codec stopped early, because only the file branch clears Written.
bool TVelbrinIO::RunSave(const TVLSaveRule& Rule, const std::string* FileName, plat::TStream* Stream,
                         const TVLSaveCodec& Codec) {
    ForgetAbortReason();
    TProgressRec Progress;
    AbortRequested = FileName != nullptr;  // stays set when the file cannot be created
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        if (Rule.FailureAborts) AbortRequested = true;
        if (AbortRequested) KeepAbortReason("no picture to save");
        DoFinishWork();
        return false;
    }
    auto Write = [&](plat::TStream& Out) {
        // Reached only once the target is open, so a file that cannot be created leaves the flag
        // set.
        AbortRequested = false;
        Progress.ProgressEvent = InternalProgress;
        Progress.Sender = this;
        TVLBitmap& Bitmap = *GetVLBitmap();
        std::unique_ptr<TVLMask> Alpha;
        if (Rule.AlphaMask && Bitmap.GetHasAlphaChannel()) {
            Alpha = std::make_unique<TVLMask>();
            Bitmap.GetAlphaChannel()->CopyToTVLMask(Alpha.get());
        }
        Codec(Out, Bitmap, *FParams, Progress, Alpha.get());
    };
    bool Written = true;
    VLFinishingWork(*this, TVLFinishRule{.Progress = &Progress, .FailureAborts = Rule.FailureAborts}, [&] {
        // Converts the component's own bitmap, not a copy, and nothing here turns it back: the
        // picture keeps the reduced format after the save.
        VLConvertForSave(*GetVLBitmap(), Rule.Conversion);
        if (Rule.BeforeWrite) Rule.BeforeWrite();
        if (FileName != nullptr) {
            try {
                plat::SafeReplaceFile(*FileName, [&](plat::TStream& Out) {
                    Write(Out);
                    // A codec can stop by setting the flag and returning normally. Without this
                    // throw the replacement would go through with a partly written file.
                    if (AbortRequested) throw TWriteStopped();
                });
            } catch (const TWriteStopped&) {
                AbortRequested = true;  // the file stays as it was
                Written = false;
            }
            // After a stopped write, Always still takes over the new name and WhenWritten keeps
            // the old one. Any other exception leaves before this step.
            if (Rule.FileName == TVLSaveFileName::Always || (Rule.FileName == TVLSaveFileName::WhenWritten && Written))
                FParams->FileName = *FileName;
        } else {
            // There is no replacement to cancel here: what was written before a stop is not taken
            // back.
            Write(*Stream);
        }
        KeepSaveNote(Progress);
    });
    return Written;
}

// Rule and Codec are not passed to the thread. It calls Method, which builds its own, so
// references to the caller's temporaries are enough.
void TVelbrinIO::LoadEntry(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName,
                           const TVLLoadRule& Rule, const TVLLoadCodec& Codec) {
    if (!HandOff(Method, FileName)) RunLoad(Rule, &FileName, nullptr, Codec);
}

void TVelbrinIO::LoadEntry(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream, const TVLLoadRule& Rule,
                           const TVLLoadCodec& Codec) {
    if (!HandOff(Method, Stream)) RunLoad(Rule, nullptr, &Stream, Codec);
}

// The result of RunSave is dropped, so callers see a stopped write through AbortRequested.
void TVelbrinIO::SaveEntry(void (TVelbrinIO::*Method)(const std::string&), const std::string& FileName,
                           const TVLSaveRule& Rule, const TVLSaveCodec& Codec) {
    if (!HandOff(Method, FileName)) RunSave(Rule, &FileName, nullptr, Codec);
}

void TVelbrinIO::SaveEntry(void (TVelbrinIO::*Method)(plat::TStream&), plat::TStream& Stream, const TVLSaveRule& Rule,
                           const TVLSaveCodec& Codec) {
    if (!HandOff(Method, Stream)) RunSave(Rule, nullptr, &Stream, Codec);
}

}  // namespace velbrin
