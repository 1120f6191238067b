/*
 * Turns one page of a TIFF stream into a bitmap, an optional 8-bit alpha mask and a filled
 * parameter record. TIFFReadStream checks the header, loads the page directory with its Exif and
 * GPS sub-directories, gathers the layout tags into a TTIFFVars and copies descriptive tags into
 * the record; a preview stops there. Decode then refuses implausible sizes, prepares the bitmap
 * and hands the pixels to the strip, tile or old-style JPEG reader. Layout has to be read first,
 * because both the record and the decoder take values from it.
 */
#include "imaging/metadata/tiffread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/jpegfilt.h"
#include "imaging/metadata/tiffstrips.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

// Tags of the main directory.
enum : uint16_t {
    // The order carries no meaning: entries are looked up by number, so a new tag can be added
    // anywhere.
    tgImageWidth = 256, tgImageLength = 257, tgBitsPerSample = 258, tgCompression = 259, tgPhotometric = 262,
    tgFillOrder = 266, tgDocumentName = 269, tgImageDescription = 270, tgMake = 271, tgModel = 272,
    tgStripOffsets = 273, tgOrientation = 274, tgSamplesPerPixel = 277, tgRowsPerStrip = 278,
    tgStripByteCounts = 279, tgXResolution = 282, tgYResolution = 283, tgPlanarConfig = 284, tgPageName = 285,
    tgXPosition = 286, tgYPosition = 287, tgT4Options = 292, tgResolutionUnit = 296, tgPageNumber = 297,
    tgSoftware = 305, tgDateTime = 306, tgArtist = 315, tgPredictor = 317, tgWhitePoint = 318,
    tgPrimaryChromaticities = 319, tgColorMap = 320, tgTileWidth = 322, tgTileLength = 323,
    tgTileOffsets = 324, tgTileByteCounts = 325, tgExtraSamples = 338, tgJPEGProc = 512,
    tgJPEGIFOffset = 513, tgJPEGIFLength = 514, tgYCbCrCoefficients = 529, tgYCbCrSubSampling = 530,
    tgYCbCrPositioning = 531, tgReferenceBlackWhite = 532, tgXMP = 700, tgCopyright = 33432,
    tgIPTC = 33723, tgExifIFD = 34665, tgGPSIFD = 34853, tgJPEGTables = 347,
    tgImagingAnnot = 32932, tgICCProfile = 34675, tgXPTitle = 40091, tgXPComment = 40092, tgXPAuthor = 40093, tgXPKeywords = 40094, tgXPSubject = 40095,
};

// WideText gives an empty text for a longer entry, so a damaged count cannot cause a huge read.
constexpr uint32_t kMaxWideStringBytes = 0xFFFFF;
// At 16 bits a map has 65,536 entries, so the tag must hold 196,608 values. The bound also keeps
// the shift in ReadColorMap in range.
constexpr int32_t kMaxColorMapBits = 16;
constexpr uint16_t kIFDType = 13;   // an offset of a directory

int32_t Single(TTIFFEnv& Env, uint16_t Tag, int32_t Default) { return TIFFReadSingleValDef(Env, Tag, Default); }

std::string Str(TTIFFEnv& Env, uint16_t Tag) {
    std::string S;
    // The read's outcome is not looked at: S starts empty, so a read that adds nothing gives an
    // empty text.
    TIFFReadString(Env, Tag, S);
    return S;
}

// A short text kept in the entry itself; a longer one (a version text written with its zero
// byte, say) is read as an ordinary string instead of being lost.
std::string Mini(TTIFFEnv& Env, uint16_t Tag) {
    std::string S;
    // A directory entry has a four-byte value field. A version text of 4 characters takes the mini
    // path; the same text with a zero byte counts 5 and is read as a string.
    if (TIFFGetDataLength(Env, Tag) > 4)
        TIFFReadString(Env, Tag, S);
    else
        TIFFReadMiniString(Env, Tag, S);
    return S;
}

// Index picks one value of a tag that holds several, such as 0, 1 and 2 for degrees, minutes and
// seconds in FillGPSFields.
double Rational(TTIFFEnv& Env, uint16_t Tag, int32_t Index = 0) { return TIFFReadRationalIndex(Env, Tag, Index); }

// A field that the record marks absent with -1 keeps -1 when its tag is absent.
int32_t SingleOrAbsent(TTIFFEnv& Env, uint16_t Tag) { return Single(Env, Tag, -1); }
double RationalOrAbsent(TTIFFEnv& Env, uint16_t Tag) {
    // Presence is tested first because the rational read takes no default, and its result alone
    // could not tell an absent tag from a stored number.
    return TIFFFindTAG(Tag, Env) >= 0 ? Rational(Env, Tag) : -1.0;
}

std::vector<uint32_t> UnsignedArray(TTIFFEnv& Env, uint16_t Tag) {
    std::vector<int32_t> V;
    TIFFReadArrayIntegers(Env, V, Tag);
    // Converting to unsigned works modulo 2^32: an element held as -1 becomes 4294967295, so
    // offsets and byte counts above 2^31-1 regain their value.
    return std::vector<uint32_t>(V.begin(), V.end());
}

