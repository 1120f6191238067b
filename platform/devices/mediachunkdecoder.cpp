#include "platform/devices/mediachunkdecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/devices/gstreamerbinding.h"
#include "platform/devices/mediagstinternal.h"

namespace plat {

namespace {

// How long the format or a frame may take without progress before the file counts as unreadable.
constexpr auto kWait = std::chrono::seconds(10);
// Chunks given to the framework before the decoder takes them: enough to keep it busy, few to hold.
constexpr int64_t kAhead = 8;
// A frame this close after the chunk given last is reached by decoding on, even past a key frame.
constexpr int64_t kForwardReach = 12;
// The most frames after a key frame that are shown before it and refer to the frames before it.
constexpr int64_t kLeading = 8;
// Before any frame.
constexpr int64_t kNone = INT64_MIN / 4;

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

}  // namespace

struct TMediaChunkDecoder::TImpl {
    // The chunks that hold data (their frame numbers, in file order) and which of them are key
    // frames. A chunk's place among them, its ordinal, is what the decoder is told.
    std::vector<int64_t> Data;
    std::vector<bool> Keys;
    std::vector<bool> Cut;
    GstCaps* CutMark = nullptr;  // the meta that marks a cut chunk's data through the decoder
    int64_t Frames = 0;
    TChunkReader Reader;
    GstCaps* Caps = nullptr;
    int64_t Step = 40 * GST_MSECOND;  // the time between two ordinals in the chunks given
    GstElement* Pipeline = nullptr;
    GstElement* Source = nullptr;
    bool Running = false;
    int64_t NextPush = 0;   // the ordinal given next
    int64_t StartedAt = 0;  // where decoding started
    bool Ended = false;     // the end of the stream was given
    // Chunks a parser before the decoder holds until it sees the next one (learnt when decoding
    // stalls with chunks given that the decoder did not get).
    int64_t Held = 0;
    std::map<int64_t, std::string> Unread;  // why the chunks not given could not be read

    // Shared with the framework's threads.
    std::mutex M;
    std::condition_variable Changed;
    int64_t Delay = -1;        // chunks from the one that completes a picture to its giving out
    int64_t Fed = -1;          // the ordinal the decoder was given last
    bool Draining = false;     // the decoder was given the end
    int64_t LastOut = kNone;   // the ordinal the decoder gave a picture for last
    int64_t Arrived = kNone;   // the ordinal of the picture that reached the end last
    int64_t FirstOut = kNone;  // the ordinal of the first picture since decoding started
    bool Damaged = false;      // the picture wanted came out marked as damaged
    bool EndSeen = false;      // the end reached the end of the pipeline
    int64_t Target = -1;
    bool Got = false;
    std::vector<uint8_t> Pixels;
    int32_t Width = 0, Height = 0;
    int64_t Shown = -1;  // the ordinal whose picture Pixels holds
    // The picture that came out last when it was not the one wanted (the decoder is given one
    // chunk past the one it needs, to learn whether it gave the picture): often the next one read.
    std::vector<uint8_t> Spare;
    int32_t SpareWidth = 0, SpareHeight = 0;
    int64_t SpareAt = -1;

    ~TImpl() { Close(); }

    void Close() {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
        Pipeline = Source = nullptr;
        if (Caps) gst_caps_unref(Caps);
        if (CutMark) gst_caps_unref(CutMark);
        Caps = CutMark = nullptr;
        Running = false;
        Data.clear();
        Keys.clear();
        Cut.clear();
        Frames = 0;
        Shown = -1;
        Delay = -1;
    }

    int64_t Count() const { return int64_t(Data.size()); }

    // --- the framework's threads ----------------------------------------------------------------

