#include "imaging/formats/avi/avifile.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vldib.h"
#include "imaging/core/vlimagesize.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr uint32_t kRIFF = VLAVIFourCC("RIFF");
constexpr uint32_t kLIST = VLAVIFourCC("LIST");
constexpr uint32_t kAVI = VLAVIFourCC("AVI ");
constexpr uint32_t kHdrl = VLAVIFourCC("hdrl");
constexpr uint32_t kStrl = VLAVIFourCC("strl");
constexpr uint32_t kStrh = VLAVIFourCC("strh");
constexpr uint32_t kStrf = VLAVIFourCC("strf");
constexpr uint32_t kAvih = VLAVIFourCC("avih");
constexpr uint32_t kMovi = VLAVIFourCC("movi");
constexpr uint32_t kRec = VLAVIFourCC("rec ");
constexpr uint32_t kIdx1 = VLAVIFourCC("idx1");
constexpr uint32_t kVids = VLAVIFourCC("vids");
constexpr uint32_t kAVIX = VLAVIFourCC("AVIX");
constexpr uint32_t kIndx = VLAVIFourCC("indx");
constexpr uint32_t kOdml = VLAVIFourCC("odml");
constexpr uint32_t kDmlh = VLAVIFourCC("dmlh");
constexpr uint32_t kJunk = VLAVIFourCC("JUNK");
// Index types of the OpenDML indexes.
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
// A standard index entry's size with this bit set is that of a frame that is no key frame.
constexpr uint32_t kDeltaFrameBit = 0x80000000u;
// RIFF forms after the first that the reader looks at (each is up to about 1 GiB), and chunks
// it looks at in each before its data list.
constexpr uint32_t kMaxRiffParts = 65536;
constexpr uint32_t kMaxChunksBeforeMovi = 64;
// Standard index entries read at once.
constexpr uint32_t kIndexBlockEntries = 8192;
constexpr uint32_t kAVIF_HASINDEX = 0x10;
// Headers of a few hundred bytes; a larger header list is no AVI file this reader takes.
constexpr uint32_t kMaxHeaderList = 1u << 20;
// The block in which the data list is walked.
constexpr uint64_t kWindowSize = 1u << 18;

[[noreturn]] void Refuse(const std::string& Why) { throw plat::EReadError("AVI file: " + Why); }

uint32_t Le32(const uint8_t* P) { return VLGetLE32(P); }
uint64_t Le64(const uint8_t* P) { return VLGetU64(P, true); }

// The two-character stream number of chunk ids ("00" to "99").
uint16_t StreamDigits(int32_t Number) {
    return uint16_t(uint8_t('0' + Number / 10 % 10) | uint8_t('0' + Number % 10) << 8);
}

}  // namespace

std::string VLAVIFourCCText(uint32_t Code) {
    std::string s;
    for (int k = 0; k < 4; ++k) {
        const char c = char(Code >> (8 * k));
        if (c == 0) break;
        s += c;
    }
    return s;
}

uint64_t VLAVIMaxFrameBytes(const plat::TBitmapInfoHeader& Header) {
    const uint64_t width = uint64_t(std::max<int64_t>(Header.biWidth, 0));
    const uint64_t height = uint64_t(Header.biHeight < 0 ? -int64_t(Header.biHeight) : int64_t(Header.biHeight));
    return 2 * width * 4 * height + (uint64_t(1) << 20);
}

// --- reader ----------------------------------------------------------------------------------------

TVLAVIReader::TVLAVIReader(std::unique_ptr<plat::TStream> Stream) : FStream(std::move(Stream)) {
    FFileSize = uint64_t(std::max<int64_t>(FStream->Size(), 0));
    ReadHeaders();
}

TVLAVIReader::~TVLAVIReader() = default;

void TVLAVIReader::ReadAt(uint64_t Offset, void* Buffer, uint32_t Count) {
    if (Offset > FFileSize || Count > FFileSize - Offset) Refuse("a chunk lies past the end of the file");
    FStream->SetPosition(int64_t(Offset));
    if (FStream->Read(Buffer, Count) != Count) Refuse("the file could not be read");
}

