#include "imaging/metadata/jpeg/jpegsegments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/core/vlbytes.h"
#include "imaging/metadata/jpeg/jpegmarkers.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlioparams.h"

namespace velbrin {

namespace {

constexpr int32_t kMaxQualities = 15;

// Example quantisation tables of the JPEG standard (luminance, chrominance), natural order.
constexpr std::array<int32_t, 64> kLuminance = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int32_t, 64> kChrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural-order index of each zigzag position (the order of DQT segments).
constexpr std::array<int32_t, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

bool IsSegmentForLength(uint8_t m) { return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE); }

// Evaluates the DQT payload of Length bytes at the reader's position.
int32_t EvaluateDQT(TVLJpegMarkerWalker& R, int32_t Length, int32_t* Qualities) {
    int32_t Count = 0;
    int32_t Left = Length;
    while (Left > 0 && Count < kMaxQualities) {
        uint8_t pq = 0;
        if (!R.Byte(pq)) break;
        --Left;
        const int32_t ValueSize = (pq >> 4) == 0 ? 1 : 2;
        if (Left < 64 * ValueSize) break;
        Left -= 64 * ValueSize;
        std::array<int32_t, 64> Values{};
        bool Complete = true;
        for (int32_t i = 0; i < 64 && Complete; ++i) {
            if (ValueSize == 1) {
                uint8_t v = 0;
                Complete = R.Byte(v);
                Values[i] = v;
            } else {
                uint16_t v = 0;
                Complete = R.Word(v);
                Values[i] = v;
            }
        }
        if (!Complete) break;
        const int32_t Number = pq & 0x0F;
        const std::array<int32_t, 64>* Ref = Number == 0 ? &kLuminance : Number == 1 ? &kChrominance : nullptr;
        if (!Ref) continue;
        double Sum = 0;
        bool AllOnes = true;
        for (int32_t i = 0; i < 64; ++i) {
            Sum += Values[i] * 100.0 / (*Ref)[kZigzag[i]];
            AllOnes = AllOnes && Values[i] == 1;
        }
        const double Mean = Sum / 64;
        double Quality;
        if (AllOnes)
            Quality = 100;
        else if (Mean > 100)
            Quality = 5000 / Mean;
        else
            Quality = (200 - Mean) / 2;
        Qualities[Count++] = static_cast<int32_t>(std::nearbyint(Quality));
    }
    return Count;
}

}  // namespace

uint32_t VLGetJpegLength(plat::TStream& Stream) {
    TVLKeepStreamPosition Keep(Stream);
    int64_t End = Keep.Start();
    {
        TVLJpegMarkerWalker R(Stream);
        uint8_t m = 0;
        while (R.NextMarker(m)) {
            if (m == 0xD9) break;
            if (IsSegmentForLength(m)) {
                int32_t Length = 0;
                if (!R.PayloadLength(Length) || !R.Skip(Length)) break;
            }
        }
        End = R.Position();
    }
    return static_cast<uint32_t>(std::clamp<int64_t>(End - Keep.Start(), 0, UINT32_MAX));
}

int32_t VLGetJpegQuality(plat::TStream& Stream, std::unique_ptr<int32_t[]>& Qualities) {
    Qualities = std::make_unique<int32_t[]>(kMaxQualities);
    TVLKeepStreamPosition Keep(Stream);
    TVLJpegMarkerWalker R(Stream);
    uint8_t m = 0;
    while (R.NextMarker(m)) {
        if (m == 0xD9) return 0;
        if (m == 0xDB) {
            int32_t Length = 0;
            if (!R.PayloadLength(Length)) return 0;
            return EvaluateDQT(R, Length, Qualities.get());
        }
        if ((m >= 0xC0 && m <= 0xCF) || m == 0xDA || (m >= 0xDC && m <= 0xFE)) {
            int32_t Length = 0;
            if (!R.PayloadLength(Length) || !R.Skip(Length)) return 0;
        }
    }
    return 0;
}

