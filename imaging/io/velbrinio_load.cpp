// The generic load, parameter and save entry points of the I/O component: they find the format
// (by the name's extension, a given file type or the content) and hand over to the per-format
// entry points, or run the routines of a plug-in format's registry entry themselves.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/avi/aviframesource.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"
#include "platform/rtl/fileheadstream.h"
#include "platform/rtl/files.h"
#include "platform/rtl/finally.h"
#include "platform/rtl/safefile.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// The lower-cased extension of the name's last component, with its dot; empty when none.
std::string LowerExt(const std::string& FileName) {
    const size_t Slash = FileName.find_last_of('/');
    const size_t Dot = FileName.find_last_of('.');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return std::string();
    return plat::LowerCase(FileName.substr(Dot));
}

// The descriptor of a built-in, registered format, nullptr for any other type.
const TVLFormatDescriptor* Builtin(int32_t FileType) {
    const TVLFormatDescriptor* d = VLFormatDescriptor(FileType);
    return d != nullptr && d->Registered ? d : nullptr;
}

// The built-in format SaveToFile reaches by the extension (with its dot, lower case) without the
// registry; 0 when none.
int32_t SaveTypeOfExt(const std::string& Ext) {
    if (Ext.size() < 2) return VLFileTypeUnknown;
    for (const TVLFormatDescriptor& d : VLFormatDescriptors()) {
        std::string list = d.SaveExtensions;
        while (!list.empty())
            if ("." + SplitFirstExtension(list) == Ext) return d.FileType;
    }
    return VLFileTypeUnknown;
}

}  // namespace

TVLFileEntryPoint vlgLoadFromURL = nullptr;
TVLFileEntryPoint vlgLoadFromAVIFile = nullptr;

// --- helpers -------------------------------------------------------------------------------------

void TVelbrinIO::EndFailed(std::string_view Why) {
    Refuse(Why);
    DoFinishWork();
}

bool TVelbrinIO::BeginProgress(TProgressRec& Progress) {
    ForgetAbortReason();
    AbortRequested = true;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        KeepAbortReason("no working picture");
        return false;
    }
    AbortRequested = false;
    Progress.ProgressEvent = InternalProgress;
    Progress.Sender = this;
    return true;
}

void TVelbrinIO::AfterRead() {
    if (AutoAdjustDPI()) AdjustDPI();
    if (TVLView* View = AttachedVelbrin()) View->SetDPI(FParams->DpiX, FParams->DpiY);
}

bool TVelbrinIO::LoadFileByType(int32_t FileType, const std::string& FileName) {
    const TVLFormatDescriptor* Format = Builtin(FileType);
    if (!Format || !Format->CanRead) return false;
    if (TVLFileEntryPoint Load = Format->EntryPoints.LoadFromFile)
        Load(*this, FileName);
    else
        EndFailed("this format is not loaded from files");
    return true;
}

bool TVelbrinIO::LoadStreamByType(int32_t FileType, plat::TStream& Stream, bool WithWBMP) {
    const TVLFormatDescriptor* Format = Builtin(FileType);
    if (!Format || !Format->CanRead) return false;
    if (Format->StreamLoad == TVLStreamLoad::Never) {
        Refuse("this format is not loaded from streams");  // nothing loaded
        return true;
    }
    if (Format->StreamLoad == TVLStreamLoad::OnlyByType && !WithWBMP) return false;
    if (TVLStreamEntryPoint Load = Format->EntryPoints.LoadFromStream)
        Load(*this, Stream);
    else
        EndFailed("this format is not loaded from streams");
    return true;
}

