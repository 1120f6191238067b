// The stored form of the parameter record. One walk over the fields serves both directions, so the
// order written is the order read; each field group carries the first version that holds it.
#include <algorithm>
#include <cstring>

#include "imaging/core/vlbytes.h"
#include "imaging/core/vlstreamutils.h"
#include "imaging/metadata/vlicc.h"
#include "imaging/metadata/vlimagingannot.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "imaging/metadata/vlmarkerlist.h"
#include "platform/rtl/safefile.h"

namespace velbrin {

namespace {

class TParamsWriter {
public:
    static constexpr bool Loading = false;
    explicit TParamsWriter(plat::TStream& S) : FStream(S) {}
    int32_t Version = TIOParamsVals::kStreamVersion;

    void Bytes(const void* Data, int64_t Count) {
        if (FStream.Write(Data, Count) != Count) throw plat::EWriteError(plat::SWriteError);
    }
    void I32(int32_t& V) {
        uint8_t B[4];
        VLPutLE32(B, uint32_t(V));
        Bytes(B, 4);
    }
    void Bool(bool& V) {
        const uint8_t B = V ? 1 : 0;
        Bytes(&B, 1);
    }
    template <typename E>
    void Enum(E& V, uint8_t /*Max*/) {
        const uint8_t B = uint8_t(V);
        Bytes(&B, 1);
    }
    void Rgb(TRGB& C) {
        const uint8_t B[3] = {C.b, C.g, C.r};
        Bytes(B, 3);
    }
    void Dbl(double& D) {
        uint64_t U;
        std::memcpy(&U, &D, 8);
        uint8_t B[8];
        VLPutU64(B, U, /*LittleEndian=*/true);
        Bytes(B, 8);
    }
    void Skip(int64_t Count) {
        const uint8_t Zeros[8] = {};
        Bytes(Zeros, Count);
    }
    void Str(std::string& S) { SaveStringToStream(FStream, S); }
    void List(plat::TStringList& L) { SaveStringListToStream(FStream, L); }
    void ColorMap(TIOParamsVals& P) {
        I32(P.ColorMapCount);
        for (int32_t i = 0; i < P.ColorMapCount; ++i) {
            TRGB C = size_t(i) < P.ColorMap.size() ? P.ColorMap[size_t(i)] : TRGB{0, 0, 0};
            Rgb(C);
        }
    }
    void Markers(TVLMarkerList& L) { L.SaveToStream(FStream); }
    void Iptc(TVLIPTCInfoList& L) { L.SaveToStream(FStream); }
    void Profile(TVLICC& Icc) { Icc.SaveToStream(FStream, false); }

private:
    plat::TStream& FStream;
};

class TParamsReader {
public:
    static constexpr bool Loading = true;
    explicit TParamsReader(plat::TStream& S) : FStream(S) {}
    int32_t Version = 0;

