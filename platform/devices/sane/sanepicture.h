// One picture read from a started SANE device, whatever the number of frames it comes in. A
// grey or colour picture sent in one frame is passed through as the device sends it; a colour
// picture sent as three frames (red, green and blue, in the device's order) is read whole and
// handed on interleaved, as if the device had sent one colour frame.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class TSanePicture {
public:
    // A picture of three frames larger than this (all three together) is refused.
    static constexpr size_t MaxPlanesBytes = size_t(1) << 30;

    explicit TSanePicture(SANE_Handle Handle) : FHandle(Handle) {}

    // Call after sane_start: reads the first frame's parameters. Answers SANE_STATUS_GOOD, a
    // device error, or SANE_STATUS_UNSUPPORTED for a picture that is neither a single grey or
    // colour frame nor the first frame of three colour planes (Reason says why).
    SANE_Status Begin();
    // The picture's parameters: a single frame's own, or for three planes those of the colour
    // frame they make (format SANE_FRAME_RGB, last_frame set, bytes_per_line of the interleaved
    // samples). lines is -1 until the height is known.
    const SANE_Parameters& Parameters() const { return FParams; }
    bool ThreePass() const { return FThreePass; }
    // Reads like sane_read: up to MaxLength bytes of the picture into Data; SANE_STATUS_EOF at
    // its end. The first read of a three-frame picture reads all three frames.
    SANE_Status Read(SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length);
    // Why the picture was refused or its frames could not be put together; empty otherwise.
    const std::string& Reason() const { return FReason; }

private:
    SANE_Status Refuse(const char* Why);
    SANE_Status ReadPlanes();
    // Reads the current frame to its end into one plane: Rows rows of the plane's row length.
    SANE_Status ReadPlane(const SANE_Parameters& P, int Channel, int32_t& Rows);

    SANE_Handle FHandle;
    SANE_Parameters FParams{};
    SANE_Parameters FFirst{};
    bool FThreePass = false;
    bool FPlanesRead = false;
    SANE_Status FPlanesStatus = SANE_STATUS_GOOD;
    std::vector<uint8_t> FPlanes[3];  // red, green, blue: rows of pixels_per_line samples
    std::vector<uint8_t> FData;       // the interleaved picture
    size_t FAt = 0;                   // bytes of FData handed on
    std::string FReason;
};

}  // namespace plat
