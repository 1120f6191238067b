/*
 * Drives one media graph at a time for playing and capturing video. Devices and codecs are chosen
 * by index beforehand, Connect builds the graph from those choices, and the playback, time, format
 * and frame calls then act on it; without a graph they do nothing or return a neutral value. Graph
 * threads report through PostNotify, which posts a message carrying the graph's number, and the
 * receiver gets the object back with FromNotifyParam. The member lock guards the notification
 * target and the number, the file-wide lock guards the map of live graphs. Time conversions go
 * through nanoseconds, with the frame rate as a fraction.
 */
#include "imaging/acquire/videograph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmessagetarget.h"
#include "imaging/core/vlnodialog.h"
#include "imaging/core/vlview.h"
#include "platform/devices/mediadevices.h"
#include "platform/devices/mediagraph.h"
#include "platform/devices/mediasettings.h"
#include "platform/devices/videoinputcontrol.h"

namespace velbrin {

// Names are matched exactly, case included. A subtype missing from this table is reported as an
// empty format, and SetCurrentVideoFormat refuses it.
const char* const VLVideoSubtypeNames[kVLVideoSubtypeCount] = {
    "CLPL", "YUYV", "IYUV",   "YVU9",   "Y411",  "Y41P",  "YUY2",     "YVYU",     "UYVY",   "Y211", "YV12", "CLJR",
    "IF09", "CPLA", "MJPG",   "TVMJ",   "WAKE",  "CFCC",  "IJPG",     "Plum",     "DVCS",   "DVSD", "MDVF", "RGB1",
    "RGB4", "RGB8", "RGB565", "RGB555", "RGB24", "RGB32", "ARGB1555", "ARGB4444", "ARGB32", "AYUV", "AI44", "IA44",
};

// The second value is a bit position in a standards mask, not the index in the table: positions 3
// and 6 have no entry. None carries -1 because it stands for no bit.
const TVLAnalogStandard VLAnalogStandards[kVLAnalogStandardCount] = {
    {"None", -1},    {"NTSC_M", 0},    {"NTSC_M_J", 1}, {"NTSC_433", 2},  {"PAL_B", 4},
    {"PAL_D", 5},    {"PAL_H", 7},     {"PAL_I", 8},    {"PAL_M", 9},     {"PAL_N", 10},
    {"PAL_60", 11},  {"SECAM_B", 12},  {"SECAM_D", 13}, {"SECAM_G", 14},  {"SECAM_H", 15},
    {"SECAM_K", 16}, {"SECAM_K1", 17}, {"SECAM_L", 18}, {"SECAM_L1", 19}, {"PAL_N_COMBO", 20},
};

// Gives the names of the set bits in table order, separated by spaces: 0x11 has bits 0 and 4 and
// gives "NTSC_M PAL_B". A mask with no known bit gives an empty string.
std::string VLAnalogStandardNames(uint32_t Bits) {
    std::string s;
    // The test for a negative bit must come first, since shifting by -1 is undefined.
    for (const TVLAnalogStandard& a : VLAnalogStandards)
        if (a.Bit >= 0 && (Bits & (1u << a.Bit))) s += std::string(a.Name) + " ";
    // Removes the space after the last name; pop_back on an empty string would be undefined.
    if (!s.empty()) s.pop_back();
    return s;
}

namespace {

// Names and ChooseDevice test the first three and take anything else as the audio codecs, so a new
// category needs a branch in both and in CategoryOf.
constexpr int kVideoInputs = 0, kAudioInputs = 1, kVideoCodecs = 2, kAudioCodecs = 3;
constexpr int32_t kSettleMs = 5000;  // longest wait for a pause or seek to complete
constexpr int64_t kNsPerUnit = 100;  // media time counts 100 ns
constexpr int64_t kNsPerSecond = 1000000000;

plat::TMediaCategory CategoryOf(int Category) {
    switch (Category) {
        case kVideoInputs: return plat::TMediaCategory::mcVideoInput;
        case kAudioInputs: return plat::TMediaCategory::mcAudioInput;
        case kVideoCodecs: return plat::TMediaCategory::mcVideoCodec;
        default: return plat::TMediaCategory::mcAudioCodec;
    }
}

bool IsSubtypeName(const std::string& Name) {
    return std::find_if(std::begin(VLVideoSubtypeNames), std::end(VLVideoSubtypeNames),
                        [&](const char* n) { return Name == n; }) != std::end(VLVideoSubtypeNames);
}

// The objects by the number of their current graph (main thread, but guarded all the same).
std::mutex gLiveLock;
// Messages carry the number rather than a pointer, so one still queued when its graph is gone
// finds no entry here instead of a dead object.
std::unordered_map<intptr_t, TVLDirectShow*> gLive;
// Incremented before use, so the first graph is number 1 and 0 can mean that there is no graph.
std::atomic<intptr_t> gLastGraphNumber{0};

}  // namespace

TVLDirectShow::TVLDirectShow() = default;

// The graph goes first, because its threads call PostNotify on this object. ForgetWindow then
// takes back the callback that the view holds with a pointer to this object.
TVLDirectShow::~TVLDirectShow() {
    Disconnect();
    ClearVideoFormats();
    ForgetWindow();
}

plat::TStringList& TVLDirectShow::Names(int Category) {
    plat::TStringList& list = Category == kVideoInputs   ? FVideoInputs
                              : Category == kAudioInputs ? FAudioInputs
                              : Category == kVideoCodecs ? FVideoCodecs
                                                         : FAudioCodecs;
    // The devices are listed on first use and then kept, so one plugged in later does not appear
    // in a filled list. An empty list is asked for again on each call.
    if (list.Count() == 0)
        for (const std::string& n : plat::MediaDeviceNames(CategoryOf(Category))) list.Add(n);
    return list;
}

plat::TStringList& TVLDirectShow::GetVideoInputs() { return Names(kVideoInputs); }
plat::TStringList& TVLDirectShow::GetAudioInputs() { return Names(kAudioInputs); }
plat::TStringList& TVLDirectShow::GetVideoCodecs() { return Names(kVideoCodecs); }
plat::TStringList& TVLDirectShow::GetAudioCodecs() { return Names(kAudioCodecs); }

// A negative index clears the choice, while one past the end of the list leaves the former choice
// as it was. The choice reaches a graph when Connect next makes its plan.
void TVLDirectShow::ChooseDevice(int Category, int32_t Index, int32_t Instance) {
    std::unique_ptr<plat::TMediaFilter>& chosen = Category == kVideoInputs   ? FVideoInput
                                                  : Category == kAudioInputs ? FAudioInput
                                                  : Category == kVideoCodecs ? FVideoCodec
                                                                             : FAudioCodec;
    if (Index < 0) {
        chosen.reset();
        return;
    }
    plat::TStringList& names = Names(Category);
    if (Index >= names.Count()) return;
    chosen = plat::BindMediaDevice(CategoryOf(Category), names[Index], Instance);
}

void TVLDirectShow::SetVideoInput(int32_t Index, int32_t Instance) { ChooseDevice(kVideoInputs, Index, Instance); }
void TVLDirectShow::SetAudioInput(int32_t Index, int32_t Instance) { ChooseDevice(kAudioInputs, Index, Instance); }
void TVLDirectShow::SetVideoCodec(int32_t Index) { ChooseDevice(kVideoCodecs, Index, 0); }
void TVLDirectShow::SetAudioCodec(int32_t Index) { ChooseDevice(kAudioCodecs, Index, 0); }

// ---------------------------------------------------------------- the graph

void TVLDirectShow::Connect() {
    // The old graph is torn down before the plan is made, so a failed build leaves no graph at
    // all.
    Disconnect();
    plat::TMediaGraphPlan plan;
    plan.VideoInput = FVideoInput.get();
    plan.AudioInput = FAudioInput.get();
    plan.VideoCodec = FVideoCodec.get();
    plan.AudioCodec = FAudioCodec.get();
    // A source name longer than 2047 bytes is cut there; the output name is passed whole.
    plan.SourceFileName = SourceFileName.substr(0, 2047);
    plan.OutputFileName = OutputFileName;
    plan.UseSampleGrabber = UseSampleGrabber;
    plan.RenderAudio = RenderAudio;
    // The number is set before the build because the graph's callbacks may run as soon as it
    // exists, and PostNotify drops news while the number is 0.
    const intptr_t number = ++gLastGraphNumber;
    {
        std::lock_guard<std::mutex> lock(FNotifyLock);
        FGraphNumber = number;
        // Decided once per graph: a window set after Connect gets the event messages, but frame
        // messages start only with the next Connect.
        FFrameNotify = FNotifyTarget != nullptr;
    }
    FGraph = plat::TMediaGraph::Build(
        plan, [this] { PostNotify(true); }, [this] { PostNotify(false); });
    // The number goes back to 0, so that late callbacks of the failed build post nothing. The
    // graph was not yet in gLive, so there is no entry to remove.
    if (!FGraph) {
        std::lock_guard<std::mutex> lock(FNotifyLock);
        FGraphNumber = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(gLiveLock);
        gLive[number] = this;
    }
    // Each new graph starts in 100 ns units, whatever format was chosen for the previous one.
    FTimeFormat = tfTime;
    FillVideoFormats();
    FillVideoInputSources();
}

// The order matters: out of the map first, so that queued messages no longer find this object,
// then number 0, so that no new ones are posted, and the graph last.
void TVLDirectShow::Disconnect() {
    if (!FGraph) return;
    {
        std::lock_guard<std::mutex> lock(gLiveLock);
        gLive.erase(FGraphNumber);
    }
    {
        std::lock_guard<std::mutex> lock(FNotifyLock);
        FGraphNumber = 0;
    }
    // Neither lock may be held here: a graph thread may be waiting for FNotifyLock in PostNotify,
    // and the graph waits for its threads to end.
    FGraph.reset();  // stops it; its threads are gone afterwards
    FTimeFormat = tfNone;
}

// Takes the LParam of a posted message. The result is null for 0 and for a graph since
// disconnected or replaced, so the message handler must expect null. The lock covers the lookup,
// not the later use of the object.
TVLDirectShow* TVLDirectShow::FromNotifyParam(intptr_t LParam) {
    if (LParam == 0) return nullptr;
    std::lock_guard<std::mutex> lock(gLiveLock);
    auto it = gLive.find(LParam);
    return it == gLive.end() ? nullptr : it->second;
}

void TVLDirectShow::PostNotify(bool Frame) {
    // On a graph thread: only hand the news on.
    std::lock_guard<std::mutex> lock(FNotifyLock);
    // Frames are dropped when the window was not there at Connect; events need just a target and a
    // live graph.
    if (!FNotifyTarget || FGraphNumber == 0 || (Frame && !FFrameNotify)) return;
    const uint32_t msg = Frame ? FNewFrameMessage : FEventMessage;
    // Posted with the lock held, so that the target cannot be cleared by the view's destruction
    // between the test and the call. A message number of 0 turns that kind of news off.
    if (msg != 0) FNotifyTarget->PostMessage(msg, 0, FGraphNumber);
}

// Safe to repeat: the fields are taken and cleared under the lock, so a second call finds no view
// and does nothing.
void TVLDirectShow::ForgetWindow() {
    TVLView* view;
    int32_t handle;
    {
        std::lock_guard<std::mutex> lock(FNotifyLock);
        view = FNotifyView;
        handle = FNotifyHandle;
        FNotifyView = nullptr;
        FNotifyTarget = nullptr;
        FNotifyHandle = -1;
    }
    // Called after the lock is released, since the callback registered with the view takes the
    // same lock. A view already destroyed has cleared FNotifyView and is not touched.
    if (view) view->RemoveBitmapChangeEvent(handle);
}

void TVLDirectShow::SetNotifyWindow(TVLView* Window, uint32_t NewFrameMessage, uint32_t EventMessage) {
    // Drops the former registration first, so that at most one view holds a callback to this
    // object.
    ForgetWindow();
    int32_t handle = -1;
    if (Window)
        handle = Window->RegisterBitmapChangeEvent([this](plat::TObject*, bool Destroying) {
            // The callback is used just to learn of the view's end; ordinary bitmap changes are
            // ignored. The handle is forgotten too, as there is no view left to give it back to.
            if (!Destroying) return;
            std::lock_guard<std::mutex> lock(FNotifyLock);
            FNotifyView = nullptr;
            FNotifyTarget = nullptr;
            FNotifyHandle = -1;
        });
    std::lock_guard<std::mutex> lock(FNotifyLock);
    FNotifyView = Window;
    FNotifyTarget = Window ? Window->MessageTarget() : nullptr;
    FNotifyHandle = handle;
    FNewFrameMessage = Window ? NewFrameMessage : 0;
    FEventMessage = Window ? EventMessage : 0;
}

bool TVLDirectShow::GetEventCode(int32_t& EventCode) { return FGraph && FGraph->GetEvent(EventCode); }

void TVLDirectShow::Run() {
    if (FGraph) FGraph->Run();
}

void TVLDirectShow::Pause() {
    if (FGraph) FGraph->Pause();
}

void TVLDirectShow::Stop() {
    if (FGraph) FGraph->Stop();
}

// Without a graph, and for any state other than running or paused, the answer is stopped.
TVLDirectShowState TVLDirectShow::State() {
    if (!FGraph) return gsStopped;
    switch (FGraph->State(100)) {
        case plat::TMediaGraphState::mgsRunning: return gsRunning;
        case plat::TMediaGraphState::mgsPaused: return gsPaused;
        default: return gsStopped;
    }
}

// Blocks for up to 5 seconds while a pause or seek completes. The callers here ignore the result:
// after a timeout they go on with what the graph then reports.
bool TVLDirectShow::Settle() { return FGraph && FGraph->WaitSettled(kSettleMs); }

// ---------------------------------------------------------------- time

void TVLDirectShow::SetRate(double Rate) {
    if (FGraph) FGraph->SetRate(Rate);
}

double TVLDirectShow::GetRate() { return FGraph ? FGraph->Rate() : 0.0; }

// Gives frames per second as Num / Den, for example 30000 / 1001, so that long positions do not
// drift. Num and Den are set only when the result is true.
bool TVLDirectShow::FrameRate(int64_t& Num, int64_t& Den) {
    if (!FGraph) return false;
    Settle();
    plat::TMediaFrameFormat f;
    // The grabber's rate is preferred; the stream's format, which gives a time per frame instead,
    // is the fallback.
    if (FGraph->GrabberFormat(f) && f.RateNum > 0 && f.RateDen > 0) {
        Num = f.RateNum;
        Den = f.RateDen;
        return true;
    }
    int32_t w, h;
    std::string subtype;
    int64_t perFrame = 0;
    if (FGraph->GetFormat(w, h, subtype, perFrame) && perFrame > 0) {
        // The time per frame counts 100 ns, so 400000 gives 10000000 / 400000, which is 25 frames
        // per second.
        Num = 10000000;
        Den = perFrame;
        return true;
    }
    return false;
}

// The caller must have checked that there is a graph, because the byte case uses it directly.
// False means that the value cannot be converted.
bool TVLDirectShow::ToNs(int64_t Value, TVLTimeFormat Format, int64_t& Ns) {
    int64_t num, den;
    switch (Format) {
        case tfTime:
            // Tested by division before multiplying, since the product itself could overflow.
            if (Value > INT64_MAX / kNsPerUnit || Value < INT64_MIN / kNsPerUnit) return false;
            Ns = Value * kNsPerUnit;
            return true;
        case tfFrame:
            if (!FrameRate(num, den)) return false;
            // The start of the frame, rounded down: frame 10 at 30000 / 1001 starts at 333666666
            // ns. Long double keeps the product from overflowing 64 bits.
            Ns = int64_t(std::floor(static_cast<long double>(Value) * den * kNsPerSecond / num));
            return true;
        case tfByte: return FGraph->Convert(plat::TMediaUnit::muBytes, Value, plat::TMediaUnit::muTime, Ns);
        default: return false;
    }
}

// The counterpart of ToNs, with the same need for a graph. Nearest matters for frames only; times
// are cut to whole 100 ns units.
bool TVLDirectShow::FromNs(int64_t Ns, TVLTimeFormat Format, int64_t& Value, bool Nearest) {
    int64_t num, den;
    switch (Format) {
        case tfTime: Value = Ns / kNsPerUnit; return true;
        case tfFrame: {
            if (!FrameRate(num, den)) return false;
            const long double frames =
                static_cast<long double>(Ns) * num / (static_cast<long double>(den) * kNsPerSecond);
            // Nearest undoes the rounding down in ToNs: 333666666 ns at 30000 / 1001 is 9.99999998
            // frames and must give 10. Without it the frame being shown is meant, so 350 ms at 25
            // frames per second, 8.75 frames, gives 8. The small addition absorbs rounding error
            // in the division.
            Value = int64_t(Nearest ? std::floor(frames + 0.5L) : std::floor(frames + 1e-9L));
            return true;
        }
        case tfByte: return FGraph->Convert(plat::TMediaUnit::muTime, Ns, plat::TMediaUnit::muBytes, Value);
        default: return false;
    }
}

// A format is taken only if the graph can answer in it: frames need a known rate, bytes a duration
// in bytes. Otherwise the former format stays, so a caller learns the outcome from GetXTimeFormat.
void TVLDirectShow::SetXTimeFormat(TVLTimeFormat Format) {
    if (!FGraph) return;
    int64_t num, den, bytes;
    bool ok = false;
    switch (Format) {
        case tfTime: ok = true; break;
        case tfFrame: ok = FrameRate(num, den); break;
        case tfByte:
            Settle();
            ok = FGraph->Duration(plat::TMediaUnit::muBytes, bytes);
            break;
        default: break;
    }
    if (ok) FTimeFormat = Format;
}

TVLTimeFormat TVLDirectShow::GetXTimeFormat() const { return FGraph ? FTimeFormat : tfNone; }

int64_t TVLDirectShow::ConvertTimeFormat(int64_t Value, TVLTimeFormat Source, TVLTimeFormat Target) {
    if (!FGraph) return 0;
    Settle();
    int64_t ns = 0, out = 0;
    // Equal formats skip the conversion, so a frame number comes back unchanged even when the
    // frame rate is unknown.
    if (Source == Target && (Source == tfTime || Source == tfFrame || Source == tfByte)) return Value;
    // A failed conversion returns 0, which cannot be told from a converted 0.
    if (!ToNs(Value, Source, ns) || !FromNs(ns, Target, out, true)) return 0;
    return out;
}

int64_t TVLDirectShow::GetDuration() {
    if (!FGraph) return 0;
    Settle();
    int64_t v = 0, out = 0;
    // Bytes are asked of the graph directly, because FromNs would go through time and could lose
    // precision.
    if (FTimeFormat == tfByte) return FGraph->Duration(plat::TMediaUnit::muBytes, v) ? v : 0;
    // Rounded to the nearest frame, so that 100 frames whose length was cut to whole nanoseconds
    // do not count as 99.
    if (!FGraph->Duration(plat::TMediaUnit::muTime, v) || !FromNs(v, FTimeFormat, out, true)) return 0;
    return out;
}

int64_t TVLDirectShow::GetPosition() {
    if (!FGraph) return 0;
    Settle();
    int64_t v = 0, out = 0;
    if (FTimeFormat == tfByte) return FGraph->Position(plat::TMediaUnit::muBytes, v) ? v : 0;
    // Rounded down, unlike the duration: a position inside a frame belongs to that frame until the
    // next one starts.
    if (!FGraph->Position(plat::TMediaUnit::muTime, v) || !FromNs(v, FTimeFormat, out, false)) return 0;
    return out;
}

void TVLDirectShow::SetPosition(int64_t Position) {
    if (!FGraph) return;
    Settle();
    bool sought = false;
    if (FTimeFormat == tfByte) {
        sought = FGraph->Seek(plat::TMediaUnit::muBytes, Position);
    } else if (FTimeFormat == tfFrame) {
        // The middle of the frame, so that timestamps rounded either way still select it.
        int64_t start = 0, next = 0;
        if (ToNs(Position, tfFrame, start) && ToNs(Position + 1, tfFrame, next))
            sought = FGraph->Seek(plat::TMediaUnit::muTime, start + (next - start) / 2);
    } else {
        int64_t ns = 0;
        sought = ToNs(Position, FTimeFormat, ns) && FGraph->Seek(plat::TMediaUnit::muTime, ns);
    }
    // BufferToTVLBitmap does not wait by itself, so a frame copied right after a seek depends on
    // this wait.
    if (sought) Settle();
}

// No graph counts as the end, so a loop that plays until the end also stops when nothing is
// connected.
bool TVLDirectShow::GetEndOfStream() { return !FGraph || FGraph->EndOfStream(); }

bool TVLDirectShow::Step(uint32_t Frames) { return FGraph && FGraph->Step(Frames); }

// The result counts 100 ns, 400000 at 25 frames per second. When no rate is known the graph is
// played to measure it, which blocks for up to about 2 seconds and moves the position.
int64_t TVLDirectShow::GetAverageTimePerFrame() {
    if (!FGraph) return 0;
    int64_t num = 0, den = 0;
    if (FrameRate(num, den)) return 10000000 * den / num;
    // Measured: the first position that differs from the first non-zero one.
    const TVLTimeFormat saved = FTimeFormat;
    FTimeFormat = tfTime;
    Run();
    int64_t start = 0, result = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int64_t ns = 0;
        if (!FGraph->Position(plat::TMediaUnit::muTime, ns)) continue;
        const int64_t pos = ns / kNsPerUnit;
        // A position of 0 is taken as not yet started, so the measurement begins at the first
        // position past it.
        if (start == 0) {
            start = pos;
        } else if (pos != start) {
            result = pos - start;
            break;
        }
    }
    // The graph is left paused, even if it was running or stopped before. If the position did not
    // change in time, the result is 0.
    Pause();
    FTimeFormat = saved;
    return result;
}

