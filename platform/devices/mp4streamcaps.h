// The format of an MP4 or QuickTime file's video stream, as its sample description states it, in
// the terms of the media framework's decoders. Not for use outside platform/devices.
#pragma once

#include <gst/gst.h>

#include "platform/devices/mediachunkdecoder.h"

namespace plat {

// The caps of a stream of Format; nullptr for a codec (or an object type) not mapped here, or one
// whose configuration the description lacks.
GstCaps* MediaMP4StreamCaps(const TMediaMP4Format& Format);

}  // namespace plat
