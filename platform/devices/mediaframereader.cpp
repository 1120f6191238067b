#include "platform/devices/mediaframereader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <link.h>
#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/mediagstinternal.h"
#include "platform/devices/shownframes.h"

namespace plat {

namespace {

// How long the walk or a frame may go without progress before the file counts as unreadable.
constexpr GstClockTime kWait = 10 * GST_SECOND;
// The most frames a file may hold (19 hours at 60 frames per second), kept in 8 bytes each.
constexpr size_t kMaxFrames = size_t(1) << 22;
// A frame this close after the one read last is reached by decoding on rather than by seeking.
constexpr int64_t kForwardReach = 12;
// Times this close count as one (ns): a frame stated to begin this much before its segment is
// shown from its start.
constexpr int64_t kTimeSlack = 1000000;
// Of a longer stream whose frames sit on its rate, the walk on opening takes this many frames from
// its start and those of its last seconds (ns).
constexpr size_t kHeadFrames = 500;
constexpr gint64 kTailTime = 20 * GST_SECOND;
// A time a damaged file states farther from the stream's start (ns, 73 years) is held at it: the
// walk keeps each frame's time doubled.
constexpr int64_t kFarthestTime = INT64_MAX / 4;
// The most frames after a break in the stream whose times may be counted on from before it (an Ogg
// page holds at most 255 packets).
constexpr size_t kMostCountedOn = 255;
// The key frames tried on opening when the first frame cannot be decoded.
constexpr int kKeysTriedOnOpening = 8;
// How long the frames decoded before an element failed may take to come out.
constexpr auto kErrorDrain = std::chrono::milliseconds(500);

// Whether the program was linked with the system's loader: a static program cannot host the
// framework, whose threads are those of the C library it loads (they fail at once in it).
bool LoadedByTheLoader() {
    // The auxiliary vector gives the program's headers as an address.
    const auto* header = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));  // NOLINT(performance-no-int-to-ptr)
    const unsigned long count = getauxval(AT_PHNUM);
    for (unsigned long k = 0; header && k < count; ++k)
        if (header[k].p_type == PT_INTERP) return true;
    return false;
}

// The most of a transport stream's end read to find whether its last video frame is whole.
constexpr size_t kTransportTail = size_t(4) << 20;

// Of a transport stream's packet P (Packet bytes, its sync byte at Sync): its packet identifier,
// whether a PES packet starts in it, and where its payload lies; false for a packet that carries
// none.
struct TTransportPacket {
    int Pid = -1;
    bool Starts = false;
    size_t From = 0, To = 0;  // the payload, from the packet's first byte
    bool Padded = false;      // its adaptation field holds stuffing: what it carries ends with it
};
bool ReadTransportPacket(const uint8_t* P, TTransportPacket& Out) {
    if (P[0] != 0x47) return false;
    Out.Pid = ((P[1] & 0x1f) << 8) | P[2];
    Out.Starts = (P[1] & 0x40) != 0;
    const int control = (P[3] >> 4) & 3;
    size_t from = 4;
    Out.Padded = false;
    if (control & 2) {
        const size_t length = P[4];
        from = 5 + length;
        if (length > 0) {
            const uint8_t flags = P[5];
            // Stuffing is what the field holds beyond the flags' own fields; private data and
            // extensions (rare in video) count as stuffing here.
            const size_t needed = 1 + ((flags & 0x10) ? 6 : 0) + ((flags & 0x08) ? 6 : 0) + ((flags & 0x04) ? 1 : 0);
            Out.Padded = length > needed || (flags & 0x03) != 0;
        }
    }
    if (!(control & 1) || from >= 188) return false;
    Out.From = from;
    Out.To = 188;
    return true;
}

// Whether FileName is a transport stream (packets of 188 bytes, or of 192 with a 4-byte time
// before each, their sync bytes in place) whose end cuts its last video frame: its size ends inside
// a packet, or its last video PES packet is not whole, by the length it declares or, declaring
// none, by the stuffing a whole one ends with (a PES packet ends where a transport packet does).
bool EndsInsideTransportFrame(const std::string& FileName) {
    std::FILE* file = std::fopen(FileName.c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> head(size_t(64) * 192);
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const bool sized = std::fseek(file, 0, SEEK_END) == 0;
    const long size = sized ? std::ftell(file) : -1;
    size_t packet = 0;
    for (const size_t p : {size_t(188), size_t(192)}) {
        const size_t sync = p - 188;  // the sync byte's place in a packet
        if (head.size() >= sync + 2 * p + 1 && head[sync] == 0x47 && head[sync + p] == 0x47 &&
            head[sync + 2 * p] == 0x47) {
            packet = p;
            break;
        }
    }
    if (packet == 0 || size <= 0) {
        std::fclose(file);
        return false;
    }
    if (size_t(size) % packet != 0) {
        std::fclose(file);
        return true;
    }
    const size_t sync = packet - 188;
    // The video stream: the first PES packet of a video stream id.
    int video = -1;
    for (size_t at = 0; at + packet <= head.size() && video < 0; at += packet) {
        TTransportPacket t;
        const uint8_t* p = &head[at + sync];
        if (ReadTransportPacket(p, t) && t.Starts && t.To - t.From >= 4 && p[t.From] == 0 && p[t.From + 1] == 0 &&
            p[t.From + 2] == 1 && (p[t.From + 3] & 0xf0) == 0xe0)
            video = t.Pid;
    }
    std::vector<uint8_t> tail;
    if (video >= 0) {
        const size_t want = std::min(size_t(size), kTransportTail / packet * packet);
        tail.resize(want);
        if (std::fseek(file, long(size_t(size) - want), SEEK_SET) != 0) tail.clear();
        tail.resize(std::fread(tail.data(), 1, tail.size(), file));
    }
    std::fclose(file);
    // Back from the end: the video's last packet, then the one its PES packet starts in.
    size_t carried = 0;  // payload bytes of the last PES packet
    bool last = true, padded = false;
    for (size_t end = tail.size() / packet * packet; end >= packet; end -= packet) {
        TTransportPacket t;
        const uint8_t* p = &tail[end - packet + sync];
        if (!ReadTransportPacket(p, t) || t.Pid != video) continue;
        if (last) padded = t.Padded;
        last = false;
        carried += t.To - t.From;
        if (!t.Starts) continue;
        if (t.To - t.From < 6 || p[t.From] != 0 || p[t.From + 1] != 0 || p[t.From + 2] != 1) return false;
        const size_t declared = size_t(p[t.From + 4]) << 8 | p[t.From + 5];
        return declared != 0 ? carried < declared + 6 : !padded;
    }
    return false;  // no PES start in reach: nothing known against it
}

// Whether FileName is an Ogg file (it starts with a page), whose streams are timed by pages.
bool TimedByPages(const std::string& FileName) {
    std::FILE* file = std::fopen(FileName.c_str(), "rb");
    if (!file) return false;
    char head[4] = {};
    const bool ogg = std::fread(head, 1, 4, file) == 4 && std::memcmp(head, "OggS", 4) == 0;
    std::fclose(file);
    return ogg;
}

}  // namespace

bool MediaFramesFramework(std::string& Reason) {
    static std::once_flag once;
    static bool ok = false;
    static std::string why;
    std::call_once(once, [] {
        if (!LoadedByTheLoader()) {
            why = "the media framework cannot run in a statically linked program";
            return;
        }
        if (!GStreamerBind(&why)) return;
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (ok) MediaPreferRightDecoders();
        if (!ok) why = err ? err->message : "the media framework could not start";
        if (err) g_error_free(err);
    });
    if (!ok) Reason = why;
    return ok;
}

bool MediaCopyBGRFrame(GstSample* Sample, std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height, int* RateNum,
                       int* RateDen) {
    GstCaps* caps = gst_sample_get_caps(Sample);
    GstBuffer* buffer = gst_sample_get_buffer(Sample);
    GstVideoInfo info;
    GstMapInfo map;
    bool ok = false;
    if (caps && buffer && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int32_t w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
        const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        const size_t row = size_t(w) * 3;
        if (w > 0 && h > 0 && stride >= row && map.size >= stride * size_t(h - 1) + row) {
            Pixels.clear();  // filled row by row, not cleared first
            Pixels.reserve(row * size_t(h));
            for (int32_t y = 0; y < h; ++y)
                Pixels.insert(Pixels.end(), map.data + stride * y, map.data + stride * y + row);
            Width = w;
            Height = h;
            if (RateNum) *RateNum = GST_VIDEO_INFO_FPS_N(&info);
            if (RateDen) *RateDen = GST_VIDEO_INFO_FPS_D(&info);
            ok = true;
        }
        gst_buffer_unmap(buffer, &map);
    }
    return ok;
}