void TVLAVIReader::ReadHeaders() {
    uint8_t head[12];
    if (FFileSize < 12) Refuse("too short for a RIFF header");
    ReadAt(0, head, 12);
    if (Le32(head) != kRIFF || Le32(head + 8) != kAVI) Refuse("no RIFF AVI header");
    // A cut file keeps the size it was meant to have: its chunks are taken as far as they exist.
    const uint64_t end = std::min<uint64_t>(FFileSize, 8 + uint64_t(Le32(head + 4)));
    bool headers = false;
    uint64_t idx1 = 0;
    uint32_t idx1Size = 0;
    bool idx1Cut = false;
    for (uint64_t pos = 12; pos + 8 <= end;) {
        uint8_t ck[12] = {};
        ReadAt(pos, ck, 8);
        const uint32_t id = Le32(ck), size = Le32(ck + 4);
        const uint64_t data = pos + 8, next = data + size + (size & 1);
        if (id == kLIST && size >= 4) {
            ReadAt(data, ck + 8, 4);
            const uint32_t type = Le32(ck + 8);
            if (type == kHdrl && !headers) {
                if (data + size > end) Refuse("the header list is longer than the file");
                if (size > kMaxHeaderList) Refuse("the header list is too long");
                ReadHeaderList(data + 4, data + size);
                headers = true;
            } else if (type == kMovi && FMoviEnd == 0) {
                FMoviStart = data;
                FMoviEnd = std::min<uint64_t>(data + size, end);
                FMoviLists.emplace_back(FMoviStart, FMoviEnd);
            }
        } else if (id == kIdx1 && idx1 == 0) {
            idx1 = data;
            idx1Size = uint32_t(std::min<uint64_t>(size, end - data));
            // The file ends inside it: the frames it still lists are not all the file holds.
            idx1Cut = size > FFileSize - data;
        }
        pos = next;
    }
    if (!headers) Refuse("no header list");
    if (FStreamNumber < 0) Refuse("no video stream");
    if (FMoviEnd == 0) Refuse("no data list");
    const uint64_t riffSize = Le32(head + 4);
    FindExtensionParts(8 + riffSize + (riffSize & 1));
    // The OpenDML index lists frames only, not the palette changes between them: a stream with a
    // colour table is read by "idx1", or by its data lists when the file goes on past its first
    // form ("idx1" covers that form only).
    const bool palette = !FFormat.bmiColors.empty();
    if (!palette && !FSuperIndex.empty()) FOpenDMLIndex = FHasIndex = ReadOpenDMLIndex();
    // An index the file's end cuts is a damaged index, not the end of the video: the data list is walked.
    if (!FHasIndex && FMoviLists.size() == 1) FHasIndex = idx1 != 0 && !idx1Cut && ReadIndex(idx1, idx1Size);
    if (!FHasIndex) {
        FFrames.clear();
        FPaletteChanges.clear();
        const TVLAVIKeyFrames keys(FFormat.bmiHeader.biCompression, FFormatExtra);
        for (const auto& [start, stop] : FMoviLists) WalkMovi(start + 4, stop, 0, keys);
        FWindow = std::vector<uint8_t>();
    }
    FSuperIndex = std::vector<uint8_t>();
    FLastPalette = FFormat.bmiColors;
}

void TVLAVIReader::FindExtensionParts(uint64_t Start) {
    // Each further form "RIFF" size "AVIX" holds a data list; anything else ends the file's forms.
    uint64_t pos = Start;
    for (uint32_t part = 0; part < kMaxRiffParts && pos + 12 <= FFileSize; ++part) {
        uint8_t head[12];
        ReadAt(pos, head, 12);
        if (Le32(head) != kRIFF || Le32(head + 8) != kAVIX) break;
        const uint64_t size = Le32(head + 4);
        const uint64_t end = std::min<uint64_t>(FFileSize, pos + 8 + size);
        uint64_t at = pos + 12;
        for (uint32_t k = 0; k < kMaxChunksBeforeMovi && at + 12 <= end; ++k) {
            uint8_t ck[12];
            ReadAt(at, ck, 12);
            const uint64_t csize = Le32(ck + 4);
            if (Le32(ck) == kLIST && Le32(ck + 8) == kMovi && csize >= 4) {
                FMoviLists.emplace_back(at + 8, std::min<uint64_t>(at + 8 + csize, end));
                break;
            }
            at += 8 + csize + (csize & 1);
        }
        pos += 8 + size + (size & 1);
    }
}

