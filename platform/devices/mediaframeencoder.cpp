/*
 * Compresses raw pictures one by one through a pipeline of appsrc, videoconvert, encoder,
 * capsfilter and appsink, and gives back each compressed frame as bytes with a key-frame mark.
 * EncodersByFourCC matches the output caps of the installed encoders against a table of codes; the
 * public list and Open both use it, so they agree on the encoder behind a code. After Open, each
 * Encode pushes one picture and takes whatever is ready, which may belong to earlier pictures, and
 * Finish comes last to get the rest. Errors arise on the framework's threads and are read from the
 * bus afterwards.
 */
#include "platform/devices/mediaframeencoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/devices/mediagstinternal.h"

namespace plat {

namespace {

// How long Finish waits for each frame still inside the compressor.
constexpr GstClockTime kFinishWait = 60 * GST_SECOND;

// The four-character code of a compressed format, and the form its frames must take for an AVI
// file (a whole picture per buffer; parameter sets in the stream). Formats whose decoders need
// data beyond the bitmap header (lossless YUV coders, WMV) are left out: the writer's format
// record has no room for it.
struct TFourCCCaps {
    const char* Media;
    const char* Field;  // a version field that tells formats of one media type apart, or nullptr
    int Version;
    const char* FourCC;
    const char* Stored;  // caps the frames must have, or nullptr
};
// Choices keep pointers to these entries, which last for the whole program. Entries sharing a
// media type are told apart by version.
constexpr TFourCCCaps kFourCCs[] = {
    {"video/x-h264", nullptr, 0, "H264", "video/x-h264,stream-format=byte-stream,alignment=au"},
    {"video/x-h265", nullptr, 0, "HEVC", "video/x-h265,stream-format=byte-stream,alignment=au"},
    {"video/x-vp8", nullptr, 0, "VP80", nullptr},
    {"video/x-vp9", nullptr, 0, "VP90", nullptr},
    {"video/mpeg", "mpegversion", 4, "FMP4", "video/mpeg,mpegversion=4,systemstream=false"},
    {"video/mpeg", "mpegversion", 2, "mpg2", "video/mpeg,mpegversion=2,systemstream=false"},
    {"video/mpeg", "mpegversion", 1, "mpg1", "video/mpeg,mpegversion=1,systemstream=false"},
    {"video/x-msmpeg", "msmpegversion", 41, "MP41", nullptr},
    {"video/x-msmpeg", "msmpegversion", 42, "MP42", nullptr},
    {"video/x-msmpeg", "msmpegversion", 43, "DIV3", nullptr},
    {"video/x-h263", nullptr, 0, "H263", nullptr},
    {"video/x-flash-video", nullptr, 0, "FLV1", nullptr},
    {"video/x-dv", nullptr, 0, "dvsd", "video/x-dv,systemstream=false"},
    {"image/jpeg", nullptr, 0, "MJPG", nullptr},
    {"image/png", nullptr, 0, "MPNG", nullptr},
};

// Whether a caps structure may be the format of Entry (a version given as a list or range that
// holds it counts).
bool Matches(const GstStructure* S, const TFourCCCaps& Entry) {
    if (!gst_structure_has_name(S, Entry.Media)) return false;
    if (!Entry.Field) return true;
    const GValue* v = gst_structure_get_value(S, Entry.Field);
    // A structure that leaves the version open is not counted as a match.
    if (!v) return false;
    GValue want = G_VALUE_INIT;
    g_value_init(&want, G_TYPE_INT);
    g_value_set_int(&want, Entry.Version);
    // The wanted number is intersected with what the caps allow: a range of 1 to 2 matches the
    // entries for 1 and 2 but not the one for 4.
    const bool ok = gst_value_intersect(nullptr, v, &want);
    g_value_unset(&want);
    return ok;
}

// The entries a factory's output can be.
std::vector<const TFourCCCaps*> FormatsOf(GstElementFactory* Factory) {
    std::vector<const TFourCCCaps*> out;
    for (const GList* l = gst_element_factory_get_static_pad_templates(Factory); l; l = l->next) {
        auto* t = static_cast<GstStaticPadTemplate*>(l->data);
        if (t->direction != GST_PAD_SRC) continue;
        GstCaps* caps = gst_static_caps_get(&t->static_caps);
        for (const TFourCCCaps& e : kFourCCs) {
            bool any = false;
            for (guint i = 0; i < gst_caps_get_size(caps) && !any; ++i)
                any = Matches(gst_caps_get_structure(caps, i), e);
            if (any && std::find(out.begin(), out.end(), &e) == out.end()) out.push_back(&e);
        }
        gst_caps_unref(caps);
    }
    return out;
}

struct TEncoderChoice {
    std::string Factory, Name;
    guint Rank = 0;
    const TFourCCCaps* Format = nullptr;
};

// The preferred compressor of every code: the highest rank, then the first by name.
std::map<std::string, TEncoderChoice> EncodersByFourCC() {
    std::map<std::string, TEncoderChoice> best;
    if (!MediaFrameworkReady()) return best;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    for (GList* l = factories; l; l = l->next) {
        auto* f = GST_ELEMENT_FACTORY(l->data);
        const gchar* longName = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME);
        TEncoderChoice c;
        c.Factory = GST_OBJECT_NAME(f);
        c.Name = longName ? longName : c.Factory;
        c.Rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f));
        for (const TFourCCCaps* e : FormatsOf(f)) {
            // One factory may win several codes; each map entry gets its own copy with its own
            // format.
            c.Format = e;
            auto it = best.find(e->FourCC);
            if (it == best.end() || c.Rank > it->second.Rank || (c.Rank == it->second.Rank && c.Name < it->second.Name))
                best[e->FourCC] = c;
        }
    }
    gst_plugin_feature_list_free(factories);
    return best;
}

}  // namespace