// The value bytes of an entry (count x type size), in file order; empty when the value does not
// lie inside the stream.
std::vector<uint8_t> ValueBytes(const TTIFFEnv& Env, uint16_t Tag) {
    std::vector<uint8_t> Out;
    const int32_t i = TIFFFindTAG(Tag, Env);
    if (i < 0 || Env.Stream == nullptr) return Out;
    const TTIFFTAG& E = Env.Tags[size_t(i)];
    // Multiplied in 64 bits, so a count near 2^32 times the type size cannot wrap to a small
    // number and slip past the range check below.
    const uint64_t Bytes = uint64_t(E.DataNum) * TIFFTypeSize(E.DataType);
    if (Bytes <= 4) {
        // Up to four bytes sit in DataPos itself, as a number built in the file's byte order, and
        // the shifts undo that. File bytes 41 42 43 44 are 0x44434241 in an Intel file and
        // 0x41424344 otherwise; both loops give back 41 first.
        for (uint64_t k = 0; k < Bytes; ++k)
            Out.push_back(uint8_t(Env.Intel ? E.DataPos >> (8 * k) : E.DataPos >> (24 - 8 * k)));
        return Out;
    }
    const int64_t Size = Env.Stream->Size();
    // Offsets in the directory count from the TIFF header, which need not be at the start of the
    // stream.
    const int64_t Pos = Env.StreamBase + int64_t(E.DataPos);
    // This test stands before the resize, so a damaged count is refused without allocating memory
    // for it.
    if (Pos < 0 || Bytes > uint64_t(Size) || uint64_t(Pos) + Bytes > uint64_t(Size)) return Out;
    Out.resize(size_t(Bytes));
    // All or nothing: a failed seek or a short read empties the result, so callers never see a
    // partly filled buffer.
    if (Env.Stream->Seek(Pos, plat::soBeginning) != Pos || Env.Stream->Read(Out.data(), int64_t(Bytes)) != int64_t(Bytes))
        Out.clear();
    return Out;
}

// An XP text: UTF-16 little-endian units less one trailing zero unit.
std::u16string WideText(TTIFFEnv& Env, uint16_t Tag) {
    std::u16string S;
    if (TIFFGetDataLength(Env, Tag) > kMaxWideStringBytes) return S;
    const std::vector<uint8_t> B = TIFFReadRawData(Env, Tag);
    // The units are little-endian whatever Env.Intel says: bytes 41 00 give the letter A. An odd
    // last byte has no partner and is dropped.
    for (size_t k = 0; k + 1 < B.size(); k += 2) S.push_back(char16_t(B[k] | (B[k + 1] << 8)));
    if (!S.empty() && S.back() == 0) S.pop_back();
    return S;
}

