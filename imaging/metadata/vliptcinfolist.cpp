#include "imaging/metadata/vliptcinfolist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/metadata/vliptccharset.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

const uint8_t VLPhotoshopSignature[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

namespace {

constexpr uint8_t kTag = 0x1C;

// Finds the IPTC resource (0x0404) of a "Photoshop 3.0" APP13 payload. Answers true with its
// data when the resource walk is sound, true with Size 0 when the resources hold no IPTC, and false
// when the buffer is not such a payload or its resources are malformed; Damaged then tells the
// malformed resources of a payload (bytes other than zeros where a record would start) apart.
// Signed false: the resources start at Data (bare image resources, without the signature).
bool FindPhotoshopIPTC(const uint8_t* Data, size_t Size, const uint8_t*& Found, size_t& FoundSize, bool& Damaged,
                       bool Signed = true) {
    Found = nullptr;
    FoundSize = 0;
    Damaged = false;
    TVLByteReader R(Data, Size, /*LittleEndian=*/false);
    const uint8_t* Signature;
    if (Signed && (!R.Bytes(sizeof VLPhotoshopSignature, Signature) ||
                   std::memcmp(Signature, VLPhotoshopSignature, sizeof VLPhotoshopSignature) != 0))
        return false;
    while (R.Remaining() > 0) {
        // signature, resource number, Pascal name padded to even length, size, data padded to even
        const uint8_t* Type;
        uint16_t Id;
        uint8_t NameLength;
        uint32_t ResSize;
        const uint8_t* Res;
        // A record of another kind than "8BIM" is walked past, as the editors walk past it.
        const size_t Start = size_t(R.Position());
        if (!R.Bytes(4, Type) || !R.U16(Id) || !R.U8(NameLength) || !R.Skip(NameLength + 1u - (NameLength & 1u)) ||
            !R.U32(ResSize) || !R.Bytes(ResSize, Res)) {
            Damaged = std::any_of(Data + Start, Data + Size, [](uint8_t B) { return B != 0; });
            return false;
        }
        if (Id == 0x0404 && std::memcmp(Type, "8BIM", 4) == 0) {
            Found = Res;
            FoundSize = ResSize;
            return true;
        }
        if ((ResSize & 1) && !R.Skip(1)) break;
    }
    return true;
}

// Why a read took only part of the datasets.
const char* const kDatasetCut = "a dataset is cut short or malformed";
const char* const kResourcesDamaged = "the image resources that hold it are cut or damaged";

}  // namespace

std::vector<TVLIPTCDataset> VLSplitIPTCDatasets(const uint8_t* Data, size_t Size, bool* Cut) {
    std::vector<TVLIPTCDataset> Out;
    if (Cut) *Cut = false;
    size_t Pos = 0;
    while (Pos < Size && Data[Pos] != kTag) ++Pos;
    while (Pos + 1 < Size && Data[Pos + 1] == kTag) ++Pos;

    TVLByteReader R(Data, Size, /*LittleEndian=*/false);
    R.Seek(Pos);
    // tag, record, dataset, 16-bit length (or the size of an extended length field), data
    for (;;) {
        const size_t Begin = size_t(R.Position());
        if (Cut) *Cut = Begin < Size && Data[Begin] == kTag;  // unless the dataset proves whole
        const uint8_t* H;
        if (!R.Bytes(5, H) || H[0] != kTag) break;
        const uint16_t Word = VLGetBE16(H + 3);
        uint64_t Len = Word;
        if (Word & 0x8000) {
            // Extended dataset: the low 15 bits give the size of the length field that follows.
            const uint32_t LenLen = Word & 0x7FFF;
            const uint8_t* L;
            if (LenLen < 1 || LenLen > 4 || !R.Bytes(LenLen, L)) break;
            Len = 0;
            for (uint32_t i = 0; i < LenLen; ++i) Len = Len << 8 | L[i];
        }
        const size_t Start = size_t(R.Position());
        if (Len > uint64_t(INT32_MAX) || !R.Skip(Len)) break;
        Out.push_back(TVLIPTCDataset{H[1], H[2], Begin, Start, size_t(R.Position())});
        if (Cut) *Cut = false;
    }
    return Out;
}

void VLAppendIPTCDataset(std::vector<uint8_t>& Block, int32_t RecordNumber, int32_t DataSet, const uint8_t* Data,
                         size_t Length) {
    Block.push_back(kTag);
    Block.push_back(uint8_t(RecordNumber));
    Block.push_back(uint8_t(DataSet));
    if (Length <= 32767) {
        Block.push_back(uint8_t(Length >> 8));
        Block.push_back(uint8_t(Length));
    } else {
        // Extended dataset: flag and the size of the length field, then the 4-byte length.
        uint8_t Ext[6] = {0x80, 0x04};
        VLPutBE32(Ext + 2, uint32_t(Length));
        Block.insert(Block.end(), Ext, Ext + 6);
    }
    if (Length) Block.insert(Block.end(), Data, Data + Length);
}

TVLIPTCInfoList::~TVLIPTCInfoList() { Clear(); }

void TVLIPTCInfoList::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= GetCount())
        throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

