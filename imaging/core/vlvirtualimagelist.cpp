/*
 * Stores many images in one temporary file and maps into memory only those in use. Each image owns
 * a block in the file; a new image takes the first freed block that is large enough, or else space
 * at the append position, with the file growing when needed. MapImage keeps the mapped images in
 * order of use and unmaps the oldest when the limit is reached, so a pointer into a block lasts
 * only until a later call unmaps it. Separately, GetBitmap lends out a counted bitmap copy, which
 * ReleaseBitmap can write back.
 */
#include "imaging/core/vlvirtualimagelist.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace velbrin {

namespace {

// Row length inside a block, for pixels and, with a bit count of 8, for alpha. Offsets into a
// block are computed from it, so writers and readers must both use it.
int64_t RowLen(int32_t Width, int32_t BitCount) { return VLBitmapRowLen(Width, BitCount, 32); }

// -1 when the size does not fit in 63 bits.
int64_t BlockSizeOf(int32_t Width, int32_t Height, int32_t BitCount, bool HasAlpha) {
    int64_t Size = 0, AlphaSize = 0;
    if (__builtin_mul_overflow(int64_t(Height), RowLen(Width, BitCount), &Size)) return -1;
    // An image with alpha adds one flag byte and then its 8-bit alpha rows behind the pixel rows;
    // the + 1 is that flag.
    if (HasAlpha && (__builtin_mul_overflow(int64_t(Height), RowLen(Width, 8), &AlphaSize) ||
                     __builtin_add_overflow(Size, AlphaSize + 1, &Size)))
        return -1;
    return Size;
}

// The format an image comes back in: the recorded one when it matches the stored bit count, so
// grey, 16-bit, float and 48-bit images return as they were stored; otherwise 1-bit as vl1g and
// anything else as vl24RGB.
TVLPixelFormat RestoreFormat(const TVLVirtualImageInfo& Info) {
    // The test for vlnull comes first so that this value is not used as an index into the table.
    if (Info.PixelFormat != vlnull && VLPixelFormatBitCount[Info.PixelFormat] == Info.BitCount) return Info.PixelFormat;
    return Info.BitCount == 1 ? vl1g : vl24RGB;
}

// Copies Height rows between a bottom-up block and a bitmap (block row k is bitmap row
// Height - 1 - k), Bytes bytes each, padding the block rows with zeros.
void BlockToBitmap(const uint8_t* Block, int64_t BlockRowLen, TVLBaseBitmap& Bitmap, int32_t Height) {
    // The two row lengths may differ; copying the shorter one keeps both the read and the write
    // inside their rows.
    const int64_t Bytes = std::min<int64_t>(BlockRowLen, Bitmap.GetRowLen());
    for (int32_t k = 0; k < Height; ++k)
        std::memcpy(Bitmap.GetScanLine(Height - 1 - k), Block + k * BlockRowLen, size_t(Bytes));
}

void BitmapToBlock(TVLBaseBitmap& Bitmap, uint8_t* Block, int64_t BlockRowLen, int32_t Height) {
    const int64_t Bytes = std::min<int64_t>(BlockRowLen, Bitmap.GetRowLen());
    for (int32_t k = 0; k < Height; ++k) {
        uint8_t* Row = Block + k * BlockRowLen;
        std::memcpy(Row, Bitmap.GetScanLine(Height - 1 - k), size_t(Bytes));
        if (Bytes < BlockRowLen) std::memset(Row + Bytes, 0, size_t(BlockRowLen - Bytes));
    }
}

}  // namespace

TVLVirtualImageList::TVLVirtualImageList(const std::string& FilePrefix) : FFilePrefix(FilePrefix) { ReAllocateBits(); }

TVLVirtualImageList::~TVLVirtualImageList() {
    try {
        FreeBits();
    } catch (...) {
        // The file is going away; a failed write-back loses nothing the owner still holds.
    }
}

