#include "imaging/metadata/tiff/tiflzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "imaging/metadata/vlcodechooks.h"

namespace velbrin {

namespace {

constexpr int32_t LZWClear = 256;
constexpr int32_t LZWEnd = 257;
constexpr int32_t LZWFirstFree = 258;
constexpr int32_t LZWMinBits = 9;
constexpr int32_t LZWMaxBits = 12;
constexpr int32_t LZWTableSize = 4097;       // codes 0..4096; a strip that needs more is bad
constexpr int32_t LZWLongestString = 4096;   // no string can be longer than the table

// ---------------------------------------------------------------------------------------------
// Decoder. Each table entry is its prefix code plus one byte, so adding a string never allocates;
// a string is written backwards from its last byte into the output buffer.

struct TLZWDecoder {
    const uint8_t* Data = nullptr;
    uint64_t DataBits = 0;     // the strip's length in bits: no bit at or past it is read
    uint64_t BitPos = 0;
    int32_t RowLen = 0;
    std::vector<uint8_t> Out;  // a row plus the longest string that can cross its end
    int32_t Held = 0;          // decoded bytes in Out, the row handed out last included
    bool RowOut = false;       // Out starts with a row handed out by the previous call
    int32_t Width = LZWMinBits;
    int32_t Prev = -1;
    int32_t NextFree = LZWFirstFree;
    bool Ended = false;        // End of Information or the end of the data was reached
    bool Failed = false;       // bad codes: every later row fails too
    std::array<uint16_t, LZWTableSize> Prefix{};
    std::array<uint8_t, LZWTableSize> Suffix{};
    std::array<uint8_t, LZWTableSize> First{};
    std::array<uint16_t, LZWTableSize> Length{};

    TLZWDecoder(const uint8_t* AData, int32_t DataLen, int32_t ARowLen)
        : Data(AData), DataBits(AData && DataLen > 0 ? uint64_t(DataLen) * 8 : 0), RowLen(ARowLen),
          Out(size_t(ARowLen) + LZWLongestString) {
        for (int32_t i = 0; i < 256; ++i) {
            Suffix[size_t(i)] = uint8_t(i);
            First[size_t(i)] = uint8_t(i);
            Length[size_t(i)] = 1;
        }
        Reset();
    }

    void Reset() {
        NextFree = LZWFirstFree;
        Width = LZWMinBits;
    }

    // The next code of the current width, or -1 when fewer bits than that are left.
    int32_t ReadCode() {
        if (BitPos + uint64_t(Width) > DataBits) return -1;
        uint32_t Code = 0;
        for (int32_t Left = Width; Left > 0;) {
            const uint8_t Byte = Data[BitPos >> 3];
            const int32_t Avail = 8 - int32_t(BitPos & 7);
            const int32_t Take = std::min(Avail, Left);
            const uint32_t Bits = (uint32_t(Byte) >> (Avail - Take)) & ((1u << Take) - 1);
            Code = (Code << Take) | Bits;
            Left -= Take;
            BitPos += uint64_t(Take);
        }
        return int32_t(Code);
    }

    void Output(int32_t Code) {
        const int32_t Len = Length[size_t(Code)];
        int32_t At = Held + Len - 1;
        while (Code >= LZWFirstFree) {
            Out[size_t(At--)] = Suffix[size_t(Code)];
            Code = Prefix[size_t(Code)];
        }
        Out[size_t(At)] = uint8_t(Code);
        Held += Len;
    }

    // Adds Prev's string followed by Byte; false when the table is full.
    bool Add(uint8_t Byte) {
        if (NextFree >= LZWTableSize) return false;
        const size_t E = size_t(NextFree);
        Prefix[E] = uint16_t(Prev);
        Suffix[E] = Byte;
        First[E] = First[size_t(Prev)];
        Length[E] = uint16_t(Length[size_t(Prev)] + 1);
        ++NextFree;
        if ((NextFree == 511 || NextFree == 1023 || NextFree == 2047) && Width < LZWMaxBits) ++Width;
        return true;
    }

    // Fills Out with the next row; false for bad data.
    bool DecodeRow() {
        if (RowOut) {
            Held -= RowLen;
            std::memmove(Out.data(), Out.data() + RowLen, size_t(Held));
        }
        RowOut = false;
        while (Held < RowLen) {
            if (Ended) {
                std::fill(Out.begin() + Held, Out.begin() + RowLen, uint8_t(0));
                Held = RowLen;
                break;
            }
            int32_t Code = ReadCode();
            if (Code < 0 || Code == LZWEnd) {
                Ended = true;
                continue;
            }
            if (Code == LZWClear) {
                Reset();
                do Code = ReadCode();
                while (Code == LZWClear);
                if (Code < 0 || Code == LZWEnd) {
                    Ended = true;
                    continue;
                }
                if (Code > 255) return false;
                Output(Code);
                Prev = Code;
                continue;
            }
            if (Prev < 0) {
                // A strip that does not start with Clear: the table is in its initial state.
                if (Code > 255) return false;
                Output(Code);
                Prev = Code;
                continue;
            }
            if (Prev >= NextFree) return false;
            if (Code < NextFree) {
                if (!Add(First[size_t(Code)])) return false;
                Output(Code);
            } else if (Code == NextFree) {
                // The string being defined: the previous string plus its own first byte.
                if (!Add(First[size_t(Prev)])) return false;
                Output(Code);
            } else {
                return false;
            }
            Prev = Code;
        }
        RowOut = true;
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// Encoder: the hashing of the classic Unix compress utility.

constexpr int32_t HashSize = 5003;
constexpr int32_t HashShift = 4;
constexpr int32_t LastFreeCode = 4093;  // a miss above this clears the table

struct TLZWEncoder {
    plat::TStream* Stream = nullptr;
    uint32_t BitBuf = 0;       // pending bits, the oldest at bit BitCount - 1
    int32_t BitCount = 0;
    uint8_t Bytes[256]{};
    int32_t ByteCount = 0;
    int32_t Width = LZWMinBits;
    int32_t MaxCode = 511;
    int32_t FreeEnt = LZWFirstFree;
    bool ClearFlag = false;
    int32_t Ent = -1;          // the current prefix code, -1 before the first byte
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
    return Dec->Out.data();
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

// Both routines are stored into the TIFF codec hooks.
static_assert(std::is_same_v<decltype(&TIFFLZWDecompress), TTIFFLZWDecompFunc>);
static_assert(std::is_same_v<decltype(&TIFFLZWCompress), TTIFFLZWCompFunc>);

}  // namespace velbrin