std::vector<TMediaVideoEncoder> MediaAVIVideoEncoders() {
    std::vector<TMediaVideoEncoder> out;
    for (const auto& [code, c] : EncodersByFourCC()) out.push_back({code, c.Name});
    // The map comes ordered by code, and the stable sort keeps that order among equal names, as
    // when one compressor serves both mpg1 and mpg2.
    std::stable_sort(out.begin(), out.end(),
                     [](const TMediaVideoEncoder& A, const TMediaVideoEncoder& B) { return A.Name < B.Name; });
    return out;
}

struct TMediaFrameEncoder::TImpl {
    GstElement* Pipeline = nullptr;  // owned
    // Borrowed: the pipeline's bin owns both, so they are valid only as long as Pipeline is.
    GstElement *Source = nullptr, *Sink = nullptr;
    int32_t Width = 0, Height = 0;
    uint32_t Rate = 0, Scale = 0;
    uint64_t Frames = 0;
    bool Ended = false;

    ~TImpl() {
        if (Pipeline) {
            // Stops the streaming threads before the last reference goes; an element must not be
            // freed while running.
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }

    std::string BusError() const { return MediaBusError(Pipeline); }

    // Moves the compressed frames that are ready (waiting up to Wait for each) into Out.
    void Collect(GstClockTime Wait, std::vector<TFrame>& Out) {
        // The pull ends empty-handed on a timeout or at the end of the stream, and the wait begins
        // anew for each frame.
        while (GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(Sink), Wait)) {
            if (GstBuffer* b = gst_sample_get_buffer(s)) {
                TFrame f;
                f.Key = !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
                f.Bytes.resize(gst_buffer_get_size(b));
                gst_buffer_extract(b, 0, f.Bytes.data(), f.Bytes.size());
                Out.push_back(std::move(f));
            }
            gst_sample_unref(s);
        }
    }
};

TMediaFrameEncoder::TMediaFrameEncoder(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}
TMediaFrameEncoder::~TMediaFrameEncoder() = default;

