/*
 * Keeps an ordered list of JPEG segments as two parallel vectors, type bytes in FTypes and owned
 * payload streams in FData, where one index names the same segment in both. Whatever adds, removes
 * or reorders an entry must do so in both vectors. Added or replaced payloads are copied through
 * MakePayload, so the caller's buffer need not outlive the call. Sort puts the segments in writing
 * order, while SaveToStream and LoadFromStream use a private form that keeps the current order.
 */
#include "imaging/metadata/vlmarkerlist.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/metadata/vlexif.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

constexpr uint8_t kAPP1 = 0xE1;
constexpr int64_t kMaxPayload = 65535;

}  // namespace

TVLMarkerList::~TVLMarkerList() { Clear(); }

void TVLMarkerList::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= GetCount())
        throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// A null Data or a Length of 0 gives an empty stream, not a null pointer, so the accessors can
// dereference each FData entry unchecked.
std::unique_ptr<plat::TMemoryStream> TVLMarkerList::MakePayload(const void* Data, int64_t Length) {
    auto Stream = std::make_unique<plat::TMemoryStream>();
    if (Length > 0 && Data != nullptr) Stream->WriteBuffer(Data, Length);
    Stream->SetPosition(0);
    return Stream;
}

uint8_t TVLMarkerList::GetMarkerType(int32_t Index) const {
    CheckIndex(Index);
    return FTypes[size_t(Index)];
}

uint8_t* TVLMarkerList::GetMarkerData(int32_t Index) const {
    CheckIndex(Index);
    return static_cast<uint8_t*>(FData[size_t(Index)]->Memory());
}

uint16_t TVLMarkerList::GetMarkerLength(int32_t Index) const {
    CheckIndex(Index);
    // The narrowing keeps the length of payloads made here: the adding methods take a 16-bit
    // Length and LoadFromStream refuses more than kMaxPayload.
    return static_cast<uint16_t>(FData[size_t(Index)]->Size());
}

plat::TMemoryStream* TVLMarkerList::GetMarkerStream(int32_t Index) const {
    CheckIndex(Index);
    plat::TMemoryStream* Stream = FData[size_t(Index)].get();
    // The rewind moves the position of the stored stream itself, so two users of one marker's
    // stream share it. The list keeps ownership.
    Stream->SetPosition(0);
    return Stream;
}

int32_t TVLMarkerList::IndexOf(uint8_t MarkerType) const {
    for (size_t i = 0; i < FTypes.size(); ++i)
        if (FTypes[i] == MarkerType) return static_cast<int32_t>(i);
    return -1;
}

int32_t TVLMarkerList::AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length) {
    auto Payload = MakePayload(Data, Length);
    FData.push_back(std::move(Payload));
    FTypes.push_back(MarkerType);
    return GetCount() - 1;
}

void TVLMarkerList::InsertMarker(int32_t Index, const void* Data, uint8_t MarkerType, uint16_t Length) {
    // CheckIndex would refuse Index = GetCount(), which here means append.
    if (Index < 0 || Index > GetCount())
        throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    auto Payload = MakePayload(Data, Length);
    FData.insert(FData.begin() + Index, std::move(Payload));
    FTypes.insert(FTypes.begin() + Index, MarkerType);
}

void TVLMarkerList::SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length) {
    CheckIndex(Index);
    // The copy is made before the old payload goes, so Data may point into it.
    auto Payload = MakePayload(Data, Length);
    FData[size_t(Index)] = std::move(Payload);
    FTypes[size_t(Index)] = MarkerType;
}

void TVLMarkerList::DeleteMarker(int32_t Index) {
    CheckIndex(Index);
    FData.erase(FData.begin() + Index);
    FTypes.erase(FTypes.begin() + Index);
}

void TVLMarkerList::Clear() {
    for (auto& Payload : FData) Payload.reset();
    FData.clear();
    FTypes.clear();
}

void TVLMarkerList::Assign(const TVLMarkerList* Source) {
    if (Source == nullptr || Source == this) return;
    // Clearing must follow the self test above, or assigning a list to itself would empty it.
    Clear();
    for (int32_t i = 0; i < Source->GetCount(); ++i)
        AddMarker(Source->GetMarkerType(i), Source->GetMarkerData(i), Source->GetMarkerLength(i));
}

