/*
 * Turns entropy-coded, scrambled or embedded-JPEG sensor data of several camera families into
 * samples in the context's image. A loader sets up its tables, then walks the rows, usually adding
 * decoded differences to predictors and storing the results through the context. The prefix-code
 * trees share one node array in the context, so building a new set resets the array and makes
 * roots from an earlier set invalid. When data run out, loaders return with ShortRead set and
 * leave the samples already stored in place.
 */
#include "imaging/formats/raw/rawdecoders.h"

#include <algorithm>
#include <climits>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/formats/raw/rawloaders.h"
#include "imaging/metadata/jpeg/jpegfilt.h"

namespace velbrin {

namespace {

// The CRW tables: per pair, the tree of the first coefficient of a block and the tree of all
// others.
constexpr uint8_t CrwFirstTables[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 2, 4, 1, 5, 0, 6, 7, 9, 8, 10, 11, 255},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 5, 7, 4, 8, 3, 9, 2, 0, 10, 1, 11, 255}};
// Both CRW tables start with 16 counts, one for each code length from 1 to 16, followed by the
// leaf values in code order, which is the layout MakeTreeAt expects. canon_compressed_load_raw
// splits a leaf into two nibbles, a run of zero differences and a bit length.
constexpr uint8_t CrwSecondTables[3][180] = {
    {0x00, 0x02, 0x02, 0x02, 0x01, 0x04, 0x02, 0x01, 0x02, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x8b, 0x03, 0x04,
     0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16, 0x0a, 0xf0,
     0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29,
     0x79, 0x26, 0x1a, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xf9,
     0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xb7, 0x53, 0xd7, 0x74, 0xb6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91,
     0xfa, 0xb8, 0x68, 0xb5, 0xb9, 0xd6, 0xf7, 0xd8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xf8, 0x81, 0xd5, 0xf6, 0xb4,
     0x88, 0xb1, 0x2a, 0x44, 0x72, 0xd9, 0x87, 0x66, 0xd4, 0xf5, 0x3a, 0xa7, 0x73, 0xa9, 0xa8, 0x86, 0x62, 0xc7,
     0x65, 0xc8, 0xc9, 0xa1, 0xf4, 0xd1, 0xe9, 0x5a, 0x92, 0x85, 0xa6, 0xe7, 0x93, 0xe8, 0xc1, 0xc6, 0x7a, 0x64,
     0xe1, 0x4a, 0x6a, 0xe6, 0xb3, 0xf1, 0xd3, 0xa5, 0x8a, 0xb2, 0x9a, 0xba, 0x84, 0xa4, 0x63, 0xe5, 0xc5, 0xf3,
     0xd2, 0xc4, 0x82, 0xaa, 0xda, 0xe4, 0xf2, 0xca, 0x83, 0xa3, 0xa2, 0xc3, 0xea, 0xc2, 0xe2, 0xe3, 0xff, 0xff},
    {0x00, 0x02, 0x02, 0x01, 0x04, 0x01, 0x04, 0x01, 0x03, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x8c, 0x02, 0x03,
     0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x08, 0x14, 0x22, 0x09, 0x21, 0x00, 0x23, 0x15, 0x31, 0x32,
     0x0a, 0x16, 0xf0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17, 0x25, 0x18, 0x51, 0x34, 0x43, 0x52, 0x29, 0x35, 0x61,
     0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38, 0x1a, 0x37, 0x81, 0x27, 0x91, 0x79, 0x55, 0x45, 0x28, 0x72, 0x59,
     0xa1, 0xb1, 0x44, 0x69, 0x54, 0x58, 0xd1, 0xfa, 0x57, 0xe1, 0xf1, 0xb9, 0x49, 0x47, 0x63, 0x6a, 0xf9, 0x56,
     0x46, 0xa8, 0x2a, 0x4a, 0x78, 0x99, 0x3a, 0x75, 0x74, 0x86, 0x65, 0xc1, 0x76, 0xb6, 0x96, 0xd6, 0x89, 0x85,
     0xc9, 0xf5, 0x95, 0xb4, 0xc7, 0xf7, 0x8a, 0x97, 0xb8, 0x73, 0xb7, 0xd8, 0xd9, 0x87, 0xa7, 0x7a, 0x48, 0x82,
     0x84, 0xea, 0xf4, 0xa6, 0xc5, 0x5a, 0x94, 0xa4, 0xc6, 0x92, 0xc3, 0x68, 0xb5, 0xc8, 0xe4, 0xe5, 0xe6, 0xe9,
     0xa2, 0xa3, 0xe3, 0xc2, 0x66, 0x67, 0x93, 0xaa, 0xd4, 0xd5, 0xe7, 0xf8, 0x88, 0x9a, 0xd7, 0x77, 0xc4, 0x64,
     0xe2, 0x98, 0xa5, 0xca, 0xda, 0xe8, 0xf3, 0xf6, 0xa9, 0xb2, 0xb3, 0xf2, 0xd2, 0x83, 0xba, 0xd3, 0xff, 0xff},
    {0x00, 0x00, 0x06, 0x02, 0x01, 0x03, 0x03, 0x02, 0x05, 0x01, 0x02, 0x02, 0x08, 0x0a, 0x00, 0x75, 0x04, 0x05,
     0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0a, 0x16, 0x17, 0xf0, 0x00, 0x22,
     0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38, 0x37, 0x34, 0x35, 0x36, 0x39, 0x79, 0x57, 0x58,
     0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42, 0x76, 0x99, 0x1a, 0x55, 0x98, 0x97, 0xf9, 0x48,
     0x54, 0x96, 0x89, 0x47, 0xb7, 0x49, 0xfa, 0x75, 0x68, 0xb6, 0x67, 0x69, 0xb9, 0xb8, 0xd8, 0x52, 0xd7, 0x88,
     0xb5, 0x74, 0x51, 0x46, 0xd9, 0xf8, 0x3a, 0xd6, 0x87, 0x45, 0x7a, 0x95, 0xd5, 0xf6, 0x86, 0xb4, 0xa9, 0x94,
     0x53, 0x2a, 0xa8, 0x43, 0xf5, 0xf7, 0xd4, 0x66, 0xa7, 0x5a, 0x44, 0x8a, 0xc9, 0xe8, 0xc8, 0xe7, 0x9a, 0x6a,
     0x73, 0x4a, 0x61, 0xc7, 0xf4, 0xc6, 0x65, 0xe9, 0x72, 0xe6, 0x71, 0x91, 0x93, 0xa6, 0xda, 0x92, 0x85, 0x62,
     0xf3, 0xc5, 0xb2, 0xa4, 0x84, 0xba, 0x64, 0xa5, 0xb3, 0xd2, 0x81, 0xe5, 0xd3, 0xaa, 0xc4, 0xca, 0xf2, 0xb1,
     0xe4, 0xd1, 0x83, 0x63, 0xea, 0xc3, 0xe2, 0x82, 0xf1, 0xa3, 0xc2, 0xa1, 0xc1, 0xe3, 0xa2, 0xe1, 0xff, 0xff}};

// Same layout as the CRW tables: 16 counts, then the leaves. A leaf is used as the bit length of
// the difference that follows it.
constexpr uint8_t NikonTree[30] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0,  0,  0,  0,
                                   0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 144};