// The result only labels the record. Decode works from the raw code in V.Compression, so an
// ioTIFF_UNKNOWN here does not by itself stop a page from being read.
TIOTIFFCompression CompressionOf(int32_t Code, int32_t T4Options) {
    switch (Code) {
        case 1: return ioTIFF_UNCOMPRESSED;
        case 2: return ioTIFF_CCITT1D;
        // Bit 0 of the T4 options marks two-dimensional coding; the other bits do not affect the
        // label.
        case 3: return (T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
        case 4: return ioTIFF_G4FAX;
        case 5: return ioTIFF_LZW;
        case 6: return ioTIFF_OLDJPEG;
        case 7: return ioTIFF_JPEG;
        case 32773: return ioTIFF_PACKBITS;
        case 8:   // the code some writers give Deflate data
        case 32946: return ioTIFF_ZIP;
        default: return ioTIFF_UNKNOWN;
    }
}

// The colour map of 2^bits entries; empty when the bit count is out of range or the tag holds
// fewer than 3 x 2^bits values.
std::vector<TRGB> ReadColorMap(TTIFFEnv& Env, int32_t Bits) {
    std::vector<TRGB> Map;
    if (TIFFFindTAG(tgColorMap, Env) < 0 || Bits < 1 || Bits > kMaxColorMapBits) return Map;
    const size_t Entries = size_t(1) << Bits;
    if (TIFFGetDataLength(Env, tgColorMap) < 3 * Entries) return Map;
    std::vector<int32_t> V;
    // The count is checked again after the read, since the loops below index up to 3 x Entries - 1
    // and the reader may deliver less than the tag declares.
    if (size_t(TIFFReadArrayIntegers(Env, V, tgColorMap)) < 3 * Entries) return Map;
    int32_t Largest = 0;
    for (size_t k = 0; k < 3 * Entries; ++k) Largest = std::max(Largest, V[k]);
    // Map values are normally 16 bits wide, so 65535 >> 8 gives 255. Some maps hold 8-bit values
    // instead; when nothing in the whole map reaches 256 the values are used unshifted, as a shift
    // would turn them all to 0.
    const int Shift = Largest < 256 ? 0 : 8;
    Map.resize(Entries);
    for (size_t k = 0; k < Entries; ++k) {
        // The tag stores all reds, then all greens, then all blues. With 4 bits (16 entries),
        // colour 2 comes from V[2], V[18] and V[34].
        Map[k].r = uint8_t(uint32_t(V[k]) >> Shift);
        Map[k].g = uint8_t(uint32_t(V[Entries + k]) >> Shift);
        Map[k].b = uint8_t(uint32_t(V[2 * Entries + k]) >> Shift);
    }
    return Map;
}

// Loads the sub-IFD at the offset held by Tag of the main directory into Sub (same stream, byte
// order and base). False when there is none.
bool LoadSubIFD(TTIFFEnv& Main, uint16_t Tag, TTIFFEnv& Sub) {
    // Only an offset-typed entry points at a directory; a text or rational there is damage.
    const int32_t i = TIFFFindTAG(Tag, Main);
    if (i < 0) return false;
    const uint16_t Type = Main.Tags[size_t(i)].DataType;
    if (Type != ttShort && Type != ttLong && Type != kIFDType) return false;
    const int32_t Offset = Single(Main, Tag, 0);
    // Offset 0 is the answer for an unreadable entry and cannot be a directory, since the header
    // lies there. Sub has not been touched up to this point.
    if (Offset <= 0) return false;
    Sub.Intel = Main.Intel;
    Sub.Stream = Main.Stream;
    Sub.StreamBase = Main.StreamBase;
    // A throwaway count, so that reading a sub-directory cannot disturb the page count of the main
    // chain.
    int32_t Pages = 0;
    return TIFFReadIFD(0, Offset, Sub, Pages);
}

// Reads the layout tags; false (abort) when the samples' bit counts differ.
bool ReadLayout(TTIFFEnv& Env, TTIFFVars& V) {
    V.ImageWidth = Single(Env, tgImageWidth, 0);
    V.ImageHeight = Single(Env, tgImageLength, 0);
    V.SamplesPerPixel = Single(Env, tgSamplesPerPixel, 1);
    std::vector<int32_t> Bits;
    // One bit per sample is the TIFF default when the tag is absent.
    if (TIFFReadArrayIntegers(Env, Bits, tgBitsPerSample) == 0) {
        V.BitsPerSample = 1;
    } else {
        // The rest of the reader works with a single bit count: 8, 8, 8 is accepted as 8, while 5,
        // 6, 5 is refused.
        for (int32_t b : Bits)
            if (b != Bits[0]) return false;
        V.BitsPerSample = Bits[0];
    }
    // An absent tag means one strip for the whole image. The last step of this function brings the
    // value into range: 0 in an image of 100 rows becomes 100, and an image height of 0 still
    // gives 1.
    const uint32_t Rows = uint32_t(Single(Env, tgRowsPerStrip, V.ImageHeight));
    V.RowsPerStrip = Rows;
    // -1 marks an absent tile tag. Decode takes the tile path as soon as either side is above 0.
    V.TileWidth = Single(Env, tgTileWidth, -1);
    V.TileLength = Single(Env, tgTileLength, -1);
    // An absent tag reads as 2 (RGB). The 1-bit rule near the end of this function relies on that
    // default to treat unmarked fax pages as white-is-zero.
    V.Photometric = Single(Env, tgPhotometric, 2);
    V.PlanarConfig = Single(Env, tgPlanarConfig, 1);
    V.Orientation = Single(Env, tgOrientation, 1);
    V.Compression = Single(Env, tgCompression, 1);
    V.Predictor = Single(Env, tgPredictor, 1);
    // 2 is the inch and 3 the centimetre; FillMainFields scales by this unit.
    V.ResolutionUnit = Single(Env, tgResolutionUnit, 2);
    V.XResolution = Rational(Env, tgXResolution);
    V.YResolution = Rational(Env, tgYResolution);
    V.T4Options = Single(Env, tgT4Options, 0);
    V.FillOrder = Single(Env, tgFillOrder, 1);
    V.XPosition = Rational(Env, tgXPosition);
    V.YPosition = Rational(Env, tgYPosition);
    V.ExtraSamples = Single(Env, tgExtraSamples, 0);
    if (TIFFFindTAG(tgYCbCrSubSampling, Env) >= 0) {
        for (int k = 0; k < 2; ++k) {
            const int32_t s = TIFFReadIndexValN(Env, tgYCbCrSubSampling, k);
            // A stored 0 is replaced by 2, the TIFF default factor. Without the tag the values
            // TTIFFVars started with stay.
            V.YCbCrSubSampling[k] = s == 0 ? 2 : s;
        }
    }
    // These fields steer IsOldJpeg: a nonzero JPEGIFOffset can select the old-style JPEG path even
    // when Compression is not 6.
    V.JPEGProc = Single(Env, tgJPEGProc, 0);
    V.JPEGIFOffset = uint32_t(Single(Env, tgJPEGIFOffset, 0));
    V.JPEGIFLength = uint32_t(Single(Env, tgJPEGIFLength, 0));
    V.StripOffsets = UnsignedArray(Env, tgStripOffsets);
    V.StripByteCounts = UnsignedArray(Env, tgStripByteCounts);
    V.TileOffsets = UnsignedArray(Env, tgTileOffsets);
    V.TileByteCounts = UnsignedArray(Env, tgTileByteCounts);
    V.JPEGTables = TIFFReadRawData(Env, tgJPEGTables);
    // Has to follow the BitsPerSample step, which decides how many entries the map must have.
    V.ColorMap = ReadColorMap(Env, V.BitsPerSample);
    V.DocumentName = Str(Env, tgDocumentName);
    V.ImageDescription = Str(Env, tgImageDescription);
    V.PageName = Str(Env, tgPageName);
    if (TIFFFindTAG(tgPageNumber, Env) >= 0) {
        V.PageNumber[0] = TIFFReadIndexValN(Env, tgPageNumber, 0);
        V.PageNumber[1] = TIFFReadIndexValN(Env, tgPageNumber, 1);
    }
    V.Software = Str(Env, tgSoftware);
    V.Artist = Str(Env, tgArtist);
    // A single 1-bit sample of a fax or uncompressed page marked RGB (or unmarked) is white-is-zero.
    if (V.SamplesPerPixel == 1 && V.BitsPerSample == 1 && V.Compression >= 1 && V.Compression <= 4 &&
        V.Photometric == 2)
        V.Photometric = 0;
    // No strip can hold more rows than the image; 0 and 2^32-1 mean the whole image.
    if (V.RowsPerStrip <= 0 || V.RowsPerStrip > V.ImageHeight) V.RowsPerStrip = std::max(V.ImageHeight, 1);
    return true;
}

// Layout values come from V, already defaulted and corrected by ReadLayout, and the remaining tags
// are read from Env here. The record may have served an earlier image, so absent tags mostly
// overwrite or clear old contents.
void FillMainFields(TTIFFEnv& Env, TTIFFVars& V, int32_t NumPages, bool HasExif, TIOParamsVals& P) {
    P.BitsPerSample = V.BitsPerSample;
    P.SamplesPerPixel = V.SamplesPerPixel;
    P.Width = V.ImageWidth;
    P.Height = V.ImageHeight;
    P.SetImageCount(NumPages);
    P.SetTIFF_Orientation(V.Orientation);
    P.TIFF_Compression = CompressionOf(V.Compression, V.T4Options);
    // Codes 0 to 6 are cast directly, so the enumeration must keep the TIFF numbering there; 8 is
    // mapped by hand. For other codes the record's field keeps its previous value.
    if ((V.Photometric >= 0 && V.Photometric <= 6) || V.Photometric == 8)
        P.TIFF_PhotometInterpret = V.Photometric == 8 ? ioTIFF_CIELAB : TIOTIFFPhotometInterpret(V.Photometric);
    P.TIFF_PlanarConf = V.PlanarConfig;
    P.TIFF_DocumentName = V.DocumentName;
    P.TIFF_ImageDescription = V.ImageDescription;
    P.TIFF_PageName = V.PageName;
    P.TIFF_PageNumber = V.PageNumber[0];
    P.TIFF_PageCount = V.PageNumber[1];
    P.TIFF_FillOrder = V.FillOrder;
    P.EXIF_Make = Str(Env, tgMake);
    P.EXIF_Model = Str(Env, tgModel);
    P.EXIF_DateTime = Str(Env, tgDateTime);
    P.EXIF_ResolutionUnit = V.ResolutionUnit;
    P.EXIF_Software = V.Software;
    P.EXIF_Artist = V.Artist;
    if (HasExif) P.EXIF_ImageDescription = V.ImageDescription;
    P.EXIF_XPTitle = WideText(Env, tgXPTitle);
    P.EXIF_XPComment = WideText(Env, tgXPComment);
    P.EXIF_XPAuthor = WideText(Env, tgXPAuthor);
    P.EXIF_XPKeywords = WideText(Env, tgXPKeywords);
    P.EXIF_XPSubject = WideText(Env, tgXPSubject);
    for (int k = 0; k < 2; ++k) P.EXIF_WhitePoint[size_t(k)] = Rational(Env, tgWhitePoint, k);
    P.EXIF_YCbCrPositioning = Single(Env, tgYCbCrPositioning, 0);
    for (int k = 0; k < 6; ++k) P.EXIF_PrimaryChromaticities[size_t(k)] = Rational(Env, tgPrimaryChromaticities, k);
    for (int k = 0; k < 3; ++k) P.EXIF_YCbCrCoefficients[size_t(k)] = Rational(Env, tgYCbCrCoefficients, k);
    for (int k = 0; k < 6; ++k) P.EXIF_ReferenceBlackWhite[size_t(k)] = Rational(Env, tgReferenceBlackWhite, k);
    P.EXIF_Copyright = Str(Env, tgCopyright);

    // Converts dots per centimetre to dots per inch: 118.11 x 2.54 is 299.9994, which Dpi rounds
    // to 300.
    const double f = V.ResolutionUnit == 3 ? 2.54 : 1.0;
    const auto Dpi = [](double Value, int32_t Default) {
        const double r = std::nearbyint(Value);
        // Tested before the cast, because converting a NaN or an out-of-range double to int32_t is
        // undefined. A value that rounds to 0, such as 0.3 or an absent resolution, gets the
        // default.
        if (!std::isfinite(r) || r == 0 || std::fabs(r) > 2147483647.0) return Default;
        return int32_t(r);
    };
    P.SetDpiX(Dpi(V.XResolution * f, gDefaultDPIX));
    P.SetDpiY(Dpi(V.YResolution * f, gDefaultDPIY));
    // The fractional value is stored, without the rounding and the default that the dpi fields
    // get.
    P.EXIF_XResolution = V.XResolution * f;
    P.EXIF_YResolution = V.YResolution * f;
    const auto Pos = [](double Value) {
        // Truncates toward zero, so 2.9 gives 2; a value that does not fit in int32_t gives 0.
        const double t = std::trunc(Value);
        return std::isfinite(t) && std::fabs(t) <= 2147483647.0 ? int32_t(t) : 0;
    };
    P.TIFF_XPos = Pos(V.XPosition * f);
    P.TIFF_YPos = Pos(V.YPosition * f);
    P.ColorMap = V.ColorMap;
    P.ColorMapCount = int32_t(V.ColorMap.size());

    const int32_t IPTC = TIFFFindTAG(tgIPTC, Env);
    // Types 1 to 9 are the whole-number, text and rational types up to SLONG; an entry of another
    // type is treated as if it were absent.
    if (IPTC < 0 || Env.Tags[size_t(IPTC)].DataType < 1 || Env.Tags[size_t(IPTC)].DataType > 9) {
        P.IPTC_Info->Clear();
    } else {
        // IPTC data is a byte stream even when the entry is typed as LONG, so the bytes are wanted
        // in file order without swapping: 5 LONGs give 20 bytes.
        const std::vector<uint8_t> B = ValueBytes(Env, tgIPTC);
        if (B.empty())
            P.IPTC_Info->Clear();
        else
            P.IPTC_Info->LoadFromStandardBuffer(B.data(), int32_t(B.size()));
    }
    // Annotations and the input profile of an earlier image do not survive into this one.
    if (TIFFFindTAG(tgImagingAnnot, Env) >= 0) {
        const std::vector<uint8_t> B = TIFFReadRawData(Env, tgImagingAnnot);
        TVLImagingAnnot& Annot = P.GetImagingAnnot();
        Annot.Clear();
        if (!B.empty()) Annot.LoadFromStandardBuffer(B.data(), int32_t(B.size()));
    } else if (P.ImagingAnnot) {
        // The pointer is tested so that an existing object is emptied but none is created for an
        // image without annotations.
        P.ImagingAnnot->Clear();
    }
    if (TIFFFindTAG(tgICCProfile, Env) >= 0) {
        const std::vector<uint8_t> B = TIFFReadRawData(Env, tgICCProfile);
        P.GetInputICC().LoadFromBuffer(B.data(), int32_t(B.size()));
    } else if (P.InputICC) {
        P.InputICC->Clear();
    }
    // Cleared before the lookup, so an absent tag or one of another type leaves no packet from an
    // earlier image.
    P.XMP_Info.clear();
    if (const int32_t x = TIFFFindTAG(tgXMP, Env); x >= 0) {
        const uint16_t Type = Env.Tags[size_t(x)].DataType;
        if (Type == ttByte || Type == ttUndefined) {
            const std::vector<uint8_t> B = TIFFReadRawData(Env, tgXMP);
            P.XMP_Info.assign(B.begin(), B.end());
        }
    }
}

// E may be an empty environment when the page has no Exif directory. Running through all fields
// anyway replaces what an earlier image left in the record with absent values. The numbers are
// Exif tag numbers, which belong to this directory.
void FillExifFields(TTIFFEnv& E, TIOParamsVals& P) {
    P.EXIF_ExposureTime = Rational(E, 33434);
    P.EXIF_FNumber = Rational(E, 33437);
    P.EXIF_ExposureProgram = Single(E, 34850, 0);
    // The tag may hold more than one number; the first two are kept.
    P.EXIF_ISOSpeedRatings[0] = TIFFReadIndexValN(E, 34855, 0);
    P.EXIF_ISOSpeedRatings[1] = TIFFReadIndexValN(E, 34855, 1);
    P.EXIF_ExifVersion = Mini(E, 36864);
    P.EXIF_DateTimeOriginal = Str(E, 36867);
    P.EXIF_DateTimeDigitized = Str(E, 36868);
    P.EXIF_CompressedBitsPerPixel = Rational(E, 37122);
    P.EXIF_ShutterSpeedValue = Rational(E, 37377);
    P.EXIF_ApertureValue = Rational(E, 37378);
    P.EXIF_BrightnessValue = Rational(E, 37379);
    P.EXIF_ExposureBiasValue = Rational(E, 37380);
    P.EXIF_MaxApertureValue = Rational(E, 37381);
    P.EXIF_SubjectDistance = Rational(E, 37382);
    P.EXIF_MeteringMode = Single(E, 37383, 0);
    P.EXIF_LightSource = Single(E, 37384, 0);
    P.EXIF_Flash = Single(E, 37385, 0);
    P.EXIF_FocalLength = Rational(E, 37386);
    P.EXIF_SubsecTime = Str(E, 37520);
    P.EXIF_SubsecTimeOriginal = Str(E, 37521);
    P.EXIF_SubsecTimeDigitized = Str(E, 37522);
    P.EXIF_FlashPixVersion = Mini(E, 40960);
    P.EXIF_ColorSpace = Single(E, 40961, 0);
    P.EXIF_ExifImageWidth = Single(E, 40962, 0);
    P.EXIF_ExifImageHeight = Single(E, 40963, 0);
    P.EXIF_RelatedSoundFile = Str(E, 40964);
    P.EXIF_FocalPlaneXResolution = Rational(E, 41486);
    P.EXIF_FocalPlaneYResolution = Rational(E, 41487);
    P.EXIF_FocalPlaneResolutionUnit = Single(E, 41488, 0);
    P.EXIF_ExposureIndex = Rational(E, 41493);
    P.EXIF_SensingMethod = Single(E, 41495, 0);
    P.EXIF_FileSource = Single(E, 41728, 0);
    P.EXIF_SceneType = Single(E, 41729, 0);
    const std::string Comment = Str(E, 37510);
    if (Comment.empty()) {
        P.EXIF_UserCommentCode.clear();
        P.EXIF_UserComment.clear();
    } else {
        // The first 8 characters name the character code and the rest is the text: a comment of 13
        // characters splits into 8 and 5.
        P.EXIF_UserCommentCode = Comment.substr(0, 8);
        // substr throws when its start lies beyond the end, so a comment shorter than 8 characters
        // must not reach substr(8).
        P.EXIF_UserComment = Comment.size() > 8 ? Comment.substr(8) : std::string();
    }
    // In this group 0 is often a real setting (ExposureMode 0 is automatic exposure), so absence
    // is recorded as -1 instead.
    P.EXIF_ExposureMode = SingleOrAbsent(E, 41986);
    P.EXIF_WhiteBalance = SingleOrAbsent(E, 41987);
    P.EXIF_DigitalZoomRatio = RationalOrAbsent(E, 41988);
    P.EXIF_FocalLengthIn35mmFilm = SingleOrAbsent(E, 41989);
    P.EXIF_SceneCaptureType = SingleOrAbsent(E, 41990);
    P.EXIF_GainControl = SingleOrAbsent(E, 41991);
    P.EXIF_Contrast = SingleOrAbsent(E, 41992);
    P.EXIF_Saturation = SingleOrAbsent(E, 41993);
    P.EXIF_Sharpness = SingleOrAbsent(E, 41994);
    P.EXIF_SubjectDistanceRange = SingleOrAbsent(E, 41996);
    P.EXIF_ImageUniqueID = Str(E, 42016);
    // The record must already hold a maker note object, since the pointer is dereferenced without
    // a test.
    TIFFReadMakerNote(E, 37500, *P.EXIF_MakerNote);
}

// GPS tags are numbered from 0 and mean something only inside the GPS directory, so G must not be
// another environment. An empty G resets the fields.
void FillGPSFields(TTIFFEnv& G, TIOParamsVals& P) {
    const std::string Version = Mini(G, 0);
    P.EXIF_GPSVersionID.clear();
    for (size_t k = 0; k < Version.size(); ++k) {
        if (k) P.EXIF_GPSVersionID += '.';
        // Each byte is written as a decimal number, so bytes 2 and 3 become "2.3". The cast to
        // uint8_t keeps bytes from 128 up from appearing negative where char is signed.
        P.EXIF_GPSVersionID += std::to_string(uint8_t(Version[k]));
    }
    P.EXIF_GPSLatitudeRef = Mini(G, 1);
    // One tag holds three rationals for degrees, minutes and seconds. They carry no sign; the
    // hemisphere is in the Ref field.
    P.EXIF_GPSLatitudeDegrees = Rational(G, 2, 0);
    P.EXIF_GPSLatitudeMinutes = Rational(G, 2, 1);
    P.EXIF_GPSLatitudeSeconds = Rational(G, 2, 2);
    P.EXIF_GPSLongitudeRef = Mini(G, 3);
    P.EXIF_GPSLongitudeDegrees = Rational(G, 4, 0);
    P.EXIF_GPSLongitudeMinutes = Rational(G, 4, 1);
    P.EXIF_GPSLongitudeSeconds = Rational(G, 4, 2);
    P.EXIF_GPSAltitudeRef = Mini(G, 5);
    P.EXIF_GPSAltitude = Rational(G, 6);
    // The time is stored the same way, as three rationals for hour, minute and second.
    P.EXIF_GPSTimeStampHour = Rational(G, 7, 0);
    P.EXIF_GPSTimeStampMinute = Rational(G, 7, 1);
    P.EXIF_GPSTimeStampSecond = Rational(G, 7, 2);
    P.EXIF_GPSSatellites = Str(G, 8);
    P.EXIF_GPSStatus = Mini(G, 9);
    P.EXIF_GPSMeasureMode = Mini(G, 10);
    P.EXIF_GPSDOP = Rational(G, 11);
    P.EXIF_GPSSpeedRef = Mini(G, 12);
    P.EXIF_GPSSpeed = Rational(G, 13);
    P.EXIF_GPSTrackRef = Mini(G, 14);
    P.EXIF_GPSTrack = Rational(G, 15);
    P.EXIF_GPSImgDirectionRef = Mini(G, 16);
    P.EXIF_GPSImgDirection = Rational(G, 17);
    P.EXIF_GPSMapDatum = Str(G, 18);
    P.EXIF_GPSDestLatitudeRef = Mini(G, 19);
    // The destination follows the same pattern as the position above, with its own pair of Ref
    // tags.
    P.EXIF_GPSDestLatitudeDegrees = Rational(G, 20, 0);
    P.EXIF_GPSDestLatitudeMinutes = Rational(G, 20, 1);
    P.EXIF_GPSDestLatitudeSeconds = Rational(G, 20, 2);
    P.EXIF_GPSDestLongitudeRef = Mini(G, 21);
    P.EXIF_GPSDestLongitudeDegrees = Rational(G, 22, 0);
    P.EXIF_GPSDestLongitudeMinutes = Rational(G, 22, 1);
    P.EXIF_GPSDestLongitudeSeconds = Rational(G, 22, 2);
    P.EXIF_GPSDestBearingRef = Mini(G, 23);
    P.EXIF_GPSDestBearing = Rational(G, 24);
    P.EXIF_GPSDestDistanceRef = Mini(G, 25);
    P.EXIF_GPSDestDistance = Rational(G, 26);
    P.EXIF_GPSDateStamp = Str(G, 29);
}

// 0 is white-is-zero and 1 black-is-zero. The pixel format does not record which one it was;
// V.Photometric still does.
bool IsGrey(int32_t Photometric) { return Photometric == 0 || Photometric == 1; }

// The order of the tests matters. One-bit pages become vl1g even without Native, except palette
// ones; after that a caller who did not ask for native formats gets vl24RGB. A 16-bit grey page is
// thus vl16g with Native and vl24RGB without.
TVLPixelFormat PixelFormatOf(const TTIFFVars& V, bool Native) {
    const int32_t S = V.SamplesPerPixel, B = V.BitsPerSample, P = V.Photometric;
    if (S == 1 && B == 1 && P != 3) return vl1g;
    if (!Native) return vl24RGB;
    if (S == 1 && B == 8 && P == 3) return vl8p;
    if (S == 1 && B == 8 && IsGrey(P)) return vl8g;
    if (S == 1 && B == 16 && IsGrey(P)) return vl16g;
    // At 8 bits, samples beyond the four inks are tolerated; at 16 bits exactly four are required.
    if (S > 3 && B == 8 && P == 5) return vlCMYK;
    if (S == 4 && B == 16 && P == 5) return vlCMYK;
    if (S == 3 && B == 16 && P == 2) return vl48RGB;
    return vl24RGB;
}

// JPEGProc is 0 when absent and 1 for baseline. A higher process, such as 14 for lossless, is kept
// off this path.
bool IsOldJpeg(const TTIFFVars& V) { return (V.Compression == 6 || V.JPEGIFOffset != 0) && V.JPEGProc <= 1; }

// Restores the bitmap's access set when decoding ends, however it ends.
class TAccessScope {
public:
    // The initialiser list copies the old access set before the body replaces it with write-only
    // access. The bitmap has to outlive this object.
    explicit TAccessScope(TVLBitmap& Bitmap) : FBitmap(Bitmap), FSaved(Bitmap.Access) {
        FBitmap.Access = TVLDataAccess{vldWrite};
    }
    // Runs on early returns and on exceptions alike, so Decode needs no restoring code at its
    // exits.
    ~TAccessScope() { FBitmap.Access = FSaved; }
    // A copy would restore the access set a second time, possibly in the middle of decoding.
    TAccessScope(const TAccessScope&) = delete;
    TAccessScope& operator=(const TAccessScope&) = delete;

private:
    TVLBitmap& FBitmap;
    TVLDataAccess FSaved;
};

// The alpha mask turned like the pixels, so the two stay aligned.
void OrientMask(TVLMask& Mask, int32_t Orientation) {
    // Orientation 1 is already upright and numbers outside 1 to 8 describe no turn. The copying
    // below assumes one byte per pixel, hence the 8-bit condition.
    if (Orientation < 2 || Orientation > 8 || Mask.Width() <= 0 || Mask.Height() <= 0 || Mask.BitsPerPixel() != 8)
        return;
    // The mask goes through an 8-bit grey bitmap so that it is turned by the same routine as the
    // pixels and cannot drift from them.
    TVLBitmap Copy(Mask.Width(), Mask.Height(), vl8g);
    // Copied row by row, width bytes at a time, because the two classes may pad their rows
    // differently.
    for (int32_t y = 0; y < Mask.Height(); ++y)
        std::memcpy(Copy.GetScanLine(y), Mask.GetScanLine(y), size_t(Mask.Width()));
    VLAdjustEXIFOrientation(Copy, Orientation);
    // Saved across AllocateBits, so the flag does not depend on what reallocation does to it.
    const bool Full = Mask.Full;
    // Sizes come from the turned copy: a quarter turn makes a 40 x 30 mask 30 x 40.
    Mask.AllocateBits(Copy.GetWidth(), Copy.GetHeight(), 8);
    for (int32_t y = 0; y < Copy.GetHeight(); ++y)
        std::memcpy(Mask.GetScanLine(y), Copy.GetScanLine(y), size_t(Copy.GetWidth()));
    Mask.Full = Full;
}

// The most pixels one byte of a page's data can give in its compression: generous bounds (a
// page cut short still loads), meant only to refuse sizes no data of that length could describe.
int64_t PagePixelsPerByte(const TTIFFVars& V) {
    const int64_t Bits = std::max<int64_t>(1, int64_t(std::max(1, V.BitsPerSample)) * std::max(1, V.SamplesPerPixel));
    // Converts decoded bytes to pixels, never below 1. Uncompressed 24-bit data gives 64 x 8 / 24
    // = 21 pixels per byte; LZW at the same depth gives 4096 x 8 / 24 = 1365.
    auto FromBytes = [&](int64_t DecodedBytesPerByte) { return std::max<int64_t>(1, DecodedBytesPerByte * 8 / Bits); };
    switch (V.Compression) {
        case 1: return FromBytes(64);            // uncompressed: a page may be mostly missing
        case 32773: return FromBytes(128);       // PackBits: 2 bytes for a run of 128
        case 2: case 3: case 4: case 32771:      // fax codings: a row costs at least one bit
            // Eight bits can describe at most eight rows, so a fax page 1728 pixels wide may claim
            // 13,824 pixels per byte.
            return int64_t(std::max(1, V.ImageWidth)) * 8;
        case 6: case 7: return VLJpegMaxPixelsPerByte;
        default: return FromBytes(4096);         // LZW, Deflate and the rest
    }
}

// Expects V as ReadLayout left it, with LZWDecompFunc set. Refusals go through Progress.Abort, and
// the size checks come before the mask and bitmap are allocated.
void Decode(TTIFFEnv& Env, TTIFFVars& V, TVLBitmap& Bitmap, TProgressRec& Progress,
            std::unique_ptr<TVLMask>& AlphaChannel, bool IgnoreAlpha, bool IsExifThumb) {
    // A thumbnail may come without size tags and still go on to the old-style JPEG reader; the
    // other paths refuse a zero size further down.
    if ((V.ImageWidth == 0 || V.ImageHeight == 0) && !IsExifThumb) return Progress.Abort();
    // The product is formed in 64 bits: 65536 x 65536 would overflow int32_t and could pass the
    // limit.
    if (V.ImageWidth < 0 || V.ImageHeight < 0 || int64_t(V.ImageWidth) * V.ImageHeight > VLTIFFMaxPixels)
        return Progress.Abort();
    // Declared sizes that the stream's bytes could not hold are refused before any allocation.
    if (V.ImageWidth > 0 && V.ImageHeight > 0 && Env.Stream != nullptr &&
        !VLImageSizeAllowed(V.ImageWidth, V.ImageHeight, Env.Stream->Size() - Env.StreamBase, PagePixelsPerByte(V)))
        return Progress.Abort();
    if (V.Compression == 5 && V.LZWDecompFunc == nullptr) return Progress.Abort();
    if (IsExifThumb && (V.ImageWidth > VLTIFFMaxThumbnailSide || V.ImageHeight > VLTIFFMaxThumbnailSide))
        return Progress.Abort();
    V.IsExifThumbnail = IsExifThumb;

    // Alpha is assumed for four samples marked as unassociated alpha, for 8-bit pages of two
    // samples, and for four-sample RGB even when no ExtraSamples tag says so.
    const bool WantsAlpha = (V.SamplesPerPixel == 4 && V.ExtraSamples == 2) ||
                            (V.SamplesPerPixel == 2 && V.BitsPerSample == 8) ||
                            (V.SamplesPerPixel == 4 && V.Photometric == 2);
    if (!IgnoreAlpha && WantsAlpha && !AlphaChannel) AlphaChannel = std::make_unique<TVLMask>();
    // A mask the caller passed in is sized and filled even when the page has no alpha. It then
    // stays at 255, fully opaque, wherever no reader writes to it.
    if (!IgnoreAlpha && AlphaChannel && V.ImageWidth > 0 && V.ImageHeight > 0) {
        AlphaChannel->AllocateBits(V.ImageWidth, V.ImageHeight, 8);
        AlphaChannel->Fill(255);
        // Borrowed: AlphaChannel keeps ownership. A null V.Alpha means that no mask is wanted.
        V.Alpha = AlphaChannel.get();
    }

    TAccessScope Scope(Bitmap);
    if (IsOldJpeg(V)) {
        // The bitmap is passed on without being allocated here, because a thumbnail's tags may
        // give no size at this point.
        TIFFReadOldJpeg(Env, V, Bitmap, Progress);
    } else {
        if (V.ImageWidth == 0 || V.ImageHeight == 0) return Progress.Abort();
        const bool Native = V.Params != nullptr && V.Params->IsNativePixelFormat;
        const TVLPixelFormat Format = PixelFormatOf(V, Native);
        // Only the allocation is guarded: its exceptions become an abort, while those from the
        // readers below pass to the caller after the access set is restored.
        try {
            Bitmap.Allocate(V.ImageWidth, V.ImageHeight, Format);
        } catch (const std::exception&) {   // no storage for a page of that size
            return Progress.Abort();
        }
        if (Format == vl8p)
            for (size_t k = 0; k < V.ColorMap.size() && k < 256; ++k) Bitmap.SetPalette(int32_t(k), V.ColorMap[k]);
        {   // every byte of every row, the row padding too: strips that end early or layouts that
            // decode nothing leave black, never the memory's former content
            const int32_t RowLen = Bitmap.GetRowLen();
            for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) std::memset(Bitmap.GetScanLine(y), 0, size_t(RowLen));
        }
        // Tile tags win over strip tags. A page with neither tiles nor strip offsets is not an
        // abort; it stays black as cleared above.
        if (V.TileWidth > 0 || V.TileLength > 0)
            TIFFReadTiles(Env, V, Bitmap, Progress);
        else if (!V.StripOffsets.empty())
            TIFFReadStrips(Env, V, Bitmap, Progress);
    }
    // Turning waits until all pixels are in place, since the readers write in stored order, and an
    // aborted page is left unturned. Pixels and mask turn together or not at all.
    if (V.Params != nullptr && V.Params->TIFF_EnableAdjustOrientation && !Progress.Aborted()) {
        VLAdjustEXIFOrientation(Bitmap, V.Orientation);
        if (V.Alpha != nullptr) OrientMask(*V.Alpha, V.Orientation);
    }
    // Also reached when a reader aborted, but not after the early returns above.
    if (V.Params != nullptr && V.Params->InputICC) V.Params->InputICC->FreeTransform();
}

}  // namespace