bool MediaIsVideoCaps(const GstCaps* Caps) {
    if (!Caps || gst_caps_get_size(Caps) == 0) return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(Caps, 0));
    return g_str_has_prefix(name, "video/") || g_str_equal(name, "image/jpeg") || g_str_equal(name, "image/png");
}

namespace {

bool IsVideoPad(GstPad* Pad) {
    GstCaps* caps = gst_pad_get_current_caps(Pad);
    if (!caps) caps = gst_pad_query_caps(Pad, nullptr);
    const bool video = MediaIsVideoCaps(caps);
    if (caps) gst_caps_unref(caps);
    return video;
}

// The values of the framework's answer to which element its bins are to try next.
enum : int { kAutoplugTry = 0, kAutoplugSkip = 2 };

// Of the elements a bin may plug for Caps: the VP9 parser is left out. It stops the stream at a
// first frame whose header it cannot read (a damaged first key frame leaves it without a format to
// give its output), and the demultiplexer's frames with their key-frame marks are what the walk and
// the decoder need (the decoder splits the frames one block carries itself).
int WithoutVP9Parser(GstElement*, GstPad*, GstCaps* Caps, GstElementFactory* Factory, gpointer) {
    if (!Caps || gst_caps_get_size(Caps) == 0 ||
        !gst_structure_has_name(gst_caps_get_structure(Caps, 0), "video/x-vp9"))
        return kAutoplugTry;
    const char* klass = gst_element_factory_get_metadata(Factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Parser") ? kAutoplugSkip : kAutoplugTry;
}

// A pipeline from the file through Bin ("parsebin" or "decodebin"), whose first video stream goes
// to Target and every other stream to nothing.
struct TBranch {
    GstElement* Pipeline = nullptr;
    GstElement* Target = nullptr;
    std::atomic<bool> VideoLinked{false};
    std::atomic<bool> AllPadsSeen{false};
    // The other streams, and those of them that have ended.
    std::atomic<int> Others{0}, OthersEnded{0};

    ~TBranch() { Free(); }
    void Free() {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
        Pipeline = Target = nullptr;
        VideoLinked = AllPadsSeen = false;
        Others = OthersEnded = 0;
    }

    // True when the file has shown no video stream by the time every other stream ended.
    bool NoVideo() const { return !VideoLinked && (AllPadsSeen || (Others > 0 && OthersEnded == Others)); }

    static GstPadProbeReturn CountEnd(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_EOS) ++static_cast<TBranch*>(Data)->OthersEnded;
        return GST_PAD_PROBE_OK;
    }

    // Links Pad to a new sink that drops what it gets.
    void LinkToNothing(GstPad* Pad) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return;
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(Pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        ++Others;
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, CountEnd, this, nullptr);
        gst_pad_link(Pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    static void PadAdded(GstElement*, GstPad* Pad, gpointer Data) {
        auto* self = static_cast<TBranch*>(Data);
        if (IsVideoPad(Pad) && !self->VideoLinked) {
            GstPad* sinkPad = gst_element_get_static_pad(self->Target, "sink");
            const bool linked = gst_pad_link(Pad, sinkPad) == GST_PAD_LINK_OK;
            gst_object_unref(sinkPad);
            if (linked) {
                self->VideoLinked = true;
                return;
            }
        }
        // Streams left unlinked would stop a demuxer that feeds them; they end in a sink instead.
        self->LinkToNothing(Pad);
    }
    static void NoMorePads(GstElement*, gpointer Data) { static_cast<TBranch*>(Data)->AllPadsSeen = true; }

    // Builds the pipeline; the first element of Chain becomes Target, the others follow it in
    // order. False (and every element freed) when one is missing.
    bool Build(const std::string& FileName, const char* Bin, std::initializer_list<GstElement*> Chain) {
        Pipeline = gst_pipeline_new(nullptr);
        if (Pipeline) gst_object_ref_sink(Pipeline);  // owned here, not floating
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* bin = gst_element_factory_make(Bin, nullptr);
        bool complete = Pipeline && source && bin;
        for (GstElement* e : Chain) complete = complete && e;
        if (!complete) {
            for (GstElement* e : {source, bin})
                if (e) gst_object_unref(gst_object_ref_sink(e));
            for (GstElement* e : Chain)
                if (e) gst_object_unref(gst_object_ref_sink(e));
            if (Pipeline) gst_object_unref(Pipeline);
            Pipeline = nullptr;
            return false;
        }
        gst_bin_add_many(GST_BIN(Pipeline), source, bin, nullptr);
        GstElement* previous = nullptr;
        for (GstElement* e : Chain) {
            gst_bin_add(GST_BIN(Pipeline), e);
            if (previous) gst_element_link(previous, e);
            previous = e;
        }
        Target = *Chain.begin();
        g_object_set(source, "location", FileName.c_str(), nullptr);
        gst_element_link(source, bin);
        g_signal_connect(bin, "pad-added", G_CALLBACK(&TBranch::PadAdded), this);
        g_signal_connect(bin, "no-more-pads", G_CALLBACK(&TBranch::NoMorePads), this);
        g_signal_connect(bin, "autoplug-select", G_CALLBACK(&WithoutVP9Parser), nullptr);
        return true;
    }
};

// The stream time of Position in Segment, negative for a position before the segment's start;
// false when it has none.
bool StreamTime(const GstSegment* Segment, GstClockTime Position, int64_t& Time) {
    if (!Segment || Segment->format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(Position)) return false;
    guint64 t = 0;
    const int sign = gst_segment_to_stream_time_full(Segment, GST_FORMAT_TIME, Position, &t);
    if (sign == 0) return false;
    Time = sign > 0 ? int64_t(t) : -int64_t(t);
    return true;
}

// Nanoseconds of one frame at the rate Caps state; 0 when they state none.
int64_t FrameDurationOf(GstCaps* Caps) {
    int num = 0, den = 0;
    if (!Caps || gst_caps_get_size(Caps) == 0 ||
        !gst_structure_get_fraction(gst_caps_get_structure(Caps, 0), "framerate", &num, &den) || num <= 0 || den <= 0)
        return 0;
    return int64_t(gst_util_uint64_scale_int(GST_SECOND, den, num));
}

// Whether the stream Caps state codes a picture that repeats the one before it as an empty packet
// (Theora does: an encoder writes a frame equal to the one before as no data at all).
bool EmptyPacketRepeats(GstCaps* Caps) {
    return Caps && gst_caps_get_size(Caps) > 0 &&
           gst_structure_has_name(gst_caps_get_structure(Caps, 0), "video/x-theora");
}

// A + B, held at the ends of the range: times and durations a damaged file states may be anything.
int64_t SaturatingAdd(int64_t A, int64_t B) {
    int64_t sum = 0;
    if (__builtin_add_overflow(A, B, &sum)) return B > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// A - B, held at the ends of the range.
int64_t SaturatingSub(int64_t A, int64_t B) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(A, B, &difference)) return B < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

// How far apart A and B are, held at the end of the range.
int64_t Apart(int64_t A, int64_t B) {
    const int64_t difference = SaturatingSub(A, B);
    return difference == INT64_MIN ? INT64_MAX : std::abs(difference);
}

// Whether the stream Caps state is coded in field pictures (each buffer one field of a frame).
bool FieldPictures(GstCaps* Caps) {
    if (!Caps || gst_caps_get_size(Caps) == 0) return false;
    const char* structure = gst_structure_get_string(gst_caps_get_structure(Caps, 0), "coded-picture-structure");
    return structure && std::strcmp(structure, "field") == 0;
}

// Before the walk's sink, which drops what lies outside its segment: a frame that begins before
// it (an edit's start) or after its end loses its times and is marked as decoded only. It is
// never shown, but it may be the key frame that the shown frames after it are decoded from.
GstPadProbeReturn MarkUnshown(GstPad* Pad, GstPadProbeInfo* Info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    GstEvent* event = gst_pad_get_sticky_event(Pad, GST_EVENT_SEGMENT, 0);
    const GstSegment* segment = nullptr;
    if (event) gst_event_parse_segment(event, &segment);
    const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (segment && segment->format == GST_FORMAT_TIME && GST_CLOCK_TIME_IS_VALID(pts)) {
        const bool before = int64_t(pts) + kTimeSlack < int64_t(segment->start);
        const bool after = GST_CLOCK_TIME_IS_VALID(segment->stop) && pts >= segment->stop;
        if (before || after) {
            buffer = gst_buffer_make_writable(buffer);
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DECODE_ONLY);
            GST_PAD_PROBE_INFO_DATA(Info) = buffer;
        }
    }
    if (event) gst_event_unref(event);
    return GST_PAD_PROBE_OK;
}

// A set of frame numbers kept as runs: a run of any length is one entry.
class TFrameRuns {
public:
    void Clear() { FRuns.clear(); }
    // Adds the numbers From .. To - 1.
    void Add(int64_t From, int64_t To) {
        if (From >= To) return;
        auto it = FRuns.upper_bound(From);
        if (it != FRuns.begin() && std::prev(it)->second >= From) --it;
        while (it != FRuns.end() && it->first <= To) {
            From = std::min(From, it->first);
            To = std::max(To, it->second);
            it = FRuns.erase(it);
        }
        FRuns.emplace_hint(it, From, To);
    }
    bool Holds(int64_t K) const {
        const auto it = FRuns.upper_bound(K);
        return it != FRuns.begin() && std::prev(it)->second > K;
    }

private:
    std::map<int64_t, int64_t> FRuns;  // the first of each run, and the number after its last
};

// Whether Element is a parser or a decoder of video, by its factory's class.
bool IsVideoElement(GstElement* Element, const char* Kind) {
    GstElementFactory* factory = gst_element_get_factory(Element);
    const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && strstr(klass, Kind) && strstr(klass, "Video");
}

// The earliest stream time of a frame the demultiplexer gave the video parser within its segment
// (ns; INT64_MAX for none): where the stream starts, though the parser may drop that frame (a first
// key frame whose data is lost).
struct TStreamStart {
    std::mutex M;
    int64_t Time = INT64_MAX;

