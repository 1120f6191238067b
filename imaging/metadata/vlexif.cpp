#include "imaging/metadata/vlexif.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlmemstream.h"
#include "imaging/metadata/tiff/tiffread.h"
#include "imaging/metadata/tiff/tiffwrite.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlorientation.h"

namespace velbrin {

namespace {

constexpr int32_t kHeaderLength = 6;  // "Exif" 00 00
constexpr int64_t kSearchWindow = 131072;

// An empty thumbnail bitmap in Params.
TVLBitmap& EmptyThumbnail(TIOParamsVals& Params) {
    if (!Params.EXIF_Thumbnail) Params.EXIF_Thumbnail = std::make_unique<TVLBitmap>();
    Params.EXIF_Thumbnail->FreeImage(true);
    return *Params.EXIF_Thumbnail;
}

// Reads one page of the TIFF structure at Start: with a Bitmap, the page's pixels as a thumbnail;
// without, its fields only (into Temp). False when the reader refused it.
bool ReadTiffPage(plat::TStream& Stream, int64_t Start, TIOParamsVals& Temp, TVLBitmap* Bitmap) {
    std::atomic<bool> Aborted{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Aborted;
    std::unique_ptr<TVLMask> NoAlpha;
    int32_t Pages = 0;
    Stream.SetPosition(Start);
    const bool FieldsOnly = Bitmap == nullptr;
    TIFFReadStream(Bitmap, Stream, Pages, &Temp, Progress, /*Preview=*/FieldsOnly, NoAlpha, /*TranslateBase=*/true,
                   /*IgnoreAlpha=*/true, /*IsExifThumb=*/!FieldsOnly);
    return !Aborted;
}

// Reads page Page of the structure at Start as a thumbnail into Thumbnail; false when the reader
// refused it (the thumbnail is then emptied).
bool ReadThumbnailPage(plat::TStream& Stream, int64_t Start, int32_t Page, TIOParamsVals& Temp, TVLBitmap& Thumbnail) {
    Temp.SetImageIndex(Page);
    const bool Read = ReadTiffPage(Stream, Start, Temp, &Thumbnail);
    if (!Read) Thumbnail.FreeImage(true);
    return Read;
}

// Reads page 0 in parameters-only mode into Temp and copies its EXIF fields into Params.
void ReadExifFields(plat::TStream& Stream, int64_t Start, TIOParamsVals& Temp, TIOParamsVals& Params) {
    ReadTiffPage(Stream, Start, Temp, nullptr);
    CopyEXIFParams(Temp, Params);
    Params.EXIF_HasEXIF = true;
}

}  // namespace

bool CheckEXIFFromStandardBuffer(const void* Buffer, int32_t Length) {
    static const char kSignature[5] = {'E', 'x', 'i', 'f', '\0'};
    if (Buffer == nullptr || Length < kHeaderLength) return false;
    return std::memcmp(Buffer, kSignature, sizeof kSignature) == 0;
}

bool VLExifBlockReadable(const void* Buffer, int32_t Length) {
    if (!CheckEXIFFromStandardBuffer(Buffer, Length) || Length < kHeaderLength + 8) return false;
    const uint8_t* Tiff = static_cast<const uint8_t*>(Buffer) + kHeaderLength;
    const uint64_t Size = uint64_t(Length - kHeaderLength);
    const bool Intel = Tiff[0] == 'I' && Tiff[1] == 'I';
    if (!Intel && !(Tiff[0] == 'M' && Tiff[1] == 'M')) return false;
    if (VLGetU16(Tiff + 2, Intel) != 42) return false;
    const uint64_t First = VLGetU32(Tiff + 4, Intel);
    if (First < 8 || First + 2 > Size) return false;
    const uint16_t Entries = VLGetU16(Tiff + First, Intel);
    return Entries > 0 && First + 2 + 12 * uint64_t(Entries) <= Size;
}

bool LoadEXIFFromStandardBuffer(const void* Buffer, int32_t Length, TIOParamsVals& Params) {
    if (!CheckEXIFFromStandardBuffer(Buffer, Length)) return false;
    // The temporary record has no owner: reading the thumbnail page must not reach the owner's
    // view (its resolution).
    TIOParamsVals Temp(nullptr);
    const uint8_t* Block = static_cast<const uint8_t*>(Buffer) + kHeaderLength;
    TVLMemStream Stream(Block, Length - kHeaderLength);  // read in place: nothing is copied
    ReadExifFields(Stream, 0, Temp, Params);
    // The thumbnail (page 1) is decoded when it is first looked at, from a copy of the block, as
    // the read would have decoded it here: after page 0, turned upright by the orientation read.
    // The copy stays the thumbnail's origin: a writer compares coded data, not pixels.
    auto Copy = std::make_shared<std::vector<uint8_t>>(Block, Block + (Length - kHeaderLength));
    const int32_t Orientation = Params.TIFF_Orientation;
    Params.EXIF_Thumbnail.SetMaker(
        [Copy, Orientation](TVLBitmap& Thumbnail) {
            TIOParamsVals Temp(nullptr), Fields(nullptr);
            TVLMemStream Stream(Copy->data(), int64_t(Copy->size()));
            ReadExifFields(Stream, 0, Temp, Fields);
            ReadThumbnailPage(Stream, 0, 1, Temp, Thumbnail);
            VLAdjustEXIFOrientation(Thumbnail, Orientation);
        },
        Copy);
    return true;
}

int64_t VLSearchEXIFInfo(plat::TStream& Stream) {
    const int64_t Start = Stream.Position();
    const int64_t Size = Stream.Size();
    std::vector<uint8_t> B(size_t(std::clamp<int64_t>(Size - Start, 0, kSearchWindow)));
    const int64_t Got = B.empty() ? 0 : std::max<int64_t>(Stream.Read(B.data(), int64_t(B.size())), 0);
    Stream.SetPosition(Start);
    for (int64_t i = 0; i + 8 <= Got; ++i) {
        const uint8_t* p = B.data() + i;
        const bool Intel = p[0] == 'I' && p[1] == 'I';
        if (!Intel && !(p[0] == 'M' && p[1] == 'M')) continue;
        const uint16_t Magic = VLGetU16(p + 2, Intel);
        const uint32_t First = VLGetU32(p + 4, Intel);
        if (int32_t(First) < 0 || int64_t(First) >= Size) continue;
        if (Magic == 42 || Magic == 0x4F52 || Magic == 0x5352) return i;
    }
    return -1;
}

bool VLLoadEXIFFromTIFF(plat::TStream& Stream, TIOParamsVals& Params) {
    const int64_t Start = Stream.Position();
    TIOParamsVals Temp(nullptr);
    TVLBitmap& Thumbnail = EmptyThumbnail(Params);
    ReadExifFields(Stream, Start, Temp, Params);
    Temp.SetImageIndex(0);
    if (!ReadThumbnailPage(Stream, Start, 0, Temp, Thumbnail) || Thumbnail.IsAllBlack()) {
        ReadThumbnailPage(Stream, Start, 1, Temp, Thumbnail);
        if (Thumbnail.IsAllBlack()) Thumbnail.FreeImage(true);
    }
    Stream.SetPosition(Start);
    return true;
}

void SaveEXIFToStandardBuffer(TIOParamsVals& Params, std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length) {
    Buffer.reset();
    Length = 0;
    plat::TMemoryStream Stream;
    std::atomic<bool> Abort{false};
    TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    if (TIFFWriteStream(Stream, false, nullptr, Params, Progress) == 0 || Abort) return;
    if (Params.EXIF_Thumbnail && !Params.EXIF_Thumbnail->IsEmpty()) {
        Stream.SetPosition(0);
        TIOParamsVals Thumb(nullptr);
        Thumb.SetImageIndex(1);
        Thumb.TIFF_Compression = ioTIFF_OLDJPEG;
        // A failed thumbnail leaves the structure of page 0 as it was.
        const int64_t Size = Stream.Size();
        TProgressRec ThumbProgress;
        std::atomic<bool> ThumbAbort{false};
        ThumbProgress.AbortFlag = &ThumbAbort;
        // The loaded thumbnail was turned upright; it is stored as the picture lies, so that the
        // orientation tag turns it upright again on the next load.
        const int32_t O = Params.TIFF_Orientation;
        TVLBitmap* Page = Params.EXIF_Thumbnail.get();
        std::unique_ptr<TVLBitmap> Turned;
        if (O >= 2 && O <= 8) {
            Turned = std::make_unique<TVLBitmap>();
            Turned->Assign(Page);
            VLAdjustEXIFOrientation(*Turned, O == 6 ? 8 : O == 8 ? 6 : O);
            Page = Turned.get();
        }
        TIFFWriteStream(Stream, true, Page, Thumb, ThumbProgress);
        if (ThumbAbort) Stream.SetSize(Size);
    }
    if (Stream.Size() > 0x7FFFFFFF - 6) return;
    Length = int32_t(Stream.Size()) + 6;
    Buffer = std::make_unique<uint8_t[]>(size_t(Length));
    std::memcpy(Buffer.get(), "Exif\0\0", 6);
    std::memcpy(Buffer.get() + 6, Stream.Memory(), size_t(Stream.Size()));
}

}  // namespace velbrin
