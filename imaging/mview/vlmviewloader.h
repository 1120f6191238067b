// The multi-image view's loader: the jobs its loader thread runs, each on an I/O component of its
// own in asynchronous mode, the results they leave for the main thread, and the thread itself.
// Shared by the view's sources only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/gdi/colors.h"
#include "platform/rtl/syncobjs.h"
#include "platform/rtl/thread.h"

namespace velbrin {

class TVelbrinMView;

// What a load needs of the view's settings, taken when the load is asked for so that the loader
// and I/O threads never read the view.
struct TVLLoadSettings {
    bool Thumb = false;  // StoreType vltThumb
    int32_t ThumbWidth = 100, ThumbHeight = 100;
    bool UseEXIFThumbnails = true;
    bool AdjustOrientation = false;
    bool ResamplingOnMinor = true;
    TResampleFilter Filter = rfFastLinear;
    // The square-pixel rule of the view's multi-image I/O component.
    bool AutoAdjustDPI = false, FilteredAdjustDPI = false;
    // A multi-image I/O component is attached: the result keeps the loaded parameters.
    bool KeepParams = false;
};

// How a parameter record of a multi-image I/O component is made again once it has been let go:
// the read of FileName with Settings and Background by a component of its own, as the view's
// loads of a plain file read it (so the record equals the one that load left), or, without a file
// name, a default record with the writing options of Options (the defaults when nullptr).
struct TVLParamsSource {
    std::string FileName;
    TVLLoadSettings Settings;
    plat::TColor Background = plat::clBtnFace;
    std::shared_ptr<const TIOParamsVals> Options;
};
// The record Source describes, into Out (a fresh record). A file that can no longer be read gives
// a default record: no load of it succeeded.
void VLMMakeParams(const TVLParamsSource& Source, TIOParamsVals& Out);

// One pooled load. State, and the job lists holding it, change only under gThreadCS.
struct TVLLoadJob {
    enum TState : uint8_t { jsWaiting, jsRunning, jsCancelled, jsDone };
    uint64_t Key = 0;  // the record the load is for
    std::string FileName;
    plat::TColor Background = plat::clBtnFace;
    TVLLoadSettings Settings;
    std::unique_ptr<TVLBitmap> Bitmap;  // before IO: the component goes first, waiting for its thread
    std::unique_ptr<TVelbrinIO> IO;
    std::atomic<TState> State{jsWaiting};
    bool Reloading = false;  // on the I/O thread: a second, reduced decode is running
};

// A completed load waiting for the main thread.
struct TVLLoadResult {
    uint64_t Key = 0;
    std::string FileName;               // what was read: a record renamed since gets nothing
    std::unique_ptr<TVLBitmap> Bitmap;  // nullptr for a failed load
    plat::TColor Background = plat::clBtnFace;
    int32_t OriginalWidth = 0, OriginalHeight = 0;
    std::string Warning;                            // the load's (TVelbrinIO::LoadWarning)
    std::unique_ptr<TIOParamsVals> Params;          // what the load read, when KeepParams was set
    std::shared_ptr<const TVLParamsSource> Source;  // how Params is read again
};

// The view's loader thread: a round every 50 ms while loads are queued or running (a request or a
// completion starts the next round at once), asleep while there are none.
class TVLStarter : public plat::TThread {
public:
    TVLStarter(TVelbrinMView& View, plat::TEvent& Wake) : FView(View), FWake(Wake) {}
    ~TVLStarter() override;

protected:
    void Execute() override;

private:
    TVelbrinMView& FView;
    plat::TEvent& FWake;  // the view's
};

// The load parameters of a load into a thumbnail or a full picture (Background: the colour the
// reader puts behind transparent pixels).
void VLMApplyLoadParams(TVelbrinIO& IO, const TVLLoadSettings& S, plat::TColor Background, bool ExifThumbnails);
// True when Bitmap, read from a picture of OriginalWidth x OriginalHeight for a thumbnail, is
// smaller than its cell needs or of another shape than the picture (an EXIF thumbnail too small
// for the thumbnail size, or one a camera padded with bars to its own proportions).
bool VLMUnfitForCell(TVLBitmap& Bitmap, int32_t OriginalWidth, int32_t OriginalHeight, const TVLLoadSettings& S);
// Reads the plain file FileName into Bitmap through IO with the load parameters of S, and once
// more as a reduced decode when the EXIF thumbnail the first read took is unfit for the cell;
// false when the read failed.
bool VLMReadFile(TVelbrinIO& IO, const std::string& FileName, TVLBitmap& Bitmap, const TVLLoadSettings& S,
                 plat::TColor Background);
// The original size a load reports: the JPEG reader's for JPEG files, else the parameters' size.
void VLMOriginalSize(TVelbrinIO& IO, int32_t& Width, int32_t& Height);

}  // namespace velbrin