// The RADC trees: (code length, value) pairs in the order the builder takes them.
struct TRadcPair {
    int8_t Length, Value;
};
// Made at compile time: the table costs no work when a program starts.
struct TRadcRow {
    // Shorter rows leave the tail zero, so only the first Count pairs may be handed to RadcTree.
    TRadcPair Pairs[9];
    size_t Count;
};
template <size_t N>
constexpr TRadcRow Row(const TRadcPair (&Pairs)[N]) {
    static_assert(N <= 9);
    TRadcRow R{};
    for (size_t i = 0; i < N; ++i) R.Pairs[i] = Pairs[i];
    R.Count = N;
    return R;
}
// Pairs run from the leftmost leaf to the rightmost, not strictly by length. Row 10 gives the
// codes 0, 10 and 11 to the values 0, 2 and -2. Rows 0 to 8 yield the next tree number, row 9 a
// run count, row 10 a correction within a run and rows 11 to 17 the differences.
constexpr TRadcRow RadcSource[18] = {Row({{1, 1}, {2, 3}, {3, 4}, {4, 2}, {5, 7}, {6, 5}, {7, 6}, {7, 8}}),
                                     Row({{1, 0}, {2, 1}, {3, 3}, {4, 4}, {5, 2}, {6, 7}, {7, 6}, {8, 5}, {8, 8}}),
                                     Row({{2, 1}, {2, 3}, {3, 0}, {3, 2}, {3, 4}, {4, 6}, {5, 5}, {6, 7}, {6, 8}}),
                                     Row({{2, 0}, {2, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 6}, {6, 7}, {7, 5}, {7, 8}}),
                                     Row({{2, 1}, {2, 4}, {3, 0}, {3, 2}, {3, 3}, {4, 7}, {5, 5}, {6, 6}, {6, 8}}),
                                     Row({{2, 3}, {3, 1}, {3, 2}, {3, 4}, {3, 5}, {3, 6}, {4, 7}, {5, 0}, {5, 8}}),
                                     Row({{2, 3}, {2, 6}, {3, 0}, {3, 1}, {4, 4}, {4, 5}, {4, 7}, {5, 2}, {5, 8}}),
                                     Row({{2, 4}, {2, 7}, {3, 3}, {3, 6}, {4, 1}, {4, 2}, {4, 5}, {5, 0}, {5, 8}}),
                                     Row({{2, 6}, {3, 1}, {3, 3}, {3, 5}, {3, 7}, {3, 8}, {4, 0}, {5, 2}, {5, 4}}),
                                     Row({{2, 0}, {2, 1}, {3, 2}, {3, 3}, {4, 4}, {4, 5}, {5, 6}, {5, 7}, {4, 8}}),
                                     Row({{1, 0}, {2, 2}, {2, -2}}),
                                     Row({{1, -3}, {1, 3}}),
                                     Row({{2, -17}, {2, -5}, {2, 5}, {2, 17}}),
                                     Row({{2, -7}, {2, 2}, {2, 9}, {2, 18}}),
                                     Row({{2, -18}, {2, -9}, {2, -2}, {2, 7}}),
                                     Row({{2, -28}, {2, 28}, {3, -49}, {3, -9}, {3, 9}, {4, 49}, {5, -79}, {5, 79}}),
                                     Row({{2, -1}, {2, 13}, {2, 26}, {3, 39}, {4, -16}, {5, 55}, {6, -37}, {6, 76}}),
                                     Row({{2, -26}, {2, -13}, {2, 1}, {3, -39}, {4, 16}, {5, -55}, {6, -76}, {6, 37}})};

// The tree builders take their nodes here, so a table that needs more than the 2,048 nodes raises
// an error before anything is written past the array.
int32_t TakeNode(TVLRawContext& Ctx) {
    if (Ctx.NextNode >= TVLRawContext::TreeNodeCount) throw EVLRawError(": decoder table overflow");
    return Ctx.NextNode++;
}

// Works depth first and places leaves from left to right. Len is the length of the next code to
// place: the first length at which the running total of counts exceeds LeavesPlaced. Counts of 1
// and 2 followed by the leaves A, B and C give A = 0, B = 10 and C = 11.
void MakeTreeAt(TVLRawContext& Ctx, const uint8_t* Source, size_t Length, int32_t Level) {
    if (Level == 0) Ctx.LeavesPlaced = 0;
    const int32_t Node = TakeNode(Ctx);
    int32_t Total = 0, Len = 0;
    for (int32_t i = 0; i < 16 && size_t(i) < Length; i++) {
        Total += Source[i];
        if (Len == 0 && Total > Ctx.LeavesPlaced) Len = i + 1;
    }
    if (Len == 0) return;  // every symbol placed: an empty leaf
    if (Level < Len) {
        // The child will take the next free node, so its index is known before the call. Node 0 is
        // the first root and never a child, which leaves Branch[0] == 0 free to mark a leaf.
        Ctx.TreeNodes[size_t(Node)].Branch[0] = Ctx.NextNode;
        MakeTreeAt(Ctx, Source, Length, Level + 1);
        Ctx.TreeNodes[size_t(Node)].Branch[1] = Ctx.NextNode;
        MakeTreeAt(Ctx, Source, Length, Level + 1);
    } else {
        const size_t At = 16 + size_t(Ctx.LeavesPlaced++);
        Ctx.TreeNodes[size_t(Node)].Leaf = At < Length ? Source[At] : 0;
    }
}

// Unlike MakeTreeAt, this takes the code length from the pair itself. Next is shared by the whole
// recursion and moves on when a leaf is placed; once the pairs run out, a remaining node stays an
// empty leaf of value 0.
void RadcTree(TVLRawContext& Ctx, std::span<const TRadcPair> Pairs, size_t& Next, int32_t Depth) {
    const int32_t Node = TakeNode(Ctx);
    if (Next >= Pairs.size()) return;
    if (Depth < Pairs[Next].Length) {
        Ctx.TreeNodes[size_t(Node)].Branch[0] = Ctx.NextNode;
        RadcTree(Ctx, Pairs, Next, Depth + 1);
        Ctx.TreeNodes[size_t(Node)].Branch[1] = Ctx.NextNode;
        RadcTree(Ctx, Pairs, Next, Depth + 1);
    } else {
        Ctx.TreeNodes[size_t(Node)].Leaf = Pairs[Next++].Value;  // NOLINT(bugprone-signed-char-misuse): signed deltas
    }
}

// A leading 0 bit marks a negative difference. With Len = 3, the values 4 to 7 stay as they are
// and 0 to 3 become -7 to -4: D = 2 gives 2 - 8 + 1 = -5. With Len = 0 nothing was read and D
// passes through as 0.
int32_t SignedBits(uint32_t D, int32_t Len) {
    if (Len > 0 && (D & (1u << (Len - 1))) == 0) return int32_t(D) - (1 << Len) + 1;
    return int32_t(D);
}

}  // namespace

// The builders write only the fields a node needs, so leaves depend on the zeroes put here.
// Clearing RadcTreesBuilt makes radc_load_raw build again, because its old roots would point into
// another format's nodes.
void VLRawResetTrees(TVLRawContext& Ctx) {
    Ctx.TreeNodes.fill({{0, 0}, 0});
    Ctx.NextNode = 0;
    Ctx.RadcTreesBuilt = false;
}

// Appends a tree whose root is the value NextNode had before the call. The result is the number of
// source bytes used, 16 counts plus the leaves, which lets ljpeg_load_raw step to the next table
// of a segment.
size_t VLRawMakeTree(TVLRawContext& Ctx, const uint8_t* Source, size_t Length) {
    MakeTreeAt(Ctx, Source, Length, 0);
    return 16 + size_t(Ctx.LeavesPlaced);
}