void TVLAVIReader::ReadHeaderList(uint64_t Start, uint64_t End) {
    std::vector<uint8_t> list(size_t(End - Start));
    ReadAt(Start, list.data(), uint32_t(list.size()));
    TVLByteReader r(list.data(), list.size(), true);
    int32_t streams = 0;
    while (r.Remaining() >= 8) {
        uint32_t id = 0, size = 0;
        r.U32(id);
        r.U32(size);
        TVLByteReader body(nullptr, 0, true);
        if (!r.Sub(size, body)) Refuse("a header chunk is longer than its list");
        r.Skip(size & 1);
        uint32_t type = 0;
        if (id != kLIST || !body.U32(type) || type != kStrl) continue;
        const int32_t number = streams++;
        if (FStreamNumber >= 0) continue;
        // The stream list: its header, then its format.
        TVLAVIStreamInfo info;
        bool haveHeader = false, isVideo = false;
        while (body.Remaining() >= 8) {
            uint32_t cid = 0, csize = 0;
            body.U32(cid);
            body.U32(csize);
            TVLByteReader c(nullptr, 0, true);
            if (!body.Sub(csize, c)) Refuse("a stream header is longer than its list");
            body.Skip(csize & 1);
            if (cid == kStrh) {
                uint16_t w = 0;
                uint32_t initial = 0;
                int16_t rc[4] = {};
                if (!c.U32(info.fccType) || !c.U32(info.fccHandler) || !c.U32(info.dwFlags) || !c.U16(w) || !c.U16(w) ||
                    !c.U32(initial) || !c.U32(info.dwScale) || !c.U32(info.dwRate) || !c.U32(info.dwStart) ||
                    !c.U32(info.dwLength) || !c.U32(info.dwSuggestedBufferSize))
                    Refuse("the stream header is too short");
                uint32_t quality = 0xFFFFFFFF, sampleSize = 0;
                c.U32(quality);
                c.U32(sampleSize);
                info.dwQuality = int32_t(quality);
                for (int16_t& v : rc) c.I16(v);
                for (int k = 0; k < 4; ++k) info.rcFrame[k] = rc[k];
                haveHeader = true;
                isVideo = info.fccType == kVids;
            } else if (cid == kStrf && haveHeader && isVideo) {
                if (csize > VLAVIMaxFormatSize) Refuse("the video format record is too long");
                const uint8_t* p = nullptr;
                if (!c.Peek(c.Remaining(), p) || !VLReadBitmapInfoHeader(p, size_t(c.Remaining()), FFormat.bmiHeader))
                    Refuse("the video format record is too short");
                plat::TBitmapInfoHeader& h = FFormat.bmiHeader;
                if (h.biSize < 40 || h.biSize > c.Remaining()) Refuse("the video format record is damaged");
                // The codec's data follows the 40 bytes of the bitmap header: some writers count it in
                // biSize, others not.
                FFormatExtra.assign(p + plat::SizeOfBitmapInfoHeader, p + c.Remaining());
                c.Skip(h.biSize);
                h.biSize = 40;
                if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
                    Refuse("the video frame size is invalid");
                uint64_t colors = 0;
                if (h.biCompression == plat::BI_BITFIELDS)
                    colors = 3;
                else if (h.biBitCount <= 8)
                    colors = h.biClrUsed != 0 ? h.biClrUsed : uint64_t(1) << h.biBitCount;
                colors = std::min<uint64_t>({colors, 256, c.Remaining() / 4});
                FFormat.bmiColors.resize(size_t(colors));
                for (plat::TRGBQuad& q : FFormat.bmiColors) {
                    c.U8(q.rgbBlue);
                    c.U8(q.rgbGreen);
                    c.U8(q.rgbRed);
                    c.U8(q.rgbReserved);
                }
                FInfo = info;
                FStreamNumber = number;
            } else if (cid == kIndx && FStreamNumber == number && FSuperIndex.empty()) {
                const uint8_t* p = nullptr;
                if (c.Peek(c.Remaining(), p)) FSuperIndex.assign(p, p + c.Remaining());
            }
        }
    }
}

bool TVLAVIReader::IsFrameChunk(uint32_t Id) const {
    const uint16_t kind = uint16_t(Id >> 16);
    return uint16_t(Id) == StreamDigits(FStreamNumber) &&
           (kind == uint16_t('d' | 'b' << 8) || kind == uint16_t('d' | 'c' << 8));
}

void TVLAVIReader::AddChunk(uint32_t Id, uint64_t Offset, uint32_t Size, bool Key) {
    if (uint16_t(Id) != StreamDigits(FStreamNumber)) return;
    const bool frame = IsFrameChunk(Id);
    const bool palette = uint16_t(Id >> 16) == uint16_t('p' | 'c' << 8);
    if (!frame && !palette) return;
    if (FFrames.size() + FPaletteChanges.size() >= VLAVIMaxChunks) Refuse("too many chunks");
    if (frame)
        FFrames.push_back({Offset, Size, uint32_t(FPaletteChanges.size()), Key});
    else
        FPaletteChanges.push_back({Offset, Size, uint32_t(FPaletteChanges.size())});
}