    static GstPadProbeReturn Seen(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
        const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
        if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
        GstEvent* event = gst_pad_get_sticky_event(Pad, GST_EVENT_SEGMENT, 0);
        const GstSegment* segment = nullptr;
        if (event) gst_event_parse_segment(event, &segment);
        int64_t time = 0;
        // As the walk takes frames: one outside its segment is never shown.
        if (segment && StreamTime(segment, pts, time) && int64_t(pts) + kTimeSlack >= int64_t(segment->start) &&
            (!GST_CLOCK_TIME_IS_VALID(segment->stop) || pts < segment->stop)) {
            auto* self = static_cast<TStreamStart*>(Data);
            std::lock_guard<std::mutex> lock(self->M);
            self->Time = std::min(self->Time, time);
        }
        if (event) gst_event_unref(event);
        return GST_PAD_PROBE_OK;
    }

    static void ElementAdded(GstBin*, GstBin*, GstElement* Element, gpointer Data) {
        if (!IsVideoElement(Element, "Parser")) return;
        if (GstPad* in = gst_element_get_static_pad(Element, "sink")) {
            gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &TStreamStart::Seen, Data, nullptr);
            gst_object_unref(in);
        }
    }
};

// The meta that carries a frame's time as the demultiplexer gave it through the decoder to its
// picture: a decoder that loses its count of the frames (data lost on the way) stamps its pictures
// by that count.
GstCaps* FrameTimeMark() {
    static GstCaps* mark = gst_caps_new_empty_simple("timestamp/x-frame-time");
    return mark;
}

GstPadProbeReturn MarkFrameTime(GstPad*, GstPadProbeInfo* Info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    // An empty packet that repeats the picture before it is given no mark: a decoder that drops it
    // hands its metas on to the next frame's picture.
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || gst_buffer_get_size(buffer) == 0) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    gst_buffer_add_reference_timestamp_meta(buffer, FrameTimeMark(), GST_BUFFER_PTS(buffer), GST_CLOCK_TIME_NONE);
    GST_PAD_PROBE_INFO_DATA(Info) = buffer;
    return GST_PAD_PROBE_OK;
}

}  // namespace

struct TMediaFrameReader::TImpl {
    std::string FileName;
    TBranch Decode;
    GstElement* Sink = nullptr;  // the decoded frames' end, in Decode
    // The frames in the order they are shown, kept by what the file holds, not by the span its
    // times claim: a run of numbers without a frame (a gap in the stream's times, however long) or
    // of frames the walk did not see is one entry, never one per number.
    // The frames the walk saw, by number: stream time (ns), key-frame mark, whether the file holds
    // the frame's data (the last of a transport stream cut inside a packet has none), and how many
    // places after it the last of the frames decoded before it is shown (0 when they are all shown
    // before it; at most 255): those of them it may refer to that come out of the decoder after it.
    struct TFrame {
        int64_t Index = 0;
        int64_t Time = 0;
        bool Key = false;
        bool Present = true;
        uint8_t RefersAhead = 0;
    };
    std::vector<TFrame> Walked;
    std::vector<int64_t> KeyFrames;  // the numbers of the walked key frames, ascending
    int64_t Frames = 0;
    // On a stream whose frames sit on its rate, a number the walk saw no frame at is a place on
    // the rate, FirstTime and so many frames on: a frame the file lost (damaged or cut: it has its
    // place and time but no data), or one of the frames between the walked ones of a long stream
    // (Unwalked), taken to be there.
    int64_t FirstTime = 0;
    int64_t UnwalkedFrom = 0, UnwalkedTo = 0;
    // Of frames the demultiplexer gave times counted on after a break (see TWalk::Moved): each
    // such time, and the frame's own, by the former.
    std::vector<std::pair<int64_t, int64_t>> Moved;
    // The times of the empty packets that repeat the picture before them (see TWalk::Repeats),
    // ascending: the decoder gives a picture at each, which is no frame of its own.
    std::vector<int64_t> Repeats;
    // Whether the walk saw only the first and last frames of a long stream: a frame it did not see
    // is not known (nor is its key frame).
    bool Partial = false;
    // The RefersAhead of a frame the walk did not see: as far as the stream's reordering reaches.
    uint8_t RefersAheadUnwalked = 0;
    // The frames decoded after a frame of their group that gave no picture, which they may refer to.
    TFrameRuns AfterLoss;
    TFrameRuns AfterLossBeforeRead;  // AfterLoss as a read found it
    // The most frames shown before a frame but decoded after it (the stream's reordering).
    int64_t Depth = 0;
    // The stream's stated rate (frames per second, Num / Den; 0 when it states none).
    int RateNum = 0, RateDen = 0;
    int64_t LastDuration = 0;  // ns
    int64_t TimePerFrame = 0;  // 100 ns
    // Some frames state no presentation time (AVI files: the container knows only the order the
    // frames are decoded in). The order they are shown in is then known to the decoder alone, and
    // the times it gives its frames are guessed on the way: the decoded frames are numbered by
    // the order they come out in, counted from the first, and a frame is reached by decoding on
    // or from the start.
    bool ByOrder = false;
    int32_t Width = 0, Height = 0;
    // Where decoding stands: the last frame it gave (-1: none yet), when Positioned; after a
    // failure the position is unknown and the next read seeks.
    int64_t Current = -1;
    bool Positioned = false;
    std::string StreamError;  // of the decoding since it started or sought: the stream stopped there
    // The last read failed for the decoding, not for its frame: an element failed or stalled.
    bool DecodingFailed = false;
    std::vector<uint8_t> Pixels;  // frame Shown, tight rows
    int64_t Shown = -1;
    // The next frame the decoder is to give where decoding stands, and whether it gave none yet
    // since it started or sought (its first picture then comes with a break in the stream).
    int64_t Expected = 0;
    bool FirstOut = true;
    // Pictures the decoder gave after the frame read last (read ahead to learn what became of the
    // frames that frame refers to), each with its frame, in the order they came.
    std::deque<std::pair<int64_t, GstSample*>> Ahead;

    ~TImpl() { Close(); }

    void Close() {
        DropAhead();
        Decode.Free();
        Sink = nullptr;
        Walked.clear();
        KeyFrames.clear();
        Frames = 0;
        FirstTime = UnwalkedFrom = UnwalkedTo = 0;
        Moved.clear();
        Repeats.clear();
        Partial = false;
        RefersAheadUnwalked = 0;
        AfterLoss.Clear();
        AfterLossBeforeRead.Clear();
        Depth = 0;
        RateNum = RateDen = 0;
        LastDuration = TimePerFrame = 0;
        ByOrder = false;
        Width = Height = 0;
        Current = Shown = -1;
        Positioned = false;
    }

    int64_t Count() const { return Frames; }

    // The walked frame numbered K; nullptr when the walk saw none there.
    const TFrame* Find(int64_t K) const {
        const auto at =
            std::lower_bound(Walked.begin(), Walked.end(), K, [](const TFrame& F, int64_t I) { return F.Index < I; });
        return at != Walked.end() && at->Index == K ? &*at : nullptr;
    }
    TFrame* Find(int64_t K) { return const_cast<TFrame*>(std::as_const(*this).Find(K)); }
    // The walked frame stated to be shown at Time (ns); nullptr when none is.
    TFrame* FindAtTime(int64_t Time) {
        const auto at =
            std::lower_bound(Walked.begin(), Walked.end(), Time, [](const TFrame& F, int64_t T) { return F.Time < T; });
        return at != Walked.end() && at->Time == Time ? &*at : nullptr;
    }

