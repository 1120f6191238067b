// One picture scanned by a SANE device, whatever the number of frames it comes in. A grey or
// colour picture sent in one frame is passed through as the device sends it; a colour picture
// sent as three frames (red, green and blue, in the device's order) is read whole and handed on
// interleaved, as if the device had sent one colour frame.
//
// Every scan is cancelled through Cancel. A frame the device has begun and nobody has read from is
// read into before it is cancelled: SANE's thread layer cancels a backend's reader thread at any
// instruction, and one cancelled while it allocates its buffer leaves the process's allocator
// locked for good. Once its first bytes arrive, the reader is past that.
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

    // Starts the device's next picture and reads its first frame's parameters. Answers
    // SANE_STATUS_GOOD, the device's answer (SANE_STATUS_NO_DOCS: the feeder is empty), or
    // SANE_STATUS_UNSUPPORTED for a picture that is neither a single grey or colour frame nor the
    // first frame of three colour planes (Reason says why). A picture that does not start is
    // cancelled.
    SANE_Status Start();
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
    // Ends the scan (sane_cancel), reading into a frame begun and unread first; nothing more is
    // read of the picture afterwards. Harmless when nothing is being scanned.
    void Cancel();

private:
    SANE_Status Begin();
    // One sane_read of the current frame; the frame counts as read into once it answers.
    SANE_Status ReadFrame(SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length);
    SANE_Status Refuse(const char* Why);
    SANE_Status ReadPlanes();
    // Reads the current frame to its end into one plane: Rows rows of the plane's row length.
    SANE_Status ReadPlane(const SANE_Parameters& P, int Channel, int32_t& Rows);

    SANE_Handle FHandle;
    bool FFrameUnread = false;  // a frame was started and no read of it has answered yet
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
