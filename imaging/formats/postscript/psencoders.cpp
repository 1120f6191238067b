/*
 * Converts between binary data and the ASCII85 and run-length forms that PostScript filters read,
 * and writes text lines. The block routines work on caller-owned buffers without checking their
 * size, so the encoders' output must be allocated from the matching bound function first. The
 * ASCII85 routines also advance the caller's pointers.
 */
#include "imaging/formats/postscript/psencoders.h"

#include "imaging/core/vlstreamutils.h"

namespace velbrin {

// Five characters per started group of four, then room for line breaks and the end mark. 100 bytes
// give 125 + 2 x 2 + 4 = 133.
int64_t VLASCII85EncodeBound(int64_t Count) {
    const int64_t Chars = (Count + 3) / 4 * 5;
    return Chars + 2 * (Chars / 75 + 1) + 4;
}

// Each call ends with the "~>" mark, so one call must receive all the data of a stream. Counter
// grows by the digits written, without line breaks or the mark.
int32_t VLASCII85EncodeBlock(const uint8_t*& Source, int32_t Count, uint8_t*& Dest, int32_t& Counter) {
    uint8_t* const Start = Dest;
    int32_t Line = 0;
    for (int32_t i = 0; i < Count; i += 4) {
        const int32_t n = Count - i < 4 ? Count - i : 4;
        uint32_t v = 0;
        for (int32_t k = 0; k < 4; ++k) v = (v << 8) | (k < n ? Source[i + k] : 0);
        // The short form stands for four zero bytes, so a shorter final group of zeros must be
        // written out as digits.
        if (n == 4 && v == 0) {
            *Dest++ = 'z';
            ++Line;
            ++Counter;
        } else {
            uint8_t Digits[5];
            for (int32_t k = 4; k >= 0; --k) {
                Digits[k] = static_cast<uint8_t>(v % 85 + 33);
                v /= 85;
            }
            // A final group of n bytes keeps n + 1 digits: the single byte 0x41 becomes "5l".
            for (int32_t k = 0; k <= n; ++k) *Dest++ = Digits[k];
            Line += n + 1;
            Counter += n + 1;
        }
        if (Line > 74) {
            *Dest++ = '\r';
            *Dest++ = '\n';
            Line = 0;
        }
    }
    Source += Count;
    *Dest++ = '~';
    *Dest++ = '>';
    *Dest++ = '\r';
    *Dest++ = '\n';
    return static_cast<int32_t>(Dest - Start);
}

int32_t VLASCII85DecodeBlock(const uint8_t*& Source, int32_t Count, uint8_t*& Dest) {
    uint8_t* const Start = Dest;
    uint64_t Group = 0;
    int32_t Digits = 0;
    int32_t i = 0;
    auto Emit = [&](int32_t Bytes) {
        const uint32_t v = static_cast<uint32_t>(Group);  // digits beyond 2^32 wrap, as bad data
        for (int32_t k = 0; k < Bytes; ++k) *Dest++ = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    for (; i < Count; ++i) {
        const uint8_t c = Source[i];
        if (c == '~' && i + 1 < Count && Source[i + 1] == '>') {
            i += 2;
            break;
        }
        if (c == 'z' && Digits == 0) {
            for (int32_t k = 0; k < 4; ++k) *Dest++ = 0;
            continue;
        }
        // Line breaks and other characters outside the digit range are skipped, including a 'z'
        // inside a group.
        if (c < '!' || c > 'u') continue;
        Group = Group * 85 + (c - 33);
        if (++Digits == 5) {
            Emit(4);
            Group = 0;
            Digits = 0;
        }
    }
    // Missing digits are filled with the highest value, 84, so that cutting off the low bytes
    // gives the original back: "5l" yields 0x41. A single left-over digit holds no full byte and
    // is dropped.
    if (Digits > 1) {
        for (int32_t k = Digits; k < 5; ++k) Group = Group * 85 + 84;
        Emit(Digits - 1);
    }
    Source += i;
    return static_cast<int32_t>(Dest - Start);
}

int64_t VLPSRunLengthBound(int64_t Count) { return 2 * Count + 2; }

int32_t VLPSRunLengthEncode(const uint8_t* Source, int32_t Count, uint8_t* Dest) {
    uint8_t* const Start = Dest;
    int32_t i = 0;
    while (i < Count) {
        int32_t Run = 1;
        while (i + Run < Count && Run < 128 && Source[i + Run] == Source[i]) ++Run;
        // Lengths 2 to 128 are coded as 255 down to 129, which never collides with the end mark
        // 128. The bytes A A B become 255 A 0 B 128.
        if (Run >= 2) {
            *Dest++ = static_cast<uint8_t>(257 - Run);
            *Dest++ = Source[i];
            i += Run;
            continue;
        }
        // A literal run grows while each byte differs from the one before it, so it takes the
        // first byte of a following repeat.
        int32_t Len = 1;
        while (i + Len < Count && Len < 128 && Source[i + Len] != Source[i + Len - 1]) ++Len;
        *Dest++ = static_cast<uint8_t>(Len - 1);
        for (int32_t k = 0; k < Len; ++k) *Dest++ = Source[i + k];
        i += Len;
    }
    *Dest++ = 128;
    return static_cast<int32_t>(Dest - Start);
}

void VLWriteStrLn(plat::TStream& Stream, const std::string& Text, std::atomic<bool>* Failed) {
    const std::string Line = Text + "\r\n";
    SafeStreamWrite(Stream, Failed, Line.data(), static_cast<int64_t>(Line.size()));
}

}  // namespace velbrin