// Only addresses are compared, so a stale or foreign handle is rejected without being
// dereferenced. The search is linear in the number of images.
TVLVirtualImageInfo* TVLVirtualImageList::Check(TVLVirtualImageInfo* Image) const {
    for (const auto& Info : FImages)
        if (Info.get() == Image) return Image;
    throw plat::EListError("Unknown image handle");
}

TVLHandedOutBitmap* TVLVirtualImageList::FindLent(const TVLVirtualImageInfo* Image) {
    for (auto& Lent : FHandedOut)
        if (Lent.Image == Image) return &Lent;
    return nullptr;
}

void TVLVirtualImageList::Discard(TVLVirtualImageInfo* Image) {
    if (Image->Bits == nullptr) return;
    uint8_t* Bits = Image->Bits;
    // The record, the list and the counter are updated before the unmapping, so they already agree
    // if UnMap throws. FMappedCount must stay equal to the length of FMapped.
    Image->Bits = nullptr;
    FMapped.remove(Image);
    --FMappedCount;
    FFileBuffer.UnMap(Bits);
}

// Makes Image->Bits usable with exactly the given access and marks the image as most recently
// used. An existing view with other access is unmapped and mapped anew, which invalidates earlier
// pointers into it. With a limit of 2 and A, B mapped in that order, asking for C unmaps A, the
// front of the list.
void TVLVirtualImageList::MapImage(TVLVirtualImageInfo* Image, TVLDataAccess Access) {
    if (Image->Bits != nullptr && Image->MapAccess != Access) Discard(Image);
    if (Image->Bits == nullptr) {
        while (FMappedCount + 1 > FMaxMapped && !FMapped.empty()) Discard(FMapped.front());
        Image->Bits = static_cast<uint8_t*>(FFileBuffer.Map(Image->Position, Image->MappedSize, Access));
        FMapped.push_back(Image);
        ++FMappedCount;
    } else {
        FMapped.remove(Image);
        FMapped.push_back(Image);
    }
    Image->MapAccess = Access;
}

void TVLVirtualImageList::ReAllocateBits() {
    // Free blocks are forgotten on both paths. After the last image is deleted this is essential,
    // since the append position restarts at 0 and an old free block would overlap newly appended
    // images.
    FFreeBlocks.clear();
    if (FFileBuffer.IsAllocated()) {
        while (!FMapped.empty()) Discard(FMapped.front());
        FFileBuffer.ReAllocateFile(FFileSize);
        return;
    }
    FreeBits();
    if (!FFileBuffer.AllocateFile(FFileSize, FFilePrefix))
        throw plat::EFCreateError("Cannot create the temporary file of the image list");
}

void TVLVirtualImageList::AllocImage(TVLVirtualImageInfo* Image, int32_t Width, int32_t Height, int32_t BitCount,
                                     TVLPixelFormat PixelFormat, bool HasAlpha) {
    if (Width <= 0 || Height <= 0 || BitCount <= 0 || BitCount > 64)
        throw EVLBitmapError("Invalid image geometry for the image list");
    const int64_t Size = BlockSizeOf(Width, Height, BitCount, HasAlpha);
    // The cap at a quarter of the range leaves headroom for the sums of sizes and positions below.
    if (Size < 0 || Size > INT64_MAX / 4) throw EVLBitmapError("Image too large for the image list");

    auto Fit =
        std::find_if(FFreeBlocks.begin(), FFreeBlocks.end(), [&](const TVLFreeBlock& B) { return B.Size >= Size; });
    // Remembered now, because erasing the block or clearing the list makes Fit unusable for the
    // later test.
    const bool Reused = Fit != FFreeBlocks.end();
    if (Reused) {
        Image->Position = Fit->Position;
        FFreeBlocks.erase(Fit);
    } else {
        // The step is raised so that one growth is enough for this image. With a step of 100, a
        // last allocation of 80 and a new size of 150, the step becomes 230; a file of 100 filled
        // up to 80 grows to 330, and the image starts at 80.
        if (Size > FGrowStep) FGrowStep = Size + FLastAllocSize;
        FLastAllocSize = Size;
        if (FAppendPosition + Size > FFileSize) {
            FFileSize += FGrowStep;
            ReAllocateBits();
        }
        Image->Position = FAppendPosition;
    }
    Image->BlockSize = Size;
    Image->MappedSize = Size;
    // An image can be reallocated while its bitmap is lent out, so the mark is looked up rather
    // than reset.
    Image->HandedOut = FindLent(Image) != nullptr;
    Image->OriginalWidth = Width;
    Image->OriginalHeight = Height;
    Image->HasAlpha = HasAlpha;
    Image->Width = Width;
    Image->Height = Height;
    Image->BitCount = BitCount;
    Image->PixelFormat = PixelFormat;
    MapImage(Image, {vldWrite});
    // Advanced only after the mapping succeeded, so a failure does not use up the space.
    if (!Reused) FAppendPosition += Size;
}

