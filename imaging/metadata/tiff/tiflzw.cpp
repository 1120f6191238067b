#include "imaging/metadata/tiff/tiflzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/vlcodechooks.h"

namespace velbrin {

namespace {

constexpr int32_t LZWClear = 256;
constexpr int32_t LZWEnd = 257;
constexpr int32_t LZWFirstFree = 258;
constexpr int32_t LZWMinBits = 9;
constexpr int32_t LZWMaxBits = 12;
constexpr int32_t LZWTableSize = 4097;      // codes 0..4096; a strip that needs more is bad
constexpr int32_t LZWLongestString = 4096;  // no string can be longer than the table

// ---------------------------------------------------------------------------------------------
// Decoder. The strip's output since the last Clear stays in one window: every table entry is
// a run of that window (where its string was written first), so writing a string is one copy
// from earlier output, and adding a string never allocates. The window starts with the 256 byte
// values, the runs of the codes below 256, so that every code is written the same way. Codes
// between two Clears are at most the table's 3838 free entries of at most 4096 bytes each, which
// bounds the window.
// Each entry also keeps the first 8 bytes of its string in one word. Most strings of a picture
// with fine detail are that short: they are written from the word alone, and the window is read
// for the rest of longer strings only. A string is usually made of output written a few codes
// before, and reading it back from the window right after it was stored in pieces of another size
// stalls the processor until those stores are done.

constexpr size_t CopySlack = 16;  // the last 8-byte block of a string may run past its end
constexpr size_t ByteRuns = 256;  // the window's first bytes: the values 0 to 255
constexpr int32_t HeadBytes = 8;  // the bytes of a string kept in its entry's word

// The window of the last decoder freed on this thread, for the next one: a picture's strips are
// decoded one after another, and a window made anew for each, grown by doubling to the strip's
// output between two Clears (a megabyte and more for a smooth picture), costs more in fresh pages
// than its decoding. Windows above SpareWindowMax are not kept.
constexpr size_t SpareWindowMax = size_t(4) << 20;
thread_local std::unique_ptr<uint8_t[]> SpareWindow;
thread_local size_t SpareCapacity = 0;

struct TLZWDecoder {
    const uint8_t* Data = nullptr;
    size_t DataLen = 0;  // no byte at or past it is read
    size_t BytePos = 0;  // the next byte to go into Acc
    uint64_t Acc = 0;    // bits read ahead, the oldest at bit AccBits - 1
    int32_t AccBits = 0;
    int32_t RowLen = 0;
    std::unique_ptr<uint8_t[]> Window;
    size_t Capacity = 0;         // bytes of Window, CopySlack of them spare past any string
    size_t Held = ByteRuns;      // the end of the decoded bytes in the window
    size_t RowStart = ByteRuns;  // where the row handed out next (or last, while RowOut) starts
    bool RowOut = false;         // the row at RowStart was handed out by the previous call
    int32_t Width = LZWMinBits;
    int32_t Prev = -1;
    size_t PrevAt = 0;  // where Prev's string was written
    int32_t NextFree = LZWFirstFree;
    bool Ended = false;     // End of Information or the end of the data was reached
    bool PastData = false;  // the row handed out last holds none of the strip's bytes
    bool Failed = false;    // bad codes: every later row fails too
    // Where each code's string lies in the window, its length and its first bytes (the first in
    // the low byte). One entry more than the table: the loop stores the entry past a full
    // table before it finds the code bad.
    std::array<uint32_t, LZWTableSize + 1> Offset{};
    std::array<uint32_t, LZWTableSize + 1> Length{};
    std::array<uint64_t, LZWTableSize + 1> Head{};

    TLZWDecoder(const uint8_t* AData, int32_t ADataLen, int32_t ARowLen)
        : Data(AData), DataLen(AData && ADataLen > 0 ? size_t(ADataLen) : 0), RowLen(ARowLen) {
        Window = std::move(SpareWindow);
        Capacity = std::exchange(SpareCapacity, 0);
        Grow(size_t(ARowLen) + LZWLongestString + 1);
        for (size_t i = 0; i < ByteRuns; ++i) {
            Window[i] = uint8_t(i);
            Offset[i] = uint32_t(i);
            Length[i] = 1;
            Head[i] = i;
        }
    }

    ~TLZWDecoder() {
        if (Capacity <= SpareWindowMax && Capacity > SpareCapacity) {
            SpareWindow = std::move(Window);
            SpareCapacity = Capacity;
        }
    }
    TLZWDecoder(const TLZWDecoder&) = delete;
    TLZWDecoder& operator=(const TLZWDecoder&) = delete;