std::unique_ptr<TMediaFrameEncoder> TMediaFrameEncoder::Open(const std::string& FourCC, int32_t Width, int32_t Height,
                                                             uint32_t Rate, uint32_t Scale, std::string& Why) {
    // Rate is a divisor in Encode's time stamps, so zero must not get past here.
    if (Width <= 0 || Height <= 0 || Rate == 0 || Scale == 0) {
        Why = "the frame size or rate is invalid";
        return nullptr;
    }
    const std::map<std::string, TEncoderChoice> encoders = EncodersByFourCC();
    const auto it = encoders.find(FourCC);
    if (it == encoders.end()) {
        Why = "no compressor of \"" + FourCC + "\" is installed";
        return nullptr;
    }
    auto impl = std::make_unique<TImpl>();
    impl->Width = Width;
    impl->Height = Height;
    impl->Rate = Rate;
    impl->Scale = Scale;
    impl->Pipeline = gst_pipeline_new("FrameEncoder");
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* encoder = gst_element_factory_make(it->second.Factory.c_str(), nullptr);
    GstElement* stored = gst_element_factory_make("capsfilter", nullptr);
    impl->Source = gst_element_factory_make("appsrc", nullptr);
    impl->Sink = gst_element_factory_make("appsink", nullptr);
    // Added before the check below, so that the pipeline owns those that were made and frees them
    // when one is missing.
    for (GstElement* e : {impl->Source, convert, encoder, stored, impl->Sink})
        if (e) gst_bin_add(GST_BIN(impl->Pipeline), e);
    if (!impl->Source || !convert || !encoder || !stored || !impl->Sink) {
        Why = "the compressor \"" + it->second.Factory + "\" could not be made";
        return nullptr;
    }
    // Bare bytes from appsrc carry no format: these caps tell the converter and encoder the size,
    // pixel order and rate, such as 30000/1001.
    GstCaps* raw =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, Width, "height",
                            G_TYPE_INT, Height, "framerate", gst_fraction_get_type(), gint(Rate), gint(Scale), nullptr);
    // Frames wait in the source's queue while the compressor is busy, at most 64 MiB of them.
    g_object_set(impl->Source, "caps", raw, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes", guint64(64) << 20,
                 nullptr);
    gst_caps_unref(raw);
    if (const char* s = it->second.Format->Stored) {
        GstCaps* caps = gst_caps_from_string(s);
        g_object_set(stored, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    // Frames are handed out as soon as they are ready; synchronised to the clock, compression
    // would run no faster than playback.
    g_object_set(impl->Sink, "sync", FALSE, nullptr);
    if (!gst_element_link_many(impl->Source, convert, encoder, stored, impl->Sink, nullptr)) {
        Why = "the compressor \"" + it->second.Factory + "\" cannot take these frames";
        return nullptr;
    }
    // Starting goes on in the background, so only an immediate failure shows here; later ones
    // reach the bus and are reported by Encode or Finish.
    if (gst_element_set_state(impl->Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Why = impl->BusError();
        if (Why.empty()) Why = "the compressor \"" + it->second.Factory + "\" could not start";
        return nullptr;
    }
    return std::unique_ptr<TMediaFrameEncoder>(new TMediaFrameEncoder(std::move(impl)));
}

bool TMediaFrameEncoder::Encode(const uint8_t* Rows, size_t RowLen, std::vector<TFrame>& Out, std::string& Why) {
    TImpl& m = *FImpl;
    // Rows in the buffer are padded to a multiple of 4, the layout the framework takes for BGR: a
    // width of 5 gives 15 bytes and a stride of 16.
    const size_t stride = (size_t(m.Width) * 3 + 3) & ~size_t(3);
    if (m.Ended || !Rows || RowLen < size_t(m.Width) * 3) {
        Why = "the compressor takes no more frames";
        return false;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, stride * size_t(m.Height), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int32_t y = 0; y < m.Height; ++y) {
        std::memcpy(map.data + stride * size_t(y), Rows + RowLen * size_t(y), size_t(m.Width) * 3);
        std::memset(map.data + stride * size_t(y) + size_t(m.Width) * 3, 0, stride - size_t(m.Width) * 3);
    }
    gst_buffer_unmap(buffer, &map);
    // Worked out from the frame count rather than by adding durations, so rounding does not build
    // up: at 30 frames per second frame 3 lies at 100000000 ns, while three durations of 33333333
    // ns make 99999999.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(m.Frames, GST_SECOND * m.Scale, m.Rate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND * m.Scale, m.Rate);
    ++m.Frames;
    // The push takes over the buffer even when it fails, so it is not released here. It blocks
    // while the source's queue is full.
    if (gst_app_src_push_buffer(GST_APP_SRC(m.Source), buffer) != GST_FLOW_OK) {
        Why = m.BusError();
        if (Why.empty()) Why = "the compressor took no frame";
        return false;
    }
    m.Collect(0, Out);
    // An error may stem from an earlier picture; frames collected before it stay in Out.
    Why = m.BusError();
    return Why.empty();
}

bool TMediaFrameEncoder::Finish(std::vector<TFrame>& Out, std::string& Why) {
    TImpl& m = *FImpl;
    if (m.Ended) return true;
    m.Ended = true;
    // The end of the stream makes the compressor give out the frames it holds back.
    gst_app_src_end_of_stream(GST_APP_SRC(m.Source));
    while (!gst_app_sink_is_eos(GST_APP_SINK(m.Sink))) {
        const size_t before = Out.size();
        m.Collect(kFinishWait, Out);
        Why = m.BusError();
        if (!Why.empty()) return false;
        // Collect returns both at the end of the stream and after a wait without a frame. Only no
        // new frame together with no end means a stall; if some came, the loop waits again.
        if (Out.size() == before && !gst_app_sink_is_eos(GST_APP_SINK(m.Sink))) {
            Why = "the compressor did not finish its frames";
            return false;
        }
    }
    return true;
}

}  // namespace plat