// Takes one bit per level until it meets a leaf. A code that no symbol owns ends in an empty leaf
// and gives 0. Past the end of the file, made-up zero bits still lead to a leaf, so the loop ends.
int32_t VLRawDecodeTree(TVLRawContext& Ctx, int32_t Root) {
    if (Root < 0 || Root >= TVLRawContext::TreeNodeCount) return 0;
    const TVLRawContext::TTreeNode* N = &Ctx.TreeNodes[size_t(Root)];
    while (N->Branch[0] != 0) N = &Ctx.TreeNodes[size_t(N->Branch[Ctx.GetBits(1)])];
    return N->Leaf;
}

// The leaf tells how many bits follow: leaf 3 and the bits 010 give -5. A leaf of 0 reads no
// further bits and means no change.
int32_t VLRawDecodeDifference(TVLRawContext& Ctx, int32_t Root) {
    // Bit lengths above 16 cannot occur in sound data; they are read as 16.
    const int32_t Len = std::clamp(VLRawDecodeTree(Ctx, Root), 0, 16);
    return SignedBits(Ctx.GetBits(Len), Len);
}

// After the reset the first tree has root 0, which the CRW loader relies on, and the second starts
// at AcTreeRoot. An index of -1 falls back to the first pair.
void VLRawMakeCrwTrees(TVLRawContext& Ctx, int32_t Index) {
    const int32_t t = std::clamp(Index, 0, 2);
    VLRawResetTrees(Ctx);
    VLRawMakeTree(Ctx, CrwFirstTables[t], sizeof CrwFirstTables[t]);
    Ctx.AcTreeRoot = Ctx.NextNode;
    VLRawMakeTree(Ctx, CrwSecondTables[t], sizeof CrwSecondTables[t]);
}

// --- Canon CRW ----------------------------------------------------------------------------------

namespace {

// True when the data carry a separate block of low bits: among bytes 540 to 16,382 some 0xFF is
// followed by a non-zero byte, or there is no 0xFF at all.
bool CrwHasLowBits(TVLRawContext& Ctx) {
    std::vector<uint8_t> Test(16384);
    Ctx.SeekTo(0);
    Ctx.ReadBytes(Test.data(), int64_t(Test.size()));
    // A file shorter than this probe is not yet a failed decode, so the mark is cleared.
    Ctx.ShortRead = false;
    bool SeenFF = false;
    for (size_t i = 540; i < 16383; i++)
        if (Test[i] == 0xFF) {
            // Coded data carry a zero after 0xFF, so another value there means these bytes are low
            // bits and not code.
            if (Test[i + 1] != 0) return true;
            SeenFF = true;
        }
    return !SeenFF;
}

}  // namespace

void canon_compressed_load_raw(TVLRawContext& Ctx) {
    const int32_t SW = Ctx.StoredWidth, SH = Ctx.StoredHeight;
    if (SW <= 0 || SH <= 0) return;
    VLRawMakeCrwTrees(Ctx, Ctx.CrwTableIndex);
    const int32_t L = CrwHasLowBits(Ctx) ? 1 : 0;
    // Ten-bit samples move up by 4 and samples completed to 12 bits by 2, so both end on one
    // 14-bit scale: 1023 << 4 = 16368 and 4095 << 2 = 16380.
    const int32_t Shift = 4 - 2 * L;
    // The low-bit block holds four samples per byte, so SW = 2000 and SH = 1000 push the coded
    // data back by 500,000 bytes. The seek is needed in both cases because the probe moved the
    // stream.
    if (!Ctx.SeekTo(540 + int64_t(L) * SH * SW / 4)) return;
    // Set before the reset below, since the reset already fetches bytes and has to drop the
    // stuffed ones among them.
    Ctx.StuffedFF = 1;
    Ctx.GetBits(-1);
    std::vector<int32_t> Band(size_t(SW) * 8, 0);
    std::vector<uint8_t> Low(size_t(SW) * 2);
    int32_t Carry = 0, Base[2] = {512, 512};
    int64_t Sum = 0;
    int32_t ToRowStart = 0;  // samples left before the next stored row starts: its bases restart
    Ctx.StartRows((SH + 7) / 8);
    for (int32_t Row = 0; Row < SH; Row += 8) {
        Ctx.ReportRow(Row / 8);
        const int32_t Blocks = SW >= 8 ? SW / 8 : 0;
        for (int32_t Block = 0; Block < Blocks; Block++) {
            int32_t Diff[64] = {};
            for (int32_t i = 0; i < 64;) {
                const int32_t Leaf = VLRawDecodeTree(Ctx, i == 0 ? 0 : Ctx.AcTreeRoot);
                // A 0 leaf after the first position ends the block, and the remaining differences
                // stay 0. At position 0 it only means a first difference of 0.
                if (Leaf == 0 && i > 0) break;
                if (Leaf == 0xFF) {
                    i++;
                    continue;
                }
                // The high nibble skips positions and the low one gives the bit length: leaf 0x23
                // at i = 1 puts a 3-bit difference at position 3 and goes on at 4. A skip beyond
                // position 63 ends the block before Diff is written.
                const int32_t At = i + (Leaf >> 4), Len = Leaf & 15;
                if (At >= 64) break;
                Diff[At] = SignedBits(Ctx.GetBits(Len), Len);
                i = At + 1;
            }
            // The first difference of a block is coded against that of the block before. Carry
            // also lasts from one band to the next, so blocks can only be decoded in order.
            Diff[0] += Carry;
            Carry = Diff[0];
            int32_t* Out = &Band[size_t(Block) * 64];
            for (int32_t j = 0; j < 64; j++) {
                // Blocks run on across row ends, so the restart is counted in samples. Starting at
                // 0, the count restarts the bases at the first sample and then once every SW
                // samples. Between restarts, each sample builds on the one two places before it.
                if (ToRowStart-- == 0) {
                    Base[0] = Base[1] = 512;
                    ToRowStart = SW - 1;
                }
                Out[j] = (Base[j & 1] += Diff[j]);
            }
        }
        if (L) {
            // Only the stream position needs saving: the bits already fetched stay in BitHold and
            // continue correctly once the stream is back.
            const int64_t Pos = Ctx.Tell();
            Ctx.SeekTo(26 + int64_t(Row) * SW / 4);
            Ctx.ReadBytes(Low.data(), int64_t(Low.size()));
            for (size_t p = 0; p < Low.size(); p++)
                for (int32_t k = 0; k < 4; k++) {
                    int32_t& V = Band[p * 4 + size_t(k)];
                    // The lowest bit pair belongs to the first of the four samples: 130 with the
                    // low bits 2 becomes 522.
                    V = (V << 2) + ((Low[p] >> (2 * k)) & 3);
                    if (SW == 2672 && V < 512) V += 2;
                }
            Ctx.SeekTo(Pos);
        }
        for (int32_t r = 0; r < 8 && Row + r < SH; r++) {
            const int32_t IRow = Row + r - Ctx.VisibleTop;
            // Rows outside the picture are left out, so Sum gathers only the side margins of
            // visible rows, which is what the divisor of the black level counts.
            if (IRow < 0 || IRow >= Ctx.Height) continue;
            for (int32_t Col = 0; Col < SW; Col++) {
                const int32_t V = Band[size_t(r) * SW + size_t(Col)], ICol = Col - Ctx.VisibleLeft;
                if (ICol >= 0 && ICol < Ctx.Width)
                    Ctx.StorePhotosite(IRow, ICol, uint16_t(V << Shift));
                else
                    Sum += V;
            }
        }
        if (Ctx.ShortRead) return;
    }
    // The black level is the mean of the margin samples, shifted to the scale of the stored ones.
    // Without a margin, or after a short read, BlackLevel keeps its earlier value.
    if (Ctx.Width < SW && Ctx.Height > 0)
        Ctx.BlackLevel = int32_t((Sum << Shift) / (int64_t(SW - Ctx.Width) * Ctx.Height));
}

