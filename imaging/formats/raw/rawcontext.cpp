/*
 * Gives a decode its byte, word and bit access to the file, its checked sample stores and its
 * progress reports, plus a few helpers for 64-byte camera texts. Word reads go through ReadBytes
 * and are then put together by ByteOrder, while GetByte and GetBits read the stream themselves. A
 * short read still yields a value, so callers test ShortRead afterwards. GetBits(-1) has to come
 * before the first bit is taken.
 */
#include "imaging/formats/raw/rawcontext.h"

#include <strings.h>
#include <cstring>

#include "imaging/core/vlbytes.h"

namespace velbrin {

TVLRawContext::TVLRawContext() = default;

int64_t TVLRawContext::Tell() { return Stream->Position(); }

bool TVLRawContext::SeekTo(int64_t Pos) {
    if (Pos < 0 || Pos > FileSize) {
        ShortRead = true;
        return false;
    }
    Stream->SetPosition(Pos);
    return true;
}

int64_t TVLRawContext::ReadBytes(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const int64_t Got = Stream->Read(Buffer, Count);
    const int64_t N = Got < 0 ? 0 : Got;
    if (N < Count) {
        ShortRead = true;
        std::memset(static_cast<uint8_t*>(Buffer) + N, 0, size_t(Count - N));
    }
    return N;
}

int32_t TVLRawContext::GetByte() {
    uint8_t B;
    if (Stream->Read(&B, 1) != 1) {
        ShortRead = true;
        return -1;
    }
    return B;
}

uint16_t TVLRawContext::Sget2(const uint8_t* P) const { return VLGetU16(P, ByteOrder == VLRawOrderII); }

uint32_t TVLRawContext::Sget4(const uint8_t* P) const { return VLGetU32(P, ByteOrder == VLRawOrderII); }

uint16_t TVLRawContext::Get2() {
    uint8_t B[2];
    ReadBytes(B, 2);
    return Sget2(B);
}

uint32_t TVLRawContext::Get4() {
    uint8_t B[4];
    ReadBytes(B, 4);
    return Sget4(B);
}

// The value field is four bytes wide, so the second Get2 moves past the unused half. Reading four
// bytes at once would turn a big-endian SHORT of 5 into 5 << 16.
uint32_t TVLRawContext::GetEntryValue(uint16_t Type, uint32_t Count) {
    if (Type == 3 && Count < 3) {
        const uint16_t V = Get2();
        Get2();
        return V;
    }
    return Get4();
}

void TVLRawContext::ReadText64(char* Text) {
    ReadBytes(Text, 64);
    Text[63] = 0;
}

// The lowest BitsHeld bits of BitHold are unread. With 28 held and N = 5, shifting left by 4 drops
// the used bits and shifting right by 27 leaves the next five.
uint32_t TVLRawContext::GetBits(int32_t N) {
    if (N == 0) return 0;
    uint32_t Result = 0;
    if (N == -1) {
        BitHold = 0;
        BitsHeld = 0;
        PadBits = 0;
    } else {
        if (N > 25) N = 25;
        // At least 25 bits wait after every refill.
        Result = (BitHold << (32 - BitsHeld)) >> (32 - N);
        BitsHeld -= N;
        // Bits made up past the end of the file were handed out: the data are short.
        if (PadBits > BitsHeld) ShortRead = true;
    }
    while (BitsHeld < 25) {
        uint8_t B = 0;
        if (Stream->Read(&B, 1) != 1) {
            B = 0;
            PadBits += 8;
        }
        // A byte is added only while at most 24 bits are held, so BitsHeld never passes 32 and no
        // unread bit is pushed out.
        BitHold = (BitHold << 8) | B;
        BitsHeld += 8;
        if (B == 0xFF && StuffedFF) {
            uint8_t Dummy;
            Stream->Read(&Dummy, 1);  // the stuffed byte; its absence at the end harms nothing
        }
    }
    return Result;
}

void TVLRawContext::StoreCell(int64_t Index, int32_t C, uint16_t V) {
    if (Index >= 0 && size_t(Index) < Image.size() && C >= 0 && C < 4) Image[size_t(Index)][size_t(C)] = V;
}

// The extra halving keeps the rows within the first 50 percent: 100 rows count 0.5 each, and row
// 99 reports 49.
void TVLRawContext::StartRows(int32_t Rows) { Progress.PercentPerStep = Rows > 0 ? 100.0 / Rows / 2 : 0; }

void TVLRawContext::ReportRow(int32_t Row) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, int(Row * Progress.PercentPerStep));
}

void TVLRawContext::Report(int32_t Percent) {
    if (Progress.ProgressEvent) Progress.ProgressEvent(Progress.Sender, Percent);
}

bool VLRawTextIs(const char* A, const char* B) { return std::strcmp(A, B) == 0; }

bool VLRawTextStarts(const char* A, const char* B) { return std::strncmp(A, B, std::strlen(B)) == 0; }

bool VLRawTextIsCI(const char* A, const char* B) { return strcasecmp(A, B) == 0; }

void VLRawSetText(char* Text, const char* S) {
    std::strncpy(Text, S, 63);
    Text[63] = 0;
}

}  // namespace velbrin