void TVelbrinIO::ReadParamsByType(int32_t FileType, plat::TStream& Stream, TProgressRec& Progress) {
    // A component without a working bitmap still reads parameters, into a scratch bitmap.
    std::unique_ptr<TVLBitmap> Scratch;
    TVLBitmap* Bitmap = GetVLBitmap();
    if (!Bitmap) {
        Scratch = std::make_unique<TVLBitmap>();
        Bitmap = Scratch.get();
    }
    PVLFileFormatInfo Info = VLFileFormatGetInfo(FileType);
    if (const TVLFormatDescriptor* Format = Builtin(FileType);
        Format && (Format->EntryPoints.ReadParams || !Info || Info->InternalFormat)) {
        if (Format->EntryPoints.ReadParams)
            Format->EntryPoints.ReadParams(*this, *Bitmap, Stream, Progress);
        else
            Refuse("no reader for this format");  // a built-in format whose reader is not there
        return;
    }
    if (Info && !Info->InternalFormat && Info->ReadFunction) {
        Info->ReadFunction(Stream, *Bitmap, *FParams, Progress, true);
        return;
    }
    Refuse(FileType == VLFileTypeUnknown ? "the file's format is not recognised" : "no reader for this format");
}

bool TVelbrinIO::PluginCanRead(PVLFileFormatInfo Info) {
    FParams->ResetInfo();
    FParams->FileName.clear();
    FParams->FileType = 0;
    if (Info->ReadFunction && !Info->InternalFormat) return true;
    EndFailed("no reader for this format");
    return false;
}

void TVelbrinIO::RunPluginLoad(PVLFileFormatInfo Info, const std::string* FileName, plat::TStream* Stream,
                               bool AbsorbFailures) {
    TProgressRec Progress;
    if (!BeginProgress(Progress)) {
        if (!AbsorbFailures) DoFinishWork();
        return;
    }
    std::unique_ptr<plat::TFileStream> File;
    if (FileName != nullptr) {
        AbortRequested = true;  // until the file is open
        try {
            File = std::make_unique<plat::TFileStream>(*FileName, plat::fmOpenRead);
        } catch (...) {
            KeepAbortReason(VLExceptionReason());
            throw;
        }
        Stream = File.get();
        AbortRequested = false;
        FParams->FileName = *FileName;
    }
    FParams->FileType = Info->FileType;
    // The reader's failure keeps its reasons. Passed on, it ends the load there (the guard runs
    // DoFinishWork); absorbed, it sets AbortRequested and the load goes on to its one DoFinishWork.
    VLFinishingWork(*this, TVLFinishRule{.Progress = &Progress, .Finishes = TVLFinishWhen::OnFailure}, [&] {
        try {
            Info->ReadFunction(*Stream, *GetVLBitmap(), *FParams, Progress, false);
        } catch (...) {
            if (!AbsorbFailures) throw;
            KeepAbortReason(Progress);
            KeepAbortReason(VLExceptionReason());
            AbortRequested = true;
        }
    });
    if (!AbsorbFailures || !AbortRequested) AfterRead();
    Update();
    KeepAbortReason(Progress);
    DoFinishWork();
}

// --- loads from files ----------------------------------------------------------------------------

void TVelbrinIO::LoadFromFile(const std::string& FileName) {
    if (!GetVLBitmap()) return;
    ForgetAbortReason();
    if (FileName.empty()) return EndFailed("no file name");
    if (plat::LowerCase(FileName.substr(0, 7)) == "http://") {
        if (vlgLoadFromURL)
            vlgLoadFromURL(*this, FileName);
        else
            EndFailed("loads from the network are not available");
        return;
    }
    const std::string Ext = LowerExt(FileName);
    // A video's frames are read by the container its first bytes name: an AVI file of any name, and
    // a file named as one whatever it holds.
    if (Ext == ".avi" || VLIsAVIFile(FileName)) {
        if (vlgLoadFromAVIFile)
            vlgLoadFromAVIFile(*this, FileName);
        else
            EndFailed("video files are not available");
        return;
    }
    PVLFileFormatInfo Info = VLFileFormatGetInfo2(Ext);
    if (!Info) return EndFailed("no format is known for the extension \"" + Ext + "\"");
    if (Info->InternalFormat && LoadFileByType(Info->FileType, FileName)) return;

    // Plug-in formats, and built-in entries that cannot be read (their markers read nothing).
    if (!PluginCanRead(Info)) return;
    if (HandOff(&TVelbrinIO::LoadFromFile, FileName)) return;
    RunPluginLoad(Info, &FileName, nullptr, /*AbsorbFailures=*/true);
}

