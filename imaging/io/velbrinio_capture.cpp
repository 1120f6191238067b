// The I/O component's screen capture.
#include <cstring>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlscreendpi.h"
#include "imaging/io/velbrinio.h"
#include "platform/devices/screencapture.h"
#include "platform/gdi/arrowcursor.h"

namespace velbrin {

namespace {

// The cursor number that asks for no cursor in the capture.
constexpr int32_t kNoCursor = -1;

}  // namespace

// Takes the picture into a separate 24-bit bitmap first and copies it to the working bitmap only
// once the capture succeeded, so a failed capture returns before the working bitmap is
// reallocated.
void TVelbrinIO::CaptureFromScreen(TVLCSSource Source, int32_t MouseCursor) {
    if (RunsOnThread()) {
        TVLIOThread::Create(this, IOThreads(), TVLIOMethodType_CaptureFromScreen([this](int32_t S, int32_t C) {
                                CaptureFromScreen(TVLCSSource(S), C);
                            }),
                            int32_t(Source), MouseCursor);
        return;
    }
    if (!MakeConsistentBitmap({})) return;
    AbortRequested = false;
    ForgetAbortReason();
    // Any source other than the first two is captured as the active window's client area.
    const plat::TCaptureArea area = Source == vlcsScreen             ? plat::TCaptureArea::Screen
                                    : Source == vlcsForegroundWindow ? plat::TCaptureArea::ActiveWindow
                                                                     : plat::TCaptureArea::ActiveWindowClient;
    plat::TBitmap shot;
    plat::TScreenCapture info;
    std::string why;
    if (!plat::CaptureScreen(area, shot, info, why)) {
        Refuse(why);
        DoFinishWork();
        return;
    }
    // Every number except kNoCursor draws the same arrow. The hot spot is subtracted so that the
    // tip lands on the pointer: at X 100 with a hot spot of 3, drawing starts at 97.
    if (MouseCursor != kNoCursor)
        plat::DrawArrowCursor(shot, info.Cursor.X - plat::ArrowCursorHotX, info.Cursor.Y - plat::ArrowCursorHotY);
    FVLBitmap->Allocate(shot.Width(), shot.Height(), vl24RGB);
    {
        TVLAccessScope write(*FVLBitmap, {vldWrite});
        // Only Width * 3 bytes are copied per row, so the two bitmaps may pad their rows
        // differently.
        for (int32_t y = 0; y < shot.Height(); ++y)
            std::memcpy(FVLBitmap->GetScanLine(y), shot.ScanLine(y), size_t(shot.Width()) * 3);
        write.Finish();
    }
    FParams->SetDpiX(gSystemDPIX);
    FParams->SetDpiY(gSystemDPIY);
    Update();
    DoFinishWork();
}

}  // namespace velbrin