bool TVLAVIReader::ReadIndex(uint64_t Start, uint32_t Size) {
    const uint32_t count = Size / 16;
    if (count == 0) return false;
    std::vector<uint8_t> index(size_t(count) * 16);
    ReadAt(Start, index.data(), uint32_t(index.size()));
    // Offsets count from the "movi" code, or in some writers from the file's start: the first
    // entry of the stream tells which.
    uint64_t base = FMoviStart;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = index.data() + size_t(k) * 16;
        const uint32_t id = Le32(e), offset = Le32(e + 8);
        if (id == kRec) continue;
        uint8_t at[4] = {};
        const auto idAt = [&](uint64_t b) {
            if (b + offset + 8 > FFileSize) return false;
            ReadAt(b + offset, at, 4);
            return Le32(at) == id;
        };
        if (idAt(FMoviStart)) break;
        if (idAt(0)) {
            base = 0;
            break;
        }
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = index.data() + size_t(k) * 16;
        const uint64_t data = base + Le32(e + 8) + 8;
        AddChunk(Le32(e), data, Le32(e + 12), (Le32(e + 4) & VLAVIIF_KEYFRAME) != 0);
    }
    return !FFrames.empty();
}

bool TVLAVIReader::ReadOpenDMLIndex() {
    TVLByteReader r(FSuperIndex.data(), FSuperIndex.size(), true);
    uint16_t longsPerEntry = 0;
    uint8_t subType = 0, type = 0;
    uint32_t entries = 0, chunkId = 0;
    if (!r.U16(longsPerEntry) || !r.U8(subType) || !r.U8(type) || !r.U32(entries) || !r.U32(chunkId) || !r.Skip(12) ||
        type != kIndexOfIndexes || longsPerEntry != 4)
        return false;
    // Entries past the record's end are not there, whatever the count says.
    entries = uint32_t(std::min<uint64_t>(entries, r.Remaining() / 16));
    // Each standard index lies after the one before: no entry is read twice, so what is read is
    // bounded by the file's size.
    uint64_t next = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        uint64_t offset = 0;
        uint32_t size = 0, duration = 0;
        r.U64(offset);
        r.U32(size);
        r.U32(duration);
        if (offset < next || !ReadStandardIndex(offset, next)) {
            FFrames.clear();
            FPaletteChanges.clear();
            return false;
        }
    }
    return !FFrames.empty();
}

bool TVLAVIReader::ReadStandardIndex(uint64_t At, uint64_t& End) {
    constexpr uint32_t kHead = 32;  // chunk header 8, index header 24
    if (At > FFileSize || kHead > FFileSize - At) return false;
    uint8_t h[kHead];
    ReadAt(At, h, kHead);
    const uint32_t id = Le32(h), cb = Le32(h + 4);
    const uint16_t longsPerEntry = VLGetLE16(h + 8);
    const uint8_t type = h[11];
    const uint32_t entries = Le32(h + 12), chunkId = Le32(h + 16);
    const uint64_t base = Le64(h + 20);
    if (uint16_t(id) != uint16_t('i' | 'x' << 8) || uint16_t(id >> 16) != StreamDigits(FStreamNumber) ||
        type != kIndexOfChunks || longsPerEntry != 2 || cb < 24 || base > FFileSize)
        return false;
    // As many entries as the chunk and the file hold.
    const uint64_t room = (std::min<uint64_t>(cb, FFileSize - At - 8) - 24) / 8;
    const uint64_t count = std::min<uint64_t>(entries, room);
    End = At + kHead + count * 8;
    std::vector<uint8_t> block;
    for (uint64_t done = 0; done < count;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(count - done, kIndexBlockEntries));
        block.resize(size_t(n) * 8);
        ReadAt(At + kHead + done * 8, block.data(), uint32_t(block.size()));
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t offset = base + Le32(&block[size_t(k) * 8]);
            const uint32_t size = Le32(&block[size_t(k) * 8 + 4]) & ~kDeltaFrameBit;
            const bool key = (Le32(&block[size_t(k) * 8 + 4]) & kDeltaFrameBit) == 0;
            if (done == 0 && k == 0) {
                // The first entry must point at a chunk of the indexed kind.
                uint8_t at[4] = {};
                if (offset < 8 || offset > FFileSize) return false;
                ReadAt(offset - 8, at, 4);
                if (Le32(at) != chunkId) return false;
            }
            AddChunk(chunkId, offset, size, key);
        }
        done += n;
    }
    return true;
}

const uint8_t* TVLAVIReader::Peek(uint64_t Offset, uint32_t Count) {
    if (Offset > FFileSize || Count > FFileSize - Offset) return nullptr;
    if (Offset < FWindowStart || Offset + Count > FWindowStart + FWindow.size()) {
        const uint64_t n = std::max<uint64_t>(Count, std::min<uint64_t>(kWindowSize, FFileSize - Offset));
        FWindow.resize(size_t(n));
        FWindowStart = Offset;
        ReadAt(Offset, FWindow.data(), uint32_t(n));
    }
    return FWindow.data() + (Offset - FWindowStart);
}

