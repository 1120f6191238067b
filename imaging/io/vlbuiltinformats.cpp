// The list of the built-in formats: one row per format, in registry order. A format whose codec
// is in the library names its descriptor, defined beside its entry points.
//
// Probe ranks (the detection order): stream headers and signatures 10-70 (JFIF header, GIF, PCX2
// header, short PCX header, BM, PCX, TIFF header), then the codecs' probes: TIFF 100, PNG 110,
// ICO 120, CUR 130, TGA 140, PXM 150, JPEG 160, JP2 170, J2K 180, AVI 190, DCX 200, WMF 210,
// EMF 220, PSD 230; plug-ins at VLProbeRankPlugins; camera RAW 900.
#include <cstring>

#include "imaging/io/vlformatdescriptor.h"

namespace velbrin {

// The descriptors of the formats whose codecs are in the library.
TVLFormatDescriptor VLTIFFFormat();
TVLFormatDescriptor VLJpegFormat();
TVLFormatDescriptor VLBMPFormat();
TVLFormatDescriptor VLICOFormat();
TVLFormatDescriptor VLCURFormat();
TVLFormatDescriptor VLPXMFormat();
TVLFormatDescriptor VLWBMPFormat();
TVLFormatDescriptor VLJP2Format();
TVLFormatDescriptor VLJ2KFormat();
TVLFormatDescriptor VLPSDFormat();
TVLFormatDescriptor VLPCXFormat();
TVLFormatDescriptor VLPNGFormat();
TVLFormatDescriptor VLTGAFormat();
TVLFormatDescriptor VLDCXFormat();
TVLFormatDescriptor VLRAWFormat();
TVLFormatDescriptor VLPSFormat();
TVLFormatDescriptor VLPDFFormat();
TVLFormatDescriptor VLGIFFormat();
TVLFormatDescriptor VLWMFFormat();
TVLFormatDescriptor VLEMFFormat();
TVLFormatDescriptor VLAVIFormat();

namespace {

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
    VLRegisterFormat(VLPCXFormat());
    VLRegisterFormat(VLBMPFormat());
    VLRegisterFormat(VLICOFormat());
    VLRegisterFormat(VLCURFormat());
    VLRegisterFormat(VLPNGFormat());
    VLRegisterFormat(VLWMFFormat());
    VLRegisterFormat(VLEMFFormat());
    VLRegisterFormat(VLTGAFormat());
    VLRegisterFormat(VLPXMFormat());
    VLRegisterFormat(VLWBMPFormat());
    VLRegisterFormat(VLJP2Format());
    VLRegisterFormat(VLJ2KFormat());
    VLRegisterFormat(VLPSFormat());
    VLRegisterFormat(VLPDFFormat());
    VLRegisterFormat(VLDCXFormat());
    VLRegisterFormat(VLRAWFormat());
    VLRegisterFormat(VLPSDFormat());

    VLRegisterFormat(VLAVIFormat());
    VLRegisterFormat(Unregistered(VLFileTypeBMPRAW, {}));
    return VLRegisteredFormatDescriptors();
}

}  // namespace velbrin
