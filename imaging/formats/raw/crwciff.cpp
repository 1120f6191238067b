/*
 * Walks the nested heaps of a CRW file and hands their records to callbacks. OpenHeap checks the
 * header, sets the byte order and locates the main heap; WalkHeap then finds each heap's record
 * table, descends into sub-heaps and calls the visitor. Two visitors choose a JPEG by size, noting
 * only its place during the walk and leaving the decoding to LoadJpeg afterwards; one of them also
 * gathers texts, dimensions and maker-note values. VLCiffWalk drives the same walker one heap at a
 * time to list records with their depth.
 */
#include "imaging/formats/raw/crwciff.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

// Bounded reads over the CRW file: positions are absolute, every read is checked.
struct TCiffFile {
    plat::TStream& S;
    int64_t Size;
    // U16 and U32 depend on this, so OpenHeap sets it from the first two bytes before it reads any
    // number.
    bool BigEndian = false;

    bool Read(int64_t Pos, void* Buf, int64_t N) {
        // Comparing N with Size - Pos instead of adding Pos and N keeps a huge length from
        // overflowing.
        if (Pos < 0 || N < 0 || Pos > Size || N > Size - Pos) return false;
        S.SetPosition(Pos);
        return S.Read(Buf, N) == N;
    }
    bool U16(int64_t Pos, uint16_t& V) {
        uint8_t B[2];
        if (!Read(Pos, B, 2)) return false;
        V = VLGetU16(B, !BigEndian);
        return true;
    }
    bool U32(int64_t Pos, uint32_t& V) {
        uint8_t B[4];
        if (!Read(Pos, B, 4)) return false;
        V = VLGetU32(B, !BigEndian);
        return true;
    }
};

using TVisit = std::function<void(TCiffFile& F, uint16_t Type, int64_t Data, int64_t Length)>;

// Expects the type with its two top bits removed. WalkHeap does not descend into a record whose id
// is missing here; the visitor gets it as plain data.
bool IsSubHeap(uint16_t Id) {
    switch (Id) {
        case 0x2800:
        case 0x2807:
        case 0x3000:
        case 0x3002:
        case 0x3003:
        case 0x3004:
        case 0x300A:
        case 0x300B: return true;
        default: return false;
    }
}

// Every heap is walked once (a heap that contains itself, or many records naming one heap, would
// otherwise multiply the work), and at most VLCiffMaxDepth deep.
using THeaps = std::set<std::pair<int64_t, int64_t>>;

void WalkHeap(TCiffFile& F, int64_t O, int64_t L, int32_t Depth, const TVisit& Visit, THeaps& Walked) {
    if (Depth > VLCiffMaxDepth || L < 6) return;
    // The key is start and length together, so the same start with another length counts as a
    // different heap; the depth limit still bounds such chains.
    if (!Walked.insert({O, L}).second) return;
    uint32_t T = 0;
    uint16_t Count = 0;
    // The last four bytes of a heap hold the offset of its record table, counted from the heap's
    // start. The table's two-byte count must fit before them, hence L - 6.
    if (!F.U32(O + L - 4, T) || int64_t(T) > L - 6 || !F.U16(O + T, Count)) return;
    // A count larger than the room is cut down: with L = 100 and T = 60, (100 - 4 - 60 - 2) / 10
    // leaves 3 records of 10 bytes.
    const int64_t Records = std::min<int64_t>(std::min<int64_t>(Count, 256), (L - 4 - int64_t(T) - 2) / 10);
    for (int64_t i = 0; i < Records; i++) {
        const int64_t R = O + T + 2 + 10 * i;
        uint16_t Type = 0;
        uint32_t Len = 0, Off = 0;
        if (!F.U16(R, Type) || !F.U32(R + 2, Len) || !F.U32(R + 6, Off)) return;
        int64_t Data, Length;
        // From 0x4000 up, the eight bytes after the type are the data themselves, not a length and
        // an offset.
        if (Type >= 0x4000) {
            Data = R + 2;
            Length = 8;
        } else {
            // The offset is tested first so that L - Off cannot be negative. A record that fails
            // is skipped and the ones after it are still read.
            if (int64_t(Off) > L || int64_t(Len) > L - int64_t(Off)) continue;  // outside the heap
            Data = O + Off;
            Length = Len;
        }
        const uint16_t Id = Type & 0x3FFF;
        // The descent comes before the visit, so the visitor sees the records of a sub-heap before
        // the record that names it.
        if (IsSubHeap(Id) && Type < 0x4000) WalkHeap(F, Data, Length, Depth + 1, Visit, Walked);
        Visit(F, Type, Data, Length);
    }
}

