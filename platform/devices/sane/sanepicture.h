// One picture scanned by a SANE device, whatever the number of frames it comes in. A grey or
// colour picture sent in one frame is passed through as the device sends it; a colour picture
// sent as three frames (red, green and blue, in the device's order) is read whole and handed on
// interleaved, as if the device had sent one colour frame.
//
// Many backends fill a frame from a reader thread, and SANE's thread layer ends that thread by
// cancelling it at any instruction: when a frame's last bytes are read (the backend ends the frame
// there and then) and on sane_cancel. A reader cancelled inside the C library (its allocator,
// its message texts) leaves that library's lock held for good and the process hangs. So a frame of
// known size is never finished while its reader may still run: its last byte is read on its own,
// once the threads the backend started with the frame have ended (TSaneReaderThreads), and Cancel
// drains a frame whose rest is small enough to be written already, up to that last byte, and waits
// the same way before it cancels. A larger rest cannot all be written yet: that frame is cancelled
// once its first bytes have come (its reader is past its first allocation) and its reader rests in
// a system call. Each read of a frame of unknown size waits for that rest too; the backend's own
// closing of the pipe before it cancels can still wake such a reader into its error path, which
// a stop cannot avoid short of reading the whole page.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/sane/sanereaderthreads.h"

namespace plat {

class TSanePicture {
public:
    // A picture of three frames larger than this (all three together) is refused.
    static constexpr size_t MaxPlanesBytes = size_t(1) << 30;
    // Cancel drains a frame whose unread rest is at most this (the most a pipe of an unprivileged
    // process holds), so a reader that may have written it all can end by itself. A longer rest
    // is left unread: a stop never waits for more than this of a real scanner's page. When the
    // pipes the backend opened with the frame are known, the most they hold is the bound instead:
    // a rest larger than that cannot all be written yet, and a stop does not read the page on.
    static constexpr int64_t MaxDrainBytes = int64_t(1) << 20;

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
    // Ends the scan (sane_cancel), draining a frame in progress first as said above; nothing more
    // is read of the picture afterwards. Harmless when nothing is being scanned.
    void Cancel();

private:
    SANE_Status Begin();
    // sane_start of the next frame, noting the threads the backend starts with it.
    SANE_Status StartFrame();
    // The size of the frame just started, from its parameters: unknown when lines is -1.
    void SizeFrame(const SANE_Parameters& P);
    // One sane_read of the current frame; its last byte only once the frame's threads have ended.
    SANE_Status ReadFrame(SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length);
    // Before sane_cancel: drains the frame in progress as the introduction says.
    void QuietFrame();
    SANE_Status Refuse(const char* Why);
    SANE_Status ReadPlanes();
    // Reads the current frame to its end into one plane: Rows rows of the plane's row length.
    SANE_Status ReadPlane(const SANE_Parameters& P, int Channel, int32_t& Rows);

    SANE_Handle FHandle;
    TSaneReaderThreads FReaders;  // those of the current frame
    bool FFrameOpen = false;      // a frame was started and no read of it has answered its end yet
    bool FFrameUnread = false;    // a frame was started and no read of it has given bytes yet
    int64_t FFrameBytes = -1;     // the current frame's size; -1 when unknown
    int64_t FFrameRead = 0;       // bytes of it read
    int64_t FPipeBytes = -1;      // the most the pipes opened with the frame hold; -1 when none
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