std::string TVLIPTCInfoList::GetStrings(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) return std::string();
    const auto& D = FItems[size_t(Index)].Data;
    return std::string(D.begin(), D.end());
}

const TVLIPTCInfoList::TItem& TVLIPTCInfoList::ItemAt(int32_t Index) const {
    CheckIndex(Index);
    return FItems[size_t(Index)];
}

TVLIPTCInfoList::TItem& TVLIPTCInfoList::ItemToEdit(int32_t Index) {
    CheckIndex(Index);
    Modified = true;
    FItems[size_t(Index)].Read = false;
    return FItems[size_t(Index)];
}

void TVLIPTCInfoList::SetStrings(int32_t Index, const std::string& Value) {
    ItemToEdit(Index).Data.assign(Value.begin(), Value.end());
}

int32_t TVLIPTCInfoList::GetRecordNumber(int32_t Index) const { return ItemAt(Index).RecordNumber; }
void TVLIPTCInfoList::SetRecordNumber(int32_t Index, int32_t Value) { ItemToEdit(Index).RecordNumber = Value; }
int32_t TVLIPTCInfoList::GetDataSet(int32_t Index) const { return ItemAt(Index).DataSet; }
void TVLIPTCInfoList::SetDataSet(int32_t Index, int32_t Value) { ItemToEdit(Index).DataSet = Value; }

int32_t TVLIPTCInfoList::AddStringItem(int32_t RecordNumber, int32_t DataSet, const std::string& Value) {
    FItems.push_back(TItem{RecordNumber, DataSet, std::vector<uint8_t>(Value.begin(), Value.end())});
    Modified = true;
    return GetCount() - 1;
}

int32_t TVLIPTCInfoList::AddBufferItem(int32_t RecordNumber, int32_t DataSet, const void* Buffer, int32_t Length) {
    TItem Item{RecordNumber, DataSet, {}};
    if (Length > 0 && Buffer != nullptr) {
        const auto* P = static_cast<const uint8_t*>(Buffer);
        Item.Data.assign(P, P + Length);
    }
    FItems.push_back(std::move(Item));
    Modified = true;
    return GetCount() - 1;
}

void TVLIPTCInfoList::InsertStringItem(int32_t Index, int32_t RecordNumber, int32_t DataSet, const std::string& Value) {
    if (Index < 0 || Index > GetCount())
        throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    FItems.insert(FItems.begin() + Index,
                  TItem{RecordNumber, DataSet, std::vector<uint8_t>(Value.begin(), Value.end())});
    Modified = true;
}

void TVLIPTCInfoList::DeleteItem(int32_t Index) {
    CheckIndex(Index);
    FItems.erase(FItems.begin() + Index);
    Modified = true;
}

int32_t TVLIPTCInfoList::IndexOf(int32_t RecordNumber, int32_t DataSet) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].RecordNumber == RecordNumber && FItems[i].DataSet == DataSet) return static_cast<int32_t>(i);
    return -1;
}

void TVLIPTCInfoList::Clear() {
    FItems.clear();
    ReadInPart.clear();
    BlocksNotShown = 0;
    Modified = true;
}

void TVLIPTCInfoList::Assign(const TVLIPTCInfoList* Source) {
    if (Source == nullptr || Source == this) return;
    FItems = Source->FItems;
    ReadInPart = Source->ReadInPart;
    BlocksNotShown = Source->BlocksNotShown;
    Modified = true;
}

