// The GIF reader and writer (87a and 89a): one frame of a file into a library bitmap and the GIF
// fields of the parameter record, and a bitmap as a one-frame file. The pixel data go through the
// LZW codec hooks (the record's, else the global ones), so a GIF can be read or written only
// while a decoder or an encoder is installed. Bad data never raise: they set the progress
// record's abort flag. Progress is reported at 0, 30, 70 and 100 per cent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/pixelformat.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The densest LZW coding: a 12-bit code stands for at most 4096 pixels, so a byte of data holds
// fewer than 4096 of them. Also bounds the canvas an animation is composed on.
inline constexpr int64_t GIFMaxPixelsPerByte = 4096;

class TVLBitmap;
class TVLMask;

// Frees a block of VLSystemAlloc.
struct TGIFBlockFree {
    void operator()(uint8_t* Block) const;
};

// A frame's pixels as the file codes them: Width x Height colour indexes, row after row (the
// interlaced rows put in their places), the colours the indexes stand for (those past the frame's
// colour table read as black) and the transparent index.
struct TGIFFrameIndexes {
    int32_t Width = 0;
    int32_t Height = 0;
    std::unique_ptr<uint8_t, TGIFBlockFree> Indexes;  // nullptr when no frame was decoded
    TRGB Colors[256] = {};
    int32_t Transparent = -1;  // -1 when the frame has no transparent index
    bool BlackWhite = false;   // a two-colour table of black then white: the frame reads as vl1g
};

// The bitmap ReadGIFStream makes of a frame: vl1g for a black-and-white table, else vl8p (Native)
// or vl24RGB; unless NoMask is set Mask receives an 8-bit mask (0 transparent, 255 opaque) when any
// pixel is transparent, nullptr otherwise. Without indexes Bitmap and Mask are left untouched.
void GIFIndexesToBitmap(const TGIFFrameIndexes& Frame, bool Native, TVLBitmap& Bitmap, std::unique_ptr<TVLMask>& Mask,
                        bool NoMask);
// The pixel format GIFIndexesToBitmap gives the frame.
TVLPixelFormat GIFIndexesFormat(const TGIFFrameIndexes& Frame, bool Native);

// Reads frame Params.GIF_ImageIndex from the stream position and goes on to the trailer, so that
// FrameCount (and the record's image counts) answer the number of image descriptors in the file.
// Preview reads the parameters only (the frame's fields, its colour table, the counts; no pixel
// data is decoded, Bitmap and Mask are untouched). Otherwise the frame becomes vl1g (a two-colour
// black-then-white table), vl8p (Params.IsNativePixelFormat) or vl24RGB, and unless NoMask is set
// Mask receives an 8-bit mask of the frame (0 transparent, 255 opaque) when any pixel is
// transparent, nullptr otherwise. A frame index beyond the last frame decodes nothing and leaves
// Bitmap and the size fields unchanged, with the abort flag clear. Given Indexes, the frame's
// indexes are handed over there instead (GIFIndexesToBitmap makes the same bitmap of them), Bitmap
// and Mask left untouched: a composition draws them without a bitmap and a mask of each frame; with
// Preview it receives the frame's fields (size, colours, transparent index) without indexes.
void ReadGIFStream(plat::TStream& Stream, TVLBitmap& Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
                   TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& Mask, bool NoMask,
                   TGIFFrameIndexes* Indexes = nullptr);
// Opens the file for reading and reads as ReadGIFStream without Preview. A file that cannot be
// opened raises the platform's error.
void ReadGIF(const std::string& FileName, TVLBitmap& Bitmap, int32_t& FrameCount, TIOParamsVals& Params,
             TProgressRec& Progress, std::unique_ptr<TVLMask>& Mask, bool NoMask);

// Writes a complete one-frame GIF at the stream position: the logical screen is the image size,
// BitsPerSample (1 to 8; larger values count as 8) bits per pixel, one global table, a graphic
// control extension, the image, a comment extension (when Params.GIF_Comments holds any text)
// and the trailer. An alpha channel reserves
// the last palette index for transparency (a two-level image with alpha is then written with 2
// bits, black, white and the transparent index) and sets Params.GIF_FlagTranspColor. Failure
// (no encoder, a picture without pixels or wider or higher than 65535, a short write) sets the
// abort flag; what was written so far stays in the stream.
void WriteGIFStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// Creates (or truncates) the file and writes as WriteGIFStream.
void WriteGIF(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// --- shared by the writer and the frame insertion ---------------------------------------------------

// A bitmap prepared for writing: the palette in memory order, the index buffer and the bits.
struct TGIFIndexedImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bits = 8;                    // bits per pixel written, 1 to 8
    int32_t UsableColors = 0;            // c: palette entries the pixels may use
    bool Transparent = false;            // the last index is reserved for transparent pixels
    TRGB Palette[256] = {};              // 2^Bits entries written
    std::unique_ptr<uint8_t[]> Indexes;  // Width x Height
    int32_t BackgroundIndex = 0;
    int32_t TransparentIndex = 0;
};
// Prepares Bitmap with Params' BitsPerSample, background and transparent colour. Answers false
// (nothing made) for a picture without pixels or larger than 65535 in a direction. With
// FallBackTo8Bits a picture that should be written with 1 bit but holds more than two colours is
// written with 8 bits (the frame insertion); without it, it is reduced to black and white.
bool GIFIndexImage(TVLBitmap& Bitmap, const TIOParamsVals& Params, bool FallBackTo8Bits, TGIFIndexedImage& Image);
// Writes the graphic control extension of an image.
void GIFWriteControlExtension(plat::TStream& Stream, const TIOParamsVals& Params, const TGIFIndexedImage& Image,
                              std::atomic<bool>* Failed);
// Writes 2^Bits palette entries in file order (red, green, blue).
void GIFWriteColorTable(plat::TStream& Stream, const TGIFIndexedImage& Image, std::atomic<bool>* Failed);
// The encoder hook to use: the record's, else the global one (nullptr when neither is set).
TGIFLZWCompFunc GIFEncoderOf(const TIOParamsVals& Params);

}  // namespace velbrin
