#include "imaging/formats/jpeg2000/j2kcodec.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlimagesize.h"
#include "imaging/core/vlview.h"
#include "imaging/formats/jpeg2000/j2ksiz.h"
#include "imaging/formats/jpeg2000/j2kstream.h"

namespace velbrin {

namespace {

struct TCodecDeleter {
    void operator()(opj_codec_t* Codec) const { opj_destroy_codec(Codec); }
};
struct TImageDeleter {
    void operator()(opj_image_t* Image) const { opj_image_destroy(Image); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

// Reads Count bytes at the position and puts the position back (also when reading fails).
bool PeekEquals(plat::TStream& Stream, const uint8_t* Expected, int64_t Count) {
    const int64_t Start = Stream.Position();
    uint8_t Head[12];
    int64_t Got = 0;
    try {
        Got = Stream.Read(Head, Count);
    } catch (...) {
        Got = 0;
    }
    Stream.SetPosition(Start);
    return Got == Count && std::memcmp(Head, Expected, static_cast<size_t>(Count)) == 0;
}

// The chroma tables of the YCbCr to RGB conversion, indexed by the chroma byte (d = i - 128).
struct TYCbCrTables {
    std::array<int32_t, 256> RedFromCr, BlueFromCb, GreenFromCr, GreenFromCb;
    TYCbCrTables() {
        const float R = 0.299f, G = 0.587f, B = 0.114f;
        for (int32_t i = 0; i < 256; ++i) {
            const float d = static_cast<float>(i - 128);
            RedFromCr[i] = static_cast<int32_t>(std::nearbyint((2 - 2 * R) * d));
            BlueFromCb[i] = static_cast<int32_t>(std::nearbyint((2 - 2 * B) * d));
            GreenFromCr[i] = static_cast<int32_t>(std::nearbyint(-(R * (2 - 2 * R) / G) * d));
            GreenFromCb[i] = static_cast<int32_t>(std::nearbyint(-(B * (2 - 2 * B) / G) * d));
        }
    }
};
const TYCbCrTables& YCbCr() {
    static const TYCbCrTables Tables;
    return Tables;
}

uint8_t Limit(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

enum class TJ2KSpace { Grey, RGB, YCbCr, Unsupported };

// The colour space the reader converts from: the file's declared colour space when it gives grey,
// sRGB or sYCC; by the component count (fewer than 3 grey, else RGB) when it gives none.
TJ2KSpace SpaceOf(const opj_image_t& Image) {
    switch (Image.color_space) {
        case OPJ_CLRSPC_GRAY: return TJ2KSpace::Grey;
        case OPJ_CLRSPC_SRGB: return Image.numcomps >= 3 ? TJ2KSpace::RGB : TJ2KSpace::Grey;
        case OPJ_CLRSPC_SYCC: return Image.numcomps >= 3 ? TJ2KSpace::YCbCr : TJ2KSpace::Grey;
        case OPJ_CLRSPC_UNKNOWN:
        case OPJ_CLRSPC_UNSPECIFIED: return Image.numcomps >= 3 ? TJ2KSpace::RGB : TJ2KSpace::Grey;
        default: return TJ2KSpace::Unsupported;
    }
}

// Pixels a byte of the stream may stand for. A codestream has no sound bound (one empty packet
// can stand for a whole precinct of 2^15 x 2^15 samples); a tiled blank picture takes some
// twenty bytes for each tile of a megapixel, which this stays above.
constexpr int64_t kMaxPixelsPerByte = int64_t(1) << 16;

// A coordinate of the reference grid at resolution level Reduce (each level halves the grid,
// rounding up, as the decoder does).
int64_t AtLevel(int64_t Coordinate, uint32_t Reduce) { return (Coordinate + (int64_t(1) << Reduce) - 1) >> Reduce; }

// The picture's width and height at resolution level Reduce.
int64_t WidthAtLevel(const opj_image_t& Image, uint32_t Reduce) {
    return AtLevel(Image.x1, Reduce) - AtLevel(Image.x0, Reduce);
}
int64_t HeightAtLevel(const opj_image_t& Image, uint32_t Reduce) {
    return AtLevel(Image.y1, Reduce) - AtLevel(Image.y0, Reduce);
}

// The most a picture asked for at a given size (a preview) may cost the decoder and the bitmap:
// a picture of no resolution level small enough to stay below it is shown only when asked whole.
constexpr int64_t kMaxFittedBytes = int64_t(256) << 20;

// The stream size the density rule (kMaxPixelsPerByte) is to weigh for a picture of Width x Height
// pixels of Components components: -1, no density test, when decoding it whole costs no more
// than kMaxFittedBytes (the decoder's 32-bit samples and the bitmap's three bytes a pixel). The
// rule is there so that a few bytes cannot make the library reserve gigabytes; a flat picture
// of a few megapixels may honestly take a few hundred bytes (one empty packet stands for a whole
// precinct), and decoding it is bounded anyway. A larger declaration still has to be backed by
// its data.
int64_t DensityTestedBytes(int64_t Width, int64_t Height, int64_t Components, int64_t StreamSize) {
    if (Width <= 0 || Height <= 0 || Components <= 0 || Width > VLMaxImageSide || Height > VLMaxImageSide)
        return StreamSize;
    return Width * Height <= kMaxFittedBytes / (4 * Components + 3) ? -1 : StreamSize;
}

// The image's geometry at resolution level Reduce and the fields of Params; the reason of the
// refusal when the image cannot be read, or when StreamSize bytes (when not negative) cannot
// honestly hold it, else empty.
std::string FillParams(const opj_image_t& Image, TJ2KSpace Space, int64_t StreamSize, TIOParamsVals& Params,
                       uint32_t Reduce = 0) {
    if (Space == TJ2KSpace::Unsupported || Image.numcomps < 1 || Image.comps == nullptr)
        return "unsupported colour components";
    if (Image.x1 <= Image.x0 || Image.y1 <= Image.y0) return "empty picture area";
    const int64_t Width = WidthAtLevel(Image, Reduce), Height = HeightAtLevel(Image, Reduce);
    const int64_t Full = int64_t(WidthAtLevel(Image, 0)), FullHeight = int64_t(HeightAtLevel(Image, 0));
    const int64_t Tested = DensityTestedBytes(Full, FullHeight, int64_t(Image.numcomps), StreamSize);
    if (std::string Refusal = VLImageSizeRefusal(Width, Height, Tested, kMaxPixelsPerByte); !Refusal.empty())
        return Refusal;
    const uint32_t Used = Space == TJ2KSpace::Grey ? 1 : 3;
    for (uint32_t c = 0; c < Used; ++c) {
        const opj_image_comp_t& Comp = Image.comps[c];
        if (Comp.prec < 1 || Comp.prec > 31 || Comp.dx < 1 || Comp.dy < 1)
            return "component " + std::to_string(c) + " has an invalid precision or sampling";
    }
    Params.Width = static_cast<int32_t>(Width);
    Params.Height = static_cast<int32_t>(Height);
    Params.BitsPerSample = static_cast<int32_t>(Image.comps[0].prec);
    Params.SamplesPerPixel = Space == TJ2KSpace::Grey ? 1 : 3;
    Params.SetDpiX(gDefaultDPIX);
    Params.SetDpiY(gDefaultDPIY);
    Params.ColorMap.clear();
    Params.ColorMapCount = 0;
    return std::string();
}

// One component as the converter reads it: for every image column and row the index of the
// sample that covers it, and the shift that brings a sample to 8 bits.
struct TComponentView {
    const OPJ_INT32* Data = nullptr;
    uint32_t Width = 0;
    std::vector<int32_t> Columns;  // per image column
    std::vector<int64_t> Rows;     // per image row: offset of the row in Data
    int32_t Offset = 0;            // added to signed samples
    int32_t Max = 0;               // largest unsigned sample
    int32_t Precision = 8;

    // The top 8 bits of the sample under image pixel (x, y); a narrower sample is scaled up.
    uint8_t Sample(int32_t x, int64_t RowOffset) const {
        int64_t v = int64_t(Data[RowOffset + Columns[x]]) + Offset;
        v = v < 0 ? 0 : (v > Max ? Max : v);
        return static_cast<uint8_t>((static_cast<uint32_t>(v) << (32 - Precision)) >> 24);
    }
};

// The view of a component decoded at resolution level Reduce, for the picture at that level
// (Width x Height).
bool MakeView(const opj_image_t& Image, uint32_t Index, uint32_t Reduce, int32_t Width, int32_t Height,
              TComponentView& View) {
    const opj_image_comp_t& Comp = Image.comps[Index];
    if (Comp.data == nullptr || Comp.w == 0 || Comp.h == 0) return false;
    View.Data = Comp.data;
    View.Width = Comp.w;
    View.Precision = static_cast<int32_t>(Comp.prec);
    View.Max = static_cast<int32_t>((uint32_t(1) << Comp.prec) - 1);
    View.Offset = Comp.sgnd ? static_cast<int32_t>(uint32_t(1) << (Comp.prec - 1)) : 0;
    // A sample i of the component lies at position (x0 + i) * dx of the grid at that level, where
    // the component's origin x0 is its full-size origin, ceil(X0 / dx), reduced like the grid.
    const int64_t X0 = AtLevel(Image.x0, Reduce), Y0 = AtLevel(Image.y0, Reduce);
    const int64_t CompX0 = AtLevel((int64_t(Image.x0) + Comp.dx - 1) / Comp.dx, Reduce);
    const int64_t CompY0 = AtLevel((int64_t(Image.y0) + Comp.dy - 1) / Comp.dy, Reduce);
    View.Columns.resize(static_cast<size_t>(Width));
    for (int32_t x = 0; x < Width; ++x) {
        const int64_t Col = (X0 + x) / Comp.dx - CompX0;
        View.Columns[size_t(x)] = (Col < 0 || Col >= int64_t(Comp.w)) ? 0 : static_cast<int32_t>(Col);
    }
    View.Rows.resize(static_cast<size_t>(Height));
    for (int32_t y = 0; y < Height; ++y) {
        const int64_t Row = (Y0 + y) / Comp.dy - CompY0;
        View.Rows[size_t(y)] = ((Row < 0 || Row >= int64_t(Comp.h)) ? 0 : Row) * int64_t(Comp.w);
    }
    return true;
}

// The resolution level to decode: 0 (the full picture) unless the caller asks for a picture of a
// given size (JPEG_Scale ioJPEG_AUTOCALC with the wanted Width and Height, as the previews and
// thumbnails ask the JPEG reader), then the smallest of the Levels the stream has (in every
// component) that still covers that size.
uint32_t FittingLevel(const opj_image_t& Image, uint32_t Levels, int32_t WantedWidth, int32_t WantedHeight) {
    uint32_t Reduce = 0;
    while (Reduce + 1 < Levels && WidthAtLevel(Image, Reduce + 1) >= WantedWidth &&
           HeightAtLevel(Image, Reduce + 1) >= WantedHeight)
        ++Reduce;
    return Reduce;
}

// The resolution levels every component of the stream's main header has (1: the full size only).
uint32_t LevelsOf(opj_codec_t* Codec) {
    opj_codestream_info_v2_t* Info = opj_get_cstr_info(Codec);
    uint32_t Levels = 1;
    if (Info && Info->m_default_tile_info.tccp_info && Info->nbcomps > 0) {
        Levels = Info->m_default_tile_info.tccp_info[0].numresolutions;
        for (uint32_t c = 1; c < Info->nbcomps; ++c)
            Levels = std::min(Levels, Info->m_default_tile_info.tccp_info[c].numresolutions);
    }
    opj_destroy_cstr_info(&Info);
    return std::max<uint32_t>(Levels, 1);
}

void Report(TProgressRec& Progress, int32_t Row, int32_t Height) {
    if (Progress.ProgressEvent)
        Progress.ProgressEvent(Progress.Sender, static_cast<int32_t>(int64_t(Row) * 100 / Height));
}

}  // namespace

bool J2KTryStreamJP2(plat::TStream& Stream) {
    static const uint8_t Signature[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    return PeekEquals(Stream, Signature, 12);
}

bool J2KTryStreamJ2K(plat::TStream& Stream) {
    static const uint8_t Markers[4] = {0xFF, 0x4F, 0xFF, 0x51};
    return PeekEquals(Stream, Markers, 4);
}

void J2KReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                   bool Preview) {
    OPJ_CODEC_FORMAT Format;
    if (J2KTryStreamJP2(Stream))
        Format = OPJ_CODEC_JP2;
    else if (J2KTryStreamJ2K(Stream))
        Format = OPJ_CODEC_J2K;
    else {
        Progress.Abort("no JPEG 2000 signature");
        return;
    }
    const int64_t StreamSize = Stream.Size() - Stream.Position();
    // The size asked for, before the record takes the picture's.
    const bool Fit = Params.JPEG_Scale == ioJPEG_AUTOCALC && Params.Width > 0 && Params.Height > 0;
    const int32_t WantedWidth = Params.Width, WantedHeight = Params.Height;
    // The decoder's header read builds state for every tile and component the header declares:
    // a declaration beyond what the library reads or the data can hold is refused before it.
    TJ2KSiz Siz;
    std::string SizRefusal = J2KReadSiz(Stream, Format == OPJ_CODEC_JP2, Siz);
    if (SizRefusal.empty())
        SizRefusal = J2KSizRefusal(Siz,
                                   DensityTestedBytes(int64_t(Siz.Xsiz) - Siz.XOsiz, int64_t(Siz.Ysiz) - Siz.YOsiz,
                                                      int64_t(Siz.Csiz), StreamSize),
                                   kMaxPixelsPerByte);
    if (!SizRefusal.empty()) {
        Progress.Abort(SizRefusal);
        return;
    }
    TJ2KStreamBridge Bridge(Stream, true);
    TCodecPtr Codec(opj_create_decompress(Format));
    std::string Error;
    J2KQuietCodec(Codec.get(), &Error);
    opj_dparameters_t Settings;
    opj_set_default_decoder_parameters(&Settings);
    opj_image_t* Header = nullptr;
    const bool HeaderRead =
        opj_setup_decoder(Codec.get(), &Settings) && opj_read_header(Bridge.Handle(), Codec.get(), &Header);
    TImagePtr Image(Header);
    if (!HeaderRead || !Image) {
        Progress.Abort(Error.empty() ? "unreadable JPEG 2000 header" : Error);
        return;
    }
    if (const std::string Refusal = FillParams(*Image, SpaceOf(*Image), StreamSize, Params); !Refusal.empty()) {
        Progress.Abort(Refusal);
        return;
    }
    if (Preview) return;

    // Only the components the picture is made of are decoded. The decoder skips a JP2 file's
    // palette and channel definitions and the codestream's colour transform for a subset, so
    // only a bare codestream without that transform is narrowed.
    const uint32_t Wanted = SpaceOf(*Image) == TJ2KSpace::Grey ? 1 : 3;
    bool Transform = true;
    if (Format == OPJ_CODEC_J2K && Image->numcomps > Wanted) {
        opj_codestream_info_v2_t* Info = opj_get_cstr_info(Codec.get());
        Transform = Info == nullptr || Info->m_default_tile_info.mct != 0;
        opj_destroy_cstr_info(&Info);
    }
    if (!Transform) {
        const OPJ_UINT32 Indices[3] = {0, 1, 2};
        if (!opj_set_decoded_components(Codec.get(), Wanted, Indices, OPJ_FALSE)) {
            Progress.Abort(Error.empty() ? "the colour components cannot be selected" : Error);
            return;
        }
    }

    // A picture asked for at a given size is decoded at the resolution level that fits it: the
    // decoder then makes nothing of the finer levels.
    const uint32_t Reduce = Fit ? FittingLevel(*Image, LevelsOf(Codec.get()), WantedWidth, WantedHeight) : 0;
    if (Fit) {
        const int64_t Pixels = WidthAtLevel(*Image, Reduce) * HeightAtLevel(*Image, Reduce);
        // The decoder's 32-bit samples of each component decoded, and the bitmap's three bytes.
        const int64_t Components = Transform ? int64_t(Image->numcomps) : int64_t(Wanted);
        if (Pixels > kMaxFittedBytes / (4 * Components + 3)) {
            Progress.Abort("the picture has no resolution level small enough to be shown reduced (its smallest is " +
                           std::to_string(WidthAtLevel(*Image, Reduce)) + " x " +
                           std::to_string(HeightAtLevel(*Image, Reduce)) + "); it is decoded whole only when asked");
            return;
        }
    }
    if (Reduce > 0 && !opj_set_decoded_resolution_factor(Codec.get(), Reduce)) {
        Progress.Abort(Error.empty() ? "the resolution level cannot be chosen" : Error);
        return;
    }

    if (!opj_decode(Codec.get(), Bridge.Handle(), Image.get()) || !opj_end_decompress(Codec.get(), Bridge.Handle())) {
        Progress.Abort(!Bridge.StreamFailure().empty() ? Bridge.StreamFailure()
                       : Error.empty()                 ? "undecodable JPEG 2000 data"
                                                       : Error);
        return;
    }
    // A palette or a channel definition of a JP2 file changes the components while decoding.
    const TJ2KSpace Space = SpaceOf(*Image);
    if (const std::string Refusal = FillParams(*Image, Space, StreamSize, Params, Reduce); !Refusal.empty()) {
        Progress.Abort(Refusal);
        return;
    }
    const int32_t Width = Params.Width, Height = Params.Height;
    const uint32_t Used = Space == TJ2KSpace::Grey ? 1 : 3;
    std::array<TComponentView, 3> Views;
    for (uint32_t c = 0; c < Used; ++c)
        if (!MakeView(*Image, c, Reduce, Width, Height, Views[c])) {
            Progress.Abort("component " + std::to_string(c) + " does not cover the picture");
            return;
        }

    const bool BlackWhite = Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1;
    Bitmap.Allocate(Width, Height, BlackWhite ? vl1g : vl24RGB);
    const TYCbCrTables& Tables = YCbCr();
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* Row = Bitmap.GetScanLine(y);
        switch (Space) {
            case TJ2KSpace::RGB: {
                const int64_t r0 = Views[0].Rows[size_t(y)], r1 = Views[1].Rows[size_t(y)],
                              r2 = Views[2].Rows[size_t(y)];
                for (int32_t x = 0; x < Width; ++x, Row += 3) {
                    Row[2] = Views[0].Sample(x, r0);
                    Row[1] = Views[1].Sample(x, r1);
                    Row[0] = Views[2].Sample(x, r2);
                }
                break;
            }
            case TJ2KSpace::YCbCr: {
                const int64_t r0 = Views[0].Rows[size_t(y)], r1 = Views[1].Rows[size_t(y)],
                              r2 = Views[2].Rows[size_t(y)];
                for (int32_t x = 0; x < Width; ++x, Row += 3) {
                    const int32_t Y = Views[0].Sample(x, r0);
                    const uint8_t Cb = Views[1].Sample(x, r1), Cr = Views[2].Sample(x, r2);
                    Row[2] = Limit(Y + Tables.RedFromCr[Cr]);
                    Row[1] = Limit(Y + Tables.GreenFromCb[Cb] + Tables.GreenFromCr[Cr]);
                    Row[0] = Limit(Y + Tables.BlueFromCb[Cb]);
                }
                break;
            }
            default: {
                const int64_t r0 = Views[0].Rows[size_t(y)];
                if (BlackWhite) {
                    std::memset(Row, 0, static_cast<size_t>((Width + 7) / 8));
                    for (int32_t x = 0; x < Width; ++x)
                        if (Views[0].Sample(x, r0) != 0) Row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                } else {
                    for (int32_t x = 0; x < Width; ++x, Row += 3) Row[0] = Row[1] = Row[2] = Views[0].Sample(x, r0);
                }
                break;
            }
        }
        Report(Progress, y, Height);
        if (Progress.Aborted()) return;
    }
}

void J2KWriteStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                    int32_t FormatId) {
    if ((FormatId != VLJ2KFormatJP2 && FormatId != VLJ2KFormatCodeStream) || Bitmap.IsEmpty()) {
        Progress.Abort(Bitmap.IsEmpty() ? "no picture to save" : "unknown JPEG 2000 variant");
        return;
    }
    // Formats other than vl24RGB and vl1g are written from a converted copy.
    TVLBitmap* Source = &Bitmap;
    std::unique_ptr<TVLBitmap> Copy;
    if (Bitmap.PixelFormat() != vl24RGB && Bitmap.PixelFormat() != vl1g) {
        Copy = std::make_unique<TVLBitmap>();
        Copy->Assign(&Bitmap);
        Copy->ConvertToPixelFormat(vl24RGB);
        Source = Copy.get();
    }
    const bool BlackWhite = Source->PixelFormat() == vl1g;
    if (BlackWhite) {
        Params.BitsPerSample = 1;
        Params.J2000_ColorSpace = ioJ2000_GRAYLEV;
    }
    const int32_t Bits = Params.BitsPerSample;
    if (Bits < 1 || Bits > 16 || Params.J2000_ColorSpace > ioJ2000_YCbCr) {
        Progress.Abort(Bits < 1 || Bits > 16 ? "bits per sample " + std::to_string(Bits) + " cannot be written"
                                             : std::string("unknown colour space"));
        return;
    }
    const int32_t Width = Source->GetWidth(), Height = Source->GetHeight();
    const bool Grey = Params.J2000_ColorSpace == ioJ2000_GRAYLEV;
    const uint32_t Count = Grey ? 1 : 3;
    std::array<opj_image_cmptparm_t, 3> Parms{};
    for (uint32_t c = 0; c < Count; ++c) {
        Parms[c].dx = Parms[c].dy = 1;
        Parms[c].w = static_cast<OPJ_UINT32>(Width);
        Parms[c].h = static_cast<OPJ_UINT32>(Height);
        Parms[c].prec = static_cast<OPJ_UINT32>(Bits);
        Parms[c].sgnd = 0;
    }
    TImagePtr Image(opj_image_create(Count, Parms.data(), Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!Image) {
        Progress.Abort("no memory for the JPEG 2000 image");
        return;
    }
    Image->x0 = Image->y0 = 0;
    Image->x1 = static_cast<OPJ_UINT32>(Width);
    Image->y1 = static_cast<OPJ_UINT32>(Height);

    const int32_t Max = (1 << Bits) - 1;
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* Row = Source->GetScanLine(y);
        const size_t At = size_t(y) * size_t(Width);
        if (BlackWhite) {
            for (int32_t x = 0; x < Width; ++x)
                Image->comps[0].data[At + size_t(x)] = (Row[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (Grey) {
            for (int32_t x = 0; x < Width; ++x, Row += 3) {
                const int32_t Level =
                    (Row[2] * gRedToGrayCoef + Row[1] * gGreenToGrayCoef + Row[0] * gBlueToGrayCoef) / 100;
                Image->comps[0].data[At + size_t(x)] = std::min(Level, 255) * Max / 255;
            }
        } else {
            for (int32_t x = 0; x < Width; ++x, Row += 3) {
                Image->comps[0].data[At + size_t(x)] = Row[2] * Max / 255;
                Image->comps[1].data[At + size_t(x)] = Row[1] * Max / 255;
                Image->comps[2].data[At + size_t(x)] = Row[0] * Max / 255;
            }
        }
        Report(Progress, y, Height);
        if (Progress.Aborted()) return;
    }

    opj_cparameters_t Settings;
    opj_set_default_encoder_parameters(&Settings);
    Settings.tcp_numlayers = 1;
    Settings.cp_disto_alloc = 1;
    // The rate is the share of the raw size to keep; 1 or more codes losslessly.
    const double Rate = Params.J2000_Rate;
    Settings.tcp_rates[0] = (Rate >= 1.0 || Rate <= 0.0) ? 0.0f : static_cast<float>(1.0 / Rate);
    Settings.prog_order = Params.J2000_ScalableBy == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
    Settings.tcp_mct = Count == 3 ? 1 : 0;
    Settings.irreversible = 0;
    // Every resolution level needs at least one sample on each side.
    const int32_t Side = std::min(Width, Height);
    while (Settings.numresolution > 1 && (Side >> (Settings.numresolution - 1)) == 0) --Settings.numresolution;

    TCodecPtr Codec(opj_create_compress(FormatId == VLJ2KFormatJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    std::string Error;
    J2KQuietCodec(Codec.get(), &Error);
    TJ2KStreamBridge Bridge(Stream, false);
    const bool Done = opj_setup_encoder(Codec.get(), &Settings, Image.get()) &&
                      opj_start_compress(Codec.get(), Image.get(), Bridge.Handle()) &&
                      opj_encode(Codec.get(), Bridge.Handle()) && opj_end_compress(Codec.get(), Bridge.Handle());
    if (Bridge.WriteFailed())
        Progress.Abort(Bridge.StreamFailure().empty() ? "the stream could not be written" : Bridge.StreamFailure());
    else if (!Done)
        Progress.Abort(Error.empty() ? "JPEG 2000 coding failed" : Error);
}

}  // namespace velbrin
