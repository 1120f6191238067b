// YUV video frames: the colour conversion of one sample and copiers that turn a frame of each
// packed or planar layout into the rows of a vl24RGB bitmap. A frame is one continuous run of
// samples without row padding; the layouts are named by their four-character codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBaseBitmap;

// The four-character code of a DIB's biCompression field: the four characters little-endian.
constexpr uint32_t VLFourCC(const char (&Code)[5]) {
    return uint32_t(uint8_t(Code[0])) | (uint32_t(uint8_t(Code[1])) << 8) | (uint32_t(uint8_t(Code[2])) << 16) |
           (uint32_t(uint8_t(Code[3])) << 24);
}

// Video range YUV to RGB: with c = 1.164 (Y - 16), blue = c + 2.018 (U - 128), green =
// c - 0.813 (V - 128) - 0.391 (U - 128), red = c + 1.596 (V - 128), each rounded (halves to even)
// and limited to 0..255.
void YUV2RGB(int32_t Y, int32_t U, int32_t V, TRGB& Color);

// Bytes of a Width x Height frame in the layout of FourCC; -1 for a code without a copier or a
// negative size. A packed row holds whole groups of pixels: a width that is not a multiple of the
// group still stores the last group complete. The planar layouts hold a Width x Height luma plane
// and two chroma planes of ceil(Width / n) x ceil(Height / n), n = 4 for "YVU9" and 2 for "YV12",
// "I420" and "IYUV": as every writer stores them, a size that is no multiple of n keeps a last,
// partly used chroma sample, which serves the pixels of its block that exist.
int64_t VLVideoFrameSize(uint32_t FourCC, int32_t Width, int32_t Height);

// A frame copier: Data holds DataSize bytes of a frame of Bitmap's size, Bitmap is an allocated
// vl24RGB bitmap. TopDown puts the first stored row into bitmap row 0 and goes down; otherwise it
// goes into the last row and up. Pixels of a last group that lie past the row are dropped. A
// frame shorter than VLVideoFrameSize raises plat::EReadError before anything is written;
// a bitmap of another format or without pixels is left alone.
using TVLVideoCopier = void (*)(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);

// 4:1:1, 6 bytes per 4 pixels: U, Y0, Y1, V, Y2, Y3.
void _CopyIYU1ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4:4:4, 3 bytes per pixel: U, Y, V.
void _CopyIYU2ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4:2:2, 4 bytes per 2 pixels: U, Y0, V, Y1 ("UYVY", "UYNV", "cyuv").
void _CopyUYVYToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4:2:2: Y0, U, Y1, V ("YUY2", "YUNV").
void _CopyYUY2ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4:2:2: Y0, V, Y1, U.
void _CopyYVYUToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4:1:1, 12 bytes per 8 pixels: U0, Y0, V0, Y1, U4, Y2, V4, Y3, Y4, Y5, Y6, Y7 (U0, V0 serve
// pixels 0..3, U4, V4 pixels 4..7).
void _CopyY41PToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 4 bytes per 4 pixels: Y0, U, Y2, V; pixel 1 repeats Y0 and pixel 3 repeats Y2.
void _CopyY211ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// One little-endian 32-bit word per 4 pixels: V bits 0..5, U 6..11, Y0 12..16, Y1 17..21,
// Y2 22..26, Y3 27..31. The 5-bit luma is widened to 8 bits by repeating its top bits (31 gives
// 255), the 6-bit chroma by a shift of 2 (32, no colour, gives 128).
void _CopyCLJRToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// 8-bit grey, 1 byte per pixel, rows unpadded ("Y800", "Y8  ", "GREY"): the byte is the grey
// level itself (full range), as writers of these frames store it.
void _CopyY800ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// Planar: Y plane, then V, then U, each chroma sample serving 4 x 4 pixels.
void _CopyYVU9ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// Planar: Y plane, then V, then U, each chroma sample serving 2 x 2 pixels.
void _CopyYV12ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);
// Planar: Y plane, then U, then V, each chroma sample serving 2 x 2 pixels ("I420", "IYUV").
void _CopyI420ToBitmap(const void* Data, size_t DataSize, TVLBaseBitmap& Bitmap, bool TopDown);

// The copier of a four-character code; nullptr for a code without one.
TVLVideoCopier VLVideoCopier(uint32_t FourCC);

}  // namespace velbrin