// ---------------------------------------------------------------- formats and inputs

void TVLDirectShow::ClearVideoFormats() { FVideoFormats.clear(); }

// The old entries are destroyed even when the new graph has no stream configuration, so pointers
// from GetVideoFormats do not outlive a successful Connect.
void TVLDirectShow::FillVideoFormats() {
    ClearVideoFormats();
    if (!FGraph || !FGraph->HasStreamConfig()) return;
    for (const plat::TMediaStreamCaps& c : FGraph->StreamCaps()) {
        auto f = std::make_unique<TVLVideoFormat>();
        f->Format = IsSubtypeName(c.Subtype) ? c.Subtype : "";
        f->BitRate = c.BitRate;
        f->VideoStandard = VLAnalogStandardNames(c.AnalogStandards);
        f->MinWidth = c.MinWidth;
        f->MinHeight = c.MinHeight;
        f->MaxWidth = c.MaxWidth;
        f->MaxHeight = c.MaxHeight;
        f->GranularityX = c.GranularityX;
        f->GranularityY = c.GranularityY;
        FVideoFormats.push_back(std::move(f));
    }
}

// The format stays owned by this object; an index out of range gives null.
TVLVideoFormat* TVLDirectShow::GetVideoFormats(int32_t Index) {
    if (Index < 0 || Index >= GetVideoFormatsCount()) return nullptr;
    return FVideoFormats[size_t(Index)].get();
}

