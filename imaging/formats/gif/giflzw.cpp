#include "imaging/formats/gif/giflzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace velbrin {

namespace {

constexpr int32_t MaxCodes = 4096;   // codes of at most 12 bits

// The order in which the rows of an image are visited: natural, or the four interlace passes
// (rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3, 5 ...). Row() reaches Height when every row was
// visited, also for a height of 0.
class TRowWalk {
public:
    TRowWalk(int32_t Height, bool Interlaced) : FHeight(Height), FInterlaced(Interlaced) {
        if (FInterlaced && FHeight <= 0) FRow = FHeight;   // nothing to visit
    }
    int32_t Row() const { return FRow; }
    void Next() {
        if (!FInterlaced) {
            ++FRow;
            return;
        }
        FRow += FStep;
        while (FRow >= FHeight) {
            if (FPass >= 4) {
                FRow = FHeight;
                return;
            }
            static constexpr int32_t Start[5] = {0, 0, 4, 2, 1};
            static constexpr int32_t Step[5] = {8, 8, 8, 4, 2};
            ++FPass;
            FRow = Start[FPass];
            FStep = Step[FPass];
        }
    }

private:
    int32_t FHeight;
    bool FInterlaced;
    int32_t FRow = 0;
    int32_t FPass = 1;
    int32_t FStep = 8;
};

// Takes the pixels of an index buffer in the walk's order; -1 after the last one.
class TPixelSource {
public:
    TPixelSource(const uint8_t* Buffer, int32_t Height, int32_t Width, bool Interlaced)
        : FBuffer(Buffer), FHeight(Height), FWidth(Width), FWalk(Height, Interlaced) {
        if (FWidth <= 0 || FHeight <= 0) FLeft = 0;
        else FLeft = int64_t(FWidth) * FHeight;
    }
    int32_t Next() {
        if (FLeft <= 0) return -1;
        --FLeft;
        const int32_t Pixel = FBuffer[int64_t(FWalk.Row()) * FWidth + FColumn];
        if (++FColumn == FWidth) {
            FColumn = 0;
            FWalk.Next();
        }
        return Pixel;
    }

private:
    const uint8_t* FBuffer;
    int32_t FHeight, FWidth;
    TRowWalk FWalk;
    int32_t FColumn = 0;
    int64_t FLeft;
};

// Packs codes from the least significant bit upwards into sub-blocks of BlockSize bytes.
class TCodeWriter {
public:
    TCodeWriter(plat::TStream& Stream, int32_t BlockSize) : FStream(Stream), FBlockSize(BlockSize) {}
    void Put(int32_t Code, int32_t Bits) {
        FAccum &= (uint64_t(1) << FBitCount) - 1;   // bits above those held are dropped
        FAccum |= uint64_t(uint32_t(Code)) << FBitCount;
        FBitCount += Bits;
        while (FBitCount >= 8) {
            Byte(uint8_t(FAccum & 0xFF));
            FAccum >>= 8;
            FBitCount -= 8;
        }
    }
    // Moves a last partial byte out and writes the pending sub-block.
    void Flush() {
        if (FBitCount > 0) Byte(uint8_t(FAccum & 0xFF));
        FAccum = 0;
        FBitCount = 0;
        WriteBlock();
    }

private:
    void Byte(uint8_t B) {
        FBlock[FCount++] = B;
        if (FCount >= FBlockSize) WriteBlock();
    }
    void WriteBlock() {
        if (FCount == 0) return;
        const uint8_t Length = uint8_t(FCount);
        FStream.Write(&Length, 1);
        FStream.Write(FBlock.data(), FCount);
        FCount = 0;
    }

    plat::TStream& FStream;
    int32_t FBlockSize;
    std::array<uint8_t, 256> FBlock{};
    int32_t FCount = 0;
    uint64_t FAccum = 0;
    int32_t FBitCount = 0;
};

void WriteByte(plat::TStream& Stream, uint8_t B) { Stream.Write(&B, 1); }

// The minimum code size both encoders use for BitsPerPixel.
int32_t MinCodeSize(int32_t BitsPerPixel) { return BitsPerPixel <= 1 ? 2 : BitsPerPixel; }

}  // namespace

// --- decoding --------------------------------------------------------------------------------------

void GIFLZWDecompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer) {
    const int64_t Start = Stream.Position();
    auto Fail = [&] { Stream.SetPosition(Start); };

    uint8_t CodeSize = 0;
    if (Stream.Read(&CodeSize, 1) != 1 || CodeSize < 2 || CodeSize > 9) {
        Fail();
        return;
    }
    const int32_t m = CodeSize;
    const int32_t ClearCode = 1 << m;
    const int32_t EndCode = ClearCode + 1;

    // The code stream is taken sub-block by sub-block as the codes need it: one read brings a
    // sub-block's bytes with the length byte of the next one, and nothing is gathered.
    uint8_t Block[256];
    int32_t BlockLen = 0, BlockPos = 0;
    int32_t NextLength = 0;  // of the sub-block after the current one
    bool Ended = false;      // the terminator, or the end of the stream, was reached
    {
        uint8_t L = 0;
        if (Stream.Read(&L, 1) != 1 || L == 0) Ended = true;
        NextLength = L;
    }
    auto NextBlock = [&]() -> bool {
        if (Ended) return false;
        const int64_t Got = std::max<int64_t>(Stream.Read(Block, NextLength + 1), 0);
        BlockPos = 0;
        if (Got > NextLength) {
            BlockLen = NextLength;
            NextLength = Block[NextLength];
            if (NextLength == 0) Ended = true;
        } else {  // cut short by the end of the stream
            BlockLen = int32_t(Got);
            Ended = true;
        }
        return BlockLen > 0;
    };
    if (!NextBlock()) return;

    // Code reader: width bits from the least significant bit upwards; bits past the end read 0.
    // Held keeps up to 64 bits read ahead; when fewer than a code are held, every byte of the
    // data has been read into it.
    uint64_t Held = 0;
    int32_t HeldBits = 0;
    int32_t CodeWidth = m + 1;
    auto Fill = [&] {
        while (HeldBits <= 56) {
            if (BlockPos >= BlockLen && !NextBlock()) return;
            Held |= uint64_t(Block[BlockPos++]) << HeldBits;
            HeldBits += 8;
        }
    };
    auto Take = [&]() -> int32_t {
        if (HeldBits < CodeWidth) Fill();
        const int32_t Code = int32_t(Held & ((1u << CodeWidth) - 1));
        Held >>= CodeWidth;
        HeldBits = std::max(HeldBits - CodeWidth, 0);
        return Code;
    };
    // Every byte was read (the bits held are the rest of the last byte) / no whole code is left
    // (the bits of the last byte beyond the last code are padding).
    auto AllTaken = [&] {
        Fill();
        return HeldBits < 8;
    };
    auto NoCodeLeft = [&] {
        if (HeldBits < CodeWidth) Fill();
        return HeldBits < CodeWidth;
    };
    // Output. Plain rows follow each other in the buffer: pixel k of the image data goes to
    // Buffer[k] while k < Width x Height, and a string can be copied from where it was written
    // before. Interlaced rows are walked in their pass order.
    const bool Linear = !Interlaced && Width > 0 && Height > 0 && Buffer != nullptr;
    const int64_t Total = Linear ? int64_t(Width) * Height : 0;
    int64_t Emitted = 0;   // pixels output so far (plain rows)
    TRowWalk Walk(Height, Interlaced);
    uint8_t* Out = nullptr;
    int32_t RowLeft = 0;
    auto StartRow = [&] {
        if (!Linear && Width > 0 && Buffer != nullptr && Walk.Row() < Height) {
            Out = Buffer + int64_t(Walk.Row()) * Width;
            RowLeft = Width;
        } else {
            Out = nullptr;
            RowLeft = 0;
        }
    };
    StartRow();
    auto Put = [&](uint8_t Pixel) {
        if (Linear) {
            if (Emitted < Total) Buffer[Emitted] = Pixel;
            ++Emitted;
            return;
        }
        if (!Out) return;
        *Out++ = Pixel;
        if (--RowLeft == 0) {
            Walk.Next();
            StartRow();
        }
    };

    std::vector<uint16_t> Prefix(MaxCodes, 0);
    std::vector<uint8_t> Suffix(MaxCodes, 0);
    std::vector<uint8_t> First(MaxCodes, 0);     // first byte of each code's string
    std::vector<uint16_t> Length(MaxCodes, 1);   // length of each code's string
    std::vector<int64_t> Where(MaxCodes, -1);    // plain rows: where each entry's string was written
    std::vector<uint8_t> Stack(MaxCodes + 1);
    for (int32_t c = 0; c < ClearCode; ++c) {
        Suffix[c] = uint8_t(c);
        First[c] = uint8_t(c);
    }
    auto Emit = [&](int32_t Code) {
        const int32_t n = Length[Code];
        if (Linear) {
            const int64_t At = Emitted, From = Where[Code];
            if (Code > EndCode && From >= 0 && From < At && At + n <= Total) {
                // A copy of the string written before (overlapping copies repeat it, byte by byte;
                // short ones, the most of them, are copied in line).
                uint8_t* d = Buffer + At;
                const uint8_t* src = Buffer + From;
                if (n >= 32 && From + n <= At)
                    std::memcpy(d, src, size_t(n));
                else
                    for (int32_t i = 0; i < n; ++i) d[i] = src[i];
                Emitted += n;
                return;
            }
            if (At + n <= Total && n > 1) {
                uint8_t* p = Buffer + At + n;
                while (Code >= ClearCode && p > Buffer + At) {
                    *--p = Suffix[Code];
                    Code = Prefix[Code];
                }
                if (p > Buffer + At) *--p = uint8_t(Code);
                Emitted += n;
                return;
            }
        } else if (n <= RowLeft && n > 1) {
            // The whole string fits the current row: written from its end backwards.
            uint8_t* p = Out + n;
            while (Code >= ClearCode && p > Out) {
                *--p = Suffix[Code];
                Code = Prefix[Code];
            }
            if (p > Out) *--p = uint8_t(Code);
            Out += n;
            RowLeft -= n;
            if (RowLeft == 0) {
                Walk.Next();
                StartRow();
            }
            return;
        }
        int32_t Top = 0;
        while (Code >= ClearCode && Top < MaxCodes) {
            Stack[Top++] = Suffix[Code];
            Code = Prefix[Code];
        }
        Stack[Top++] = uint8_t(Code);
        while (Top > 0) Put(Stack[--Top]);
    };

    int32_t NextFree = EndCode + 1;
    int32_t Limit = 1 << (m + 1);
    bool TableFull = false;
    int32_t Previous = 0;
    int64_t PreviousAt = -1;   // plain rows: where the previous code's string was written
    auto Reset = [&] {
        CodeWidth = m + 1;
        NextFree = EndCode + 1;
        Limit = 1 << (m + 1);
        TableFull = false;
    };
    auto AddEntry = [&](int32_t PrefixCode, uint8_t SuffixByte) {
        if (NextFree > Limit || NextFree >= MaxCodes) return;
        Prefix[NextFree] = uint16_t(PrefixCode);
        Suffix[NextFree] = SuffixByte;
        First[NextFree] = First[PrefixCode];
        Length[NextFree] = uint16_t(std::min<int32_t>(Length[PrefixCode] + 1, MaxCodes));
        Where[NextFree] = Linear ? PreviousAt : -1;
        ++NextFree;
        if (NextFree >= Limit) {
            if (CodeWidth < 12) {
                ++CodeWidth;
                Limit <<= 1;
            } else {
                TableFull = true;
            }
        }
    };

    // False for data that break the rules.
    auto Decode = [&]() -> bool {
        // Data whose first code is not a clear code start as after one.
        bool AfterClear = true;
        int32_t Code = Take();
        for (;;) {
            if (Code == ClearCode) {
                Reset();
                do {
                    if (NoCodeLeft()) return true;
                    Code = Take();
                } while (Code == ClearCode);
                AfterClear = true;
                continue;
            }
            if (AfterClear) {
                if (Code == EndCode) return AllTaken();
                if (Code >= NextFree) Code = 0;
                PreviousAt = Emitted;
                Put(uint8_t(Code));
                Previous = Code;
                AfterClear = false;
            } else if (Code == EndCode) {
                return true;
            } else if (Code < NextFree) {
                const int64_t At = Emitted;
                Emit(Code);
                AddEntry(Previous, First[Code]);
                Previous = Code;
                PreviousAt = At;
            } else if (Code == NextFree) {
                const uint8_t Head = First[Previous];
                AddEntry(Previous, Head);
                const int64_t At = Emitted;
                if (Code < NextFree) {
                    Emit(Code);
                } else {  // no room for the entry: its string is still the previous one and its head
                    Emit(Previous);
                    Put(Head);
                }
                Previous = Code < NextFree ? Code : Previous;
                PreviousAt = At;
            } else {
                return false;
            }
            if (NoCodeLeft()) return true;
            Code = Take();
            // A full table allows only a clear code; the end code is taken too, since an encoder
            // may fill the table with the image's last code.
            if (TableFull && Code != ClearCode && Code != EndCode) {
                return false;
            }
            TableFull = false;
        }
    };
    if (!Decode()) {
        Fail();
        return;
    }
    // A decode that ends before the data do leaves the stream after the terminator all the same.
    while (!Ended) NextBlock();
}

