// A media graph: a capture device or a media file played through a colour converter, an optional
// compressor and frame grabber, into a file multiplexer or a null renderer. The graph raises two
// notifications on the framework's own threads (a new frame reached the grabber; an event was
// queued) and answers everything else on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/mediadevices.h"
#include "platform/devices/mediasettings.h"

namespace plat {

// Codes of the graph's events, as GetEvent answers them.
constexpr int32_t EC_COMPLETE = 0x01;       // every stream reached its end
constexpr int32_t EC_ERRORABORT = 0x03;     // an error stopped the graph
constexpr int32_t EC_CLOCK_CHANGED = 0x0D;  // the graph took another reference clock
constexpr int32_t EC_STEP_COMPLETE = 0x24;  // a frame step ended
constexpr int32_t EC_CLOCK_UNSET = 0x51;    // the reference clock went away

enum class TMediaGraphState { mgsStopped, mgsPaused, mgsRunning };
// Units of positions: nanoseconds, bytes of the source file.
enum class TMediaUnit { muTime, muBytes };

struct TMediaGraphPlan {
    const TMediaFilter* VideoInput = nullptr;
    const TMediaFilter* AudioInput = nullptr;
    const TMediaFilter* VideoCodec = nullptr;
    const TMediaFilter* AudioCodec = nullptr;
    std::string SourceFileName;  // played instead of a device when not empty
    std::string OutputFileName;  // ".avi" or ".asf" (any case) is written; others write nothing
    bool UseSampleGrabber = false;
    bool RenderAudio = false;  // plays the file's sound on the default output
};

// One capture format of the video input. Subtype is the format's four-character (or RGB) name:
// "YUY2", "IYUV", "UYVY", "YV12", "MJPG", "RGB24", ...; empty for a format without one.
// AnalogStandards holds the analog video standard bits (NTSC_M bit 0 ... PAL_N_COMBO bit 20).
struct TMediaStreamCaps {
    std::string Subtype;
    int32_t BitRate = 0;
    uint32_t AnalogStandards = 0;
    int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0, GranularityX = 0, GranularityY = 0;
};

// A frame of the grabber: bottom-up rows of 24-bit BGR pixels, each padded to 4 bytes.
struct TMediaFrameFormat {
    int32_t Width = 0, Height = 0;
    int32_t RateNum = 0, RateDen = 0;  // frames per second as a fraction; 0/0 unknown
    size_t RowLen() const { return (size_t(Width) * 3 + 3) & ~size_t(3); }
    size_t Size() const { return RowLen() * size_t(Height); }
};

class TMediaGraph {
public:
    struct TImpl;
    // Builds the graph (stopped). nullptr when the framework cannot make a graph at all; parts
    // whose elements are missing are left out. OnNewFrame and OnEvent run on framework threads
    // until the graph is freed; they must only hand the news on.
    static std::unique_ptr<TMediaGraph> Build(const TMediaGraphPlan& Plan, std::function<void()> OnNewFrame,
                                              std::function<void()> OnEvent);
    ~TMediaGraph();  // stops the graph; no notification runs after it returned
    TMediaGraph(const TMediaGraph&) = delete;
    TMediaGraph& operator=(const TMediaGraph&) = delete;

    // Asks for a state and returns at once (pausing and seeking complete in the background).
    void Run();
    void Pause();
    void Stop();
    // The state the graph is in or going to; Settled is false while it is still on its way
    // after TimeoutMs.
    TMediaGraphState State(int32_t TimeoutMs, bool* Settled = nullptr);
    // Waits up to TimeoutMs for a state change or seek to complete; false when it did not.
    bool WaitSettled(int32_t TimeoutMs);

    // Times of a media file count from its first video frame (a transport stream's clock, or a
    // file written with a start offset, starts before it); bytes count from the file's start.
    bool Duration(TMediaUnit Unit, int64_t& Value);
    bool Position(TMediaUnit Unit, int64_t& Value);
    // Seeks so that the frame at Value is the next shown; keeps the rate.
    bool Seek(TMediaUnit Unit, int64_t Value);
    bool SetRate(double Rate);  // Rate > 0
    double Rate() const;
    bool Convert(TMediaUnit From, int64_t Value, TMediaUnit To, int64_t& Result);
    // Shows the next Frames frames, then stays paused and queues EC_STEP_COMPLETE.
    bool Step(uint32_t Frames);

    // Pops the oldest queued event; false when none is queued.
    bool GetEvent(int32_t& Code);
    bool EndOfStream() const;

    // The grabber's negotiated format; false without a grabber or before any format was agreed.
    bool HasGrabber() const;
    bool GrabberFormat(TMediaFrameFormat& Format) const;
    // Size in bytes of the grabber's last frame as bottom-up padded rows (0: none yet), and its
    // copy: at most Size bytes go to Dest; answers the bytes written.
    size_t CurrentFrameSize() const;
    size_t CopyCurrentFrame(uint8_t* Dest, size_t Size) const;

    // The capture format interface of the video input (none for a media file).
    bool HasStreamConfig() const;
    std::vector<TMediaStreamCaps> StreamCaps();
    // The agreed (or asked-for) format; false without a stream config.
    bool GetFormat(int32_t& Width, int32_t& Height, std::string& Subtype, int64_t& AvgTimePerFrame);
    // Asks the input for Width x Height (0: any) in Subtype (empty: keep the current one).
    // False, changing nothing, without a stream config, for a subtype without a mapping or a
    // format the input cannot give.
    bool SetFormat(int32_t Width, int32_t Height, const std::string& Subtype);
    // The video input's device file (V4L2), empty when it has none.
    std::string VideoDevicePath() const;

    // Compression quality 0..1 of the video codec (through its quality property); false when it
    // has none.
    bool SetCodecQuality(double Quality);
    bool GetCodecQuality(double& Quality) const;

    // Roles of the graph's parts for their settings.
    enum class TPart { gpVideoInput, gpAudioInput, gpFileSource, gpVideoCodec, gpAudioCodec, gpColorConverter };
    enum class TPadSide { psElement, psFirstInput, psFirstOutput };
    // The settings of that part (or of its first input or output pad), read and changed on the
    // running graph; nullptr when the part or pad is missing or has no settings of its own. They
    // keep the part alive: once the graph is gone, changing them changes nothing that plays.
    std::unique_ptr<TMediaSettings> Settings(TPart Part, TPadSide Side) const;

    // Writes a description of the graph (its elements, links and formats) to FileName.
    bool SaveDescription(const std::string& FileName) const;

private:
    explicit TMediaGraph(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace plat