std::vector<uint8_t> VLCollectJpegICC(plat::TStream& Stream) {
    TVLKeepStreamPosition Keep(Stream);
    std::array<std::vector<uint8_t>, 256> Chunks;
    std::array<bool, 256> Present{};
    int32_t Stored = 0, LastCount = -1;
    {
        TVLJpegMarkerWalker R(Stream);
        std::vector<uint8_t> Payload;
        uint8_t m = 0;
        while (R.NextMarker(m)) {
            if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8)) continue;
            const bool Skipped = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xE1) || m >= 0xE3;
            if (m != 0xE2 && !Skipped) break;  // a frame header or the end of the image
            int32_t Length = 0;
            if (!R.PayloadLength(Length)) break;
            if (Skipped) {
                if (!R.Skip(Length)) break;
                continue;
            }
            Payload.resize(static_cast<size_t>(Length));
            if (!R.Bytes(Payload.data(), Length)) break;
            static const char kSignature[] = "ICC_PROFILE";  // with its zero byte: 12 bytes
            if (Length < 14 || std::memcmp(Payload.data(), kSignature, sizeof(kSignature)) != 0) continue;
            const int32_t Sequence = Payload[12], Count = Payload[13];
            if (Sequence == 0 || Sequence > Count) continue;
            if (!Present[Sequence]) ++Stored;
            Present[Sequence] = true;
            Chunks[Sequence].assign(Payload.begin() + 14, Payload.end());
            LastCount = Count;
            if (Stored >= LastCount) break;
        }
    }
    std::vector<uint8_t> Profile;
    for (int32_t s = 1; s < 256; ++s)
        if (Present[s]) Profile.insert(Profile.end(), Chunks[s].begin(), Chunks[s].end());
    return Profile;
}

void VLGetJpegICC(plat::TStream& Stream, TIOParamsVals& Params) {
    const std::vector<uint8_t> Profile = VLCollectJpegICC(Stream);
    if (!Profile.empty()) Params.GetInputICC().LoadFromBuffer(Profile.data(), static_cast<int32_t>(Profile.size()));
}

bool VLIsPhotoshopPayload(const uint8_t* Data, size_t Size) {
    return Data && Size >= sizeof VLPhotoshopSignature &&
           std::memcmp(Data, VLPhotoshopSignature, sizeof VLPhotoshopSignature) == 0;
}

namespace {

// Walks the whole resource records of Data from Pos (type, number, Pascal name padded to even
// length, size, data padded to even length). Answers true when they end exactly at Size (PadMissing
// set when the pad byte of the last record is missing), or are followed by fewer zero bytes than a
// record takes (padding: a record starts with its non-zero type); Pos is left at the start of the
// first record that does not fit (or at the missing pad byte), so that a walk over more bytes goes
// on from there.
bool ResourcesEndWithin(const std::vector<uint8_t>& Data, size_t& Pos, bool& PadMissing) {
    constexpr size_t kMinRecord = 4 + 2 + 2 + 4;  // type, number, empty name padded, size
    TVLByteReader R(Data.data(), Data.size(), /*LittleEndian=*/false);
    R.Seek(Pos);
    while (R.Remaining() > 0) {
        uint8_t NameLength = 0;
        uint32_t Size = 0;
        if (!R.Skip(6) || !R.U8(NameLength) || !R.Skip(NameLength + 1u - (NameLength & 1u)) || !R.U32(Size) ||
            !R.Skip(Size))
            return Data.size() - Pos < kMinRecord && std::all_of(Data.begin() + static_cast<std::ptrdiff_t>(Pos),
                                                                 Data.end(), [](uint8_t b) { return b == 0; });
        PadMissing = (Size & 1) && !R.Skip(1);
        Pos = size_t(R.Position());
    }
    return true;
}

}  // namespace