// --- hashed LZW encoding ---------------------------------------------------------------------------

void GIFLZWCompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                    int32_t BitsPerPixel) {
    constexpr int32_t HashSize = 5003;   // a prime
    const int32_t m = MinCodeSize(BitsPerPixel);
    WriteByte(Stream, uint8_t(m));

    const int32_t InitBits = m + 1;
    const int32_t ClearCode = 1 << m;
    const int32_t EndCode = ClearCode + 1;
    int32_t Bits = InitBits;
    int32_t MaxCode = (1 << Bits) - 1;
    int32_t FreeCode = ClearCode + 2;
    bool ClearPending = false;

    std::vector<int32_t> HashKeys(HashSize, -1);
    std::vector<uint16_t> HashCodes(HashSize, 0);
    TCodeWriter Out(Stream, 254);

    auto Output = [&](int32_t Code) {
        Out.Put(Code, Bits);
        if (FreeCode > MaxCode || ClearPending) {
            if (ClearPending) {
                Bits = InitBits;
                MaxCode = (1 << Bits) - 1;
                ClearPending = false;
            } else {
                ++Bits;
                MaxCode = Bits == 12 ? MaxCodes : (1 << Bits) - 1;
            }
        }
    };

    TPixelSource Pixels(Buffer, Height, Width, Interlaced);
    int32_t Prefix = Pixels.Next();
    Output(ClearCode);
    if (Prefix >= 0) {
        for (int32_t c = Pixels.Next(); c >= 0; c = Pixels.Next()) {
            const int32_t Key = (c << 12) + Prefix;
            int32_t i = (c << 4) ^ Prefix;
            if (HashKeys[i] == Key) {
                Prefix = HashCodes[i];
                continue;
            }
            if (HashKeys[i] >= 0) {
                const int32_t Displacement = i == 0 ? 1 : HashSize - i;
                bool Found = false;
                do {
                    i -= Displacement;
                    if (i < 0) i += HashSize;
                    if (HashKeys[i] == Key) {
                        Prefix = HashCodes[i];
                        Found = true;
                        break;
                    }
                } while (HashKeys[i] > 0);
                if (Found) continue;
            }
            Output(Prefix);
            if (FreeCode < MaxCodes) {
                HashCodes[i] = uint16_t(FreeCode++);
                HashKeys[i] = Key;
            } else {
                std::fill(HashKeys.begin(), HashKeys.end(), -1);
                FreeCode = ClearCode + 2;
                ClearPending = true;
                Output(ClearCode);
            }
            Prefix = c;
        }
        Output(Prefix);
    }
    Output(EndCode);
    Out.Flush();
    WriteByte(Stream, 0);
}

