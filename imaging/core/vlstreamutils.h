// Length-prefixed strings and string lists in streams, the guarded write of every writer, and the
// colour count of a sample layout.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

namespace velbrin {

// A signed 32-bit little-endian number: written (EWriteError when the stream takes fewer bytes)
// and read (EReadError at the stream's end).
void WriteStreamInt32LE(plat::TStream& Stream, int32_t Value);
int32_t ReadStreamInt32LE(plat::TStream& Stream);
// Bytes between the position and the end; INT64_MAX for a stream that cannot tell its size (its
// reads fail at the end instead), so a stored length is never refused for that alone.
int64_t StreamBytesLeft(plat::TStream& Stream);

// A string is stored as its byte length (signed 32-bit, little-endian) followed by its bytes; a
// list as its count (the same form) followed by each string. Writes raise EWriteError when the
// stream takes fewer bytes.
void SaveStringToStream(plat::TStream& Stream, const std::string& S);
void SaveStringListToStream(plat::TStream& Stream, const plat::TStringList& List);

// Stored lengths and counts are checked against the bytes left in the stream: a negative or
// too large value, or a short read, raises EReadError and leaves S / List unchanged.
void LoadStringFromStream(plat::TStream& Stream, std::string& S);
void LoadStringListFromStream(plat::TStream& Stream, plat::TStringList& List);

// Writes Count bytes; sets Failed when the stream takes fewer (it never clears it). A null flag
// is allowed (nothing to report to).
void SafeStreamWrite(plat::TStream& Stream, bool& Failed, const void* Buffer, int64_t Count);
void SafeStreamWrite(plat::TStream& Stream, std::atomic<bool>* Failed, const void* Buffer, int64_t Count);

// The number of colours of a pixel of SamplesPerPixel samples of BitsPerSample bits:
// 2^(BitsPerSample x SamplesPerPixel); 1 when either is 0 or less; saturates at INT64_MAX.
int64_t _GetNumCol(int32_t BitsPerSample, int32_t SamplesPerPixel);

}  // namespace velbrin
