// Channels of vl24RGB pictures: one colour channel, or one component of the integer HSV model, as
// a grey picture; one channel moved against the others; the channels rearranged. Channel numbers
// are the byte positions of a pixel: 0 blue, 1 green, 2 red. Grey pictures are vl24RGB with three
// equal channels. Row progress: after row y, from 0, Trunc(y x 100 / height).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/vldefs.h"

namespace velbrin {

class TVLBitmap;

// A new grey picture of channel min(Channel, 2) of Source; nullptr for a Source that is not
// vl24RGB or a negative Channel.
std::unique_ptr<TVLBitmap> _GetRGBChannel(TVLBitmap& Source, int32_t Channel,
                                          const TVLProgressEvent& OnProgress = nullptr,
                                          plat::TObject* Sender = nullptr);

// A new grey picture of one RGB2HSV component of Source: 0 hue (also any other number),
// Trunc(hue / 359 x 255); 1 saturation and 2 value, Trunc(x / 99 x 255). nullptr unless vl24RGB.
std::unique_ptr<TVLBitmap> _GetHSVChannel(TVLBitmap& Source, int32_t Component,
                                          const TVLProgressEvent& OnProgress = nullptr,
                                          plat::TObject* Sender = nullptr);

// Red, Green and Blue become grey pictures of those channels of Source (allocated at its size);
// nothing unless Source is vl24RGB. Source may not be one of the three.
void _GetRGBChannelAll(TVLBitmap& Source, TVLBitmap& Red, TVLBitmap& Green, TVLBitmap& Blue,
                       const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);
// The same with the hue, saturation and value components.
void _GetHSVChannelAll(TVLBitmap& Source, TVLBitmap& Hue, TVLBitmap& Saturation, TVLBitmap& Value,
                       const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Byte Channel of every pixel (x, y) comes from pixel (x - dx, y - dy); the other bytes stay.
// Outside the picture the byte is Fill (its low 8 bits), or for a negative Fill the nearest edge
// pixel's. Nothing for a bitmap that is not vl24RGB or a Channel outside 0..2.
void VLShift(TVLBitmap& Bitmap, int32_t dx, int32_t dy, int32_t Channel, int32_t Fill,
             const TVLProgressEvent& OnProgress = nullptr, plat::TObject* Sender = nullptr);

// Order (any case) names for the new blue, green and red, in that order, the old channel by B, G
// or R: "BGR" keeps the picture, "RGB" swaps red and blue. Characters after the third are not
// read. False, with nothing changed, for a bitmap that is not vl24RGB or an order that does not
// start with three of those letters.
bool _DisposeChannels(TVLBitmap& Bitmap, const std::string& Order, const TVLProgressEvent& OnProgress = nullptr,
                      plat::TObject* Sender = nullptr);

}  // namespace velbrin