void TVLAVIReader::WalkMovi(uint64_t Start, uint64_t End, int Depth, const TVLAVIKeyFrames& Keys) {
    // Chunk headers are read through a window of the file: a file of many small chunks is read a
    // block at a time, not with a seek and a read of 8 bytes per chunk. The first bytes of each
    // frame come through the same window (the chunk's header follows them), as far as the file
    // holds them, to tell the key frames.
    for (uint64_t pos = Start; pos + 8 <= End;) {
        const uint8_t* ck = Peek(pos, 8);
        if (!ck) break;
        const uint32_t id = Le32(ck), size = Le32(ck + 4);
        const uint64_t data = pos + 8;
        if (id == kLIST) {
            // "rec " groups; one level is all a file uses.
            if (Depth < 2 && size >= 4) WalkMovi(data + 4, std::min<uint64_t>(data + size, End), Depth + 1, Keys);
        } else {
            bool key = false;
            if (Keys.Knows() && size > 0 && data < FFileSize && IsFrameChunk(id)) {
                const uint32_t n = uint32_t(std::min<uint64_t>({size, VLAVIKeyFramePeek, FFileSize - data}));
                const uint8_t* bytes = Peek(data, n);
                key = bytes && Keys.IsKey(bytes, n);
            }
            AddChunk(id, data, size, key);
        }
        pos = data + size + (size & 1);
    }
}

void TVLAVIReader::ApplyPaletteChange(const TChunk& Change, std::vector<plat::TRGBQuad>& Palette) {
    if (Change.Size > 4 + 4 * 256 * 4 || Change.Offset + Change.Size > FFileSize) return;  // not a change we can use
    std::vector<uint8_t> bytes(Change.Size);
    ReadAt(Change.Offset, bytes.data(), Change.Size);
    TVLByteReader r(bytes.data(), bytes.size(), true);
    uint8_t first = 0, count = 0;
    uint16_t flags = 0;
    while (r.U8(first) && r.U8(count) && r.U16(flags)) {
        const uint32_t n = count == 0 ? 256 : count;
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t red = 0, green = 0, blue = 0, unused = 0;
            if (!r.U8(red) || !r.U8(green) || !r.U8(blue) || !r.U8(unused)) return;
            const uint32_t entry = first + k;
            if (entry >= 256) continue;
            if (Palette.size() <= entry) Palette.resize(entry + 1);
            Palette[entry] = {blue, green, red, 0};
        }
    }
}

bool TVLAVIReader::ReadFrame(uint32_t Index, TVLAVIFrameData& Frame, std::string& Reason, bool TakeCut) {
    if (Index >= FFrames.size()) {
        Reason = "the file holds no data for frame " + std::to_string(Index);
        return false;
    }
    // An empty chunk repeats the frame before it.
    uint32_t at = Index;
    while (at > 0 && FFrames[at].Size == 0) --at;
    TChunk chunk = FFrames[at];
    if (TakeCut && chunk.Offset < FFileSize)
        chunk.Size = uint32_t(std::min<uint64_t>(chunk.Size, FFileSize - chunk.Offset));
    if (chunk.Offset > FFileSize || chunk.Size > FFileSize - chunk.Offset) {
        Reason = "the data of frame " + std::to_string(Index) + " lies past the end of the file";
        return false;
    }
    // The chunk is read whole: its size is held to what a frame of the stream can take, never
    // to what a large file happens to hold.
    const plat::TBitmapInfoHeader& h = FFormat.bmiHeader;
    const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    const std::string refusal = VLImageSizeRefusal(width, height, -1, 0, "declared frame size");
    if (!refusal.empty()) {
        Reason = refusal;
        return false;
    }
    if (chunk.Size > VLAVIMaxFrameBytes(h)) {
        Reason = "the data of frame " + std::to_string(Index) + " (" + std::to_string(chunk.Size) +
                 " bytes) is larger than a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                 " can be";
        return false;
    }
    Frame.Bytes.resize(chunk.Size);
    try {
        if (chunk.Size) ReadAt(chunk.Offset, Frame.Bytes.data(), chunk.Size);
        const uint32_t changes = FFrames[Index].Palette;
        if (changes < FLastPaletteChanges) {
            FLastPalette = FFormat.bmiColors;
            FLastPaletteChanges = 0;
        }
        for (; FLastPaletteChanges < changes; ++FLastPaletteChanges)
            ApplyPaletteChange(FPaletteChanges[FLastPaletteChanges], FLastPalette);
    } catch (const std::exception& e) {
        Reason = e.what();
        return false;
    }
    Frame.Palette = FFormat.bmiHeader.biBitCount <= 8 ? FLastPalette : std::vector<plat::TRGBQuad>();
    return true;
}

