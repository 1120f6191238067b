// Finding a file's or a stream's format by its content, through an ordered chain of probes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

// A content probe of one format: true when the stream holds it; leaves the position unchanged.
using TVLStreamProbe = bool (*)(plat::TStream& Stream);
// The JPEG probe: the position of the image's start, or -1 when there is none.
using TVLStreamOffsetProbe = int64_t (*)(plat::TStream& Stream);

// The probes that live with the format readers. The I/O module fills the slots of the readers
// that exist when it starts; the readers of other layers fill theirs when they come. An empty
// slot matches nothing.
struct TVLContentProbes {
    TVLStreamProbe IsTIFFStream = nullptr;
    TVLStreamProbe IsDNGStream = nullptr;   // a TIFF that is a raw-camera file
    TVLStreamProbe IsPNGStream = nullptr;
    TVLStreamProbe ICOTryStream = nullptr;
    TVLStreamProbe CURTryStream = nullptr;
    TVLStreamProbe TryTGA = nullptr;
    TVLStreamProbe TryPXM = nullptr;
    TVLStreamOffsetProbe JpegTryStream = nullptr;
    TVLStreamProbe J2KTryStreamJP2 = nullptr;
    TVLStreamProbe J2KTryStreamJ2K = nullptr;
    TVLStreamProbe VLDCXTryStream = nullptr;
    TVLStreamProbe VLWMFTryStream = nullptr;
    TVLStreamProbe VLEMFTryStream = nullptr;
    TVLStreamProbe VLTryPSD = nullptr;
    TVLStreamProbe VLRAWTryStream = nullptr;
};
extern TVLContentProbes vlgContentProbes;

// True when the stream holds "RIFF", four bytes of any value and "AVI " at its position; the
// position is restored.
bool ProbeAVIStream(plat::TStream& Stream);

// The file type of the stream's content from its position, 0 when no probe matches or a probe
// fails. Sizes are counted from the position. The position is the same afterwards.
int32_t FindStreamFormat(plat::TStream& Stream);

// The file type of a file's content (0 for an empty name, a missing or unreadable file, or
// anything that is not a regular file). A TIFF structure named with a camera-raw extension is a
// camera-raw file. With VerifyExtension the content must agree with the extension's registry
// entry, else the answer is 0; icon and cursor content take the extension entry's type.
int32_t FindFileFormat(const std::string& FileName, bool VerifyExtension);

}  // namespace velbrin
