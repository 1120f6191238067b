/*
 * Runs one record player two ways: over a raster bound to the target bitmap to paint, and over a
 * raster without one to collect bounds. It also holds the process-wide text painter and scans
 * classic records for their window extent.
 */
#include "platform/gdi/metafileplayer.h"

#include <cstdlib>

#include "platform/gdi/metafiledrawing.h"
#include "platform/gdi/metafilerecords.h"

namespace plat {

namespace {

// The static is built on the first call, so a painter can be set during static initialisation of
// other files.
TMetafileTextPainter& TextPainter() {
    static TMetafileTextPainter painter;
    return painter;
}

}  // namespace

void SetMetafileTextPainter(TMetafileTextPainter Painter) { TextPainter() = std::move(Painter); }
const TMetafileTextPainter& GetMetafileTextPainter() { return TextPainter(); }

namespace metafile {

TMetafilePlayReport Play(const std::vector<uint8_t>& Bytes, bool Enhanced, TBitmap& Target, const TRectF& Area) {
    TPlayer player(Bytes, Target, TShapeRaster(Target), Area);
    return Enhanced ? player.PlayEmf() : player.PlayWmf();
}

TRectF Measure(const std::vector<uint8_t>& Bytes, bool Enhanced, const TRectF& Area) {
    TBitmap none;
    TPlayer player(Bytes, none, TShapeRaster(), Area);
    if (Enhanced)
        player.PlayEmf();
    else
        player.PlayWmf();
    return player.Raster().Measured();
}

bool FindWindowExtent(const uint8_t* Data, uint64_t Size, uint64_t At, int32_t& Width, int32_t& Height) {
    const uint64_t n = Size;
    const uint8_t* p = Data;
    while (At <= n && n - At >= 6) {
        const uint32_t words = U32(p + At);
        const uint16_t function = U16(p + At + 4);
        // Three words are the record's own header; a size of 0 would keep At in place forever.
        if (words < 3 || uint64_t(words) * 2 > n - At || function == META_EOF) return false;
        if (function == META_SETWINDOWEXT && words >= 5) {
            // Height is stored before width, and a negative extent only flips the axis.
            Height = std::abs(int32_t(I16(p + At + 6)));
            Width = std::abs(int32_t(I16(p + At + 8)));
            return Width > 0 && Height > 0;
        }
        At += uint64_t(words) * 2;
    }
    return false;
}

}  // namespace metafile

}  // namespace plat
