#include "platform/devices/mediachunkdecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/riff/riff-media.h>
#include <gst/riff/riff-read.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/mediagstinternal.h"
#include "platform/devices/mp4streamcaps.h"

namespace plat {

namespace {

// How long the format or a frame may take without progress before the file counts as unreadable.
constexpr auto kWait = std::chrono::seconds(10);
// Chunks given to the framework before the parser and decoder take them: enough to keep it busy, few to hold.
constexpr int64_t kAhead = 8;
// A frame this close after the chunk given last is reached by decoding on, even past a key frame.
constexpr int64_t kForwardReach = 12;
// The least reordering allowed for: three B-frames between two reference frames.
constexpr int64_t kLeastSpan = 3;
// Pictures kept around the frame asked for last: those before it (a step back) and after it (the
// next frames a player asks for).
constexpr int64_t kBehind = 2;
constexpr int64_t kSpare = 8;
// The key frames before the one a read started at that it goes back to for a picture the decoder
// marked damaged (see Read).
constexpr int kMostRecoveries = 3;
// The key frames tried on opening when the first frame gives no picture.
constexpr int kKeysTriedOnOpening = 8;
// The decoder's threads (see ElementAdded).
constexpr int kDecoderThreads = 3;
// The format of the first video stream of the file FileName, as the framework's demultiplexer
// Demuxer states it; nullptr, with Reason, when it cannot read it.
GstCaps* StreamCaps(const std::string& FileName, const char* Demuxer, const char* Container, std::string& Reason) {
    struct TFound {
        std::mutex M;
        GstCaps* Caps = nullptr;
    } found;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make(Demuxer, nullptr);
    if (!pipeline || !source || !demux) {
        for (GstElement* e : {pipeline, source, demux})
            if (e) gst_object_unref(gst_object_ref_sink(e));
        Reason = std::string("the media framework lacks its ") + Container + " demultiplexer";
        return nullptr;
    }
    gst_object_ref_sink(pipeline);
    gst_bin_add_many(GST_BIN(pipeline), source, demux, nullptr);
    gst_element_link(source, demux);
    g_object_set(source, "location", FileName.c_str(), nullptr);
    const auto added = +[](GstElement*, GstPad* Pad, gpointer Data) {
        auto* f = static_cast<TFound*>(Data);
        GstCaps* caps = gst_pad_get_current_caps(Pad);
        if (!caps) return;
        const bool video = MediaIsVideoCaps(caps);
        std::lock_guard<std::mutex> lock(f->M);
        if (video && !f->Caps)
            f->Caps = caps;
        else
            gst_caps_unref(caps);
    };
    g_signal_connect(demux, "pad-added", G_CALLBACK(added), &found);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    const auto start = std::chrono::steady_clock::now();
    GstCaps* caps = nullptr;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(found.M);
            std::swap(caps, found.Caps);
        }
        if (caps) break;
        const std::string error = MediaBusError(pipeline);
        {
            std::lock_guard<std::mutex> lock(found.M);  // given before the error of its stream
            std::swap(caps, found.Caps);
        }
        if (caps) break;
        if (!error.empty() || std::chrono::steady_clock::now() - start > kWait) {
            Reason = error.empty() ? "the media framework found no video stream in the file" : error;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    std::lock_guard<std::mutex> lock(found.M);  // a pad added after the loop
    if (found.Caps) gst_caps_unref(found.Caps);
    return caps;
}

// The format of an FLV file's video stream from what its tags state, as the framework's decoders
// take it; nullptr, with Reason, for a codec they are not given.
GstCaps* FLVStreamCaps(const TMediaChunkDecoder::TFLVFormat& Format, std::string& Reason) {
    switch (Format.Codec) {
        case TFLVVideoCodec::H263:
            return gst_caps_new_simple("video/x-flash-video", "flvversion", G_TYPE_INT, 1, nullptr);
        case TFLVVideoCodec::Screen: return gst_caps_new_empty_simple("video/x-flash-screen");
        case TFLVVideoCodec::VP6: return gst_caps_new_empty_simple("video/x-vp6-flash");
        case TFLVVideoCodec::VP6Alpha: return gst_caps_new_empty_simple("video/x-vp6-alpha");
        case TFLVVideoCodec::Screen2: return gst_caps_new_empty_simple("video/x-flash-screen2");
        case TFLVVideoCodec::H264: {
            if (Format.Record.empty()) break;
            GstBuffer* record = gst_buffer_new_allocate(nullptr, Format.Record.size(), nullptr);
            if (!record) break;
            gst_buffer_fill(record, 0, Format.Record.data(), Format.Record.size());
            GstCaps* caps =
                gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING,
                                    "au", "codec_data", gst_buffer_get_type(), record, nullptr);
            gst_buffer_unref(record);
            return caps;
        }
        case TFLVVideoCodec::Unknown: break;
    }
    Reason = "the media framework decodes no FLV video of codec " + std::to_string(unsigned(Format.Codec));
    return nullptr;
}

// Caps of H.264 or HEVC as an AVI file's format record gives them, with the stream's form stated:
// a decoder configuration record (its first byte 1) for frames of length-prefixed units, else frames
// of start-code units. The record's bytes are then the stream's parameter sets as start-code units
// (a writer with global headers leaves them only there): they leave the caps, where they would not
// parse as a configuration, for KeyPrefix, which goes before each key frame's data. The record's
// picture size is left out. Other formats are returned as they are.
GstCaps* StateUnitStreamFormat(GstCaps* Caps, std::vector<uint8_t>& KeyPrefix) {
    const GstStructure* s = gst_caps_get_structure(Caps, 0);
    if (!gst_structure_has_name(s, "video/x-h264") && !gst_structure_has_name(s, "video/x-h265")) return Caps;
    bool record = false;
    std::vector<uint8_t> units;
    if (const GValue* value = gst_structure_get_value(s, "codec_data");
        value && G_VALUE_TYPE(value) == gst_buffer_get_type()) {
        auto* data = static_cast<GstBuffer*>(g_value_get_boxed(value));
        units.resize(data ? gst_buffer_get_size(data) : 0);
        if (!units.empty()) units.resize(gst_buffer_extract(data, 0, units.data(), units.size()));
        record = !units.empty() && units[0] == 1;
    }
    const bool h264 = gst_structure_has_name(s, "video/x-h264");
    Caps = gst_caps_make_writable(Caps);
    // The picture's size is the stream's, as its parameter sets state it (the parser reads it from
    // them): a size the format record states otherwise (16384 x 16384 over a stream of 32 x 24) is
    // not stated to the decoder, which would refuse it.
    for (const char* field : {"width", "height"}) gst_structure_remove_field(gst_caps_get_structure(Caps, 0), field);
    if (record) {
        gst_caps_set_simple(Caps, "stream-format", G_TYPE_STRING, h264 ? "avc" : "hvc1", "alignment", G_TYPE_STRING,
                            "au", nullptr);
    } else {
        gst_structure_remove_field(gst_caps_get_structure(Caps, 0), "codec_data");
        if (units.size() > 4 && units[0] == 0 && units[1] == 0 && (units[2] == 1 || (units[2] == 0 && units[3] == 1)))
            KeyPrefix = std::move(units);
        gst_caps_set_simple(Caps, "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING, "au",
                            nullptr);
    }
    return Caps;
}

// The format of an AVI file's video stream as the framework's RIFF library maps its stream header
// and format record (as the framework's AVI demultiplexer does); nullptr, with Reason, for a codec
// it does not know.
GstCaps* AVIStreamCaps(const TMediaChunkDecoder::TAVIFormat& Format, std::string& Reason,
                       std::vector<uint8_t>& KeyPrefix) {
    gst_riff_init();  // the library's log category (made once, found again after)
    const TBitmapInfoHeader& h = Format.Header;
    gst_riff_strh strh{};
    strh.type = GST_RIFF_FCC_vids;
    strh.fcc_handler = Format.Handler;
    // A rate of 0 states none: the library would divide by it.
    strh.scale = Format.Scale != 0 ? Format.Scale : 1;
    strh.rate = Format.Rate != 0 ? Format.Rate : 1;
    gst_riff_strf_vids strf{};
    strf.size = h.biSize;
    strf.width = guint32(h.biWidth);
    strf.height = guint32(h.biHeight);
    strf.planes = h.biPlanes;
    strf.bit_cnt = h.biBitCount;
    strf.compression = h.biCompression;
    strf.image_size = h.biSizeImage;
    strf.xpels_meter = guint32(h.biXPelsPerMeter);
    strf.ypels_meter = guint32(h.biYPelsPerMeter);
    strf.num_colors = h.biClrUsed;
    strf.imp_colors = h.biClrImportant;
    GstBuffer* extra = nullptr;
    if (!Format.Extra.empty()) {
        extra = gst_buffer_new_allocate(nullptr, Format.Extra.size(), nullptr);
        if (extra) gst_buffer_fill(extra, 0, Format.Extra.data(), Format.Extra.size());
    }
    // The format record's codec, or without one the stream header's.
    guint32 codec = h.biCompression != 0 ? h.biCompression : Format.Handler;
    // HEVC under the codes writers give it beside the one the library knows it by.
    for (const char* hevc : {"HEVC", "hevc", "hev1", "HEV1", "hvc1", "HVC1"})
        if (codec == GST_MAKE_FOURCC(hevc[0], hevc[1], hevc[2], hevc[3])) codec = GST_MAKE_FOURCC('H', '2', '6', '5');
    GstCaps* caps = gst_riff_create_video_caps(codec, &strh, &strf, extra, nullptr, nullptr);
    if (extra) gst_buffer_unref(extra);
    if (!caps) {
        Reason = "the media framework does not know it";
        return nullptr;
    }
    return StateUnitStreamFormat(caps, KeyPrefix);
}

// The format of the stream as the file states it, each container its own way (the file FileName
// read again only for an MP4 file whose sample description the caller could not state); nullptr,
// with Reason, when it cannot be told.
// KeyPrefix: bytes the stream's format puts before each key frame's data (see StateUnitStreamFormat).
GstCaps* FormatCaps(const std::string& FileName, const TMediaChunkDecoder::TStreamFormat& Format, std::string& Reason,
                    std::vector<uint8_t>& KeyPrefix) {
    switch (Format.Container) {
        case TMediaChunkDecoder::TContainer::AVI: return AVIStreamCaps(Format.AVI, Reason, KeyPrefix);
        case TMediaChunkDecoder::TContainer::MP4:
            if (GstCaps* caps = MediaMP4StreamCaps(Format.MP4)) return caps;
            // A description the caller's reader could not state whole (an object type or a codec
            // not mapped here, a configuration box it lacks): the framework's demultiplexer reads it.
            return StreamCaps(FileName, "qtdemux", "MP4", Reason);
        case TMediaChunkDecoder::TContainer::FLV: return FLVStreamCaps(Format.FLV, Reason);
    }
    Reason = "the container is not known";
    return nullptr;
}

}  // namespace

