#include "imaging/formats/gif/giflzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace velbrin {

namespace {

constexpr int32_t MaxCodes = 4096;  // codes of at most 12 bits

// The order in which the rows of an image are visited: natural, or the four interlace passes
// (rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3, 5 ...). Row() reaches Height when every row was
// visited, also for a height of 0.
class TRowWalk {
public:
    TRowWalk(int32_t Height, bool Interlaced) : FHeight(Height), FInterlaced(Interlaced) {
        if (FInterlaced && FHeight <= 0) FRow = FHeight;  // nothing to visit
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
        if (FWidth <= 0 || FHeight <= 0)
            FLeft = 0;
        else
            FLeft = int64_t(FWidth) * FHeight;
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
        FAccum &= (uint64_t(1) << FBitCount) - 1;  // bits above those held are dropped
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

namespace {

// The code stream, taken sub-block by sub-block as the codes need it: one read brings a
// sub-block's bytes with the length byte of the next one, and nothing is gathered. Codes are read
// from the least significant bit upwards; bits past the end read 0. Held keeps up to 64 bits read
// ahead; when fewer than a code are held, every byte of the data has been read into it.
class TCodeReader {
public:
    explicit TCodeReader(plat::TStream& Stream) : FStream(Stream) {}

    // Reads the first sub-block; false when there is none (no data, or a terminator at once).
    bool Start() {
        uint8_t L = 0;
        if (FStream.Read(&L, 1) != 1 || L == 0) FEnded = true;
        FNextLength = L;
        return NextBlock();
    }
    int32_t Take(int32_t CodeWidth) {
        if (FHeldBits < CodeWidth) Fill();
        const int32_t Code = int32_t(FHeld & ((1u << CodeWidth) - 1));
        FHeld >>= CodeWidth;
        FHeldBits = std::max(FHeldBits - CodeWidth, 0);
        return Code;
    }
    // Every byte was read (the bits held are the rest of the last byte).
    bool AllTaken() {
        Fill();
        return FHeldBits < 8;
    }
    // No whole code is left (the bits of the last byte beyond the last code are padding).
    bool NoCodeLeft(int32_t CodeWidth) {
        if (FHeldBits < CodeWidth) Fill();
        return FHeldBits < CodeWidth;
    }
    // Leaves the stream after the terminator (or at its end).
    void SkipToTerminator() {
        while (!FEnded) NextBlock();
    }

private:
    bool NextBlock() {
        if (FEnded) return false;
        const int64_t Got = std::max<int64_t>(FStream.Read(FBlock, FNextLength + 1), 0);
        FBlockPos = 0;
        if (Got > FNextLength) {
            FBlockLen = FNextLength;
            FNextLength = FBlock[FNextLength];
            if (FNextLength == 0) FEnded = true;
        } else {  // cut short by the end of the stream
            FBlockLen = int32_t(Got);
            FEnded = true;
        }
        return FBlockLen > 0;
    }
    void Fill() {
        while (FHeldBits <= 56) {
            if (FBlockPos >= FBlockLen && !NextBlock()) return;
            FHeld |= uint64_t(FBlock[FBlockPos++]) << FHeldBits;
            FHeldBits += 8;
        }
    }

    plat::TStream& FStream;
    uint8_t FBlock[256];
    int32_t FBlockLen = 0, FBlockPos = 0;
    int32_t FNextLength = 0;  // of the sub-block after the current one
    bool FEnded = false;      // the terminator, or the end of the stream, was reached
    uint64_t FHeld = 0;
    int32_t FHeldBits = 0;
};

// The string table: each code's prefix code, last byte, first byte, length and, for plain rows,
// where its string was written; the code width grows with the table up to 12 bits.
struct TStringTable {
    explicit TStringTable(int32_t MinCodeSize) : M(MinCodeSize), ClearCode(1 << MinCodeSize), EndCode(ClearCode + 1) {
        for (int32_t c = 0; c < ClearCode; ++c) {
            Suffix[c] = uint8_t(c);
            First[c] = uint8_t(c);
        }
        Reset();
    }
    void Reset() {
        CodeWidth = M + 1;
        NextFree = EndCode + 1;
        Limit = 1 << (M + 1);
        TableFull = false;
    }
    void AddEntry(int32_t PrefixCode, uint8_t SuffixByte, int64_t WrittenAt) {
        if (NextFree > Limit || NextFree >= MaxCodes) return;
        Prefix[NextFree] = uint16_t(PrefixCode);
        Suffix[NextFree] = SuffixByte;
        First[NextFree] = First[PrefixCode];
        Length[NextFree] = uint16_t(std::min<int32_t>(Length[PrefixCode] + 1, MaxCodes));
        Where[NextFree] = WrittenAt;
        ++NextFree;
        if (NextFree >= Limit) {
            if (CodeWidth < 12) {
                ++CodeWidth;
                Limit <<= 1;
            } else {
                TableFull = true;
            }
        }
    }

    const int32_t M, ClearCode, EndCode;
    int32_t CodeWidth = 0, NextFree = 0, Limit = 0;
    bool TableFull = false;
    std::vector<uint16_t> Prefix = std::vector<uint16_t>(MaxCodes, 0);
    std::vector<uint8_t> Suffix = std::vector<uint8_t>(MaxCodes, 0);
    std::vector<uint8_t> First = std::vector<uint8_t>(MaxCodes, 0);     // first byte of each code's string
    std::vector<uint16_t> Length = std::vector<uint16_t>(MaxCodes, 1);  // length of each code's string
    std::vector<int64_t> Where = std::vector<int64_t>(MaxCodes, -1);    // plain rows: where each string was written
};

// Output. Plain rows follow each other in the buffer: pixel k of the image data goes to Buffer[k]
// while k < Width x Height, and a string can be copied from where it was written before.
// Interlaced rows are walked in their pass order.
class TIndexOutput {
public:
    TIndexOutput(uint8_t* Buffer, int32_t Height, int32_t Width, bool Interlaced)
        : FBuffer(Buffer),
          FHeight(Height),
          FWidth(Width),
          FLinear(!Interlaced && Width > 0 && Height > 0 && Buffer != nullptr),
          FTotal(FLinear ? int64_t(Width) * Height : 0),
          FWalk(Height, Interlaced),
          FStack(MaxCodes + 1) {
        StartRow();
    }

    bool Linear() const { return FLinear; }
    int64_t Emitted() const { return FEmitted; }

    void Put(uint8_t Pixel) {
        if (FLinear) {
            if (FEmitted < FTotal) FBuffer[FEmitted] = Pixel;
            ++FEmitted;
            return;
        }
        if (!FOut) return;
        *FOut++ = Pixel;
        if (--FRowLeft == 0) {
            FWalk.Next();
            StartRow();
        }
    }

    // Writes the string of Code.
    void Emit(int32_t Code, const TStringTable& T) {
        const int32_t n = T.Length[Code];
        if (FLinear) {
            const int64_t At = FEmitted, From = T.Where[Code];
            if (Code > T.EndCode && From >= 0 && From < At && At + n <= FTotal) {
                // A copy of the string written before (overlapping copies repeat it, byte by byte;
                // short ones, the most of them, are copied in line).
                uint8_t* d = FBuffer + At;
                const uint8_t* src = FBuffer + From;
                if (n >= 32 && From + n <= At)
                    std::memcpy(d, src, size_t(n));
                else
                    for (int32_t i = 0; i < n; ++i) d[i] = src[i];
                FEmitted += n;
                return;
            }
            if (At + n <= FTotal && n > 1) {
                WriteBackwards(FBuffer + At, n, Code, T);
                FEmitted += n;
                return;
            }
        } else if (n <= FRowLeft && n > 1) {
            // The whole string fits the current row.
            WriteBackwards(FOut, n, Code, T);
            FOut += n;
            FRowLeft -= n;
            if (FRowLeft == 0) {
                FWalk.Next();
                StartRow();
            }
            return;
        }
        int32_t Top = 0;
        while (Code >= T.ClearCode && Top < MaxCodes) {
            FStack[Top++] = T.Suffix[Code];
            Code = T.Prefix[Code];
        }
        FStack[Top++] = uint8_t(Code);
        while (Top > 0) Put(FStack[--Top]);
    }

private:
    // The string of Code into the n bytes at Dst, from its end backwards.
    static void WriteBackwards(uint8_t* Dst, int32_t n, int32_t Code, const TStringTable& T) {
        uint8_t* p = Dst + n;
        while (Code >= T.ClearCode && p > Dst) {
            *--p = T.Suffix[Code];
            Code = T.Prefix[Code];
        }
        if (p > Dst) *--p = uint8_t(Code);
    }
    void StartRow() {
        if (!FLinear && FWidth > 0 && FBuffer != nullptr && FWalk.Row() < FHeight) {
            FOut = FBuffer + int64_t(FWalk.Row()) * FWidth;
            FRowLeft = FWidth;
        } else {
            FOut = nullptr;
            FRowLeft = 0;
        }
    }

    uint8_t* FBuffer;
    const int32_t FHeight, FWidth;
    const bool FLinear;
    const int64_t FTotal;
    int64_t FEmitted = 0;  // pixels output so far (plain rows)
    TRowWalk FWalk;
    uint8_t* FOut = nullptr;
    int32_t FRowLeft = 0;
    std::vector<uint8_t> FStack;
};

// The codes to their strings; false for data that break the rules.
bool DecodeCodes(TCodeReader& In, TStringTable& T, TIndexOutput& Out) {
    int32_t Previous = 0;
    int64_t PreviousAt = -1;  // plain rows: where the previous code's string was written
    auto WrittenAt = [&] { return Out.Linear() ? PreviousAt : -1; };
    // Data whose first code is not a clear code start as after one.
    bool AfterClear = true;
    int32_t Code = In.Take(T.CodeWidth);
    for (;;) {
        if (Code == T.ClearCode) {
            T.Reset();
            do {
                if (In.NoCodeLeft(T.CodeWidth)) return true;
                Code = In.Take(T.CodeWidth);
            } while (Code == T.ClearCode);
            AfterClear = true;
            continue;
        }
        if (AfterClear) {
            if (Code == T.EndCode) return In.AllTaken();
            if (Code >= T.NextFree) Code = 0;
            PreviousAt = Out.Emitted();
            Out.Put(uint8_t(Code));
            Previous = Code;
            AfterClear = false;
        } else if (Code == T.EndCode) {
            return true;
        } else if (Code < T.NextFree) {
            const int64_t At = Out.Emitted();
            Out.Emit(Code, T);
            T.AddEntry(Previous, T.First[Code], WrittenAt());
            Previous = Code;
            PreviousAt = At;
        } else if (Code == T.NextFree) {
            const uint8_t Head = T.First[Previous];
            T.AddEntry(Previous, Head, WrittenAt());
            const int64_t At = Out.Emitted();
            if (Code < T.NextFree) {
                Out.Emit(Code, T);
            } else {  // no room for the entry: its string is still the previous one and its head
                Out.Emit(Previous, T);
                Out.Put(Head);
            }
            Previous = Code < T.NextFree ? Code : Previous;
            PreviousAt = At;
        } else {
            return false;
        }
        if (In.NoCodeLeft(T.CodeWidth)) return true;
        Code = In.Take(T.CodeWidth);
        // A full table allows only a clear code; the end code is taken too, since an encoder
        // may fill the table with the image's last code.
        if (T.TableFull && Code != T.ClearCode && Code != T.EndCode) return false;
        T.TableFull = false;
    }
}

}  // namespace

void GIFLZWDecompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Buffer) {
    const int64_t Start = Stream.Position();
    uint8_t CodeSize = 0;
    if (Stream.Read(&CodeSize, 1) != 1 || CodeSize < 2 || CodeSize > 9) {
        Stream.SetPosition(Start);
        return;
    }
    TCodeReader In(Stream);
    if (!In.Start()) return;
    TStringTable Table(CodeSize);
    TIndexOutput Out(Buffer, Height, Width, Interlaced);
    if (!DecodeCodes(In, Table, Out)) {
        Stream.SetPosition(Start);
        return;
    }
    // A decode that ends before the data do leaves the stream after the terminator all the same.
    In.SkipToTerminator();
}

// --- hashed LZW encoding ---------------------------------------------------------------------------

void GIFLZWCompress(plat::TStream& Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Buffer,
                    int32_t BitsPerPixel) {
    constexpr int32_t HashSize = 5003;  // a prime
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