// --- lossless JPEG ------------------------------------------------------------------------------

void ljpeg_load_raw(TVLRawContext& Ctx) {
    std::vector<uint16_t> Curve;
    VLRawReadToneCurve(Ctx, Curve);
    // JPEG markers and lengths are big-endian, whatever order the surrounding file uses.
    Ctx.ByteOrder = VLRawOrderMM;
    if (Ctx.Get2() != 0xFFD8) {
        Ctx.ShortRead = false;
        return;
    }
    int32_t Rows = 0, Cols = 0, Root[2] = {0, 0};
    uint8_t Data[256];
    for (;;) {
        const uint16_t Tag = Ctx.Get2();
        // The stored length counts its own two bytes. More than 255 remaining bytes are refused
        // below because the payload has to fit Data.
        const int32_t Len = int32_t(Ctx.Get2()) - 2;
        if (Ctx.ShortRead || Tag <= 0xFF00 || Len < 0 || Len > 255) {
            Ctx.ShortRead = false;
            return;  // malformed: the picture stays black
        }
        Ctx.ReadBytes(Data, Len);
        // The frame header holds a precision byte, then height and width. Two components are
        // interleaved, so a width of 1000 means 2000 samples per row.
        if (Tag == 0xFFC3 && Len >= 5) {
            Rows = VLGetBE16(Data + 1);
            Cols = VLGetBE16(Data + 3) * 2;
        }
        if (Tag == 0xFFC4) {
            VLRawResetTrees(Ctx);
            size_t p = 0;
            // One segment may carry several tables, each led by a byte that has to be 0 or 1
            // because it indexes Root.
            while (p < size_t(Len) && Data[p] < 2) {
                Root[Data[p]] = Ctx.NextNode;
                p += 1 + VLRawMakeTree(Ctx, Data + p + 1, size_t(Len) - p - 1);
            }
        }
        // The payload of the scan header has been read by now, so the stream stands on the first
        // coded byte when GetBits(-1) starts.
        if (Tag == 0xFFDA) break;
    }
    // A frame larger than the stored picture is refused.
    if (int64_t(Rows) * Cols > int64_t(Ctx.StoredWidth) * Ctx.StoredHeight || Ctx.StoredWidth <= 0) return;
    Ctx.StuffedFF = 1;
    Ctx.GetBits(-1);
    // VPred holds the first two samples of the row above and HPred the latest two of this row, one
    // for each of the interleaved components. k counts samples in the order they are coded.
    int32_t VPred[2] = {2048, 2048}, HPred[2] = {0, 0}, Min = INT_MAX;
    int64_t Sum = 0, k = 0;
    const int32_t SW = Ctx.StoredWidth;
    Ctx.StartRows(Rows);
    for (int32_t JRow = 0; JRow < Rows; JRow++) {
        Ctx.ReportRow(JRow);
        for (int32_t JCol = 0; JCol < Cols; JCol++, k++) {
            const int32_t Diff = VLRawDecodeDifference(Ctx, Root[JCol & 1]);
            if (JCol < 2)
                HPred[JCol] = VPred[JCol] += Diff;
            else
                HPred[JCol & 1] += Diff;
            const int32_t Val = Curve[size_t(std::clamp(HPred[JCol & 1], 0, 4095))];
            int64_t Row, Col;
            // This width is coded as three strips, 1680 + 1680 + 1748 = 5108, each filled from top
            // to bottom. With Rows = 1000, k = 1,680,001 falls in the second strip at row 0,
            // column 1681.
            if (SW == 5108) {
                const int64_t s = k / (1680 * int64_t(Rows));
                if (s < 2) {
                    Row = (k / 1680) % Rows;
                    Col = k % 1680 + 1680 * s;
                } else {
                    const int64_t k2 = k - 3360 * int64_t(Rows);
                    Row = k2 / 1748;
                    Col = k2 % 1748 + 3360;
                }
            } else {
                // The coded frame may be shaped differently from the stored picture, so the
                // position comes from the running count: with SW = 3000, k = 7000 is row 2, column
                // 1000.
                Row = k / SW;
                Col = k % SW;
            }
            const int64_t r = Row - Ctx.VisibleTop, c = Col - Ctx.VisibleLeft;
            if (r >= Ctx.Height) continue;
            // Only columns right of the picture add to Sum. Samples to its left are decoded for
            // the prediction but neither stored nor summed.
            if (c < Ctx.Width) {
                if (r >= 0 && c >= 0) {
                    Ctx.StorePhotosite(int32_t(r), int32_t(c), uint16_t(Val << 2));
                    Min = std::min(Min, Val);
                }
            } else {
                Sum += Val;
            }
        }
        if (Ctx.ShortRead) return;
    }
    if (Ctx.Width < SW && Ctx.Height > 0) Ctx.BlackLevel = int32_t(Sum * 4 / (int64_t(SW - Ctx.Width) * Ctx.Height));
    // For this make the darkest visible sample replaces the margin mean; the factor 4 matches the
    // << 2 of the stored values.
    if (VLRawTextIsCI(Ctx.Make, "KODAK") && Min != INT_MAX) Ctx.BlackLevel = Min * 4;
}

// --- Nikon --------------------------------------------------------------------------------------

void nikon_compressed_load_raw(TVLRawContext& Ctx) {
    VLRawResetTrees(Ctx);
    VLRawMakeTree(Ctx, NikonTree, sizeof NikonTree);
    if (!Ctx.SeekTo(Ctx.ToneCurvePos)) return;
    int32_t VPred[4], HPred[2] = {0, 0};
    // Four signed starting predictors: the first two columns for even rows, then for odd rows.
    for (int32_t& V : VPred) V = int16_t(Ctx.Get2());
    // At most the curve's own 4,096 entries are read; an empty curve is the identity.
    int32_t N = Ctx.Get2();
    std::vector<uint16_t> Curve(4096);
    for (size_t i = 0; i < Curve.size(); i++) Curve[i] = uint16_t(i);
    N = std::min(N, 4096);
    for (int32_t i = 0; i < N; i++) Curve[size_t(i)] = Ctx.Get2();
    // From here on N bounds the predictor: a curve of 3,000 entries sends the value 3,500 to entry
    // 2,999.
    if (N == 0) N = 4096;
    if (Ctx.ShortRead || !Ctx.SeekTo(Ctx.RawDataPos)) return;
    Ctx.GetBits(-1);
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        for (int32_t Col = 0; Col < Ctx.StoredWidth; Col++) {
            const int32_t Diff = VLRawDecodeDifference(Ctx, 0);
            if (Col < 2) {
                // The first two columns are predicted from the last row of the same parity: row 3,
                // column 1 uses VPred[3], last changed on row 1. Later columns use the sample two
                // to the left.
                int32_t& V = VPred[2 * (Row & 1) + Col];
                V += Diff;
                HPred[Col] = V;
            } else {
                HPred[Col & 1] += Diff;
            }
            // Columns before VisibleLeft become negative and are ignored by StorePhotosite, yet
            // they must be decoded to keep the bits and predictors in step.
            Ctx.StorePhotosite(Row, Col - Ctx.VisibleLeft,
                               uint16_t(Curve[size_t(std::clamp(HPred[Col & 1], 0, N - 1))] << 2));
        }
        if (Ctx.ShortRead) return;
    }
}

