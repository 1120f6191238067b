// Record numbers and header layouts of classic and enhanced metafiles, shared by the loader and
// the record player (layer-internal).
#pragma once

#include <cstdint>
#include <cstring>

namespace plat::metafile {

// Little-endian numbers at P; the caller has checked that the bytes lie inside the file.
inline uint16_t U16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
// The cast reads the same 16 bits as a signed number: the bytes FE FF give 0xFFFE, which is -2.
inline int16_t I16(const uint8_t* P) { return int16_t(U16(P)); }
// Each byte is widened to uint32_t before its shift, because a plain byte promotes to int and 0x80
// shifted left by 24 does not fit there. The bytes 01 02 00 00 give 0x0201, or 513.
inline uint32_t U32(const uint8_t* P) {
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
inline int32_t I32(const uint8_t* P) { return int32_t(U32(P)); }
// The bits are copied with memcpy because reading them through a float pointer would break the
// aliasing and alignment rules. The bytes 00 00 80 3F become 0x3F800000, which is 1.0.
inline float F32(const uint8_t* P) {
    const uint32_t v = U32(P);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Placeable header of a classic metafile: key, handle, bounds (4 x int16), units per inch,
// reserved, checksum.
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
// The fields add up to 4 + 2 + 8 + 2 + 4 + 2 = 22 bytes, so the bounds start at byte 6 and the
// classic header follows at byte 22.
constexpr uint32_t PlaceableSize = 22;
// The classic header: type, header size in words (9), version, file size in words, objects,
// largest record in words, parameters.
constexpr uint32_t WmfHeaderSize = 18;
// Enhanced header: type 1, size, bounds, frame, signature " EMF" at 40, ..., device size in
// pixels at 72 and in millimetres at 80.
constexpr uint32_t EmfHeaderMinSize = 88;
// The bytes 20 45 4D 46, a space and then EMF, read as one little-endian number.
constexpr uint32_t EmfSignature = 0x464D4520;

// Classic records.
enum : uint16_t {
    // PlayWmf and FindWindowExtent both stop at this number themselves, so the handler table has
    // no row for it.
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_SETPALENTRIES = 0x0037,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_RESTOREDC = 0x0127,
    META_SELECTPALETTE = 0x0234,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETWINDOWORG = 0x020B,
    // In many classic numbers the high byte is the count of parameter words, here 2 (0x02). The
    // player does not rely on it and keeps its own minimum for each record.
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_FILLREGION = 0x0228,
    META_FRAMEREGION = 0x0429,
    META_INVERTREGION = 0x012A,
    META_PAINTREGION = 0x012B,
    META_SETMAPPERFLAGS = 0x0231,
    // A create record does not name the slot its object gets; later records refer to the object by
    // that slot number, so each create record must take one.
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_PATBLT = 0x061D,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    // This record and the stretching one also come without a bitmap, which shows only in their
    // length: 9 parameter words here, 11 for META_DIBSTRETCHBLT.
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
    META_CREATEREGION = 0x06FF,
    META_SETPIXEL = 0x041F,
    // The two records from here carry a device bitmap instead of a DIB, so their handler converts
    // it before drawing.
    META_BITBLT = 0x0922,
    META_STRETCHBLT = 0x0B23,
    META_SETDIBTODEV = 0x0D33
};

// Enhanced records.
enum : uint32_t {
    // Enhanced records start with a 32-bit type and a 32-bit size in bytes, while classic ones
    // start with a size in words and a 16-bit function. The two number ranges overlap, so a number
    // means nothing without knowing the kind of file.
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_GDICOMMENT = 70,
    EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72,
    EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    // The names ending in 16 stand for the same drawing as those without it, with each point
    // stored as two 16-bit numbers instead of two 32-bit ones.
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    // The values are not in numeric order from here on; each one is written out, so the order of
    // the lines does not matter.
    EMR_SETBRUSHORGEX = 13,
    EMR_SETPIXELV = 15,
    EMR_OFFSETCLIPRGN = 26,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_ANGLEARC = 41,
    EMR_EXTFLOODFILL = 53,
    EMR_POLYDRAW = 56,
    EMR_FLATTENPATH = 65,
    EMR_WIDENPATH = 66,
    EMR_MASKBLT = 78,
    EMR_PLGBLT = 79,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93,
    EMR_SMALLTEXTOUT = 108,
    EMR_ALPHABLEND = 114,
    EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118
};

}  // namespace plat::metafile