// Opens the CIFF header at the stream's position; false when the stream is no CIFF file to walk.
bool OpenHeap(plat::TStream& Stream, TCiffFile& F, int64_t& HeapStart, int64_t& HeapLength) {
    const int64_t Start = Stream.Position();
    uint8_t H[14];
    if (!F.Read(Start, H, 14)) return false;
    // Either a byte-order mark or the signature at byte 6 is enough. Without MM the numbers are
    // read as little-endian.
    const bool Marked = (H[0] == 'I' && H[1] == 'I') || (H[0] == 'M' && H[1] == 'M');
    if (!Marked && std::memcmp(H + 6, "HEAPCCDR", 8) != 0) return false;
    F.BigEndian = H[0] == 'M' && H[1] == 'M';
    uint32_t HLen = 0;
    F.U32(Start + 2, HLen);
    // The header length counts from the header's own start, and the main heap takes everything
    // after it up to the end of the stream. A length of zero or one that reaches the end is
    // refused below.
    HeapStart = Start + HLen;
    HeapLength = F.Size - HeapStart;
    return HLen > 0 && HeapLength > 0;
}

std::string Text(TCiffFile& F, int64_t Pos, int64_t MaxLen) {
    std::string S;
    // Stops at a zero byte, at MaxLen or at the end of the file, so a text without a terminator is
    // still returned.
    for (int64_t i = 0; i < MaxLen; i++) {
        uint8_t C;
        if (!F.Read(Pos + i, &C, 1) || C == 0) break;
        S.push_back(char(C));
    }
    return S;
}

// The picture's size by a parameters-only read of the JPEG data; false when it is no JPEG.
bool JpegSize(TCiffFile& F, int64_t Pos, int64_t Len, int32_t& W, int32_t& H, plat::TMemoryStream& Data) {
    // Data is the caller's scratch stream, reused from one candidate to the next.
    Data.Clear();
    Data.SetSize(Len);
    if (!F.Read(Pos, Data.Memory(), Len)) return false;
    Data.SetPosition(0);
    TIOParamsVals P(nullptr);
    TVLBitmap Scratch;
    // The flag is local, so a damaged JPEG merely drops out of the choice and does not abort the
    // caller's work.
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    ReadJPegStream(Data, nullptr, Scratch, P, Pr, true, false, false, false, false, false, -1);
    W = P.Width;
    H = P.Height;
    return !Abort && W > 0 && H > 0;
}

void LoadJpeg(TCiffFile& F, int64_t Pos, int64_t Len, TVLBitmap& Bitmap) {
    plat::TMemoryStream Data;
    Data.SetSize(Len);
    // Bitmap is not touched when the bytes cannot be read in full.
    if (!F.Read(Pos, Data.Memory(), Len)) return;
    Data.SetPosition(0);
    TIOParamsVals P(nullptr);
    std::atomic<bool> Abort{false};
    TProgressRec Pr;
    Pr.AbortFlag = &Abort;
    ReadJPegStream(Data, nullptr, Bitmap, P, Pr, false, false, false, false, true, true, -1);
}

}  // namespace

bool VLCRWGetCIFFAsExif(plat::TStream& Stream, TIOParamsVals& Params) {
    TCiffFile F{Stream, Stream.Size()};
    int64_t O = 0, L = 0;
    if (!OpenHeap(Stream, F, O, L)) return false;

    struct TNote {
        uint16_t Tag;
        std::vector<uint8_t> Values;
    };
    std::vector<TNote> Notes;
    int64_t BestPos = -1, BestLen = 0;
    int32_t BestW = INT_MAX - 1, BestH = INT_MAX - 1;
    plat::TMemoryStream Scratch;
    THeaps Walked;
    WalkHeap(
        F, O, L, 1,
        [&](TCiffFile& F, uint16_t Type, int64_t D, int64_t Len) {
            switch (Type & 0x3FFF) {
                case 0x0805: Params.EXIF_ImageDescription = Text(F, D, Len); break;
                case 0x080A: {
                    Params.EXIF_Make = Text(F, D, Len);
                    // Two zero-terminated texts share this record. For a make of AB, Used is 3
                    // with the zero byte counted, and the model starts at D + 3; when nothing
                    // follows, the model is set empty.
                    const int64_t Used = int64_t(Params.EXIF_Make.size()) + 1;
                    Params.EXIF_Model = Used < Len ? Text(F, D + Used, Len - Used) : std::string();
                    break;
                }
                case 0x080B: Params.EXIF_Software = Text(F, D, Len); break;
                case 0x1810: {
                    uint32_t W = 0, H = 0;
                    if (Len >= 8 && F.U32(D, W) && F.U32(D + 4, H)) {
                        Params.EXIF_ExifImageWidth = int32_t(W);
                        Params.EXIF_ExifImageHeight = int32_t(H);
                    }
                    break;
                }
                case 0x102A:
                case 0x102D: {
                    // The values are 16-bit, so an odd length is rounded down: 7 bytes keep 6.
                    TNote N{uint16_t((Type & 0x3FFF) == 0x102A ? 4 : 1), std::vector<uint8_t>(size_t(Len / 2 * 2))};
                    if (F.Read(D, N.Values.data(), int64_t(N.Values.size()))) Notes.push_back(std::move(N));
                    break;
                }
                case 0x2007:
                case 0x2008: {
                    int32_t W = 0, H = 0;
                    // A picture must be smaller in both directions to replace the best one: after
                    // 160 x 120, one of 120 x 160 changes nothing.
                    if (JpegSize(F, D, Len, W, H, Scratch) && W < BestW && H < BestH) {
                        BestPos = D;
                        BestLen = Len;
                        BestW = W;
                        BestH = H;
                    }
                    break;
                }
                default: break;
            }
        },
        Walked);

    if (!Params.EXIF_Thumbnail) Params.EXIF_Thumbnail = std::make_unique<TVLBitmap>();
    // Dropped before the new one is loaded, so that an earlier thumbnail does not remain when this
    // heap has no JPEG.
    Params.EXIF_Thumbnail->FreeImage(true);
    if (BestPos >= 1) LoadJpeg(F, BestPos, BestLen, *Params.EXIF_Thumbnail);

    // The maker note: a little-endian tag block of SHORT entries, values after the entries.
    TVLByteWriter Block(/*LittleEndian=*/true);
    Block.U16(uint16_t(Notes.size()));
    // Values start after the two-byte count and 12 bytes per entry. With two notes the first lies
    // at 26, and if it takes 20 bytes the second lies at 46.
    uint32_t Offset = uint32_t(2 + 12 * Notes.size());
    for (const TNote& N : Notes) {
        Block.U16(N.Tag);
        Block.U16(3);
        Block.U32(uint32_t(N.Values.size() / 2));
        Block.U32(Offset);
        Offset += uint32_t(N.Values.size());
    }
    // The values must follow in the order of the entries, because the offsets were summed in that
    // order.
    for (const TNote& N : Notes) Block.Bytes(N.Values.data(), N.Values.size());
    plat::TMemoryStream& Note = Params.EXIF_MakerNote->Data();
    Note.Clear();
    Note.Write(Block.Data().data(), int64_t(Block.Size()));
    Params.EXIF_MakerNote->Update();
    return false;
}