// A bad header or layout aborts through Progress, whereas a missing or unreadable directory just
// returns. In each of these cases the bitmap is left as it was.
void TIFFReadStream(TVLBitmap* Bitmap, plat::TStream& Stream, int32_t& NumPages, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& AlphaChannel,
                    bool TranslateBase, bool IgnoreAlpha, bool IsExifThumb) {
    NumPages = 0;
    // With TranslateBase the TIFF may be embedded in a larger stream, and its offsets count from
    // the current position. Otherwise they count from the stream's start. The header is read at
    // the current position either way.
    const int64_t Base = TranslateBase ? Stream.Position() : 0;
    uint8_t H[8];
    if (Stream.Read(H, 8) != 8) return Progress.Abort();
    const bool Intel = H[0] == 'I' && H[1] == 'I';
    if (!Intel && !(H[0] == 'M' && H[1] == 'M')) return Progress.Abort();
    // Each byte is widened to uint32_t before shifting, as a byte of 128 or more shifted by 24
    // would not fit in int. Bytes 08 00 00 00 after II and 00 00 00 08 after MM both give 8.
    const uint32_t First = Intel ? uint32_t(H[4]) | uint32_t(H[5]) << 8 | uint32_t(H[6]) << 16 | uint32_t(H[7]) << 24
                                 : uint32_t(H[4]) << 24 | uint32_t(H[5]) << 16 | uint32_t(H[6]) << 8 | uint32_t(H[7]);
    if (First == 0) return;

    TTIFFEnv Main;
    Main.Intel = Intel;
    Main.Stream = &Stream;
    Main.StreamBase = Base;
    // Without a record there is no page choice, so -1 is passed as the index.
    if (!TIFFReadIFD(Params ? Params->TIFF_ImageIndex : -1, First, Main, NumPages)) return;

    TTIFFEnv Exif, GPS;
    const bool HasExif = LoadSubIFD(Main, tgExifIFD, Exif);
    // The result can be ignored: without a GPS directory the environment stays empty and
    // FillGPSFields writes absent values.
    LoadSubIFD(Main, tgGPSIFD, GPS);

    TTIFFVars V;
    V.Intel = Intel;
    V.Params = Params;
    V.NoAlpha = IgnoreAlpha;
    // Runs for previews too, so a page with mixed bit counts aborts before any field of the record
    // is filled.
    if (!ReadLayout(Main, V)) return Progress.Abort();

    if (Params) {
        FillMainFields(Main, V, NumPages, HasExif, *Params);
        if (HasExif) Params->EXIF_HasEXIF = true;
        // Absent sub-directories leave empty environments: every field reads its absent value.
        FillExifFields(Exif, *Params);
        FillGPSFields(GPS, *Params);
        // The record's own LZW routine takes precedence over the global default. If both are null,
        // Decode aborts LZW pages and reads the others normally.
        V.LZWDecompFunc = Params->TIFF_LZWDecompFunc ? Params->TIFF_LZWDecompFunc : DefTIFF_LZWDECOMPFUNC;
    } else {
        V.LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    }
    // A preview ends with the record and NumPages filled, and neither the bitmap nor the alpha
    // mask touched.
    if (Preview || Bitmap == nullptr) return;
    Decode(Main, V, *Bitmap, Progress, AlphaChannel, IgnoreAlpha, IsExifThumb);
}

}  // namespace velbrin