// --- writer ----------------------------------------------------------------------------------------

namespace {

// The room kept in the headers for the OpenDML records, filled in only when the file goes on
// past its first form: the super index (in the stream list) and the "odml" list with "dmlh".
constexpr uint32_t kSuperIndexSize = 24 + 16 * VLAVISuperIndexEntries;
constexpr uint32_t kDmlhSize = 248;
constexpr uint32_t kOdmlRoom = 4 + 8 + kDmlhSize;  // the list's type and its one chunk
// A form's opening: "RIFF" size "AVIX" "LIST" size "movi".
constexpr uint64_t kPartOpening = 24;

void PutFourCC(std::vector<uint8_t>& B, uint32_t V) {
    for (int k = 0; k < 4; ++k) B.push_back(uint8_t(V >> (8 * k)));
}
void Put16(std::vector<uint8_t>& B, uint32_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
}
void Put64(std::vector<uint8_t>& B, uint64_t V) {
    PutFourCC(B, uint32_t(V));
    PutFourCC(B, uint32_t(V >> 32));
}

}  // namespace

TVLAVIWriter::TVLAVIWriter(const std::string& FileName, const TVLAVIStreamInfo& Info, uint64_t PartLimit)
    : FFileName(FileName), FPartLimit(PartLimit), FInfo(Info) {
    FInfo.fccType = kVids;
    FFile = std::make_unique<plat::TFileStream>(FileName, plat::fmCreate);
}

TVLAVIWriter::~TVLAVIWriter() {
    try {
        Close();
    } catch (...) {}
}

void TVLAVIWriter::SetFormat(const plat::TBitmapInfo& Format) {
    if (FFramesWritten > 0 && FFormatSet) {
        // The frames keep the first format's size; only the colours may change.
        if (!Format.bmiColors.empty()) {
            FFormat.bmiColors = Format.bmiColors;
            FPaletteChangePending = true;
        }
        return;
    }
    FFormat = Format;
    FFormatSet = true;
}

uint32_t TVLAVIWriter::FrameChunkId() const {
    return VLAVIFourCC(FFormat.bmiHeader.biCompression != plat::BI_RGB ? "00dc" : "00db");
}

void TVLAVIWriter::WriteHeaders() {
    const plat::TBitmapInfoHeader& h = FFormat.bmiHeader;
    std::vector<uint8_t> strf(40);
    VLWriteBitmapInfoHeader(h, strf.data());
    for (const plat::TRGBQuad& q : FFormat.bmiColors) {
        strf.push_back(q.rgbBlue);
        strf.push_back(q.rgbGreen);
        strf.push_back(q.rgbRed);
        strf.push_back(0);
    }
    const uint32_t strl = uint32_t(4 + 8 + 56 + 8 + strf.size() + 8 + kSuperIndexSize);
    std::vector<uint8_t> b;
    PutFourCC(b, kRIFF);
    PutFourCC(b, 0);  // sizes are set by Close
    PutFourCC(b, kAVI);
    PutFourCC(b, kLIST);
    PutFourCC(b, 4 + 8 + 56 + 8 + strl + 8 + kOdmlRoom);
    PutFourCC(b, kHdrl);
    PutFourCC(b, kAvih);
    PutFourCC(b, 56);
    const uint64_t usPerFrame = FInfo.dwRate ? uint64_t(1000000) * FInfo.dwScale / FInfo.dwRate : 0;
    PutFourCC(b, uint32_t(std::min<uint64_t>(usPerFrame, 0xFFFFFFFF)));
    PutFourCC(b, 0);  // bytes per second
    PutFourCC(b, 0);  // padding
    PutFourCC(b, kAVIF_HASINDEX);
    PutFourCC(b, 0);  // total frames, set by Close
    PutFourCC(b, 0);  // initial frames
    PutFourCC(b, 1);  // streams
    PutFourCC(b, FInfo.dwSuggestedBufferSize);
    PutFourCC(b, uint32_t(h.biWidth));
    PutFourCC(b, uint32_t(std::abs(h.biHeight)));
    for (int k = 0; k < 4; ++k) PutFourCC(b, 0);
    PutFourCC(b, kLIST);
    PutFourCC(b, strl);
    PutFourCC(b, kStrl);
    PutFourCC(b, kStrh);
    PutFourCC(b, 56);
    PutFourCC(b, FInfo.fccType);
    PutFourCC(b, FInfo.fccHandler);
    PutFourCC(b, FInfo.dwFlags);
    PutFourCC(b, 0);  // priority, language
    PutFourCC(b, 0);  // initial frames
    PutFourCC(b, FInfo.dwScale);
    PutFourCC(b, FInfo.dwRate);
    PutFourCC(b, FInfo.dwStart);
    PutFourCC(b, 0);  // length, set by Close
    PutFourCC(b, FInfo.dwSuggestedBufferSize);
    PutFourCC(b, uint32_t(FInfo.dwQuality));
    PutFourCC(b, 0);  // sample size: frames vary
    for (int32_t v : FInfo.rcFrame) Put16(b, uint16_t(int16_t(v)));
    PutFourCC(b, kStrf);
    PutFourCC(b, uint32_t(strf.size()));
    FStrfPos = int64_t(b.size());
    b.insert(b.end(), strf.begin(), strf.end());
    FSuperIndexPos = int64_t(b.size());
    PutFourCC(b, kJunk);
    PutFourCC(b, kSuperIndexSize);
    b.resize(b.size() + kSuperIndexSize);
    FOdmlPos = int64_t(b.size());
    PutFourCC(b, kJunk);
    PutFourCC(b, kOdmlRoom);
    b.resize(b.size() + kOdmlRoom);
    PutFourCC(b, kLIST);
    PutFourCC(b, 4);  // set by Close
    FMoviPos = int64_t(b.size());
    PutFourCC(b, kMovi);
    FFile->WriteBuffer(b.data(), int64_t(b.size()));
    FPartPos = 0;
    FParts = 1;
}