TVLVirtualImageInfo* TVLVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t BitCount,
                                                        TVLPixelFormat PixelFormat, bool HasAlpha) {
    auto Info = std::make_unique<TVLVirtualImageInfo>();
    // The block is not cleared and may hold bytes of a deleted image; the caller has to fill it.
    // It comes back mapped for writing. The record joins FImages only afterwards, so a throw
    // leaves no half-made image in the list.
    AllocImage(Info.get(), Width, Height, BitCount, PixelFormat, HasAlpha);
    FImages.push_back(std::move(Info));
    return FImages.back().get();
}

// Image must be mapped for writing, with the geometry and alpha state of Bitmap. The cast to
// TVLBitmap below relies on this, as callers set HasAlpha only for a bitmap of that class.
void TVLVirtualImageList::WriteRows(TVLVirtualImageInfo* Image, TVLBaseBitmap& Bitmap) {
    const int64_t R = RowLen(Image->Width, Image->BitCount);
    BitmapToBlock(Bitmap, Image->Bits, R, Image->Height);
    if (!Image->HasAlpha) return;
    auto* Alpha = static_cast<TVLBitmap&>(Bitmap).GetAlphaChannel();
    // With 100 rows of 32 bytes the flag lies at offset 3200 and the alpha rows begin at 3201.
    uint8_t* Flag = Image->Bits + Image->Height * R;
    *Flag = Alpha->Full ? 1 : 0;
    BitmapToBlock(*Alpha, Flag + 1, RowLen(Image->Width, 8), Image->Height);
}

TVLVirtualImageInfo* TVLVirtualImageList::AddVLBitmap(TVLBaseBitmap* Bitmap) {
    if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0 || Bitmap->GetBitCount() <= 0)
        return nullptr;
    auto* VL = dynamic_cast<TVLBitmap*>(Bitmap);
    const bool HasAlpha = VL != nullptr && VL->GetHasAlphaChannel();
    TVLVirtualImageInfo* Image = AddBlankImage(Bitmap->GetWidth(), Bitmap->GetHeight(), Bitmap->GetBitCount(),
                                               Bitmap->GetPixelFormat(), HasAlpha);
    WriteRows(Image, *Bitmap);
    return Image;
}

TVLVirtualImageInfo* TVLVirtualImageList::AddBitmap(plat::TBitmap* Bitmap) {
    if (Bitmap == nullptr) return nullptr;
    TVLBitmap Wrapper;
    Wrapper.EncapsulateTBitmap(Bitmap, false);
    return AddVLBitmap(&Wrapper);
}

