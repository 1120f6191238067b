/*
 * Turns coded fax bits into one-bit pixel rows and rows back into bits. One run table per colour
 * serves both directions: the decoders walk it as a binary tree, the encoders index it by run
 * length. Decoding goes from a bounded bit source through run or mode codes to spans cleared in a
 * row that starts all white, and the bit position is handed back for the next row. Encoding looks
 * for colour changes and puts codes into a bit sink, whose unfinished byte the caller carries on.
 * Two-dimensional rows depend on the previous one, so rows must be processed in order with the
 * same reference line.
 */
#include "imaging/metadata/tiff/tifccitt.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "imaging/core/vlmath.h"
#include "imaging/core/vlstreamutils.h"

namespace velbrin {

namespace {

// ---------------------------------------------------------------------------------------------
// Code tables. Codes are written as their bits, first bit first.

constexpr std::array<const char*, 64> WhiteTerm{
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

constexpr std::array<const char*, 64> BlackTerm{
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};

// Make-up codes for 64, 128, ... 1728.
constexpr std::array<const char*, 27> WhiteMakeUp{
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr std::array<const char*, 27> BlackMakeUp{
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

// Extended make-up codes for 1792, 1856, ... 2560, shared by both colours.
constexpr std::array<const char*, 13> ExtMakeUp{
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

// Both markers are negative, so they must be tested before a run is added to a position or
// compared with 64; otherwise they would pass for terminating codes.
constexpr int32_t RunEOL = -3;
constexpr int32_t RunIgnored = -1;
// Also the answer of DecodeRunCode at the end of the data, where a length of 0 tells it from a
// real EOL.
constexpr int32_t EntryEOL = 104;
// The run of entry 103, the last extended make-up code: 1792 + 64 * 12.
constexpr int32_t MaxRun = 2560;

struct TRunCode {
    uint32_t Code = 0;  // right-aligned
    int32_t Length = 0;
    int32_t Run = 0;
};

// The length is kept beside the value because leading zeros count: "0111" and "00111" both give 7,
// but with 4 and 5 bits.
TRunCode FromBits(const char* Bits, int32_t Run) {
    TRunCode C;
    C.Run = Run;
    for (const char* p = Bits; *p; ++p) {
        C.Code = (C.Code << 1) | uint32_t(*p == '1');
        ++C.Length;
    }
    return C;
}

// The 128 run codes of one colour: 0..63 terminating, 64..90 make-up, 91..103 extended make-up,
// 104 EOL, 105..107 zeros and a one of 9, 10 and 11 bits (ignored), 108..127 EOL after 1 to 20
// fill zeros.
std::array<TRunCode, 128> MakeRunTable(bool Black) {
    std::array<TRunCode, 128> T{};
    for (int32_t i = 0; i < 64; ++i) T[size_t(i)] = FromBits(Black ? BlackTerm[size_t(i)] : WhiteTerm[size_t(i)], i);
    // Entry 64 stands for a run of 64 and entry 90 for 1728; PutRun computes its index from this
    // layout.
    for (int32_t i = 0; i < 27; ++i)
        T[size_t{64} + i] = FromBits(Black ? BlackMakeUp[size_t(i)] : WhiteMakeUp[size_t(i)], 64 * (i + 1));
    for (int32_t i = 0; i < 13; ++i) T[size_t{91} + i] = FromBits(ExtMakeUp[size_t(i)], 1792 + 64 * i);
    // Eleven zeros and a one. The value is 1 for all the entries from here on; only the number of
    // zeros before it differs.
    T[EntryEOL] = TRunCode{1, 12, RunEOL};
    for (int32_t i = 0; i < 3; ++i) T[size_t{105} + i] = TRunCode{1, 9 + i, RunIgnored};
    // The longest is 32 bits, which is just what one Peek32 window holds. A longer fill has no
    // entry, and the decoders shorten it bit by bit until one fits.
    for (int32_t i = 0; i < 20; ++i) T[size_t{108} + i] = TRunCode{1, 13 + i, RunEOL};
    return T;
}

// A binary decode tree over the codes of one colour: node 0 is the root, a leaf holds the entry.
struct TDecodeTree {
    // Lies just outside the entries 0..127, so it can mark a node where no code ends.
    static constexpr int16_t Inner = 128;
    struct TNode {
        int16_t Value = Inner;
        int16_t Child[2] = {-1, -1};
    };
    std::vector<TNode> Nodes{TNode{}};
    std::array<TRunCode, 128> Codes{};

    explicit TDecodeTree(bool Black) : Codes(MakeRunTable(Black)) {
        for (int16_t e = 0; e < 128; ++e) {
            // Nodes are followed by index and not by pointer, since push_back may move the whole
            // vector.
            size_t N = 0;
            const TRunCode& C = Codes[size_t(e)];
            for (int32_t b = C.Length - 1; b >= 0; --b) {
                const int Bit = int((C.Code >> b) & 1);
                if (Nodes[N].Child[Bit] < 0) {
                    // The current size is the index the new node gets from the push_back that
                    // follows, so the link has to be set first.
                    Nodes[N].Child[Bit] = int16_t(Nodes.size());
                    Nodes.push_back(TNode{});
                }
                N = size_t(Nodes[N].Child[Bit]);
            }
            // No code of a colour is the beginning of another, so this node stays without children
            // and a walk may stop at the first value it meets.
            Nodes[N].Value = e;
        }
    }
};

const TDecodeTree& Tree(bool Black) {
    // Both trees are built once, at the first call for either colour, and are only read
    // afterwards.
    static const TDecodeTree White(false), BlackTree(true);
    return Black ? BlackTree : White;
}

// ---------------------------------------------------------------------------------------------
// Bounded reading of the coded bits.

const std::array<uint8_t, 256>& ReversedBytes() {
    static const std::array<uint8_t, 256> T = [] {
        std::array<uint8_t, 256> R{};
        for (int i = 0; i < 256; ++i) {
            uint8_t B = uint8_t(i);
            ReverseBitsB(B);
            R[size_t(i)] = B;
        }
        return R;
    }();
    return T;
}

struct TBitSource {
    const uint8_t* Data;
    // Stays 0 for null data or a length that is not positive, so that ByteAt then answers zeros
    // without touching Data.
    int64_t Bits;  // no bit at or past this is read
    bool Reverse;

    TBitSource(const uint8_t* AData, int32_t SourceLen, int32_t FillOrder)
        : Data(AData), Bits(AData && SourceLen > 0 ? int64_t(SourceLen) * 8 : 0), Reverse(FillOrder == 2) {}

    uint8_t ByteAt(int64_t Index) const {
        if (Index < 0 || Index * 8 >= Bits) return 0;
        const uint8_t B = Data[Index];
        return Reverse ? ReversedBytes()[B] : B;
    }
    // The 32 bits from Pos, first bit at the top; bits past the end read as zeros.
    uint32_t Peek32(int64_t Pos) const {
        const int64_t Index = Pos >> 3;
        const int Shift = int(Pos & 7);
        uint64_t W = 0;
        // A window that starts inside a byte can touch five bytes. For Pos 11, Index is 1 and
        // Shift is 3: the shift by 5 drops the bits after the window, and the cast to 32 bits
        // drops the 3 before it.
        for (int i = 0; i < 5; ++i) W = (W << 8) | ByteAt(Index + i);
        return uint32_t(W >> (8 - Shift));
    }
    int Bit(int64_t Pos) const { return int(Peek32(Pos) >> 31); }
    bool AtEnd(int64_t Pos) const { return Pos >= Bits; }
};

// The entry of the run code at Pos (its length in Length), EntryEOL past the end (Length 0), or
// -1 when no code of at most 32 bits starts there.
int32_t DecodeRunCode(const TBitSource& Src, int64_t Pos, bool Black, int32_t& Length) {
    Length = 0;
    // Without this test the zeros read past the end would look like endless fill, and the callers'
    // skipping loops would not stop.
    if (Src.AtEnd(Pos)) return EntryEOL;
    const TDecodeTree& T = Tree(Black);
    const uint32_t W = Src.Peek32(Pos);
    size_t N = 0;
    for (int32_t i = 0; i < 32; ++i) {
        const int16_t Next = T.Nodes[N].Child[(W >> (31 - i)) & 1];
        // The bits have left the tree. Length is still 0 here, so the callers move on by one bit
        // themselves.
        if (Next < 0) return -1;
        N = size_t(Next);
        if (T.Nodes[N].Value != TDecodeTree::Inner) {
            Length = i + 1;
            return T.Nodes[N].Value;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Pixels of a row. Decoded rows hold 1 for white; encoder rows hold 1 for black.

inline int PixelBit(const uint8_t* Row, int32_t X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1; }

// The sum is made in 64 bits so that a width near the top of int32_t does not overflow; 10 pixels
// take 2 bytes.
inline size_t RowBytes(int32_t Width) { return size_t((int64_t(Width) + 7) / 8); }

// Clears pixels [From, To) of a decoded row to black.
void ClearRun(uint8_t* Row, int32_t From, int32_t To) {
    // Decode2D passes -1 for a row that has not begun yet.
    From = std::max(From, 0);
    for (int32_t x = From; x < To; ++x) Row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
}

// Changing elements on a line whose pixel X is black when PixelBit == BlackBit; pixel -1 is white.
struct TLine {
    // The same searches serve decoded rows (BlackBit 0) and encoder rows (BlackBit 1). Pixels at
    // or past Width are not looked at, so stray bits in the last byte do no harm.
    const uint8_t* Row;
    int32_t Width;
    int BlackBit;
    bool Black(int32_t X) const { return X >= 0 && PixelBit(Row, X) == BlackBit; }
    // The first X > From whose colour is not ColourBlack (Width when none).
    int32_t NextNotOf(int32_t From, bool ColourBlack) const {
        // The clamp lets From be -1 at the start of a row, or Width at its end, where no pixel is
        // read.
        int32_t X = std::clamp(From + 1, 0, Width);
        while (X < Width && Black(X) == ColourBlack) ++X;
        return X;
    }
    // b1: the first changing element right of A0 of the colour opposite to ColourBlack.
    int32_t B1(int32_t A0, bool ColourBlack) const {
        // Pixel 0 is compared with the white pixel -1, so a row that begins black has a change at
        // 0. With black at 3..5 of 8 pixels, A0 -1 and white give 3; A0 3 and black give 6.
        for (int32_t X = std::max(A0 + 1, 0); X < Width; ++X)
            if (Black(X) != Black(X - 1) && Black(X) != ColourBlack) return X;
        return Width;
    }
    // The next changing element after From.
    int32_t NextChange(int32_t From) const {
        if (From >= Width) return Width;
        return NextNotOf(From, Black(From));
    }
};

// ---------------------------------------------------------------------------------------------
// Decoding

int64_t Decode1D(uint8_t* Row, const TBitSource& Src, int64_t Pos, int32_t Width) {
    // The row starts all white, so white runs only move A0 and black ones alone are written.
    std::memset(Row, 0xFF, RowBytes(Width));
    bool Black = false, MakeUp = false, AnyCode = false;
    int32_t A0 = 0;
    // A make-up code that reaches the end of the row still has its terminating code to come.
    // Leaving at A0 == Width would hand that code to the next row as its first run: 1728 pixels of
    // white are coded as 1728 and then 0.
    while (A0 < Width || MakeUp) {
        int32_t Len;
        const int32_t E = DecodeRunCode(Src, Pos, Black, Len);
        if (E < 0) {
            ++Pos;  // no code here: skip one bit
            continue;
        }
        const int32_t Run = Tree(Black).Codes[size_t(E)].Run;
        if (Run == RunEOL) {
            const bool AtEnd = Len == 0;
            Pos += Len;
            // Only one EOL is passed over at the start. A later one, or the end of the data, ends
            // the row, and a row broken off while black is due is filled black to its end.
            if (!AnyCode && !AtEnd) {  // the EOL that starts the row
                AnyCode = true;
                continue;
            }
            if (AnyCode && Black) ClearRun(Row, A0, Width);
            break;
        }
        Pos += Len;
        if (Run == RunIgnored) continue;
        AnyCode = true;
        if (Black) ClearRun(Row, A0, std::min(Width, A0 + Run));
        A0 = std::min(Width, A0 + Run);
        // Codes below 64 end a run and change the colour; make-up codes keep it. A white run of
        // 200 arrives as 192 and then 8.
        if (Run < 64) {
            Black = !Black;
            MakeUp = false;
        } else {
            MakeUp = true;
        }
    }
    return Pos;
}

// A run of one colour with its make-up codes. Answers its length, or -1 when a code that is not
// a length comes first: Pos is then left before an EOL and after an ignored code.
int32_t DecodeRunLength(const TBitSource& Src, int64_t& Pos, bool Black) {
    int32_t Total = 0;
    for (;;) {
        int32_t Len;
        const int32_t E = DecodeRunCode(Src, Pos, Black, Len);
        // Skipping bit by bit is bound to finish, because the end of the data reads as an EOL.
        if (E < 0) {
            ++Pos;
            continue;
        }
        const int32_t Run = Tree(Black).Codes[size_t(E)].Run;
        // Pos is not moved, so Decode2D meets the EOL again as a mode code and can end the row
        // there.
        if (Run == RunEOL) return -1;
        Pos += Len;
        if (Run == RunIgnored) return -1;
        // The cap keeps a long chain of make-up codes from overflowing the sum.
        Total = std::min(Total + Run, 1 << 24);
        if (Run < 64) return Total;
    }
}

// The values index ModeCodes, and mVL3 to mVR3 must stay in sequence around mV0: the distance from
// mV0 is the offset in pixels, -3 to 3.
enum TMode { mFill, mPass, mHoriz, mVL3, mVL2, mVL1, mV0, mVR1, mVR2, mVR3, mExt2D, mExt1D, mEOL };

struct TModeCode {
    uint32_t Code;
    int32_t Length;
};

// In the order in which they are tried.
constexpr std::array<TModeCode, 13> ModeCodes{{{0b000000000000, 12},
                                               {0b0001, 4},
                                               {0b001, 3},
                                               {0b0000010, 7},
                                               {0b000010, 6},
                                               {0b010, 3},
                                               {0b1, 1},
                                               {0b011, 3},
                                               {0b000011, 6},
                                               {0b0000011, 7},
                                               {0b0000001111, 10},
                                               {0b000000001111, 12},
                                               {0b000000000001, 12}}};

TMode ReadMode(const TBitSource& Src, int64_t Pos, int32_t& Len) {
    const uint32_t W = Src.Peek32(Pos);
    for (size_t m = 0; m < ModeCodes.size(); ++m) {
        const TModeCode& M = ModeCodes[m];
        // Compares the top bits of the window with the code: bits that begin 011 give 3 after a
        // shift by 29, which is mVR1.
        if ((W >> (32 - M.Length)) == M.Code) {
            Len = M.Length;
            return TMode(m);
        }
    }
    Len = 12;  // nothing matches: taken as the fill before an EOL
    return mFill;
}

// Uncompressed mode from Pos; A0 and the colour go on after it.
void DecodeUncompressed(uint8_t* Row, const TBitSource& Src, int64_t& Pos, int32_t& A0, bool& Black, int32_t Width) {
    // A0 is -1 when this mode opens the row, and the pixels are counted from 0.
    A0 = std::max(A0, 0);
    while (A0 < Width && !Src.AtEnd(Pos)) {
        int32_t Length = 0;
        while (Length < 12 && !Src.AtEnd(Pos)) {
            ++Length;
            if (Src.Bit(Pos++)) break;
        }
        // Length counts the bits up to and including the first one. Up to 5 bits mean Length - 1
        // white pixels and a black one, so 001 is white, white, black.
        if (Length <= 5) {
            A0 = std::min(Width, A0 + Length - 1);
            ClearRun(Row, A0, std::min(Width, A0 + 1));
            A0 = std::min(Width, A0 + 1);
        } else if (Length == 6) {
            // Five zeros and a one stand for five white pixels with no black one after them.
            A0 = std::min(Width, A0 + 5);
        } else {
            // The codes that leave this mode: 7 to 11 bits carry 0 to 4 last white pixels, and the
            // bit after them gives the colour that goes on, 1 for black.
            if (Length <= 11) A0 = std::min(Width, A0 + Length - 7);
            if (Length <= 11 && !Src.AtEnd(Pos)) Black = Src.Bit(Pos++) != 0;
            return;
        }
    }
}

int64_t Decode2D(uint8_t* Row, const TBitSource& Src, bool EOLFlag, int64_t Pos, uint8_t* RefLine, int32_t Width) {
    std::memset(Row, 0xFF, RowBytes(Width));
    const TLine Ref{RefLine, Width, 0};
    // Starts on the imagined white pixel before the row, so that B1 can also find a change at
    // pixel 0.
    int32_t A0 = -1;
    bool Black = false, AnyCode = false;
    while (A0 < Width && !Src.AtEnd(Pos)) {
        const int64_t ModeStart = Pos;
        int32_t Len;
        TMode Mode = ReadMode(Src, Pos, Len);
        Pos += Len;
        if (Mode == mFill) {
            // With EOLFlag the zeros are run through up to the next one bit, which closes the EOL;
            // without it the 12 bits are dropped.
            if (!EOLFlag) continue;
            while (!Src.AtEnd(Pos) && !Src.Bit(Pos)) ++Pos;
            if (Src.AtEnd(Pos)) break;
            ++Pos;
            Mode = mEOL;
        }
        if (Mode == mEOL) {
            if (AnyCode) {
                // Ends the row and is left for the next one.
                if (Black) ClearRun(Row, A0, Width);
                // Steps back before the EOL and its fill, so that the next call finds them at its
                // start and can read the tag bit.
                Pos = ModeStart;
                break;
            }
            AnyCode = true;
            // The tag bit is consumed whichever value it has; on 0 the row goes on in two
            // dimensions. Without EOLFlag no tag is read.
            if (EOLFlag && !Src.AtEnd(Pos) && Src.Bit(Pos++)) {
                // Decode1D makes the whole row afresh, and the break still leads to the copy into
                // RefLine below.
                Pos = Decode1D(Row, Src, Pos, Width);
                break;
            }
            continue;
        }
        AnyCode = true;
        const int32_t B1 = Ref.B1(A0, Black);
        const int32_t B2 = Ref.NextChange(B1);
        switch (Mode) {
            case mPass:
                // A pass moves A0 below the end of the reference run and keeps the colour, since
                // the run goes on.
                if (Black) ClearRun(Row, A0, B2);
                A0 = B2;
                break;
            case mHoriz: {
                const int32_t R1 = DecodeRunLength(Src, Pos, Black);
                // This break leaves only the switch: A0 and the colour stay, and decoding goes on
                // from where Pos was left.
                if (R1 < 0) break;
                const int32_t R2 = DecodeRunLength(Src, Pos, !Black);
                if (R2 < 0) break;
                const int32_t From = std::max(A0, 0);
                const int32_t A1 = std::min(Width, From + R1);
                const int32_t A2 = std::min(Width, A1 + R2);
                // Just one of the two runs is black. From the start of a row with runs 4 and 3,
                // pixels 4..6 are cleared and A0 becomes 7, with the colour unchanged.
                ClearRun(Row, Black ? From : A1, Black ? A1 : A2);
                A0 = A2;
                break;
            }
            case mExt2D:
            case mExt1D: DecodeUncompressed(Row, Src, Pos, A0, Black, Width); break;
            default: {
                const int32_t Offset = int32_t(Mode) - int32_t(mV0);
                // The lower bound keeps damaged data from moving A0 to the left. With B1 at 10,
                // mVL2 gives 8.
                const int32_t A1 = std::clamp(B1 + Offset, std::max(A0, 0), Width);
                if (Black) ClearRun(Row, A0, A1);
                A0 = A1;
                Black = !Black;
                break;
            }
        }
    }
    // Every way out of the loop comes here, so a row cut short is also the reference for the next
    // one.
    std::memcpy(RefLine, Row, RowBytes(Width));
    return Pos;
}

// ---------------------------------------------------------------------------------------------
// Encoding

struct TBitSink {
    std::vector<uint8_t> Bytes;  // whole bytes, then the partial one when Count > 0
    int32_t Count = 0;           // bits used in the partial byte
    bool Reverse = false;

    TBitSink(int32_t FillOrder, int32_t PendingBits, uint8_t PendingByte, int32_t Width)
        : Count(std::clamp(PendingBits, 0, 7)), Reverse(FillOrder == 2) {
        Bytes.reserve(std::max<size_t>(4, size_t(std::max(Width, 0)) / 8 * 12 + 1));
        // The bits carried over become the first byte of the buffer, and Put goes on filling it
        // from bit Count.
        if (Count > 0) Bytes.push_back(PendingByte);
    }

    void Put(uint32_t Code, int32_t Length) {
        for (int32_t b = Length - 1; b >= 0; --b) {
            // A byte is added only when a bit needs it, so the last byte is partial exactly when
            // Count is not 0. An EOL put into an empty sink gives 0x00 0x10 and Count 4, or 0x00
            // 0x08 with Reverse.
            if (Count == 0) Bytes.push_back(0);
            if ((Code >> b) & 1) Bytes.back() |= Reverse ? uint8_t(1u << Count) : uint8_t(0x80u >> Count);
            Count = (Count + 1) & 7;
        }
    }
    void Put(const TRunCode& C) { Put(C.Code, C.Length); }

    // Writes the whole bytes; the partial one stays pending (or is written when Pad).
    void Flush(plat::TStream& Stream, std::atomic<bool>* AbortFlag, bool Pad, int32_t& PendingBits,
               uint8_t& PendingByte) {
        size_t Whole = Bytes.size();
        // The unfinished byte is held back here and returned below; writing it as well would put
        // its bits into the stream twice.
        if (Count > 0 && !Pad) --Whole;
        if (Whole > 0) SafeStreamWrite(Stream, AbortFlag, Bytes.data(), int64_t(Whole));
        if (Count > 0 && !Pad) {
            PendingBits = Count;
            PendingByte = Bytes.back();
        } else {
            PendingBits = 0;
            PendingByte = 0;
        }
    }
};

const std::array<TRunCode, 128>& RunCodes(bool Black) { return Tree(Black).Codes; }

void PutRun(TBitSink& Out, bool Black, int32_t Run) {
    const auto& T = RunCodes(Black);
    // Exactly 2560 is left to the branch below, where M is 40 and the entry 103. A run of 5000
    // becomes 2560, then 2432 (M 38, entry 101), then 8.
    while (Run > MaxRun) {
        Out.Put(T[103]);
        Run -= MaxRun;
    }
    if (Run >= 64) {
        const int32_t M = Run / 64;  // 1..40
        Out.Put(T[size_t(M <= 27 ? 63 + M : 91 + (M - 28))]);
        Run -= M * 64;
    }
    // Put even for 0, because a decoder goes on adding until it meets a terminating code.
    Out.Put(T[size_t(Run)]);
}

void PutEOL(TBitSink& Out) { Out.Put(1, 12); }

void Encode1D(TBitSink& Out, const uint8_t* Row, int32_t Width) {
    const TLine L{Row, Width, 1};
    bool Black = false;
    for (int32_t A = 0; A < Width;) {
        // Searching from A - 1 makes A itself the first pixel tested. A row that begins black
        // therefore gets a white run of 0 first, as the decoder expects white at the start.
        const int32_t B = L.NextNotOf(A - 1, Black);
        PutRun(Out, Black, B - A);
        A = B;
        Black = !Black;
    }
}

void Encode2D(TBitSink& Out, const uint8_t* Row, const uint8_t* RefLine, int32_t Width) {
    const TLine L{Row, Width, 1}, Ref{RefLine, Width, 1};
    int32_t A0 = -1;
    bool Black = false;
    while (A0 < Width) {
        const int32_t A1 = L.NextNotOf(A0, Black);
        const int32_t B1 = Ref.B1(A0, Black);
        const int32_t B2 = Ref.NextChange(B1);
        // The reference run ends before the current colour does, so it has no counterpart in this
        // row and is passed; the colour stays.
        if (B2 < A1) {
            Out.Put(ModeCodes[mPass].Code, ModeCodes[mPass].Length);
            A0 = B2;
        } else if (std::abs(A1 - B1) <= 3) {
            // With A1 at 12 and B1 at 10 this picks mVR2, the inverse of the offset in Decode2D.
            const TModeCode& M = ModeCodes[size_t(int32_t(mV0) + A1 - B1)];
            Out.Put(M.Code, M.Length);
            A0 = A1;
            Black = !Black;
        } else {
            const int32_t A2 = L.NextNotOf(A1, !Black);
            Out.Put(ModeCodes[mHoriz].Code, ModeCodes[mHoriz].Length);
            // A0 of -1 counts as 0 here, otherwise the first run of the row would be one pixel too
            // long.
            PutRun(Out, Black, A1 - std::max(A0, 0));
            PutRun(Out, !Black, A2 - A1);
            A0 = A2;
        }
    }
}

// The reference line of the encoders: whole 32-bit words, zero (white) beyond the row.
void KeepReference(std::vector<uint8_t>& RefLine, const uint8_t* Row, int32_t Width) {
    RefLine.assign(size_t((int64_t(std::max(Width, 0)) + 31) / 32 * 4), 0);
    std::memcpy(RefLine.data(), Row, RowBytes(std::max(Width, 0)));
}

}  // namespace

int32_t CCITTHuffmanGetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, int32_t FillOrder, int32_t Width) {
    if (Width <= 0) return 0;
    const TBitSource Src(Data, SourceLen, FillOrder);
    const int64_t End = Decode1D(Row, Src, 0, Width);
    // The next row starts on a whole byte: a row that ends at bit 13 has used 2 bytes.
    return int32_t(std::min<int64_t>((End + 7) / 8, std::max(SourceLen, 0)));
}

int64_t _CCITTHuffmanGetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, int32_t FillOrder, int64_t StartBit,
                             int32_t Width) {
    if (Width <= 0) return StartBit;
    return Decode1D(Row, TBitSource(Data, SourceLen, FillOrder), std::max<int64_t>(StartBit, 0), Width);
}

int64_t CCITT3_2D_GetLine(uint8_t* Row, const uint8_t* Data, int32_t SourceLen, bool EOLFlag, int32_t FillOrder,
                          int64_t StartBit, uint8_t* RefLine, int32_t Width) {
    if (Width <= 0) return StartBit;
    return Decode2D(Row, TBitSource(Data, SourceLen, FillOrder), EOLFlag, std::max<int64_t>(StartBit, 0), RefLine,
                    Width);
}

void CCITTHuffmanPutLine(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                         std::atomic<bool>* AbortFlag) {
    if (!Row || Width <= 0) return;
    TBitSink Out(FillOrder, 0, 0, Width);
    Encode1D(Out, Row, Width);
    int32_t Bits;
    uint8_t Byte;
    // With Pad nothing stays pending, so both results are 0 and can be dropped.
    Out.Flush(Stream, AbortFlag, true, Bits, Byte);
}

void CCITTHuffmanPutLineG3(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                           std::atomic<bool>* AbortFlag, int32_t& PendingBits, uint8_t& PendingByte) {
    TBitSink Out(FillOrder, PendingBits, PendingByte, Width);
    if (Row && Width > 0) {
        PutEOL(Out);
        Encode1D(Out, Row, Width);
    }
    // Only a null Row pads. A row with no width leaves the pending bits as they came.
    Out.Flush(Stream, AbortFlag, !Row, PendingBits, PendingByte);
}

void CCITTHuffmanPutLineG32D(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                             std::atomic<bool>* AbortFlag, std::vector<uint8_t>& RefLine, int32_t& PendingBits,
                             uint8_t& PendingByte) {
    TBitSink Out(FillOrder, PendingBits, PendingByte, Width);
    if (!Row) {
        PutEOL(Out);
        RefLine.clear();
    } else if (Width > 0) {
        PutEOL(Out);
        // An empty or too short reference cannot be compared with, so the row is coded in one
        // dimension and the tag bit says so.
        if (RefLine.size() < RowBytes(Width)) {
            Out.Put(1, 1);
            Encode1D(Out, Row, Width);
        } else {
            Out.Put(0, 1);
            Encode2D(Out, Row, RefLine.data(), Width);
        }
        KeepReference(RefLine, Row, Width);
    }
    Out.Flush(Stream, AbortFlag, !Row, PendingBits, PendingByte);
}

void CCITTHuffmanPutLineG4(const uint8_t* Row, int32_t Width, plat::TStream& Stream, int32_t FillOrder,
                           std::atomic<bool>* AbortFlag, std::vector<uint8_t>& RefLine, int32_t& PendingBits,
                           uint8_t& PendingByte) {
    TBitSink Out(FillOrder, PendingBits, PendingByte, Width);
    if (!Row) {
        PutEOL(Out);
        PutEOL(Out);
        RefLine.clear();
    } else if (Width > 0) {
        // A missing reference counts as white, which is 0 in the encoders' rows but 1 in the
        // decoders' RefLine.
        if (RefLine.size() < RowBytes(Width)) RefLine.assign(size_t((int64_t(Width) + 31) / 32 * 4), 0);
        Encode2D(Out, Row, RefLine.data(), Width);
        // Has to follow the coding, since it overwrites the reference that Encode2D reads.
        KeepReference(RefLine, Row, Width);
    }
    Out.Flush(Stream, AbortFlag, !Row, PendingBits, PendingByte);
}

}  // namespace velbrin
