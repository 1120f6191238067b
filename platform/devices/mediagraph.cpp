/*
 * Builds a GStreamer pipeline from a plan of capture devices or a media file, codecs and an output
 * file, then runs it and answers questions about it. Build makes the elements and links what is
 * known; a media file's streams are linked later, on framework threads, by PadAdded, or the
 * picture path is removed by NoMorePads. Frames reach Keep and bus messages reach BusSync on
 * framework threads; both store what came under Lock and call the owner's callback after releasing
 * it. Times given to callers count from the file's first video frame, which VideoHeadProbe notes,
 * so the time methods add or take off that offset.
 */
#include "platform/devices/mediagraph.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>

#include "platform/devices/mediagstinternal.h"
#include "platform/devices/mediasettingsinternal.h"
#include "platform/devices/videoinputcontrol.h"
#include "platform/rtl/debugoutput.h"

namespace plat {

namespace {

// Raw formats with a four-character (or RGB) name, both ways.
struct TSubtypeName {
    const char* Framework;
    const char* Subtype;
};
// No name stands twice in either column, so the first match is the sole one in both directions.
constexpr TSubtypeName kRawSubtypes[] = {
    {"YUY2", "YUY2"},   {"I420", "IYUV"},    {"UYVY", "UYVY"},    {"YV12", "YV12"},  {"YVYU", "YVYU"},
    {"IYU1", "Y411"},   {"YVU9", "YVU9"},    {"AYUV", "AYUV"},    {"BGR", "RGB24"},  {"BGRx", "RGB32"},
    {"BGRA", "ARGB32"}, {"RGB16", "RGB565"}, {"RGB15", "RGB555"}, {"RGB8P", "RGB8"},
};

// A null format or one without an entry gives "", which callers pass on as an unnamed subtype.
std::string SubtypeOfRaw(const char* Format) {
    for (const TSubtypeName& s : kRawSubtypes)
        if (Format && std::strcmp(s.Framework, Format) == 0) return s.Subtype;
    return "";
}

// The caps of a subtype name without size; nullptr when it has no mapping.
GstCaps* CapsOfSubtype(const std::string& Subtype) {
    // Compressed formats have a caps name of their own and no "format" field, so they are answered
    // before the table is searched.
    if (Subtype == "MJPG") return gst_caps_new_empty_simple("image/jpeg");
    if (Subtype == "DVSD") return gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, nullptr);
    // YUYV is taken as another name of YUY2 on the way in only: SubtypeOfRaw gives YUY2 back.
    const std::string name = Subtype == "YUYV" ? "YUY2" : Subtype;
    for (const TSubtypeName& s : kRawSubtypes)
        if (name == s.Subtype) return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, s.Framework, nullptr);
    return nullptr;
}

// Format is looked at for raw video alone and may be null, as it is for JPEG caps that have no
// such field.
std::string SubtypeOfStructure(const GstStructure* S, const char* Format) {
    const char* name = gst_structure_get_name(S);
    if (std::strcmp(name, "image/jpeg") == 0) return "MJPG";
    if (std::strcmp(name, "video/x-dv") == 0) return "DVSD";
    if (std::strcmp(name, "video/x-raw") == 0) return SubtypeOfRaw(Format);
    return "";
}

// An integer field as a range (a fixed value is a range of one).
bool IntRange(const GstStructure* S, const char* Field, int32_t& Min, int32_t& Max, int32_t& Step) {
    // Where the field is missing or is neither an integer nor an integer range, the outputs keep
    // the values the caller gave them.
    const GValue* v = gst_structure_get_value(S, Field);
    if (!v) return false;
    if (G_VALUE_HOLDS_INT(v)) {
        Min = Max = g_value_get_int(v);
        Step = 1;
        return true;
    }
    if (G_VALUE_TYPE(v) == gst_int_range_get_type()) {
        Min = gst_value_get_int_range_min(v);
        Max = gst_value_get_int_range_max(v);
        Step = gst_value_get_int_range_step(v);
        return true;
    }
    return false;
}

std::string LowerExtension(const std::string& Name) {
    const size_t slash = Name.find_last_of('/');
    const size_t dot = Name.find_last_of('.');
    // A dot inside a directory name is no extension: "a.b/clip" gives "", while "a.b/Clip.AVI"
    // gives ".avi".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = Name.substr(dot);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// GST_FORMAT_TIME counts nanoseconds, so times passed through here are in nanoseconds, not the
// 100-ns units of GetFormat.
GstFormat FormatOf(TMediaUnit Unit) { return Unit == TMediaUnit::muBytes ? GST_FORMAT_BYTES : GST_FORMAT_TIME; }

}  // namespace

// The graph's elements and the state shared with framework threads. Its address is handed to the
// bus handler, the signals, the probe and the grabber's callbacks, so it must stay where it is
// until the pipeline has been set to NULL.
struct TMediaGraph::TImpl {
    GstElement* Pipeline = nullptr;  // owned
    // Parts of the graph (owned by the pipeline).
    GstElement *VideoInput = nullptr, *AudioInput = nullptr, *FileSource = nullptr, *Decoder = nullptr;
    GstElement *VideoCodec = nullptr, *AudioCodec = nullptr, *FormatFilter = nullptr, *Grabber = nullptr;
    GstElement *Mux = nullptr, *VideoHead = nullptr, *ColorConverter = nullptr;
    // Whatever is listed here is taken out of the pipeline when a file turns out to have no
    // picture. The mux is left off the list, since sound may still be written through it.
    std::vector<GstElement*> VideoPath;   // the video path's elements after the source
    std::vector<GstElement*> VideoSinks;  // its sinks, which frame steps go to
    bool RenderAudio = false;
    // Called on framework threads without Lock held, so a callback may use methods that take Lock.
    // They are set before the first state change and not altered later.
    std::function<void()> OnNewFrame, OnEvent;

