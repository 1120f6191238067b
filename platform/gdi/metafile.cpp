#include "platform/gdi/metafile.h"

#include <cmath>
#include <cstdlib>

#include "platform/gdi/metafileplayer.h"
#include "platform/gdi/metafilerecords.h"

namespace plat {

using namespace metafile;

namespace {

int32_t ClampSize(double V) {
    V = std::fabs(V);
    if (!(V < 1e9)) return 1000000000;
    return int32_t(std::lround(V));
}

}  // namespace

void TMetafile::Clear() {
    FBytes.clear();
    FEnhanced = false;
    FWidth = FHeight = 0;
}

void TMetafile::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMetafile::LoadFromStream(TStream& Stream) {
    const int64_t size = Stream.Size() - Stream.Position();
    if (size > MaxMetafileBytes) {
        Clear();
        throw EInvalidGraphic("metafile larger than the limit of 256 MiB");
    }
    std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
    if (size > 0) Stream.ReadBuffer(bytes.data(), size);
    LoadFromBytes(std::move(bytes));
}

void TMetafile::LoadFromBytes(std::vector<uint8_t> Bytes) {
    Clear();
    const uint8_t* p = Bytes.data();
    const uint64_t n = Bytes.size();
    if (n > uint64_t(MaxMetafileBytes)) throw EInvalidGraphic("metafile larger than the limit of 256 MiB");
    if (n >= EmfHeaderMinSize && U32(p) == EMR_HEADER && U32(p + 40) == EmfSignature) {
        const uint32_t headerSize = U32(p + 4);
        if (headerSize < EmfHeaderMinSize || headerSize > n)
            throw EInvalidGraphic("metafile header runs past the file");
        const double fw = double(I32(p + 32)) - I32(p + 24), fh = double(I32(p + 36)) - I32(p + 28);
        double w = fw * 96 / 2540, h = fh * 96 / 2540;
        if (std::lround(std::fabs(w)) == 0 || std::lround(std::fabs(h)) == 0) {
            w = double(I32(p + 16)) - I32(p + 8) + 1;
            h = double(I32(p + 20)) - I32(p + 12) + 1;
        }
        FEnhanced = true;
        FWidth = ClampSize(w);
        FHeight = ClampSize(h);
    } else {
        uint64_t at = 0;
        double w = 0, h = 0;
        if (n >= 4 && U32(p) == PlaceableKey) {
            if (n < PlaceableSize + WmfHeaderSize) throw EInvalidGraphic("metafile too short for its header");
            const double inch = U16(p + 14) ? U16(p + 14) : 1440;
            w = (double(I16(p + 10)) - I16(p + 6)) * 96 / inch;
            h = (double(I16(p + 12)) - I16(p + 8)) * 96 / inch;
            at = PlaceableSize;
        }
        if (n < at + WmfHeaderSize) throw EInvalidGraphic("file too short for a metafile header");
        const uint16_t type = U16(p + at), words = U16(p + at + 2);
        if ((type != 1 && type != 2) || words != 9) throw EInvalidGraphic("no metafile header");
        if (ClampSize(w) == 0 || ClampSize(h) == 0) {
            // Without placeable bounds the picture is as large as the first window extent.
            int32_t ex = 0, ey = 0;
            if (!metafile::FindWindowExtent(p, n, at + WmfHeaderSize, ex, ey))
                throw EInvalidGraphic("metafile gives no picture size");
            w = ex;
            h = ey;
        }
        FWidth = ClampSize(w);
        FHeight = ClampSize(h);
    }
    if (FWidth == 0 || FHeight == 0) {
        FEnhanced = false;
        FWidth = FHeight = 0;
        throw EInvalidGraphic("metafile gives no picture size");
    }
    FBytes = std::move(Bytes);
}

TMetafilePlayReport TMetafile::Draw(TBitmap& Target, const TRect& Dest) const {
    if (Empty()) return {};
    return metafile::Play(FBytes, FEnhanced, Target, Dest);
}

}  // namespace plat