// The arguments keep the caller's values when nothing is known, so they should be initialised
// before the call.
void TVLDirectShow::GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& Format) {
    if (!FGraph) return;
    Settle();
    int64_t perFrame = 0;
    std::string subtype;
    int32_t w = 0, h = 0;
    if (FGraph->GetFormat(w, h, subtype, perFrame)) {
        Width = w;
        Height = h;
        Format = IsSubtypeName(subtype) ? subtype : "";
        return;
    }
    // The grabber knows the size but gives no subtype here, so Format is left as it came in.
    plat::TMediaFrameFormat f;
    if (FGraph->GrabberFormat(f)) {
        Width = f.Width;
        Height = f.Height;
    }
}

bool TVLDirectShow::SetCurrentVideoFormat(int32_t Width, int32_t Height, const std::string& Format) {
    if (!FGraph || !FGraph->HasStreamConfig()) return false;
    // An empty name is passed on without a subtype check; an unknown one is refused before the
    // graph is touched.
    if (!Format.empty() && !IsSubtypeName(Format)) return false;
    return FGraph->SetFormat(Width, Height, Format);
}

void TVLDirectShow::FillVideoInputSources() {
    FVideoInputSources.Clear();
    if (!FGraph) return;
    for (const std::string& n : plat::VideoDeviceInputs(FGraph->VideoDevicePath())) FVideoInputSources.Add(n);
}