struct TMediaChunkDecoder::TImpl {
    // A picture the decoder gave out in the current run, not yet placed among the frames.
    struct TOut {
        int64_t Chunk = -1;  // the ordinal of the chunk it was made of
        bool Damaged = false;
        std::vector<uint8_t> Pixels;  // empty when it was too far from the frames asked for to keep
        int32_t Width = 0, Height = 0;
    };
    // What the current run found at a frame (by ordinal, in the order frames are shown).
    struct TFound {
        // NotKept: a picture that came out while other frames were asked for, too far from them to be kept.
        enum TKind { Picture, Damaged, Uncertain, NotKept } Kind = Picture;
        int64_t Chunk = -1;
        bool FromDamaged = false;  // decoded after a damaged frame it may refer to
        std::vector<uint8_t> Pixels;
        int32_t Width = 0, Height = 0;
    };
    // The state of a chunk in the current run.
    enum : uint8_t { kNotGiven, kEntered, kOut, kMissing };

    // The chunks in file order (the order they are decoded in; a chunk's place, its ordinal, is what
    // the decoder is told): which are key frames, which the file's end cuts, which are empty (they
    // give no picture, wherever their frame is shown).
    std::vector<bool> Keys;
    std::vector<bool> Cut;
    std::vector<bool> Empty;
    std::vector<bool> AfterLoss;  // the file lost data just before the chunk
    // Chunks some run since the file was opened found damaged: they gave no picture though the
    // frames they refer to were decoded, or one the decoder marked damaged. A later run that starts
    // past them, or one that has not yet seen them settle, still knows the frames after them are
    // decoded from a damaged frame.
    std::vector<bool> Lost;
    // The file's end cuts the stream: chunks after the last one may be missing, and shown before it.
    bool Truncated = false;
    // Whether the framework made a decoder for the stream, in the last Open (kept after a failure).
    std::atomic<bool> DecoderMade{false};
    GstCaps* Mark = nullptr;  // the meta that carries a chunk's ordinal through the decoder to its picture
    int64_t Frames = 0;
    TChunkReader Reader;
    TChunkPlacer Placer;  // kept from one file to the next
    // Per chunk: where among the frames as shown the stream's own picture order puts its picture,
    // or -1 (not told, or not read yet).
    std::vector<int64_t> Places;
    GstCaps* Caps = nullptr;
    std::vector<uint8_t> KeyPrefix;   // given before each key frame's data (the stream's parameter sets)
    int64_t Step = 40 * GST_MSECOND;  // the time between two ordinals in the chunks given
    GstElement* Pipeline = nullptr;
    GstElement* Source = nullptr;
    bool Running = false;
    int64_t NextPush = 0;  // the ordinal given next
    int64_t RunEnd = 0;    // the run ends before this ordinal: the end of the stream is given there
    bool Ended = false;    // the end of the stream was given
    // Why the chunks not given give no picture: what follows "frame N " in a refusal.
    std::map<int64_t, std::string> Unread;
    // Of the whole file: how far apart in the file two chunks may lie whose pictures are shown in
    // the other order (the stream's reordering), as seen so far.
    int64_t Span = 0;

