// Video capture and media playback: the capture devices and compressors by their friendly names,
// a graph built for a capture device or a media file (optionally compressed into an AVI or ASF
// file), frames grabbed into library bitmaps, running, pausing and stopping, seeking in several
// time formats, frame steps, capture formats, inputs and tuner, and the notifications a view
// gets: a new frame posts the new-frame message, every graph event the event message.
//
// The object belongs to the thread that made it. The graph's own threads never touch it or the
// view: they only post messages, whose lParam is the graph's number (FromNotifyParam turns it
// back into the object while that graph exists, so a message that arrives after Disconnect or
// after the object was freed finds nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/stringlist.h"

namespace plat {
class TMediaFilter;
class TMediaGraph;
class TMediaSettings;
}  // namespace plat

namespace velbrin {

class TVLBitmap;
class TVLMessageTarget;
class TVLView;

enum TVLDirectShowState { gsStopped, gsPaused, gsRunning };
enum TVLTimeFormat { tfNone, tfFrame, tfSample, tfField, tfByte, tfTime };
enum TVLPropertyPages { vlpVideoInput, vlpAudioInput, vlpVideoCodec, vlpAudioCodec, vlpVideoInputSource, vlpTuner };
enum TVLPropertyPagesType { vltFilter, vltInput, vltOutput };

// The names of the capture formats' media subtypes, in table order.
inline constexpr int32_t kVLVideoSubtypeCount = 36;
extern const char* const VLVideoSubtypeNames[kVLVideoSubtypeCount];
// The analog video standards: a name and its flag bit (-1: none).
struct TVLAnalogStandard {
    const char* Name;
    int32_t Bit;
};
inline constexpr int32_t kVLAnalogStandardCount = 20;
extern const TVLAnalogStandard VLAnalogStandards[kVLAnalogStandardCount];
// The names of the standards set in Bits, each followed by a blank, the whole trimmed.
std::string VLAnalogStandardNames(uint32_t Bits);

// One capture format of the connected video input.
class TVLVideoFormat : public plat::TObject {
public:
    std::string Format;  // the subtype's name, empty when not in VLVideoSubtypeNames
    int32_t BitRate = 0;
    std::string VideoStandard;  // the supported analog standards, blank-separated
    int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0, GranularityX = 0, GranularityY = 0;
};

class TVLDirectShow : public plat::TObject {
public:
    TVLDirectShow();
    ~TVLDirectShow() override;  // Disconnect, ClearVideoFormats

    // Friendly names of the category, enumerated when the list is empty and kept afterwards.
    plat::TStringList& GetVideoInputs();
    plat::TStringList& GetAudioInputs();
    plat::TStringList& GetVideoCodecs();
    plat::TStringList& GetAudioCodecs();
    // A negative Index releases the chosen device; an Index below the list's count chooses the
    // Instance-th (from 0) device of the name at Index (none when there are not that many); an
    // Index at or beyond the count changes nothing.
    void SetVideoInput(int32_t Index, int32_t Instance);
    void SetAudioInput(int32_t Index, int32_t Instance);
    void SetVideoCodec(int32_t Index);
    void SetAudioCodec(int32_t Index);

    std::string SourceFileName;  // media file played instead of a capture device
    std::string OutputFileName;  // ".avi" or ".asf" (any case) is written; other names nothing
    bool UseSampleGrabber = false;
    bool RenderAudio = false;  // also play the media file's sound

    // Builds the graph from the choices above (parts that cannot be made are left out) and
    // fills the formats and input sources. Without any graph the object stays unconnected.
    void Connect();
    // Stops and frees the graph; the choices stay, so Connect builds the same graph again.
    void Disconnect();
    bool GetGraphCreated() const { return FGraph != nullptr; }

    // Nothing without a graph. Run and Pause return at once; Stop finishes a file being written.
    void Run();
    void Pause();
    void Stop();
    // Waits up to 100 ms for a change in progress; gsStopped without a graph.
    TVLDirectShowState State();

    // Rate > 0; GetRate 0.0 without a graph.
    void SetRate(double Rate);
    double GetRate();
    // tfTime (100-ns units), tfFrame (when the frame rate is known) and tfByte (when the source
    // tells its size in bytes) are taken; any other format leaves the current one. tfNone
    // without a graph.
    void SetXTimeFormat(TVLTimeFormat Format);
    TVLTimeFormat GetXTimeFormat() const;
    // 0 when the graph cannot convert.
    int64_t ConvertTimeFormat(int64_t Value, TVLTimeFormat Source, TVLTimeFormat Target);
    // In the current time format; 0 on failure.
    int64_t GetDuration();
    int64_t GetPosition();
    // Seeks to Position (current time format) and waits, at most 5 s, for the seek to complete.
    void SetPosition(int64_t Position);
    // True without a graph, or when the streams reached their end (a later seek or Run clears it).
    bool GetEndOfStream();
    // Shows Frames more frames and pauses (the graph queues EC_STEP_COMPLETE); false without a
    // graph or a video renderer.
    bool Step(uint32_t Frames);
    // 100-ns units: of the capture format, else of the grabbed frames; measured on the running
    // graph (at most 2 s) when neither tells it.
    int64_t GetAverageTimePerFrame();