std::vector<TVLPhotoshopStream> VLJoinPhotoshopSegments(
    const std::vector<std::pair<const uint8_t*, size_t>>& Payloads) {
    constexpr size_t kSignature = sizeof VLPhotoshopSignature;
    std::vector<TVLPhotoshopStream> Out;
    auto Append = [&](std::vector<uint8_t>& To, size_t i) {
        const auto& [Data, Size] = Payloads[i];
        if (Size > kSignature) To.insert(To.end(), Data + kSignature, Data + Size);
    };
    for (size_t i = 0; i < Payloads.size();) {
        TVLPhotoshopStream S;
        S.First = i;
        Append(S.Resources, i++);
        size_t Pos = 0;
        for (;;) {
            bool PadMissing = false;
            const bool Ends = ResourcesEndWithin(S.Resources, Pos, PadMissing);
            if (i == Payloads.size()) {
                S.Cut = !Ends;
                break;
            }
            // A split between a record's data and its pad byte: the next payload starts with it.
            const bool PadFollows = PadMissing && Payloads[i].second > kSignature && Payloads[i].first[kSignature] == 0;
            if (Ends && !PadFollows) break;
            Append(S.Resources, i++);
            if (PadFollows) ++Pos;
        }
        S.Count = i - S.First;
        Out.push_back(std::move(S));
    }
    return Out;
}

std::vector<std::pair<size_t, size_t>> VLPhotoshopIPTCResources(const uint8_t* Data, size_t Size) {
    std::vector<std::pair<size_t, size_t>> Out;
    TVLByteReader R(Data, Size, /*LittleEndian=*/false);
    while (R.Remaining() > 0) {
        const uint8_t* Type;
        uint16_t Id = 0;
        uint8_t NameLength = 0;
        uint32_t DataSize = 0;
        if (!R.Bytes(4, Type) || !R.U16(Id) || !R.U8(NameLength) || !R.Skip(NameLength + 1u - (NameLength & 1u)) ||
            !R.U32(DataSize))
            break;
        const size_t Begin = size_t(R.Position());
        if (!R.Skip(DataSize)) break;
        if (Id == 0x0404 && std::memcmp(Type, "8BIM", 4) == 0) Out.emplace_back(Begin, DataSize);
        if (DataSize & 1) R.Skip(1);
    }
    return Out;
}

bool VLIsExifContinuation(const uint8_t* Data, size_t Size) {
    static constexpr uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!Data || Size < sizeof kSignature || std::memcmp(Data, kSignature, sizeof kSignature) != 0) return false;
    const uint8_t* T = Data + sizeof kSignature;
    const bool Tiff =
        Size >= sizeof kSignature + 4 && ((std::memcmp(T, "II*\0", 4) == 0) || (std::memcmp(T, "MM\0*", 4) == 0));
    return !Tiff;
}

std::vector<uint8_t> VLJoinExifBlock(const std::pair<const uint8_t*, size_t>& First,
                                     const std::vector<std::pair<const uint8_t*, size_t>>& Next, size_t& Joined) {
    std::vector<uint8_t> Block(First.first, First.first + First.second);
    Joined = 0;
    for (const auto& [Data, Size] : Next) {
        if (!VLIsExifContinuation(Data, Size)) break;
        Block.insert(Block.end(), Data + 6, Data + Size);
        ++Joined;
    }
    return Block;
}

bool VLIsMpfPayload(const uint8_t* Data, size_t Size) { return Data && Size >= 4 && std::memcmp(Data, "MPF", 4) == 0; }

