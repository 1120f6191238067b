// The TIFF page operations of the I/O component: the free file and stream routines and the
// replacement of one page by the working bitmap.
#include "imaging/core/vlexceptionreason.h"
#include "imaging/io/tiffpagefiles.h"

#include "imaging/io/velbrinio.h"
#include "imaging/io/vlfinishwork.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/metadata/tiff/tiffpages.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

// The whole file in memory, opened for reading and writing when it is to be changed.
void LoadFile(const std::string& FileName, plat::TMemoryStream& Memory, bool ForChange) {
    plat::TFileStream File(
        FileName, ForChange ? uint16_t(plat::fmOpenReadWrite) : uint16_t(plat::fmOpenRead | plat::fmShareDenyWrite));
    Memory.LoadFromStream(File);
    Memory.SetPosition(0);
}

// The page maker of the TIFF page editor: a picture read by content, or the image of a component,
// written as a one-page TIFF (without stream header).
bool MakeTIFFPage(plat::TStream* Picture, plat::TObject* Image, plat::TStream& Tiff) {
    try {
        if (Picture) {
            TVelbrinIO IO(nullptr);
            IO.LoadFromStream(*Picture);
            if (IO.AbortRequested) return false;
            IO.SaveToStreamTIFF(Tiff);
            return !IO.AbortRequested && Tiff.Size() > 0;
        }
        auto* IO = dynamic_cast<TVelbrinIO*>(Image);
        if (!IO) return false;
        const bool Headers = IO->StreamHeaders();
        IO->SetStreamHeaders(false);
        IO->SaveToStreamTIFF(Tiff);
        IO->SetStreamHeaders(Headers);
        return !IO->AbortRequested && Tiff.Size() > 0;
    } catch (const plat::Exception&) {
        return false;
    }
}

}  // namespace

bool TVelbrinIO::RegisterTIFFPageMaker() {
    vlgTIFFPageMaker = MakeTIFFPage;
    return true;
}

int32_t DeleteTIFFIm(const std::string& FileName, int32_t Index) { return DeleteTIFFImGroup(FileName, {Index}); }

int32_t DeleteTIFFImGroup(const std::string& FileName, const std::vector<int32_t>& Indexes) {
    plat::TMemoryStream Memory;
    LoadFile(FileName, Memory, true);
    const int32_t Kept = _DeleteTIFFImStreamGroup(Memory, Indexes.data(), int32_t(Indexes.size()));
    if (Kept > 0) plat::SafeReplaceFile(FileName, Memory);
    return Kept;
}

int32_t EnumTIFFIm(const std::string& FileName) {
    plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    return _EnumTIFFImStream(File);
}

int32_t EnumTIFFStream(plat::TStream& Stream) { return _EnumTIFFImStream(Stream); }

bool ExtractTIFFImageFile(const std::string& SourceName, const std::string& DestName, int32_t Index) {
    plat::TMemoryStream Source, Result;
    LoadFile(SourceName, Source, false);
    if (!_ExtractTIFFImStream(Source, Index, Result)) return false;
    plat::SafeReplaceFile(DestName, Result);
    return true;
}

bool ExtractTIFFImageStream(plat::TStream& Source, plat::TStream& Dest, int32_t Index) {
    return _ExtractTIFFImStream(Source, Index, Dest);
}

bool InsertTIFFImageFile(const std::string& SourceName, const std::string& InsertName, const std::string& DestName,
                         int32_t Index) {
    plat::TMemoryStream Source, Insert, Result;
    LoadFile(SourceName, Source, false);
    LoadFile(InsertName, Insert, false);
    if (!_InsertTIFFImStream(Source, Insert, Index, Result)) return false;
    plat::SafeReplaceFile(DestName, Result);
    return true;
}

bool InsertTIFFImageStream(plat::TStream& Source, plat::TStream& Insert, plat::TStream& Dest, int32_t Index) {
    return _InsertTIFFImStream(Source, Insert, Index, Dest);
}

int32_t TVelbrinIO::ReplaceFileTIFF(const std::string& FileName) {
    if (HandOff(&TVelbrinIO::ReplaceFileTIFF, FileName)) return -1;
    // Both steps work on a copy in memory, which replaces the file only when both succeeded: a
    // page that could not be written never leaves the file one page short.
    plat::TMemoryStream Memory;
    ForgetAbortReason();
    VLFinishingWork(*this, TVLFinishRule{.FailureAborts = true, .Finishes = TVLFinishWhen::OnFailure},
                    [&] { LoadFile(FileName, Memory, true); });
    if (_DeleteTIFFImStream(Memory, Params().TIFF_ImageIndex) == 0) {
        Refuse("the page to replace is not in the file");
        DoFinishWork();
        return 0;
    }
    const int32_t Pages = InsertToStreamTIFF(Memory);
    if (Pages <= 0) return 0;
    try {
        plat::SafeReplaceFile(FileName, Memory);
    } catch (...) {
        Refuse(VLExceptionReason());
        throw;
    }
    return Pages;
}

int32_t TVelbrinIO::ReplaceStreamTIFF(plat::TStream& Stream) {
    if (HandOff(&TVelbrinIO::ReplaceStreamTIFF, Stream)) return -1;
    const int64_t Position = Stream.Position();
    plat::TMemoryStream Memory;
    Memory.CopyFrom(Stream, 0);
    Memory.SetPosition(Position);
    if (_DeleteTIFFImStream(Memory, Params().TIFF_ImageIndex) == 0) {
        Stream.SetPosition(Position);
        ForgetAbortReason();
        Refuse("the page to replace is not in the stream");
        DoFinishWork();
        return 0;
    }
    const int32_t Pages = InsertToStreamTIFF(Memory);
    if (Pages <= 0) {
        Stream.SetPosition(Position);
        return 0;
    }
    // The stream takes the new structure only now that both steps succeeded.
    Stream.SetPosition(0);
    Stream.WriteBuffer(Memory.Memory(), Memory.Size());
    Stream.SetSize(Memory.Size());
    return Pages;
}

}  // namespace velbrin
