/*
 * Stores numbers, strings and string lists in streams with little-endian 32-bit length prefixes,
 * and reads them back. A list is a count followed by strings, so the list routines build on the
 * string ones. Loading checks each stored length against StreamBytesLeft before reading the
 * content, and hands the result to the caller only once it is complete. The guarded writes report
 * through a flag instead of raising.
 */
#include "imaging/core/vlstreamutils.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// What names the field in the error, which ReadStreamInt32LE has no means to do.
int32_t ReadInt32(plat::TStream& Stream, const char* What) {
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4) throw plat::EReadError(std::string("Stream ends inside a ") + What);
    return static_cast<int32_t>(VLGetLE32(b));
}

std::string ReadString(plat::TStream& Stream) {
    const int32_t len = ReadInt32(Stream, "string length");
    if (len < 0) throw plat::EReadError("Invalid string length " + std::to_string(len) + " in stream");
    const int64_t left = StreamBytesLeft(Stream);
    if (len > left)
        throw plat::EReadError("String length " + std::to_string(len) + " exceeds the " + std::to_string(left) +
                               " bytes left in the stream");
    // Read in pieces, so a stream that cannot tell its size never makes us reserve a huge block.
    constexpr int32_t kPiece = 1 << 16;
    std::string s;
    // The string grows by one piece only after the previous one has arrived: 100000 bytes come as
    // 65536 and then 34464.
    while (static_cast<int32_t>(s.size()) < len) {
        const int32_t want = std::min(len - static_cast<int32_t>(s.size()), kPiece);
        const size_t at = s.size();
        s.resize(at + static_cast<size_t>(want));
        if (Stream.Read(s.data() + at, want) != want) throw plat::EReadError("Stream ends inside a string");
    }
    return s;
}

}  // namespace

void WriteStreamInt32LE(plat::TStream& Stream, int32_t Value) {
    uint8_t b[4];
    VLPutLE32(b, static_cast<uint32_t>(Value));
    Stream.WriteBuffer(b, 4);
}

int32_t ReadStreamInt32LE(plat::TStream& Stream) {
    uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    return static_cast<int32_t>(VLGetLE32(b));
}

int64_t StreamBytesLeft(plat::TStream& Stream) {
    const int64_t pos = Stream.Position();
    const int64_t size = Stream.Size();
    // The largest value lets every later length check pass, leaving a short read to report the
    // end.
    if (pos < 0 || size < 0) return INT64_MAX;
    return std::max<int64_t>(size - pos, 0);
}

void SaveStringToStream(plat::TStream& Stream, const std::string& S) {
    // The prefix is a signed 32-bit number, so a longer string would be stored with a wrong
    // length.
    if (S.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw plat::EWriteError("String too long to store in a stream");
    WriteStreamInt32LE(Stream, static_cast<int32_t>(S.size()));
    Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

// The assignment runs only after ReadString returns, so an exception leaves S as it was.
void LoadStringFromStream(plat::TStream& Stream, std::string& S) { S = ReadString(Stream); }

void SaveStringListToStream(plat::TStream& Stream, const plat::TStringList& List) {
    WriteStreamInt32LE(Stream, List.Count());
    for (int i = 0; i < List.Count(); ++i) SaveStringToStream(Stream, List[i]);
}

void LoadStringListFromStream(plat::TStream& Stream, plat::TStringList& List) {
    const int32_t count = ReadInt32(Stream, "string list count");
    if (count < 0) throw plat::EReadError("Invalid string list count " + std::to_string(count) + " in stream");
    const int64_t left = StreamBytesLeft(Stream);
    // Widened to 64 bits so the product cannot overflow; a count of 10 needs 40 bytes and is
    // refused when 39 are left.
    if (int64_t(count) * 4 > left)  // every string needs at least its length
        throw plat::EReadError("String list count " + std::to_string(count) + " exceeds what is left in the stream");
    std::vector<std::string> items;
    // With an unknown size the count is unchecked, so the vector grows only as strings are really
    // read.
    if (left != INT64_MAX) items.reserve(size_t(count));  // bounded by what is left
    for (int32_t i = 0; i < count; ++i) items.push_back(ReadString(Stream));
    // Cleared only after every string has been read, so a damaged record does not cost the caller
    // the old list.
    List.Clear();
    for (auto& s : items) List.Add(s);
}

void SafeStreamWrite(plat::TStream& Stream, bool& Failed, const void* Buffer, int64_t Count) {
    if (Stream.Write(Buffer, Count) < Count) Failed = true;
}

void SafeStreamWrite(plat::TStream& Stream, std::atomic<bool>* Failed, const void* Buffer, int64_t Count) {
    // The write happens even when Failed is null; only the report is dropped.
    if (Stream.Write(Buffer, Count) < Count && Failed) *Failed = true;
}

int64_t _GetNumCol(int32_t BitsPerSample, int32_t SamplesPerPixel) {
    if (BitsPerSample <= 0 || SamplesPerPixel <= 0) return 1;
    const int64_t bits = int64_t(BitsPerSample) * SamplesPerPixel;
    // A shift by 63 would not fit a signed 64-bit result. 8 bits by 3 samples give 16777216, while
    // 16 by 4 saturate here.
    if (bits >= 63) return std::numeric_limits<int64_t>::max();
    return int64_t(1) << bits;
}

}  // namespace velbrin