    mutable std::mutex Lock;  // guards what framework threads touch
    std::condition_variable EosSeen;
    GstSample* Current = nullptr;  // the grabber's last frame
    std::deque<int32_t> Events;
    // Finishing marks an end of stream that Stop asked for itself; Closing stops frames and events
    // from being kept or reported during destruction.
    bool Eos = false, Closing = false, Finishing = false, VideoLinked = false;
    // Kept because a seek has to state a rate: Seek passes this one on so that moving does not
    // reset the speed.
    double CurrentRate = 1.0;
    // The stream time of a media file's first video frame (ns): positions count from it, as
    // frame counts do. 0 until that frame has passed, and for capture graphs.
    int64_t FirstFrameTime = 0;
    // A flag apart from the time, because a first frame shown at 0 is as valid as a later one.
    bool FirstFrameSeen = false;

    // Gives nullptr when the factory is not installed. The bin takes over the new element's
    // floating reference, so callers do not release it.
    GstElement* Make(const char* Factory, const char* Name) {
        GstElement* e = gst_element_factory_make(Factory, Name);
        if (e) gst_bin_add(GST_BIN(Pipeline), e);
        return e;
    }
    // Lets nullptr through, so a failed creation can be passed in and stored without a check
    // first.
    GstElement* Adopt(GstElement* E) {
        if (E) gst_bin_add(GST_BIN(Pipeline), E);
        return E;
    }

    void Queue(int32_t Code) {
        {
            std::lock_guard<std::mutex> lock(Lock);
            // The inner block ends before OnEvent runs: a handler that calls GetEvent takes the
            // same mutex, which is not recursive, and would otherwise deadlock.
            if (Closing) return;
            Events.push_back(Code);
        }
        if (OnEvent) OnEvent();
    }

    // Takes over the caller's reference to Sample and makes it the current frame.
    void Keep(GstSample* Sample) {
        if (!Sample) return;
        // Starting with the new sample makes one release serve both cases: after the swap it is
        // the replaced frame, and when closing it is the new sample itself.
        GstSample* old = Sample;
        bool closing;
        {
            std::lock_guard<std::mutex> lock(Lock);
            closing = Closing;
            if (!closing) std::swap(old, Current);
        }
        if (old) gst_sample_unref(old);
        if (!closing && OnNewFrame) OnNewFrame();
    }

    // Runs at once on the thread that posted the message, so a thread blocked in Stop can be woken
    // from here without a main loop.
    static GstBusSyncReply BusSync(GstBus*, GstMessage* Msg, gpointer Data) {
        auto* self = static_cast<TImpl*>(Data);
        switch (GST_MESSAGE_TYPE(Msg)) {
            case GST_MESSAGE_EOS: {
                bool finishing;
                {
                    std::lock_guard<std::mutex> lock(self->Lock);
                    self->Eos = true;
                    // Read under the same lock as Eos is set, so an end of stream asked for by
                    // Stop wakes it but is not reported as a completed playback.
                    finishing = self->Finishing;
                }
                self->EosSeen.notify_all();
                if (!finishing) self->Queue(EC_COMPLETE);
                break;
            }
            case GST_MESSAGE_ERROR: {
                GError* err = nullptr;
                gst_message_parse_error(Msg, &err, nullptr);
                OutputDebugString(std::string("Media graph error: ") + (err ? err->message : "unknown"));
                if (err) g_error_free(err);
                self->Queue(EC_ERRORABORT);
                break;
            }
            case GST_MESSAGE_STEP_DONE: self->Queue(EC_STEP_COMPLETE); break;
            case GST_MESSAGE_NEW_CLOCK: self->Queue(EC_CLOCK_CHANGED); break;
            case GST_MESSAGE_CLOCK_LOST: self->Queue(EC_CLOCK_UNSET); break;
            default: break;
        }
        return GST_BUS_DROP;  // nobody reads the bus asynchronously
    }

    // A paused graph delivers its picture here. When it goes on to run, the same buffer can come
    // again through NewSample, so OnNewFrame may be called twice for one picture.
    static GstFlowReturn NewPreroll(GstAppSink* Sink, gpointer Data) {
        static_cast<TImpl*>(Data)->Keep(gst_app_sink_pull_preroll(Sink));
        return GST_FLOW_OK;
    }
    static GstFlowReturn NewSample(GstAppSink* Sink, gpointer Data) {
        static_cast<TImpl*>(Data)->Keep(gst_app_sink_pull_sample(Sink));
        return GST_FLOW_OK;
    }

    // Links a new decoded stream of the media file (on a framework thread).
    static void PadAdded(GstElement*, GstPad* Pad, gpointer Data) {
        auto* self = static_cast<TImpl*>(Data);
        GstCaps* caps = gst_pad_get_current_caps(Pad);
        // A new pad may not have settled its caps yet; the query then tells what it could carry.
        if (!caps) caps = gst_pad_query_caps(Pad, nullptr);
        // Empty caps give "", which counts as neither picture nor sound and ends in the discarding
        // sink below.
        const char* kind = gst_caps_get_size(caps) > 0 ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        const bool video = g_str_has_prefix(kind, "video/"), audio = g_str_has_prefix(kind, "audio/");
        gst_caps_unref(caps);
        if (video) {
            std::lock_guard<std::mutex> lock(self->Lock);
            // The first video stream that links takes the path. Further ones, or one whose link
            // fails, fall through and are discarded.
            if (self->VideoHead && !self->VideoLinked) {
                GstPad* sink = gst_element_get_static_pad(self->VideoHead, "sink");
                self->VideoLinked = gst_pad_link(Pad, sink) == GST_PAD_LINK_OK;
                gst_object_unref(sink);
                if (self->VideoLinked) return;
            }
        }
        // Anything else ends in a renderer of its own: the mux, the sound output or nothing.
        std::vector<GstElement*> chain;
        // Sound of a file is written only when there are both a mux and an audio codec. With
        // either missing it is played if RenderAudio is set, and discarded otherwise.
        if (audio && self->Mux && self->AudioCodec) {
            chain = {gst_element_factory_make("audioconvert", nullptr)};
        } else if (audio && self->RenderAudio) {
            // With test devices the sound goes through the same converters but ends in a fakesink,
            // so no sound hardware is opened.
            GstElement* out = MediaTestDevices() ? gst_element_factory_make("fakesink", nullptr)
                                                 : gst_element_factory_make("autoaudiosink", nullptr);
            chain = {gst_element_factory_make("audioconvert", nullptr),
                     gst_element_factory_make("audioresample", nullptr), out};
        } else {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            // Without sync the data is thrown away as fast as it comes; without async the sink
            // does not hold back the pipeline's change to paused while waiting for a first buffer.
            if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            chain = {sink};
        }
        // One missing element gives up the whole chain. None is in the pipeline yet, so the
        // references are released here.
        if (std::find(chain.begin(), chain.end(), nullptr) != chain.end()) {
            for (GstElement* e : chain)
                if (e) gst_object_unref(e);
            return;
        }
        // Elements must share a bin before they can be linked.
        for (GstElement* e : chain) gst_bin_add(GST_BIN(self->Pipeline), e);
        for (size_t i = 0; i + 1 < chain.size(); ++i) gst_element_link(chain[i], chain[i + 1]);
        if (audio && self->Mux && self->AudioCodec)
            gst_element_link_many(chain.back(), self->AudioCodec, self->Mux, nullptr);
        // Elements added to a pipeline already under way start in NULL and would refuse data, so
        // they are brought to its state before the pad is linked and data can flow.
        for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
        if (audio && self->Mux && self->AudioCodec) gst_element_sync_state_with_parent(self->AudioCodec);
        GstPad* sink = gst_element_get_static_pad(chain.front(), "sink");
        gst_pad_link(Pad, sink);
        gst_object_unref(sink);
    }