    // Of frame K (0 .. Count() - 1): its stream time (ns), whether it is a key frame, whether the
    // file holds its data, whether the walk saw it or the frames around it (its key frame is
    // known), and how far after it the frames it may refer to come out.
    int64_t TimeOf(int64_t K) const {
        if (const TFrame* f = Find(K)) return f->Time;
        return TShownFrames::TimeOnRate(K, FirstTime, RateNum, RateDen);
    }
    bool IsKey(int64_t K) const { return std::binary_search(KeyFrames.begin(), KeyFrames.end(), K); }
    bool IsPresent(int64_t K) const {
        const TFrame* f = Find(K);
        return f ? f->Present : K >= UnwalkedFrom && K < UnwalkedTo;
    }
    bool IsKnown(int64_t K) const { return !Partial || Find(K) != nullptr; }
    uint8_t RefersAheadOf(int64_t K) const {
        const TFrame* f = Find(K);
        return f ? f->RefersAhead : RefersAheadUnwalked;
    }

    // The first frame whose stream time, divided by Unit, is at or after Time; Count() for none.
    // (Times rise with the frames' numbers.)
    int64_t FirstFrom(int64_t Time, int64_t Unit = 1) const {
        int64_t low = 0, high = Count();
        while (low < high) {
            const int64_t mid = low + (high - low) / 2;
            if (TimeOf(mid) / Unit < Time)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }

    // What the walk of the video stream found so far, its frames in the order they are decoded.
    struct TWalk {
        std::vector<int64_t> Found;  // each frame's time times two plus its key-frame mark
        int64_t Latest = INT64_MIN, LatestDuration = 0;
        int64_t Delay = 0;  // of presentation after decoding, for frames that state only the latter
        int64_t LastTime = 0, LastDuration = 0;  // of the frame before in decoding order
        bool HaveLast = false, KeySeen = false, WithoutTime = false;
        bool FoundLast = false;        // the frame before in decoding order is one of Found
        bool LastSecondField = false;  // the picture before in decoding order was a frame's second field
        int RateNum = 0, RateDen = 0;  // as the stream's format states it
        // Where the stream starts (ns; INT64_MAX: not known): the earliest time of a frame the
        // demultiplexer gave, though the frame itself was lost on the way.
        int64_t Start = INT64_MAX;
        // After a break in the stream (data lost on the way): the first of the frames found since
        // (SIZE_MAX: none), while each follows the one before by one frame. A container that states
        // times only now and then (Ogg, at the end of each page) has them counted on from the frame
        // before the break, and they jump when the next stated time comes: the times of the frames
        // between are not theirs, and the frames are not placed (Unplaced).
        size_t BreakFrom = SIZE_MAX;
        std::vector<int64_t> Unplaced;
        // Whether the stream is timed by pages (Ogg): a page states the time of its last packet, the
        // packets before it on the page follow one another one frame apart, and the stream starts
        // at position 0 (its positions count the frames from its first; Zero is its stream time,
        // INT64_MAX until known), though the demultiplexer's segment starts at the first page it
        // read. The frames counted on after a break are then placed back from the time that ends
        // their page (Moved: each time the demultiplexer gave, and the frame's own).
        bool PageTimed = false;
        int64_t Zero = INT64_MAX;
        int64_t LatestBeforeBreak = INT64_MIN;  // the latest time found before the break
        std::vector<std::pair<int64_t, int64_t>> Moved;
        // The times of the empty packets that repeat the picture before them (EmptyPacketRepeats):
        // no frames of their own, the frame before is shown on through them.
        std::vector<int64_t> Repeats;
    };

    // Takes the frame of Sample into W. False, with Reason, for a frame that states no time and
    // follows none that does.
    static bool Take(GstSample* Sample, TWalk& W, std::string& Reason) {
        GstBuffer* buffer = gst_sample_get_buffer(Sample);
        const GstSegment* segment = gst_sample_get_segment(Sample);
        if (buffer && gst_buffer_get_size(buffer) == 0 && EmptyPacketRepeats(gst_sample_get_caps(Sample))) {
            TakeRepeat(buffer, segment, W);
            return true;
        }
        // Codec headers carried in the stream on their own, without times (Theora's), are no
        // frames; a frame that carries them (H.264's first) is one.
        if (!buffer || gst_buffer_get_size(buffer) == 0 || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP) ||
            (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER) && !GST_BUFFER_PTS_IS_VALID(buffer) &&
             !GST_BUFFER_DTS_IS_VALID(buffer)))
            return true;
        GstCaps* caps = gst_sample_get_caps(Sample);
        if (W.RateNum == 0 && caps && gst_caps_get_size(caps) > 0) {
            int num = 0, den = 0;
            if (gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den) && num > 0 &&
                den > 0) {
                W.RateNum = num;
                W.RateDen = den;
            }
        }
        const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        if (key && !W.KeySeen) {
            // Frames before the first key frame cannot be decoded: players skip them.
            W.KeySeen = true;
            W.Found.clear();
            W.BreakFrom = SIZE_MAX;
            W.Latest = INT64_MIN;
            W.WithoutTime = false;
        }
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DECODE_ONLY)) return true;  // see MarkUnshown
        GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime dts = GST_BUFFER_DTS(buffer);
        const bool statesTime = GST_CLOCK_TIME_IS_VALID(pts);
        const int64_t duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? int64_t(GST_BUFFER_DURATION(buffer)) : FrameDurationOf(caps);
        // A stream of field pictures (interlaced camera video) is parsed one field at a time, the
        // two fields of a frame one after the other in decoding order; the decoder makes one
        // picture of them. The field after a frame's first is its second when it states no time
        // (a container that times the first field of each frame only) or is shown one field after
        // it.
        const bool pairing = W.HaveLast && W.FoundLast && !W.LastSecondField && FieldPictures(caps);
        const auto second = [&] {
            W.LastDuration = SaturatingAdd(W.LastDuration, duration);
            if (W.LastTime == W.Latest) W.LatestDuration = W.LastDuration;
            W.LastSecondField = true;
            return true;
        };
        if (pairing && !statesTime) return second();
        if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(dts) && pts >= dts) W.Delay = int64_t(pts - dts);
        // A frame that states only its decoding time is shown the stream's delay after it.
        if (!GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(dts)) pts = dts + GstClockTime(W.Delay);
        int64_t time = 0;
        bool shown = true;
        if (int64_t zero = 0; W.PageTimed && W.Zero == INT64_MAX && StreamTime(segment, 0, zero)) W.Zero = zero;
        if (StreamTime(segment, pts, time)) {
            // A frame that begins before the segment (an edit's start) or after its end is
            // decoded for the frames after it but never shown, even when it lasts into it.
            shown = int64_t(pts) + kTimeSlack >= int64_t(segment->start) &&
                    (!GST_CLOCK_TIME_IS_VALID(segment->stop) || pts < segment->stop);
            // The earliest frame given tells where the stream starts, though it comes before the
            // first key frame (its own lost) and is not kept.
            if (shown) W.Start = std::min(W.Start, time);
        } else if (W.HaveLast && W.LastDuration > 0) {
            time = SaturatingAdd(W.LastTime, W.LastDuration);  // a frame without times follows the one before
        } else {
            Reason = "the video's frames state no times";
            return false;
        }
        time = std::clamp(time, -kFarthestTime, kFarthestTime);
        if (const int64_t field = FrameDurationOf(caps) / 2;
            pairing && shown && field > 0 && Apart(time, SaturatingAdd(W.LastTime, field)) <= kTimeSlack)
            return second();
        W.LastSecondField = false;
        W.LastTime = time;
        W.LastDuration = duration;
        W.HaveLast = true;
        W.FoundLast = shown;
        if (!shown) return true;
        W.WithoutTime = W.WithoutTime || !statesTime;
        if (W.Found.size() >= kMaxFrames) {
            Reason = "the video holds more than " + std::to_string(kMaxFrames) + " frames";
            return false;
        }
        if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) && !W.Found.empty()) {
            W.BreakFrom = W.Found.size();
            W.LatestBeforeBreak = W.Latest;
        } else if (W.BreakFrom < W.Found.size()) {
            const int64_t step = SaturatingSub(time, W.Found.back() >> 1);
            if (duration > 0 && step > SaturatingAdd(duration, duration / 2)) {
                if (!W.PageTimed || !PlaceBack(W, time, duration))
                    for (size_t k = W.BreakFrom; k < W.Found.size(); ++k) W.Unplaced.push_back(W.Found[k] >> 1);
                W.BreakFrom = SIZE_MAX;
            } else if (duration <= 0 || Apart(step, duration) > duration / 4 ||
                       W.Found.size() - W.BreakFrom > kMostCountedOn) {
                W.BreakFrom = SIZE_MAX;  // times of their own
            }
        }
        W.Found.push_back(time * 2 + (key ? 1 : 0));
        if (time >= W.Latest) {
            W.Latest = time;
            W.LatestDuration = duration;
        }
        return true;
    }

    // Takes the empty packet Buffer, which repeats the picture before it, into W: the frame before
    // it lasts through it.
    static void TakeRepeat(GstBuffer* Buffer, const GstSegment* Segment, TWalk& W) {
        int64_t time = 0;
        if (!W.KeySeen || W.Found.empty() || !StreamTime(Segment, GST_BUFFER_PTS(Buffer), time)) return;
        if (W.Repeats.size() >= kMaxFrames) return;  // more than frames are kept: the rest are not told apart
        W.Repeats.push_back(time);
        int64_t since = 0;
        if (time > W.Latest && GST_BUFFER_DURATION_IS_VALID(Buffer) && !__builtin_sub_overflow(time, W.Latest, &since))
            W.LatestDuration =
                SaturatingAdd(since, int64_t(std::min<GstClockTime>(GST_BUFFER_DURATION(Buffer), INT64_MAX)));
    }

    // Places the frames of W found since its break, one frame (Duration) apart, back from Time,
    // that of the frame that ends their page; false when they would not all follow the frames
    // found before the break.
    static bool PlaceBack(TWalk& W, int64_t Time, int64_t Duration) {
        const size_t run = W.Found.size() - W.BreakFrom;
        int64_t span = 0, first = 0;  // times a damaged file states may be anything
        if (__builtin_mul_overflow(int64_t(run), Duration, &span) || __builtin_sub_overflow(Time, span, &first) ||
            first <= W.LatestBeforeBreak)
            return false;
        for (size_t k = W.BreakFrom; k < W.Found.size(); ++k) {
            const int64_t own = first + int64_t(k - W.BreakFrom) * Duration;
            W.Moved.emplace_back(W.Found[k] >> 1, own);
            W.Found[k] = own * 2 + (W.Found[k] & 1);
        }
        return true;
    }

    enum class TWalked { Ended, Stopped, Broken, Failed };

    // Takes the video frames of Branch (whose end is Sink, playing) into W until its end, or until
    // W holds StopAt frames; Failed, with Reason, for a stream that cannot be read. A
    // demultiplexer that stops at damage it cannot pass leaves the frames before it.
    static TWalked Walk(TBranch& Branch, GstElement* Sink, TWalk& W, size_t StopAt, std::string& Reason) {
        auto progress = std::chrono::steady_clock::now();
        for (;;) {
            if (W.Found.size() >= StopAt) return TWalked::Stopped;
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(Sink), 100 * GST_MSECOND);
            if (!sample) {
                if (gst_app_sink_is_eos(GST_APP_SINK(Sink))) return TWalked::Ended;
                const std::string error = MediaBusError(Branch.Pipeline);
                if (!error.empty() && !W.Found.empty()) return TWalked::Broken;
                const bool late = std::chrono::steady_clock::now() - progress > std::chrono::nanoseconds(kWait);
                if (error.empty() && !Branch.NoVideo() && !late) continue;
                Reason = !error.empty()     ? error
                         : Branch.NoVideo() ? "the file holds no video stream"
                                            : "the video stream could not be read to its end";
                return TWalked::Failed;
            }
            progress = std::chrono::steady_clock::now();
            const bool taken = Take(sample, W, Reason);
            gst_sample_unref(sample);
            if (!taken) return TWalked::Failed;
        }
    }

    // A walk of the video stream of FileName through parsebin into an appsink, not yet playing;
    // nullptr without the framework's elements.
    static GstElement* BuildWalk(TBranch& Branch, const std::string& FileName) {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!Branch.Build(FileName, "parsebin", {sink})) return nullptr;
        g_object_set(sink, "sync", FALSE, "max-buffers", 64, nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, MarkUnshown, nullptr, nullptr);
        gst_object_unref(sinkPad);
        return sink;
    }

    // The frames of the last seconds of the video stream of FileName into Tail, from the key frame
    // before them; false when the file cannot be sought in or states no duration.
    static bool WalkTail(const std::string& FileName, TWalk& Tail) {
        TBranch branch;
        GstElement* sink = BuildWalk(branch, FileName);
        if (!sink) return false;
        gst_element_set_state(branch.Pipeline, GST_STATE_PLAYING);
        // Once the stream runs, its duration is known and it can be sought in.
        GstSample* first = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kWait);
        if (!first) return false;
        gst_sample_unref(first);
        gint64 duration = 0;
        if (!gst_element_query_duration(branch.Pipeline, GST_FORMAT_TIME, &duration) || duration <= 0 ||
            !gst_element_seek(branch.Pipeline, 1.0, GST_FORMAT_TIME,
                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE),
                              GST_SEEK_TYPE_SET, std::max<gint64>(duration - kTailTime, 0), GST_SEEK_TYPE_NONE,
                              GST_CLOCK_TIME_NONE))
            return false;
        std::string why;
        return Walk(branch, sink, Tail, kMaxFrames, why) == TWalked::Ended && !Tail.Found.empty();
    }

    // Walks the video stream of FileName without decoding it. Of a long stream whose frames sit
    // on its rate, only its first frames and those of its last seconds are walked: its count is
    // the place of its last frame, and the frames between are taken to be there.
    bool Scan(const std::string& FileName, std::string& Reason) {
        TStreamStart start;  // outlives the walk's pipeline, whose threads write it
        TBranch walk;
        GstElement* sink = BuildWalk(walk, FileName);
        if (!sink) {
            Reason = "the media framework lacks its demultiplexing elements";
            return false;
        }
        g_signal_connect(walk.Pipeline, "deep-element-added", G_CALLBACK(&TStreamStart::ElementAdded), &start);
        TWalk w;
        w.PageTimed = TimedByPages(FileName);
        gst_element_set_state(walk.Pipeline, GST_STATE_PLAYING);
        TWalked walked = Walk(walk, sink, w, kHeadFrames, Reason);
        {
            std::lock_guard<std::mutex> lock(start.M);
            w.Start = std::min(w.Start, start.Time);
        }
        if (walked == TWalked::Broken) walked = TWalked::Ended;  // the frames before the damage
        if (walked == TWalked::Stopped) {
            TWalk tail;
            tail.PageTimed = w.PageTimed;
            if (!w.WithoutTime && WalkTail(FileName, tail) && Number(w, &tail)) {
                if (EndsInsideTransportFrame(FileName)) ForgetLastDecoded(tail);
                return true;
            }
            walked = Walk(walk, sink, w, kMaxFrames + 1, Reason);
        }
        if (walked == TWalked::Failed) return false;
        if (w.Found.empty()) {
            Reason = walk.VideoLinked ? "the video stream holds no frames" : "the file holds no video stream";
            return false;
        }
        Number(w, nullptr);
        if (walked == TWalked::Ended && EndsInsideTransportFrame(FileName)) ForgetLastDecoded(w);
        return true;
    }

    // A transport stream cut inside one of its packets ends inside the frame it was carrying: the
    // demultiplexer gives out what it holds of it, which the decoder turns into a picture of its
    // start alone. The last frame W found in decoding order is taken to be that frame: it has no
    // data of its own (the frames after it in its group may refer to it).
    void ForgetLastDecoded(const TWalk& W) {
        if (W.Found.empty()) return;
        TFrame* frame = FindAtTime(W.Found.back() >> 1);
        if (!frame) return;
        frame->Present = false;
        MarkLoss(frame->Index);
    }

    // Numbers the frames W found (and those of Tail, the stream's last seconds, when the frames
    // between were not walked): on the stream's rate, each at its time from the first (a frame
    // the file lost keeps its place, without data); by the order of their times when they do not
    // sit on it (a variable rate). False, numbering nothing, for a Tail whose frames do not sit on
    // the rate.
    bool Number(const TWalk& W, const TWalk* Tail) {
        std::vector<int64_t> found = W.Found;
        std::sort(found.begin(), found.end());
        const size_t head = found.size();
        if (Tail) {
            for (const int64_t f : Tail->Found)
                if ((f >> 1) > (found[head - 1] >> 1)) found.push_back(f);
            std::sort(found.begin() + int64_t(head), found.end());
        }
        std::vector<int64_t> sorted(found.size());
        for (size_t k = 0; k < found.size(); ++k) sorted[k] = found[k] >> 1;  // rounding down keeps negative times
        // On the rate, frame 0 is at the stream's start: frames the file lost there (a first key frame
        // whose data is damaged, which the parser drops, and the frames that refer to it) keep their
        // places, as do those shown before its first key frame.
        int64_t base = std::min(W.Start, sorted[0]);
        if (W.PageTimed && W.Zero < base && base - W.Zero <= LongestGroup(W)) base = W.Zero;
        // Frames whose times were guessed are numbered by the order the decoder gives them out in.
        // A stream whose pictures repeat in empty packets has frames off its rate wherever they
        // repeat: its frames are numbered by the order of their times.
        const bool repeats = !W.Repeats.empty() || (Tail && !Tail->Repeats.empty());
        const bool byTimes = !W.WithoutTime && !repeats;
        std::vector<int64_t> slots = byTimes ? RateSlots(sorted, base, W.RateNum, W.RateDen) : std::vector<int64_t>();
        if (slots.empty() && base != sorted[0] && byTimes) {
            base = sorted[0];  // a start off the frames' rate is none of theirs
            slots = RateSlots(sorted, base, W.RateNum, W.RateDen);
        }
        if (Tail && (slots.empty() || Tail->WithoutTime || found.size() == head)) return false;
        RateNum = W.RateNum;
        RateDen = W.RateDen;
        Frames = slots.empty() ? int64_t(found.size()) : slots.back() + 1;
        FirstTime = slots.empty() ? sorted[0] : base;
        Moved = W.Moved;
        if (Tail) Moved.insert(Moved.end(), Tail->Moved.begin(), Tail->Moved.end());
        std::sort(Moved.begin(), Moved.end());
        Repeats = W.Repeats;
        if (Tail) Repeats.insert(Repeats.end(), Tail->Repeats.begin(), Tail->Repeats.end());
        std::sort(Repeats.begin(), Repeats.end());
        AfterLoss.Clear();
        Walked.assign(found.size(), TFrame{});
        KeyFrames.clear();
        for (size_t k = 0; k < found.size(); ++k) {
            TFrame& frame = Walked[k];
            frame.Index = slots.empty() ? int64_t(k) : slots[k];
            frame.Time = sorted[k];
            frame.Key = (found[k] & 1) != 0;
            if (frame.Key) KeyFrames.push_back(frame.Index);
        }
        // Frames whose times the stream gave after a break it did not account for are not the
        // file's own at their places: lost with the frames missing around them.
        for (const int64_t t : W.Unplaced)
            if (TFrame* frame = FindAtTime(t)) frame->Present = false;
        // The frames between the walked ones are taken to be there; their key frames are not known.
        Partial = Tail != nullptr;
        UnwalkedFrom = Tail ? slots[head - 1] + 1 : 0;
        UnwalkedTo = Tail ? slots[head] : 0;
        LastDuration = Tail ? Tail->LatestDuration : W.LatestDuration;
        ByOrder = W.WithoutTime;
        Depth = Reordering(W.Found);
        PlaceReferences(W, Tail);
        // The frames the file lost, each run of them at once: whatever its length, the frames that
        // may refer to it are those before and after it in its group.
        int64_t next = 0;  // the first number after the frames held so far
        const auto lose = [&](int64_t From, int64_t To) {
            if (From < To) MarkLossRun(From, To);
        };
        for (const TFrame& frame : Walked) {
            if (frame.Index >= UnwalkedTo && UnwalkedFrom < UnwalkedTo && next <= UnwalkedFrom) {
                lose(next, UnwalkedFrom);
                next = UnwalkedTo;
            }
            if (!frame.Present) continue;
            lose(next, frame.Index);
            next = frame.Index + 1;
        }
        lose(next, Count());
        return true;
    }

    // Of a page-timed stream (see TWalk::PageTimed), the longest group of frames W shows it holds
    // (ns): from one key frame found to the next, or from the earliest frame given before the first
    // key frame (their own key frame lost) to it. The stream starts at position 0 when the frames
    // lost before it are at most one such group (its first pages lost); a stream recorded from the
    // middle of another starts with its first frame.
    static int64_t LongestGroup(const TWalk& W) {
        std::vector<int64_t> keys;
        for (const int64_t f : W.Found)
            if (f & 1) keys.push_back(f >> 1);
        if (keys.empty()) return 0;
        std::sort(keys.begin(), keys.end());
        int64_t longest = W.Start < keys[0] ? keys[0] - W.Start : 0;
        for (size_t k = 1; k < keys.size(); ++k) longest = std::max(longest, keys[k] - keys[k - 1]);
        return longest;
    }

    // Fills RefersAhead from the order the walked frames of W and Tail are decoded in; a frame the
    // walk did not see may refer as far as the stream's reordering reaches.
    void PlaceReferences(const TWalk& W, const TWalk* Tail) {
        RefersAheadUnwalked = ByOrder ? 0 : uint8_t(std::min<int64_t>(Depth, 255));
        for (TFrame& frame : Walked) frame.RefersAhead = RefersAheadUnwalked;
        if (ByOrder) return;
        for (const TWalk* walk : {&W, Tail}) {
            if (!walk) continue;
            int64_t last = -1;  // the last shown of the frames decoded so far
            for (const int64_t f : walk->Found) {
                TFrame* frame = FindAtTime(f >> 1);
                if (!frame) continue;
                const int64_t k = frame->Index;
                frame->RefersAhead = uint8_t(std::clamp<int64_t>(last - k, 0, 255));
                last = std::max(last, k);
            }
        }
    }

    // The most frames decoded after a frame of Found (in decoding order) and shown before it.
    static int64_t Reordering(const std::vector<int64_t>& Found) {
        int64_t depth = 0;
        for (size_t k = 0; k < Found.size(); ++k) {
            int64_t before = 0;
            for (size_t j = k + 1; j < std::min(Found.size(), k + 17); ++j) before += (Found[j] >> 1) < (Found[k] >> 1);
            depth = std::max(depth, before);
        }
        return depth;
    }

    // The frame number of each time of Sorted (ascending) at the rate Num / Den, counted from Base
    // (at or before the first); empty when they do not sit on it: a time off its place by more than
    // a quarter of a frame, two times at one place, or a rate that states more frames than the
    // stream shows (its frames one place apart less often than not).
    static std::vector<int64_t> RateSlots(const std::vector<int64_t>& Sorted, int64_t Base, int Num, int Den) {
        if (Num <= 0 || Den <= 0 || Sorted.empty() || Base > Sorted[0]) return {};
        const double step = 1e9 * double(Den) / double(Num);
        std::vector<int64_t> slots;
        slots.reserve(Sorted.size());
        size_t neighbours = 0;
        for (const int64_t t : Sorted) {
            const uint64_t since = uint64_t(t - Base);
            const int64_t k = TShownFrames::FrameOnRate(since, Num, Den);
            if (std::abs(double(since) - double(k) * step) > step / 4 || (!slots.empty() && k <= slots.back()) ||
                k >= int64_t(kMaxFrames))
                return {};
            neighbours += !slots.empty() && k == slots.back() + 1;
            slots.push_back(k);
        }
        if (Sorted.size() > 2 && neighbours * 2 < Sorted.size() - 1) return {};
        return slots;
    }

    // Marks the frames that may be decoded from frame Lost, which gave no picture: those of its
    // group shown after the ones decoded before it, up to the next key frame.
    // Of a frame whose key frame is not known (between the walked frames of a long stream), those
    // as far as the stream's reordering reaches.
    void MarkLoss(int64_t Lost) { MarkLossRun(Lost, Lost + 1); }

    // Marks the frames that may be decoded from any of the frames First .. End - 1, none of which
    // gave a picture: those of the group of the first shown before it, and those of the group of
    // the last shown after it (a run of lost frames, however long, is marked at once).
    void MarkLossRun(int64_t First, int64_t End) {
        const int64_t from = LossStart(First), last = End - 1;
        AfterLoss.Add(from, First);
        AfterLoss.Add(First + 1, LossEnd(last, LossStart(last)));
    }

    // The first frame that may be decoded from frame Lost: the key frame before it, or as far
    // before it as the stream's reordering reaches.
    int64_t LossStart(int64_t Lost) const { return std::max<int64_t>(std::max(KeyBefore(Lost), Lost - Depth), 0); }

    // The frame after the last that may be decoded from frame Lost, counted on from From: the next
    // key frame, or the first frame past the stream's reordering whose key frame is not known.
    int64_t LossEnd(int64_t Lost, int64_t From) const {
        int64_t end = Count();
        const auto key = std::upper_bound(KeyFrames.begin(), KeyFrames.end(), Lost);
        if (key != KeyFrames.end()) end = std::min(end, *key);
        if (Partial) end = std::min(end, FirstUnseenFrom(std::max(Lost + Depth + 1, From)));
        return end;
    }

    // The first frame at or after K the walk did not see; Count() when there is none.
    int64_t FirstUnseenFrom(int64_t K) const {
        const auto at =
            std::lower_bound(Walked.begin(), Walked.end(), K, [](const TFrame& F, int64_t I) { return F.Index < I; });
        if (at == Walked.end() || at->Index != K) return std::min(K, Count());
        // The walked frames from K on are numbered one after the other up to the first gap.
        const size_t first = size_t(at - Walked.begin());
        size_t low = first, high = Walked.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (Walked[mid].Index - K == int64_t(mid - first))
                low = mid + 1;
            else
                high = mid;
        }
        return K + int64_t(low - first);
    }

    // Marks the frames that may be decoded from each frame the file holds among From .. To - 1,
    // which all gave no picture.
    void MarkLossOfHeld(int64_t From, int64_t To) {
        auto at = std::lower_bound(Walked.begin(), Walked.end(), From,
                                   [](const TFrame& F, int64_t I) { return F.Index < I; });
        for (; at != Walked.end() && at->Index < To; ++at)
            if (at->Present) MarkLoss(at->Index);
        for (int64_t k = std::max(From, UnwalkedFrom); k < std::min(To, UnwalkedTo); ++k) MarkLoss(k);
    }

    bool BuildDecoder() {
        // Demultiplexed as the walk does (a demultiplexer that fails at damage gives out the
        // frames before it), then decoded.
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        Sink = gst_element_factory_make("appsink", nullptr);
        if (!Decode.Build(FileName, "parsebin", {decoder, convert, Sink})) {
            Sink = nullptr;
            return false;
        }
        g_signal_connect(decoder, "autoplug-select", G_CALLBACK(&WithoutVP9Parser), nullptr);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* Pad, gpointer Convert) {
                             GstPad* in = gst_element_get_static_pad(static_cast<GstElement*>(Convert), "sink");
                             gst_pad_link(Pad, in);  // the first video stream; any other finds it linked
                             gst_object_unref(in);
                         }),
                         convert);
        // A decoder goes on past data it cannot decode (the frames it gives no picture for are
        // refused one by one) rather than ending the stream.
        // Each frame's time goes through the video decoder with it (see FrameTimeMark).
        g_signal_connect(Decode.Pipeline, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* Element) {
                             if (g_object_class_find_property(G_OBJECT_GET_CLASS(Element), "max-errors"))
                                 g_object_set(Element, "max-errors", -1, nullptr);
                             if (!IsVideoElement(Element, "Decoder")) return;
                             if (GstPad* in = gst_element_get_static_pad(Element, "sink")) {
                                 gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, MarkFrameTime, nullptr, nullptr);
                                 gst_object_unref(in);
                             }
                         }),
                         nullptr);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        // A few frames decoded ahead: enough to keep the decoder busy, little to throw away on a seek.
        g_object_set(Sink, "caps", caps, "sync", FALSE, "max-buffers", 2, nullptr);
        gst_caps_unref(caps);
        gst_element_set_state(Decode.Pipeline, GST_STATE_PLAYING);
        Current = -1;
        StreamError.clear();
        Positioned = true;  // at the start
        Expected = 0;
        FirstOut = true;
        return true;
    }

    // The frame whose time a decoded frame at stream time Time has; -1 for none.
    int64_t Match(int64_t Time) const {
        const int64_t after = FirstFrom(Time);
        int64_t best = -1;
        int64_t bestGap = INT64_MAX;
        for (const int64_t k : {after, after - 1}) {
            if (k < 0 || k >= Count()) continue;
            const int64_t gap = std::abs(TimeOf(k) - Time);
            if (gap < bestGap) {
                bestGap = gap;
                best = k;
            }
        }
        if (best < 0) return -1;
        // Within half the distance to its neighbours: timestamps rounded on the way still match.
        int64_t reach = INT64_MAX;
        const int64_t bestTime = TimeOf(best);
        if (best > 0) reach = std::min(reach, (bestTime - TimeOf(best - 1)) / 2);
        if (best + 1 < Count()) reach = std::min(reach, (TimeOf(best + 1) - bestTime) / 2);
        if (reach == INT64_MAX) reach = std::max<int64_t>(LastDuration / 2, GST_MSECOND);
        return bestGap <= reach ? best : -1;
    }

    // Whether a picture at stream time Time is one an empty packet repeats.
    bool IsRepeat(int64_t Time) const {
        const auto at = std::lower_bound(Repeats.begin(), Repeats.end(), SaturatingAdd(Time, -kTimeSlack));
        return at != Repeats.end() && *at <= SaturatingAdd(Time, kTimeSlack);
    }

    // The frame's own time of a picture the demultiplexer gave stream time Time.
    int64_t OwnTime(int64_t Time) const {
        const auto at = std::lower_bound(Moved.begin(), Moved.end(), std::make_pair(Time - kTimeSlack, INT64_MIN));
        return at != Moved.end() && at->first <= Time + kTimeSlack ? at->second : Time;
    }

    // The key frame at or before Index; Index itself when a frame between is not known (the
    // demultiplexer finds the key frame before a time sought).
    int64_t KeyBefore(int64_t Index) const {
        if (Index <= 0) return 0;
        // The last key frame from frame 1 on, and every frame from it to Index known.
        const auto after = std::upper_bound(KeyFrames.begin(), KeyFrames.end(), Index);
        const int64_t key = after != KeyFrames.begin() && *std::prev(after) > 0 ? *std::prev(after) : 0;
        if (Partial && FirstUnseenFrom(std::max<int64_t>(key, 1)) <= Index) return Index;
        return key;
    }

    bool Seek(int64_t Time) {
        Positioned = false;
        StreamError.clear();
        DropAhead();
        if (!gst_element_seek(Decode.Pipeline, 1.0, GST_FORMAT_TIME,
                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                              std::max<int64_t>(Time, 0), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
            return false;
        Current = -1;
        Positioned = true;
        FirstOut = true;
        return true;
    }

    // Copies the decoded frame of Sample; false for a frame smaller than its caps say.
    bool Keep(GstSample* Sample, int64_t Index) {
        int num = 0, den = 0;
        if (!MediaCopyBGRFrame(Sample, Pixels, Width, Height, &num, &den)) return false;
        if (num > 0 && den > 0) TimePerFrame = int64_t(10000000) * den / num;
        Shown = Index;
        return true;
    }

    // Reason, on a failure, says what became of the frame, to follow its number.
    bool Read(int64_t Index, std::string& Reason) {
        DecodingFailed = false;
        if (Index < 0 || Index >= Count()) {
            Reason = "is out of range";
            return false;
        }
        if (!IsPresent(Index)) {
            Reason = "has no picture: the file holds no data for it (damaged or cut)";
            return false;
        }
        if (Index == Shown) return true;
        bool sought = false;
        AfterLossBeforeRead = AfterLoss;
        if (Decode.Pipeline && Attempt(Index, true, sought, Reason)) return true;
        if (Decode.Pipeline && !sought) return false;
        // Some demultiplexers (transport and program streams) give nothing after a seek once
        // they have read to the end of the file, or leave out the frames an open group shows
        // before the key frame sought to; decoding afresh from the start finds the frame, and
        // tells again what the decoder loses: what the seek's decoding took for lost, it missed
        // for the seek alone.
        AfterLoss = AfterLossBeforeRead;
        DropAhead();
        Decode.Free();
        if (!BuildDecoder()) {
            Reason = "could not be decoded: the media framework lacks its decoding elements";
            return false;
        }
        return Attempt(Index, false, sought, Reason);
    }

    // The frame a decoded Sample is; -1 for none asked for (a time between the frames, a frame
    // that begins before the segment).
    int64_t FrameOf(GstSample* Sample) const {
        if (ByOrder) return Current + 1;
        int64_t time = 0;
        GstBuffer* buffer = gst_sample_get_buffer(Sample);
        if (!buffer) return -1;
        // The time of the frame the picture was made of, as the demultiplexer gave it, else the
        // decoder's stamp.
        const GstReferenceTimestampMeta* mark = gst_buffer_get_reference_timestamp_meta(buffer, FrameTimeMark());
        const GstClockTime pts = mark ? mark->timestamp : GST_BUFFER_PTS(buffer);
        if (!StreamTime(gst_sample_get_segment(Sample), pts, time)) return -1;
        time = OwnTime(time);
        if (IsRepeat(time)) return -1;
        const int64_t at = Match(time);
        // A frame the decoder cut to the segment's start is one that begins before it, never
        // shown: it ends where the first shown frame begins.
        if (at >= 0 && GST_BUFFER_DURATION_IS_VALID(buffer) &&
            time + int64_t(GST_BUFFER_DURATION(buffer)) <= TimeOf(at) + kTimeSlack)
            return -1;
        return at;
    }

    // Decodes up to frame Index: from where decoding stands, or (when MaySeek and that is
    // better) from the key frame before it, setting Sought.
    bool Attempt(int64_t Index, bool MaySeek, bool& Sought, std::string& Reason) {
        const int64_t key = ByOrder ? 0 : KeyBefore(Index);
        const bool onward = Positioned && Index > Current &&
                            (!MaySeek || ByOrder || key <= Current + 1 || Index - Current <= kForwardReach);
        if (!onward && !MaySeek) {
            Reason = "lies before where decoding stands";
            return false;
        }
        if (!onward) {
            Sought = true;
            if (!Seek(ByOrder ? 0 : TimeOf(key))) {
                Reason = "could not be reached: the media framework could not seek to it";
                return false;
            }
            Expected = key;
        }
        for (;;) {
            int64_t at = -1;
            GstSample* sample = Next(at);
            if (!sample) {
                Positioned = false;
                DecodingFailed = !StreamError.empty() || !gst_app_sink_is_eos(GST_APP_SINK(Sink));
                Reason = !StreamError.empty()                      ? "could not be decoded: " + StreamError
                         : gst_app_sink_is_eos(GST_APP_SINK(Sink)) ? "could not be decoded: the video ends before it"
                                                                   : "was not decoded in time";
                return false;
            }
            if (at >= 0) Current = at;
            if (at < 0 || at < Index) {
                gst_sample_unref(sample);
                continue;
            }
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            const bool damaged = buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
            // The frames it refers to that the decoder gives after it: whether they were decoded.
            if (at == Index && !damaged && !AfterLoss.Holds(Index)) ReadAhead(Index + RefersAheadOf(Index));
            const bool kept = at == Index && !damaged && Keep(sample, Index);
            gst_sample_unref(sample);
            if (!kept)
                Reason = at > Index ? "could not be decoded: the decoder gave no picture for it"
                         : damaged  ? "could not be decoded: its data is damaged"
                                    : "could not be decoded";
            return kept;
        }
    }

    // The next picture from where decoding stands, with its frame (-1 for none asked for): one read
    // ahead before, or the decoder's next; nullptr when the decoder gives none (the stream ended,
    // failed or stalled).
    GstSample* Next(int64_t& At) {
        if (!Ahead.empty()) {
            GstSample* sample = Ahead.front().second;
            At = Ahead.front().first;
            Ahead.pop_front();
            return sample;
        }
        GstSample* sample = Pull();
        if (sample) At = Observe(sample);
        return sample;
    }

    // The decoder's next picture; nullptr when it gives none (the stream ended, or an element
    // failed, StreamError, or nothing came for too long).
    GstSample* Pull() {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // In short waits, so that an error (a decoder the framework lacks) ends it at once.
            if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(Sink), 100 * GST_MSECOND)) return sample;
            // An element that fails on damaged data stops the stream there: the frames before
            // it still come out.
            if (const std::string error = MediaBusError(Decode.Pipeline); !error.empty() && StreamError.empty())
                StreamError = error;
            const auto still = std::chrono::steady_clock::now() - start;
            if (gst_app_sink_is_eos(GST_APP_SINK(Sink)) || (!StreamError.empty() && still > kErrorDrain) ||
                still > std::chrono::nanoseconds(kWait))
                return nullptr;
        }
    }

    // The frame the decoder's picture Sample is (-1 for none asked for), and what the decoder tells
    // of the frames up to it as it comes out: those it was to give before it and did not (data it
    // could not decode), a picture it made of damaged data as far as it could, and a break in its
    // output after its first (an error it met on the way). The frames decoded after such a frame
    // may refer to it.
    int64_t Observe(GstSample* Sample) {
        const int64_t at = FrameOf(Sample);
        if (at < 0) return at;
        GstBuffer* buffer = gst_sample_get_buffer(Sample);
        if (!ByOrder) MarkLossOfHeld(Expected, at);
        if (buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED)) MarkLoss(at);
        if (buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) && !FirstOut) {
            AfterLoss.Add(at, at + 1);
            MarkLoss(at);
        }
        FirstOut = false;
        Expected = std::max(Expected, at + 1);
        return at;
    }

    // Reads the decoder's pictures ahead into Ahead until one of frame Until or later: the frames
    // before it the decoder gave no picture for are known then (those the decoding ends or stops
    // before, too).
    void ReadAhead(int64_t Until) {
        Until = std::min(Until, Count() - 1);
        while (Expected <= Until) {
            GstSample* sample = Pull();
            if (!sample) {
                MarkLossOfHeld(Expected, Until + 1);
                return;
            }
            const int64_t at = Observe(sample);
            Ahead.emplace_back(at, sample);
        }
    }

    void DropAhead() {
        for (auto& a : Ahead) gst_sample_unref(a.second);
        Ahead.clear();
    }
};

