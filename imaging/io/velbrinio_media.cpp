// Frames of video files, whatever their container: the table of container kinds opens each file
// as the frame source its first bytes name.
#include <algorithm>
#include <limits>

#include "imaging/core/vlbitmap.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdetect.h"

namespace velbrin {

namespace {

// Saturates instead of wrapping: a count of 3000000000 becomes 2147483647, and a negative one
// becomes 0.
int32_t ClampFrames(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, std::numeric_limits<int32_t>::max())); }

}  // namespace

// Returns the frame count, or 0 on failure. The previous source is closed first, so a failed open
// leaves no media file open.
int32_t TVelbrinIO::OpenMediaFile(const std::string& FileName) {
    CloseMediaFile();
    ForgetAbortReason();
    // Stays set until a source with at least one frame is kept, so an exception on the way also
    // leaves it set.
    AbortRequested = true;
    std::string why;
    std::unique_ptr<TVLFrameSource> frames = VLOpenFrameSource(FileName, why);
    if (!frames) {
        Refuse(why);
        return 0;
    }
    if (frames->FrameCount() <= 0) {
        Refuse("the media file holds no frame");
        return 0;
    }
    FMediaFrames = std::move(frames);
    AbortRequested = false;
    // Read through the member, since the move has emptied the local pointer.
    const int32_t count = ClampFrames(FMediaFrames->FrameCount());
    FParams->MEDIAFILE_FrameCount = count;
    FParams->FileType = VLFileTypeUnknown;
    FParams->FileName = FileName;
    FParams->Width = FMediaFrames->Width();
    FParams->Height = FMediaFrames->Height();
    FMediaFrames->DescribeFile(*FParams);
    return count;
}

// Index counts from 0: with 10 frames, 0 to 9 pass. Without an open file it returns before
// touching the abort state.
void TVelbrinIO::LoadFromMediaFile(int32_t Index) {
    if (!FMediaFrames) return;
    ForgetAbortReason();
    AbortRequested = false;
    if (Index < 0 || Index >= FMediaFrames->FrameCount())
        return Refuse("frame index " + std::to_string(Index) + " out of range");
    if (!MakeConsistentBitmap({})) return Refuse("no working picture");
    FParams->SetImageIndex(Index);
    std::string why;
    // On failure the image index is already changed, but the delay keeps its earlier value and
    // Update is not called.
    if (!ReadSourceFrame(*FMediaFrames, Index, why)) return Refuse(why);
    FParams->MEDIAFILE_FrameDelayTime = VLFrameDelayMs(FMediaFrames->FrameDuration());
    Update();
}

bool TVelbrinIO::IsOpenMediaFile() const { return FMediaFrames != nullptr; }

void TVelbrinIO::CloseMediaFile() { FMediaFrames.reset(); }

}  // namespace velbrin