void TVelbrinIO::LoadFromFileAuto(const std::string& FileName) {
    ForgetAbortReason();
    const int32_t FileType = FindFileFormat(FileName, false);
    if (FileType != VLFileTypeUnknown)
        LoadFromFileFormat(FileName, FileType);
    else
        LoadFromFile(FileName);
}

void TVelbrinIO::LoadFromFileFormat(const std::string& FileName, int32_t FileType) {
    ForgetAbortReason();
    PVLFileFormatInfo Info = VLFileFormatGetInfo(FileType);
    if (!Info) {
        Refuse("unknown file type");  // nothing loaded: no earlier success may show through
        return;
    }
    if (Info->InternalFormat) {
        if (!LoadFileByType(FileType, FileName)) LoadFromFile(FileName);
        return;
    }
    if (!PluginCanRead(Info)) return;
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_LoadSaveFileFormat(
                                [this](const std::string& Name, int32_t Type) { LoadFromFileFormat(Name, Type); }),
                            FileName, FileType);
        return;
    }
    RunPluginLoad(Info, &FileName, nullptr, /*AbsorbFailures=*/false);
}

// --- loads from streams and memory ---------------------------------------------------------------

void TVelbrinIO::LoadStreamPlugin(PVLFileFormatInfo Info, plat::TStream& Stream, bool Detected) {
    if (RunsOnThread()) {
        if (Detected)
            TVLIOThread::Create(this, IOThreads(),
                                TVLIOMethodType_LoadSaveStream([this](plat::TStream* S) { LoadFromStream(*S); }),
                                &Stream);
        else
            TVLIOThread::Create(this, IOThreads(),
                                TVLIOMethodType_LoadSaveStreamFormat(
                                    [this](plat::TStream* S, int32_t T) { LoadFromStreamFormat(*S, T); }),
                                &Stream, Info->FileType);
        return;
    }
    if (PluginCanRead(Info)) RunPluginLoad(Info, nullptr, &Stream, /*AbsorbFailures=*/false);
}

void TVelbrinIO::LoadFromStream(plat::TStream& Stream) {
    ForgetAbortReason();
    const int64_t Position = Stream.Position();
    const int32_t FileType = FindStreamFormat(Stream);
    PVLFileFormatInfo Info = VLFileFormatGetInfo(FileType);
    if (!Info) {
        Refuse("the data's format is not recognised");  // nothing loaded: no earlier success may show through
        return;
    }
    Stream.SetPosition(Position);
    if (Info->InternalFormat) {
        LoadStreamByType(FileType, Stream, false);  // other built-in types load nothing
        return;
    }
    LoadStreamPlugin(Info, Stream, true);
}

void TVelbrinIO::LoadFromStreamFormat(plat::TStream& Stream, int32_t FileType) {
    ForgetAbortReason();
    PVLFileFormatInfo Info = VLFileFormatGetInfo(FileType);
    if (!Info) {
        Refuse("unknown file type");  // nothing loaded: no earlier success may show through
        return;
    }
    if (Info->InternalFormat) {
        LoadStreamByType(FileType, Stream, true);
        return;
    }
    LoadStreamPlugin(Info, Stream, false);
}

void TVelbrinIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t FileType) {
    if (!Buffer || BufferSize < 0) BufferSize = 0;
    static const uint8_t Empty = 0;
    const void* Memory = BufferSize > 0 ? Buffer : &Empty;
    if (RunsOnThread()) {
        // The thread reads its own copy: the caller may free the buffer as soon as this returns.
        auto Copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(Memory),
                                                           static_cast<const uint8_t*>(Memory) + BufferSize);
        auto Stream = std::make_shared<TVLMemStream>(Copy->empty() ? &Empty : Copy->data(), BufferSize);
        TVLIOThread::Create(this, IOThreads(),
                            TVLIOMethodType_LoadSaveStreamFormat([this, Copy, Stream](plat::TStream* S, int32_t Type) {
                                if (Type != VLFileTypeUnknown)
                                    LoadFromStreamFormat(*S, Type);
                                else
                                    LoadFromStream(*S);
                            }),
                            Stream.get(), FileType);
        return;
    }
    TVLMemStream Stream(Memory, BufferSize);
    if (FileType != VLFileTypeUnknown)
        LoadFromStreamFormat(Stream, FileType);
    else
        LoadFromStream(Stream);
}