bool VLCRWGetJpeg(TVLBitmap& Bitmap, plat::TStream& Stream) {
    TCiffFile F{Stream, Stream.Size()};
    int64_t O = 0, L = 0;
    if (!OpenHeap(Stream, F, O, L)) return false;
    int64_t BestPos = -1, BestLen = 0;
    int32_t BestW = 0, BestH = 0;
    plat::TMemoryStream Scratch;
    THeaps Walked;
    WalkHeap(
        F, O, L, 1,
        [&](TCiffFile& F, uint16_t Type, int64_t D, int64_t Len) {
            const uint16_t Id = Type & 0x3FFF;
            if (Id != 0x2007 && Id != 0x2008) return;
            int32_t W = 0, H = 0;
            // Strictly larger in both directions, so of two equal pictures the first one met
            // stays.
            if (JpegSize(F, D, Len, W, H, Scratch) && W > BestW && H > BestH) {
                BestPos = D;
                BestLen = Len;
                BestW = W;
                BestH = H;
            }
        },
        Walked);
    // -1 means that no JPEG was found. A real position is at least 1, since OpenHeap refuses a
    // header length of zero.
    if (BestPos < 1) return false;
    LoadJpeg(F, BestPos, BestLen, Bitmap);
    return true;
}

std::vector<TVLCiffRecord> VLCiffWalk(plat::TStream& Stream) {
    std::vector<TVLCiffRecord> Out;
    TCiffFile F{Stream, Stream.Size()};
    int64_t O = 0, L = 0;
    if (!OpenHeap(Stream, F, O, L)) return Out;
    // One heap at a time: its records, then those of its sub-heaps, one level deeper.
    THeaps Walked;
    std::function<void(int64_t, int64_t, int32_t)> Walk = [&](int64_t HO, int64_t HL, int32_t Depth) {
        std::vector<std::pair<int64_t, int64_t>> Subs;
        // A set of its own for each call: Walked already contains this heap, and passing it on
        // would make WalkHeap return at once.
        THeaps One;
        WalkHeap(
            F, HO, HL, VLCiffMaxDepth,
            [&](TCiffFile&, uint16_t Type, int64_t D, int64_t Len) {
                Out.push_back({Type, D, Len, Depth});
                if (IsSubHeap(Type & 0x3FFF) && Type < 0x4000) Subs.push_back({D, Len});
            },
            One);
        // Depth is tested before the insertion, so a heap that lies too deep is not marked as
        // walked.
        for (const auto& [SO, SL] : Subs)
            if (Depth < VLCiffMaxDepth && Walked.insert({SO, SL}).second) Walk(SO, SL, Depth + 1);
    };
    // Walk does not mark the heap it is given, so the main heap is entered by hand; otherwise a
    // record naming it would list it twice.
    Walked.insert({O, L});
    Walk(O, L, 1);
    return Out;
}

}  // namespace velbrin