int32_t TVLDirectShow::GetInputSource() {
    if (!FGraph) return 0;
    // A negative answer becomes 0, so 0 can mean the first input as well as no known input.
    return std::max(plat::VideoDeviceCurrentInput(FGraph->VideoDevicePath()), 0);
}

void TVLDirectShow::SetInputSource(int32_t Index) {
    if (FGraph) plat::SetVideoDeviceInput(FGraph->VideoDevicePath(), Index);
}

void TVLDirectShow::SetVideoTunerChannel(int32_t Channel) {
    if (FGraph) plat::SetVideoDeviceChannel(FGraph->VideoDevicePath(), Channel);
}

int32_t TVLDirectShow::GetVideoTunerChannel() {
    return FGraph ? plat::VideoDeviceChannel(FGraph->VideoDevicePath()) : 0;
}

bool TVLDirectShow::TunerFindSignal() { return FGraph && plat::VideoDeviceSignal(FGraph->VideoDevicePath()); }

void TVLDirectShow::SetVideoCodecQuality(double Quality) {
    if (FGraph) FGraph->SetCodecQuality(Quality);
}

double TVLDirectShow::GetVideoCodecQuality() {
    double q = 0.0;
    return FGraph && FGraph->GetCodecQuality(q) ? q : 0.0;
}