// --- run-length encoding ---------------------------------------------------------------------------

namespace {

// The run-length coder: runs of one pixel are sent as codes of the strings the decoder's table is
// known to hold, so no string table is kept.
class TRunLengthCoder {
public:
    TRunLengthCoder(plat::TStream& Stream, int32_t m)
        : FOut(Stream, 255),
          FClearCode(1 << m),
          FEndCode(FClearCode + 1),
          FBaseCode(FClearCode + 2),
          FBitsInit(m + 1),
          FBumpInit((1 << m) - 1),
          FClearInit(m + 1 <= 3 ? 9 : (1 << m) - 2),
          FMaxCodes(4093 - (1 << m)) {
        DidClear();
    }

    void Run(TPixelSource& Pixels) {
        Emit(FClearCode);
        for (;;) {
            const int32_t c = Pixels.Next();
            if (FRunCount > 0 && c != FRunPixel) Flush();
            if (c < 0) break;
            if (FRunPixel == c) {
                ++FRunCount;
            } else {
                FRunPixel = c;
                FRunCount = 1;
            }
        }
        Emit(FEndCode);
        FOut.Flush();
    }

private:
    void Emit(int32_t Code) { FOut.Put(Code, FBits); }

    void DidClear() {
        FBits = FBitsInit;
        FBump = FBumpInit;
        FClearAt = FClearInit;
        FCount = 0;
        FTableMax = 0;
        FJustCleared = true;
    }

    void EmitClear() {
        Emit(FClearCode);
        DidClear();
    }

    void Plain(int32_t Code) {
        FJustCleared = false;
        Emit(Code);
        ++FCount;
        if (FCount >= FBump) {
            ++FBits;
            FBump += 1 << (FBits - 1);
        }
        if (FCount >= FClearAt) EmitClear();
    }