TVLVirtualImageInfo* TVLVirtualImageList::AddBitmapRect(plat::TBitmap* Bitmap, int32_t X, int32_t Y, int32_t Width,
                                                        int32_t Height) {
    if (Bitmap == nullptr || Width <= 0 || Height <= 0) return nullptr;
    const int32_t BitCount = _Pixelformat2BitCount(Bitmap->PixelFormat());
    if (BitCount != 1 && BitCount != 8 && BitCount != 24) return nullptr;
    TVLVirtualImageInfo* Image =
        AddBlankImage(Width, Height, BitCount, VLVCLPixelFormat2VelbrinPixelFormat(Bitmap->PixelFormat()), false);
    // Parts of the rectangle outside the platform bitmap stay zero rather than undefined.
    std::memset(Image->Bits, 0, size_t(Image->BlockSize));
    VLBitmapMapXCopy(Image->Bits, int32_t(RowLen(Width, BitCount)), BitCount, *Bitmap, 0, 0, X, Y, Width, Height, 1);
    return Image;
}

// Grows the file once ahead of a series of additions instead of step by step. Only pixel rows are
// counted, not alpha. All views are unmapped on the way, so pointers into blocks must be fetched
// again afterwards.
void TVLVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t BitCount, int32_t Count) {
    if (Width < 0 || Height < 0 || BitCount < 0 || Count < 0)
        throw EVLBitmapError("Invalid image geometry for the image list");
    int64_t Extra = 0;
    if (__builtin_mul_overflow(RowLen(Width, BitCount), int64_t(Height), &Extra) ||
        __builtin_mul_overflow(Extra, int64_t(Count), &Extra) || Extra > INT64_MAX / 4 - FFileSize)
        throw EVLBitmapError("Image too large for the image list");
    FFileSize += Extra;
    ReAllocateBits();
}

int32_t TVLVirtualImageList::GetImageWidth(TVLVirtualImageInfo* Image) {
    Check(Image);
    // While a bitmap is lent out it speaks for the image, because its user may have changed its
    // size or format before giving it back.
    if (auto* Lent = FindLent(Image)) return Lent->Bitmap->GetWidth();
    return Image->Width;
}

int32_t TVLVirtualImageList::GetImageHeight(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (auto* Lent = FindLent(Image)) return Lent->Bitmap->GetHeight();
    return Image->Height;
}

int32_t TVLVirtualImageList::GetImageBitCount(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (auto* Lent = FindLent(Image)) return Lent->Bitmap->GetBitCount();
    return Image->BitCount;
}

TVLPixelFormat TVLVirtualImageList::GetImagePixelFormat(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (auto* Lent = FindLent(Image)) return Lent->Bitmap->GetPixelFormat();
    return Image->PixelFormat;
}

int32_t TVLVirtualImageList::GetImageOriginalWidth(TVLVirtualImageInfo* Image) const {
    return Check(Image)->OriginalWidth;
}
int32_t TVLVirtualImageList::GetImageOriginalHeight(TVLVirtualImageInfo* Image) const {
    return Check(Image)->OriginalHeight;
}
void TVLVirtualImageList::SetImageOriginalWidth(TVLVirtualImageInfo* Image, int32_t Value) {
    Check(Image)->OriginalWidth = Value;
}
void TVLVirtualImageList::SetImageOriginalHeight(TVLVirtualImageInfo* Image, int32_t Value) {
    Check(Image)->OriginalHeight = Value;
}

// Returns the bottom row of the image, since blocks are stored bottom-up. The mapped view is for
// reading only and can go with the next call that maps another image.
uint8_t* TVLVirtualImageList::GetImageBits(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (auto* Lent = FindLent(Image)) return Lent->Bitmap->GetScanLine(Lent->Bitmap->GetHeight() - 1);
    MapImage(Image, {vldRead});
    return Image->Bits;
}

uint8_t* TVLVirtualImageList::GetAlphaBits(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (!Image->HasAlpha) return nullptr;
    if (auto* Lent = FindLent(Image)) {
        if (!Lent->Bitmap->GetHasAlphaChannel()) return nullptr;
        TVLBitmap* Alpha = Lent->Bitmap->GetAlphaChannel();
        return Alpha->GetScanLine(Alpha->GetHeight() - 1);
    }
    MapImage(Image, {vldRead});
    uint8_t* Flag = Image->Bits + Image->Height * RowLen(Image->Width, Image->BitCount);
    // A nonzero flag means the alpha channel was marked Full when stored, and the caller gets
    // nullptr as if there were none.
    return *Flag == 0 ? Flag + 1 : nullptr;
}

