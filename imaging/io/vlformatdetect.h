// Finding a file's or a stream's format by its content, through the chain of the formats' probes
// ordered by their ranks (vlformatdescriptor.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

// The 12-byte stream headers the component writes before JPEG, TIFF and PCX images ("JFIF",
// "TIFF", "PCX2": the tag and a zero byte), and the short PCX header ("PCX" and a zero byte): true
// when the stream holds one at its position.
bool VLProbeJFIFStreamHeader(plat::TStream& Stream);
bool VLProbeTIFFStreamHeader(plat::TStream& Stream);
bool VLProbePCX2StreamHeader(plat::TStream& Stream);
bool VLProbePCXShortHeader(plat::TStream& Stream);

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
// As FindFileFormat for the file named FileName already open as File (nullptr: it could not be
// opened), which is read from its start; its position is left at the start.
int32_t FindOpenFileFormat(plat::TStream* File, const std::string& FileName, bool VerifyExtension);

}  // namespace velbrin
