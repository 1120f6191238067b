// The frames of an AVI video stream as pictures: uncompressed DIB frames (with the colour table in
// force for each), the YUV layouts the library converts, and motion-JPEG frames.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/formats/avi/avifile.h"

namespace velbrin {

class TVLBitmap;
class TVLDibbitmap;

// How the library reads a stream's frames.
enum class TVLAVIFrameCoding : uint8_t {
    Dib,   // DIB pixels (BI_RGB, bit fields, RLE) or a YUV layout the DIB import converts
    Jpeg,  // one JPEG image per frame ("MJPG" and its kin)
    Other  // a codec the library does not have
};
TVLAVIFrameCoding VLAVIFrameCoding(const plat::TBitmapInfoHeader& Header);

// Decodes Frame of a stream of Format. A DIB frame goes into Dib (1-bit for 1-bit frames, else
// 24-bit), a JPEG frame into Bitmap (vl24RGB). Answers the frame's bit count as the stream states
// it (24 for JPEG frames); 0 with Reason set when the frame cannot be decoded (data shorter than
// the frame, a damaged JPEG image, a size the size guard refuses, another codec).
int32_t VLDecodeAVIFrame(const plat::TBitmapInfo& Format, const TVLAVIFrameData& Frame, TVLDibbitmap& Dib,
                         TVLBitmap& Bitmap, std::string& Reason);

// BitsPerSample and SamplesPerPixel of a frame of BitCount bits; false for a count that states
// neither (the fields are then left as they are).
bool VLAVISampleLayout(int32_t BitCount, int32_t& BitsPerSample, int32_t& SamplesPerPixel);

}  // namespace velbrin