    // Before the decoder: the ordinal of each chunk it is given, from the time it carries.
    static GstPadProbeReturn Given(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        std::lock_guard<std::mutex> lock(d->M);
        if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_BUFFER) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
            GstClockTime at = GST_BUFFER_DTS(buffer);
            if (!GST_CLOCK_TIME_IS_VALID(at)) at = GST_BUFFER_PTS(buffer);
            d->Fed = GST_CLOCK_TIME_IS_VALID(at) ? int64_t((at + GstClockTime(d->Step / 2)) / GstClockTime(d->Step))
                                                 : d->Fed + 1;
            // The decoder carries the mark to the picture it makes of the chunk, wherever it shows it.
            if (d->Fed >= 0 && d->Fed < int64_t(d->Cut.size()) && d->Cut[size_t(d->Fed)]) {
                buffer = gst_buffer_make_writable(buffer);
                gst_buffer_add_reference_timestamp_meta(buffer, d->CutMark, GstClockTime(d->Fed), GST_CLOCK_TIME_NONE);
                GST_PAD_PROBE_INFO_DATA(Info) = buffer;
            }
        } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(Info)) == GST_EVENT_EOS) {
            // The chunks at the end that could not be given count as given: the pictures the
            // end drains out keep their numbers after them.
            d->Draining = true;
            d->Fed = std::max(d->Fed, int64_t(d->Data.size()) - 1);
        }
        d->Changed.notify_all();
        return GST_PAD_PROBE_OK;
    }

    // After the decoder: each picture numbered by the chunk given when it came out, less the
    // delay; the pictures the end drains out follow one another.
    static GstPadProbeReturn Decoded(GstPad*, GstPadProbeInfo* Info, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        std::lock_guard<std::mutex> lock(d->M);
        int64_t at = 0;
        if (d->Delay < 0 && !d->Draining) d->Delay = std::max<int64_t>(d->Fed, 0);  // the first picture is frame 0
        if (d->Draining || d->Delay < 0)
            at = std::max(d->LastOut + 1, d->Delay < 0 ? int64_t(0) : d->Fed - d->Delay + 1);
        else
            at = std::max(d->Fed - d->Delay, d->LastOut + 1);
        d->LastOut = at;
        if (d->FirstOut == kNone) d->FirstOut = at;
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(Info));
        GST_BUFFER_OFFSET(buffer) = guint64(at);
        if (gst_buffer_get_reference_timestamp_meta(buffer, d->CutMark))
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
        GST_PAD_PROBE_INFO_DATA(Info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    static void ElementAdded(GstBin*, GstBin*, GstElement* Element, gpointer Data) {
        GstElementFactory* factory = gst_element_get_factory(Element);
        const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
        // Decoders of motion JPEG and PNG streams are the framework's picture decoders.
        if (!klass || !strstr(klass, "Decoder") || (!strstr(klass, "Video") && !strstr(klass, "Image"))) return;
        // A damaged file must not stop decoding after a count of errors: its frames are refused one by one.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(Element), "max-errors"))
            g_object_set(Element, "max-errors", -1, nullptr);
        GstPad* in = gst_element_get_static_pad(Element, "sink");
        GstPad* out = gst_element_get_static_pad(Element, "src");
        if (in)
            gst_pad_add_probe(in, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                              &TImpl::Given, Data, nullptr);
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
        const int64_t at = buffer ? int64_t(GST_BUFFER_OFFSET(buffer)) : kNone;
        d->Arrived = std::max(d->Arrived, at);
        // A picture the decoder made of damaged or missing data (what it could conceal) is not the frame's.
        const bool damaged = buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
        if (at == d->Target && damaged)
            d->Damaged = true;
        else if (at == d->Target && !d->Got)
            d->Got = d->Keep(sample, at, d->Pixels, d->Width, d->Height);
        else if (!damaged && at > d->Target && d->Keep(sample, at, d->Spare, d->SpareWidth, d->SpareHeight))
            d->SpareAt = at;
        gst_sample_unref(sample);
        d->Changed.notify_all();
        return GST_FLOW_OK;
    }

    static void EndOfStream(GstAppSink*, gpointer Data) {
        auto* d = static_cast<TImpl*>(Data);
        std::lock_guard<std::mutex> lock(d->M);
        d->EndSeen = true;
        d->Changed.notify_all();
    }

    // Copies the decoded frame of Sample; false for a frame smaller than its caps say.
    bool Keep(GstSample* Sample, int64_t At, std::vector<uint8_t>& Into, int32_t& W, int32_t& H) {
        if (!MediaCopyBGRFrame(Sample, Into, W, H)) return false;
        if (&Into == &Pixels) Shown = At;
        return true;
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
        g_object_set(Source, "caps", Caps, "format", GST_FORMAT_TIME, nullptr);
        GstCaps* bgr = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        g_object_set(sink, "caps", bgr, "sync", FALSE, nullptr);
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

    // Starts decoding afresh at ordinal From.
    void Start(int64_t From) {
        gst_element_set_state(Pipeline, GST_STATE_READY);
        gst_element_get_state(Pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        MediaBusError(Pipeline);  // errors of the run before
        {
            std::lock_guard<std::mutex> lock(M);
            Fed = From - 1;
            Draining = EndSeen = Got = false;
            LastOut = Delay < 0 ? From - 1 : kNone;
            Arrived = FirstOut = kNone;
            SpareAt = -1;
        }
        NextPush = StartedAt = From;
        Ended = false;
        Running = true;
        gst_element_set_state(Pipeline, GST_STATE_PLAYING);
    }

    // Gives the decoder the chunk of ordinal NextPush; a chunk that cannot be read is left out
    // (its frame is then a gap like one the decoder cannot decode).
    void Push() {
        const int64_t ordinal = NextPush++;
        std::vector<uint8_t> bytes;
        std::string why;
        if (!Reader(Data[size_t(ordinal)], bytes, why) || bytes.empty()) {
            Unread[ordinal] = why.empty() ? "its data could not be read" : why;
            return;
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
        if (!buffer) return;
        gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = GstClockTime(ordinal * Step);
        GST_BUFFER_DURATION(buffer) = GstClockTime(Step);
        if (!Keys[size_t(ordinal)]) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        gst_app_src_push_buffer(GST_APP_SRC(Source), buffer);  // takes it
    }

    // The ordinal to start decoding at for frame Ordinal: the key frame at or before it; the
    // first frame when key frames are not known, or before the decoder's delay is. Near the end,
    // the key frame lies before the frames the end drains out of the decoder by more than the
    // frames a key frame may leave undecoded after it (shown before it, they refer to the frames
    // before it): the pictures the end drains out come without the chunks they came with, and
    // follow one another, so no frame may be missing among them.
    int64_t StartFor(int64_t Ordinal) const {
        if (Delay < 0) return 0;
        for (int64_t k = std::min(Ordinal, Count() - 1 - Delay - kLeading); k > 0; --k)
            if (Keys[size_t(k)]) return k;
        return 0;
    }

    bool Read(int64_t Index, std::string& Reason) {
        const std::string frame = "frame " + std::to_string(Index);
        if (Index < 0 || Index >= Frames) {
            Reason = frame + " is out of range";
            return false;
        }
        // An empty chunk shows the frame before it.
        const int64_t ordinal = int64_t(std::upper_bound(Data.begin(), Data.end(), Index) - Data.begin()) - 1;
        if (ordinal < 0) {
            Reason = "the file holds no picture for " + frame;
            return false;
        }
        std::unique_lock<std::mutex> lock(M);
        if (ordinal == Shown) return true;
        if (ordinal == SpareAt) {
            std::swap(Pixels, Spare);
            Width = SpareWidth;
            Height = SpareHeight;
            Shown = ordinal;
            SpareAt = -1;
            return true;
        }
        const int64_t from = StartFor(ordinal);
        const bool onward =
            Running && !EndSeen && ordinal > Arrived && (from <= NextPush || ordinal - NextPush <= kForwardReach);
        if (!onward) {
            lock.unlock();
            Start(from);
            lock.lock();
        }
        Target = ordinal;
        Got = Damaged = false;
        auto progress = std::chrono::steady_clock::now();
        int64_t fedBefore = Fed;
        for (;;) {
            if (Got) {
                Target = -1;
                return true;
            }
            const bool passed =
                Damaged || Arrived > ordinal || EndSeen || (Delay >= 0 && !Draining && Fed > ordinal + Delay);
            if (passed && !Damaged && StartedAt > 0 && (FirstOut == kNone || FirstOut > ordinal)) {
                // The frame is one of those shown before the key frame decoding started at but
                // decoded after it (they refer to the frames before it): from the key frame before.
                lock.unlock();
                Start(StartFor(StartedAt - 1));
                lock.lock();
                continue;
            }
            if (passed) {
                Target = -1;
                const auto unread = Unread.find(ordinal);
                if (unread != Unread.end())
                    Reason = frame + " could not be decoded: " + unread->second;
                else
                    Reason =
                        frame + (Damaged ? " is damaged or cut short: the decoder could make only part of its picture"
                                         : " could not be decoded");
                return false;
            }
            // Up to the chunk the picture comes out with, and one more to learn that it did not.
            const int64_t last = Delay >= 0 ? ordinal + Delay + 1 + Held : Count();
            if (!Ended && NextPush - Fed <= kAhead && NextPush <= last) {
                lock.unlock();
                if (NextPush < Count())
                    Push();
                else {
                    gst_app_src_end_of_stream(GST_APP_SRC(Source));
                    Ended = true;
                }
                lock.lock();
                continue;
            }
            const bool stalled = Changed.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout &&
                                 Fed == fedBefore && !Got && !Ended && Fed < NextPush - 1;
            if (stalled && Held < kAhead) {
                ++Held;
                continue;
            }
            if (Fed != fedBefore || Got) {
                fedBefore = Fed;
                progress = std::chrono::steady_clock::now();
            }
            lock.unlock();
            const std::string error = MediaBusError(Pipeline);
            lock.lock();
            if (!error.empty() || std::chrono::steady_clock::now() - progress > kWait) {
                Target = -1;
                Running = false;
                Reason = error.empty() ? frame + " was not decoded in time" : error;
                return false;
            }
        }
    }
};

TMediaChunkDecoder::TMediaChunkDecoder() : FImpl(std::make_unique<TImpl>()) {}
TMediaChunkDecoder::~TMediaChunkDecoder() = default;

bool TMediaChunkDecoder::Open(const std::string& FileName, std::vector<TChunk> Chunks, TChunkReader Reader,
                              std::string& Reason, TContainer Container) {
    TImpl& d = *FImpl;
    d.Close();
    if (!MediaFramesFramework(Reason)) return false;
    for (size_t k = 0; k < Chunks.size(); ++k) {
        if (Chunks[k].Empty) continue;
        d.Data.push_back(int64_t(k));
        d.Keys.push_back(Chunks[k].Key);
        d.Cut.push_back(Chunks[k].Cut);
    }
    if (d.Data.empty()) {
        Reason = "the video stream holds no frames";
        return false;
    }
    d.Frames = int64_t(Chunks.size());
    d.Reader = std::move(Reader);
    const bool mp4 = Container == TContainer::MP4;
    d.Caps = StreamCaps(FileName, mp4 ? "qtdemux" : "avidemux", mp4 ? "MP4" : "AVI", Reason);
    d.CutMark = gst_caps_new_empty_simple("timestamp/x-cut-chunk");
    if (!d.Caps || !d.Build(Reason)) {
        d.Close();
        return false;
    }
    int num = 0, den = 0;
    if (gst_structure_get_fraction(gst_caps_get_structure(d.Caps, 0), "framerate", &num, &den) && num > 0 && den > 0)
        d.Step = int64_t(gst_util_uint64_scale_int(GST_SECOND, den, num));
    d.Start(0);
    if (!d.Read(d.Data[0], Reason)) {
        d.Close();
        return false;
    }
    return true;
}

bool TMediaChunkDecoder::IsOpen() const { return FImpl->Pipeline != nullptr; }
int64_t TMediaChunkDecoder::FrameCount() const { return FImpl->Frames; }

bool TMediaChunkDecoder::ReadFrame(int64_t Index, std::string& Reason) {
    if (!IsOpen()) {
        Reason = "no media file is open";
        return false;
    }
    return FImpl->Read(Index, Reason);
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