TMediaFrameReader::TMediaFrameReader() : FImpl(std::make_unique<TImpl>()) {}
TMediaFrameReader::~TMediaFrameReader() = default;

bool TMediaFrameReader::Open(const std::string& FileName, std::string& Reason) {
    TImpl& d = *FImpl;
    d.Close();
    if (!MediaFramesFramework(Reason)) return false;
    if (!d.Scan(FileName, Reason)) {
        d.Close();
        return false;
    }
    d.FileName = FileName;
    if (!d.BuildDecoder()) {
        d.Close();
        Reason = "the media framework lacks its decoding elements";
        return false;
    }
    // The first frame, or when it cannot be decoded (damaged, or its data lost) the first of the
    // next key frames that can: the file opens, and the frames lost are refused when they are read.
    std::string why;
    if (d.Read(0, why)) return true;
    Reason = "frame 0 " + why;
    int tries = 0;
    const std::vector<int64_t> keys = d.KeyFrames;  // the walked ones: their key frames are known
    for (const int64_t k : keys) {
        if (tries >= kKeysTriedOnOpening || d.DecodingFailed) break;
        if (k <= 0 || !d.IsPresent(k)) continue;
        ++tries;
        if (d.Read(k, why)) return true;
    }
    d.Close();
    return false;
}

