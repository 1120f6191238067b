/*
 * Finds where a JPEG stream starts and steps through its segments over one shared buffered
 * position. NextMarker stops right behind a marker code; where a length field follows,
 * PayloadLength must come next and then that many bytes be read or skipped, or the next search
 * starts inside the payload.
 */
#include "imaging/metadata/jpeg/jpegmarkers.h"

#include <algorithm>

#include "imaging/core/vlbytes.h"

namespace velbrin {

namespace {

constexpr int32_t kScanBufferSize = 8192;

}  // namespace

int64_t VLJpegStreamStart(const uint8_t* Data, size_t Size) {
    if (Data == nullptr) return -1;
    if (Size >= 2 && Data[0] == 0xFF && Data[1] == 0xD8) return 0;
    // Adding to i, not subtracting from Size, keeps a Size below 2 from wrapping.
    for (size_t i = 0; i < VLJPEG_START_WINDOW && i + 2 < Size; ++i)
        if (Data[i] == 0xFF && Data[i + 1] == 0xD8 && Data[i + 2] == 0xFF) return int64_t(i);
    return -1;
}

TVLJpegMarkerWalker::TVLJpegMarkerWalker(plat::TStream& Source) : FStream(Source, kScanBufferSize) {}

bool TVLJpegMarkerWalker::NextMarker(uint8_t& Marker, std::vector<uint8_t>* PassedOver) {
    uint8_t b = 0;
    do {
        if (!Byte(b)) return false;
        if (b != 0xFF && PassedOver) PassedOver->push_back(b);
    } while (b != 0xFF);
    for (;;) {
        if (!Byte(b)) {
            if (PassedOver) PassedOver->push_back(0xFF);  // the FF that opened no marker
            return false;
        }
        if (b != 0xFF) break;
        // Of FF FF FF E1 two FF are recorded; the last one belongs to the marker.
        if (PassedOver) PassedOver->push_back(0xFF);
    }
    Marker = b;
    return true;
}

bool TVLJpegMarkerWalker::PayloadLength(int32_t& Length) {
    uint16_t l = 0;
    if (!Word(l) || l < 2) return false;
    // The field counts its own two bytes: 00 10 gives 14.
    Length = l - 2;
    return true;
}

bool TVLJpegMarkerWalker::Word(uint16_t& Out) {
    uint8_t b[2];
    if (FStream.Read(b, 2) != 2) return false;
    Out = VLGetBE16(b);
    return true;
}

bool TVLJpegMarkerWalker::Skip(int64_t Count) {
    const int64_t Target = FStream.Position() + Count;
    // Landing exactly on the end still succeeds.
    if (Target > FStream.Size()) {
        FStream.Seek(0, plat::soEnd);
        return false;
    }
    FStream.Seek(Count, plat::soCurrent);
    return true;
}

int64_t TVLJpegMarkerWalker::Position() { return std::min(FStream.Position(), FStream.Size()); }

}  // namespace velbrin