namespace {

// The end of the last picture a multi-picture index locates after the main one, counted from its
// TIFF header (Tiff, Size bytes to the end of its segment): each entry of the table (tag 0xB002,
// 16 bytes a picture) gives a picture's length in its bytes 4 to 7 and its offset in bytes 8 to
// 11, the main picture's offset being 0. 0 when the index locates none or cannot be read.
uint64_t MpfPicturesEnd(const uint8_t* Tiff, size_t Size) {
    if (Size < 8 || Tiff[0] != Tiff[1] || (Tiff[0] != 'I' && Tiff[0] != 'M')) return 0;
    const bool Little = Tiff[0] == 'I';
    TVLByteReader R(Tiff, Size, Little);
    uint16_t Magic = 0, Count = 0;
    uint32_t First = 0;
    if (!R.Skip(2) || !R.U16(Magic) || Magic != 42 || !R.U32(First) || !R.Seek(First) || !R.U16(Count)) return 0;
    uint64_t End = 0;
    for (uint16_t e = 0; e < Count; ++e) {
        uint16_t Tag = 0, Type = 0;
        uint32_t N = 0, Value = 0;
        if (!R.U16(Tag) || !R.U16(Type) || !R.U32(N) || !R.U32(Value)) return End;
        if (Tag != 0xB002) continue;
        if (Type != 7 || N % 16 != 0 || Value > Size || N > Size - Value) return 0;
        for (uint32_t At = Value; At < Value + N; At += 16) {
            const uint32_t Length = VLGetU32(Tiff + At + 4, Little), Offset = VLGetU32(Tiff + At + 8, Little);
            if (Offset != 0) End = std::max(End, uint64_t(Offset) + Length);
        }
    }
    return End;
}

}  // namespace

namespace {

// Walks the JPEG stream at the stream's position to the end of its picture: the end of the first
// end-of-image marker outside every segment (scan data hold no FF D9: a coded FF is stuffed), as
// decoders and other tools end it. Answers that absolute position, -1 when no JPEG stream starts
// there or it has no end-of-image marker. Index receives the payload of the first multi-picture
// index of its header (from its TIFF header) and IndexAt its absolute position, -1 without one.
int64_t WalkToPictureEnd(plat::TStream& Stream, std::vector<uint8_t>* Index, int64_t& IndexAt) {
    IndexAt = -1;
    const int64_t Begin = Stream.Position();
    uint8_t Lead[VLJPEG_START_WINDOW + 2];
    const int64_t Got = Stream.Read(Lead, int64_t(sizeof Lead));
    const int64_t Soi = VLJpegStreamStart(Lead, size_t(std::max<int64_t>(Got, 0)));
    if (Soi < 0) return -1;
    Stream.SetPosition(Begin + Soi);
    bool Header = true;
    TVLJpegMarkerWalker R(Stream);
    uint8_t m = 0;
    while (R.NextMarker(m)) {
        if (m == 0xD9) return R.Position();
        if (!IsSegmentForLength(m)) continue;
        int32_t Length = 0;
        if (!R.PayloadLength(Length)) break;
        if (Index && Header && m == 0xE2 && IndexAt < 0 && Length >= 4) {
            std::vector<uint8_t> Payload(static_cast<size_t>(Length));
            if (!R.Bytes(Payload.data(), Length)) break;
            if (VLIsMpfPayload(Payload.data(), Payload.size())) {
                IndexAt = R.Position() - Length + 4;
                Index->assign(Payload.begin() + 4, Payload.end());
            }
            continue;
        }
        if (m == 0xDA) Header = false;
        if (!R.Skip(Length)) break;
    }
    return -1;
}

}  // namespace

int64_t VLJpegPictureEnd(plat::TStream& Stream) {
    TVLKeepStreamPosition Keep(Stream);
    int64_t IndexAt = -1;
    const int64_t End = WalkToPictureEnd(Stream, nullptr, IndexAt);
    return End < 0 ? -1 : std::min(End, Stream.Size());
}

int64_t VLJpegTrailerStart(plat::TStream& Stream) {
    TVLKeepStreamPosition Keep(Stream);
    std::vector<uint8_t> Index;  // the first multi-picture index, from its TIFF header
    int64_t IndexAt = -1;
    int64_t End = WalkToPictureEnd(Stream, &Index, IndexAt);
    if (End < 0) return -1;
    const int64_t Size = Stream.Size();
    if (IndexAt >= 0) {
        const uint64_t Pictures = MpfPicturesEnd(Index.data(), Index.size());
        if (Pictures > 0)
            End = std::max<int64_t>(End, int64_t(std::min<uint64_t>(uint64_t(IndexAt) + Pictures, uint64_t(Size))));
    }
    return std::min(End, Size);
}

}  // namespace velbrin
