// IPTC-IIM datasets of one image, and their standard byte block (plain, or as the IPTC resource
// of a JPEG APP13 segment).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// The "Photoshop 3.0" signature (with its zero byte) that heads a Photoshop APP13 payload.
extern const uint8_t VLPhotoshopSignature[14];

// Where one dataset of an IIM block lies: its numbers, the start of its header, of its data and
// the end of the data, as offsets into the block.
struct TVLIPTCDataset {
    int32_t RecordNumber = 0;
    int32_t DataSet = 0;
    size_t Begin = 0, DataBegin = 0, End = 0;
};

// The datasets of an IIM block in the order the list reads them: from the last of the first run
// of tag bytes (whatever comes before is skipped) up to the first one that is malformed or cut.
// Cut (when given) tells whether the walk stopped at a tag byte whose dataset the block does not
// hold whole, rather than at the block's end or at bytes that start no dataset (padding).
std::vector<TVLIPTCDataset> VLSplitIPTCDatasets(const uint8_t* Data, size_t Size, bool* Cut = nullptr);

// Appends one dataset as the list writes it: tag byte, numbers and a 2-byte length, or from 32768
// bytes up the extended form with a 4-byte length.
void VLAppendIPTCDataset(std::vector<uint8_t>& Block, int32_t RecordNumber, int32_t DataSet, const uint8_t* Data,
                         size_t Length);

// Each item is a record number (2 for the application record), a dataset number and its data
// bytes. Indices passed in must lie in 0..GetCount()-1; only GetStrings answers any index.
class TVLIPTCInfoList : public plat::TObject {
public:
    TVLIPTCInfoList() = default;
    ~TVLIPTCInfoList() override;

    // True once the list was changed after it was last read from a standard block.
    bool Modified = false;
    // Why the last read from a standard block or image resources took only part of the datasets
    // the data holds ("a dataset is cut short or malformed"); empty when it took them all
    // or the list was not read. Clear empties it; Assign copies it.
    std::string ReadInPart;
    // How many more IPTC blocks holding datasets the file has than the one the list was read from
    // (a file's reader counts them; an editor keeps them as they are). Clear zeroes it; Assign
    // copies it.
    int32_t BlocksNotShown = 0;

    int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }

    // The data bytes as they are (zero bytes included); empty for an index out of range.
    std::string GetStrings(int32_t Index) const;
    void SetStrings(int32_t Index, const std::string& Value);
    int32_t GetRecordNumber(int32_t Index) const;
    void SetRecordNumber(int32_t Index, int32_t Value);
    int32_t GetDataSet(int32_t Index) const;
    void SetDataSet(int32_t Index, int32_t Value);

    int32_t AddStringItem(int32_t RecordNumber, int32_t DataSet, const std::string& Value);
    int32_t AddBufferItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer, int32_t Length);
    // Inserts before position Index (Index = count appends).
    void InsertStringItem(int32_t Index, int32_t RecordNumber, int32_t DataSet, const std::string& Value);
    void DeleteItem(int32_t Index);
    // Index of the first item with both numbers, -1 when none.
    int32_t IndexOf(int32_t RecordNumber, int32_t DataSet) const;
    void Clear();
    // A null Source changes nothing.
    void Assign(const TVLIPTCInfoList* Source);

    // Builds the IIM block: with Photoshop the "Photoshop 3.0" image resource 0x0404 of an APP13
    // payload, else the plain block with the record version 2:0 = 2 heading the application
    // record (after the envelope record's datasets). Items 2:0 and empty items are left out, but for
    // the empty datasets the list read from a block and holds unchanged (data the block held, not a
    // field cleared); the
    // texts are written in the character set the list declares (VLEncodeIPTCTexts:
    // UTF-8 beyond ASCII declared when it declares none); the block is padded to an even length. An
    // empty list gives a null Buffer and Length 0. Raises EOutOfMemory when the block would not fit
    // 2 GiB, EConvertError (the reason in its text) when a text cannot be written in the list's set.
    void SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length, bool Photoshop) const;
    // Replaces the list by the datasets of a plain block or an APP13 payload. Malformed data ends
    // the parse quietly, keeping the datasets read so far, and ReadInPart says why: a dataset cut
    // short, or image resources of a payload that are cut or damaged before its IPTC resource is
    // reached (zero bytes after the last resource are padding, no damage). Clears Modified.
    void LoadFromStandardBuffer(const void* Buffer, int32_t Length);
    // Replaces the list by the datasets of the IPTC resource (0x0404) among bare image resources
    // (as a TIFF's Photoshop tag holds them: "8BIM" records without the APP13 signature); none
    // when they hold no IPTC resource or are malformed before it; ReadInPart as for
    // LoadFromStandardBuffer. Clears Modified.
    void LoadFromImageResources(const void* Buffer, int32_t Length);

    // Private little-endian form: int32 0, int32 count, then per item int32 record, int32 dataset,
    // int32 length and the data. Loading clears the list first and raises EReadError for a
    // negative count or length, or one the stream cannot hold.
    void SaveToStream(plat::TStream& Stream) const;
    void LoadFromStream(plat::TStream& Stream);

private:
    struct TItem {
        int32_t RecordNumber;
        int32_t DataSet;
        std::vector<uint8_t> Data;  // its size is the item's data length
        bool Read = false;          // read from a block, unchanged since
    };

    void CheckIndex(int32_t Index) const;
    const TItem& ItemAt(int32_t Index) const;            // checked
    TItem& ItemToEdit(int32_t Index);                    // checked; marks the list modified
    void AddDatasets(const uint8_t* Data, size_t Size);  // ReadInPart when one is cut

    std::vector<TItem> FItems;
};

}  // namespace velbrin