// Reads the stored block even when the image is lent out, and GetBitmap fills its new copy this
// way. Bitmap is allocated anew only if its format or size differs.
void TVLVirtualImageList::DirectCopyToBitmap(TVLVirtualImageInfo* Image, TVLBitmap& Bitmap) {
    Check(Image);
    MapImage(Image, {vldRead});
    const TVLPixelFormat Format = RestoreFormat(*Image);
    if (Bitmap.GetPixelFormat() != Format || Bitmap.GetWidth() != Image->Width || Bitmap.GetHeight() != Image->Height)
        Bitmap.Allocate(Image->Width, Image->Height, Format);
    const int64_t R = RowLen(Image->Width, Image->BitCount);
    BlockToBitmap(Image->Bits, R, Bitmap, Image->Height);
    const uint8_t* Flag = Image->Bits + Image->Height * R;
    // Flag may be read only when HasAlpha is set; without alpha it points just past the end of the
    // block.
    if (!Image->HasAlpha || *Flag != 0) {
        if (Bitmap.GetHasAlphaChannel()) Bitmap.RemoveAlphaChannel(false, 0);
        return;
    }
    TVLBitmap* Alpha = Bitmap.GetAlphaChannel();
    Alpha->Full = false;
    BlockToBitmap(Flag + 1, RowLen(Image->Width, 8), *Alpha, Image->Height);
}

void TVLVirtualImageList::CopyToVLBitmap(TVLVirtualImageInfo* Image, TVLBitmap& Bitmap) {
    Check(Image);
    MapImage(Image, {vldRead});
    if (auto* Lent = FindLent(Image)) {
        // The caller may pass the lent bitmap itself, which then already holds the wanted content.
        if (Lent->Bitmap.get() != &Bitmap) Bitmap.Assign(Lent->Bitmap.get());
        return;
    }
    DirectCopyToBitmap(Image, Bitmap);
}

void TVLVirtualImageList::CopyFromVLBitmap(TVLVirtualImageInfo* Image, TVLBaseBitmap& Bitmap) {
    Check(Image);
    auto* VL = dynamic_cast<TVLBitmap*>(&Bitmap);
    const bool HasAlpha = VL != nullptr && VL->GetHasAlphaChannel();
    const int32_t Width = Bitmap.GetWidth(), Height = Bitmap.GetHeight(), BitCount = Bitmap.GetBitCount();
    if (Width <= 0 || Height <= 0 || BitCount <= 0)
        throw EVLBitmapError("Cannot store an empty bitmap in the image list");
    MapImage(Image, {vldRead, vldWrite});
    // An unchanged geometry is overwritten in place. Otherwise the image moves to another block,
    // or back into its old one if it fits and is found first, and the handle stays the same.
    if (Width != Image->Width || Height != Image->Height || BitCount != Image->BitCount ||
        HasAlpha != Image->HasAlpha) {
        // The old block is given up for reuse before the new one is found.
        Discard(Image);
        FFreeBlocks.push_back({Image->Position, Image->MappedSize});
        // AllocImage overwrites the original size with the new one, so it is saved here and put
        // back.
        const int32_t KeepW = Image->OriginalWidth, KeepH = Image->OriginalHeight;
        AllocImage(Image, Width, Height, BitCount, Bitmap.GetPixelFormat(), HasAlpha);
        Image->OriginalWidth = KeepW;
        Image->OriginalHeight = KeepH;
    }
    Image->PixelFormat = Bitmap.GetPixelFormat();
    WriteRows(Image, Bitmap);
}