// ---------------------------------------------------------------- frames

namespace {
// Rows of Src (bottom-up, RowLen bytes each, Size bytes in all) into Bitmap, last row first.
void CopyBottomUp(const uint8_t* Src, size_t Size, size_t RowLen, TVLBitmap& Bitmap) {
    const int32_t h = Bitmap.GetHeight();
    // The bytes of a row without its padding: a width of 5 gives 15, while a row aligned to 32
    // bits takes 16.
    const size_t pixels = size_t(Bitmap.GetWidth()) * 3;
    // A single copy works only when the bitmap has the same layout as the source: in memory, last
    // row first, with the same padding. The last scan line is then the start of the block.
    if (Bitmap.Location() == vlMemory && Bitmap.BitAlignment() == 32 && size_t(Bitmap.GetRowLen()) == RowLen) {
        std::memcpy(Bitmap.GetScanLine(h - 1), Src, std::min(Size, RowLen * size_t(h)));
        return;
    }
    for (int32_t i = 0; i < h; ++i) {
        const size_t offset = size_t(i) * RowLen;
        // A short buffer ends the copy early, and the rows it does not reach keep their former
        // content.
        if (offset >= Size) break;
        std::memcpy(Bitmap.GetScanLine(h - 1 - i), Src + offset, std::min(pixels, Size - offset));
    }
}
}  // namespace