    static int64_t ISqrt(int64_t x) {
        if (x < 2) return x;
        int64_t r = 1;
        for (int64_t v = x; v != 0; v >>= 2) r <<= 1;
        for (;;) {
            const int64_t v = (x / r + r) / 2;
            if (v == r || v == r + 1) return r;
            r = v;
        }
    }

    // Codes needed to send Count pixels as growing strings, at most PerLadder codes per ladder.
    static int64_t Cost(int64_t Count, int64_t PerLadder) {
        int64_t Result = 0;
        const int64_t PerRep = PerLadder * (PerLadder + 1) / 2;
        if (PerRep > 0 && Count >= PerRep) {
            Result += (Count / PerRep) * PerLadder;
            Count %= PerRep;
        }
        if (Count > 0) {
            int64_t n = ISqrt(Count);
            while (n * (n + 1) >= 2 * Count) --n;
            while (n * (n + 1) < 2 * Count) ++n;
            Result += n;
        }
        return Result;
    }

    void MaxOutClear() { FClearAt = FMaxCodes; }
    void ResetOutClear() {
        FClearAt = FClearInit;
        if (FCount >= FClearAt) EmitClear();
    }

    void FlushFromClear(int64_t Count) {
        MaxOutClear();
        FTablePixel = FRunPixel;
        int64_t n = 1;
        while (Count > 0) {
            if (n == 1) {
                FTableMax = 1;
                Plain(FRunPixel);
                --Count;
            } else if (Count >= n) {
                FTableMax = n;
                Plain(int32_t(FBaseCode + n - 2));
                Count -= n;
            } else if (Count == 1) {
                ++FTableMax;
                Plain(FRunPixel);
                Count = 0;
            } else {
                ++FTableMax;
                Plain(int32_t(FBaseCode + Count - 2));
                Count = 0;
            }
            n = FCount == 0 ? 1 : n + 1;
        }
        ResetOutClear();
    }

    void FlushClearOrRepeat(int64_t Count) {
        if (1 + Cost(Count, FMaxCodes) < Count) {
            EmitClear();
            FlushFromClear(Count);
        } else {
            for (; Count > 0; --Count) Plain(FRunPixel);
        }
    }

    void FlushWithTable(int64_t Count) {
        int64_t Reps = Count / FTableMax;
        int64_t Rest = Count % FTableMax;
        int64_t RestCodes = Rest ? 1 : 0;
        if (FCount + Reps + RestCodes > FMaxCodes) {
            Reps = FMaxCodes - FCount;
            Rest = Count - Reps * FTableMax;
            RestCodes = 1 + Cost(Rest, FMaxCodes);
        }
        if (1 + Cost(Count, FMaxCodes) < Reps + RestCodes) {
            EmitClear();
            FlushFromClear(Count);
            return;
        }
        MaxOutClear();
        for (; Reps > 0; --Reps) Plain(int32_t(FBaseCode + FTableMax - 2));
        if (Rest) {
            if (FJustCleared)
                FlushFromClear(Rest);
            else if (Rest == 1)
                Plain(FRunPixel);
            else
                Plain(int32_t(FBaseCode + Rest - 2));
        }
        ResetOutClear();
    }

    void Flush() {
        if (FRunCount == 1) {
            Plain(FRunPixel);
        } else if (FJustCleared) {
            FlushFromClear(FRunCount);
        } else if (FTableMax < 2 || FTablePixel != FRunPixel) {
            FlushClearOrRepeat(FRunCount);
        } else {
            FlushWithTable(FRunCount);
        }
        FRunCount = 0;
    }

    TCodeWriter FOut;
    const int32_t FClearCode, FEndCode, FBaseCode, FBitsInit, FBumpInit, FClearInit, FMaxCodes;
    int32_t FBits = 0;
    int64_t FBump = 0, FClearAt = 0, FCount = 0;
    int64_t FTableMax = 0;
    int32_t FTablePixel = -1;
    bool FJustCleared = true;
    int32_t FRunPixel = -1;
    int64_t FRunCount = 0;
};

}  // namespace

void GIFNONLZWCompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                       int32_t BitsPerPixel) {
    const int32_t m = MinCodeSize(BitsPerPixel);
    WriteByte(Stream, uint8_t(m));
    TPixelSource Pixels(Buffer, Height, Width, Interlaced);
    TRunLengthCoder Coder(Stream, m);
    Coder.Run(Pixels);
    WriteByte(Stream, 0);
}

}  // namespace velbrin