// All callers asking for the same image share one bitmap, and each call needs its own
// ReleaseBitmap. The list keeps ownership, so the caller must not delete the result.
TVLBitmap* TVLVirtualImageList::GetBitmap(TVLVirtualImageInfo* Image) {
    Check(Image);
    if (auto* Lent = FindLent(Image)) {
        ++Lent->UseCount;
        return Lent->Bitmap.get();
    }
    MapImage(Image, {vldRead});
    auto Bitmap = std::make_unique<TVLBitmap>();
    DirectCopyToBitmap(Image, *Bitmap);
    FHandedOut.push_back({Image, std::move(Bitmap), 1});
    Image->HandedOut = true;
    return FHandedOut.back().Bitmap.get();
}

void TVLVirtualImageList::ReleaseBitmap(TVLBitmap* Bitmap, bool CopyBack) {
    if (Bitmap == nullptr) return;
    auto It = std::find_if(FHandedOut.begin(), FHandedOut.end(),
                           [&](const TVLHandedOutBitmap& L) { return L.Bitmap.get() == Bitmap; });
    if (It == FHandedOut.end()) return;
    // Edits made through the platform bitmap are fetched first, or the copy back would store the
    // older pixels.
    if (Bitmap->Location() == vlTBitmap) Bitmap->UpdateFromTBitmap();
    TVLVirtualImageInfo* Image = It->Image;
    --It->UseCount;
    const bool Last = It->UseCount <= 0;
    // Copying back happens on any release that asks for it, not just the last. It must precede
    // FreeLent, which destroys the bitmap.
    if (CopyBack) CopyFromVLBitmap(Image, *Bitmap);
    if (Last) {
        FreeLent(Image);
    }
}

void TVLVirtualImageList::ReleaseBitmapByImage(TVLVirtualImageInfo* Image, bool CopyBack) {
    if (auto* Lent = FindLent(Image)) ReleaseBitmap(Lent->Bitmap.get(), CopyBack);
}

// Destroys the lent bitmap whatever its use count, so pointers to it end here.
void TVLVirtualImageList::FreeLent(TVLVirtualImageInfo* Image) {
    FHandedOut.erase(std::remove_if(FHandedOut.begin(), FHandedOut.end(),
                                    [&](const TVLHandedOutBitmap& L) { return L.Image == Image; }),
                     FHandedOut.end());
    Image->HandedOut = false;
}

void TVLVirtualImageList::SetMaxMapped(int32_t Value) {
    // At least one image must be allowed, as the one being worked on has to be mapped.
    FMaxMapped = std::max(Value, 1);
    while (FMappedCount > FMaxMapped && !FMapped.empty()) Discard(FMapped.front());
}

void TVLVirtualImageList::Delete(TVLVirtualImageInfo* Image) {
    Check(Image);
    FFreeBlocks.push_back({Image->Position, Image->MappedSize});
    FreeLent(Image);
    // Unmapping needs the record, so it comes before the erase that destroys it and ends the
    // handle.
    Discard(Image);
    FImages.erase(std::find_if(FImages.begin(), FImages.end(), [&](const auto& I) { return I.get() == Image; }));
    if (FImages.empty()) {
        // With no images left, the file returns to one growth step and filling starts again at its
        // beginning.
        FFileSize = FGrowStep;
        FAppendPosition = 0;
        ReAllocateBits();
    }
}

// Ends all handles and lent bitmaps along with the file. Bits are only set to null one by one, as
// UnMapAll releases the views together.
void TVLVirtualImageList::FreeBits() {
    FHandedOut.clear();
    for (auto& Info : FImages) Info->Bits = nullptr;
    FMapped.clear();
    FMappedCount = 0;
    FImages.clear();
    FFreeBlocks.clear();
    FAppendPosition = 0;
    // The file goes with its contents: nothing needs writing back.
    FFileBuffer.UnMapAll();
    FFileBuffer.DeAllocate();
}

}  // namespace velbrin