void TVLAVIWriter::WriteChunk(uint32_t Id, const void* Data, uint32_t Size, uint32_t Flags) {
    const bool frame = Id == FrameChunkId();
    const uint64_t need = 8 + uint64_t(Size) + (Size & 1);
    // What the form still needs after the chunk: its standard index, and "idx1" in the first.
    const auto closing = [&] {
        return 8 + 24 + 8 * (FPartFrames.size() + 1) + (FPartPos == 0 ? 8 + 16 * (FIndex.size() + 1) : 0);
    };
    if (uint64_t(FFile->Position() - FPartPos) + need + closing() > FPartLimit) {
        if (kPartOpening + need + 8 + 24 + 8 > FPartLimit)
            throw plat::EWriteError("AVI file: a frame is larger than an AVI file's part");
        if (FParts >= VLAVISuperIndexEntries)
            throw plat::EWriteError("AVI file: the frames would outgrow the largest AVI file");
        EndPart(true);
    }
    const int64_t pos = FFile->Position();
    uint8_t head[8];
    VLPutLE32(head, Id);
    VLPutLE32(head + 4, Size);
    FFile->WriteBuffer(head, 8);
    if (Size) FFile->WriteBuffer(Data, Size);
    if (Size & 1) {
        const uint8_t pad = 0;
        FFile->WriteBuffer(&pad, 1);
    }
    if (FPartPos == 0) FIndex.push_back({Id, Flags, uint32_t(pos - FMoviPos), Size});
    if (frame) FPartFrames.push_back({uint64_t(pos) + 8, Size, (Flags & VLAVIIF_KEYFRAME) != 0});
    FLargestChunk = std::max(FLargestChunk, Size);
}