    void Bytes(void* Data, int64_t Count) {
        if (FStream.Read(Data, Count) != Count) throw plat::EReadError("The stored parameters end early");
    }
    int64_t Remaining() { return FStream.Size() - FStream.Position(); }
    void I32(int32_t& V) {
        uint8_t B[4];
        Bytes(B, 4);
        V = int32_t(VLGetLE32(B));
    }
    void Bool(bool& V) {
        uint8_t B;
        Bytes(&B, 1);
        V = B != 0;
    }
    // A value outside the enumeration marks a damaged or foreign stream.
    template <typename E>
    void Enum(E& V, uint8_t Max) {
        uint8_t B;
        Bytes(&B, 1);
        if (B > Max) throw plat::EReadError("Invalid option value " + std::to_string(B) + " in the stored parameters");
        V = E(B);
    }
    void Rgb(TRGB& C) {
        uint8_t B[3];
        Bytes(B, 3);
        C = TRGB{B[0], B[1], B[2]};
    }
    void Dbl(double& D) {
        uint8_t B[8];
        Bytes(B, 8);
        const uint64_t U = VLGetU64(B, /*LittleEndian=*/true);
        std::memcpy(&D, &U, 8);
    }
    void Str(std::string& S) { LoadStringFromStream(FStream, S); }
    void List(plat::TStringList& L) { LoadStringListFromStream(FStream, L); }
    void ColorMap(TIOParamsVals& P) {
        int32_t Count;
        I32(Count);
        if (Count < 0 || int64_t(Count) * 3 > Remaining())
            throw plat::EReadError("Invalid palette size " + std::to_string(Count) + " in the stored parameters");
        std::vector<TRGB> Map(static_cast<size_t>(Count));
        for (auto& C : Map) Rgb(C);
        P.ColorMap = std::move(Map);
        P.ColorMapCount = Count;
    }
    void Skip(int64_t Count) {
        uint8_t B[8];
        Bytes(B, Count);
    }
    void Markers(TVLMarkerList& L) { L.LoadFromStream(FStream); }
    void Iptc(TVLIPTCInfoList& L) { L.LoadFromStream(FStream); }
    void Profile(TVLICC& Icc) { Icc.LoadFromStream(FStream, false); }

private:
    plat::TStream& FStream;
};

template <typename IO>
void WalkParams(IO& io, TIOParamsVals& P) {
    io.I32(io.Version);
    if constexpr (IO::Loading) {
        if (io.Version < 0) throw plat::EReadError("Invalid version " + std::to_string(io.Version) + " of the stored parameters");
        io.Version = std::min(io.Version, TIOParamsVals::kStreamVersion);
    }
    const int32_t V = io.Version;
    auto Since = [V](int32_t First) { return V >= First; };

    io.Str(P.FileName);
    if (V <= 1) {
        uint8_t B = uint8_t(P.FileType);
        io.Bytes(&B, 1);
        if constexpr (IO::Loading) P.FileType = B;
    } else {
        io.I32(P.FileType);
    }
    io.I32(P.BitsPerSample);
    io.I32(P.SamplesPerPixel);
    io.I32(P.Width);
    io.I32(P.Height);
    io.I32(P.DpiX);
    io.I32(P.DpiY);
    io.ColorMap(P);
    if (Since(25)) {
        io.I32(P.ImageIndex);
        io.I32(P.ImageCount);
        io.Bool(P.GetThumbnail);
    }

    io.Enum(P.TIFF_Compression, ioTIFF_UNKNOWN);
    io.I32(P.TIFF_ImageIndex);
    io.Enum(P.TIFF_PhotometInterpret, ioTIFF_CIELAB);
    io.I32(P.TIFF_PlanarConf);
    io.I32(P.TIFF_XPos);
    io.I32(P.TIFF_YPos);
    io.Str(P.TIFF_DocumentName);
    io.Str(P.TIFF_ImageDescription);
    io.Str(P.TIFF_PageName);
    io.I32(P.TIFF_PageNumber);
    io.I32(P.TIFF_PageCount);
    if (Since(4)) io.I32(P.TIFF_ImageCount);
    if (Since(6)) io.I32(P.TIFF_Orientation);
    if (Since(10)) io.I32(P.TIFF_JPEGQuality);
    if (Since(16)) io.Enum(P.TIFF_JPEGColorSpace, ioJPEG_YCbCrK);
    if (Since(26)) io.I32(P.TIFF_FillOrder);
    if (Since(30)) io.I32(P.TIFF_ZIPCompression);

    io.Str(P.GIF_Version);
    io.I32(P.GIF_ImageIndex);
    io.I32(P.GIF_XPos);
    io.I32(P.GIF_YPos);
    io.I32(P.GIF_DelayTime);
    io.Bool(P.GIF_FlagTranspColor);
    io.Rgb(P.GIF_TranspColor);
    io.Bool(P.GIF_Interlaced);
    io.I32(P.GIF_WinWidth);
    io.I32(P.GIF_WinHeight);
    io.Rgb(P.GIF_Background);
    io.I32(P.GIF_Ratio);
    if (Since(4)) io.I32(P.GIF_ImageCount);
    if (Since(9)) io.List(P.GIF_Comments);
    if (Since(12)) io.Enum(P.GIF_Action, ioGIF_RestorePrev);

    io.Enum(P.JPEG_ColorSpace, ioJPEG_YCbCrK);
    io.I32(P.JPEG_Quality);
    io.Enum(P.JPEG_DCTMethod, ioJPEG_FLOAT);
    io.Bool(P.JPEG_OptimalHuffman);
    io.I32(P.JPEG_Smooth);
    io.Bool(P.JPEG_Progressive);
    if (Since(1)) io.Enum(P.JPEG_Scale, ioJPEG_EIGHTH);
    if (Since(4)) io.Markers(*P.JPEG_MarkerList);
    if (Since(7)) {
        io.I32(P.JPEG_OriginalWidth);
        io.I32(P.JPEG_OriginalHeight);
    }
    if (Since(20)) {
        io.Bool(P.JPEG_EnableAdjustOrientation);
        io.Bool(P.JPEG_GetExifThumbnail);
    }
    if (Since(8)) {
        io.Enum(P.J2000_ColorSpace, ioJ2000_YCbCr);
        io.Dbl(P.J2000_Rate);
        io.Enum(P.J2000_ScalableBy, ioJ2000_Resolution);
    }

    io.I32(P.PCX_Version);
    io.Enum(P.PCX_Compression, ioPCX_RLE);
    io.Enum(P.BMP_Version, ioBMP_BMOS2V2);
    io.Enum(P.BMP_Compression, ioBMP_RLE);
    if (Since(28)) io.Bool(P.BMP_HandleTransparency);

    // Version 0 kept 8 bytes of its own at the icon and cursor places.
    if (V == 0) {
        io.Skip(8);
        if constexpr (IO::Loading) P.ICO_ImageIndex = 0;
    } else {
        io.I32(P.ICO_ImageIndex);
    }
    if (Since(3)) io.Rgb(P.ICO_Background);
    if (Since(11)) {
        for (auto& S : P.ICO_Sizes) {
            io.I32(S.cx);
            io.I32(S.cy);
        }
        for (auto& B : P.ICO_BitCount) io.I32(B);
    }
    if (V == 0) {
        io.Skip(8);
        if constexpr (IO::Loading) P.CUR_ImageIndex = P.CUR_XHotSpot = P.CUR_YHotSpot = 0;
    } else {
        io.I32(P.CUR_ImageIndex);
        io.I32(P.CUR_XHotSpot);
        io.I32(P.CUR_YHotSpot);
    }
    if (Since(3)) io.Rgb(P.CUR_Background);

    io.Bool(P.PNG_Interlaced);
    io.Rgb(P.PNG_Background);
    io.Enum(P.PNG_Filter, ioPNG_FILTER_PAETH);
    io.I32(P.PNG_Compression);
    if (Since(23)) {
        io.List(P.PNG_TextKeys);
        io.List(P.PNG_TextValues);
    }
    if (Since(27)) io.Bool(P.PSD_LoadLayers);
    if (Since(3)) {
        io.I32(P.TGA_XPos);
        io.I32(P.TGA_YPos);
        io.Bool(P.TGA_Compressed);
        io.Str(P.TGA_Descriptor);
        io.Str(P.TGA_Author);
        io.Dbl(P.TGA_Date);
        io.Str(P.TGA_ImageName);
        io.Rgb(P.TGA_Background);
        io.Dbl(P.TGA_AspectRatio);
        io.Dbl(P.TGA_Gamma);
        io.Bool(P.TGA_GrayLevel);
    }
    if (Since(4)) io.Iptc(*P.IPTC_Info);
    if (Since(5)) io.List(P.PXM_Comments);
    if (Since(6)) {
        io.I32(P.AVI_FrameCount);
        io.I32(P.AVI_FrameDelayTime);
    }
    if (Since(14)) {
        io.I32(P.PS_PaperWidth);
        io.I32(P.PS_PaperHeight);
        io.Enum(P.PS_Compression, ioPS_JPEG);
        io.Str(P.PS_Title);
        io.I32(P.PDF_PaperWidth);
        io.I32(P.PDF_PaperHeight);
        io.Enum(P.PDF_Compression, ioPDF_FLATE);
    }
    if (Since(15)) {
        io.Str(P.PDF_Title);
        io.Str(P.PDF_Author);
        io.Str(P.PDF_Subject);
        io.Str(P.PDF_Keywords);
        io.Str(P.PDF_Creator);
        io.Str(P.PDF_Producer);
    }
    if (Since(18)) io.I32(P.DCX_ImageIndex);
    // The annotation set keeps no bytes in this form; it is only made.
    if (Since(13)) P.GetImagingAnnot();
    if (Since(17)) {
        io.Profile(P.GetInputICC());
        io.Profile(P.GetOutputICC());
    }
    if (Since(18)) {
        io.Bool(P.RAW_HalfSize);
        io.Dbl(P.RAW_Gamma);
        io.Dbl(P.RAW_Bright);
        io.Dbl(P.RAW_RedScale);
        io.Dbl(P.RAW_BlueScale);
        io.Bool(P.RAW_QuickInterpolate);
        io.Bool(P.RAW_UseAutoWB);
        io.Bool(P.RAW_UseCameraWB);
        io.Bool(P.RAW_FourColorRGB);
        io.Str(P.RAW_Camera);
        io.Bool(P.RAW_GetExifThumbnail);
    }
    if (Since(22)) io.Bool(P.RAW_AutoAdjustColors);
    if (Since(21)) {
        io.I32(P.MEDIAFILE_FrameCount);
        io.I32(P.MEDIAFILE_FrameDelayTime);
    }
    if (Since(23)) {
        io.Enum(P.BMPRAW_ChannelOrder, coBGR);
        io.Enum(P.BMPRAW_Planes, plPlanar);
        io.I32(P.BMPRAW_RowAlign);
        io.I32(P.BMPRAW_HeaderSize);
    }
}

}  // namespace

void TIOParamsVals::SaveToStream(plat::TStream& Stream) { SaveToStream(Stream, kStreamVersion); }

void TIOParamsVals::SaveToStream(plat::TStream& Stream, int32_t Version) {
    if (Version < 0 || Version > kStreamVersion)
        throw plat::EWriteError("No stored form of version " + std::to_string(Version));
    TParamsWriter Writer(Stream);
    Writer.Version = Version;
    WalkParams(Writer, *this);
}

void TIOParamsVals::LoadFromStream(plat::TStream& Stream) {
    // A trial read into a scratch record checks every length, count and value; only a form that
    // reads completely is then read into this record, from the same place.
    const int64_t Start = Stream.Position();
    {
        TIOParamsVals Scratch(nullptr);
        TParamsReader Trial(Stream);
        WalkParams(Trial, Scratch);
    }
    if (Stream.Seek(Start, plat::soBeginning) != Start) throw plat::EReadError("The stored parameters cannot be read again");
    TParamsReader Reader(Stream);
    WalkParams(Reader, *this);
}

void TIOParamsVals::SaveToFile(const std::string& FileName) {
    plat::SafeReplaceFile(FileName, [this](plat::TStream& Stream) { SaveToStream(Stream); });
}

void TIOParamsVals::LoadFromFile(const std::string& FileName) {
    plat::TFileStream Stream(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    LoadFromStream(Stream);
}

}  // namespace velbrin