    // On the media file's video path: notes the stream time of the first frame, and drops gaps,
    // so that the path prerolls on a picture even when the file's video starts after time 0
    // (a gap before a first frame leaves the grabber without a frame or a format).
    static GstPadProbeReturn VideoHeadProbe(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data) {
        auto* self = static_cast<TImpl*>(Data);
        // Gap events are the one kind dropped; segment, caps and end-of-stream events must pass
        // for the path to work.
        if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_GAP ? GST_PAD_PROBE_DROP
                                                                                   : GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
        std::lock_guard<std::mutex> lock(self->Lock);
        // A buffer without a timestamp passes without being taken as the first, so the offset
        // comes from the first one that has a time.
        if (self->FirstFrameSeen || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        // The segment maps a buffer's timestamp to stream time: with a segment starting at 10 s
        // for stream time 0, a timestamp of 10.04 s gives an offset of 40 ms.
        if (GstEvent* event = gst_pad_get_sticky_event(Pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            guint64 time = 0;
            if (segment && segment->format == GST_FORMAT_TIME &&
                gst_segment_to_stream_time_full(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer), &time) > 0)
                self->FirstFrameTime = int64_t(time);
            gst_event_unref(event);
        }
        // Set even when no time could be worked out: the offset then stays 0, and a later frame,
        // perhaps one reached by seeking, is not mistaken for the first.
        self->FirstFrameSeen = true;
        return GST_PAD_PROBE_OK;
    }

    // Takes Lock itself, so it must not be called with Lock held.
    int64_t FirstFrame() {
        std::lock_guard<std::mutex> lock(Lock);
        return FirstFrameTime;
    }

    // A media file without a picture: its video path would wait for ever.
    static void NoMorePads(GstElement*, gpointer Data) {
        auto* self = static_cast<TImpl*>(Data);
        std::vector<GstElement*> path;
        {
            std::lock_guard<std::mutex> lock(self->Lock);
            if (self->VideoLinked) return;
            // The pointers are cleared under Lock before the elements go, so that HasGrabber,
            // GrabberFormat, Step and Settings find no path from then on.
            self->VideoHead = nullptr;
            self->ColorConverter = nullptr;
            self->Grabber = nullptr;
            self->VideoSinks.clear();
            // Taking the list over lets the elements be stopped without Lock: stopping one may
            // wait for a streaming thread, which may itself be waiting for Lock.
            path.swap(self->VideoPath);
        }
        for (GstElement* e : path) {
            // The locked state keeps a state change of the whole pipeline from starting the
            // element again between its stop and its removal.
            gst_element_set_locked_state(e, TRUE);
            // Removal may drop the last reference, and an element has to be in NULL before it is
            // freed.
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(self->Pipeline), e);
        }
    }

    // With a codec the path is converter, codec, then mux or renderer, and no grabber is made even
    // if the plan asks for one. Without a codec it is converter, an optional tee to the grabber,
    // then mux or renderer. The codecs and the mux must have been made before the call.
    void BuildVideoPath(const TMediaGraphPlan& Plan, GstElement* Renderer) {
        // Notes an element for removal by NoMorePads and hands it back, so it can wrap the calls
        // that create or link one.
        auto path = [&](GstElement* e) {
            if (e) VideoPath.push_back(e);
            return e;
        };
        GstElement* head;
        if (VideoCodec) {
            head = path(Make("videoconvert", "CodecInput"));
            // Listed directly, since Build has already put the codec into the pipeline.
            VideoPath.push_back(VideoCodec);
            if (head) gst_element_link(head, VideoCodec);
            if (!Mux)
                gst_element_link(VideoCodec, path(Renderer));
            else
                gst_element_link(VideoCodec, Mux);
            if (!Mux) VideoSinks.push_back(Renderer);
        } else {
            // ColorConverter is set in this branch alone, so a graph with a video codec has no
            // converter to show settings for.
            head = ColorConverter = path(Make("videoconvert", "ColorConverter"));
            if (Plan.UseSampleGrabber) {
                GstElement* tee = path(Make("tee", "GrabberTee"));
                // Each branch of the tee needs a queue, and so a thread, of its own: a sink blocks
                // on its first buffer while prerolling, and on a shared thread the other sink
                // would never get one.
                GstElement* q1 = path(Make("queue", nullptr));
                GstElement* q2 = path(Make("queue", nullptr));
                Grabber = path(Make("appsink", "SampleGrabber"));
                if (Grabber) {
                    // Asking for BGR makes the converter before the tee produce the one layout
                    // CopyCurrentFrame accepts.
                    GstCaps* bgr = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
                    // One buffer with dropping keeps the newest frame and never lets a slow reader
                    // hold up the stream.
                    g_object_set(Grabber, "caps", bgr, "max-buffers", 1u, "drop", TRUE, nullptr);
                    gst_caps_unref(bgr);
                    GstAppSinkCallbacks cb{};
                    cb.new_preroll = NewPreroll;
                    cb.new_sample = NewSample;
                    gst_app_sink_set_callbacks(GST_APP_SINK(Grabber), &cb, this, nullptr);
                    VideoSinks.push_back(Grabber);
                }
                gst_element_link_many(head, tee, q1, Grabber, nullptr);
                gst_element_link(tee, q2);
                gst_element_link(q2, Mux ? Mux : path(Renderer));
            } else {
                gst_element_link(head, Mux ? Mux : path(Renderer));
            }
            if (!Mux && Renderer) VideoSinks.push_back(Renderer);
        }
        VideoHead = head;
        // Only files get the probe; a capture graph keeps an offset of 0 and its times are passed
        // on unchanged.
        if (FileSource && head) {
            GstPad* pad = gst_element_get_static_pad(head, "sink");
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              VideoHeadProbe, this, nullptr);
            gst_object_unref(pad);
        }
    }
};

