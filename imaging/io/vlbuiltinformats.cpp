// The list of the built-in formats: one row per format, in registry order. A format whose codec
// is in the library names its descriptor, defined beside its entry points; a format whose codec
// is not there yet is a pending row that only names and detects it.
//
// Probe ranks (the detection order): stream headers and signatures 10-70 (JFIF header, GIF, PCX2
// header, short PCX header, BM, PCX, TIFF header), then the codecs' probes: TIFF 100, PNG 110,
// ICO 120, CUR 130, TGA 140, PXM 150, JPEG 160, JP2 170, J2K 180, AVI 190, DCX 200, WMF 210,
// EMF 220, PSD 230; plug-ins at VLProbeRankPlugins; camera RAW 900.
#include <cstring>

#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatdetect.h"

namespace velbrin {

// The descriptors of the formats whose codecs are in the library.
TVLFormatDescriptor VLTIFFFormat();
TVLFormatDescriptor VLJpegFormat();
TVLFormatDescriptor VLGIFFormat();

namespace {

// Signatures the detection knows of formats whose codecs are not in the library yet.
bool ProbeBMPSignature(plat::TStream& Stream) {
    uint8_t head[2];
    return Stream.Read(head, 2) == 2 && head[0] == 'B' && head[1] == 'M';
}

// The PCX manufacturer byte 0x0A and a version of at most 5.
bool ProbePCXSignature(plat::TStream& Stream) {
    uint8_t head[2];
    return Stream.Read(head, 2) == 2 && head[0] == 0x0A && head[1] <= 5;
}

// A row of a format the library cannot read or write yet.
TVLFormatDescriptor Pending(int32_t FileType, const char* FullName, const char* Extensions, bool CanRead,
                            bool CanWrite, TPreviewParams DialogPage, const char* SaveExtensions,
                            std::vector<TVLFormatProbe> Probes = {}) {
    TVLFormatDescriptor d;
    d.FileType = FileType;
    d.FullName = FullName;
    d.Extensions = Extensions;
    d.CanRead = CanRead;
    d.CanWrite = CanWrite;
    d.DialogPage = DialogPage;
    d.SaveExtensions = SaveExtensions;
    d.Probes = std::move(Probes);
    d.Pending = true;
    return d;
}

// A format the detection finds by content but no extension names.
TVLFormatDescriptor Unregistered(int32_t FileType, std::vector<TVLFormatProbe> Probes) {
    TVLFormatDescriptor d;
    d.FileType = FileType;
    d.Registered = false;
    d.Probes = std::move(Probes);
    return d;
}

}  // namespace

const std::vector<TVLFormatDescriptor>& VLRegisterBuiltinFormats() {
    VLClearFormatDescriptors();
    VLRegisterFormat(VLTIFFFormat());
    VLRegisterFormat(VLGIFFormat());
    VLRegisterFormat(VLJpegFormat());
    VLRegisterFormat(Pending(VLFileTypePCX, "PaintBrush", "PCX", true, true, {ppPCX}, "pcx",
                             {{30, 13, &VLProbePCX2StreamHeader}, {40, 5, &VLProbePCXShortHeader},
                              {60, 129, &ProbePCXSignature}}));
    VLRegisterFormat(Pending(VLFileTypeBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, {ppBMP}, "bmp;dib;rle",
                             {{50, 15, &ProbeBMPSignature}}));
    {
        TVLFormatDescriptor ico = Pending(VLFileTypeICO, "Windows Icon", "ICO", true, true, {}, "ico");
        ico.MultiFrame = true;
        VLRegisterFormat(std::move(ico));
    }
    VLRegisterFormat(Pending(VLFileTypeCUR, "Windows Cursor", "CUR", true, false, {}, ""));
    VLRegisterFormat(Pending(VLFileTypePNG, "Portable Network Graphics", "PNG", true, true, {ppPNG}, "png"));
    {
        // Metafiles load from files only.
        TVLFormatDescriptor wmf = Pending(VLFileTypeWMF, "Windows Metafile", "WMF", true, false, {}, "");
        wmf.StreamLoad = TVLStreamLoad::Never;
        VLRegisterFormat(std::move(wmf));
        TVLFormatDescriptor emf = Pending(VLFileTypeEMF, "Enhanced Windows Metafile", "EMF", true, false, {}, "");
        emf.StreamLoad = TVLStreamLoad::Never;
        VLRegisterFormat(std::move(emf));
    }
    VLRegisterFormat(Pending(VLFileTypeTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, {ppTGA},
                             "tga;targa;vda;icb;vst;win"));
    VLRegisterFormat(Pending(VLFileTypePXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, {},
                             "pxm;pbm;pgm;ppm"));
    {
        // WBMP has no signature: a stream is read as WBMP only when the caller names the type.
        TVLFormatDescriptor wbmp = Pending(VLFileTypeWBMP, "Wireless Bitmap", "WBMP", true, true, {}, "wbmp");
        wbmp.StreamLoad = TVLStreamLoad::OnlyByType;
        VLRegisterFormat(std::move(wbmp));
    }
    VLRegisterFormat(Pending(VLFileTypeJP2, "JPEG2000", "JP2", true, true, {ppJ2000}, "jp2"));
    VLRegisterFormat(Pending(VLFileTypeJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, {ppJ2000}, "j2k;jpc;j2c"));
    VLRegisterFormat(Pending(VLFileTypePS, "PostScript Level 2", "PS;EPS", false, true, {}, "ps;eps"));
    VLRegisterFormat(Pending(VLFileTypePDF, "Adobe PDF", "PDF", false, true, {}, "pdf"));
    {
        TVLFormatDescriptor dcx = Pending(VLFileTypeDCX, "Multipage PCX", "DCX", true, true, {}, "dcx");
        dcx.MultiFrame = true;
        VLRegisterFormat(std::move(dcx));
    }
    VLRegisterFormat(Pending(VLFileTypeRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
                             true, false, {}, ""));
    VLRegisterFormat(Pending(VLFileTypePSD, "Photoshop PSD", "PSD", true, true, {}, "psd"));

    VLRegisterFormat(Unregistered(VLFileTypeAVI, {{190, 0, &ProbeAVIStream}}));
    VLRegisterFormat(Unregistered(VLFileTypeBMPRAW, {}));
    return VLRegisteredFormatDescriptors();
}

}  // namespace velbrin
