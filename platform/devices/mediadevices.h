// Capture devices and compressors of the media framework: their friendly names by category, and
// the binding of one of them (by name and instance) for use in a media graph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum class TMediaCategory { mcVideoInput, mcAudioInput, mcVideoCodec, mcAudioCodec };

// A chosen device or compressor. Each graph built with it gets an element of its own, so one
// binding serves any number of graphs, one after the other.
class TMediaFilter {
public:
    struct TImpl;
    explicit TMediaFilter(std::unique_ptr<TImpl> Impl);
    ~TMediaFilter();
    TMediaFilter(const TMediaFilter&) = delete;
    TMediaFilter& operator=(const TMediaFilter&) = delete;

    const std::string& Name() const;
    TMediaCategory Category() const;
    const TImpl& Impl() const { return *FImpl; }

private:
    std::unique_ptr<TImpl> FImpl;
};

// Friendly names of the category, in the order the framework lists them (capture devices as the
// device monitor finds them, V4L2 cameras among them; compressors sorted by name). Empty when
// the framework is missing or finds none.
std::vector<std::string> MediaDeviceNames(TMediaCategory Category);

// The Instance-th (from 0) member of the category whose friendly name is Name; nullptr when
// there are not that many.
std::unique_ptr<TMediaFilter> BindMediaDevice(TMediaCategory Category, const std::string& Name, int32_t Instance);

// For tests and demonstrations: while on, the video inputs end with two devices named
// kTestCameraName (instance 0 shows colour bars, instance 1 a plain red picture) and the audio
// inputs with one named kTestMicrophoneName (a sine tone); graphs then play a file's sound into
// a null renderer instead of the sound card. Off at start.
inline constexpr const char* kTestCameraName = "Test Camera";
inline constexpr const char* kTestMicrophoneName = "Test Microphone";
void SetMediaTestDevices(bool On);
bool MediaTestDevices();

}  // namespace plat