// --- Kodak RADC ---------------------------------------------------------------------------------

namespace {

// Number 18 is no tree but a raw level of 5 or 6 bits, moved to the middle of its step: 10 becomes
// 84 with 5 bits and 42 with 6.
int32_t RadcToken(TVLRawContext& Ctx, int32_t Tree) {
    if (Tree == 18) return Ctx.Model[2] == '4' ? int32_t(Ctx.GetBits(5)) * 8 + 4 : int32_t(Ctx.GetBits(6)) * 4 + 2;
    return VLRawDecodeTree(Ctx, Ctx.RadcRoots[std::clamp(Tree, 0, 17)]);
}

// The photosite as stored, 0 outside the picture.
int32_t Photosite(TVLRawContext& Ctx, int64_t Row, int64_t Col) {
    if (Row < 0 || Row >= Ctx.Height || Col < 0 || Col >= Ctx.Width) return 0;
    const int64_t R = Row >> Ctx.HalfSize, C = Col >> Ctx.HalfSize;
    return Ctx.Image[size_t(R * Ctx.CellColumns + C)][size_t(Ctx.FC(int32_t(Row), int32_t(Col)))];
}

}  // namespace

void radc_load_raw(TVLRawContext& Ctx) {
    const int32_t w = Ctx.Width / 2;
    // Each working row holds 386 entries and is filled two entries at a time: wider pictures, or
    // an odd half width, are not of this format.
    if (w < 2 || w > 384 || (w & 1)) {
        Ctx.ShortRead = true;
        return;
    }
    // The token just read picks the tree for the next one, so all 18 trees have to exist side by
    // side, each with its own root.
    if (!Ctx.RadcTreesBuilt) {
        VLRawResetTrees(Ctx);
        for (int32_t t = 0; t < 18; t++) {
            Ctx.RadcRoots[t] = Ctx.NextNode;
            size_t Next = 0;
            RadcTree(Ctx, {RadcSource[t].Pairs, RadcSource[t].Count}, Next, 0);
        }
        Ctx.RadcTreesBuilt = true;
    }
    Ctx.GetBits(-1);
    // R[c] holds plane c at half width. Row 0 is the last row decoded before, and rows 1 and 2 are
    // the pair being decoded. Entry w lies just right of the picture and feeds the first
    // prediction.
    int16_t R[3][3][386];
    for (auto& C : R)
        for (auto& Rw : C) std::fill(Rw, Rw + 386, int16_t(2048));
    int32_t g[3] = {16, 16, 16};
    // Rows are decoded from right to left, so the entry at x + 1 is already there. Plane 0 also
    // weighs the upper-right entry: 2000 there, 2100 above and 2200 to the right give 2100.
    auto Pred = [&](int c, int y, int x) -> int32_t {
        if (c > 0) return (R[c][y - 1][x] + R[c][y][x + 1]) / 2;
        return (R[c][y - 1][x + 1] + 2 * R[c][y - 1][x] + R[c][y][x + 1]) / 4;
    };
    Ctx.StartRows((Ctx.Height + 3) / 4);
    for (int32_t Row = 0; Row < Ctx.Height; Row += 4) {
        Ctx.ReportRow(Row / 4);
        int32_t f[3];
        for (int32_t& F : f) F = int32_t(Ctx.GetBits(6));
        if (f[0] == 0 || f[1] == 0 || f[2] == 0) {
            Ctx.ShortRead = true;  // a factor of 0 cannot scale: broken data
            return;
        }
        for (int c = 0; c < 3; c++) {
            // Planes are kept in units of their factor, so a new factor rescales the history used
            // for prediction. For a change from 16 to 32, Val is 256 * 32 = 8192, which with s =
            // 12 turns 2048 into 4096. The division needs g[c] to be non-zero, which the check
            // above ensures.
            int32_t Val = ((0x1000000 / g[c] + 0x7FF) >> 12) * f[c];
            const int32_t s = Val > 65564 ? 10 : 12, x = (1 << (s - 1)) - 1;
            Val <<= 12 - s;
            for (auto& Rw : R[c])
                for (int16_t& e : Rw) e = int16_t(uint32_t(int64_t(e) * Val + x) >> s);  // low 32 bits, as stored
            g[c] = f[c];
            // Plane 0 covers twice as many photosites as each of the others, so it takes two
            // passes per four rows.
            for (int32_t r = 0; r <= (c == 0 ? 1 : 0); r++) {
                // The right border gets the value that the output step turns into mid level: f *
                // 128 * 16 / f = 2048.
                R[c][1][w] = R[c][2][w] = int16_t(f[c] * 128);
                int32_t Tree = 1, Col = w;
                while (Col > 0) {
                    // The token does two jobs: it tells how the next entries are coded and which
                    // tree reads the following token. 0 starts a run of predicted blocks, 8 gives
                    // raw levels, and 1 to 7 give differences in steps of 16 from trees 11 to 17.
                    // A block is 2 x 2 entries, taken right to left so that Pred finds its
                    // neighbours.
                    Tree = RadcToken(Ctx, Tree);
                    if (Ctx.ShortRead) return;
                    if (Tree != 0) {
                        Col -= 2;
                        for (int y = 1; y < 3; y++)
                            for (int xx = Col + 1; xx >= Col; xx--)
                                R[c][y][xx] = int16_t(Tree == 8 ? RadcToken(Ctx, 18) * f[c]
                                                                : RadcToken(Ctx, Tree + 10) * 16 + Pred(c, y, xx));
                    } else {
                        int32_t Reps;
                        do {
                            // A count of 9 stands for eight blocks with another count to follow.
                            // With only one block left no count is stored, so 1 is assumed.
                            Reps = Col > 2 ? RadcToken(Ctx, 9) + 1 : 1;
                            for (int32_t Rep = 0; Rep < 8 && Rep < Reps && Col > 0; Rep++) {
                                Col -= 2;
                                for (int y = 1; y < 3; y++)
                                    for (int xx = Col + 1; xx >= Col; xx--) R[c][y][xx] = int16_t(Pred(c, y, xx));
                                if (Rep & 1) {
                                    // Every second block of a run carries a correction for its
                                    // four entries: a token of 2 raises them by 32.
                                    const int32_t Step = RadcToken(Ctx, 10) << 4;
                                    for (int y = 1; y < 3; y++)
                                        for (int xx = Col + 1; xx >= Col; xx--)
                                            R[c][y][xx] = int16_t(R[c][y][xx] + Step);
                                }
                            }
                            if (Ctx.ShortRead) return;
                        } while (Reps == 9);
                    }
                }
                for (int y = 0; y < 2; y++)
                    for (int32_t xx = 0; xx < w; xx++) {
                        // Dividing by the factor takes the entry out of its units; negative
                        // results become 0.
                        const int32_t V = std::max(0, (R[c][y + 1][xx] * 16) / f[c]);
                        if (c > 0)
                            Ctx.StorePhotosite(Row + 2 * y + c - 1, 2 * xx + 2 - c, uint16_t(V));
                        else
                            Ctx.StorePhotosite(Row + 2 * r + y, 2 * xx + y, uint16_t(V));
                    }
                // The last row becomes the row above for the next pass. In plane 0, entry x of
                // that row lies at column 2x + 1, so it moves up by one entry to serve as the
                // upper-right neighbour of column 2x.
                const int32_t k = c == 0 ? 1 : 0;
                std::copy(R[c][2], R[c][2] + 386 - k, R[c][0] + k);
            }
        }
        // Photosites whose row and column add up to an odd number still hold a difference centred
        // on 2048. Each becomes the mean of its side neighbours plus twice its distance from 2048:
        // neighbours of 1000 and 1200 with 2100 give 1100 + 104 = 1204. This has to wait until all
        // three planes of the strip are stored.
        for (int32_t y = Row; y < Row + 4 && y < Ctx.Height; y++)
            for (int32_t xx = 0; xx < Ctx.Width; xx++) {
                if (((xx + y) & 1) == 0) continue;
                const int64_t Here = int64_t(y) * Ctx.Width + xx;
                const int64_t Lp = Here - 1, Rp = Here + 1;
                const int32_t Left = Lp >= 0 ? Photosite(Ctx, Lp / Ctx.Width, Lp % Ctx.Width) : 0;
                const int32_t Right = Photosite(Ctx, Rp / Ctx.Width, Rp % Ctx.Width);
                const int32_t V = std::max(0, (Left + Right) / 2 + 2 * Photosite(Ctx, y, xx) - 4096);
                Ctx.StorePhotosite(y, xx, uint16_t(std::min(V, 65535)));
            }
    }
}