TMediaGraph::TMediaGraph(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

// Gives nullptr when the framework is not ready or no pipeline can be made. Parts the plan leaves
// out stay null, and later methods test for that.
std::unique_ptr<TMediaGraph> TMediaGraph::Build(const TMediaGraphPlan& Plan, std::function<void()> OnNewFrame,
                                                std::function<void()> OnEvent) {
    if (!MediaFrameworkReady()) return nullptr;
    auto impl = std::make_unique<TImpl>();
    TImpl& g = *impl;
    g.Pipeline = gst_pipeline_new("graph");
    if (!g.Pipeline) return nullptr;
    // Turns the floating reference into one the graph owns, which the destructor releases.
    gst_object_ref_sink(g.Pipeline);
    g.OnNewFrame = std::move(OnNewFrame);
    g.OnEvent = std::move(OnEvent);
    g.RenderAudio = Plan.RenderAudio;
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(g.Pipeline));
    // The address stays valid after the move into the TMediaGraph at the end, since only the
    // pointer moves and not the object.
    gst_bus_set_sync_handler(bus, TImpl::BusSync, &g, nullptr);
    gst_object_unref(bus);

    if (Plan.VideoInput) g.VideoInput = g.Adopt(Plan.VideoInput->Impl().MakeElement("VideoCapture"));
    if (Plan.AudioInput) g.AudioInput = g.Adopt(Plan.AudioInput->Impl().MakeElement("AudioCapture"));
    if (!Plan.SourceFileName.empty()) {
        g.FileSource = g.Make("filesrc", "FileFilter");
        g.Decoder = g.Make("decodebin", "FileDecoder");
        if (g.FileSource && g.Decoder) {
            g_object_set(g.FileSource, "location", Plan.SourceFileName.c_str(), nullptr);
            gst_element_link(g.FileSource, g.Decoder);
            // The decoder creates its output pads once it has read into the file, so its streams
            // can be linked only from these signals.
            g_signal_connect(g.Decoder, "pad-added", G_CALLBACK(TImpl::PadAdded), &g);
            g_signal_connect(g.Decoder, "no-more-pads", G_CALLBACK(TImpl::NoMorePads), &g);
        } else {
            // With either element missing the graph counts as having no file, and no picture path
            // is built for one.
            g.FileSource = g.Decoder = nullptr;
        }
    }
    if (Plan.VideoCodec) g.VideoCodec = g.Adopt(Plan.VideoCodec->Impl().MakeElement("VideoCodec"));
    if (Plan.AudioCodec) g.AudioCodec = g.Adopt(Plan.AudioCodec->Impl().MakeElement("AudioCodec"));

    const std::string ext = LowerExtension(Plan.OutputFileName);
    // Any other extension, or none, gives no mux, and the picture then ends in the null renderer.
    if (ext == ".avi" || ext == ".asf") {
        GstElement* mux = gst_element_factory_make(ext == ".avi" ? "avimux" : "asfmux", "Mux");
        GstElement* writer = gst_element_factory_make("filesink", "FileWriter");
        // The mux and the file writer are used together or not at all; one made without the other
        // is still outside the pipeline and is released here.
        if (mux && writer) {
            g.Mux = g.Adopt(mux);
            g.Adopt(writer);
            g_object_set(writer, "location", Plan.OutputFileName.c_str(), nullptr);
            gst_element_link(mux, writer);
        } else {
            if (mux) gst_object_unref(mux);
            if (writer) gst_object_unref(writer);
        }
    }
    GstElement* nullRenderer = g.Mux ? nullptr : gst_element_factory_make("fakesink", "NullRenderer");

    if (g.VideoInput || g.FileSource) {
        if (nullRenderer) g.Adopt(nullRenderer);
        g.BuildVideoPath(Plan, nullRenderer);
        if (g.VideoInput) {
            // The filter has no caps yet and lets any format through until SetFormat gives it
            // some.
            g.FormatFilter = g.Make("capsfilter", "FormatFilter");
            gst_element_link_many(g.VideoInput, g.FormatFilter, g.VideoHead, nullptr);
            g.VideoLinked = true;
        }
    } else if (nullRenderer) {
        // With no picture source the renderer was never put into the pipeline, so its reference is
        // dropped here.
        gst_object_unref(nullRenderer);
    }
    if (g.AudioInput) {
        GstElement* conv = g.Make("audioconvert", nullptr);
        GstElement* sink = g.Mux;
        if (!sink) {
            sink = g.Make("fakesink", "AudioNullRenderer");
            // The sink discards live sound without holding up the pipeline's state changes.
            if (sink) g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        }
        // A codec is used only on the way to a file. With a mux but no codec the converted sound
        // is written uncompressed.
        if (g.AudioCodec && g.Mux)
            gst_element_link_many(g.AudioInput, conv, g.AudioCodec, sink, nullptr);
        else
            gst_element_link_many(g.AudioInput, conv, sink, nullptr);
    }
    // Stopped, with the devices open, so that their formats can be asked.
    gst_element_set_state(g.Pipeline, GST_STATE_READY);
    return std::unique_ptr<TMediaGraph>(new TMediaGraph(std::move(impl)));
}