int32_t TVLMarkerList::SortCompare(int32_t Index1, int32_t Index2) const {
    // Both bytes are widened first, so the difference lies in -255..255 and its sign gives the
    // order. Neither index is checked.
    return int32_t(FTypes[size_t(Index1)]) - int32_t(FTypes[size_t(Index2)]);
}

void TVLMarkerList::SortSwap(int32_t Index1, int32_t Index2) {
    std::swap(FTypes[size_t(Index1)], FTypes[size_t(Index2)]);
    std::swap(FData[size_t(Index1)], FData[size_t(Index2)]);
}

void TVLMarkerList::Sort() {
    // Stable, so that segments of one type keep their order: a block split over consecutive
    // segments (an ICC profile, Photoshop resources) stays in sequence.
    std::vector<size_t> Order(FTypes.size());
    // Indices are sorted rather than entries, so that types and payloads can follow one
    // permutation. Types FE, E1, E0, E1 give the order 2, 1, 3, 0.
    std::iota(Order.begin(), Order.end(), size_t(0));
    std::stable_sort(Order.begin(), Order.end(), [this](size_t A, size_t B) { return FTypes[A] < FTypes[B]; });
    std::vector<uint8_t> Types;
    std::vector<std::unique_ptr<plat::TMemoryStream>> Data;
    Types.reserve(Order.size());
    Data.reserve(Order.size());
    for (size_t i : Order) {
        Types.push_back(FTypes[i]);
        // Moving leaves null pointers in FData until the new vector replaces it below.
        Data.push_back(std::move(FData[i]));
    }
    FTypes = std::move(Types);
    FData = std::move(Data);
    // The last EXIF segment (the one a save appends after refreshing the EXIF) goes before the
    // other APP1 segments, which keep their order.
    const int32_t P = IndexOf(kAPP1);
    if (P < 0) return;
    // After the sort the APP1 segments are adjacent, so P up to but excluding End covers them all.
    int32_t End = P;
    while (End < GetCount() && FTypes[size_t(End)] == kAPP1) ++End;
    // Walking backwards makes the first hit the last EXIF segment; without a hit the sorted order
    // stands.
    for (int32_t i = End - 1; i >= P; --i) {
        if (!CheckEXIFFromStandardBuffer(GetMarkerData(i), GetMarkerLength(i))) continue;
        std::rotate(FTypes.begin() + P, FTypes.begin() + i, FTypes.begin() + i + 1);
        // With P = 1 and i = 3, payloads 1, 2, 3 become 3, 1, 2. With i = P nothing moves.
        std::rotate(FData.begin() + P, FData.begin() + i, FData.begin() + i + 1);
        return;
    }
}

void TVLMarkerList::SaveToStream(plat::TStream& Stream) const {
    const uint8_t Reserved = 0;
    Stream.WriteBuffer(&Reserved, 1);
    WriteStreamInt32LE(Stream, GetCount());
    for (size_t i = 0; i < FTypes.size(); ++i) {
        Stream.WriteBuffer(&FTypes[i], 1);
        const int64_t Length = FData[i]->Size();
        WriteStreamInt32LE(Stream, static_cast<int32_t>(Length));
        if (Length > 0) Stream.WriteBuffer(FData[i]->Memory(), Length);
    }
}

void TVLMarkerList::LoadFromStream(plat::TStream& Stream) {
    // A later throw leaves the list holding the markers read up to then, not its former content.
    Clear();
    uint8_t Reserved;
    Stream.ReadBuffer(&Reserved, 1);
    const int32_t Count = ReadStreamInt32LE(Stream);
    // Every marker needs at least its 5-byte head, so a count the stream cannot hold is refused
    // before anything is reserved.
    if (Count < 0 || int64_t(Count) * 5 > StreamBytesLeft(Stream)) throw plat::EReadError(plat::SReadError);
    for (int32_t i = 0; i < Count; ++i) {
        uint8_t Type;
        Stream.ReadBuffer(&Type, 1);
        const int32_t Length = ReadStreamInt32LE(Stream);
        // Checked before SetSize, so a damaged length never causes a large allocation.
        if (Length < 0 || Length > kMaxPayload || Length > StreamBytesLeft(Stream))
            throw plat::EReadError(plat::SReadError);
        auto Payload = std::make_unique<plat::TMemoryStream>();
        if (Length > 0) {
            Payload->SetSize(Length);
            Stream.ReadBuffer(Payload->Memory(), Length);
        }
        Payload->SetPosition(0);
        FData.push_back(std::move(Payload));
        FTypes.push_back(Type);
    }
}

}  // namespace velbrin
