// Shared by the media device and graph sources: framework start-up and what a bound device
// keeps. Not for use outside platform/devices.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/mediadevices.h"

namespace plat {

// After the framework started: where it has two decoders of one format, the one whose pictures
// are right is tried first (its JPEG decoder gives wrong pictures of 4:2:2 and 4:4:4 motion JPEG,
// the layouts cameras and most writers use).
void MediaPreferRightDecoders();

// Starts the framework once per process; false when it cannot start (then nothing works).
bool MediaFrameworkReady();

// Starts the framework for reading frames of files; false, with Reason, when it cannot start or
// cannot run in this program (a statically linked one).
bool MediaFramesFramework(std::string& Reason);

// Copies the decoded frame of Sample (caps of 3-byte blue-green-red pixels) into Pixels: Width x
// Height pixels, top row first, rows without padding. False, with nothing changed, for a frame
// smaller than its caps say. FramesPerSecond, when given, receives the rate the caps state
// (numerator and denominator, 0/0 for none).
bool MediaCopyBGRFrame(GstSample* Sample, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height,
                       int* RateNum = nullptr, int* RateDen = nullptr);

// Whether Caps describe a video stream: "video/...", or a stream of JPEG or PNG pictures, which the
// framework describes as "image/jpeg" and "image/png" (motion JPEG, PNG in QuickTime files).
bool MediaIsVideoCaps(const GstCaps* Caps);

// The first error message on Pipeline's bus ("" when there is none); the bus is emptied of errors.
std::string MediaBusError(GstElement* Pipeline);

struct TMediaFilter::TImpl {
    TMediaCategory Category = TMediaCategory::mcVideoInput;
    std::string Name;
    GstDevice* Device = nullptr;  // a monitored device (owned reference), or
    std::string Factory;          // an element factory (compressors, test devices)
    int TestPattern = -1;         // videotestsrc pattern of a test camera
    ~TImpl();
    // A new element for one graph, named ElementName; nullptr when it cannot be made.
    GstElement* MakeElement(const char* ElementName) const;
};

}  // namespace plat
