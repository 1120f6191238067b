// The I/O component's icon and cursor entry points, the icon image count and the ICO and CUR rows
// of the format list.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/formats/ico/icocodec.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vliconfiles.h"

namespace velbrin {

namespace {

// Loads Windows icons and cursors, saves icons, and describes both formats to the format list.
// Each load method pairs a rule from IconLoad with a thin reader around the codec, which hands the
// mask back through Alpha; ICOFrameReader copies the mask into the bitmap's alpha channel itself.
// Icon saves go through WriteICO, which takes the sizes and bit counts from the parameters.
TVLLoadRule IconLoad(int32_t FileType) {
    TVLLoadRule r;
    r.FileType = FileType;
    r.ViewResolution = TVLViewResolution::FileLoadsOnly;
    return r;
}

void ReadICO(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>& Alpha) {
    ICOReadStream(S, B, P, /*Preview=*/false, Pr, Alpha, /*IgnoreMask=*/false);
}

void ReadCUR(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, std::unique_ptr<TVLMask>& Alpha) {
    CURReadStream(S, B, P, /*Preview=*/false, Pr, Alpha, /*IgnoreMask=*/false);
}

// One image per leading ICO_Sizes entry of positive width, at most 16.
void WriteICO(plat::TStream& S, TVLBitmap& B, TIOParamsVals& P, TProgressRec& Pr, TVLMask*) {
    // Counting stops at the first width that is not positive, so entries behind a gap are left
    // out: widths 32, 16, 0, 48 give Count 2, and the 48 is not written. If the first width is 0,
    // the codec gets two empty lists.
    size_t Count = 0;
    while (Count < P.ICO_Sizes.size() && P.ICO_Sizes[Count].cx > 0) ++Count;
    const std::vector<TSize> Sizes(P.ICO_Sizes.begin(), P.ICO_Sizes.begin() + std::ptrdiff_t(Count));
    // Cut to the same Count, so that entry i of Sizes and of Bits belong to the same image.
    const std::vector<int32_t> Bits(P.ICO_BitCount.begin(), P.ICO_BitCount.begin() + std::ptrdiff_t(Count));
    ICOWriteStream(S, B, P, Pr, Sizes, Bits);
}

}  // namespace

int32_t EnumICOIm(const std::string& FileName) {
    try {
        plat::TFileStream File(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
        return _EnumICOImStream(File);
    } catch (const std::exception&) {
        // A file that cannot be opened gives 0 too, so callers cannot tell it from one without
        // images.
        return 0;
    }
}

void TVelbrinIO::LoadFromFileICO(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileICO, FileName, IconLoad(VLFileTypeICO), ReadICO);
}

void TVelbrinIO::LoadFromStreamICO(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamICO, Stream, IconLoad(VLFileTypeICO), ReadICO);
}

void TVelbrinIO::LoadFromFileCUR(const std::string& FileName) {
    LoadEntry(&TVelbrinIO::LoadFromFileCUR, FileName, IconLoad(VLFileTypeCUR), ReadCUR);
}

void TVelbrinIO::LoadFromStreamCUR(plat::TStream& Stream) {
    LoadEntry(&TVelbrinIO::LoadFromStreamCUR, Stream, IconLoad(VLFileTypeCUR), ReadCUR);
}

void TVelbrinIO::SaveToFileICO(const std::string& FileName) {
    SaveEntry(&TVelbrinIO::SaveToFileICO, FileName, TVLSaveRule{TVLSaveConversion::To24OrBW, false}, WriteICO);
}

void TVelbrinIO::SaveToStreamICO(plat::TStream& Stream) {
    SaveEntry(&TVelbrinIO::SaveToStreamICO, Stream, TVLSaveRule{TVLSaveConversion::To24OrBW, false}, WriteICO);
}

namespace {

// Every icon of the file; its images are counted once, before the first.
TVLFrameReader ICOFrameReader(plat::TStream& Stream) {
    // Counting reads from the stream, so the position is noted first and put back for the frame
    // reads that follow.
    const int64_t Start = Stream.Position();
    const int32_t Images = _EnumICOImStream(Stream);
    Stream.SetPosition(Start);
    return [Images](plat::TStream& S, int32_t, TVLBitmap& Bitmap, TIOParamsVals& P, TProgressRec& Pr, int32_t& Count) {
        // Set before the early return, so the caller gets the count even when there is no image to
        // read.
        Count = Images;
        if (Images <= 0) return;
        std::unique_ptr<TVLMask> Mask;
        ICOReadStream(S, Bitmap, P, /*Preview=*/false, Pr, Mask, /*IgnoreMask=*/false);
        if (Mask && !Pr.Aborted()) Bitmap.GetAlphaChannel()->CopyFromTVLMask(Mask.get());
    };
}

}  // namespace

TVLFormatDescriptor VLICOFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeICO, "Windows Icon", "ICO", true, true, {}, "ico", {{120, 23, &ICOTryStream}});
    d.MultiFrame = true;
    d.CountFrames = &EnumICOIm;
    d.Frames.Reader = &ICOFrameReader;
    d.Frames.SquarePixels = false;  // an icon keeps its pixels as drawn
    // The order is load file, load stream, save file, save stream. The load and save methods of
    // each pair share a signature, so swapping them would still compile.
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileICO, &TVelbrinIO::LoadFromStreamICO, &TVelbrinIO::SaveToFileICO,
                     &TVelbrinIO::SaveToStreamICO>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        std::unique_ptr<TVLMask> NoMask;
        ICOReadStream(Stream, Bitmap, IO.Params(), /*Preview=*/true, Progress, NoMask, /*IgnoreMask=*/true);
    };
    return d;
}

TVLFormatDescriptor VLCURFormat() {
    TVLFormatDescriptor d =
        VLFormatRow(VLFileTypeCUR, "Windows Cursor", "CUR", true, false, {}, "", {{130, 23, &CURTryStream}});
    // The two null slots are the save methods: cursors are only loaded.
    VLSetEntryPoints<&TVelbrinIO::LoadFromFileCUR, &TVelbrinIO::LoadFromStreamCUR, nullptr, nullptr>(d.EntryPoints);
    d.EntryPoints.ReadParams = [](TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress) {
        std::unique_ptr<TVLMask> NoMask;
        CURReadStream(Stream, Bitmap, IO.Params(), /*Preview=*/true, Progress, NoMask, /*IgnoreMask=*/true);
    };
    return d;
}

}  // namespace velbrin