bool TMediaFrameReader::IsOpen() const { return FImpl->Decode.Pipeline != nullptr; }
int64_t TMediaFrameReader::FrameCount() const { return FImpl->Count(); }

int64_t TMediaFrameReader::FrameTime(int64_t Index) const {
    const TImpl& d = *FImpl;
    if (Index < 0 || Index >= d.Count()) return 0;
    return (d.TimeOf(Index) - d.TimeOf(0)) / 100;
}

int64_t TMediaFrameReader::FrameStreamTime(int64_t Index) const {
    const TImpl& d = *FImpl;
    if (Index < 0 || Index >= d.Count()) return 0;
    return d.TimeOf(Index) / 100;
}

int64_t TMediaFrameReader::FirstFrameFrom(int64_t StreamTime) const { return FImpl->FirstFrom(StreamTime, 100); }

int64_t TMediaFrameReader::DurationTime() const {
    const TImpl& d = *FImpl;
    if (d.Count() == 0) return 0;
    return (d.TimeOf(d.Count() - 1) + d.LastDuration - d.TimeOf(0)) / 100;
}

int64_t TMediaFrameReader::AverageTimePerFrame() const { return FImpl->TimePerFrame; }
int32_t TMediaFrameReader::Width() const { return FImpl->Width; }
int32_t TMediaFrameReader::Height() const { return FImpl->Height; }

