// Many images kept in one temporary file, a few of them in memory: each image owns one block of the
// file, at most MaxMapped blocks are held in memory (least recently used dropped first, written
// back when they were mapped for writing), and the blocks of deleted images are reused.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"

namespace velbrin {

// One image; its address is the handle the add operations return.
struct TVLVirtualImageInfo {
    int64_t Position = 0;     // file offset of the block
    int64_t BlockSize = 0;    // bytes the image needs
    int64_t MappedSize = 0;   // bytes mapped (the same value)
    uint8_t* Bits = nullptr;  // the mapped block, nullptr when not mapped
    bool HandedOut = false;   // a bitmap of this image is lent out
    int32_t OriginalWidth = 0, OriginalHeight = 0;
    bool HasAlpha = false;
    TVLDataAccess MapAccess;
    int32_t Width = 0, Height = 0, BitCount = 0;
    TVLPixelFormat PixelFormat = vlnull;
};

struct TVLFreeBlock {
    int64_t Position = 0;
    int64_t Size = 0;
};

struct TVLHandedOutBitmap {
    TVLVirtualImageInfo* Image = nullptr;
    std::unique_ptr<TVLBitmap> Bitmap;
    int32_t UseCount = 0;
};

// Block of one image: Height rows of VLBitmapRowLen(Width, BitCount, 32) bytes, the bottom row
// first; with alpha one byte holding the alpha channel's Full flag and then its Height rows of
// VLBitmapRowLen(Width, 8, 32) bytes, bottom row first. Not thread-safe: the owner serialises calls.
// Handles the list does not hold are refused with EListError.
class TVLVirtualImageList {
public:
    static constexpr int64_t kInitialFileSize = 262144;

    // Creates the temporary file at once; EFCreateError when it cannot be made.
    explicit TVLVirtualImageList(const std::string& FilePrefix);
    ~TVLVirtualImageList();
    TVLVirtualImageList(const TVLVirtualImageList&) = delete;
    TVLVirtualImageList& operator=(const TVLVirtualImageList&) = delete;

    // A new image whose block holds undefined bytes. EVLBitmapError for a size or bit count that
    // is not positive.
    TVLVirtualImageInfo* AddBlankImage(int32_t Width, int32_t Height, int32_t BitCount, TVLPixelFormat PixelFormat,
                                       bool HasAlpha);
    // A copy of Bitmap (with its alpha channel when it is a TVLBitmap that has one); nullptr for
    // nil or an empty bitmap.
    TVLVirtualImageInfo* AddVLBitmap(TVLBaseBitmap* Bitmap);
    TVLVirtualImageInfo* AddBitmap(plat::TBitmap* Bitmap);
    // The rectangle at (X, Y) of a 1-, 8- or 24-bit platform bitmap, without alpha; nullptr for
    // other formats and empty rectangles.
    TVLVirtualImageInfo* AddBitmapRect(plat::TBitmap* Bitmap, int32_t X, int32_t Y, int32_t Width, int32_t Height);
    // Grows the file so that Count images of that geometry fit without further growth.
    void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t BitCount, int32_t Count);

    int32_t GetImageCount() const { return static_cast<int32_t>(FImages.size()); }
    // While a bitmap of the image is lent out, that bitmap's values; otherwise the recorded ones.
    int32_t GetImageWidth(TVLVirtualImageInfo* Image);
    int32_t GetImageHeight(TVLVirtualImageInfo* Image);
    int32_t GetImageBitCount(TVLVirtualImageInfo* Image);
    TVLPixelFormat GetImagePixelFormat(TVLVirtualImageInfo* Image);
    int32_t GetImageOriginalWidth(TVLVirtualImageInfo* Image) const;
    int32_t GetImageOriginalHeight(TVLVirtualImageInfo* Image) const;
    void SetImageOriginalWidth(TVLVirtualImageInfo* Image, int32_t Value);
    void SetImageOriginalHeight(TVLVirtualImageInfo* Image, int32_t Value);

    // The bottom-up rows of the image (valid until another image displaces it from memory).
    uint8_t* GetImageBits(TVLVirtualImageInfo* Image);
    // The bottom-up alpha rows; nullptr without alpha or with a fully opaque one.
    uint8_t* GetAlphaBits(TVLVirtualImageInfo* Image);

    // Bitmap becomes the image: the lent bitmap's copy while one is lent out, else the stored rows.
    void CopyToVLBitmap(TVLVirtualImageInfo* Image, TVLBitmap& Bitmap);
    // Bitmap becomes the stored image, in the recorded pixel format (1-bit images as vl1g).
    void DirectCopyToBitmap(TVLVirtualImageInfo* Image, TVLBitmap& Bitmap);
    // Stores Bitmap as the image; a different geometry, format or alpha takes a new block.
    void CopyFromVLBitmap(TVLVirtualImageInfo* Image, TVLBaseBitmap& Bitmap);

    // Lends a bitmap of the image; later calls return the same bitmap and count the uses.
    TVLBitmap* GetBitmap(TVLVirtualImageInfo* Image);
    // One use less; with CopyBack the bitmap is stored into the image. At no use left the bitmap
    // is freed. Bitmaps the list did not lend are ignored.
    void ReleaseBitmap(TVLBitmap* Bitmap, bool CopyBack);
    void ReleaseBitmapByImage(TVLVirtualImageInfo* Image, bool CopyBack);

    void Delete(TVLVirtualImageInfo* Image);
    // Removes every image and deletes the file.
    void FreeBits();

    // State, for the owner's bookkeeping and for checks.
    int64_t FileSize() const { return FFileSize; }
    int64_t AppendPosition() const { return FAppendPosition; }
    int64_t GrowStep() const { return FGrowStep; }
    int32_t MaxMapped() const { return FMaxMapped; }
    // At most Value (at least 1) images held in memory; the least recently used beyond go.
    void SetMaxMapped(int32_t Value);
    int32_t MappedCount() const { return FMappedCount; }
    const std::vector<TVLFreeBlock>& FreeBlocks() const { return FFreeBlocks; }
    const TVLFileBuffer& FileBuffer() const { return FFileBuffer; }

private:
    TVLVirtualImageInfo* Check(TVLVirtualImageInfo* Image) const;
    TVLHandedOutBitmap* FindLent(const TVLVirtualImageInfo* Image);
    void MapImage(TVLVirtualImageInfo* Image, TVLDataAccess Access);
    void Discard(TVLVirtualImageInfo* Image);
    void AllocImage(TVLVirtualImageInfo* Image, int32_t Width, int32_t Height, int32_t BitCount,
                    TVLPixelFormat PixelFormat, bool HasAlpha);
    void ReAllocateBits();
    void WriteRows(TVLVirtualImageInfo* Image, TVLBaseBitmap& Bitmap);
    void FreeLent(TVLVirtualImageInfo* Image);

    TVLFileBuffer FFileBuffer;
    int64_t FFileSize = kInitialFileSize;
    std::vector<std::unique_ptr<TVLVirtualImageInfo>> FImages;
    std::list<TVLVirtualImageInfo*> FMapped;  // least recently used first
    std::vector<TVLFreeBlock> FFreeBlocks;
    int64_t FAppendPosition = 0;
    int64_t FGrowStep = kInitialFileSize;
    int32_t FMaxMapped = 10;
    int32_t FMappedCount = 0;
    std::vector<TVLHandedOutBitmap> FHandedOut;
    int64_t FLastAllocSize = 0;
    std::string FFilePrefix;
};

}  // namespace velbrin
