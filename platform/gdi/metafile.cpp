/*
 * Recognises a metafile from its first bytes, works out its size in pixels and plays it into a
 * bitmap. The load methods end in LoadFromBytes, which empties the object first and stores the
 * bytes as its last step, so a refused file leaves Empty() true. Large pictures are measured with
 * metafile::Measure, and the part their records draw can become the window. Draw scales that
 * window onto the destination.
 */
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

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
    FOwnWidth = FOwnHeight = 0;
    FWindowLeft = FWindowTop = FWindowWidth = FWindowHeight = 0;
}

void TMetafile::LoadFromFile(const std::string& FileName) {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMetafile::LoadFromStream(TStream& Stream) {
    // The size is checked before the buffer is allocated; a stream at or past its end gives an
    // empty vector, refused later as too short for a header.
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
        // A frame from right to left or bottom to top is damage, not a mirrored picture.
        if (fw < 0 || fh < 0) throw EInvalidGraphic("metafile's frame is inverted");
        // The frame is in hundredths of a millimetre, 2540 to the inch: a frame 5080 wide gives
        // 192 pixels.
        double w = fw * 96 / 2540, h = fh * 96 / 2540;
        // A frame that rounds to nothing falls back on the device bounds, which include their last
        // pixel, hence the 1 added.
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
            // Bounds from right to left or bottom to top are damage, not a mirrored picture.
            if (I16(p + 10) < I16(p + 6) || I16(p + 12) < I16(p + 8))
                throw EInvalidGraphic("metafile's placeable bounds are inverted");
            // Units per inch; with 1440, bounds 720 units wide make 48 pixels. A stored 0 would
            // divide by zero.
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
        Clear();
        throw EInvalidGraphic("metafile gives no picture size");
    }
    FOwnWidth = FWindowWidth = FWidth;
    FOwnHeight = FWindowHeight = FHeight;
    const bool oversized = FWidth > MetafileMeasuredSide || FHeight > MetafileMeasuredSide;
    if (oversized || int64_t(FWidth) * FHeight > MetafileMeasuredArea) {
        // A header far larger than any picture is shown at, or a large one around a small
        // drawing: the picture is what the records draw inside it.
        const TRectF drawn = metafile::Measure(Bytes, FEnhanced, {0, 0, FOwnWidth, FOwnHeight});
        const double l = std::max(0.0, std::floor(drawn.Left)), t = std::max(0.0, std::floor(drawn.Top));
        const double r = std::min(FOwnWidth, std::ceil(drawn.Right)), b = std::min(FOwnHeight, std::ceil(drawn.Bottom));
        // A box that is inverted, or that lies wholly outside the header's picture, leaves no
        // window to show.
        if (drawn.Left > drawn.Right || r < l || b < t) {
            const std::string size = std::to_string(FWidth) + " x " + std::to_string(FHeight);
            Clear();
            throw EInvalidGraphic("metafile's picture of " + size + " pixels shows nothing its records draw");
        }
        const double drawnArea = std::max(1.0, r - l) * std::max(1.0, b - t);
        // For a 4096 x 4096 picture the limit is a drawing of 512 x 512 pixels: from there up the
        // header's size stands, below it the window shrinks to the drawing.
        if (!oversized && drawnArea * MetafileSparseShare >= FOwnWidth * FOwnHeight) {
            FBytes = std::move(Bytes);
            return;
        }
        FWindowLeft = l;
        FWindowTop = t;
        // At least one pixel, because Draw divides by the window's size.
        FWindowWidth = std::max(1.0, r - l);
        FWindowHeight = std::max(1.0, b - t);
        FWidth = int32_t(FWindowWidth);
        FHeight = int32_t(FWindowHeight);
    }
    FBytes = std::move(Bytes);
}

TMetafilePlayReport TMetafile::Draw(TBitmap& Target, const TRect& Dest) const {
    if (Empty()) return {};
    // The picture's window stretched over Dest: the whole picture lies around it.
    const double sx = (double(Dest.Right) - Dest.Left) / FWindowWidth,
                 sy = (double(Dest.Bottom) - Dest.Top) / FWindowHeight;
    // FWidth and FHeight play no part here. With a picture 1000 wide, a window from 200 to 300 and
    // Dest from 0 to 50, sx is 0.5 and the area runs from -100 to 400, which puts the window
    // exactly on Dest.
    TRectF area;
    area.Left = Dest.Left - FWindowLeft * sx;
    area.Top = Dest.Top - FWindowTop * sy;
    area.Right = area.Left + FOwnWidth * sx;
    area.Bottom = area.Top + FOwnHeight * sy;
    return metafile::Play(FBytes, FEnhanced, Target, area);
}

}  // namespace plat