    // Room for Need more bytes past Held (and the copy slack).
    void Grow(size_t Need) {
        if (Held + Need + CopySlack <= Capacity) return;
        const size_t NewCapacity = std::max(Capacity * 2, Held + Need + CopySlack);
        std::unique_ptr<uint8_t[]> Bigger(new uint8_t[NewCapacity]);
        if (Window) std::memcpy(Bigger.get(), Window.get(), Held);
        Window = std::move(Bigger);
        Capacity = NewCapacity;
    }

    // Decodes codes until the row at RowStart is whole; false for bad data.
    bool DecodeRow() {
        if (RowOut) RowStart += size_t(RowLen);
        RowOut = false;
        PastData = false;
        if (Ended && RowStart > ByteRuns) {
            // No code is read any more, so nothing refers to earlier output: the window keeps
            // what is left of the strip's bytes, and the rows of zeros after them take no more room.
            std::memmove(Window.get() + ByteRuns, Window.get() + RowStart, Held - RowStart);
            Held -= RowStart - ByteRuns;
            RowStart = ByteRuns;
        }
        while (Held < RowStart + size_t(RowLen)) {
            const size_t RowEnd = RowStart + size_t(RowLen);
            if (Ended) {
                PastData = Held == RowStart;
                Grow(RowEnd - Held);
                std::memset(Window.get() + Held, 0, RowEnd - Held);
                Held = RowEnd;
                break;
            }
            Grow(LZWLongestString + 1);
            if (!DecodeRun()) return false;
        }
        RowOut = true;
        return true;
    }