    void FillVideoFormats();
    void ClearVideoFormats();
    // nullptr for an Index out of range.
    TVLVideoFormat* GetVideoFormats(int32_t Index);
    int32_t GetVideoFormatsCount() const { return int32_t(FVideoFormats.size()); }
    // Of the capture format; without one but with a grabber, Width and Height of its frames.
    void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& Format);
    // Asks the video input for Width x Height in Format (empty: keep the format). False, with the
    // current format kept, without a capture format interface, for a name that is not a subtype
    // this platform can map, or for a format the device cannot give.
    bool SetCurrentVideoFormat(int32_t Width, int32_t Height, const std::string& Format);
    // The video input's inputs (a V4L2 device's), and which of them is in use (0 without any).
    void FillVideoInputSources();
    plat::TStringList& GetVideoInputSources() { return FVideoInputSources; }
    int32_t GetInputSource();
    void SetInputSource(int32_t Index);
    // The tuner's channel (its frequency in tuner steps); 0 / false without a tuner.
    void SetVideoTunerChannel(int32_t Channel);
    int32_t GetVideoTunerChannel();
    bool TunerFindSignal();
    // 0..1; 0.0 when the video codec has no quality setting.
    void SetVideoCodecQuality(double Quality);
    double GetVideoCodecQuality();

    // Copies a grabbed frame (bottom-up 24-bit rows padded to 4 bytes) into Bitmap, which
    // becomes vl24RGB of the frame's size: from Buffer (at most Length bytes), or with Buffer
    // nullptr from the grabber's last frame. Nothing without a grabber that has agreed a format.
    void BufferToTVLBitmap(const uint8_t* Buffer, size_t Length, TVLBitmap* Bitmap);
    void GetSample(TVLBitmap* Bitmap) { BufferToTVLBitmap(nullptr, 0, Bitmap); }

    // Where the new-frame and event messages go: the view's window (nullptr, or a view without a
    // parent window: nowhere). Frames
    // are posted only by a graph connected while a window was set. The object stops posting to
    // a view that is being freed.
    void SetNotifyWindow(TVLView* Window, uint32_t NewFrameMessage, uint32_t EventMessage);
    uint32_t NewFrameMessage() const { return FNewFrameMessage; }
    uint32_t EventMessage() const { return FEventMessage; }
    // Pops the oldest graph event (plat::EC_COMPLETE, EC_ERRORABORT, EC_STEP_COMPLETE, ...).
    bool GetEventCode(int32_t& EventCode);

    // The settings of a part of the graph (vltFilter) or of its first input or output pin, read
    // and changed on the running graph; nullptr without a graph, without that part or pin, or
    // when it has no settings. The colour converter is the one Connect made without a codec.
    std::unique_ptr<plat::TMediaSettings> GetPropertyPages(TVLPropertyPages Pages, TVLPropertyPagesType Type);
    std::unique_ptr<plat::TMediaSettings> GetColorConverterPropertyPages();
    // Shows the settings of a filter or a pin in the GUI layer's settings dialog, whose changes
    // apply at once. False for nullptr (an object without settings) and without a dialog; with
    // CheckOnly true for an object with settings, showing nothing; else true once it was shown.
    bool ShowFilterPropertyPages(plat::TMediaSettings* Filter, bool CheckOnly);
    bool ShowPinPropertyPages(plat::TMediaSettings* Pin, bool CheckOnly);
    // Connects first when there is no graph; shows the settings of the part (or of its first
    // input or output pin) as above.
    bool ShowPropertyPages(TVLPropertyPages Pages, TVLPropertyPagesType Type, bool CheckOnly);
    // Writes a text description of the graph (elements, links, formats); nothing without one.
    void SaveGraph(const std::string& FileName);

    // The object whose current graph posted a message with this lParam; nullptr when that
    // graph is gone. Main thread.
    static TVLDirectShow* FromNotifyParam(intptr_t LParam);

private:
    plat::TStringList& Names(int Category);
    void ChooseDevice(int Category, int32_t Index, int32_t Instance);
    void PostNotify(bool Frame);
    bool Settle();
    bool FrameRate(int64_t& Num, int64_t& Den);
    bool ToNs(int64_t Value, TVLTimeFormat Format, int64_t& Ns);
    bool FromNs(int64_t Ns, TVLTimeFormat Format, int64_t& Value, bool Nearest);
    void ForgetWindow();

    plat::TStringList FAudioInputs, FVideoInputs, FVideoCodecs, FAudioCodecs, FVideoInputSources;
    std::vector<std::unique_ptr<TVLVideoFormat>> FVideoFormats;
    std::unique_ptr<plat::TMediaFilter> FVideoInput, FAudioInput, FVideoCodec, FAudioCodec;
    std::unique_ptr<plat::TMediaGraph> FGraph;
    TVLTimeFormat FTimeFormat = tfNone;

    // Read by the graph's threads.
    std::mutex FNotifyLock;
    TVLView* FNotifyView = nullptr;
    TVLMessageTarget* FNotifyTarget = nullptr;
    int32_t FNotifyHandle = -1;  // the view's bitmap-change registration
    uint32_t FNewFrameMessage = 0, FEventMessage = 0;
    intptr_t FGraphNumber = 0;  // lParam of the current graph's messages
    bool FFrameNotify = false;  // the graph posts frames
};

}  // namespace velbrin