// --- Kodak 65000 --------------------------------------------------------------------------------

namespace {

// One block of Len values: differences (Plain false) or, when a length above 12 marks the block
// as stored plain, the 12-bit values themselves (Plain true).
void Kodak65000Block(TVLRawContext& Ctx, int32_t* Out, int32_t Len, bool& Plain) {
    uint8_t Lengths[384];
    const int64_t Save = Ctx.Tell();
    Plain = false;
    for (int32_t i = 0; i < Len; i += 2) {
        const int32_t b = std::max(0, Ctx.GetByte());
        // One byte holds the bit lengths of two values, low nibble first.
        Lengths[i] = uint8_t(b & 15);
        if (i + 1 < 384) Lengths[i + 1] = uint8_t(b >> 4);
        if ((b & 15) > 12 || (b >> 4) > 12) Plain = true;
    }
    if (Plain) {
        // The bytes taken for lengths were samples, so reading starts over at the block's first
        // byte.
        Ctx.SeekTo(Save);
        for (int32_t i = 0; i < Len; i += 8) {
            uint8_t B[12];
            Ctx.ReadBytes(B, 12);
            uint32_t w[6];
            // Six 16-bit words hold eight 12-bit values. The low 12 bits of the words are values 2
            // to 7, and the top nibbles make the first two: nibbles 1, 2 and 3 in words 0, 2 and 4
            // give 0x123.
            for (int j = 0; j < 6; j++) w[j] = VLGetBE16(B + ptrdiff_t{2} * j);
            int32_t V[8];
            V[0] = int32_t((w[0] >> 12) << 8 | (w[2] >> 12) << 4 | w[4] >> 12);
            V[1] = int32_t((w[1] >> 12) << 8 | (w[3] >> 12) << 4 | w[5] >> 12);
            for (int j = 2; j < 8; j++) V[j] = int32_t(w[j - 2] & 4095);
            for (int j = 0; j < 8 && i + j < Len; j++) Out[i + j] = V[j];
        }
        return;
    }
    uint64_t Buf = 0;
    int32_t Bits = 0;
    // The lengths took Len / 2 bytes. For 132 values that is 66, two short of a multiple of 4, so
    // two bytes are taken before the four-byte refills begin.
    if ((Len & 7) == 4) {
        const int32_t b0 = std::max(0, Ctx.GetByte()), b1 = std::max(0, Ctx.GetByte());
        Buf = uint64_t(b0 << 8 | b1);
        Bits = 16;
    }
    for (int32_t i = 0; i < Len; i++) {
        const int32_t l = Lengths[i];
        if (Bits < l) {
            // Bytes pair up as big-endian words and the earlier word is used first: 12 34 56 78
            // adds 0x56781234 above the bits left over. At most 11 bits are left at this point, so
            // the 64-bit buffer has room.
            for (int32_t k = 0; k < 4; k++) Buf += uint64_t(std::max(0, Ctx.GetByte())) << (Bits + ((8 * k) ^ 8));
            Bits += 32;
        }
        const uint32_t D = uint32_t(Buf & ((uint64_t(1) << l) - 1));
        Buf >>= l;
        Bits -= l;
        Out[i] = SignedBits(D, l);
    }
}

uint16_t CurveAt(const std::vector<uint16_t>& Curve, int32_t V) { return Curve[size_t(std::clamp(V, 0, 4095))]; }

}  // namespace

void kodak_packed_load_raw(TVLRawContext& Ctx) {
    std::vector<uint16_t> Curve;
    VLRawReadToneCurve(Ctx, Curve);
    int32_t Block[256];
    Ctx.StartRows(Ctx.Height);
    for (int32_t Row = 0; Row < Ctx.Height; Row++) {
        Ctx.ReportRow(Row);
        for (int32_t Col = 0; Col < Ctx.Width; Col += 256) {
            const int32_t Len = std::min(256, Ctx.Width - Col);
            bool Plain;
            Kodak65000Block(Ctx, Block, Len, Plain);
            // The predictors restart with each block, one for even and one for odd columns. A
            // plain block bypasses them, as its values are samples already.
            int32_t Pred[2] = {0, 0};
            for (int32_t i = 0; i < Len; i++) {
                const int32_t V = Plain ? Block[i] : (Pred[i & 1] += Block[i]);
                Ctx.StorePhotosite(Row, Col + i, uint16_t(CurveAt(Curve, V) << 2));
            }
        }
        if (Ctx.ShortRead) return;
    }
}