// Converts the given buffer or, when Buffer is null, the grabber's current frame. Without a graph,
// a bitmap or a known frame format, the bitmap stays untouched.
void TVLDirectShow::BufferToTVLBitmap(const uint8_t* Buffer, size_t Length, TVLBitmap* Bitmap) {
    plat::TMediaFrameFormat f;
    if (!FGraph || !Bitmap || !FGraph->GrabberFormat(f)) return;
    if (Bitmap->Location() == vlFile) Bitmap->SetLocation(vlMemory);
    // Allocated anew only when the format or size differs, so a run of equal frames reuses the
    // same memory.
    if (Bitmap->GetPixelFormat() != vl24RGB || Bitmap->GetWidth() != f.Width || Bitmap->GetHeight() != f.Height)
        Bitmap->Allocate(f.Width, f.Height, vl24RGB);
    const size_t frameSize = f.Size();
    if (Buffer) {
        CopyBottomUp(Buffer, std::min(Length, frameSize), f.RowLen(), *Bitmap);
        return;
    }
    const size_t size = FGraph->CurrentFrameSize();
    // No frame has been grabbed yet. The bitmap may already have been resized above, but no pixels
    // are written.
    if (size == 0) return;
    // The frame can go straight into the bitmap only if its size is exactly the expected one and
    // the rows are laid out alike; otherwise it goes through a block of its own.
    const bool direct = size == frameSize && Bitmap->Location() == vlMemory &&
                        size_t(Bitmap->GetRowLen()) == f.RowLen() && Bitmap->BitAlignment() == 32;
    if (direct) {
        FGraph->CopyCurrentFrame(Bitmap->GetScanLine(f.Height - 1), frameSize);
        return;
    }
    std::vector<uint8_t> block(size);
    const size_t got = FGraph->CopyCurrentFrame(block.data(), size);
    // The copy may deliver fewer bytes than were announced, so just those received are used, and
    // no more than one frame.
    CopyBottomUp(block.data(), std::min(got, frameSize), f.RowLen(), *Bitmap);
}

