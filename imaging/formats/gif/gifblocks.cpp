/*
 * Walks and writes the length-prefixed data chains of a GIF stream and loads its colour tables.
 * Reading, skipping and writing share one layout: a length byte, that many bytes, and a zero
 * length at the end. The skipping functions leave the stream just behind that zero, or at its end
 * when the chain is cut.
 */
#include "imaging/formats/gif/gifblocks.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlstreamutils.h"

namespace velbrin {

// The buffer starts zeroed and the count read is not checked, so a short table ends in black
// entries.
void TGIFColorTable::Read(plat::TStream& Stream, int32_t N) {
    SetEmpty(N);
    const size_t Count = Colors.size();
    std::vector<uint8_t> Bytes(Count * 3, 0);
    Stream.Read(Bytes.data(), int64_t(Bytes.size()));
    for (size_t i = 0; i < Count; ++i) Colors[i] = TRGB{Bytes[i * 3 + 2], Bytes[i * 3 + 1], Bytes[i * 3]};
}

void TGIFColorTable::SetEmpty(int32_t N) {
    // Only the low three bits of N count, so a table has 2 to 256 entries: N = 7 gives Bits = 8.
    Bits = (N & 7) + 1;
    Colors.assign(size_t(1) << Bits, TRGB{0, 0, 0});
}

void GIFReadSubBlocks(plat::TStream& Stream, const std::function<void(const uint8_t*, int32_t)>& Each) {
    uint8_t Block[256];
    for (;;) {
        uint8_t Length = 0;
        if (Stream.Read(&Length, 1) != 1 || Length == 0) return;
        const int64_t Got = Stream.Read(Block, Length);
        // Block is reused for the next sub-block, so Each must copy whatever it wants to keep.
        if (Got > 0) Each(Block, int32_t(Got));
        if (Got < Length) return;
    }
}

plat::TCustomMemoryStream* GIFStreamInMemory(plat::TStream& Stream) {
    return dynamic_cast<plat::TCustomMemoryStream*>(&Stream);
}

bool GIFSkipSubBlocks(plat::TStream& Stream, plat::TCustomMemoryStream* InMemory) {
    // Every read of a frame passes over the data of all the others: in memory the lengths are
    // looked up in place rather than read through the stream one call per sub-block.
    if (InMemory) {
        const auto* Bytes = static_cast<const uint8_t*>(InMemory->Memory());
        const int64_t Size = InMemory->Size();
        int64_t At = InMemory->Position();
        for (;;) {
            if (At < 0 || At >= Size) return false;  // where a read of the length would fail
            const uint8_t Length = Bytes[At++];
            if (Length == 0) {
                InMemory->SetPosition(At);
                return true;
            }
            // Data that just reaches the end leaves no room for the terminator: with Size 10, At 4
            // and Length 6 the chain counts as cut.
            if (At + Length >= Size) {
                InMemory->SetPosition(Size);
                return false;
            }
            At += Length;
        }
    }
    const int64_t Size = Stream.Size();
    for (;;) {
        uint8_t Length = 0;
        if (Stream.Read(&Length, 1) != 1) return false;
        if (Length == 0) return true;
        const int64_t Target = Stream.Position() + Length;
        if (Target >= Size) {
            Stream.SetPosition(Size);
            return false;
        }
        Stream.SetPosition(Target);
    }
}

bool GIFSkipImageData(plat::TStream& Stream, plat::TCustomMemoryStream* InMemory) {
    uint8_t CodeSize = 0;
    if (Stream.Read(&CodeSize, 1) != 1) return false;
    return GIFSkipSubBlocks(Stream, InMemory);
}

void GIFWriteComments(plat::TStream& Stream, const plat::TStringList& Comments, std::atomic<bool>* Failed) {
    bool AnyText = false;
    for (int32_t i = 0; i < Comments.Count(); ++i) AnyText = AnyText || !Comments[i].empty();
    if (!AnyText) return;
    const uint8_t Head[2] = {0x21, 0xFE};
    SafeStreamWrite(Stream, Failed, Head, 2);
    for (int32_t i = 0; i < Comments.Count(); ++i) {
        const std::string& Text = Comments[i];
        // A text of 600 bytes becomes sub-blocks of 255, 255 and 90. An empty entry writes
        // nothing, since a zero length would end the extension early.
        for (size_t Done = 0; Done < Text.size();) {
            const uint8_t Length = uint8_t(std::min<size_t>(255, Text.size() - Done));
            SafeStreamWrite(Stream, Failed, &Length, 1);
            SafeStreamWrite(Stream, Failed, Text.data() + Done, Length);
            Done += Length;
        }
    }
    const uint8_t End = 0;
    SafeStreamWrite(Stream, Failed, &End, 1);
}

}  // namespace velbrin