void kodak_ycc_load_raw(TVLRawContext& Ctx) {
    std::vector<uint16_t> Curve;
    VLRawReadToneCurve(Ctx, Curve);
    int32_t Block[384];
    Ctx.StartRows((Ctx.Height + 1) / 2);
    for (int32_t Row = 0; Row < Ctx.Height; Row += 2) {
        Ctx.ReportRow(Row / 2);
        for (int32_t Col = 0; Col < Ctx.Width; Col += 128) {
            // Six values describe 2 x 2 pixels, hence three per column, rounded up to a multiple
            // of 4: 50 columns need 150 values and read 152. The loop below leaves the padding
            // unused.
            const int32_t Len = std::min(384, ((Ctx.Width - Col) * 3 + 3) & ~3);
            bool Plain;
            Kodak65000Block(Ctx, Block, Len, Plain);
            int32_t Y[2][2] = {{0, 0}, {0, 0}}, Cb = 0, Cr = 0;
            for (int32_t b = 0; b * 6 + 5 < Len; b++) {
                const int32_t* d = Block + static_cast<ptrdiff_t>(b) * 6;
                const int32_t C0 = Col + 2 * b;
                if (C0 >= Ctx.Width) break;
                // Brightness continues along each row from the right pixel of the previous block,
                // while Cb and Cr are single running sums shared by the four pixels.
                Y[0][0] = Y[0][1] + d[0];
                Y[0][1] = Y[0][0] + d[1];
                Y[1][0] = Y[1][1] + d[2];
                Y[1][1] = Y[1][0] + d[3];
                Cb += d[4];
                Cr += d[5];
                for (int32_t i = 0; i < 4; i++) {
                    const int32_t r = Row + i / 2, c = C0 + (i & 1);
                    if (r >= Ctx.Height || c >= Ctx.Width) continue;
                    const int32_t y = Y[i / 2][i & 1];
                    const int32_t Rgb[3] = {y + Cr, y, y + Cb};
                    // Values at or below 0 are not stored, so such a sample keeps the zero it has
                    // in a fresh image.
                    for (int32_t k = 0; k < 3; k++)
                        if (Rgb[k] > 0)
                            Ctx.StoreCell(int64_t(r) * Ctx.CellColumns + c, k, uint16_t(CurveAt(Curve, Rgb[k]) << 2));
                }
            }
        }
        if (Ctx.ShortRead) return;
    }
}

// --- Kodak DC120 embedded JPEG ------------------------------------------------------------------

namespace {

// The decode's context for the fill routine, which receives only the decompression record.
thread_local TVLRawContext* gJpegCtx = nullptr;

// Refills the JPEG library's input from a stream whose bytes are swapped in pairs, so D8 FF is
// handed on as FF D8. The buffer belongs to the context because the library goes on reading it
// after this returns.
bool FillSwapped(void* Decomp) {
    TVLRawContext& Ctx = *gJpegCtx;
    Ctx.JpegBuffer.resize(4096);
    int64_t n = Ctx.Stream->Read(Ctx.JpegBuffer.data(), 4096);
    if (n <= 0) {
        // The end of the data: an end-of-image marker lets the decoder finish.
        Ctx.JpegBuffer[0] = 0xFF;
        Ctx.JpegBuffer[1] = 0xD9;
        VLJPEG_SetNextInput(Decomp, Ctx.JpegBuffer.data(), 2);
        return true;
    }
    for (int64_t i = 0; i + 1 < n; i += 2) std::swap(Ctx.JpegBuffer[size_t(i)], Ctx.JpegBuffer[size_t(i + 1)]);
    VLJPEG_SetNextInput(Decomp, Ctx.JpegBuffer.data(), size_t(n));
    return true;
}

// Releases the library's objects on every way out of the loader, exceptions included. Created
// tells a finished set-up from one that failed half way, where only the structures are freed.
struct TJpegHandles {
    void* Decomp = nullptr;
    void* Err = nullptr;
    bool Created = false;
    ~TJpegHandles() {
        if (Created) VLJPEG_DestroyDecompress(Decomp);
        if (Decomp) VLJPEG_FreeDecompStruct(Decomp);
        if (Err) VLJPEG_FreeErrMgr(Err);
        gJpegCtx = nullptr;
    }
};

}  // namespace

void kodak_embedded_jpeg_load_raw(TVLRawContext& Ctx) {
    TJpegHandles H;
    H.Decomp = VLJPEG_CreateDecompStruct();
    H.Err = VLJPEG_CreateErrMgr(H.Decomp);
    VLJPEG_CreateDecompress(H.Decomp);
    H.Created = true;
    gJpegCtx = &Ctx;
    VLJPEG_SetReadStream(H.Decomp, *Ctx.Stream);
    VLJPEG_SetFillInputBuffer(H.Decomp, FillSwapped);
    try {
        VLJPEG_ReadHeader(H.Decomp, true);
        VLJPEG_StartDecompress(H.Decomp);
    } catch (const plat::Exception&) {
        Ctx.ShortRead = true;  // not a JPEG stream: the decode fails
        return;
    }
    // The JPEG must be as wide as the picture and half as high, since each of its lines fills two
    // rows. This error is thrown outside the try blocks, so it leaves the loader while H still
    // cleans up.
    if (VLJPEG_GetOutputWidth(H.Decomp) != Ctx.Width || VLJPEG_GetOutputHeight(H.Decomp) != Ctx.Height / 2 ||
        VLJPEG_GetOutputComponents(H.Decomp) != 3)
        throw EVLRawError(": incorrect JPEG dimensions");
    std::vector<uint8_t> Line(size_t(Ctx.Width) * 3);
    uint8_t* Rows[1] = {Line.data()};
    Ctx.StartRows(Ctx.Height / 2);
    try {
        while (VLJPEG_GetOutputScanline(H.Decomp) < Ctx.Height / 2) {
            const int32_t j = VLJPEG_GetOutputScanline(H.Decomp);
            Ctx.ReportRow(j);
            if (VLJPEG_ReadScanlines(H.Decomp, Rows, 1) != 1) break;
            const uint8_t* P = Line.data();
            // Two neighbouring pixels a and b fill 2 x 2 photosites. Component 1 goes to the
            // diagonal, one value from each pixel, while components 0 and 2 are stored as means:
            // 100 and 110 give 210 << 5 = 6720, the same as 105 << 6.
            for (int32_t Col = 0; Col + 1 < Ctx.Width; Col += 2) {
                const uint8_t* a = P + ptrdiff_t{3} * Col;
                const uint8_t* b = P + ptrdiff_t{3} * (Col + 1);
                Ctx.StorePhotosite(2 * j, Col, uint16_t(a[1] << 6));
                Ctx.StorePhotosite(2 * j + 1, Col + 1, uint16_t(b[1] << 6));
                Ctx.StorePhotosite(2 * j, Col + 1, uint16_t((a[0] + b[0]) << 5));
                Ctx.StorePhotosite(2 * j + 1, Col, uint16_t((a[2] + b[2]) << 5));
            }
        }
        VLJPEG_FinishDecompress(H.Decomp);
    } catch (const plat::Exception&) {
        Ctx.ShortRead = true;
    }
}

// --- Sony SRF ---------------------------------------------------------------------------------

namespace {

// The generator constant of the descrambling pad (confirmed against dcraw on a file scrambled
// with it: the raw values agree exactly).
constexpr uint32_t SonyPadMultiplier = 48828125;

// The word with its bytes reversed: the pad is XORed with little-endian words of the data.
uint32_t ByteSwap(uint32_t V) {
    uint8_t B[4];
    VLPutBE32(B, V);
    return VLGetLE32(B);
}

}  // namespace

// Expands the key into the first 127 pad words. The byte swap comes last because the recurrence
// shifts bits in the words' own order, while the XOR steps that follow work in either order. Entry
// 127 is left for the first descrambled word to fill, so the position starts there.
void VLRawSonyPad(TVLRawContext& Ctx, uint32_t Key) {
    uint32_t* W = Ctx.SonyMask;
    for (int p = 0; p < 4; p++) W[p] = Key = Key * SonyPadMultiplier + 1;
    W[3] = W[3] << 1 | (W[0] ^ W[2]) >> 31;
    for (int p = 4; p < 127; p++) W[p] = (W[p - 4] ^ W[p - 2]) << 1 | (W[p - 3] ^ W[p - 1]) >> 31;
    for (int p = 0; p < 127; p++) W[p] = ByteSwap(W[p]);
    Ctx.SonyMaskPos = 127;
}