    // The current run, from the key frame RunStart (shared with the framework's threads).
    std::mutex M;
    std::condition_variable Changed;
    int64_t RunStart = 0;
    std::vector<uint8_t> State;    // per ordinal
    std::vector<bool> Flagged;     // per ordinal: its picture came out marked damaged
    std::vector<int64_t> OutAt;    // per ordinal: where among the run's pictures its own came out, or -1
    int64_t Outs = 0;              // pictures the run gave out
    int64_t Taken = -1;            // the ordinal the source gave on last: every chunk before it went through
    int64_t EnteredMax = -1;       // the ordinal the decoder was given last
    int64_t RunMaxOut = -1;        // the largest ordinal whose picture came out
    int64_t MaxToldOut = -1;       // the furthest place the stream's own order gave a picture that came out
    bool EndSeen = false;          // the end reached the end of the pipeline
    int64_t Progress = 0;          // counts every event of the run
    std::deque<TOut> Pending;      // pictures given out, in the order they are shown, not yet placed
    std::vector<int64_t> Missing;  // chunks that give no picture, ascending
    // Per group of the run (by the ordinal of its key frame, or of the run's start): the pictures
    // placed, and the frame before which every frame of the group is decided.
    std::map<int64_t, int64_t> Placed;
    std::map<int64_t, int64_t> Frontier;
    std::map<int64_t, TFound> Found;  // what the run found at the frames near those asked for
    int64_t Keep = 0;                 // pictures of frames from Keep - kBehind to Keep + kSpare are kept
    int64_t LowUnsettled = 0;         // the first chunk of the run neither given out nor missing
    // The frame read last.
    std::vector<uint8_t> Pixels;
    int32_t Width = 0, Height = 0;
    int64_t Shown = -1;  // its ordinal
    bool ShownFromDamaged = false;

    ~TImpl() { Close(); }

    void Close() {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
        Pipeline = Source = nullptr;
        if (Caps) gst_caps_unref(Caps);
        if (Mark) gst_caps_unref(Mark);
        Caps = Mark = nullptr;
        Running = false;
        Keys.clear();
        Cut.clear();
        Empty.clear();
        AfterLoss.clear();
        Lost.clear();
        Places.clear();
        Unread.clear();
        Truncated = false;
        Frames = 0;
        Span = 0;
        Shown = -1;
        std::lock_guard<std::mutex> lock(M);
        Pending.clear();
        Found.clear();
        Missing.clear();
        State.clear();
    }

    int64_t Count() const { return int64_t(Keys.size()); }

    // The reordering waited for before a chunk counts as giving no picture and a picture is placed:
    // the stream's own as far as seen, and at least a few frames (the part of the stream seen so far
    // may have shown none).
    int64_t Reach() const { return std::max<int64_t>(Span, kLeastSpan); }

    int64_t OrdinalOf(GstBuffer* Buffer) const {
        GstClockTime at = GST_BUFFER_DTS(Buffer);
        if (!GST_CLOCK_TIME_IS_VALID(at)) at = GST_BUFFER_PTS(Buffer);
        return GST_CLOCK_TIME_IS_VALID(at) ? int64_t((at + GstClockTime(Step / 2)) / GstClockTime(Step)) : -1;
    }

    // --- the framework's threads ----------------------------------------------------------------

    // After the source: the chunks the parser and the decoder are yet to take are given before
    // them (a chunk the parser takes and gives nothing of does not hold up the next).
    static GstPadProbeReturn Leaving(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        if (!(GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_BUFFER)) return GST_PAD_PROBE_OK;
        std::lock_guard<std::mutex> lock(d->M);
        d->Taken = std::max(d->Taken, d->OrdinalOf(GST_PAD_PROBE_INFO_BUFFER(Info)));
        ++d->Progress;
        d->Changed.notify_all();
        return GST_PAD_PROBE_OK;
    }