// ---------------------------------------------------------------- settings and saving

std::unique_ptr<plat::TMediaSettings> TVLDirectShow::GetPropertyPages(TVLPropertyPages Pages,
                                                                      TVLPropertyPagesType Type) {
    if (!FGraph) return nullptr;
    using TPart = plat::TMediaGraph::TPart;
    const bool hasFile = !SourceFileName.empty();
    const std::string device = FGraph->VideoDevicePath();
    TPart part;
    switch (Pages) {
        case vlpVideoInput:
            // A chosen device takes precedence over the source file; with neither there are no
            // settings to show.
            if (!FVideoInput && !hasFile) return nullptr;
            part = FVideoInput ? TPart::gpVideoInput : TPart::gpFileSource;
            break;
        case vlpAudioInput:
            if (!FAudioInput && !hasFile) return nullptr;
            part = FAudioInput ? TPart::gpAudioInput : TPart::gpFileSource;
            break;
        // The codecs are not checked here: whether one has settings is left to the graph.
        case vlpVideoCodec: part = TPart::gpVideoCodec; break;
        case vlpAudioCodec: part = TPart::gpAudioCodec; break;
        case vlpVideoInputSource:
            // A V4L2 device's inputs and tuner are settings of the device itself.
            if (plat::VideoDeviceInputs(device).empty()) return nullptr;
            part = TPart::gpVideoInput;
            break;
        case vlpTuner:
            if (!plat::VideoDeviceHasTuner(device)) return nullptr;
            part = TPart::gpVideoInput;
            break;
        default: return nullptr;
    }
    using TSide = plat::TMediaGraph::TPadSide;
    // Input and output select the first pad on that side; any other type selects the element
    // itself.
    const TSide side = Type == vltInput    ? TSide::psFirstInput
                       : Type == vltOutput ? TSide::psFirstOutput
                                           : TSide::psElement;
    return FGraph->Settings(part, side);
}

