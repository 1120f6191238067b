// Resampling: changing the size of library bitmaps. _VLResampleVLBitmap is the entry point; below
// it one worker per job: the separable kernel resampler with 8.8 fixed-point weights, the fast
// linear resampler with 17-bit fractions, the area-exact bilinear and bicubic resampler, the
// projections that keep thin black or white lines when shrinking to 1 bit, the area average of
// 1-bit pictures, and the nearest-neighbour stretch.
//
// Workers never change their source (except _VLResampleVLBitmap, see there), return without work
// for empty images and call an assigned progress event with a percentage. Source and destination
// are two different bitmaps; each takes part in one call at a time.
#pragma once

#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "platform/gdi/bitmap.h"
#include "platform/rtl/classes.h"

namespace velbrin {

// Fills Dest, which has the wanted size, from Source with Filter, alpha channel included:
// - with an alpha channel, the fully transparent pixels of a vl24RGB Source first become grey
//   (128, 128, 128) in Source itself, so that their colour does not bleed into visible ones;
// - rfNone: nearest-neighbour stretch into Dest in Source's pixel format (and palette);
// - a vl1g Source: Dest becomes vl1g for rfProjectBW and rfProjectWB, else vl24RGB grey;
// - vl24RGB: _ResampleEx into vl24RGB (vl1g for the projections);
// - vl8p: its colours are resampled as vl24RGB, and Dest becomes vl24RGB (vl1g for the projections);
// - vl8g, vl16g, vl32f, vlCMYK, vl48RGB, vlCIELab keep their format: the kernel filters run on
//   every channel at the format's own precision, the other filters use the fast linear resampler;
// - Source's alpha channel is resampled into Dest's with the same filter (stretched for rfNone),
//   and its Full flag copied.
// A 1 x 1 Source gives every Dest pixel its colour. EVLBitmapError for a filter value outside the
// enumeration.
void _VLResampleVLBitmap(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter,
                         const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Resamples Bitmap in place to NewWidth x NewHeight from a copy of itself. Nothing when the bitmap
// is empty or a new side is below 1.
void _VLResampleVLBitmap2(TVLBitmap& Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                          const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// A vl24RGB Source into Dest of the wanted size: rfFastLinear through _ResampleLinearEx,
// rfBilinear and rfBicubic through _VLQResample, rfProjectBW and rfProjectWB through
// _ResampleProject24Bit (Dest becomes vl1g), the kernel filters rfTriangle..rfLinear through the
// two-pass kernel resampler. A Dest in another format is first allocated as vl24RGB at its size.
// Any other Source format leaves Dest untouched. rfNone is refused with EVLBitmapError.
void _ResampleEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, TResampleFilter Filter,
                 const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// A vl1g Source: the projection filters make Dest vl1g; the others write grey into a vl24RGB Dest
// (allocated so at its size when it is in another format): rfFastLinear, rfBilinear and rfBicubic
// through _ResampleLinear1BitEx, the kernel filters with a set pixel counting 255 and a clear one 0.
// Other Source formats change nothing; rfNone is refused with EVLBitmapError.
void _Resample1bitEx(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter);

// One byte per pixel (alpha channels, vl8g): the kernel filters run on the bytes; rfFastLinear,
// rfBilinear, rfBicubic, rfProjectBW and rfProjectWB use _ResampleLinearAlpha. A Dest that is not
// 8 bits per pixel is first allocated as vl8g at its size. Sources of another depth change nothing;
// rfNone is refused with EVLBitmapError.
void _ResampleAlphaEx(TVLBitmap& Source, TVLBitmap& Dest, TResampleFilter Filter);

// The fast linear resampler on vl24RGB (an equal size makes Dest a copy with Assign). Enlarging a
// direction interpolates between two neighbours with a 17-bit fraction; reducing (or keeping) it
// averages the covered pixels, a pixel on the border of two output pixels counting for both.
void _ResampleLinearEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, const TVLProgressEvent& OnProgress = nullptr,
                       plat::TObject* Sender = nullptr);
// A vl1g Source into grey vl24RGB: an equal size copies the 1-bit image; when either direction
// keeps or grows its size both directions interpolate; when both shrink, the area average of
// _SubResample1bitFilteredEx.
void _ResampleLinear1BitEx(TVLBitmap& Source, TVLBitmap& Dest, const TVLProgressEvent& OnProgress = nullptr,
                           plat::TObject* Sender = nullptr);
// _ResampleLinearEx on one byte per pixel.
void _ResampleLinearAlpha(TVLBitmap& Source, TVLBitmap& Dest, const TVLProgressEvent& OnProgress = nullptr,
                          plat::TObject* Sender = nullptr);

// Projections into a 1-bit Dest (re-allocated as vl1g at its own size when it is not): each output
// pixel covers a block of source pixels and becomes black when any of them is black
// (WhiteOnBlack false), or white when any is white (WhiteOnBlack true), so thin lines survive a
// reduction. A vl24RGB pixel is white when all three channels are above 128 and black when all are
// below 128. Return Dest; other Source formats leave it untouched.
TVLBaseBitmap& _ResampleProject24Bit(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, bool WhiteOnBlack,
                                     const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);
TVLBitmap& _ResampleProject1Bit(TVLBitmap& Source, TVLBitmap& Dest, bool WhiteOnBlack,
                                const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Area-exact resampling of vl24RGB: each destination pixel is the area-weighted mean of the source
// it covers; in a direction that enlarges, each covered piece is sampled by interpolation at its
// end, bilinear (Bicubic 0) or cubic convolution with a = -1 (Bicubic 1). Other formats are left
// alone; a Dest in another format is first allocated as vl24RGB at its size.
void _VLQResample(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, int32_t Bicubic,
                  const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// The 1-bit rectangle (X1, Y1)-(X2, Y2) of Source, corners included and cut to the bitmap, is
// averaged into the whole of Dest as grey (255 x set pixels div pixels of each block). Dest is
// allocated as vl24RGB at its size when it is in another format. Nothing for a Source that is not
// vl1g, an empty Source or Dest, or a rectangle outside the bitmap.
void _SubResample1bitFilteredEx(TVLBaseBitmap& Source, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TVLBitmap& Dest);

// Nearest neighbour: destination column x takes source column trunc(x * source width / destination
// width), row y likewise; whole pixels are copied in every format (1-bit pixels bit by bit). A Dest
// in another format is first allocated in Source's format at its size; a vl8p Dest takes Source's
// palette. Returns Dest.
TVLBaseBitmap& _VLBmpStretchEx(TVLBaseBitmap& Source, TVLBaseBitmap& Dest, const TVLProgressEvent& OnProgress = nullptr,
                               plat::TObject* Sender = nullptr);
// The same for platform bitmaps: Dest takes Source's pixel format and colour table and, at its own
// size, the nearest source pixels.
void _VLBmpStretch(const plat::TBitmap& Source, plat::TBitmap& Dest);

// Every pixel of a vl24RGB bitmap whose alpha value is 0 takes Color. Nothing for other formats or
// without an alpha channel (none is created).
void _VLSetAlpha0Color(TVLBitmap& Bitmap, TRGB Color);

}  // namespace velbrin