    // Before the decoder: each chunk marked with its ordinal, which the decoder carries to the
    // picture it makes of it, wherever it shows it.
    static GstPadProbeReturn Given(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        std::lock_guard<std::mutex> lock(d->M);
        if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
            const int64_t ordinal = d->OrdinalOf(buffer);
            if (ordinal >= 0 && ordinal < int64_t(d->State.size())) {
                if (d->State[size_t(ordinal)] == kNotGiven) d->State[size_t(ordinal)] = kEntered;
                d->EnteredMax = std::max(d->EnteredMax, ordinal);
                buffer = gst_buffer_make_writable(buffer);
                gst_buffer_add_reference_timestamp_meta(buffer, d->Mark, GstClockTime(ordinal), GST_CLOCK_TIME_NONE);
                GST_PAD_PROBE_INFO_DATA(Info) = buffer;
            }
        }
        ++d->Progress;
        d->Changed.notify_all();
        return GST_PAD_PROBE_OK;
    }

    // After the decoder: each picture numbered by the chunk it was made of. A picture that will
    // not be copied (damaged, far from the frames asked for, or of no chunk of the run) is placed
    // here and goes no further: turning every picture of a long group into blue-green-red would
    // cost more than decoding it.
    static GstPadProbeReturn Decoded(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
        GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(buffer, d->Mark);
        const int64_t chunk = meta ? int64_t(meta->timestamp) : -1;
        bool damaged = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
        {
            std::lock_guard<std::mutex> lock(d->M);
            damaged = damaged || (chunk >= 0 && chunk < int64_t(d->Cut.size()) && d->Cut[size_t(chunk)]);
            if (damaged || !d->InRun(chunk) || !d->Near(chunk)) {
                TOut out;
                out.Chunk = chunk;
                out.Damaged = damaged;
                d->Came(std::move(out));
                return GST_PAD_PROBE_DROP;
            }
        }
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_OFFSET(buffer) = guint64(chunk);
        GST_PAD_PROBE_INFO_DATA(Info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    static void ElementAdded(GstBin*, GstBin*, GstElement* Element, gpointer Data) {
        GstElementFactory* factory = gst_element_get_factory(Element);
        const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
        // Decoders of motion JPEG and PNG streams are the framework's picture decoders.
        if (!klass || !strstr(klass, "Decoder") || (!strstr(klass, "Video") && !strstr(klass, "Image"))) return;
        static_cast<TImpl*>(Data)->DecoderMade = true;
        // A damaged file must not stop decoding after a count of errors: its frames are refused one by one.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(Element), "max-errors"))
            g_object_set(Element, "max-errors", -1, nullptr);
        // An H.264 or HEVC picture the decoder renders into the buffer it gives out is still held
        // by the decoder while later frames refer to it (many do), and is copied into fresh memory
        // on its way out; rendered into the decoder's own, it is copied once into a buffer that
        // comes back for the next. (The framework's decoders of codecs that paint each picture
        // over the one before give none that way.)
        const GstStructure* format = gst_caps_get_structure(static_cast<TImpl*>(Data)->Caps, 0);
        if (format &&
            (gst_structure_has_name(format, "video/x-h264") || gst_structure_has_name(format, "video/x-h265")) &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(Element), "direct-rendering"))
            g_object_set(Element, "direct-rendering", FALSE, nullptr);
        // A few frame threads: each more holds a whole decoder of its own and delays the first
        // picture by a frame, and does not make a run of decoding faster, whose pictures leave the
        // decoder one after the other on one thread.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(Element), "max-threads"))
            g_object_set(Element, "max-threads", kDecoderThreads, nullptr);
        GstPad* in = gst_element_get_static_pad(Element, "sink");
        GstPad* out = gst_element_get_static_pad(Element, "src");
        if (in) gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &TImpl::Given, Data, nullptr);
        if (out) gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &TImpl::Decoded, Data, nullptr);
        if (in) gst_object_unref(in);
        if (out) gst_object_unref(out);
    }

    static GstFlowReturn NewSample(GstAppSink* Sink, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        GstSample* sample = gst_app_sink_pull_sample(Sink);
        if (!sample) return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        std::lock_guard<std::mutex> lock(d->M);
        TOut out;
        out.Chunk =
            buffer && GST_BUFFER_OFFSET(buffer) != GST_BUFFER_OFFSET_NONE ? int64_t(GST_BUFFER_OFFSET(buffer)) : -1;
        out.Damaged = !buffer || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
        // The frames asked for may have moved since the picture left the decoder: one far from them
        // now is only placed, not copied.
        if (!out.Damaged && d->Near(out.Chunk) && !MediaCopyBGRFrame(sample, out.Pixels, out.Width, out.Height))
            out.Damaged = true;
        d->Came(std::move(out));
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    // Under M: whether a picture of chunk Chunk belongs to the current run, the first of its chunk.
    bool InRun(int64_t Chunk) const {
        return Chunk >= RunStart && Chunk < int64_t(State.size()) && State[size_t(Chunk)] != kOut;
    }

    // Under M: whether the picture of chunk Chunk is near enough to the frames asked for to be copied.
    bool Near(int64_t Chunk) const {
        const int64_t reach = Reach();
        return Chunk >= Keep - kBehind - reach && Chunk <= Keep + kSpare + reach;
    }

    // Under M: a picture the decoder gave out (nothing for one not of the current run). A picture
    // made of damaged or missing data (what the decoder could conceal) is not the frame's.
    void Came(TOut Out) {
        if (InRun(Out.Chunk)) {
            if (RunMaxOut > Out.Chunk) Span = std::max(Span, RunMaxOut - Out.Chunk);
            RunMaxOut = std::max(RunMaxOut, Out.Chunk);
            State[size_t(Out.Chunk)] = kOut;
            Flagged[size_t(Out.Chunk)] = Out.Damaged;
            Lost[size_t(Out.Chunk)] = Out.Damaged;  // a chunk taken for lost whose picture came after all
            OutAt[size_t(Out.Chunk)] = Outs++;
            MaxToldOut = std::max(MaxToldOut, Places[size_t(Out.Chunk)]);
            Pending.push_back(std::move(Out));
        }
        ++Progress;
        Changed.notify_all();
    }

    static void EndOfStream(GstAppSink*, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        std::lock_guard<std::mutex> lock(d->M);
        d->EndSeen = true;
        ++d->Progress;
        d->Changed.notify_all();
    }

    // --- the caller's thread --------------------------------------------------------------------

    bool Build(std::string& Reason) {
        Pipeline = gst_pipeline_new(nullptr);
        if (Pipeline) gst_object_ref_sink(Pipeline);
        Source = gst_element_factory_make("appsrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!Pipeline || !Source || !decode || !convert || !sink) {
            for (GstElement* e : {Source, decode, convert, sink})
                if (e) gst_object_unref(gst_object_ref_sink(e));
            if (Pipeline) gst_object_unref(Pipeline);
            Pipeline = Source = nullptr;
            Reason = "the media framework lacks its decoding elements";
            return false;
        }
        gst_bin_add_many(GST_BIN(Pipeline), Source, decode, convert, sink, nullptr);
        gst_element_link(Source, decode);
        gst_element_link(convert, sink);
        // Seekable: a seek flushes the chunks it holds and the elements after it (see Start).
        g_object_set(Source, "caps", Caps, "format", GST_FORMAT_TIME, "stream-type", GST_APP_STREAM_TYPE_SEEKABLE,
                     nullptr);
        g_signal_connect(Source, "seek-data",
                         G_CALLBACK(+[](GstAppSrc*, guint64, gpointer) -> gboolean { return TRUE; }), nullptr);
        GstPad* leaving = gst_element_get_static_pad(Source, "src");
        if (leaving) {
            gst_pad_add_probe(leaving, GST_PAD_PROBE_TYPE_BUFFER, &TImpl::Leaving, this, nullptr);
            gst_object_unref(leaving);
        }
        GstCaps* bgr = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        // Not async: a flush (see Start) would make the sink lose its state and wait, in the
        // middle of the pipeline's running, for the pipeline to take it to playing again.
        g_object_set(sink, "caps", bgr, "sync", FALSE, "async", FALSE, nullptr);
        gst_caps_unref(bgr);
        GstAppSinkCallbacks callbacks{};
        callbacks.eos = &TImpl::EndOfStream;
        callbacks.new_sample = &TImpl::NewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        g_signal_connect(Pipeline, "deep-element-added", G_CALLBACK(&TImpl::ElementAdded), this);
        const auto padAdded = +[](GstElement*, GstPad* Pad, gpointer Convert) {
            GstPad* in = gst_element_get_static_pad(static_cast<GstElement*>(Convert), "sink");
            gst_pad_link(Pad, in);  // the first video stream; any other finds it linked
            gst_object_unref(in);
        };
        g_signal_connect(decode, "pad-added", G_CALLBACK(padAdded), convert);
        return true;
    }

    // Starts decoding afresh at ordinal From. A pipeline that runs is flushed: its parser and
    // decoder stay (made again, they cost more than decoding many frames); one that stopped on an
    // error, or never ran, is started anew.
    void Start(int64_t From, int64_t End = -1) {
        // The source takes the seek: it drops the chunks it holds and flushes everything after it;
        // when the seek returns, no picture of the run before is on its way.
        const bool flushed = Running && gst_element_seek(Source, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                                         GST_SEEK_TYPE_SET, From * Step, GST_SEEK_TYPE_NONE, -1);
        if (!flushed) {
            gst_element_set_state(Pipeline, GST_STATE_READY);
            gst_element_get_state(Pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        }
        MediaBusError(Pipeline);  // errors of the run before
        {
            std::lock_guard<std::mutex> lock(M);
            RunStart = From;
            State.assign(size_t(Count()), kNotGiven);
            Flagged.assign(size_t(Count()), false);
            OutAt.assign(size_t(Count()), -1);
            Outs = 0;
            Taken = EnteredMax = RunMaxOut = From - 1;
            MaxToldOut = -1;
            EndSeen = false;
            Pending.clear();
            Missing.clear();
            Found.clear();
            Placed.clear();
            Frontier.clear();
            LowUnsettled = From;
            ++Progress;
        }
        NextPush = From;
        RunEnd = End >= 0 ? std::min(End, Count()) : Count();
        Ended = false;
        Running = true;
        if (!flushed) gst_element_set_state(Pipeline, GST_STATE_PLAYING);
    }

    // Gives the decoder the chunk of ordinal NextPush; an empty chunk or one that cannot be read is
    // left out (its frame is then a gap like one the decoder cannot decode).
    void Push() {
        const int64_t ordinal = NextPush++;
        if (Empty[size_t(ordinal)]) {
            Unread[ordinal] = "is a dropped frame: its chunk holds no data";
            return;
        }
        std::vector<uint8_t> bytes;
        std::string why;
        if (!Reader(ordinal, bytes, why) || bytes.empty()) {
            Unread[ordinal] =
                "could not be decoded: " + (why.empty() ? std::string("its data could not be read") : why);
            return;
        }
        const int64_t place = Placer ? Placer(ordinal, bytes) : -1;
        if (Keys[size_t(ordinal)] && !KeyPrefix.empty())
            bytes.insert(bytes.begin(), KeyPrefix.begin(), KeyPrefix.end());
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
        if (!buffer) return;
        gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
        {
            // Stamped under M, which the probes that read the stamp on the framework's threads
            // take: the hand-over inside the source is through locks of the framework's own.
            std::lock_guard<std::mutex> lock(M);
            if (place >= 0) Places[size_t(ordinal)] = place;
            GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(ordinal * Step);
            GST_BUFFER_DURATION(buffer) = GstClockTime(Step);
            if (!Keys[size_t(ordinal)]) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        }
        gst_app_src_push_buffer(GST_APP_SRC(Source), buffer);  // takes it
    }

    // Whether decoding can start at chunk K: a key frame whose data is whole.
    bool StartsAt(int64_t K) const { return Keys[size_t(K)] && !Empty[size_t(K)] && !Cut[size_t(K)]; }

    // Whether a key frame lies after chunk From and at or before chunk To.
    bool KeyBetween(int64_t From, int64_t To) const {
        for (int64_t k = std::max<int64_t>(From + 1, 0); k <= To && k < Count(); ++k)
            if (Keys[size_t(k)]) return true;
        return false;
    }

    // The ordinal to start decoding at for frame Ordinal (in the order shown). The frames before a
    // key frame in the file are shown before it, those after it at or after it but for the few an
    // open group shows before it: a key frame less than a reordering before the frame is where its
    // picture is made from (a frame its group shows before it is refused there and read again from
    // the key frame before, see Read); else the key frame at or before the first chunk its picture
    // may be made of; the first frame when key frames are not known.
    int64_t StartFor(int64_t Ordinal) const {
        const int64_t last = std::min(Ordinal, Count() - 1);
        for (int64_t k = last; k > 0 && k > Ordinal - Reach(); --k)
            if (StartsAt(k)) return k;
        for (int64_t k = std::min(Ordinal - Reach(), last); k > 0; --k)
            if (StartsAt(k)) return k;
        return 0;
    }

    // Under M: whether chunk X, which gives no picture, may be shown on either side of the picture of
    // chunk C: only as far as the stream was seen to reorder its pictures, and never across a key
    // frame that gave its picture (the frames before one in the file are all shown before those
    // after it).
    bool EitherSide(int64_t X, int64_t C) const {
        if (Span <= 0 || X < C - Span || X > C + Span) return false;
        // A key frame the decoder gave no whole picture for settles nothing: a reference frame held
        // back until the next one may come out damaged or late.
        for (int64_t k = std::min(X, C) + 1; k <= std::max(X, C); ++k)
            if (Keys[size_t(k)] && State[size_t(k)] == kOut && !Flagged[size_t(k)]) return false;
        return true;
    }

    // Under M: whether chunk X may be one of the frames an open group shows before the run's first
    // key frame, which give no picture for want of the frames before that key frame, not for damage:
    // close enough after it, with no key frame between, and, as far as the stream's own order tells,
    // not shown after the key frame (such a frame refers to nothing before it), nor after a key
    // frame that starts a closed group (shown after every chunk before it and before every one
    // after it: where the order places it at its own ordinal).
    bool LeadsRun(int64_t X) const {
        if (RunStart <= 0 || X > RunStart + Span || KeyBetween(RunStart, X)) return false;
        const int64_t key = Places[size_t(RunStart)], told = Places[size_t(X)];
        if (key < 0) return true;
        return told >= 0 ? told < key : key > RunStart;
    }

    // Under M: whether the picture of chunk C may be made from a damaged frame: a chunk before it in
    // its group that gave no picture, or one the decoder marked damaged, or was cut, empty or unread,
    // or data the file lost between chunks of the group;
    // a group's key frame ends the search, unless C's picture came out before the key frame's (a
    // frame its open group shows before it, which refers to the group before). The frames an open
    // group shows before the run's first key frame give none for want of the frames before it, not
    // for damage.
    bool FromDamaged(int64_t C) const {
        if (Keys[size_t(C)]) return false;  // a key frame refers to no other, whichever run decoded it
        bool crossed = false;
        for (int64_t d = C - 1; d >= RunStart; --d) {
            // Data lost before a key frame belongs to the group before it.
            const bool lost = AfterLoss[size_t(d + 1)] && !Keys[size_t(d + 1)];
            if (lost || Empty[size_t(d)] || Cut[size_t(d)] || Unread.count(d) || Lost[size_t(d)]) return true;
            const bool leading = LeadsRun(d);
            if (!leading && (State[size_t(d)] == kMissing || Flagged[size_t(d)])) return true;
            if (Keys[size_t(d)]) {
                const bool before =
                    OutAt[size_t(C)] >= 0 && OutAt[size_t(d)] >= 0 && OutAt[size_t(C)] < OutAt[size_t(d)];
                if (crossed || !before) return false;
                crossed = true;
            }
        }
        return false;
    }

    // Under M: the key frame that ends the group of frame Ordinal when this run gave no whole
    // picture for it and gave none for a chunk of the group before it either (a reference frame
    // it may have taken along, see Read); 0 when there is none such.
    int64_t HeldBackBefore(int64_t Ordinal) const {
        const int64_t group = GroupOf(Ordinal), key = GroupEnd(group);
        if (key >= RunEnd || key <= RunStart || (State[size_t(key)] != kMissing && !Flagged[size_t(key)])) return 0;
        for (int64_t x = group + 1; x < key; ++x)
            if (State[size_t(x)] == kMissing && !Unread.count(x) && !Empty[size_t(x)]) return key;
        return 0;
    }

    // Under M: for the picture of chunk C, which the stream's own order places, the chunk after C
    // when a reference frame decoded before it in its group but shown after it gave no picture in
    // this run (the decoder may hold it still, see Read); 0 when there is none such.
    int64_t HeldBackFor(int64_t C) const {
        const int64_t place = Places[size_t(C)];
        if (place < 0 || C + 1 >= RunEnd) return 0;
        for (int64_t x = GroupOf(C) + 1; x < C; ++x)
            if (State[size_t(x)] == kMissing && Places[size_t(x)] > place && !Unread.count(x) && !Empty[size_t(x)])
                return C + 1;
        return 0;
    }

    // Under M: whether the decoder marked damaged a picture of a chunk from From to To of the run.
    bool FlaggedFrom(int64_t From, int64_t To) const {
        for (int64_t k = std::max<int64_t>(From, 0); k <= To && k < int64_t(Flagged.size()); ++k)
            if (Flagged[size_t(k)] && !Cut[size_t(k)]) return true;
        return false;
    }

    // Under M: marks the chunks that will give no picture, and places the pictures given out whose
    // place is known: a picture's place is the run's start, the pictures given out before it and
    // the chunks before it that give none. A chunk that gives none close enough to a picture that
    // it may be shown on either side of it leaves that picture's place uncertain.
    void Settle() {
        const int64_t reach = Reach();
        const int64_t count = Count();
        // A chunk taken for one that gives no picture whose picture came out after all.
        Missing.erase(
            std::remove_if(Missing.begin(), Missing.end(), [&](int64_t X) { return State[size_t(X)] == kOut; }),
            Missing.end());
        const int64_t upto = EndSeen ? RunEnd : std::min(count, std::max(EnteredMax, Taken) + 1);
        for (int64_t x = LowUnsettled; x < upto; ++x) {
            uint8_t& state = State[size_t(x)];
            // The parser took it and gave the decoder nothing of it (or it was not read), or the decoder
            // went past it without a picture. A picture the stream's own order shows after every one
            // that came out is still awaited (a reference frame held back behind a long run of
            // B-frames), as far as the stream may reorder beyond its place.
            const int64_t told = Places[size_t(x)];
            const bool awaited = told >= 0 && told > MaxToldOut && RunMaxOut <= std::max(told, x) + 2 * reach;
            const bool passed =
                (state == kNotGiven && x < EnteredMax) || (state == kEntered && RunMaxOut > x + 2 * reach && !awaited);
            // A run that ends early gives the end of the stream after its last chunk: the decoder
            // then gives out every picture it holds, and nothing is taken for missing before.
            if ((state == kNotGiven || state == kEntered) && (EndSeen || (passed && RunEnd == count))) {
                state = kMissing;
                // Not the frames an open group shows before the run's first key frame: they give
                // none for want of the frames before it.
                if (!LeadsRun(x)) Lost[size_t(x)] = true;
            }
            if (state == kMissing) {
                const auto at = std::lower_bound(Missing.begin(), Missing.end(), x);
                if (at == Missing.end() || *at != x) Missing.insert(at, x);
            }
        }
        while (LowUnsettled < count && (State[size_t(LowUnsettled)] == kOut || State[size_t(LowUnsettled)] == kMissing))
            ++LowUnsettled;
        // A group's pictures are placed in the order they came out; a picture of another group may
        // have come out among them (a decoder that lost a group's key frame shows its pictures
        // where it may).
        std::vector<int64_t> waiting;
        for (auto next = Pending.begin(); next != Pending.end();) {
            TOut& out = *next;
            const int64_t c = out.Chunk;
            const int64_t group = GroupOf(c);
            if ((LowUnsettled <= std::min(c + reach, count - 1) && !EndSeen) ||
                std::find(waiting.begin(), waiting.end(), group) != waiting.end()) {
                waiting.push_back(group);
                ++next;
                continue;
            }
            int64_t before = 0, either = 0;
            for (const int64_t x : Missing) {
                if (EitherSide(x, c))
                    ++either;
                else if (x < c && x >= group)
                    ++before;
            }
            // The chunks a cut took away after the last one, as near to it as the stream reorders.
            if (Truncated && Span > 0 && c + Span >= count && !ShownBeforeLater(c, group))
                either += c + Span - count + 1;
            int64_t at = group + Placed[group]++ + before;
            // The stream's own order places the picture, where it is one of its group's frames
            // and no other picture is there.
            if (Told(c, group)) {
                at = Places[size_t(c)];
                either = 0;
            }
            for (int64_t k = at; k <= at + either; ++k) {
                if (k < Keep - kBehind || k > Keep + kSpare + reach) continue;
                TFound& f = Found[k];
                if (either > 0) {
                    if (f.Chunk < 0 || f.Kind == TFound::Uncertain) f.Kind = TFound::Uncertain;
                    continue;
                }
                f.Chunk = c;
                f.Kind = out.Damaged ? TFound::Damaged : out.Pixels.empty() ? TFound::NotKept : TFound::Picture;
                f.FromDamaged = FromDamaged(c);
                f.Pixels = std::move(out.Pixels);
                f.Width = out.Width;
                f.Height = out.Height;
            }
            // Every frame of its group before it is decided: a picture shown there would have come
            // out before it.
            int64_t& frontier = Frontier[group];
            frontier = std::max(frontier, either > 0 ? at : at + 1);
            next = Pending.erase(next);
        }
    }

    // Under M: whether the stream's own order places the picture of chunk C, of the group Group:
    // among the group's frames (those before its key frame in the file are all shown before
    // those after it), where no other picture was placed.
    bool Told(int64_t C, int64_t Group) const {
        const int64_t told = Places[size_t(C)];
        if (told < Group || told >= GroupEnd(Group)) return false;
        const auto f = Found.find(told);
        return f == Found.end() || f->second.Chunk < 0 || f->second.Chunk == C;
    }

    // The chunk after the last of the group whose key frame (or the run's start) is chunk Group.
    int64_t GroupEnd(int64_t Group) const {
        int64_t end = Group + 1;
        while (end < Count() && !Keys[size_t(end)]) ++end;
        return end;
    }

    // Under M: whether a chunk the decoder was given, whose picture the stream's own order puts at
    // frame Ordinal, has neither given it nor been found to give none.
    bool AwaitedAt(int64_t Ordinal) const {
        const int64_t reach = 4 * Reach() + 8;
        for (int64_t k = std::max(Ordinal - reach, RunStart); k <= std::min(Ordinal + reach, Count() - 1); ++k)
            if (Places[size_t(k)] == Ordinal && (State[size_t(k)] == kEntered || State[size_t(k)] == kNotGiven) &&
                k <= EnteredMax)
                return true;
        return false;
    }

    // Under M: the chunk not given to the decoder (with why) whose frame Ordinal is: without
    // reordering its own; else the one such chunk near it when the stream's own order places every
    // other chunk as near elsewhere. None when that is not sure.
    std::map<int64_t, std::string>::const_iterator UnreadShownAt(int64_t Ordinal) const {
        if (Span == 0) return Unread.find(Ordinal);
        auto found = Unread.cend();
        for (int64_t k = std::max<int64_t>(Ordinal - Span, 0); k <= std::min(Ordinal + Span, Count() - 1); ++k) {
            const auto unread = Unread.find(k);
            if (unread != Unread.end() && Places[size_t(k)] < 0) {
                if (found != Unread.end()) return Unread.cend();
                found = unread;
            } else if (Places[size_t(k)] < 0 || Places[size_t(k)] == Ordinal)
                return Unread.cend();
        }
        return found;
    }

    // Under M: whether a later chunk of the group Group came out after chunk C (a reference frame shown
    // after the chunks decoded after it comes out after them).
    bool ShownBeforeLater(int64_t C, int64_t Group) const {
        for (int64_t y = C + 1; y < Count() && !(Keys[size_t(y)] && y > Group); ++y)
            if (OutAt[size_t(y)] > OutAt[size_t(C)]) return true;
        return false;
    }

    // The group of chunk X in the current run: the key frame at or before it, or the run's start.
    // The chunks of a group are the frames it shows: those before a key frame are all shown
    // before those after it.
    int64_t GroupOf(int64_t X) const {
        for (int64_t k = std::min(X, Count() - 1); k > RunStart; --k)
            if (Keys[size_t(k)]) return k;
        return RunStart;
    }

    // Under M: whether the run has decided frame Ordinal: its picture was placed, or every frame of
    // its group before the last picture placed there is, or the whole group came through (every
    // chunk of it and after it gave its picture or none, and every picture of it was placed).
    bool Decided(int64_t Ordinal) const {
        const auto f = Found.find(Ordinal);
        if (f != Found.end() && f->second.Kind != TFound::Uncertain) return true;
        if (Ordinal < RunStart) return false;
        if (EndSeen && Pending.empty()) return Ordinal < RunEnd;
        if (AwaitedAt(Ordinal)) return false;
        const int64_t group = GroupOf(Ordinal);
        const auto frontier = Frontier.find(group);
        if (frontier != Frontier.end() && Ordinal < frontier->second) return true;
        if (LowUnsettled < GroupEnd(group)) return false;
        return std::none_of(Pending.begin(), Pending.end(), [&](const TOut& O) { return GroupOf(O.Chunk) == group; });
    }

    bool Read(int64_t Index, const std::string& Frame, std::string& Reason) {
        const std::string& frame = Frame;
        if (Index < 0 || Index >= Frames) {
            Reason = frame + " is out of range";
            return false;
        }
        const int64_t ordinal = Index;
        std::unique_lock<std::mutex> lock(M);
        if (ordinal == Shown) return true;
        Keep = ordinal;
        for (auto f = Found.begin(); f != Found.end() && f->first < ordinal - kBehind;) f = Found.erase(f);
        const bool ahead = Running && ordinal >= RunStart && ordinal < RunEnd &&
                           (!Decided(ordinal) || Found.count(ordinal)) &&
                           (StartFor(ordinal) <= NextPush || ordinal - NextPush <= kForwardReach);
        if (!ahead) {
            // Found under the lock: the reordering seen changes on the framework's threads.
            const int64_t from = StartFor(ordinal);
            lock.unlock();
            Start(from);
            lock.lock();
        }
        bool retried = false, again = false, drained = false, undrained = false;
        int recoveries = 0;
        auto progress = std::chrono::steady_clock::now();
        int64_t seen = Progress;
        for (;;) {
            Settle();
            if (Decided(ordinal)) {
                const auto f = Found.find(ordinal);
                if (f != Found.end() && f->second.Kind == TFound::NotKept && !again) {
                    again = true;  // decoded again, kept this time
                    const int64_t from = StartFor(ordinal);
                    lock.unlock();
                    Start(from);
                    lock.lock();
                    continue;
                }
                const bool got = f != Found.end() && f->second.Kind == TFound::Picture;
                // Told again now: a chunk taken for one that gives no picture when this one was
                // placed may have given it since (a reference frame the decoder held back).
                if (got) f->second.FromDamaged = FromDamaged(f->second.Chunk);
                // A frame shown before the key frame decoding started at but decoded after it refers to the
                // frames before that key frame: from the key frame before.
                if (!got && !retried && RunStart > 0 && ordinal <= RunStart + 2 * Reach() + 1) {
                    retried = true;
                    const int64_t from = StartFor(RunStart - 1);
                    lock.unlock();
                    Start(from);
                    lock.lock();
                    continue;
                }
                // A decoder started at a key frame that only begins a refresh of the picture (a
                // recovery point of periodic intra refresh, not a fresh start) marks the pictures it
                // makes before the refresh is whole as damaged, and those after them refer to them:
                // from a key frame before, they are whole (a refresh may take longer than a group).
                if (recoveries < kMostRecoveries && f != Found.end() && RunStart > 0 &&
                    (f->second.Kind == TFound::Damaged || (got && f->second.FromDamaged)) &&
                    FlaggedFrom(RunStart, f->second.Chunk)) {
                    ++recoveries;
                    const int64_t from = StartFor(RunStart - 1);
                    lock.unlock();
                    Start(from);
                    lock.lock();
                    continue;
                }
                // A reference frame the decoder holds back (shown after the frames decoded after it)
                // comes out with the next reference frame: a key frame after it that gives no whole
                // picture takes it along, whole as it is. Decoded again up to that key frame, and
                // the stream ended there, the decoder gives out what it holds.
                // Likewise a picture decoded after a reference frame shown after it that gave no
                // picture yet: decoded again up to its own chunk, and the stream ended there.
                const int64_t end = !got                    ? HeldBackBefore(ordinal)
                                    : f->second.FromDamaged ? HeldBackFor(f->second.Chunk)
                                                            : 0;
                if (!drained && end > 0) {
                    drained = true;
                    const int64_t from = StartFor(ordinal);
                    lock.unlock();
                    Start(from, end);
                    lock.lock();
                    continue;
                }
                // A run ended early that gave no picture for the frame (a decoder that keeps the
                // error of a damaged frame may give out nothing more) leaves it to a run to the end.
                if (!got && RunEnd < Count() && !undrained) {
                    undrained = true;
                    const int64_t from = StartFor(ordinal);
                    lock.unlock();
                    Start(from);
                    lock.lock();
                    continue;
                }
                if (got) {
                    Pixels = f->second.Pixels;
                    Width = f->second.Width;
                    Height = f->second.Height;
                    Shown = ordinal;
                    ShownFromDamaged = f->second.FromDamaged;
                    return true;
                }
                const auto unread = f == Found.end() ? UnreadShownAt(ordinal) : Unread.end();
                if (f != Found.end() && f->second.Kind == TFound::Uncertain)
                    Reason =
                        frame +
                        " cannot be told from the frames beside it: a frame next to it in the file gave no picture";
                else if (unread != Unread.end())
                    Reason = frame + " " + unread->second;
                else if (f != Found.end())
                    Reason = frame + " is damaged or cut short: the decoder could make only part of its picture";
                else
                    Reason = frame + " could not be decoded: the decoder gave no picture for it";
                return false;
            }
            if (!Ended && NextPush - Taken <= kAhead) {
                lock.unlock();
                if (NextPush < RunEnd)
                    Push();
                else {
                    gst_app_src_end_of_stream(GST_APP_SRC(Source));
                    Ended = true;
                }
                lock.lock();
                continue;
            }
            Changed.wait_for(lock, std::chrono::milliseconds(20));
            if (Progress != seen) {
                seen = Progress;
                progress = std::chrono::steady_clock::now();
            }
            lock.unlock();
            const std::string error = MediaBusError(Pipeline);
            lock.lock();
            // Only a decoder that stops working altogether, with chunks given that it has not
            // taken, is waited for.
            if (!error.empty() || std::chrono::steady_clock::now() - progress > kWait) {
                Running = false;
                // A run ended early whose decoder could not give out what it holds (a decoder that
                // keeps the error of a damaged frame refuses to drain): the frame is read as a run
                // to the file's end finds it.
                if (RunEnd < Count() && !error.empty() && !undrained) {
                    undrained = true;
                    const int64_t from = StartFor(ordinal);
                    lock.unlock();
                    Start(from);
                    lock.lock();
                    progress = std::chrono::steady_clock::now();
                    continue;
                }
                Reason = error.empty() ? frame + " was not decoded in time" : error;
                return false;
            }
        }
    }
};

TMediaChunkDecoder::TMediaChunkDecoder() : FImpl(std::make_unique<TImpl>()) {}
TMediaChunkDecoder::~TMediaChunkDecoder() = default;

bool TMediaChunkDecoder::Open(const std::string& FileName, const TStreamFormat& Format, std::vector<TChunk> Chunks,
                              TChunkReader Reader, std::string& Reason, bool Truncated) {
    TImpl& d = *FImpl;
    d.Close();
    d.DecoderMade = false;
    if (!MediaFramesFramework(Reason)) return false;
    int64_t first = -1;
    for (size_t k = 0; k < Chunks.size(); ++k) {
        d.Keys.push_back(Chunks[k].Key);
        d.Cut.push_back(Chunks[k].Cut);
        d.Empty.push_back(Chunks[k].Empty);
        d.AfterLoss.push_back(Chunks[k].AfterLoss);
        d.Lost.push_back(false);
        d.Places.push_back(-1);
        if (first < 0 && !Chunks[k].Empty) first = int64_t(k);
    }
    if (first < 0) {
        d.Close();
        Reason = "the video stream holds no frames";
        return false;
    }
    d.Truncated = Truncated;
    d.Frames = int64_t(Chunks.size());
    d.Reader = std::move(Reader);
    d.Caps = FormatCaps(FileName, Format, Reason, d.KeyPrefix);
    d.Mark = gst_caps_new_empty_simple("timestamp/x-chunk-ordinal");
    if (!d.Caps || !d.Build(Reason)) {
        d.Close();
        return false;
    }
    int num = 0, den = 0;
    if (gst_structure_get_fraction(gst_caps_get_structure(d.Caps, 0), "framerate", &num, &den) && num > 0 && den > 0)
        d.Step = int64_t(gst_util_uint64_scale_int(GST_SECOND, den, num));
    d.Start(0);
    if (d.Read(first, "frame " + std::to_string(first), Reason)) return true;
    // A first frame the decoder gives no picture for (damaged, or its data lost) leaves the file
    // open when a key frame after it decodes: the frames lost are refused when they are read.
    int tries = 0;
    std::string why;
    for (int64_t k = first + 1; k < d.Count() && tries < kKeysTriedOnOpening && d.Running; ++k) {
        if (!d.StartsAt(k)) continue;
        ++tries;
        if (d.Read(k, "frame " + std::to_string(k), why)) return true;
    }
    d.Close();
    return false;
}

void TMediaChunkDecoder::PlaceBy(TChunkPlacer Placer) { FImpl->Placer = std::move(Placer); }

void TMediaChunkDecoder::PlaceBy(const TShownFrames& Shown) {
    std::vector<int64_t> places(Shown.Given().size());
    for (size_t k = 0; k < places.size(); ++k) places[k] = Shown.PlaceOfGiven(int64_t(k));
    PlaceBy([places = std::move(places)](int64_t Index, const std::vector<uint8_t>&) {
        return Index >= 0 && size_t(Index) < places.size() ? places[size_t(Index)] : int64_t(-1);
    });
}

bool TMediaChunkDecoder::DecoderMade() const { return FImpl->DecoderMade; }

bool TMediaChunkDecoder::IsOpen() const { return FImpl->Pipeline != nullptr; }
int64_t TMediaChunkDecoder::FrameCount() const { return FImpl->Frames; }

bool TMediaChunkDecoder::ReadFrame(int64_t Index, std::string& Reason, int64_t Named) {
    if (!IsOpen()) {
        Reason = "no media file is open";
        return false;
    }
    return FImpl->Read(Index, "frame " + std::to_string(Named < 0 ? Index : Named), Reason);
}

std::string TMediaChunkDecoder::FrameWarning() const {
    std::lock_guard<std::mutex> lock(FImpl->M);
    return FImpl->Shown >= 0 && FImpl->ShownFromDamaged ? kMediaFromDamagedReference : std::string();
}

bool TMediaChunkDecoder::GetFrame(std::vector<uint8_t>& Pixels, int32_t& Width, int32_t& Height) const {
    std::lock_guard<std::mutex> lock(FImpl->M);
    if (FImpl->Shown < 0) return false;
    Pixels = FImpl->Pixels;
    Width = FImpl->Width;
    Height = FImpl->Height;
    return true;
}

}  // namespace plat
