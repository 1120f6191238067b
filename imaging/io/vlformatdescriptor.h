// One descriptor per file format: everything the library knows of a format in one row (its
// registry entry, its content probes and their places in the detection chain, its frame counter,
// how its frames go into and out of a multi-image view, its entries in the save dialog's fixed
// filter, and its entry points). The built-in formats are listed once, in
// VLRegisterBuiltinFormats; the registry, the content detection, the frame counting, the generic
// load, parameter and save dispatch, the multi-image loads and saves and the dialogs' frame
// previews are all filled from that list. Adding a format is a codec folder and one row.
//
// The list is built at module start-up and changed only on the main thread (tests may swap a
// field for one test); I/O threads only read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/vldefs.h"
#include "imaging/io/vlformatregistry.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVelbrinIO;

// --- entry points -----------------------------------------------------------------------------
// The per-format entry points the generic dispatch calls. An empty slot is a format that cannot
// be read or written yet: loads set AbortRequested and call DoFinishWork, saves set
// AbortRequested and write nothing, parameter reads answer FileType 0.
using TVLFileEntryPoint = void (*)(TVelbrinIO& IO, const std::string& FileName);
using TVLStreamEntryPoint = void (*)(TVelbrinIO& IO, plat::TStream& Stream);
// Parameters-only read at the stream's position into IO.Params() (the bitmap's pixels are not
// the file's); reports bad data through Progress' abort flag.
using TVLParamsEntryPoint = void (*)(TVelbrinIO& IO, TVLBitmap& Bitmap, plat::TStream& Stream, TProgressRec& Progress);
struct TVLFormatEntryPoints {
    TVLFileEntryPoint LoadFromFile = nullptr;  // metafiles: their own size, with alpha
    TVLStreamEntryPoint LoadFromStream = nullptr;
    TVLFileEntryPoint SaveToFile = nullptr;
    TVLStreamEntryPoint SaveToStream = nullptr;
    TVLParamsEntryPoint ReadParams = nullptr;
};

// --- content probes ---------------------------------------------------------------------------
// A content probe: true when the stream holds the format at its position. The detection puts
// the position back after every probe.
using TVLStreamProbe = bool (*)(plat::TStream& Stream);

// One probe of a format and its place in the detection chain: probes run by ascending Rank,
// each only when at least MinAvail bytes follow the position.
struct TVLFormatProbe {
    int32_t Rank = 0;
    int64_t MinAvail = 0;
    TVLStreamProbe Test = nullptr;
};
// The ranks that order the chain: the probes of plug-in formats run at VLProbeRankPlugins, after
// every built-in probe ranked below it and before those ranked above it (camera RAW, whose
// probe accepts many TIFF-like files, comes last).
constexpr int32_t VLProbeRankPlugins = 500;

// How a built-in format loads from a stream when the dispatch reaches it by type.
enum class TVLStreamLoad : uint8_t {
    Yes,        // through the stream entry point
    Never,      // files only: the stream dispatch accepts the type and loads nothing (metafiles)
    OnlyByType  // only when the caller names the type (formats without a content probe)
};

// --- multi-frame files in a multi-image view --------------------------------------------------
// Reads frame Frame of the multi-frame data into Bitmap (its alpha, when it has one, in the
// bitmap's alpha channel) and Params; the caller sets the stream back to the data's start before
// every frame. Count becomes the number of frames (0: the data holds none). Bad data: Progress'
// abort flag. One reader serves one pass over the frames and may keep what earlier frames taught it.
using TVLFrameReader = std::function<void(plat::TStream& Stream, int32_t Frame, TVLBitmap& Bitmap,
                                          TIOParamsVals& Params, TProgressRec& Progress, int32_t& Count)>;
// Makes the reader of one pass over the data at the stream's position, and leaves the position there.
using TVLFrameReaderMaker = TVLFrameReader (*)(plat::TStream& Stream);

// Writes the images of a multi-image view as the pages of one file at the stream's position where
// it was made: AddPage once per image in view order (Index from 0), then Finish, also after a
// stopped or failed page (a writer that builds the file apart then writes nothing). Bad data or a
// failed write: Progress' abort flag and reason.
class TVLPageWriter {
public:
    virtual ~TVLPageWriter() = default;
    // Bitmap is the writer's to convert; Params is the image's record.
    virtual void AddPage(TVLBitmap& Bitmap, TIOParamsVals& Params, int32_t Index, TProgressRec& Progress) = 0;
    virtual void Finish(TProgressRec& Progress) = 0;
};
// Makes the writer of one file; First is image 0's record, Abort the flag of the whole save.
using TVLPageWriterMaker = std::unique_ptr<TVLPageWriter> (*)(plat::TStream& Stream, TIOParamsVals& First,
                                                              std::atomic<bool>* Abort);

// How the open dialog's preview shows a file of the format.
enum class TVLFramePreview : uint8_t {
    Single,       // its first picture, whatever the file holds
    WhenSeveral,  // every frame when the file holds more than one
    Always        // every frame, even of a single-frame file
};

