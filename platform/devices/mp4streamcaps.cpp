/*
 * Builds GStreamer caps from an MP4 sample description in two steps. CodecCaps chooses the media
 * type from the four-character code, and for "mp4v" from the object type as well;
 * MediaMP4StreamCaps then adds the configuration, frame size and frame rate to those same caps. A
 * null from the first step ends the work, while a missing size or rate only leaves its field out.
 * The caller owns the returned caps and must unref them.
 */
#include "platform/devices/mp4streamcaps.h"

#include <climits>
#include <numeric>

namespace plat {

namespace {

// Packs the first character into the top byte, so "avc1" gives 0x61766331. Being constexpr, it can
// serve as a case label, and the array of five demands exactly four characters, hence the trailing
// space in "png " and "rle ". The uint8_t casts stop a negative char from spreading its sign over
// the higher bytes.
constexpr uint32_t Type(const char (&Code)[5]) {
    return uint32_t(uint8_t(Code[0])) << 24 | uint32_t(uint8_t(Code[1])) << 16 | uint32_t(uint8_t(Code[2])) << 8 |
           uint32_t(uint8_t(Code[3]));
}

// The object types of an elementary stream descriptor that MP4 files keep video under.
constexpr uint8_t kMPEG4Visual = 0x20;
constexpr uint8_t kMPEG2VideoFirst = 0x60, kMPEG2VideoLast = 0x65;  // its profiles
constexpr uint8_t kMPEG1Video = 0x6A;
constexpr uint8_t kJPEG = 0x6C;

void SetCodecData(GstCaps* Caps, const std::vector<uint8_t>& Config) {
    if (Config.empty()) return;
    GstBuffer* data = gst_buffer_new_allocate(nullptr, Config.size(), nullptr);
    if (!data) return;
    gst_buffer_fill(data, 0, Config.data(), Config.size());
    gst_caps_set_simple(Caps, "codec_data", gst_buffer_get_type(), data, nullptr);
    // The caps hold their own reference to the buffer by now, so this drops just the local one.
    gst_buffer_unref(data);
}

GstCaps* MPEGVideo(int Version) {
    return gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, Version, "systemstream", G_TYPE_BOOLEAN, FALSE,
                               nullptr);
}

// The caps of the codec alone; nullptr for one not stated here.
GstCaps* CodecCaps(const TMediaMP4Format& F) {
    switch (F.Codec) {
        case Type("avc1"):
        case Type("avc3"):
            // Units of a length the configuration record states: without it they cannot be parsed.
            if (F.Config.empty()) return nullptr;
            return gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING,
                                       F.Codec == Type("avc1") ? "avc" : "avc3", "alignment", G_TYPE_STRING, "au",
                                       nullptr);
        case Type("hvc1"):
        case Type("hev1"):
            if (F.Config.empty()) return nullptr;
            return gst_caps_new_simple("video/x-h265", "stream-format", G_TYPE_STRING,
                                       F.Codec == Type("hvc1") ? "hvc1" : "hev1", "alignment", G_TYPE_STRING, "au",
                                       nullptr);
        // One code covers several codecs here, so the object type decides: 0x61 falls within 0x60
        // to 0x65 and gives mpegversion 2.
        case Type("mp4v"):
            if (F.ObjectType == kMPEG4Visual) return MPEGVideo(4);
            if (F.ObjectType >= kMPEG2VideoFirst && F.ObjectType <= kMPEG2VideoLast) return MPEGVideo(2);
            if (F.ObjectType == kMPEG1Video) return MPEGVideo(1);
            if (F.ObjectType == kJPEG) return gst_caps_new_empty_simple("image/jpeg");
            return nullptr;
        case Type("m2v1"): return MPEGVideo(2);
        case Type("jpeg"):
        case Type("mjpa"): return gst_caps_new_empty_simple("image/jpeg");
        case Type("png "): return gst_caps_new_empty_simple("image/png");
        case Type("rle "):
            // The pixels' layout is told by their depth alone.
            if (F.Depth == 0) return nullptr;
            return gst_caps_new_simple("video/x-rle", "layout", G_TYPE_STRING, "quicktime", "depth", G_TYPE_INT,
                                       int(F.Depth), nullptr);
        case Type("vp09"): return gst_caps_new_empty_simple("video/x-vp9");
        case Type("av01"):
            return gst_caps_new_simple("video/x-av1", "stream-format", G_TYPE_STRING, "obu-stream", "alignment",
                                       G_TYPE_STRING, "tu", nullptr);
        default: return nullptr;
    }
}

}  // namespace

GstCaps* MediaMP4StreamCaps(const TMediaMP4Format& Format) {
    GstCaps* caps = CodecCaps(Format);
    if (!caps) return nullptr;
    // The configuration goes with every codec but VP9, whose decoders read all from its frames.
    if (Format.Codec != Type("vp09")) SetCodecData(caps, Format.Config);
    if (Format.Width > 0 && Format.Height > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, int(Format.Width), "height", G_TYPE_INT, int(Format.Height),
                            nullptr);
    // FrameTime counts ticks of TimeScale per frame, so the rate is TimeScale / FrameTime: 90000
    // and 3000 share 3000 and become 30/1, while 30000 and 1001 stay as they are. Requiring both
    // above zero also rules out a zero denominator.
    if (Format.FrameTime > 0 && Format.TimeScale > 0) {
        const uint32_t common = std::gcd(Format.FrameTime, Format.TimeScale);
        const uint32_t num = Format.TimeScale / common, den = Format.FrameTime / common;
        // A GStreamer fraction holds signed ints, so a term still too large after reduction leaves
        // the rate unstated rather than turning negative.
        if (num <= uint32_t(INT_MAX) && den <= uint32_t(INT_MAX))
            gst_caps_set_simple(caps, "framerate", gst_fraction_get_type(), int(num), int(den), nullptr);
    }
    return caps;
}

}  // namespace plat
