/*
 * Finds, reads, inserts and deletes the PCX pages of a multi-page container. ReadTable parses the
 * page table; reading then hands the chosen page's start and length to the PCX reader, while
 * inserting and deleting copy the pages into memory, alter that list and let WriteContainer lay
 * out a fresh table. The stream is the only state kept between calls, so the copies must be
 * complete before WriteContainer empties it.
 */
#include "imaging/formats/pcx/dcx.h"

#include <algorithm>
#include <vector>

#include "imaging/core/vlbytes.h"
#include "imaging/formats/pcx/pcx.h"

namespace velbrin {

namespace {

// The page table at the stream's position: false without the signature. Sound tells whether every
// page starts after the table, before the stream's end and where no other page starts (pages
// sharing a start would each count the bytes up to the next one again). The position moves.
bool ReadTable(plat::TStream& Stream, std::vector<uint32_t>& Offsets, bool& Sound) {
    Offsets.clear();
    Sound = false;
    const int64_t Size = Stream.Size();
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4 || VLGetLE32(b) != VLDCXSignature) return false;
    // A zero entry, the page limit or the end of the stream ends the table, so a missing
    // terminator is accepted.
    while (int32_t(Offsets.size()) < VLDCXMaxPages) {
        if (Stream.Read(b, 4) != 4) break;
        const uint32_t Offset = VLGetLE32(b);
        if (Offset == 0) break;
        Offsets.push_back(Offset);
    }
    const int64_t TableEnd = Stream.Position();
    // Entries may come in any order: sorting a copy brings duplicates together and leaves Offsets
    // in page order.
    std::vector<uint32_t> Sorted(Offsets);
    std::sort(Sorted.begin(), Sorted.end());
    Sound = std::adjacent_find(Sorted.begin(), Sorted.end()) == Sorted.end() &&
            (Sorted.empty() || (int64_t(Sorted.front()) >= TableEnd && int64_t(Sorted.back()) < Size));
    return true;
}

// The table of a container the stream holds from its position: false when it is none, or not sound.
bool ReadSoundTable(plat::TStream& Stream, std::vector<uint32_t>& Offsets) {
    bool Sound = false;
    return ReadTable(Stream, Offsets, Sound) && Sound;
}

// The bytes of page Index: up to the nearest greater offset of another page, or the stream's end.
int64_t PageSize(const std::vector<uint32_t>& Offsets, size_t Index, int64_t StreamSize) {
    // With offsets 16 and 216 in a stream of 516 bytes, page 0 has 200 bytes and page 1 has 300.
    // Unused bytes after a page count as part of it.
    int64_t End = StreamSize;
    for (uint32_t o : Offsets)
        if (o > Offsets[Index] && o < End) End = o;
    return std::max<int64_t>(0, End - Offsets[Index]);
}

std::vector<uint8_t> ReadPage(plat::TStream& Stream, const std::vector<uint32_t>& Offsets, size_t Index) {
    const int64_t Size = PageSize(Offsets, Index, Stream.Size());
    std::vector<uint8_t> Page(static_cast<size_t>(Size));
    Stream.SetPosition(Offsets[Index]);
    const int64_t Got = Size > 0 ? Stream.Read(Page.data(), Size) : 0;
    Page.resize(static_cast<size_t>(std::max<int64_t>(0, Got)));
    return Page;
}

// Replaces the stream's content with a container of Pages: false, with the stream untouched, when
// a page would start beyond what an offset of the table can say.
bool WriteContainer(plat::TStream& Stream, const std::vector<std::vector<uint8_t>>& Pages) {
    // Total becomes the start of the last page, the largest offset to be stated. Pages of 200 and
    // 300 bytes need a 16-byte table, so Total is 216. Comparing i + 1 keeps an empty list from
    // wrapping below zero.
    int64_t Total = 4 + 4 * int64_t(Pages.size() + 1);
    for (size_t i = 0; i + 1 < Pages.size(); ++i) Total += int64_t(Pages[i].size());
    if (Total > int64_t(UINT32_MAX)) return false;
    // Zero-filled, so the slot after the last entry already is the terminator.
    std::vector<uint8_t> Out(4 + 4 * (Pages.size() + 1), 0);
    VLPutLE32(Out.data(), VLDCXSignature);
    for (size_t i = 0; i < Pages.size(); ++i) {
        // Out has grown by the pages before this one, so its size is this page's offset.
        VLPutLE32(Out.data() + 4 + 4 * i, uint32_t(Out.size()));
        Out.insert(Out.end(), Pages[i].begin(), Pages[i].end());
    }
    Stream.SetSize(0);
    Stream.SetPosition(0);
    Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
    return true;
}

}  // namespace

