// One descriptor per file format: everything the I/O module knows of a format in one row (its
// registry entry, its content probes and their places in the detection chain, its frame counter
// and its entry points). The built-in formats are listed once, in VLRegisterBuiltinFormats; the
// registry, the content detection, the frame counting and the generic load, parameter and save
// dispatch are all filled from that list. Adding a format is a codec folder and one row.
//
// The list is built at module start-up and changed only on the main thread (tests may swap a
// field for one test); I/O threads only read it.
#pragma once

#include <cstdint>
#include <string>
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
    TVLFileEntryPoint LoadFromFile = nullptr;     // metafiles: their own size, with alpha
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
    Yes,          // through the stream entry point
    Never,        // files only: the stream dispatch accepts the type and loads nothing (metafiles)
    OnlyByType    // only when the caller names the type (formats without a content probe)
};

struct TVLFormatDescriptor {
    int32_t FileType = VLFileTypeUnknown;

    // Registry entry. An unregistered format is one the content detection finds but no extension
    // names (AVI, headerless raw pixels).
    bool Registered = true;
    std::string FullName;
    std::string Extensions;          // upper case, ';'-separated, as the registry keeps them
    TPreviewParams DialogPage;
    bool CanRead = false;            // the registry's read capability
    bool CanWrite = false;           // the registry's write capability
    // Extensions (lower case, ';'-separated) SaveToFile reaches this writer by, without asking the
    // registry (so a removed registry entry does not stop the built-in writer).
    std::string SaveExtensions;

    TVLStreamLoad StreamLoad = TVLStreamLoad::Yes;
    std::vector<TVLFormatProbe> Probes;

    // A file may hold several frames or pages; CountFrames counts them (0 when it cannot).
    bool MultiFrame = false;
    TVLFramesCountFunc CountFrames = nullptr;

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

// The entry points of FileType's descriptor; nullptr when the type has none.
TVLFormatEntryPoints* VLFormatEntryPoints(int32_t FileType);

// The built-in formats, one row each, in registry order; called by the I/O module's start-up,
// which then builds the registry from the list. Answers the list.
const std::vector<TVLFormatDescriptor>& VLRegisterBuiltinFormats();

// Frame counter of files whose extension no registry entry names (media files); empty counts 0.
extern TVLFramesCountFunc vlgMediaFramesCount;

}  // namespace velbrin