// --- parameters ----------------------------------------------------------------------------------

void TVelbrinIO::ParamsFromFile(const std::string& FileName) {
    ForgetAbortReason();
    // One open and one read of the file's head serve the detection and the reader.
    std::unique_ptr<plat::TStream> File;
    int32_t FileType = VLFileTypeUnknown;
    try {
        if (!FileName.empty()) File = std::make_unique<plat::TFileHeadStream>(FileName);
    } catch (...) {
        File.reset();
        Refuse(VLExceptionReason());
    }
    try {
        FileType = FindOpenFileFormat(File.get(), FileName, true);
        // A format without a content probe (WBMP) is known by its name, when no probe claims the content.
        if (FileType == VLFileTypeUnknown && FindOpenFileFormat(File.get(), FileName, false) == VLFileTypeUnknown) {
            PVLFileFormatInfo Info = VLFileFormatGetInfo2(LowerExt(FileName));
            const TVLFormatDescriptor* Format = Info && Info->InternalFormat ? Builtin(Info->FileType) : nullptr;
            if (Format && Format->StreamLoad == TVLStreamLoad::OnlyByType) FileType = Info->FileType;
        }
    } catch (...) {
        FileType = VLFileTypeUnknown;
    }
    ReadParamsOfFile(std::move(File), FileName, FileType);
}

void TVelbrinIO::ParamsFromFileFormat(const std::string& FileName, int32_t FileType) {
    ForgetAbortReason();
    std::unique_ptr<plat::TStream> File;
    try {
        File = std::make_unique<plat::TFileHeadStream>(FileName);
    } catch (...) {
        File.reset();
        Refuse(VLExceptionReason());
    }
    ReadParamsOfFile(std::move(File), FileName, FileType);
}

void TVelbrinIO::ReadParamsOfFile(std::unique_ptr<plat::TStream> File, const std::string& FileName, int32_t FileType) {
    // Nothing is reported while parameters are read.
    TProgressRec Progress;
    try {
        FParams->FileType = FileType;
        FParams->ResetInfo();
        AbortRequested = true;
        Progress.AbortFlag = &AbortRequested;
        if (File) {
            File->SetPosition(0);
            AbortRequested = false;
            ReadParamsByType(FileType, *File, Progress);
        }
    } catch (...) {
        FParams->FileType = 0;
        AbortRequested = true;
        KeepAbortReason(Progress);
        KeepAbortReason(VLExceptionReason());
    }
    KeepAbortReason(Progress);
    if (AbortRequested) FParams->FileType = 0;
    FParams->FileName = FileName;
    File.reset();  // closed before the finish is reported
    DoFinishWork();
}

void TVelbrinIO::ParamsFromStream(plat::TStream& Stream) {
    ForgetAbortReason();
    try {
        ParamsFromStreamFormat(Stream, FindStreamFormat(Stream));
    } catch (...) {
        FParams->FileType = 0;
        Refuse(VLExceptionReason());
    }
}

void TVelbrinIO::ParamsFromStreamFormat(plat::TStream& Stream, int32_t FileType) {
    ForgetAbortReason();
    TProgressRec Progress;
    try {
        FParams->FileType = FileType;
        FParams->ResetInfo();
        Progress.AbortFlag = &AbortRequested;
        AbortRequested = false;
        ReadParamsByType(FileType, Stream, Progress);
    } catch (...) {
        FParams->FileType = 0;
        AbortRequested = true;
        KeepAbortReason(Progress);
        KeepAbortReason(VLExceptionReason());
    }
    KeepAbortReason(Progress);
    if (AbortRequested) FParams->FileType = 0;
    DoFinishWork();
}