// Looser than ReadSoundTable: shared offsets and offsets into the table pass here, as does an
// empty table.
bool VLDCXTryStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    const int64_t Size = Stream.Size();
    std::vector<uint32_t> Offsets;
    bool Sound = false;
    bool Ok = ReadTable(Stream, Offsets, Sound);
    for (uint32_t o : Offsets)
        if (int64_t(o) >= Size) Ok = false;
    Stream.SetPosition(Pos);
    return Ok;
}

// Entries are counted without checking where they point, so VLDCXReadStream may still refuse a
// table with a count above zero.
int32_t VLDCXCountStream(plat::TStream& Stream) {
    const int64_t Pos = Stream.Position();
    std::vector<uint32_t> Offsets;
    bool Sound = false;
    const bool Ok = ReadTable(Stream, Offsets, Sound);
    Stream.SetPosition(Pos);
    return Ok ? int32_t(Offsets.size()) : 0;
}

void VLDCXReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                     bool Preview) {
    std::vector<uint32_t> Offsets;
    if (!VLDCXTryStream(Stream)) return Progress.Abort("no DCX page table, or page offsets beyond the file");
    if (!ReadSoundTable(Stream, Offsets)) return Progress.Abort("page table with offsets outside the file or shared");
    if (Offsets.empty()) return Progress.Abort("empty page table");
    const int32_t Index = std::clamp(Params.DCX_ImageIndex, 0, int32_t(Offsets.size()) - 1);
    Params.SetImageIndex(Index);
    Stream.SetPosition(Offsets[Index]);
    // The length matters for eight-bit pages: the PCX reader takes their palette from the last 768
    // bytes of the size given.
    ReadPcxStream(Stream, Bitmap, Params, PageSize(Offsets, size_t(Index), Stream.Size()), Progress, Preview);
}

void VLDCXInsertStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    std::vector<std::vector<uint8_t>> Pages;
    if (Stream.Size() > 0) {
        Stream.SetPosition(0);
        std::vector<uint32_t> Offsets;
        if (!VLDCXTryStream(Stream)) return Progress.Abort("no DCX page table, or page offsets beyond the file");
        if (!ReadSoundTable(Stream, Offsets))
            return Progress.Abort("page table with offsets outside the file or shared");
        for (size_t i = 0; i < Offsets.size(); ++i) Pages.push_back(ReadPage(Stream, Offsets, i));
    }
    // A negative index inserts at the front. With an empty stream there are no pages, so an index
    // above 0 is refused.
    const int32_t Index = std::max(Params.DCX_ImageIndex, 0);
    if (Index > int32_t(Pages.size()) || int32_t(Pages.size()) >= VLDCXMaxPages) {
        Progress.Abort(Index > int32_t(Pages.size()) ? "the page index lies beyond the last page"
                                                     : "the container holds the most pages it can");
        return;
    }
    // The page is coded into memory first, so an abort here comes before the stream's content is
    // touched.
    plat::TMemoryStream Page;
    WritePcxStream(Page, Bitmap, Params, Progress);
    if (Progress.Aborted()) return;
    const auto* Bytes = static_cast<const uint8_t*>(Page.Memory());
    Pages.insert(Pages.begin() + Index, std::vector<uint8_t>(Bytes, Bytes + Page.Size()));
    if (!WriteContainer(Stream, Pages)) Progress.Abort("the container would exceed what its offsets can say");
}

void VLDCXDeleteStream(plat::TStream& Stream, int32_t Index) {
    const int64_t Pos = Stream.Position();
    std::vector<uint32_t> Offsets;
    Stream.SetPosition(0);
    if (!VLDCXTryStream(Stream) || !ReadSoundTable(Stream, Offsets) || Offsets.empty()) {
        Stream.SetPosition(Pos);
        return;
    }
    Index = std::clamp(Index, 0, int32_t(Offsets.size()) - 1);
    std::vector<std::vector<uint8_t>> Pages;
    for (size_t i = 0; i < Offsets.size(); ++i)
        if (int32_t(i) != Index) Pages.push_back(ReadPage(Stream, Offsets, i));
    // After a rewrite the position stays at the end of the new content. Deleting the only page
    // leaves eight bytes, the signature and the terminator.
    if (!WriteContainer(Stream, Pages)) Stream.SetPosition(Pos);
}

}  // namespace velbrin