// The order matters: Stop finishes a file being written, Closing silences the callbacks, NULL ends
// the streaming threads, and only then are the handler, the pipeline and the last frame released.
TMediaGraph::~TMediaGraph() {
    TImpl& g = *FImpl;
    Stop();
    {
        std::lock_guard<std::mutex> lock(g.Lock);
        g.Closing = true;
    }
    gst_element_set_state(g.Pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(g.Pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(g.Pipeline);
    if (g.Current) gst_sample_unref(g.Current);
}

void TMediaGraph::Run() {
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        // Cleared before the graph starts, since the end of a very short stream could arrive
        // before a later reset and be wiped out.
        FImpl->Eos = false;
    }
    gst_element_set_state(FImpl->Pipeline, GST_STATE_PLAYING);
}

void TMediaGraph::Pause() { gst_element_set_state(FImpl->Pipeline, GST_STATE_PAUSED); }

void TMediaGraph::Stop() {
    TImpl& g = *FImpl;
    // A file being written is finished (its index written) before the graph stops.
    if (g.Mux && State(0) == TMediaGraphState::mgsRunning) {
        std::unique_lock<std::mutex> lock(g.Lock);
        g.Finishing = true;
        // Reset before the event is sent, so that the wait below answers to this end of stream and
        // not to an earlier one.
        g.Eos = false;
        // BusSync needs Lock to report the end, so it is released while the event is sent.
        lock.unlock();
        gst_element_send_event(g.Pipeline, gst_event_new_eos());
        lock.lock();
        // The condition also covers an end that arrived before the wait began. After five seconds
        // without one the graph is stopped all the same.
        g.EosSeen.wait_for(lock, std::chrono::seconds(5), [&] { return g.Eos; });
        g.Finishing = false;
    }
    // READY rather than NULL keeps the devices open, so their formats can still be asked for.
    gst_element_set_state(g.Pipeline, GST_STATE_READY);
}

// Waits at most TimeoutMs for a change under way; 0 or less asks without waiting. Settled also
// becomes true when the change failed, as nothing is pending then.
TMediaGraphState TMediaGraph::State(int32_t TimeoutMs, bool* Settled) {
    GstState cur = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn r =
        gst_element_get_state(FImpl->Pipeline, &cur, &pending, GstClockTime(std::max(TimeoutMs, 0)) * GST_MSECOND);
    if (Settled) *Settled = r != GST_STATE_CHANGE_ASYNC;
    // During a change the state being headed for is reported: paused with playing pending counts
    // as running.
    const GstState s = r == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : cur;
    return s == GST_STATE_PLAYING  ? TMediaGraphState::mgsRunning
           : s == GST_STATE_PAUSED ? TMediaGraphState::mgsPaused
                                   : TMediaGraphState::mgsStopped;
}

bool TMediaGraph::WaitSettled(int32_t TimeoutMs) {
    bool settled = false;
    State(TimeoutMs, &settled);
    return settled;
}

bool TMediaGraph::Duration(TMediaUnit Unit, int64_t& Value) {
    gint64 v = 0;
    if (!gst_element_query_duration(FImpl->Pipeline, FormatOf(Unit), &v) || v < 0) return false;
    // A stream ending at 10 s whose first frame is at 1.4 s lasts 8.6 s. The floor of 0 covers an
    // end before the first frame; byte counts have no offset.
    Value = Unit == TMediaUnit::muTime ? std::max<int64_t>(v - FImpl->FirstFrame(), 0) : v;
    return true;
}

bool TMediaGraph::Position(TMediaUnit Unit, int64_t& Value) {
    gint64 v = 0;
    if (!gst_element_query_position(FImpl->Pipeline, FormatOf(Unit), &v) || v < 0) return false;
    // The same shift as in Duration; before the first frame is reached the position reads 0 rather
    // than a negative time.
    Value = Unit == TMediaUnit::muTime ? std::max<int64_t>(v - FImpl->FirstFrame(), 0) : v;
    return true;
}

bool TMediaGraph::Seek(TMediaUnit Unit, int64_t Value) {
    if (Value < 0) return false;
    // The reverse of Position: time 0 is the first frame, wherever the stream places it.
    if (Unit == TMediaUnit::muTime) Value += FImpl->FirstFrame();
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // Rate takes Lock, so the seek has to come before the guard below. The stop position is left
    // as it was.
    if (!gst_element_seek(FImpl->Pipeline, Rate(), FormatOf(Unit), flags, GST_SEEK_TYPE_SET, Value, GST_SEEK_TYPE_NONE,
                          -1))
        return false;
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    // A graph moved back from its end has data to play again.
    FImpl->Eos = false;
    return true;
}

bool TMediaGraph::SetRate(double NewRate) {
    // Written this way round so that NaN is refused along with zero and negative rates.
    if (!(NewRate > 0)) return false;
    // The rate is changed by seeking to the present position. If that cannot be asked, this stays
    // 0 and the graph goes on from the first frame.
    int64_t pos = 0;
    Position(TMediaUnit::muTime, pos);
    pos += FImpl->FirstFrame();
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek(FImpl->Pipeline, NewRate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, pos, GST_SEEK_TYPE_NONE,
                          -1))
        return false;
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    // Stored only after the seek succeeded, so Rate keeps telling the speed in force.
    FImpl->CurrentRate = NewRate;
    return true;
}

double TMediaGraph::Rate() const {
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    return FImpl->CurrentRate;
}