// Each pad word is made from two others in the ring of 128 and then stored in it. Pad and position
// carry over between calls, so data have to be passed in file order and without gaps.
void VLRawSonyDescramble(TVLRawContext& Ctx, uint8_t* Data, size_t Words) {
    uint32_t* W = Ctx.SonyMask;
    for (size_t i = 0; i < Words; i++) {
        const int p = Ctx.SonyMaskPos & 127;
        W[p] = W[(p + 1) & 127] ^ W[(p + 65) & 127];
        uint8_t* d = Data + 4 * i;
        VLPutLE32(d, VLGetLE32(d) ^ W[p]);
        Ctx.SonyMaskPos = (Ctx.SonyMaskPos + 1) & 127;
    }
}

void sony_srf_load_raw(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(200896)) return;
    // The key lies 4 x b bytes after the position of the byte b.
    const int32_t B = std::max(0, Ctx.GetByte());
    Ctx.ByteOrder = VLRawOrderMM;
    if (!Ctx.SeekTo(200896 + 4 * int64_t(B))) return;
    uint32_t Key = Ctx.Get4();
    uint8_t Head[40];
    if (!Ctx.SeekTo(164600)) return;
    Ctx.ReadBytes(Head, 40);
    // The key read from the file only opens a 40-byte header, ten words long. The key for the
    // samples lies inside that header and is readable only after descrambling.
    VLRawSonyPad(Ctx, Key);
    VLRawSonyDescramble(Ctx, Head, 10);
    Key = VLGetLE32(Head + 22);
    if (Ctx.ShortRead || !Ctx.SeekTo(862144)) return;
    const int32_t SW = Ctx.StoredWidth;
    if (SW <= 0) return;
    std::vector<uint8_t> Row(size_t(SW) * 2);
    // The samples use the second key, so the pad and its position start afresh.
    VLRawSonyPad(Ctx, Key);
    int64_t Sum = 0;
    Ctx.StartRows(Ctx.Height);
    for (int32_t R = 0; R < Ctx.Height; R++) {
        Ctx.ReportRow(R);
        Ctx.ReadBytes(Row.data(), int64_t(Row.size()));
        if (Ctx.ShortRead) return;
        // The row is descrambled beyond the 3,343 columns used below, because skipping words would
        // put the pad out of step for the next row.
        VLRawSonyDescramble(Ctx, Row.data(), size_t(SW) / 2);
        for (int32_t i = 0; i < 3343 && i < SW; i++) {
            const uint16_t V = VLGetBE16(Row.data() + ptrdiff_t{2} * i);
            const int32_t Col = i - Ctx.VisibleLeft;
            if (Col >= 0 && Col < Ctx.Width)
                Ctx.StorePhotosite(R, Col, V);
            else
                Sum += V;
        }
    }
    // The margin mean counts the 3343 - Width columns per row that the loop added to Sum. Samples
    // are stored unshifted here, so the level needs no scaling.
    if (Ctx.Width < 3343 && Ctx.Height > 0) Ctx.BlackLevel = int32_t(Sum / (int64_t(Ctx.Height) * (3343 - Ctx.Width)));
}

// --- three-layer sensors ------------------------------------------------------------------------

namespace {

// V packs a code's length in the top 5 bits and the code in the low 27, so the code 10 is (2 <<
// 27) | 2. A node whose V occurs in Codes becomes a leaf holding that entry's index; equal entries
// resolve to the first. The root's V of 0 is not looked up, so zero entries claim no code.
void X3fTree(TVLRawContext& Ctx, const std::vector<uint32_t>& Codes, uint32_t V) {
    const int32_t Node = TakeNode(Ctx);
    if (V != 0) {
        const auto It = std::find(Codes.begin(), Codes.end(), V);
        if (It != Codes.end()) {
            Ctx.TreeNodes[size_t(Node)].Leaf = int32_t(It - Codes.begin());
            return;
        }
    }
    const uint32_t Len = V >> 27;
    // The code field holds 27 bits, so the search goes no deeper and leaves an empty leaf.
    if (Len >= 27) return;
    const uint32_t Next = ((Len + 1) << 27) | ((V << 1) & 0x7FFFFFF);
    Ctx.TreeNodes[size_t(Node)].Branch[0] = Ctx.NextNode;
    X3fTree(Ctx, Codes, Next);
    Ctx.TreeNodes[size_t(Node)].Branch[1] = Ctx.NextNode;
    X3fTree(Ctx, Codes, Next + 1);
}

}  // namespace

void x3f_load_raw(TVLRawContext& Ctx) {
    if (!Ctx.SeekTo(260)) return;
    std::vector<int32_t> Diff(1024);
    std::vector<uint32_t> Codes(1024);
    // Entry i of Diff belongs to entry i of Codes; the index kept in a leaf links the two.
    for (int32_t& D : Diff) D = int16_t(Ctx.Get2());
    for (uint32_t& C : Codes) C = Ctx.Get4();
    if (Ctx.ShortRead) return;
    VLRawResetTrees(Ctx);
    X3fTree(Ctx, Codes, 0);
    if (!Ctx.SeekTo(Ctx.RawDataPos)) return;
    // Bits from big-endian words, most significant first.
    uint32_t Word = 0;
    int32_t Left = 0;  // bits of Word not yet used
    auto NextWord = [&] {
        uint8_t B[4];
        Ctx.ReadBytes(B, 4);
        Word = VLGetBE32(B);
        Left = 32;
    };
    auto Bit = [&]() -> uint32_t {
        if (Left == 0) NextWord();
        return (Word >> --Left) & 1;
    };
    bool EndedOnBoundary = false;
    Ctx.StartRows(Ctx.StoredHeight);
    for (int32_t Row = 0; Row < Ctx.StoredHeight; Row++) {
        Ctx.ReportRow(Row);
        // Padding follows each row. A row of 70 bits leaves 26 bits of its third word, which Left
        // = 0 drops. A row of exactly 64 bits is followed by a whole spare word, which has to be
        // read away here.
        if (EndedOnBoundary) NextWord();
        Left = 0;
        int32_t Pred[3] = {0, 0, 0};
        bool Any = false;
        const int32_t r = Row - Ctx.VisibleTop;
        for (int32_t Col = 0; Col < Ctx.StoredWidth; Col++) {
            for (int32_t k = 0; k < 3; k++) {
                int32_t Node = 0;
                while (Ctx.TreeNodes[size_t(Node)].Branch[0] != 0) Node = Ctx.TreeNodes[size_t(Node)].Branch[Bit()];
                Any = true;
                // The three layers share one tree, but each keeps its own running value, which
                // restarts at 0 on every row.
                Pred[k] += Diff[size_t(std::clamp(Ctx.TreeNodes[size_t(Node)].Leaf, 0, 1023))];
            }
            const int32_t c = Col - Ctx.VisibleLeft;
            // Samples in the margins are decoded only for their effect on Pred and on the bit
            // position.
            if (r >= 0 && r < Ctx.Height && c >= 0 && c < Ctx.Width)
                for (int32_t k = 0; k < 3; k++)
                    if (Pred[k] > 0) Ctx.StoreCell(int64_t(r) * Ctx.Width + c, k, uint16_t(std::min(Pred[k], 65535)));
        }
        EndedOnBoundary = Any && Left == 0;
        if (Ctx.ShortRead) return;
    }
}

}  // namespace velbrin
