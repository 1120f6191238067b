/*
 * Codes and decodes rows as header bytes followed by literal or repeated bytes. The two functions
 * share no state, and the packer adds to its output vector, so several rows can be gathered in one
 * buffer.
 */
#include "imaging/formats/psd/psdpackbits.h"

#include <cstring>

namespace velbrin {

size_t PSDUnpackBits(const uint8_t* In, size_t InLen, uint8_t* Out, size_t OutLen) {
    size_t i = 0, o = 0;
    while (i < InLen && o < OutLen) {
        // The header is signed: 2 copies three bytes, while 0xFE is -2 and repeats the next byte 1
        // + 2 = 3 times.
        const int8_t n = static_cast<int8_t>(In[i++]);
        if (n >= 0) {
            size_t Count = size_t(n) + 1;
            if (Count > InLen - i) Count = InLen - i;
            if (Count > OutLen - o) Count = OutLen - o;
            std::memcpy(Out + o, In + i, Count);
            i += Count;
            o += Count;
        } else {
            if (i >= InLen) break;
            size_t Count = size_t(1 - int32_t(n));
            if (Count > OutLen - o) Count = OutLen - o;
            std::memset(Out + o, In[i++], Count);
            o += Count;
        }
    }
    return o;
}

void PSDPackBits(const uint8_t* Row, size_t Len, std::vector<uint8_t>& Out) {
    size_t p = 0, s = 0;
    auto Flush = [&]() {
        if (p > s) {
            Out.push_back(static_cast<uint8_t>(p - s - 1));
            Out.insert(Out.end(), Row + s, Row + p);
        }
    };
    while (p < Len) {
        size_t r = 1;
        while (r < 128 && p + r < Len && Row[p + r] == Row[p]) ++r;
        if (r >= 4) {
            Flush();
            // A run of 4 is stored as -3, byte 253. Runs end at 128, so the lowest header written
            // is -127.
            Out.push_back(static_cast<uint8_t>(1 - int32_t(r)));
            Out.push_back(Row[p]);
            p += r;
            s = p;
        } else if (p - s == 128) {
            // p stays put, so the same byte is examined again as the start of the next literal
            // run.
            Flush();
            s = p;
        } else {
            ++p;
        }
    }
    Flush();
}

}  // namespace velbrin