// What the multi-image view and its I/O component know of a format's frames.
struct TVLMultiFrameIO {
    TVLFrameReaderMaker Reader = nullptr;  // nullptr: the format's files go in as one picture
    TVLPageWriterMaker Writer = nullptr;   // nullptr: the view cannot be saved as the format
    // Run on a file once the writer's file replaced it (GIF: made an endless animation).
    void (*FinishFile)(const std::string& FileName) = nullptr;
    // Milliseconds a frame asks to be shown, from its record (0 or less: none); nullptr: the
    // format has no frame timing and every frame gets the view's default.
    int32_t (*FrameDelay)(const TIOParamsVals& Params) = nullptr;
    // The colour behind a frame, from its record; nullptr: the view's own stays.
    TRGB (*FrameBackground)(const TIOParamsVals& Params) = nullptr;
    // A frame that states no resolution gets gDefaultDPIX / gDefaultDPIY.
    bool DefaultResolution = false;
    // The square-pixel rule (AutoAdjustDPI) applies to the frames.
    bool SquarePixels = true;
    // A video container: its frames come through the component's video reader and writer
    // (OpenAVIFile, CreateAVIFile), a file it cannot decode through the media framework.
    bool Video = false;
    TVLFramePreview Preview = TVLFramePreview::Single;
};

struct TVLFormatDescriptor {
    int32_t FileType = VLFileTypeUnknown;

    // Registry entry. An unregistered format is one the content detection finds but no registry
    // entry names (AVI, headerless raw pixels).
    bool Registered = true;
    std::string FullName;
    // Upper case, ';'-separated, as the registry keeps them; the first is the format's default.
    // The multi-image component reaches a format's frames by them without asking the registry,
    // so an unregistered format may list them too.
    std::string Extensions;
    TPreviewParams DialogPage;
    bool CanRead = false;   // the registry's read capability
    bool CanWrite = false;  // the registry's write capability
    // Extensions (lower case, ';'-separated) SaveToFile reaches this writer by, without asking the
    // registry (so a removed registry entry does not stop the built-in writer).
    std::string SaveExtensions;

    TVLStreamLoad StreamLoad = TVLStreamLoad::Yes;
    std::vector<TVLFormatProbe> Probes;

    // A file may hold several frames or pages; CountFrames counts them (0 when it cannot).
    bool MultiFrame = false;
    TVLFramesCountFunc CountFrames = nullptr;
    TVLMultiFrameIO Frames;

    // Entries of the save dialog's fixed filter (used while it does not build its filter from
    // the registry), description and pattern each; they are listed by ascending
    // SaveDialogRank, and only while the format's registry entry has a write routine.
    std::vector<std::pair<std::string, std::string>> SaveDialogFilters;
    int32_t SaveDialogRank = 0;

    TVLFormatEntryPoints EntryPoints;

    // True while the format's codec is not in the library yet: the registry still names the
    // format and the detection finds it by its header, but nothing can be read or written.
    bool Pending = false;
};

// A registered format's row: its registry entry, the extensions its writer is reached by, and its
// probes; the rest as declared above.
TVLFormatDescriptor VLFormatRow(int32_t FileType, std::string FullName, std::string Extensions, bool CanRead,
                                bool CanWrite, TPreviewParams DialogPage, std::string SaveExtensions,
                                std::vector<TVLFormatProbe> Probes = {});

// Appends Descriptor to the list, replacing a descriptor of the same file type in its place.
void VLRegisterFormat(TVLFormatDescriptor Descriptor);
// The descriptor of FileType, nullptr when there is none. Starts the I/O module first.
TVLFormatDescriptor* VLFormatDescriptor(int32_t FileType);
// Every descriptor in registration order. Starts the I/O module first.
const std::vector<TVLFormatDescriptor>& VLFormatDescriptors();
// The list as registered so far, without starting the module (for the start-up itself).
const std::vector<TVLFormatDescriptor>& VLRegisteredFormatDescriptors();
// Empties the list (module shut-down).
void VLClearFormatDescriptors();

// True when the ';'-separated List holds Extension, compared case-insensitively after one
// leading '.' of Extension is dropped; false for an empty Extension.
bool VLExtensionListHolds(const std::string& List, const std::string& Extension);
// The first descriptor whose Extensions hold Extension (registered or not, whatever the
// registry says now); nullptr when none.
const TVLFormatDescriptor* VLFormatDescriptorOfExt(const std::string& Extension);
// The format whose frames a multi-image load reaches by Extension (a frame reader or a video
// container, by its Extensions); nullptr when such a file goes in as one picture or through the
// media framework.
const TVLFormatDescriptor* VLFramesFormatOfExt(const std::string& Extension);
// The format a multi-image save writes for Extension: a page writer by its SaveExtensions, the
// video container by its Extensions; nullptr when none.
const TVLFormatDescriptor* VLPagesFormatOfExt(const std::string& Extension);
// True when FileType can be read now: a registered format while its registry entry has a read
// routine (GIF's follows its LZW decoder), an unregistered one when it has a descriptor.
bool VLFormatReadableNow(int32_t FileType);
// True when FileType can be written now: its registry entry has a write routine.
bool VLFormatWritableNow(int32_t FileType);

// The entry points of FileType's descriptor; nullptr when the type has none.
TVLFormatEntryPoints* VLFormatEntryPoints(int32_t FileType);

// The built-in formats, one row each, in registry order; called by the I/O module's start-up,
// which then builds the registry from the list. Answers the list.
const std::vector<TVLFormatDescriptor>& VLRegisterBuiltinFormats();

// Frame counter of files whose extension no registry entry names (media files); empty counts 0.
extern TVLFramesCountFunc vlgMediaFramesCount;

}  // namespace velbrin
