#include "platform/devices/mediaframereader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <link.h>
#include <sys/auxv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/mediagstinternal.h"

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
            Pixels.resize(row * size_t(h));
            for (int32_t y = 0; y < h; ++y) std::memcpy(Pixels.data() + row * y, map.data + stride * y, row);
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

}  // namespace

struct TMediaFrameReader::TImpl {
    std::string FileName;
    TBranch Decode;
    GstElement* Sink = nullptr;  // the decoded frames' end, in Decode
    // The frames in the order they are shown: stream times (ns) and key-frame marks.
    std::vector<int64_t> Times;
    std::vector<bool> Keys;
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
    std::vector<uint8_t> Pixels;  // frame Shown, tight rows
    int64_t Shown = -1;

    ~TImpl() { Close(); }

    void Close() {
        Decode.Free();
        Sink = nullptr;
        Times.clear();
        Keys.clear();
        LastDuration = TimePerFrame = 0;
        ByOrder = false;
        Width = Height = 0;
        Current = Shown = -1;
        Positioned = false;
    }

    int64_t Count() const { return int64_t(Times.size()); }

    // Walks the video stream of FileName without decoding it.
    bool Scan(const std::string& FileName, std::string& Reason) {
        TBranch walk;
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!walk.Build(FileName, "parsebin", {sink})) {
            Reason = "the media framework lacks its demultiplexing elements";
            return false;
        }
        g_object_set(sink, "sync", FALSE, "max-buffers", 64, nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, MarkUnshown, nullptr, nullptr);
        gst_object_unref(sinkPad);
        // Each frame as its time times two plus its key-frame mark, so that sorting the numbers
        // sorts the frames.
        std::vector<int64_t> found;
        int64_t latest = INT64_MIN, latestDuration = 0;
        int64_t delay = 0;  // of presentation after decoding, for frames that state only the latter
        int64_t lastTime = 0, lastDuration = 0;  // of the frame before in decoding order
        bool haveLast = false, keySeen = false, withoutTime = false;
        gst_element_set_state(walk.Pipeline, GST_STATE_PLAYING);
        auto progress = std::chrono::steady_clock::now();
        for (;;) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
            if (!sample) {
                if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
                const std::string error = MediaBusError(walk.Pipeline);
                if (!error.empty()) {
                    Reason = error;
                    return false;
                }
                if (walk.NoVideo()) {
                    Reason = "the file holds no video stream";
                    return false;
                }
                if (std::chrono::steady_clock::now() - progress > std::chrono::nanoseconds(kWait)) {
                    Reason = "the video stream could not be read to its end";
                    return false;
                }
                continue;
            }
            progress = std::chrono::steady_clock::now();
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            const GstSegment* segment = gst_sample_get_segment(sample);
            if (!buffer || gst_buffer_get_size(buffer) == 0 || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP)) {
                gst_sample_unref(sample);
                continue;
            }
            const bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            if (key && !keySeen) {
                // Frames before the first key frame cannot be decoded: players skip them.
                keySeen = true;
                found.clear();
                latest = INT64_MIN;
                withoutTime = false;
            }
            if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DECODE_ONLY)) {
                gst_sample_unref(sample);  // see MarkUnshown
                continue;
            }
            GstClockTime pts = GST_BUFFER_PTS(buffer);
            const GstClockTime dts = GST_BUFFER_DTS(buffer);
            const bool statesTime = GST_CLOCK_TIME_IS_VALID(pts);
            const int64_t duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                                         ? int64_t(GST_BUFFER_DURATION(buffer))
                                         : FrameDurationOf(gst_sample_get_caps(sample));
            if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(dts) && pts >= dts) delay = int64_t(pts - dts);
            // A frame that states only its decoding time is shown the stream's delay after it.
            if (!GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(dts)) pts = dts + GstClockTime(delay);
            int64_t time = 0;
            bool shown = true;
            if (StreamTime(segment, pts, time)) {
                // A frame that begins before the segment (an edit's start) or after its end is
                // decoded for the frames after it but never shown, even when it lasts into it.
                shown = int64_t(pts) + kTimeSlack >= int64_t(segment->start) &&
                        (!GST_CLOCK_TIME_IS_VALID(segment->stop) || pts < segment->stop);
            } else if (haveLast && lastDuration > 0) {
                time = lastTime + lastDuration;  // a frame without times follows the one before
            } else {
                gst_sample_unref(sample);
                Reason = "the video's frames state no times";
                return false;
            }
            gst_sample_unref(sample);
            lastTime = time;
            lastDuration = duration;
            haveLast = true;
            if (!shown) continue;
            withoutTime = withoutTime || !statesTime;
            if (found.size() >= kMaxFrames) {
                Reason = "the video holds more than " + std::to_string(kMaxFrames) + " frames";
                return false;
            }
            found.push_back(time * 2 + (key ? 1 : 0));
            if (time >= latest) {
                latest = time;
                latestDuration = duration;
            }
        }
        if (found.empty()) {
            Reason = walk.VideoLinked ? "the video stream holds no frames" : "the file holds no video stream";
            return false;
        }
        std::sort(found.begin(), found.end());
        Keys.resize(found.size());
        for (size_t k = 0; k < found.size(); ++k) {
            Keys[k] = (found[k] & 1) != 0;
            found[k] >>= 1;  // the time (rounding down keeps it for negative times too)
        }
        Times = std::move(found);
        LastDuration = latestDuration;
        ByOrder = withoutTime;
        return true;
    }

    bool BuildDecoder() {
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        Sink = gst_element_factory_make("appsink", nullptr);
        if (!Decode.Build(FileName, "decodebin", {convert, Sink})) {
            Sink = nullptr;
            return false;
        }
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        // A few frames decoded ahead: enough to keep the decoder busy, little to throw away on a seek.
        g_object_set(Sink, "caps", caps, "sync", FALSE, "max-buffers", 2, nullptr);
        gst_caps_unref(caps);
        gst_element_set_state(Decode.Pipeline, GST_STATE_PLAYING);
        Current = -1;
        Positioned = true;  // at the start
        return true;
    }

    // The frame whose time a decoded frame at stream time Time has; -1 for none.
    int64_t Match(int64_t Time) const {
        const auto at = std::lower_bound(Times.begin(), Times.end(), Time);
        int64_t best = -1;
        int64_t bestGap = INT64_MAX;
        for (auto it : {at, at == Times.begin() ? Times.end() : at - 1}) {
            if (it == Times.end()) continue;
            const int64_t gap = std::abs(*it - Time);
            if (gap < bestGap) {
                bestGap = gap;
                best = int64_t(it - Times.begin());
            }
        }
        if (best < 0) return -1;
        // Within half the distance to its neighbours: timestamps rounded on the way still match.
        int64_t reach = INT64_MAX;
        if (best > 0) reach = std::min(reach, (Times[size_t(best)] - Times[size_t(best - 1)]) / 2);
        if (best + 1 < Count()) reach = std::min(reach, (Times[size_t(best + 1)] - Times[size_t(best)]) / 2);
        if (reach == INT64_MAX) reach = std::max<int64_t>(LastDuration / 2, GST_MSECOND);
        return bestGap <= reach ? best : -1;
    }

    int64_t KeyBefore(int64_t Index) const {
        for (int64_t k = Index; k > 0; --k)
            if (Keys[size_t(k)]) return k;
        return 0;
    }

    bool Seek(int64_t Time) {
        Positioned = false;
        if (!gst_element_seek(Decode.Pipeline, 1.0, GST_FORMAT_TIME,
                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                              std::max<int64_t>(Time, 0), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
            return false;
        Current = -1;
        Positioned = true;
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

    bool Read(int64_t Index, std::string& Reason) {
        if (Index < 0 || Index >= Count()) {
            Reason = "frame " + std::to_string(Index) + " is out of range";
            return false;
        }
        if (Index == Shown) return true;
        bool sought = false;
        if (Decode.Pipeline && Attempt(Index, true, sought, Reason)) return true;
        if (Decode.Pipeline && !sought) return false;
        // Some demultiplexers (transport and program streams) give nothing after a seek once
        // they have read to the end of the file; decoding afresh from the start finds the frame.
        Decode.Free();
        if (!BuildDecoder()) {
            Reason = "the media framework lacks its decoding elements";
            return false;
        }
        return Attempt(Index, false, sought, Reason);
    }

    // Decodes up to frame Index: from where decoding stands, or (when MaySeek and that is
    // better) from the key frame before it, setting Sought.
    bool Attempt(int64_t Index, bool MaySeek, bool& Sought, std::string& Reason) {
        const std::string frame = "frame " + std::to_string(Index);
        const int64_t key = ByOrder ? 0 : KeyBefore(Index);
        const bool onward = Positioned && Index > Current &&
                            (!MaySeek || ByOrder || key <= Current + 1 || Index - Current <= kForwardReach);
        if (!onward && !MaySeek) {
            Reason = frame + " lies before where decoding stands";
            return false;
        }
        if (!onward) {
            Sought = true;
            if (!Seek(ByOrder ? 0 : Times[size_t(key)])) {
                Reason = "the media framework could not seek to " + frame;
                return false;
            }
        }
        auto progress = std::chrono::steady_clock::now();
        for (;;) {
            // In short waits, so that an error (a decoder the framework lacks) ends it at once.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(Sink), 100 * GST_MSECOND);
            if (!sample) {
                Reason = MediaBusError(Decode.Pipeline);
                const bool ended = gst_app_sink_is_eos(GST_APP_SINK(Sink));
                const bool late = std::chrono::steady_clock::now() - progress > std::chrono::nanoseconds(kWait);
                if (Reason.empty() && !ended && !late) continue;
                Positioned = false;
                if (Reason.empty())
                    Reason = ended ? "the video ends before " + frame : frame + " was not decoded in time";
                return false;
            }
            progress = std::chrono::steady_clock::now();
            int64_t time = 0;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            int64_t at = -1;
            if (ByOrder)
                at = Current + 1;
            else if (buffer && StreamTime(gst_sample_get_segment(sample), GST_BUFFER_PTS(buffer), time))
                at = Match(time);
            // A frame the decoder cut to the segment's start is one that begins before it, never
            // shown: it ends where the first shown frame begins.
            if (!ByOrder && at >= 0 && GST_BUFFER_DURATION_IS_VALID(buffer) &&
                time + int64_t(GST_BUFFER_DURATION(buffer)) <= Times[size_t(at)] + kTimeSlack)
                at = -1;
            if (at >= 0) Current = at;
            if (at < 0 || at < Index) {
                gst_sample_unref(sample);
                continue;
            }
            // Past it: the decoder gave the frames after it but not this one.
            const bool kept = at == Index && Keep(sample, Index);
            gst_sample_unref(sample);
            if (!kept) Reason = frame + " could not be decoded";
            return kept;
        }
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
    if (!d.Read(0, Reason)) {
        if (Reason.empty()) Reason = "no video frame could be decoded";
        d.Close();
        return false;
    }
    return true;
}

bool TMediaFrameReader::IsOpen() const { return FImpl->Decode.Pipeline != nullptr; }
int64_t TMediaFrameReader::FrameCount() const { return FImpl->Count(); }

int64_t TMediaFrameReader::FrameTime(int64_t Index) const {
    const TImpl& d = *FImpl;
    if (Index < 0 || Index >= d.Count()) return 0;
    return (d.Times[size_t(Index)] - d.Times[0]) / 100;
}

int64_t TMediaFrameReader::FrameStreamTime(int64_t Index) const {
    const TImpl& d = *FImpl;
    if (Index < 0 || Index >= d.Count()) return 0;
    return d.Times[size_t(Index)] / 100;
}

int64_t TMediaFrameReader::DurationTime() const {
    const TImpl& d = *FImpl;
    if (d.Times.empty()) return 0;
    return (d.Times.back() + d.LastDuration - d.Times[0]) / 100;
}

int64_t TMediaFrameReader::AverageTimePerFrame() const { return FImpl->TimePerFrame; }
int32_t TMediaFrameReader::Width() const { return FImpl->Width; }
int32_t TMediaFrameReader::Height() const { return FImpl->Height; }

int64_t TMediaFrameReader::FrameAtTime(int64_t Time) const {
    const TImpl& d = *FImpl;
    if (d.Times.empty() || Time < 0) return -1;
    const int64_t at = Time * 100 + d.Times[0];
    if (at >= d.Times.back() + std::max<int64_t>(d.LastDuration, 1)) return -1;
    return int64_t(std::upper_bound(d.Times.begin(), d.Times.end(), at) - d.Times.begin()) - 1;
}

bool TMediaFrameReader::ReadFrame(int64_t Index, std::string& Reason) {
    if (!IsOpen()) {
        Reason = "no media file is open";
        return false;
    }
    return FImpl->Read(Index, Reason);
}

bool TMediaFrameReader::GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const {
    if (FImpl->Shown < 0) return false;
    Pixels = FImpl->Pixels;
    Width = FImpl->Width;
    Height = FImpl->Height;
    return true;
}

}  // namespace plat
