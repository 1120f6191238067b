#include "imaging/formats/jpeg2000/j2ksiz.h"

#include <algorithm>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/core/vlimagesize.h"

namespace velbrin {

namespace {

// A JP2 file keeps a handful of boxes before its codestream (signature, file type, header and some
// metadata); a walk through more is no picture's.
constexpr int32_t kMaxBoxesBeforeCodestream = 4096;
constexpr uint32_t kBoxJP2C = 0x6A703263;  // "jp2c"
constexpr uint32_t kMaxComponents = 16384;
constexpr int64_t kMaxTiles = 65535;
// The smallest tile-part: an SOT marker segment (12 bytes) and an SOD marker (2).
constexpr int64_t kMinTilePartBytes = 14;
// What the decoder keeps for every tile from the header read on (its coding parameters, a copy of
// the default ones per component, and the tile's index entries), whether or not the tile has data:
// measured on OpenJPEG 2.5, 4096 tiles of one component take about 40 MB, of three about 48 MB.
constexpr int64_t kTileStateBytes = 8704;
constexpr int64_t kTileComponentStateBytes = 1100;
// The tile state allowed whatever the codestream's size (some 2,800 tiles of three components,
// read in a fraction of a second), and beyond it per byte of codestream: a tile past that allowance
// must bring some 190 bytes, which any tile of a real picture holds.
constexpr int64_t kTileStateFloor = int64_t(32) << 20;
constexpr int64_t kTileStatePerCodestreamByte = 64;

bool ReadExact(plat::TStream& Stream, uint8_t* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// Moves the stream to the contents of the first top-level "jp2c" box and sets Length to the bytes
// it holds as far as the stream goes; the reason when there is none, else an empty text.
std::string FindCodestreamBox(plat::TStream& Stream, int64_t& Length) {
    const int64_t end = Stream.Size();
    int64_t at = Stream.Position();
    for (int32_t boxes = 0; boxes < kMaxBoxesBeforeCodestream; ++boxes) {
        uint8_t head[16];
        if (end - at < 8 || !ReadExact(Stream, head, 8)) return "the JP2 file holds no codestream";
        const uint32_t type = VLGetBE32(head + 4);
        uint64_t length = VLGetBE32(head);
        int64_t headBytes = 8;
        if (length == 1) {  // a 64-bit length follows the type
            if (!ReadExact(Stream, head + 8, 8)) return "the JP2 file holds no codestream";
            length = VLGetU64(head + 8, false);
            headBytes = 16;
        }
        const int64_t left = end - at - headBytes;
        if (length == 0) {  // the last box: it runs to the end of the file
            length = uint64_t(end - at);
        } else if (length < uint64_t(headBytes)) {
            return "a JP2 box is shorter than its own header";
        }
        const uint64_t contents = length - uint64_t(headBytes);
        if (type == kBoxJP2C) {
            Length = contents < uint64_t(left) ? int64_t(contents) : left;
            return {};
        }
        if (contents >= uint64_t(left)) return "the JP2 file holds no codestream";
        at += headBytes + int64_t(contents);
        Stream.SetPosition(at);
    }
    return "the JP2 file holds no codestream among its first " + std::to_string(kMaxBoxesBeforeCodestream) + " boxes";
}

std::string ReadSizAtPosition(plat::TStream& Stream, bool JP2, TJ2KSiz& Siz) {
    int64_t length = Stream.Size() - Stream.Position();
    if (JP2)
        if (std::string why = FindCodestreamBox(Stream, length); !why.empty()) return why;
    // SOC, SIZ, then the segment up to its component count.
    uint8_t head[4 + 38];
    if (length < int64_t(sizeof head) || !ReadExact(Stream, head, sizeof head))
        return "the codestream ends inside its SIZ marker segment";
    TVLByteReader r(head, sizeof head, false);
    uint16_t soc = 0, siz = 0, lsiz = 0, rsiz = 0, csiz = 0;
    r.U16(soc);
    r.U16(siz);
    if (soc != 0xFF4F || siz != 0xFF51) return "the codestream does not begin with its SOC and SIZ markers";
    r.U16(lsiz);
    r.U16(rsiz);
    for (uint32_t* field :
         {&Siz.Xsiz, &Siz.Ysiz, &Siz.XOsiz, &Siz.YOsiz, &Siz.XTsiz, &Siz.YTsiz, &Siz.XTOsiz, &Siz.YTOsiz})
        r.U32(*field);
    r.U16(csiz);
    Siz.Lsiz = lsiz;
    Siz.Csiz = csiz;
    Siz.CodestreamBytes = length;
    return {};
}

// Tiles along one side of the grid: ceil((Size - Origin) / Tile); 0 when none can be counted.
int64_t TilesAlong(uint32_t Size, uint32_t Origin, uint32_t Tile) {
    if (Tile == 0 || Origin >= Size) return 0;
    return (int64_t(Size) - Origin + Tile - 1) / Tile;
}

}  // namespace

std::string J2KReadSiz(plat::TStream& Stream, bool JP2, TJ2KSiz& Siz) {
    const int64_t start = Stream.Position();
    std::string why;
    try {
        why = ReadSizAtPosition(Stream, JP2, Siz);
    } catch (...) {
        why = VLExceptionReason();
    }
    try {
        Stream.SetPosition(start);
    } catch (...) {
        if (why.empty()) why = VLExceptionReason();
    }
    return why;
}

std::string J2KSizRefusal(const TJ2KSiz& Siz, int64_t StreamBytes, int64_t PixelsPerByte) {
    if (Siz.Csiz < 1 || Siz.Csiz > kMaxComponents)
        return "the codestream declares " + std::to_string(Siz.Csiz) + " components (1 to " +
               std::to_string(kMaxComponents) + " are allowed)";
    if (Siz.Lsiz != 38 + 3 * Siz.Csiz)
        return "the SIZ marker segment's length " + std::to_string(Siz.Lsiz) + " does not fit its " +
               std::to_string(Siz.Csiz) + " components";
    if (Siz.XOsiz >= Siz.Xsiz || Siz.YOsiz >= Siz.Ysiz) return "empty picture area";
    const int64_t width = int64_t(Siz.Xsiz) - Siz.XOsiz, height = int64_t(Siz.Ysiz) - Siz.YOsiz;
    if (std::string why = VLImageSizeRefusal(width, height, StreamBytes, PixelsPerByte); !why.empty()) return why;
    // The first tile must hold the picture's origin.
    if (Siz.XTsiz == 0 || Siz.YTsiz == 0 || Siz.XTOsiz > Siz.XOsiz || Siz.YTOsiz > Siz.YOsiz ||
        uint64_t(Siz.XTOsiz) + Siz.XTsiz <= Siz.XOsiz || uint64_t(Siz.YTOsiz) + Siz.YTsiz <= Siz.YOsiz)
        return "the tile grid does not cover the picture";
    const int64_t across = TilesAlong(Siz.Xsiz, Siz.XTOsiz, Siz.XTsiz);
    const int64_t down = TilesAlong(Siz.Ysiz, Siz.YTOsiz, Siz.YTsiz);
    const std::string tiles =
        "the codestream declares " + std::to_string(across) + " x " + std::to_string(down) + " tiles";
    // Each side alone is checked first: their product may pass 64 bits.
    if (across > kMaxTiles || down > kMaxTiles || across * down > kMaxTiles)
        return tiles + ", more than a codestream can number (" + std::to_string(kMaxTiles) + ")";
    const int64_t count = across * down;
    if (count > Siz.CodestreamBytes / kMinTilePartBytes || count * Siz.Csiz > Siz.CodestreamBytes)
        return tiles + " of " + std::to_string(Siz.Csiz) + " components, more than its " +
               std::to_string(Siz.CodestreamBytes) + " bytes can hold";
    // At most 65535 tiles of 16384 components: the product stays far inside 64 bits.
    const int64_t state = count * (kTileStateBytes + int64_t(Siz.Csiz) * kTileComponentStateBytes);
    if (state > std::max(kTileStateFloor, Siz.CodestreamBytes * kTileStatePerCodestreamByte))
        return tiles + " of " + std::to_string(Siz.Csiz) + " components, whose decoder state (" +
               std::to_string(state >> 20) + " MB) is more than its " + std::to_string(Siz.CodestreamBytes) +
               " bytes justify";
    return {};
}

}  // namespace velbrin