    // Decodes codes until the row at RowStart is whole, the window has no room left for one more
    // string, or the strip ends; false for bad data. The state the loop changes is held in
    // locals, the window, the data and the tables too: the window's byte stores could otherwise
    // change any member, and every member would be read again after each. The loop tests three
    // things for a usual code: the bits left, that the code is neither Clear, End nor beyond the
    // next free entry, and whether the entry it adds reaches the next code width (or the end of
    // the table); everything else is done apart.
    bool DecodeRun() {
        const uint8_t* const In = Data;
        const size_t InLen = DataLen;
        const size_t WordEnd = InLen > 7 ? InLen - 7 : 0;  // Pos below it: 8 bytes can be read at Pos
        uint8_t* const Win = Window.get();
        // Past Stop a string might not fit (Grow gave room for one at least) or the row is whole.
        const size_t RoomEnd = Capacity - (LZWLongestString + CopySlack);
        size_t Stop = std::min(RowStart + size_t(RowLen), RoomEnd);
        size_t Pos = BytePos, At = Held, PrevStart = PrevAt;
        uint64_t Bits = Acc;
        // The codes and the table's counts as 64-bit values: they index the tables.
        int64_t BitCount = AccBits, CodeWidth = Width, Last = Prev, Free = NextFree;
        // The code mask of the current width, and the count of entries at which the codes widen
        // (or, at the widest codes, the table is full).
        uint64_t Mask = 0;
        int64_t Limit = 0;
        const auto SetWidth = [&](int64_t NewWidth) __attribute__((always_inline)) {
            CodeWidth = NewWidth;
            Mask = (uint64_t(1) << CodeWidth) - 1;
            Limit = CodeWidth < LZWMaxBits ? (int64_t(1) << CodeWidth) - 1 : LZWTableSize;
        };
        SetWidth(CodeWidth);
        const auto Save = [&]() __attribute__((always_inline)) {
            BytePos = Pos;
            Held = At;
            PrevAt = PrevStart;
            Acc = Bits;
            AccBits = int32_t(BitCount);
            Width = int32_t(CodeWidth);
            Prev = int32_t(Last);
            NextFree = int32_t(Free);
        };
        // The next code of the current width, or End when fewer bits than that are left; whole
        // bytes go in while there is room for them, up to 7 at once. These steps are always
        // inlined: called, they would take the loop's state out of registers.
        const auto ReadCode = [&]() __attribute__((always_inline))->int64_t {
            if (BitCount < CodeWidth) {
                if (Pos < WordEnd) {
                    const uint64_t Word = VLGetU64(In + Pos, /*LittleEndian=*/false);
                    const int64_t Take = (63 - BitCount) >> 3;  // 6 or 7: BitCount is below 12 here
                    Bits = (Bits << (8 * Take)) | (Word >> (64 - 8 * Take));
                    BitCount += 8 * Take;
                    Pos += size_t(Take);
                } else {
                    while (BitCount <= 56 && Pos < InLen) {
                        Bits = (Bits << 8) | In[Pos++];
                        BitCount += 8;
                    }
                    if (BitCount < CodeWidth) return LZWEnd;
                }
            }
            BitCount -= CodeWidth;
            return int64_t((Bits >> BitCount) & Mask);
        };
        // Writes the string of Code (a byte or an entry) at At: its first 8 bytes from its word,
        // the rest copied 8 bytes at a time from where it was written first. That lies at least
        // 8 bytes before where each block goes (wholly before At, or, for the entry being
        // defined, 1 byte longer than the string just before At), so each block reads only
        // written bytes, and the last runs past the string into the slack.
        const auto Output = [&](int64_t Code) __attribute__((always_inline)) {
            uint8_t* To = Win + At;
            const size_t Len = Length[size_t(Code)];
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(To, &Head[size_t(Code)], HeadBytes);
            else
                VLPutU64(To, Head[size_t(Code)], /*LittleEndian=*/true);
            if (Len > HeadBytes) {
                const uint8_t* From = Win + Offset[size_t(Code)];
                for (size_t k = HeadBytes; k < Len; k += HeadBytes) {
                    uint64_t Block;
                    std::memcpy(&Block, From + k, HeadBytes);
                    std::memcpy(To + k, &Block, HeadBytes);
                }
            }
            At += Len;
        };
        // The first code of the table's run (at the strip's start, or after Clear): a byte value.
        // False for bad data; Ended is set when the strip ends here.
        const auto Start = [&](int64_t Code) __attribute__((always_inline)) {
            while (Code == LZWClear) Code = ReadCode();
            if (Code == LZWEnd) {
                Ended = true;
                return true;
            }
            if (Code > 255) return false;
            PrevStart = At;
            Output(Code);
            Last = Code;
            return true;
        };
        if (Last < 0) {
            // A strip that does not start with Clear: the table is in its initial state.
            if (!Start(ReadCode())) return Save(), false;
            if (Ended) return Save(), true;
        }
        while (At < Stop) {
            const int64_t Code = ReadCode();
            if (Code > Free || uint64_t(Code - LZWClear) < 2) [[unlikely]] {
                // Clear, End (or no bits left), or bad.
                if (Code > Free) return Save(), false;
                if (Code != LZWClear) {
                    Ended = true;
                    break;
                }
                Free = LZWFirstFree;
                SetWidth(LZWMinBits);
                // No entry refers to earlier output any more: the window keeps the row being filled.
                if (RowStart > ByteRuns) {
                    std::memmove(Win + ByteRuns, Win + RowStart, At - RowStart);
                    At -= RowStart - ByteRuns;
                    RowStart = ByteRuns;
                    Stop = std::min(RowStart + size_t(RowLen), RoomEnd);
                }
                if (!Start(ReadCode())) return Save(), false;
                if (Ended) break;
                continue;
            }
            // The new entry is Last's string and the first byte of Code's, which for the entry
            // being defined (Code == Free) is Last's own first byte.
            const uint32_t LastLen = Length[size_t(Last)];
            const uint64_t LastHead = Head[size_t(Last)];
            const uint64_t First = Head[size_t(Code < Free ? Code : Last)] & 0xFF;
            Offset[size_t(Free)] = uint32_t(PrevStart);
            Length[size_t(Free)] = LastLen + 1;
            Head[size_t(Free)] = LastLen < HeadBytes ? LastHead | First << (8 * LastLen) : LastHead;
            if (++Free >= Limit) [[unlikely]] {
                if (CodeWidth < LZWMaxBits)
                    SetWidth(CodeWidth + 1);
                else if (Free == LZWTableSize)
                    Limit = LZWTableSize + 1;  // full: any code but Clear or End is bad now
                else
                    return Save(), false;  // the entry just stored is one past the table's end
            }
            const size_t CodeAt = At;
            Output(Code);
            PrevStart = CodeAt;
            Last = Code;
        }
        Save();
        return true;
    }

    uint8_t* Row() { return Window.get() + RowStart; }
};

// ---------------------------------------------------------------------------------------------
// Encoder: the hashing of the classic Unix compress utility.

constexpr int32_t HashSize = 5003;
constexpr int32_t HashShift = 4;
constexpr int32_t LastFreeCode = 4093;  // a miss above this clears the table

struct TLZWEncoder {
    plat::TStream* Stream = nullptr;
    uint32_t BitBuf = 0;  // pending bits, the oldest at bit BitCount - 1
    int32_t BitCount = 0;
    uint8_t Bytes[256]{};
    int32_t ByteCount = 0;
    int32_t Width = LZWMinBits;
    int32_t MaxCode = 511;
    int32_t FreeEnt = LZWFirstFree;
    bool ClearFlag = false;
    int32_t Ent = -1;  // the current prefix code, -1 before the first byte
    std::array<int32_t, HashSize> HTab{};
    std::array<uint16_t, HashSize> CodeTab{};

