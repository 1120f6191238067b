// The COM and APPn segments of a JPEG file, kept so that they can be written back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/streams.h"

namespace velbrin {

// Each marker is its type byte (the byte after 0xFF: 0xE0..0xEF for APPn, 0xFE for COM; any byte
// is taken) and a private copy of its payload (the bytes after the segment's length field, at
// most 65535). Indices passed in must lie in 0..GetCount()-1.
class TVLMarkerList : public plat::TObject {
public:
    TVLMarkerList() = default;
    ~TVLMarkerList() override;

    int32_t GetCount() const { return static_cast<int32_t>(FTypes.size()); }
    uint8_t GetMarkerType(int32_t Index) const;
    // The first payload byte; valid until the marker changes (null for an empty payload).
    uint8_t* GetMarkerData(int32_t Index) const;
    uint16_t GetMarkerLength(int32_t Index) const;
    // The payload stream, positioned at 0.
    plat::TMemoryStream* GetMarkerStream(int32_t Index) const;
    // Index of the first marker of that type, -1 when none.
    int32_t IndexOf(uint8_t MarkerType) const;

    int32_t AddMarker(uint8_t MarkerType, const void* Data, uint16_t Length);
    // Inserts before position Index (Index = count appends).
    void InsertMarker(int32_t Index, const void* Data, uint8_t MarkerType, uint16_t Length);
    void SetMarker(int32_t Index, uint8_t MarkerType, const void* Data, uint16_t Length);
    void DeleteMarker(int32_t Index);
    void Clear();
    // A null Source changes nothing.
    void Assign(const TVLMarkerList* Source);

    // Orders the markers for writing: by type ascending, markers of one type in their order, then
    // the last EXIF APP1 segment (a refreshed one is appended) moves to the front of the APP1
    // segments.
    void Sort();
    int32_t SortCompare(int32_t Index1, int32_t Index2) const;
    void SortSwap(int32_t Index1, int32_t Index2);

    // Private little-endian form: reserved byte, int32 count, then per marker the type byte, the
    // int32 payload length and the payload. Loading clears the list first and raises EReadError
    // for a negative count or length, or one the stream cannot hold.
    void SaveToStream(plat::TStream& Stream) const;
    void LoadFromStream(plat::TStream& Stream);

private:
    static std::unique_ptr<plat::TMemoryStream> MakePayload(const void* Data, int64_t Length);
    void CheckIndex(int32_t Index) const;

    std::vector<uint8_t> FTypes;
    std::vector<std::unique_ptr<plat::TMemoryStream>> FData;  // parallel to FTypes
};

}  // namespace velbrin
