#include "imaging/metadata/tiff/tiffread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlbytes.h"
#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlmask.h"
#include "imaging/core/vlview.h"
#include "imaging/metadata/jpeg/jpegfilt.h"
#include "imaging/metadata/tiff/tiffreducedpage.h"
#include "imaging/metadata/tiff/tiffstrips.h"
#include "imaging/metadata/tifftagcodes.h"
#include "imaging/metadata/vlexiffields.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlorientation.h"
#include "imaging/metadata/vltagshandler.h"

namespace velbrin {

namespace {

constexpr int32_t kMaxColorMapBits = 16;

// The 8 first bytes of a BigTIFF structure (version 43, 8-byte offsets), whose directories this
// reader does not read: its offsets and entries are not those of a classic TIFF.
bool IsBigTiff(const uint8_t* Header, bool Intel) { return VLGetU16(Header + 2, Intel) == 43; }
constexpr const char* kBigTiffRefusal = "the file is a BigTIFF (64-bit offsets), which is not read";
constexpr uint16_t kIFDType = 13;  // an offset of a directory

int32_t Single(TTIFFEnv& Env, uint16_t Tag, int32_t Default) { return TIFFReadSingleValDef(Env, Tag, Default); }

std::string Str(TTIFFEnv& Env, uint16_t Tag) {
    std::string S;
    TIFFReadString(Env, Tag, S);
    return S;
}

double Rational(TTIFFEnv& Env, uint16_t Tag, int32_t Index = 0) { return TIFFReadRationalIndex(Env, Tag, Index); }

std::vector<uint32_t> UnsignedArray(TTIFFEnv& Env, uint16_t Tag) {
    std::vector<int32_t> V;
    TIFFReadArrayIntegers(Env, V, Tag);
    return std::vector<uint32_t>(V.begin(), V.end());
}

// The value bytes of an entry (count x type size), in file order; empty when the value does not
// lie inside the stream.
std::vector<uint8_t> ValueBytes(const TTIFFEnv& Env, uint16_t Tag) {
    std::vector<uint8_t> Out;
    const int32_t i = TIFFFindTAG(Tag, Env);
    if (i < 0 || Env.Stream == nullptr) return Out;
    const TTIFFTAG& E = Env.Tags[size_t(i)];
    const uint64_t Bytes = uint64_t(E.DataNum) * TIFFTypeSize(E.DataType);
    if (Bytes <= 4) {
        for (uint64_t k = 0; k < Bytes; ++k)
            Out.push_back(uint8_t(Env.Intel ? E.DataPos >> (8 * k) : E.DataPos >> (24 - 8 * k)));
        return Out;
    }
    const int64_t Size = Env.Stream->Size();
    const int64_t Pos = Env.StreamBase + int64_t(E.DataPos);
    if (Pos < 0 || Bytes > uint64_t(Size) || uint64_t(Pos) + Bytes > uint64_t(Size)) return Out;
    Out.resize(size_t(Bytes));
    if (Env.Stream->Seek(Pos, plat::soBeginning) != Pos ||
        Env.Stream->Read(Out.data(), int64_t(Bytes)) != int64_t(Bytes))
        Out.clear();
    return Out;
}

TIOTIFFCompression CompressionOf(int32_t Code, int32_t T4Options) {
    switch (Code) {
        case 1: return ioTIFF_UNCOMPRESSED;
        case 2: return ioTIFF_CCITT1D;
        case 3: return (T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
        case 4: return ioTIFF_G4FAX;
        case 5: return ioTIFF_LZW;
        case 6: return ioTIFF_OLDJPEG;
        case 7: return ioTIFF_JPEG;
        case 32773: return ioTIFF_PACKBITS;
        case 8:  // the code some writers give Deflate data
        case 32946: return ioTIFF_ZIP;
        default: return ioTIFF_UNKNOWN;
    }
}

// The colour map of 2^bits entries; empty when the bit count is out of range or the tag holds
// fewer than 3 x 2^bits values.
std::vector<TRGB> ReadColorMap(TTIFFEnv& Env, int32_t Bits) {
    std::vector<TRGB> Map;
    if (TIFFFindTAG(tiftag::ColorMap, Env) < 0 || Bits < 1 || Bits > kMaxColorMapBits) return Map;
    const size_t Entries = size_t(1) << Bits;
    if (TIFFGetDataLength(Env, tiftag::ColorMap) < 3 * Entries) return Map;
    std::vector<int32_t> V;
    if (size_t(TIFFReadArrayIntegers(Env, V, tiftag::ColorMap)) < 3 * Entries) return Map;
    int32_t Largest = 0;
    for (size_t k = 0; k < 3 * Entries; ++k) Largest = std::max(Largest, V[k]);
    const int Shift = Largest < 256 ? 0 : 8;
    Map.resize(Entries);
    for (size_t k = 0; k < Entries; ++k) {
        Map[k].r = uint8_t(uint32_t(V[k]) >> Shift);
        Map[k].g = uint8_t(uint32_t(V[Entries + k]) >> Shift);
        Map[k].b = uint8_t(uint32_t(V[2 * Entries + k]) >> Shift);
    }
    return Map;
}

// Loads the sub-IFD at the offset held by Tag of the main directory into Sub (same stream, byte
// order and base). False when there is none.
bool LoadSubIFD(TTIFFEnv& Main, uint16_t Tag, TTIFFEnv& Sub) {
    // Only an offset-typed entry points at a directory (LONG, and from some writers SLONG or IFD);
    // a text or rational there is damage, and so is a negative offset.
    const int32_t i = TIFFFindTAG(Tag, Main);
    if (i < 0) return false;
    const uint16_t Type = Main.Tags[size_t(i)].DataType;
    if (Type != ttShort && Type != ttLong && Type != ttSLong && Type != kIFDType) return false;
    const int32_t Offset = Single(Main, Tag, 0);
    if (Offset <= 0) return false;
    Sub.Intel = Main.Intel;
    Sub.Stream = Main.Stream;
    Sub.StreamBase = Main.StreamBase;
    int32_t Pages = 0;
    return TIFFReadIFD(0, Offset, Sub, Pages);
}

// Reads the layout tags; false (abort) when the samples' bit counts differ.
bool ReadLayout(TTIFFEnv& Env, TTIFFVars& V) {
    V.ImageWidth = Single(Env, tiftag::ImageWidth, 0);
    V.ImageHeight = Single(Env, tiftag::ImageLength, 0);
    V.SamplesPerPixel = Single(Env, tiftag::SamplesPerPixel, 1);
    std::vector<int32_t> Bits;
    if (TIFFReadArrayIntegers(Env, Bits, tiftag::BitsPerSample) == 0) {
        V.BitsPerSample = 1;
    } else {
        for (int32_t b : Bits)
            if (b != Bits[0]) return false;
        V.BitsPerSample = Bits[0];
    }
    const uint32_t Rows = uint32_t(Single(Env, tiftag::RowsPerStrip, V.ImageHeight));
    V.RowsPerStrip = Rows;
    V.TileWidth = Single(Env, tiftag::TileWidth, -1);
    V.TileLength = Single(Env, tiftag::TileLength, -1);
    V.Photometric = Single(Env, tiftag::Photometric, 2);
    V.PlanarConfig = Single(Env, tiftag::PlanarConfig, 1);
    V.Orientation = Single(Env, tiftag::Orientation, 1);
    V.Compression = Single(Env, tiftag::Compression, 1);
    V.Predictor = Single(Env, tiftag::Predictor, 1);
    V.ResolutionUnit = Single(Env, tiftag::ResolutionUnit, 2);
    V.XResolution = Rational(Env, tiftag::XResolution);
    V.YResolution = Rational(Env, tiftag::YResolution);
    V.T4Options = Single(Env, tiftag::T4Options, 0);
    V.FillOrder = Single(Env, tiftag::FillOrder, 1);
    V.XPosition = Rational(Env, tiftag::XPosition);
    V.YPosition = Rational(Env, tiftag::YPosition);
    V.ExtraSamples = Single(Env, tiftag::ExtraSamples, 0);
    if (TIFFFindTAG(tiftag::YCbCrSubSampling, Env) >= 0) {
        for (int k = 0; k < 2; ++k) {
            const int32_t s = TIFFReadIndexValN(Env, tiftag::YCbCrSubSampling, k);
            V.YCbCrSubSampling[k] = s == 0 ? 2 : s;
        }
    }
    V.JPEGProc = Single(Env, tiftag::JPEGProc, 0);
    V.JPEGIFOffset = uint32_t(Single(Env, tiftag::JPEGIFOffset, 0));
    V.JPEGIFLength = uint32_t(Single(Env, tiftag::JPEGIFLength, 0));
    V.StripOffsets = UnsignedArray(Env, tiftag::StripOffsets);
    V.StripByteCounts = UnsignedArray(Env, tiftag::StripByteCounts);
    V.TileOffsets = UnsignedArray(Env, tiftag::TileOffsets);
    V.TileByteCounts = UnsignedArray(Env, tiftag::TileByteCounts);
    V.JPEGTables = TIFFReadRawData(Env, tiftag::JPEGTables);
    V.ColorMap = ReadColorMap(Env, V.BitsPerSample);
    V.DocumentName = Str(Env, tiftag::DocumentName);
    V.ImageDescription = Str(Env, tiftag::ImageDescription);
    V.PageName = Str(Env, tiftag::PageName);
    if (TIFFFindTAG(tiftag::PageNumber, Env) >= 0) {
        V.PageNumber[0] = TIFFReadIndexValN(Env, tiftag::PageNumber, 0);
        V.PageNumber[1] = TIFFReadIndexValN(Env, tiftag::PageNumber, 1);
    }
    V.Software = Str(Env, tiftag::Software);
    V.Artist = Str(Env, tiftag::Artist);
    // A single 1-bit sample of a fax or uncompressed page marked RGB (or unmarked) is white-is-zero.
    if (V.SamplesPerPixel == 1 && V.BitsPerSample == 1 && V.Compression >= 1 && V.Compression <= 4 &&
        V.Photometric == 2)
        V.Photometric = 0;
    // No strip can hold more rows than the image; 0 and 2^32-1 mean the whole image.
    if (V.RowsPerStrip <= 0 || V.RowsPerStrip > V.ImageHeight) V.RowsPerStrip = std::max(V.ImageHeight, 1);
    return true;
}

void FillMainFields(TTIFFEnv& Env, TTIFFVars& V, int32_t NumPages, bool HasExif, TIOParamsVals& P) {
    P.BitsPerSample = V.BitsPerSample;
    P.SamplesPerPixel = V.SamplesPerPixel;
    P.Width = V.ImageWidth;
    P.Height = V.ImageHeight;
    P.SetImageCount(NumPages);
    P.SetTIFF_Orientation(V.Orientation);
    P.TIFF_Compression = CompressionOf(V.Compression, V.T4Options);
    if ((V.Photometric >= 0 && V.Photometric <= 6) || V.Photometric == 8)
        P.TIFF_PhotometInterpret = V.Photometric == 8 ? ioTIFF_CIELAB : TIOTIFFPhotometInterpret(V.Photometric);
    P.TIFF_PlanarConf = V.PlanarConfig;
    P.TIFF_DocumentName = V.DocumentName;
    P.TIFF_ImageDescription = V.ImageDescription;
    P.TIFF_PageName = V.PageName;
    P.TIFF_PageNumber = V.PageNumber[0];
    P.TIFF_PageCount = V.PageNumber[1];
    P.TIFF_FillOrder = V.FillOrder;
    P.EXIF_ResolutionUnit = V.ResolutionUnit;
    if (HasExif) P.EXIF_ImageDescription = V.ImageDescription;

    const double f = V.ResolutionUnit == 3 ? 2.54 : 1.0;
    const auto Dpi = [](double Value, int32_t Default) {
        const double r = std::nearbyint(Value);
        if (!std::isfinite(r) || r == 0 || std::fabs(r) > 2147483647.0) return Default;
        return int32_t(r);
    };
    P.SetDpiX(Dpi(V.XResolution * f, gDefaultDPIX));
    P.SetDpiY(Dpi(V.YResolution * f, gDefaultDPIY));
    P.EXIF_XResolution = V.XResolution * f;
    P.EXIF_YResolution = V.YResolution * f;
    const auto Pos = [](double Value) {
        const double t = std::trunc(Value);
        return std::isfinite(t) && std::fabs(t) <= 2147483647.0 ? int32_t(t) : 0;
    };
    P.TIFF_XPos = Pos(V.XPosition * f);
    P.TIFF_YPos = Pos(V.YPosition * f);
    P.ColorMap = V.ColorMap;
    P.ColorMapCount = int32_t(V.ColorMap.size());

    const int32_t IPTC = TIFFFindTAG(tiftag::IPTC, Env);
    if (IPTC < 0 || Env.Tags[size_t(IPTC)].DataType < 1 || Env.Tags[size_t(IPTC)].DataType > 9) {
        P.IPTC_Info->Clear();
    } else {
        const std::vector<uint8_t> B = ValueBytes(Env, tiftag::IPTC);
        if (B.empty())
            P.IPTC_Info->Clear();
        else
            P.IPTC_Info->LoadFromStandardBuffer(B.data(), int32_t(B.size()));
    }
    // Without an IPTC tag of its own, the page's datasets may stand in its Photoshop resources,
    // which the editor keeps in step with the IPTC tag.
    if (P.IPTC_Info->GetCount() == 0 && TIFFFindTAG(tiftag::PhotoshopResources, Env) >= 0) {
        const std::vector<uint8_t> B = ValueBytes(Env, tiftag::PhotoshopResources);
        if (!B.empty()) P.IPTC_Info->LoadFromImageResources(B.data(), int32_t(B.size()));
    }
    // Annotations and the input profile of an earlier image do not survive into this one.
    if (TIFFFindTAG(tiftag::ImagingAnnot, Env) >= 0) {
        const std::vector<uint8_t> B = TIFFReadRawData(Env, tiftag::ImagingAnnot);
        TVLImagingAnnot& Annot = P.GetImagingAnnot();
        Annot.Clear();
        if (!B.empty()) Annot.LoadFromStandardBuffer(B.data(), int32_t(B.size()));
    } else if (P.ImagingAnnot) {
        P.ImagingAnnot->Clear();
    }
    if (TIFFFindTAG(tiftag::ICCProfile, Env) >= 0) {
        const std::vector<uint8_t> B = TIFFReadRawData(Env, tiftag::ICCProfile);
        P.GetInputICC().LoadFromBuffer(B.data(), int32_t(B.size()));
    } else if (P.InputICC) {
        P.InputICC->Clear();
    }
    P.XMP_Info.clear();
    if (const int32_t x = TIFFFindTAG(tiftag::XMP, Env); x >= 0) {
        const uint16_t Type = Env.Tags[size_t(x)].DataType;
        if (Type == ttByte || Type == ttUndefined) {
            const std::vector<uint8_t> B = TIFFReadRawData(Env, tiftag::XMP);
            P.XMP_Info.assign(B.begin(), B.end());
        }
    }
}

bool IsGrey(int32_t Photometric) { return Photometric == 0 || Photometric == 1; }

TVLPixelFormat PixelFormatOf(const TTIFFVars& V, bool Native) {
    const int32_t S = V.SamplesPerPixel, B = V.BitsPerSample, P = V.Photometric;
    if (S == 1 && B == 1 && P != 3) return vl1g;
    if (!Native) return vl24RGB;
    if (S == 1 && B == 8 && P == 3) return vl8p;
    if (S == 1 && B == 8 && IsGrey(P)) return vl8g;
    if (S == 1 && B == 16 && IsGrey(P)) return vl16g;
    if (S > 3 && B == 8 && P == 5) return vlCMYK;
    if (S == 4 && B == 16 && P == 5) return vlCMYK;
    if (S == 3 && B == 16 && P == 2) return vl48RGB;
    return vl24RGB;
}

bool IsOldJpeg(const TTIFFVars& V) { return (V.Compression == 6 || V.JPEGIFOffset != 0) && V.JPEGProc <= 1; }

// The alpha mask turned like the pixels, so the two stay aligned.
void OrientMask(TVLMask& Mask, int32_t Orientation) {
    if (Orientation < 2 || Orientation > 8 || Mask.Width() <= 0 || Mask.Height() <= 0 || Mask.BitsPerPixel() != 8)
        return;
    TVLBitmap Copy(Mask.Width(), Mask.Height(), vl8g);
    for (int32_t y = 0; y < Mask.Height(); ++y)
        std::memcpy(Copy.GetScanLine(y), Mask.GetScanLine(y), size_t(Mask.Width()));
    VLAdjustEXIFOrientation(Copy, Orientation);
    const bool Full = Mask.Full;
    Mask.AllocateBits(Copy.GetWidth(), Copy.GetHeight(), 8);
    for (int32_t y = 0; y < Copy.GetHeight(); ++y)
        std::memcpy(Mask.GetScanLine(y), Copy.GetScanLine(y), size_t(Copy.GetWidth()));
    Mask.Full = Full;
}

// The most pixels one byte of a page's data can give in its compression: generous bounds (a
// page cut short still loads), meant only to refuse sizes no data of that length could describe.
int64_t PagePixelsPerByte(const TTIFFVars& V) {
    const int64_t Bits = std::max<int64_t>(1, int64_t(std::max(1, V.BitsPerSample)) * std::max(1, V.SamplesPerPixel));
    auto FromBytes = [&](int64_t DecodedBytesPerByte) { return std::max<int64_t>(1, DecodedBytesPerByte * 8 / Bits); };
    switch (V.Compression) {
        case 1: return FromBytes(64);       // uncompressed: a page may be mostly missing
        case 32773: return FromBytes(128);  // PackBits: 2 bytes for a run of 128
        case 2:
        case 3:
        case 4:
        case 32771:  // fax codings: a row costs at least one bit
            return int64_t(std::max(1, V.ImageWidth)) * 8;
        case 6:
        case 7: return VLJpegMaxPixelsPerByte;
        default: return FromBytes(4096);  // LZW, Deflate and the rest
    }
}

// The bytes of the stream a page's picture is decoded from: the parts inside the stream of the
// strips or tiles of its table (of each its byte count's bytes; for a count of 0, or none, the bytes
// up to the page's next block or the end of the stream), each byte counted once however many
// blocks hold it, and an old-style JPEG page's interchange stream. Padding elsewhere in the file (a
// large profile or unknown tag) is none of them. -1 when the page has no table of blocks and no
// interchange stream: it is refused for that, not for its size.
int64_t PageDataBytes(const TTIFFEnv& Env, const TTIFFVars& V) {
    const bool Tiled = (V.TileWidth > 0 || V.TileLength > 0) && !V.TileOffsets.empty();
    const std::vector<uint32_t>& Offsets = Tiled ? V.TileOffsets : V.StripOffsets;
    const std::vector<uint32_t>& Counts = Tiled ? V.TileByteCounts : V.StripByteCounts;
    const bool Interchange = IsOldJpeg(V) && V.JPEGIFOffset != 0;
    if (Offsets.empty() && !Interchange) return -1;
    const int64_t Size = Env.Stream->Size();
    std::vector<int64_t> Starts;
    Starts.reserve(Offsets.size());
    for (const uint32_t Offset : Offsets) Starts.push_back(Env.StreamBase + int64_t(Offset));
    std::sort(Starts.begin(), Starts.end());
    std::vector<std::pair<int64_t, int64_t>> Spans;  // [start, end) inside the stream
    Spans.reserve(Offsets.size() + 1);
    const auto Add = [&](int64_t Start, int64_t End) {
        End = std::min(End, Size);
        if (Start >= 0 && Start < End) Spans.emplace_back(Start, End);
    };
    for (size_t i = 0; i < Offsets.size(); ++i) {
        const int64_t Start = Env.StreamBase + int64_t(Offsets[i]);
        if (i < Counts.size() && Counts[i] != 0) {
            Add(Start, Start + int64_t(Counts[i]));
            continue;
        }
        const auto Next = std::upper_bound(Starts.begin(), Starts.end(), Start);
        Add(Start, Next == Starts.end() ? Size : *Next);
    }
    if (Interchange) {
        const int64_t Start = Env.StreamBase + int64_t(V.JPEGIFOffset);
        Add(Start, V.JPEGIFLength != 0 ? Start + int64_t(V.JPEGIFLength) : Size);
    }
    std::sort(Spans.begin(), Spans.end());
    int64_t Bytes = 0, Reached = 0;
    for (const auto& [Start, End] : Spans) {
        const int64_t From = std::max(Start, Reached);
        if (End > From) Bytes += End - From;
        Reached = std::max(Reached, End);
    }
    return Bytes;
}

// Every sample of every pixel is decoded and buffered: a page may declare no more samples than its
// data (Available bytes, negative when not known) could describe (one sample of the page's bit
// depth a pixel, at the densest coding) nor more than the size guard's pixels at four samples each.
bool SamplesAllowed(const TTIFFVars& V, int64_t Available) {
    if (V.SamplesPerPixel > 0xFFFF) return false;  // a SHORT in every valid file
    const int64_t Samples = int64_t(V.ImageWidth) * V.ImageHeight * std::max(1, V.SamplesPerPixel);
    if (Samples > VLMaxImagePixels * 4) return false;
    if (Available < 0 || Samples == 0) return true;
    TTIFFVars OneSample = V;
    OneSample.SamplesPerPixel = 1;
    return Available > 0 && Samples / Available <= PagePixelsPerByte(OneSample);
}

// Bytes of the rows of a band of a page decoded in bands: a few hundred kilobytes stay in the
// processor's cache from the decoding to the sink.
constexpr int64_t kBandBytes = int64_t(256) << 10;

// Rows of a band of the page: a tile's height for tiled pages (the tiles of a row of tiles are
// decoded one after the other), else Wanted, or as many whole rows as kBandBytes holds.
int32_t BandRows(const TTIFFVars& V, TVLPixelFormat Format, int32_t Wanted) {
    const int32_t Height = std::max(V.ImageHeight, 1);
    if (V.TileWidth > 0 || V.TileLength > 0) return V.TileLength > 0 ? std::min(V.TileLength, Height) : Height;
    if (Wanted > 0) return std::min(Wanted, Height);
    const int64_t RowBytes = std::max<int64_t>((int64_t(V.ImageWidth) * VLPixelFormatBitCount[Format] + 7) / 8, 1);
    return int32_t(std::clamp<int64_t>(kBandBytes / RowBytes, 1, Height));
}

// Where a page decoded in bands goes: the sink, the rows of a band of strips (0: the reader's
// choice), and whether the rows came in the order of the bands.
struct TBands {
    TTIFFBandSink& Sink;
    int32_t StripRows = 0;
    bool InOrder = true;
};

// Why a page is refused before anything of it is allocated or decoded; empty when it is not.
std::string SizeRefusal(const TTIFFEnv& Env, const TTIFFVars& V, bool IsExifThumb) {
    if ((V.ImageWidth == 0 || V.ImageHeight == 0) && !IsExifThumb) return "page without a width or height";
    if (V.ImageWidth < 0 || V.ImageHeight < 0 || int64_t(V.ImageWidth) * V.ImageHeight > VLTIFFMaxPixels)
        return std::string("declared size ") + std::to_string(V.ImageWidth) + " x " + std::to_string(V.ImageHeight) +
               " exceeds the limit";
    // Declared sizes that the page's own data could not hold are refused before any allocation.
    const int64_t Available = Env.Stream != nullptr ? PageDataBytes(Env, V) : -1;
    if (Available == 0 && V.ImageWidth > 0 && V.ImageHeight > 0)
        return "the picture data of the TIFF page lie outside the file";
    if (V.ImageWidth > 0 && V.ImageHeight > 0 && Available >= 0 &&
        !VLImageSizeAllowed(V.ImageWidth, V.ImageHeight, Available, PagePixelsPerByte(V)))
        return VLImageSizeRefusal(V.ImageWidth, V.ImageHeight, Available, PagePixelsPerByte(V));
    if (!SamplesAllowed(V, Available)) return "declared samples per pixel exceed what the data could hold";
    if (V.Compression == 5 && V.LZWDecompFunc == nullptr) return "no LZW decoder available";
    if (IsExifThumb && (V.ImageWidth > VLTIFFMaxThumbnailSide || V.ImageHeight > VLTIFFMaxThumbnailSide))
        return std::string("declared thumbnail size ") + std::to_string(V.ImageWidth) + " x " +
               std::to_string(V.ImageHeight) + " exceeds the thumbnail limit";
    return {};
}

// Why a page of strips or tiles that passed SizeRefusal is refused before its data are decoded.
std::string TableRefusal(const TTIFFVars& V) {
    if (V.ImageWidth == 0 || V.ImageHeight == 0) return "page without a width or height";
    // A table that cannot be read (its values outside the file) is as missing as no table: a
    // tiled page takes its tiles from the tile table, or from a strip table when it has none.
    const bool Tiled = V.TileWidth > 0 || V.TileLength > 0;
    if (V.StripOffsets.empty() && (!Tiled || V.TileOffsets.empty()))
        return "the TIFF page holds no picture data (no strips or tiles)";
    return {};
}

// Decodes the page into Bitmap, whole, or with Bands a band at a time.
void Decode(TTIFFEnv& Env, TTIFFVars& V, TVLBitmap& Bitmap, TProgressRec& Progress,
            std::unique_ptr<TVLMask>& AlphaChannel, bool IgnoreAlpha, bool IsExifThumb, TBands* Bands) {
    if (const std::string Why = SizeRefusal(Env, V, IsExifThumb); !Why.empty()) return Progress.Abort(Why);
    V.IsExifThumbnail = IsExifThumb;

    const bool OldJpeg = IsOldJpeg(V);
    const bool Native = V.Params != nullptr && V.Params->IsNativePixelFormat;
    const TVLPixelFormat Format = PixelFormatOf(V, Native);
    // Whole pages are decoded into bitmaps of the page's size; old-style JPEG pages always are.
    const int32_t Rows = Bands != nullptr && !OldJpeg ? BandRows(V, Format, Bands->StripRows) : V.ImageHeight;
    const bool WantsAlpha = (V.SamplesPerPixel == 4 && V.ExtraSamples == 2) ||
                            (V.SamplesPerPixel == 2 && V.BitsPerSample == 8) ||
                            (V.SamplesPerPixel == 4 && V.Photometric == 2);
    if (!IgnoreAlpha && WantsAlpha && !AlphaChannel) AlphaChannel = std::make_unique<TVLMask>();
    if (!IgnoreAlpha && AlphaChannel && V.ImageWidth > 0 && V.ImageHeight > 0) {
        AlphaChannel->AllocateBits(V.ImageWidth, Rows, 8);
        AlphaChannel->Fill(255);
        V.Alpha = AlphaChannel.get();
    }

    TVLAccessScope Scope(Bitmap, {vldWrite});  // restored however decoding ends
    if (OldJpeg) {
        TIFFReadOldJpeg(Env, V, Bitmap, Progress);
        if (Bands != nullptr && !Progress.Aborted())
            Bands->Sink.Rows(Bitmap, V.Alpha, 0, std::max(Bitmap.GetHeight(), 0));
    } else {
        if (const std::string Why = TableRefusal(V); !Why.empty()) return Progress.Abort(Why);
        const bool Tiled = V.TileWidth > 0 || V.TileLength > 0;
        try {
            Bitmap.Allocate(V.ImageWidth, Rows, Format);
        } catch (const std::exception& e) {  // no storage for a page of that size
            return Progress.Abort(std::string("no memory for a page of ") + std::to_string(V.ImageWidth) + " x " +
                                  std::to_string(V.ImageHeight) + ": " + e.what());
        }
        if (Format == vl8p)
            for (size_t k = 0; k < V.ColorMap.size() && k < 256; ++k) Bitmap.SetPalette(int32_t(k), V.ColorMap[k]);
        {  // every byte of every row, the row padding too: strips that end early or layouts that
            // decode nothing leave black, never the memory's former content
            const int32_t RowLen = Bitmap.GetRowLen();
            for (int32_t y = 0; y < Bitmap.GetHeight(); ++y) std::memset(Bitmap.GetScanLine(y), 0, size_t(RowLen));
        }
        std::optional<TTIFFPageRows> Page;
        if (Bands != nullptr)
            Page.emplace(Bitmap, V.Alpha, V.ImageHeight, Bands->Sink);
        else
            Page.emplace(Bitmap);
        if (Tiled)
            TIFFReadTiles(Env, V, *Page, Progress);
        else
            TIFFReadStrips(Env, V, *Page, Progress);
        if (!Progress.Aborted()) Page->Finish();
        if (Bands != nullptr) Bands->InOrder = Page->InOrder();
    }
    if (Bands == nullptr && V.Params != nullptr && V.Params->TIFF_EnableAdjustOrientation && !Progress.Aborted()) {
        VLAdjustEXIFOrientation(Bitmap, V.Orientation);
        if (V.Alpha != nullptr) OrientMask(*V.Alpha, V.Orientation);
    }
    if (V.Params != nullptr && V.Params->InputICC) V.Params->InputICC->FreeTransform();
}

// Decodes the page reduced by Factor (TTIFFReducedPage) into Bitmap and its alpha channel, turned
// by the page's orientation when Params ask for it (which keep the page's own size). False when the
// page cannot be decoded in bands (its rows out of the order of its bands): nothing of it is kept.
bool DecodeReduced(TTIFFEnv& Env, TTIFFVars& V, TVLBitmap& Bitmap, TProgressRec& Progress,
                   std::unique_ptr<TVLMask>& AlphaChannel, bool IgnoreAlpha, int32_t Factor) {
    TTIFFReducedPage Reduced(V.ImageWidth, V.ImageHeight, Factor);
    TBands Bands{Reduced};
    TVLBitmap Band;
    std::unique_ptr<TVLMask> BandAlpha;
    Decode(Env, V, Band, Progress, BandAlpha, IgnoreAlpha, /*IsExifThumb=*/false, &Bands);
    V.Alpha = nullptr;
    if (!Bands.InOrder) return false;
    Bitmap.Assign(&Reduced.Picture());
    if (Reduced.Alpha() != nullptr && !IgnoreAlpha) {
        if (!AlphaChannel) AlphaChannel = std::make_unique<TVLMask>();
        AlphaChannel->Assign(Reduced.Alpha());
        V.Alpha = AlphaChannel.get();
    }
    if (V.Params != nullptr && V.Params->TIFF_EnableAdjustOrientation && !Progress.Aborted()) {
        VLAdjustEXIFOrientation(Bitmap, V.Orientation);
        if (V.Alpha != nullptr) OrientMask(*V.Alpha, V.Orientation);
    }
    return true;
}

// Loads the directory at Offset (from Env.StreamBase) into Env as the walk of the chain loads it
// when it reaches it (TIFFReadIFD), without walking the chain: Counted tells whether the walk
// counts it, its link to the next directory read. False when it has no entries to load.
bool LoadDirectoryAt(TTIFFEnv& Env, int64_t Offset, bool& Counted) {
    TIFFFreeTags(Env);
    Counted = false;
    const int64_t Size = Env.Stream->Size(), Pos = Env.StreamBase + Offset;
    auto ReadAt = [&](int64_t At, void* Out, int64_t Count) {
        return At >= 0 && Env.Stream->Seek(At, plat::soBeginning) == At && Env.Stream->Read(Out, Count) == Count;
    };
    uint8_t B[4];
    if (Offset == 0 || !ReadAt(Pos, B, 2)) return false;
    const uint16_t N = VLGetU16(B, Env.Intel);
    if (N == 0) return false;
    std::vector<uint8_t> Raw(size_t(N) * 12);
    if (!ReadAt(Pos + 2, Raw.data(), int64_t(Raw.size()))) return false;
    Env.Tags.resize(N);
    TVLByteReader Entries(Raw.data(), Raw.size(), Env.Intel);
    for (TTIFFTAG& E : Env.Tags) TIFFReadEntry(Entries, E);
    Env.NumTags = N;
    const int64_t EntriesEnd = Pos + 2 + 12 * int64_t(N);
    Counted = EntriesEnd < Size && ReadAt(EntriesEnd, B, 4);
    return true;
}

// The page's directory into Main: page Params' page of the chain from First, or with DirectoryAt
// (not negative) the one there. Answers the reason a picture cannot be had from it; empty when
// it can. NumPages receives the pages counted.
std::string LoadPage(TTIFFEnv& Main, uint32_t First, int64_t DirectoryAt, const TIOParamsVals* Params,
                     int32_t& NumPages) {
    NumPages = 0;
    if (DirectoryAt >= 0) {
        bool Counted = false;
        if (!LoadDirectoryAt(Main, DirectoryAt, Counted))
            return "the TIFF image directory of the page cannot be read (cut short or outside the file)";
        NumPages = Counted ? 1 : 0;
        return Counted ? std::string() : "the TIFF image directory of the page is cut short";
    }
    if (First == 0) return "the TIFF file has no image directory";
    const int32_t Page = Params ? Params->TIFF_ImageIndex : -1;
    if (!TIFFReadIFD(Page, First, Main, NumPages))
        return "the TIFF image directory of the page cannot be read (cut short or outside the file)";
    // The walk counts a directory once its link to the next one was read: one that is not counted
    // ends inside the file's last bytes.
    if (std::max(Page, 0) >= NumPages) return "the TIFF image directory of the page is cut short";
    return {};
}

// TIFFReadStream, and with Bands the page decoded in bands (the one at DirectoryAt when that is not
// negative).
void ReadStream(TVLBitmap* Bitmap, plat::TStream& Stream, int32_t& NumPages, TIOParamsVals* Params,
                TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& AlphaChannel, bool TranslateBase,
                bool IgnoreAlpha, bool IsExifThumb, TBands* Bands, int64_t DirectoryAt = -1) {
    NumPages = 0;
    const int64_t Base = TranslateBase ? Stream.Position() : 0;
    uint8_t H[8];
    if (Stream.Read(H, 8) != 8) return Progress.Abort("header shorter than 8 bytes");
    const bool Intel = H[0] == 'I' && H[1] == 'I';
    if (!Intel && !(H[0] == 'M' && H[1] == 'M')) return Progress.Abort("not a TIFF byte-order mark");
    if (IsBigTiff(H, Intel)) return Progress.Abort(kBigTiffRefusal);
    const uint32_t First = VLGetU32(H + 4, Intel);
    // A picture is wanted: a page whose directory is missing or cut short has none to give.
    const bool Decodes = !Preview && Bitmap != nullptr;

    TTIFFEnv Main;
    Main.Intel = Intel;
    Main.Stream = &Stream;
    Main.StreamBase = Base;
    if (const std::string Why = LoadPage(Main, First, DirectoryAt, Params, NumPages); !Why.empty()) {
        // A page loaded but not counted still gives its parameters.
        if (Decodes) return Progress.Abort(Why);
        if (Main.Tags.empty()) return;
    }

    TTIFFEnv Exif, GPS;
    const bool HasExif = LoadSubIFD(Main, tiftag::ExifIFD, Exif);
    LoadSubIFD(Main, tiftag::GPSIFD, GPS);

    TTIFFVars V;
    V.Intel = Intel;
    V.Params = Params;
    V.NoAlpha = IgnoreAlpha;
    if (!ReadLayout(Main, V)) return Progress.Abort("samples of different bit counts");

    // The size a preview asks for (JPEG_Scale ioJPEG_AUTOCALC), before the record takes the page's.
    const bool Fit = Params != nullptr && Params->JPEG_Scale == ioJPEG_AUTOCALC && !IsExifThumb && Bands == nullptr;
    const int32_t WantedWidth = Fit ? Params->Width : 0, WantedHeight = Fit ? Params->Height : 0;
    if (Params) {
        FillMainFields(Main, V, NumPages, HasExif, *Params);
        if (HasExif) Params->EXIF_HasEXIF = true;
        // Absent sub-directories leave empty environments: every field reads its absent value.
        VLReadExifFields(Main, Exif, GPS, *Params);
        TIFFReadMakerNote(Exif, tiftag::MakerNote, *Params->EXIF_MakerNote);
        V.LZWDecompFunc = Params->TIFF_LZWDecompFunc ? Params->TIFF_LZWDecompFunc : DefTIFF_LZWDECOMPFUNC;
    } else {
        V.LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    }
    if (Preview || Bitmap == nullptr) return;
    // A preview of a page many times its size is decoded reduced: only a band of the page is held.
    const int32_t Factor = TIFFReductionFactor(V.ImageWidth, V.ImageHeight, WantedWidth, WantedHeight);
    const bool Native = Params != nullptr && Params->IsNativePixelFormat;
    if (Factor > 1 && !IsOldJpeg(V) && TIFFReducible(PixelFormatOf(V, Native)) &&
        SizeRefusal(Main, V, IsExifThumb).empty() &&
        DecodeReduced(Main, V, *Bitmap, Progress, AlphaChannel, IgnoreAlpha, Factor))
        return;
    if (Progress.Aborted()) return;
    Decode(Main, V, *Bitmap, Progress, AlphaChannel, IgnoreAlpha, IsExifThumb, Bands);
}

}  // namespace

void TIFFReadStream(TVLBitmap* Bitmap, plat::TStream& Stream, int32_t& NumPages, TIOParamsVals* Params,
                    TProgressRec& Progress, bool Preview, std::unique_ptr<TVLMask>& AlphaChannel, bool TranslateBase,
                    bool IgnoreAlpha, bool IsExifThumb) {
    ReadStream(Bitmap, Stream, NumPages, Params, Progress, Preview, AlphaChannel, TranslateBase, IgnoreAlpha,
               IsExifThumb, nullptr);
}

bool TIFFReadStreamInBands(TVLBitmap& Band, plat::TStream& Stream, TIOParamsVals& Params, TProgressRec& Progress,
                           std::unique_ptr<TVLMask>& Alpha, TTIFFBandSink& Sink, int32_t StripBandRows,
                           int64_t DirectoryAt) {
    TBands Bands{Sink, StripBandRows};
    int32_t Pages = 0;
    Stream.SetPosition(0);
    ReadStream(&Band, Stream, Pages, &Params, Progress, /*Preview=*/false, Alpha, /*TranslateBase=*/false,
               /*IgnoreAlpha=*/false, /*IsExifThumb=*/false, &Bands, DirectoryAt);
    return Bands.InOrder;
}

void TIFFPlanPage(plat::TStream& Stream, int64_t DirectoryAt, TTIFFPagePlan& Plan) {
    Plan = TTIFFPagePlan();
    uint8_t H[8];
    Stream.SetPosition(0);
    if (Stream.Read(H, 8) != 8) {
        Plan.Refusal = "header shorter than 8 bytes";
        return;
    }
    const bool Intel = H[0] == 'I' && H[1] == 'I';
    if (!Intel && !(H[0] == 'M' && H[1] == 'M')) {
        Plan.Refusal = "not a TIFF byte-order mark";
        return;
    }
    if (IsBigTiff(H, Intel)) {
        Plan.Refusal = kBigTiffRefusal;
        return;
    }
    TTIFFEnv Main;
    Main.Intel = Intel;
    Main.Stream = &Stream;
    int32_t Pages = 0;
    if (Plan.Refusal = LoadPage(Main, 0, DirectoryAt, nullptr, Pages); !Plan.Refusal.empty()) return;
    TTIFFVars& V = Plan.Vars;
    V.Intel = Intel;
    V.LZWDecompFunc = DefTIFF_LZWDECOMPFUNC;
    if (!ReadLayout(Main, V)) {
        Plan.Refusal = "samples of different bit counts";
        return;
    }
    Plan.OldJpeg = IsOldJpeg(V);
    Plan.Refusal = SizeRefusal(Main, V, /*IsExifThumb=*/false);
    if (Plan.Refusal.empty() && !Plan.OldJpeg) Plan.Refusal = TableRefusal(V);
}

}  // namespace velbrin