void TVLIPTCInfoList::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& Length, bool Photoshop) const {
    Buffer.reset();
    Length = 0;
    if (FItems.empty()) return;

    // The texts are written in the character set the list declares (VLEncodeIPTCTexts).
    TVLIPTCInfoList Encoded;
    Encoded.Assign(this);
    if (std::string Why; !VLEncodeIPTCTexts(Encoded, nullptr, Why))
        throw plat::EConvertError("The IPTC data could not be written: " + Why);
    const std::vector<TItem>& Items = Encoded.FItems;

    // The record version (2:0, a 2-byte number) is the list's own where it holds one, so that a
    // file's 4 stays 4; else 2. It is written once, at the head of the application record.
    std::vector<uint8_t> Version = {kTag, 2, 0, 0, 2, 0, 2};
    for (const TItem& Item : Items)
        if (Item.RecordNumber == 2 && Item.DataSet == 0 && Item.Data.size() == 2) {
            std::copy(Item.Data.begin(), Item.Data.end(), Version.begin() + 5);
            break;
        }
    std::vector<uint8_t> Block;
    if (Photoshop) {
        Block.assign(VLPhotoshopSignature, VLPhotoshopSignature + sizeof VLPhotoshopSignature);
        const uint8_t Rest[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 0};
        Block.insert(Block.end(), Rest, Rest + sizeof Rest);
    }

    // The plain block's record version heads the application record: after the envelope record.
    const size_t First = Block.size();
    bool VersionWritten = Photoshop;
    for (const TItem& Item : Items) {
        if (!VersionWritten && Item.RecordNumber >= 2) {
            Block.insert(Block.end(), Version.begin(), Version.end());
            VersionWritten = true;
        }
        const uint64_t Len = Item.Data.size();
        // an emptied item goes; one read empty is a dataset the block held so
        if ((Item.RecordNumber == 2 && Item.DataSet == 0) || (Len == 0 && !Item.Read)) continue;
        if (Block.size() + Len + 10 > uint64_t(INT32_MAX)) throw plat::EOutOfMemory("IPTC block too large");
        VLAppendIPTCDataset(Block, Item.RecordNumber, Item.DataSet, Item.Data.data(), Item.Data.size());
    }
    if (!VersionWritten) Block.insert(Block.end(), Version.begin(), Version.end());
    const uint64_t Total = Block.size() - First;  // bytes of the written datasets, headers included
    if (Block.size() & 1) Block.push_back(0);
    if (Photoshop) VLPutBE32(Block.data() + 22, uint32_t(Total));

    Buffer.reset(new uint8_t[Block.size()]);
    std::memcpy(Buffer.get(), Block.data(), Block.size());
    Length = static_cast<int32_t>(Block.size());
}

void TVLIPTCInfoList::AddDatasets(const uint8_t* Data, size_t Size) {
    bool Cut = false;
    for (const TVLIPTCDataset& D : VLSplitIPTCDatasets(Data, Size, &Cut)) {
        AddBufferItem(D.RecordNumber, D.DataSet, Data + D.DataBegin, static_cast<int32_t>(D.End - D.DataBegin));
        FItems.back().Read = true;
    }
    if (Cut && ReadInPart.empty()) ReadInPart = kDatasetCut;
}

void TVLIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int32_t Length) {
    Clear();
    if (Length > 0 && Buffer != nullptr) {
        const auto* Data = static_cast<const uint8_t*>(Buffer);
        const uint8_t* Iptc;
        size_t IptcSize;
        // In an APP13 payload only the IPTC resource is parsed, so that a tag byte inside another
        // resource (a thumbnail, say) is not taken for a dataset; other blocks are scanned whole.
        bool Damaged;
        if (FindPhotoshopIPTC(Data, size_t(Length), Iptc, IptcSize, Damaged)) {
            if (IptcSize > 0) AddDatasets(Iptc, IptcSize);
        } else {
            if (Damaged) ReadInPart = kResourcesDamaged;
            AddDatasets(Data, size_t(Length));
        }
    }
    Modified = false;
}

void TVLIPTCInfoList::LoadFromImageResources(const void* Buffer, int32_t Length) {
    Clear();
    const uint8_t* Iptc;
    size_t IptcSize;
    bool Damaged = false;
    if (Length > 0 && Buffer != nullptr &&
        FindPhotoshopIPTC(static_cast<const uint8_t*>(Buffer), size_t(Length), Iptc, IptcSize, Damaged,
                          /*Signed=*/false) &&
        IptcSize > 0)
        AddDatasets(Iptc, IptcSize);
    if (Damaged) ReadInPart = kResourcesDamaged;
    Modified = false;
}

void TVLIPTCInfoList::SaveToStream(plat::TStream& Stream) const {
    WriteStreamInt32LE(Stream, 0);
    WriteStreamInt32LE(Stream, GetCount());
    for (const TItem& Item : FItems) {
        WriteStreamInt32LE(Stream, Item.RecordNumber);
        WriteStreamInt32LE(Stream, Item.DataSet);
        WriteStreamInt32LE(Stream, static_cast<int32_t>(Item.Data.size()));
        if (!Item.Data.empty()) Stream.WriteBuffer(Item.Data.data(), int64_t(Item.Data.size()));
    }
}

void TVLIPTCInfoList::LoadFromStream(plat::TStream& Stream) {
    Clear();
    ReadStreamInt32LE(Stream);  // reserved
    const int32_t Count = ReadStreamInt32LE(Stream);
    if (Count < 0 || int64_t(Count) * 12 > StreamBytesLeft(Stream)) throw plat::EReadError(plat::SReadError);
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t Record = ReadStreamInt32LE(Stream);
        const int32_t DataSet = ReadStreamInt32LE(Stream);
        const int32_t Len = ReadStreamInt32LE(Stream);
        if (Len < 0 || Len > StreamBytesLeft(Stream)) throw plat::EReadError(plat::SReadError);
        std::vector<uint8_t> Data(static_cast<size_t>(Len));
        if (Len > 0) Stream.ReadBuffer(Data.data(), Len);
        AddBufferItem(Record, DataSet, Data.data(), Len);
    }
    Modified = true;
}

}  // namespace velbrin