void TVLAVIWriter::WriteFrame(const void* Data, uint32_t Size, uint32_t Flags) {
    if (!FFile) throw plat::EWriteError("AVI file: the file is closed");
    if (FMoviPos == 0) WriteHeaders();
    if (FPaletteChangePending) {
        std::vector<uint8_t> change = {0, 0, 0, 0};  // from entry 0, 256 entries, no flags
        for (size_t k = 0; k < 256; ++k) {
            const plat::TRGBQuad q = k < FFormat.bmiColors.size() ? FFormat.bmiColors[k] : plat::TRGBQuad{};
            change.insert(change.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        }
        WriteChunk(VLAVIFourCC("00pc"), change.data(), uint32_t(change.size()), VLAVIIF_NO_TIME);
        FPaletteChangePending = false;
    }
    WriteChunk(FrameChunkId(), Data, Size, Flags);
    ++FFramesWritten;
}

void TVLAVIWriter::EndPart(bool Next) {
    uint8_t v[4];
    const auto patch = [&](int64_t At, uint32_t Value) {
        VLPutLE32(v, Value);
        FFile->SetPosition(At);
        FFile->WriteBuffer(v, 4);
    };
    std::vector<uint8_t> b;
    if (Next || !FSuperIndex.empty()) {
        // The form's standard index: data offsets from the "movi" code, the sign bit of a size
        // marks a frame that is no key frame.
        const uint64_t base = uint64_t(FMoviPos);
        PutFourCC(b, VLAVIFourCC("ix00"));
        PutFourCC(b, uint32_t(24 + 8 * FPartFrames.size()));
        Put16(b, 2);
        b.push_back(0);
        b.push_back(kIndexOfChunks);
        PutFourCC(b, uint32_t(FPartFrames.size()));
        PutFourCC(b, FrameChunkId());
        Put64(b, base);
        PutFourCC(b, 0);
        for (const TFrameEntry& e : FPartFrames) {
            PutFourCC(b, uint32_t(e.Offset - base));
            PutFourCC(b, e.Size | (e.Key ? 0 : kDeltaFrameBit));
        }
        FSuperIndex.push_back({uint64_t(FFile->Position()), uint32_t(b.size()), uint32_t(FPartFrames.size())});
    }
    FPartFrames.clear();
    FFile->WriteBuffer(b.data(), int64_t(b.size()));
    const int64_t moviEnd = FFile->Position();
    if (FPartPos == 0) {
        std::vector<uint8_t> idx;
        PutFourCC(idx, kIdx1);
        PutFourCC(idx, uint32_t(FIndex.size() * 16));
        for (const TIndexEntry& e : FIndex) {
            PutFourCC(idx, e.Id);
            PutFourCC(idx, e.Flags);
            PutFourCC(idx, e.Offset);
            PutFourCC(idx, e.Size);
        }
        FFile->WriteBuffer(idx.data(), int64_t(idx.size()));
        FIndex = std::vector<TIndexEntry>();
        FFirstPartFrames = FFramesWritten;
    }
    const int64_t end = FFile->Position();
    patch(FPartPos + 4, uint32_t(end - FPartPos - 8));
    patch(FMoviPos - 4, uint32_t(moviEnd - FMoviPos));
    FFile->SetPosition(end);
    if (!Next) return;
    b.clear();
    PutFourCC(b, kRIFF);
    PutFourCC(b, 0);
    PutFourCC(b, kAVIX);
    PutFourCC(b, kLIST);
    PutFourCC(b, 4);
    PutFourCC(b, kMovi);
    FFile->WriteBuffer(b.data(), int64_t(b.size()));
    FPartPos = end;
    FMoviPos = end + 20;
    ++FParts;
}

void TVLAVIWriter::WriteOpenDMLHeaders() {
    std::vector<uint8_t> b;
    PutFourCC(b, kIndx);
    PutFourCC(b, kSuperIndexSize);
    Put16(b, 4);
    b.push_back(0);
    b.push_back(kIndexOfIndexes);
    PutFourCC(b, uint32_t(FSuperIndex.size()));
    PutFourCC(b, FrameChunkId());
    for (int k = 0; k < 3; ++k) PutFourCC(b, 0);
    for (const TSuperEntry& e : FSuperIndex) {
        Put64(b, e.Offset);
        PutFourCC(b, e.Size);
        PutFourCC(b, e.Frames);
    }
    FFile->SetPosition(FSuperIndexPos);
    FFile->WriteBuffer(b.data(), int64_t(b.size()));
    b.clear();
    PutFourCC(b, kLIST);
    PutFourCC(b, kOdmlRoom);
    PutFourCC(b, kOdml);
    PutFourCC(b, kDmlh);
    PutFourCC(b, kDmlhSize);
    PutFourCC(b, FFramesWritten);  // the rest of the record stays 0
    FFile->SetPosition(FOdmlPos);
    FFile->WriteBuffer(b.data(), int64_t(b.size()));
}

void TVLAVIWriter::Close() {
    if (!FFile) return;
    if (FMoviPos == 0) WriteHeaders();
    EndPart(false);
    if (!FSuperIndex.empty()) WriteOpenDMLHeaders();
    uint8_t v[4];
    const auto patch = [&](int64_t At, uint32_t Value) {
        VLPutLE32(v, Value);
        FFile->SetPosition(At);
        FFile->WriteBuffer(v, 4);
    };
    // avih: the first form's frames and the buffer size; strh: every frame and the buffer size.
    const uint32_t buffer = std::max(FInfo.dwSuggestedBufferSize, FLargestChunk);
    patch(12 + 12 + 8 + 16, FFirstPartFrames);
    patch(12 + 12 + 8 + 28, buffer);
    const int64_t strh = 12 + 12 + 8 + 56 + 12 + 8;
    patch(strh + 32, FFramesWritten);
    patch(strh + 36, buffer);
    FFile.reset();
}

}  // namespace velbrin
