#include "platform/devices/mediaframereader.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstring>
#include <mutex>

namespace plat {

namespace {

// How long a state change, a seek or a frame may take before the file counts as unreadable.
constexpr GstClockTime kWait = 10 * GST_SECOND;

bool InitFramework(std::string& Reason) {
    static std::once_flag once;
    static bool ok = false;
    static std::string why;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) why = err ? err->message : "the media framework could not start";
        if (err) g_error_free(err);
    });
    if (!ok) Reason = why;
    return ok;
}

// The first error message on the bus, if any.
std::string BusError(GstElement* Pipeline) {
    std::string text;
    GstBus* bus = gst_element_get_bus(Pipeline);
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (text.empty()) {
            GError* err = nullptr;
            gst_message_parse_error(m, &err, nullptr);
            if (err) text = err->message;
            if (err) g_error_free(err);
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text;
}

}  // namespace

struct TMediaFrameReader::TImpl {
    GstElement* Pipeline = nullptr;
    GstElement* Convert = nullptr;
    GstElement* Sink = nullptr;
    int64_t Duration = 0;  // 100 ns
    int64_t Frames = 0;
    int64_t TimePerFrame = 0;  // 100 ns
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;  // the frame read last, tight rows
    bool HaveFrame = false;

    ~TImpl() { Close(); }

    void Close() {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
        Pipeline = Convert = Sink = nullptr;
        HaveFrame = false;
    }

    // Links the decoder's first video pad to the converter.
    static void PadAdded(GstElement*, GstPad* Pad, gpointer Data) {
        auto* self = static_cast<TImpl*>(Data);
        GstCaps* caps = gst_pad_get_current_caps(Pad);
        if (!caps) caps = gst_pad_query_caps(Pad, nullptr);
        const bool video = caps && gst_caps_get_size(caps) > 0 &&
                           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
        if (caps) gst_caps_unref(caps);
        if (!video) return;
        GstPad* sinkPad = gst_element_get_static_pad(self->Convert, "sink");
        if (!gst_pad_is_linked(sinkPad)) gst_pad_link(Pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // Pulls the frame the pipeline has prerolled.
    bool PullFrame() {
        HaveFrame = false;
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(Sink), kWait);
        if (!sample) return false;
        GstCaps* caps = gst_sample_get_caps(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        GstMapInfo map;
        bool ok = false;
        if (caps && buffer && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int32_t w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
            const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
            const size_t row = size_t(w) * 3;
            // A buffer smaller than its caps say gives no frame rather than a read past it.
            if (w > 0 && h > 0 && stride >= row && map.size >= stride * size_t(h - 1) + row) {
                Pixels.resize(row * size_t(h));
                for (int32_t y = 0; y < h; ++y) std::memcpy(Pixels.data() + row * y, map.data + stride * y, row);
                Width = w;
                Height = h;
                if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
                    TimePerFrame = int64_t(10000000) * GST_VIDEO_INFO_FPS_D(&info) / GST_VIDEO_INFO_FPS_N(&info);
                ok = HaveFrame = true;
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return ok;
    }

    bool Seek(GstFormat Format, int64_t Position) {
        if (!Pipeline) return false;
        if (!gst_element_seek_simple(Pipeline, Format, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                     Position))
            return false;
        if (gst_element_get_state(Pipeline, nullptr, nullptr, kWait) == GST_STATE_CHANGE_FAILURE) return false;
        return PullFrame();
    }
};

TMediaFrameReader::TMediaFrameReader() : FImpl(std::make_unique<TImpl>()) {}
TMediaFrameReader::~TMediaFrameReader() = default;

bool TMediaFrameReader::Open(const std::string& FileName, std::string& Reason) {
    TImpl& d = *FImpl;
    d.Close();
    if (!InitFramework(Reason)) return false;
    d.Pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decode = gst_element_factory_make("decodebin", nullptr);
    d.Convert = gst_element_factory_make("videoconvert", nullptr);
    d.Sink = gst_element_factory_make("appsink", nullptr);
    if (!d.Pipeline || !source || !decode || !d.Convert || !d.Sink) {
        for (GstElement* e : {source, decode, d.Convert, d.Sink})
            if (e) gst_object_unref(e);
        d.Convert = d.Sink = nullptr;
        d.Close();
        Reason = "the media framework lacks its decoding elements";
        return false;
    }
    gst_bin_add_many(GST_BIN(d.Pipeline), source, decode, d.Convert, d.Sink, nullptr);
    g_object_set(source, "location", FileName.c_str(), nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
    g_object_set(d.Sink, "caps", caps, "sync", FALSE, "max-buffers", 1, nullptr);
    gst_caps_unref(caps);
    gst_element_link(source, decode);
    gst_element_link(d.Convert, d.Sink);
    g_signal_connect(decode, "pad-added", G_CALLBACK(&TImpl::PadAdded), &d);

    gst_element_set_state(d.Pipeline, GST_STATE_PAUSED);
    const GstStateChangeReturn state = gst_element_get_state(d.Pipeline, nullptr, nullptr, kWait);
    if (state != GST_STATE_CHANGE_SUCCESS || !d.PullFrame()) {
        Reason = BusError(d.Pipeline);
        if (Reason.empty()) Reason = "no video frame could be decoded";
        d.Close();
        return false;
    }
    gint64 value = 0;
    d.Duration = gst_element_query_duration(d.Pipeline, GST_FORMAT_TIME, &value) && value > 0 ? value / 100 : 0;
    // The framework's duration in frames is the time converted by the frame rate, rounded down,
    // not a count of the frames: the source is taken as one that counts in time only.
    d.Frames = d.Duration;
    return true;
}

bool TMediaFrameReader::IsOpen() const { return FImpl->Pipeline != nullptr; }
int64_t TMediaFrameReader::DurationTime() const { return FImpl->Duration; }
int64_t TMediaFrameReader::DurationFrames() const { return FImpl->Frames; }
int64_t TMediaFrameReader::AverageTimePerFrame() const { return FImpl->TimePerFrame; }
int32_t TMediaFrameReader::Width() const { return FImpl->Width; }
int32_t TMediaFrameReader::Height() const { return FImpl->Height; }

bool TMediaFrameReader::SeekTime(int64_t Time) { return FImpl->Seek(GST_FORMAT_TIME, Time * 100); }

bool TMediaFrameReader::SeekFrame(int64_t Frame) {
    TImpl& d = *FImpl;
    if (d.TimePerFrame <= 0) return false;
    return SeekTime(Frame * d.TimePerFrame + d.TimePerFrame / 2);
}

bool TMediaFrameReader::GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const {
    if (!FImpl->HaveFrame) return false;
    Pixels = FImpl->Pixels;
    Width = FImpl->Width;
    Height = FImpl->Height;
    return true;
}

}  // namespace plat