int64_t TMediaFrameReader::FrameAtTime(int64_t Time) const {
    const TImpl& d = *FImpl;
    if (d.Count() == 0 || Time < 0) return -1;
    const int64_t at = Time * 100 + d.TimeOf(0);
    if (at >= d.TimeOf(d.Count() - 1) + std::max<int64_t>(d.LastDuration, 1)) return -1;
    return d.FirstFrom(at + 1) - 1;
}

bool TMediaFrameReader::ReadFrame(int64_t Index, std::string& Reason, int64_t Named) {
    std::string why = "could not be read: no media file is open";
    if (IsOpen() && FImpl->Read(Index, why)) return true;
    Reason = "frame " + std::to_string(Named < 0 ? Index : Named) + " " + why;
    return false;
}

bool TMediaFrameReader::FrameAfterLoss(int64_t Index) const {
    const TImpl& d = *FImpl;
    return Index >= 0 && Index < d.Count() && d.AfterLoss.Holds(Index);
}

std::string TMediaFrameReader::FrameWarning() const {
    return FrameAfterLoss(FImpl->Shown) ? kMediaFromDamagedReference : std::string();
}

bool TMediaFrameReader::GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const {
    if (FImpl->Shown < 0) return false;
    Pixels = FImpl->Pixels;
    Width = FImpl->Width;
    Height = FImpl->Height;
    return true;
}

}  // namespace plat