bool TMediaGraph::Convert(TMediaUnit From, int64_t Value, TMediaUnit To, int64_t& Result) {
    gint64 r = 0;
    const int64_t first = FImpl->FirstFrame();
    // Times are moved to the stream's own timeline for the query and back afterwards; with a first
    // frame at 2 s, time 0 is converted to bytes as 2 s.
    if (From == TMediaUnit::muTime) Value += first;
    if (!gst_element_query_convert(FImpl->Pipeline, FormatOf(From), Value, FormatOf(To), &r)) return false;
    Result = To == TMediaUnit::muTime ? std::max<int64_t>(r - first, 0) : r;
    return true;
}

// Sends the step to the sinks directly, so that the grabber and the renderer move on by the same
// number of frames. True when at least one took it; false where there are no such sinks, as in a
// graph that writes a file without a grabber.
bool TMediaGraph::Step(uint32_t Frames) {
    std::vector<GstElement*> sinks;
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        // Copied so that the events are sent without Lock, which Keep and BusSync need while a
        // step is carried out.
        sinks = FImpl->VideoSinks;
    }
    bool any = false;
    for (GstElement* sink : sinks)
        any |= gst_element_send_event(sink, gst_event_new_step(GST_FORMAT_BUFFERS, Frames, 1.0, TRUE, FALSE)) != FALSE;
    return any;
}

// Gives the oldest event first, one a call; Code is left alone when none waits.
bool TMediaGraph::GetEvent(int32_t& Code) {
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    if (FImpl->Events.empty()) return false;
    Code = FImpl->Events.front();
    FImpl->Events.pop_front();
    return true;
}

// Stays true after the end until Run, Seek or a Stop that finishes a file clears it.
bool TMediaGraph::EndOfStream() const {
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    return FImpl->Eos;
}

bool TMediaGraph::HasGrabber() const {
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    return FImpl->Grabber != nullptr;
}

namespace {
// Null caps, caps that are not video, or an empty size give false; Format may have been written to
// in the last case.
bool FrameFormatOf(GstCaps* Caps, TMediaFrameFormat& Format) {
    GstVideoInfo info;
    if (!Caps || !gst_video_info_from_caps(&info, Caps)) return false;
    Format.Width = GST_VIDEO_INFO_WIDTH(&info);
    Format.Height = GST_VIDEO_INFO_HEIGHT(&info);
    Format.RateNum = GST_VIDEO_INFO_FPS_N(&info);
    Format.RateDen = GST_VIDEO_INFO_FPS_D(&info);
    return Format.Width > 0 && Format.Height > 0;
}
}  // namespace

bool TMediaGraph::GrabberFormat(TMediaFrameFormat& Format) const {
    GstElement* grabber;
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        grabber = FImpl->Grabber;
        if (!grabber) return false;
        // The kept frame comes first, because its caps describe the very picture CopyCurrentFrame
        // would give. Before any frame, the format agreed on at the grabber's input is used, if
        // there is one.
        if (FImpl->Current && FrameFormatOf(gst_sample_get_caps(FImpl->Current), Format)) return true;
    }
    GstPad* pad = gst_element_get_static_pad(grabber, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    const bool ok = FrameFormatOf(caps, Format);
    if (caps) gst_caps_unref(caps);
    return ok;
}

// The frame may be replaced between this call and CopyCurrentFrame, which is why the copy is
// bounded by the size of the caller's buffer.
size_t TMediaGraph::CurrentFrameSize() const {
    std::lock_guard<std::mutex> lock(FImpl->Lock);
    TMediaFrameFormat f;
    if (!FImpl->Current || !FrameFormatOf(gst_sample_get_caps(FImpl->Current), f)) return 0;
    return f.Size();
}

// Returns the bytes written: 0 without a frame or for one that is not BGR, and Size when the
// buffer is smaller than the picture.
size_t TMediaGraph::CopyCurrentFrame(uint8_t* Dest, size_t Size) const {
    GstSample* sample;
    {
        std::lock_guard<std::mutex> lock(FImpl->Lock);
        if (!FImpl->Current) return 0;
        // A reference of its own keeps the sample alive while it is copied without Lock, even if
        // Keep replaces it meanwhile.
        sample = gst_sample_ref(FImpl->Current);
    }
    size_t written = 0;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGR &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        const int32_t h = GST_VIDEO_FRAME_HEIGHT(&frame);
        // Rows in Dest are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes, rounded
        // up to 16, and a width of 6 takes 18, rounded up to 20.
        const size_t rowLen = (size_t(GST_VIDEO_FRAME_WIDTH(&frame)) * 3 + 3) & ~size_t(3);
        const size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        const auto* src = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // Bottom-up: the last picture row comes first.
        for (int32_t r = h - 1; r >= 0 && written < Size; --r) {
            // Bounded by the padded row, the source row and the room left, so neither buffer is
            // overrun; the last row may be cut short.
            const size_t n = std::min({rowLen, stride, Size - written});
            std::memcpy(Dest + written, src + size_t(r) * stride, n);
            // Where the source row is shorter than the padded one, the rest is zeroed so that Dest
            // holds no stale bytes.
            if (n < rowLen && Size - written > n)
                std::memset(Dest + written + n, 0, std::min(rowLen, Size - written) - n);
            written += std::min(rowLen, Size - written);
        }
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return written;
}

// Only a captured picture has a format to choose; a file's is fixed by its contents.
bool TMediaGraph::HasStreamConfig() const { return FImpl->VideoInput && FImpl->FormatFilter; }

