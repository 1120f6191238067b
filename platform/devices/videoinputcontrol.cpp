/*
 * Queries and controls a V4L2 capture device through ioctl calls. Each public function opens its
 * own TDeviceFile, sends one or two requests and closes the descriptor on return, so no state is
 * kept between calls. A failed open makes Ioctl return false, which the functions turn into an
 * empty list, -1, 0 or false.
 */
#include "platform/devices/videoinputcontrol.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

class TDeviceFile {
public:
    // O_NONBLOCK keeps the descriptor from blocking, and O_CLOEXEC keeps it from leaking into
    // programs this process starts.
    explicit TDeviceFile(const std::string& Path)
        : FFd(Path.empty() ? -1 : ::open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
    ~TDeviceFile() {
        if (FFd >= 0) ::close(FFd);
    }
    // A copy would close the same descriptor twice.
    TDeviceFile(const TDeviceFile&) = delete;
    TDeviceFile& operator=(const TDeviceFile&) = delete;
    bool Ok() const { return FFd >= 0; }
    template <typename T>
    bool Ioctl(unsigned long Request, T& Arg) const {
        if (FFd < 0) return false;
        int r;
        // A signal can interrupt the request before it is done, so EINTR repeats it; any other
        // error ends the loop and gives false.
        do r = ::ioctl(FFd, Request, &Arg);
        while (r < 0 && errno == EINTR);
        return r == 0;
    }

private:
    int FFd;
};

struct TStandardBit {
    v4l2_std_id Std;
    int Bit;
};
// Pairs a driver's standard flag with the bit number AnalogStandards reports; bit 3 is not used.
constexpr TStandardBit kStandards[] = {
    {V4L2_STD_NTSC_M, 0},    {V4L2_STD_NTSC_M_JP, 1}, {V4L2_STD_NTSC_443, 2},  {V4L2_STD_PAL_B, 4},
    {V4L2_STD_PAL_D, 5},     {V4L2_STD_PAL_G, 6},     {V4L2_STD_PAL_H, 7},     {V4L2_STD_PAL_I, 8},
    {V4L2_STD_PAL_M, 9},     {V4L2_STD_PAL_N, 10},    {V4L2_STD_PAL_60, 11},   {V4L2_STD_SECAM_B, 12},
    {V4L2_STD_SECAM_D, 13},  {V4L2_STD_SECAM_G, 14},  {V4L2_STD_SECAM_H, 15},  {V4L2_STD_SECAM_K, 16},
    {V4L2_STD_SECAM_K1, 17}, {V4L2_STD_SECAM_L, 18},  {V4L2_STD_SECAM_LC, 19}, {V4L2_STD_PAL_Nc, 20},
};

}  // namespace

std::vector<std::string> VideoDeviceInputs(const std::string& DevicePath) {
    std::vector<std::string> names;
    TDeviceFile f(DevicePath);
    // Indexes run from 0 until the driver refuses one; the limit of 256 ends the loop even if it
    // never does.
    for (uint32_t i = 0; f.Ok() && i < 256; ++i) {
        v4l2_input in{};
        in.index = i;
        if (!f.Ioctl(VIDIOC_ENUMINPUT, in)) break;
        // strnlen stops at the array's end should the name fill it without a zero byte.
        names.emplace_back(reinterpret_cast<const char*>(in.name),
                           strnlen(reinterpret_cast<const char*>(in.name), sizeof in.name));
    }
    return names;
}

int32_t VideoDeviceCurrentInput(const std::string& DevicePath) {
    TDeviceFile f(DevicePath);
    int index = -1;
    return f.Ioctl(VIDIOC_G_INPUT, index) ? index : -1;
}

bool SetVideoDeviceInput(const std::string& DevicePath, int32_t Index) {
    TDeviceFile f(DevicePath);
    int index = Index;
    // A negative index is refused before the device is asked.
    return Index >= 0 && f.Ioctl(VIDIOC_S_INPUT, index);
}

uint32_t AnalogStandards(const std::string& DevicePath) {
    TDeviceFile f(DevicePath);
    int index = 0;
    // The standards belong to an input, so the current one is found first and then its record is
    // read. An input with NTSC_M and PAL_B gives bits 0 and 4, that is 17.
    if (!f.Ioctl(VIDIOC_G_INPUT, index)) return 0;
    v4l2_input in{};
    in.index = uint32_t(index);
    if (!f.Ioctl(VIDIOC_ENUMINPUT, in)) return 0;
    uint32_t bits = 0;
    for (const TStandardBit& s : kStandards)
        if (in.std & s.Std) bits |= 1u << s.Bit;
    return bits;
}

bool VideoDeviceHasTuner(const std::string& DevicePath) {
    TDeviceFile f(DevicePath);
    // The zeroed record has index 0, which selects the first tuner.
    v4l2_tuner t{};
    return f.Ioctl(VIDIOC_G_TUNER, t);
}

bool SetVideoDeviceChannel(const std::string& DevicePath, int32_t Channel) {
    TDeviceFile f(DevicePath);
    v4l2_frequency q{};
    q.tuner = 0;
    q.type = V4L2_TUNER_ANALOG_TV;
    q.frequency = uint32_t(Channel);
    return Channel >= 0 && f.Ioctl(VIDIOC_S_FREQUENCY, q);
}

int32_t VideoDeviceChannel(const std::string& DevicePath) {
    TDeviceFile f(DevicePath);
    v4l2_frequency q{};
    q.tuner = 0;
    // 0 stands for a failed request as well as for a frequency of 0.
    return f.Ioctl(VIDIOC_G_FREQUENCY, q) ? int32_t(q.frequency) : 0;
}

bool VideoDeviceSignal(const std::string& DevicePath) {
    TDeviceFile f(DevicePath);
    v4l2_tuner t{};
    return f.Ioctl(VIDIOC_G_TUNER, t) && t.signal > 0;
}

}  // namespace plat