// --- saves ---------------------------------------------------------------------------------------

void TVelbrinIO::SaveToFile(const std::string& FileName) {
    if (FileName.empty()) return;
    ForgetAbortReason();
    const std::string Ext = LowerExt(FileName);
    int32_t BuiltinType = SaveTypeOfExt(Ext);
    PVLFileFormatInfo Info = nullptr;
    if (BuiltinType == VLFileTypeUnknown) {
        Info = VLFileFormatGetInfo2(Ext);
        if (!Info || !Info->WriteFunction) {
            Refuse("no format writes the extension \"" + Ext + "\"");
            return;
        }
        // A built-in entry only marks the format: its writer is reached by the file type.
        if (Info->InternalFormat) BuiltinType = Info->FileType;
    }
    if (BuiltinType != VLFileTypeUnknown) {
        const TVLFormatDescriptor* Format = VLFormatDescriptor(BuiltinType);
        if (Format && Format->EntryPoints.SaveToFile)
            Format->EntryPoints.SaveToFile(*this, FileName);
        else
            Refuse("no writer for this format");  // no file
        return;
    }

    if (HandOff(&TVelbrinIO::SaveToFile, FileName)) return;
    AbortRequested = true;
    TProgressRec Progress;
    Progress.AbortFlag = &AbortRequested;
    if (!MakeConsistentBitmap({})) {
        KeepAbortReason("no picture to save");
        DoFinishWork();
        return;
    }
    VLConvertForSave(*GetVLBitmap(), TVLSaveConversion::To24OrBW);
    // Through a temporary file, as every save: a writer that fails or stops leaves the file as it was.
    struct TWriteStopped {};
    VLFinishingWork(*this, TVLFinishRule{.Progress = &Progress}, [&] {
        plat::TFinally named([&] { FParams->FileName = FileName; });  // however the write ends
        try {
            FParams->FileName = FileName;
            FParams->FileType = Info->FileType;
            plat::SafeReplaceFile(FileName, [&](plat::TStream& File) {
                AbortRequested = false;
                Progress.ProgressEvent = InternalProgress;
                Progress.Sender = this;
                Info->WriteFunction(File, *GetVLBitmap(), *FParams, Progress);
                if (AbortRequested) throw TWriteStopped();
            });
        } catch (const TWriteStopped&) {
            AbortRequested = true;
        }
    });
}

void TVelbrinIO::SaveToStream(plat::TStream& Stream, int32_t FileType) {
    ForgetAbortReason();
    if (const TVLFormatDescriptor* Format = Builtin(FileType); Format && Format->CanWrite) {
        if (TVLStreamEntryPoint Save = Format->EntryPoints.SaveToStream)
            Save(*this, Stream);
        else
            Refuse("this format is not saved to streams");
        return;
    }
    if (RunsOnThread()) {
        TVLIOThread::Create(
            this, IOThreads(),
            TVLIOMethodType_LoadSaveStreamFormat([this](plat::TStream* S, int32_t T) { SaveToStream(*S, T); }), &Stream,
            FileType);
        return;
    }
    PVLFileFormatInfo Info = VLFileFormatGetInfo(FileType);
    if (!Info || !Info->WriteFunction || Info->InternalFormat) {
        Refuse("no writer for this format");  // CUR, WMF, EMF, RAW and unknown types: nothing written
        return;
    }
    TProgressRec Progress;
    if (!BeginProgress(Progress)) {
        DoFinishWork();
        return;
    }
    VLConvertForSave(*GetVLBitmap(), TVLSaveConversion::To24OrBW);
    FParams->FileType = Info->FileType;
    VLFinishingWork(*this, TVLFinishRule{.Progress = &Progress},
                    [&] { Info->WriteFunction(Stream, *GetVLBitmap(), *FParams, Progress); });
}

}  // namespace velbrin