// Lists what the device's output offers, with one entry for each pixel format in each caps
// structure. Empty for graphs without a video device.
std::vector<TMediaStreamCaps> TMediaGraph::StreamCaps() {
    std::vector<TMediaStreamCaps> out;
    if (!HasStreamConfig()) return out;
    GstPad* pad = gst_element_get_static_pad(FImpl->VideoInput, "src");
    if (!pad) return out;
    GstCaps* caps = gst_pad_query_caps(pad, nullptr);
    gst_object_unref(pad);
    const uint32_t standards = AnalogStandards(VideoDevicePath());
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        TMediaStreamCaps c;
        c.AnalogStandards = standards;
        // A size the device leaves out, or gives as a list, keeps the defaults of
        // TMediaStreamCaps.
        IntRange(s, "width", c.MinWidth, c.MaxWidth, c.GranularityX);
        IntRange(s, "height", c.MinHeight, c.MaxHeight, c.GranularityY);
        std::vector<std::string> formats;
        const GValue* f = gst_structure_get_value(s, "format");
        if (f && G_VALUE_TYPE(f) == gst_value_list_get_type()) {
            for (guint k = 0; k < gst_value_list_get_size(f); ++k) {
                const GValue* item = gst_value_list_get_value(f, k);
                formats.push_back(G_VALUE_HOLDS_STRING(item) ? g_value_get_string(item) : "");
            }
        } else {
            // JPEG and DV caps need no format name, so an empty one is still added: the entry then
            // gets its subtype from the caps name.
            formats.push_back(f && G_VALUE_HOLDS_STRING(f) ? g_value_get_string(f) : "");
        }
        for (const std::string& name : formats) {
            c.Subtype = SubtypeOfStructure(s, name.c_str());
            c.BitRate = 0;
            int32_t fn = 0, fd = 0;
            const GstVideoFormatInfo* vf = gst_video_format_get_info(gst_video_format_from_string(name.c_str()));
            // A bit rate is worked out only for one fixed size at one fixed frame rate; ranges
            // leave it 0.
            if (c.MinWidth == c.MaxWidth && c.MinHeight == c.MaxHeight && vf &&
                gst_structure_get_fraction(s, "framerate", &fn, &fd) && fd > 0) {
                int bits = 0;
                for (guint k = 0; k < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(vf); ++k) bits += vf->depth[k];
                // 640 x 480 BGR at 30 frames a second gives 307200 * 24 * 30 = 221184000. The sum
                // is done in double because larger formats overflow 32 bits.
                const double rate = double(c.MaxWidth) * c.MaxHeight * bits * fn / fd;
                // 1920 x 1080 BGR at 50 frames a second would be 2488320000, more than the field
                // holds, so 0 is given.
                c.BitRate = rate < 2147483647.0 ? int32_t(rate) : 0;
            }
            out.push_back(c);
        }
    }
    if (caps) gst_caps_unref(caps);
    return out;
}

bool TMediaGraph::GetFormat(int32_t& Width, int32_t& Height, std::string& Subtype, int64_t& AvgTimePerFrame) {
    if (!HasStreamConfig()) return false;
    GstPad* pad = gst_element_get_static_pad(FImpl->VideoInput, "src");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    if (pad) gst_object_unref(pad);
    // While stopped nothing may have been agreed on yet; the filter then tells what SetFormat
    // asked for. Either way the reference belongs to this method.
    if (!caps) g_object_get(FImpl->FormatFilter, "caps", &caps, nullptr);
    // The outputs are cleared first, because the method also returns true when no format is known,
    // with zeros and an empty subtype.
    Width = Height = 0;
    Subtype.clear();
    AvgTimePerFrame = 0;
    if (caps && gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(s, "width", &Width);
        gst_structure_get_int(s, "height", &Height);
        Subtype = SubtypeOfStructure(s, gst_structure_get_string(s, "format"));
        int32_t fn = 0, fd = 0;
        if (gst_structure_get_fraction(s, "framerate", &fn, &fd) && fn > 0)
            AvgTimePerFrame = int64_t(gst_util_uint64_scale(10000000, guint64(fd), guint64(fn)));
    }
    if (caps) gst_caps_unref(caps);
    return true;
}

// Asks the device for a format; a width or height of 0 or less leaves that size open. False, with
// the filter as it was, for an unknown subtype or a format the device cannot give.
bool TMediaGraph::SetFormat(int32_t Width, int32_t Height, const std::string& Subtype) {
    if (!HasStreamConfig()) return false;
    std::string subtype = Subtype;
    // An empty subtype keeps the present one; if there is none either, any raw format will do.
    if (subtype.empty()) {
        int32_t w, h;
        int64_t t;
        GetFormat(w, h, subtype, t);
    }
    GstCaps* wanted = subtype.empty() ? gst_caps_new_empty_simple("video/x-raw") : CapsOfSubtype(subtype);
    if (!wanted) return false;
    if (Width > 0) gst_caps_set_simple(wanted, "width", G_TYPE_INT, Width, nullptr);
    if (Height > 0) gst_caps_set_simple(wanted, "height", G_TYPE_INT, Height, nullptr);
    GstPad* pad = gst_element_get_static_pad(FImpl->VideoInput, "src");
    GstCaps* possible = gst_pad_query_caps(pad, nullptr);
    gst_object_unref(pad);
    const bool ok = possible && gst_caps_can_intersect(wanted, possible);
    if (possible) gst_caps_unref(possible);
    // The filter keeps its own reference to the caps, so this one is released whether or not they
    // were accepted.
    if (ok) g_object_set(FImpl->FormatFilter, "caps", wanted, nullptr);
    gst_caps_unref(wanted);
    return ok;
}

std::string TMediaGraph::VideoDevicePath() const {
    GstElement* in = FImpl->VideoInput;
    // Not every source element has a "device" property, and reading one that is missing would log
    // a warning.
    if (!in || !g_object_class_find_property(G_OBJECT_GET_CLASS(in), "device")) return "";
    gchar* device = nullptr;
    g_object_get(in, "device", &device, nullptr);
    std::string s = device ? device : "";
    g_free(device);
    return s;
}

namespace {
// Finds the codec's "quality" property if it can be written and is a plain number; encoders
// without one, or with one of another type such as an enumeration, give nullptr.
GParamSpec* QualitySpec(GstElement* Codec) {
    if (!Codec) return nullptr;
    GParamSpec* p = g_object_class_find_property(G_OBJECT_GET_CLASS(Codec), "quality");
    if (!p || !(p->flags & G_PARAM_WRITABLE)) return nullptr;
    return G_IS_PARAM_SPEC_INT(p) || G_IS_PARAM_SPEC_UINT(p) || G_IS_PARAM_SPEC_DOUBLE(p) || G_IS_PARAM_SPEC_FLOAT(p)
               ? p
               : nullptr;
}
}  // namespace