std::unique_ptr<plat::TMediaSettings> TVLDirectShow::GetColorConverterPropertyPages() {
    if (!FGraph) return nullptr;
    return FGraph->Settings(plat::TMediaGraph::TPart::gpColorConverter, plat::TMediaGraph::TPadSide::psElement);
}

bool TVLDirectShow::ShowFilterPropertyPages(plat::TMediaSettings* Filter, bool CheckOnly) {
    if (!Filter) return false;
    // Answers whether there is something to show, without opening a dialog.
    if (CheckOnly) return true;
    // The dialog is a hook that may be empty, so it is tested before the call below.
    if (!plat::MediaSettingsDialog) VLRaiseNoDialog("The settings dialog");
    return plat::MediaSettingsDialog(*Filter, std::string());
}

bool TVLDirectShow::ShowPinPropertyPages(plat::TMediaSettings* Pin, bool CheckOnly) {
    return ShowFilterPropertyPages(Pin, CheckOnly);
}

bool TVLDirectShow::ShowPropertyPages(TVLPropertyPages Pages, TVLPropertyPagesType Type, bool CheckOnly) {
    // Even a mere check connects a graph when there is none, and that graph stays connected
    // afterwards.
    if (!FGraph) Connect();
    // The settings live until this call returns, so the dialog must be finished with them by then.
    // A null result makes both paths below return false.
    std::unique_ptr<plat::TMediaSettings> settings = GetPropertyPages(Pages, Type);
    return Type == vltFilter ? ShowFilterPropertyPages(settings.get(), CheckOnly)
                             : ShowPinPropertyPages(settings.get(), CheckOnly);
}

void TVLDirectShow::SaveGraph(const std::string& FileName) {
    // Without a graph no file is written, and the caller is not told.
    if (FGraph) FGraph->SaveDescription(FileName);
}

}  // namespace velbrin