    explicit TLZWEncoder(plat::TStream& AStream) : Stream(&AStream) {
        HTab.fill(-1);
        PutCode(LZWClear);
    }

    void FlushBytes() {
        if (ByteCount > 0) Stream->Write(Bytes, ByteCount);
        ByteCount = 0;
    }

    void PutByte(uint8_t B) {
        Bytes[ByteCount++] = B;
        if (ByteCount > 253) FlushBytes();
    }

    void PutCode(int32_t Code) {
        BitBuf = (BitBuf << Width) | uint32_t(Code);
        BitCount += Width;
        while (BitCount >= 8) {
            PutByte(uint8_t(BitBuf >> (BitCount - 8)));
            BitCount -= 8;
        }
        BitBuf &= (1u << BitCount) - 1;
        // The width changes one code early: the decoder adds its entry for this code before it
        // reads the next one.
        if (ClearFlag) {
            Width = LZWMinBits;
            MaxCode = 511;
            ClearFlag = false;
        } else if (FreeEnt >= MaxCode && Width < LZWMaxBits) {
            ++Width;
            MaxCode = (1 << Width) - 1;
        }
    }

    void ClearTable() {
        HTab.fill(-1);
        FreeEnt = LZWFirstFree;
        ClearFlag = true;
        PutCode(LZWClear);
    }

    void Encode(const uint8_t* Data, int32_t Size) {
        int32_t i = 0;
        if (Ent < 0 && Size > 0) Ent = Data[i++];
        for (; i < Size; ++i) {
            const int32_t C = Data[i];
            const int32_t FCode = (C << 12) + Ent;
            int32_t H = (C << HashShift) ^ Ent;
            if (HTab[size_t(H)] == FCode) {
                Ent = CodeTab[size_t(H)];
                continue;
            }
            bool Hit = false;
            if (HTab[size_t(H)] >= 0) {
                const int32_t Disp = H == 0 ? 1 : HashSize - H;
                do {
                    H -= Disp;
                    if (H < 0) H += HashSize;
                    if (HTab[size_t(H)] == FCode) {
                        Hit = true;
                        break;
                    }
                } while (HTab[size_t(H)] >= 0);
            }
            if (Hit) {
                Ent = CodeTab[size_t(H)];
                continue;
            }
            PutCode(Ent);
            Ent = C;
            if (FreeEnt <= LastFreeCode) {
                CodeTab[size_t(H)] = uint16_t(FreeEnt++);
                HTab[size_t(H)] = FCode;
            } else {
                ClearTable();
            }
        }
    }

    void Finish() {
        if (Ent >= 0) PutCode(Ent);
        PutCode(LZWEnd);
        if (BitCount > 0) PutByte(uint8_t(BitBuf << (8 - BitCount)));
        BitCount = 0;
        FlushBytes();
    }
};

}  // namespace

uint8_t* TIFFLZWDecompress(const uint8_t* Data, int32_t DataLen, int32_t RowLen, void*& State) {
    auto* Dec = static_cast<TLZWDecoder*>(State);
    if (!Data) {
        delete Dec;
        State = nullptr;
        return nullptr;
    }
    if (!Dec) {
        if (RowLen < 1) return nullptr;
        try {
            Dec = new TLZWDecoder(Data, DataLen, RowLen);
        } catch (const std::bad_alloc&) {
            return nullptr;
        } catch (const std::length_error&) {
            return nullptr;
        }
        State = Dec;
    }
    if (Dec->Failed || !Dec->DecodeRow()) {
        Dec->Failed = true;
        return nullptr;
    }
    return Dec->Row();
}

void TIFFLZWCompress(const uint8_t* Data, int32_t Size, plat::TStream& Stream, void*& State) {
    auto* Enc = static_cast<TLZWEncoder*>(State);
    if (!Data) {
        if (Enc) {
            Enc->Finish();
            delete Enc;
        }
        State = nullptr;
        return;
    }
    if (!Enc) {
        Enc = new TLZWEncoder(Stream);
        State = Enc;
    }
    Enc->Encode(Data, std::max(Size, 0));
}

bool TIFFLZWRowPastData(const void* State) {
    const auto* Dec = static_cast<const TLZWDecoder*>(State);
    return Dec != nullptr && !Dec->Failed && Dec->PastData;
}

// Both routines are stored into the TIFF codec hooks.
static_assert(std::is_same_v<decltype(&TIFFLZWDecompress), TTIFFLZWDecompFunc>);
static_assert(std::is_same_v<decltype(&TIFFLZWCompress), TTIFFLZWCompFunc>);

}  // namespace velbrin