bool TMediaGraph::SetCodecQuality(double Quality) {
    GParamSpec* p = QualitySpec(FImpl->VideoCodec);
    if (!p) return false;
    // Callers use 0 to 1 whatever the encoder's own range is: 0.85 on a range of 0 to 100 sets 85.
    const double q = std::clamp(Quality, 0.0, 1.0);
    if (G_IS_PARAM_SPEC_INT(p)) {
        auto* s = G_PARAM_SPEC_INT(p);
        g_object_set(FImpl->VideoCodec, "quality",
                     gint(std::lround(s->minimum + q * (double(s->maximum) - s->minimum))), nullptr);
    } else if (G_IS_PARAM_SPEC_UINT(p)) {
        auto* s = G_PARAM_SPEC_UINT(p);
        g_object_set(FImpl->VideoCodec, "quality",
                     guint(std::lround(s->minimum + q * (double(s->maximum) - s->minimum))), nullptr);
    } else if (G_IS_PARAM_SPEC_DOUBLE(p)) {
        auto* s = G_PARAM_SPEC_DOUBLE(p);
        g_object_set(FImpl->VideoCodec, "quality", s->minimum + q * (s->maximum - s->minimum), nullptr);
    } else {
        auto* s = G_PARAM_SPEC_FLOAT(p);
        g_object_set(FImpl->VideoCodec, "quality", gfloat(s->minimum + q * (s->maximum - s->minimum)), nullptr);
    }
    return true;
}

bool TMediaGraph::GetCodecQuality(double& Quality) const {
    GParamSpec* p = QualitySpec(FImpl->VideoCodec);
    if (!p) return false;
    double v = 0, lo = 0, hi = 0;
    if (G_IS_PARAM_SPEC_INT(p)) {
        gint i = 0;
        g_object_get(FImpl->VideoCodec, "quality", &i, nullptr);
        v = i, lo = G_PARAM_SPEC_INT(p)->minimum, hi = G_PARAM_SPEC_INT(p)->maximum;
    } else if (G_IS_PARAM_SPEC_UINT(p)) {
        guint i = 0;
        g_object_get(FImpl->VideoCodec, "quality", &i, nullptr);
        v = i, lo = G_PARAM_SPEC_UINT(p)->minimum, hi = G_PARAM_SPEC_UINT(p)->maximum;
    } else if (G_IS_PARAM_SPEC_DOUBLE(p)) {
        g_object_get(FImpl->VideoCodec, "quality", &v, nullptr);
        lo = G_PARAM_SPEC_DOUBLE(p)->minimum, hi = G_PARAM_SPEC_DOUBLE(p)->maximum;
    } else {
        gfloat f = 0;
        g_object_get(FImpl->VideoCodec, "quality", &f, nullptr);
        v = f, lo = G_PARAM_SPEC_FLOAT(p)->minimum, hi = G_PARAM_SPEC_FLOAT(p)->maximum;
    }
    // A range of a single value would divide by zero, so it reads as 0.
    Quality = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    return true;
}

namespace {
// Gives the element's first input or output pad, or nullptr when it has none; the caller releases
// the reference.
GstPad* FirstPad(GstElement* E, bool Input) {
    GstIterator* it = Input ? gst_element_iterate_sink_pads(E) : gst_element_iterate_src_pads(E);
    GValue item = G_VALUE_INIT;
    GstPad* pad = nullptr;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) pad = GST_PAD(g_value_dup_object(&item));
    g_value_unset(&item);
    gst_iterator_free(it);
    return pad;
}
}  // namespace

std::unique_ptr<TMediaSettings> TMediaGraph::Settings(TPart Part, TPadSide Side) const {
    GstElement* e = nullptr;
    switch (Part) {
        case TPart::gpVideoInput: e = FImpl->VideoInput; break;
        case TPart::gpAudioInput: e = FImpl->AudioInput; break;
        case TPart::gpFileSource: e = FImpl->FileSource; break;
        case TPart::gpVideoCodec: e = FImpl->VideoCodec; break;
        case TPart::gpAudioCodec: e = FImpl->AudioCodec; break;
        case TPart::gpColorConverter: {
            // A media file without a picture loses its converter on a framework thread.
            std::lock_guard<std::mutex> lock(FImpl->Lock);
            e = FImpl->ColorConverter;
            // Referenced before Lock is released, so that NoMorePads cannot free the converter
            // while its settings are being made.
            if (e) gst_object_ref(e);
            break;
        }
    }
    if (!e) return nullptr;
    // The other parts stay in the pipeline as long as the graph lives, so they need no lock. From
    // here each part holds one extra reference, released at the end.
    if (Part != TPart::gpColorConverter) gst_object_ref(e);
    std::unique_ptr<TMediaSettings> settings;
    if (Side == TPadSide::psElement) {
        settings = TMediaSettings::TImpl::Make(G_OBJECT(e), GST_TYPE_ELEMENT);
    } else if (GstPad* pad = FirstPad(e, Side == TPadSide::psFirstInput)) {
        settings = TMediaSettings::TImpl::Make(G_OBJECT(pad), GST_TYPE_PAD);
        gst_object_unref(pad);
    }
    gst_object_unref(e);
    return settings;
}

// Writes the graph in the DOT language of Graphviz, with its elements, links, caps and states.
bool TMediaGraph::SaveDescription(const std::string& FileName) const {
    gchar* text = gst_debug_bin_to_dot_data(GST_BIN(FImpl->Pipeline), GST_DEBUG_GRAPH_SHOW_ALL);
    if (!text) return false;
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << text;
    g_free(text);
    // Flushing before the check brings out write errors, such as a full disk, that would otherwise
    // show only when the file is closed.
    return bool(out.flush());
}

}  // namespace plat
