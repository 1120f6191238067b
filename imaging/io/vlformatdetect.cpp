#include "imaging/io/vlformatdetect.h"

#include <cstring>

#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/files.h"

namespace velbrin {

TVLContentProbes vlgContentProbes;

namespace {

// Reads Count bytes from Pos; false when fewer are there.
bool ReadAt(plat::TStream& Stream, int64_t Pos, uint8_t* Buffer, int64_t Count) {
    if (Stream.Seek(Pos, plat::soBeginning) != Pos) return false;
    return Stream.Read(Buffer, Count) == Count;
}

// The tag test of the stream headers: the text the bytes form up to their first zero byte must
// be Tag, so the tag has to be followed by a zero byte within the bytes read.
bool TagIs(const uint8_t* Bytes, size_t Count, const char* Tag) {
    size_t len = std::strlen(Tag);
    return len < Count && std::memcmp(Bytes, Tag, len) == 0 && Bytes[len] == 0;
}

// The probes in the order that decides between formats; each reads from Pos and the caller puts
// the position back after it.
int32_t RunProbeChain(plat::TStream& Stream, int64_t Pos, int64_t Avail) {
    const TVLContentProbes& probes = vlgContentProbes;
    uint8_t head[128];

    if (Avail > 12 && ReadAt(Stream, Pos, head, 12) && TagIs(head, 12, "JFIF")) return VLFileTypeJPEG;
    if (Avail > 13 && ReadAt(Stream, Pos, head, 13) && std::memcmp(head, "GIF", 3) == 0) return VLFileTypeGIF;
    if (Avail > 12 && ReadAt(Stream, Pos, head, 12) && TagIs(head, 12, "PCX2")) return VLFileTypePCX;
    if (Avail > 4 && ReadAt(Stream, Pos, head, 4) && TagIs(head, 4, "PCX")) return VLFileTypePCX;
    if (Avail > 14 && ReadAt(Stream, Pos, head, 14) && head[0] == 'B' && head[1] == 'M') return VLFileTypeBMP;
    if (Avail > 128 && ReadAt(Stream, Pos, head, 128) && head[0] == 0x0A && head[1] <= 5) return VLFileTypePCX;
    if (Avail > 12 && ReadAt(Stream, Pos, head, 12) && TagIs(head, 12, "TIFF")) return VLFileTypeTIFF;

    // Every probe below starts at Pos.
    auto at = [&](auto Probe) {
        Stream.Seek(Pos, plat::soBeginning);
        return Probe(Stream);
    };
    if (probes.IsTIFFStream && at(probes.IsTIFFStream) && !(probes.IsDNGStream && at(probes.IsDNGStream)))
        return VLFileTypeTIFF;
    if (Avail > 8 && probes.IsPNGStream && at(probes.IsPNGStream)) return VLFileTypePNG;
    if (probes.ICOTryStream && at(probes.ICOTryStream)) return VLFileTypeICO;
    if (probes.CURTryStream && at(probes.CURTryStream)) return VLFileTypeCUR;
    if (probes.TryTGA && at(probes.TryTGA)) return VLFileTypeTGA;
    if (probes.TryPXM && at(probes.TryPXM)) return VLFileTypePXM;
    if (probes.JpegTryStream && at(probes.JpegTryStream) >= 0) return VLFileTypeJPEG;
    if (probes.J2KTryStreamJP2 && at(probes.J2KTryStreamJP2)) return VLFileTypeJP2;
    if (probes.J2KTryStreamJ2K && at(probes.J2KTryStreamJ2K)) return VLFileTypeJ2K;
    if (at(&ProbeAVIStream)) return VLFileTypeAVI;
    if (probes.VLDCXTryStream && at(probes.VLDCXTryStream)) return VLFileTypeDCX;
    if (probes.VLWMFTryStream && at(probes.VLWMFTryStream)) return VLFileTypeWMF;
    if (probes.VLEMFTryStream && at(probes.VLEMFTryStream)) return VLFileTypeEMF;
    if (probes.VLTryPSD && at(probes.VLTryPSD)) return VLFileTypePSD;

    // Plug-in formats come after every built-in probe but the camera-raw one; the built-in
    // entries answer false here. Indexed, because a try routine must not change the registry.
    TVLFileFormatList& formats = vlgFileFormats();
    for (size_t i = 0; i < formats.size(); ++i) {
        const TVLFileFormatInfo& info = *formats[i];
        if (info.TryFunction == nullptr) continue;
        Stream.Seek(Pos, plat::soBeginning);
        if (info.TryFunction(Stream, info.FileType)) return info.FileType;
    }

    if (probes.VLRAWTryStream && at(probes.VLRAWTryStream)) return VLFileTypeRAW;
    return VLFileTypeUnknown;
}

}  // namespace

bool ProbeAVIStream(plat::TStream& Stream) {
    const int64_t pos = Stream.Position();
    uint8_t head[12];
    const bool found = pos >= 0 && Stream.Read(head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                       std::memcmp(head + 8, "AVI ", 4) == 0;
    if (pos >= 0) Stream.Seek(pos, plat::soBeginning);
    return found;
}

int32_t FindStreamFormat(plat::TStream& Stream) {
    VLIOModuleStartup();
    int64_t pos = -1;
    int32_t type = VLFileTypeUnknown;
    try {
        pos = Stream.Position();
        const int64_t size = Stream.Size();
        if (pos < 0 || size < 0) return VLFileTypeUnknown;
        type = RunProbeChain(Stream, pos, size > pos ? size - pos : 0);
    } catch (...) {
        type = VLFileTypeUnknown;   // a failing probe ends the detection
    }
    if (pos >= 0) {
        try {
            Stream.Seek(pos, plat::soBeginning);
        } catch (...) {
        }
    }
    return type;
}

int32_t FindFileFormat(const std::string& FileName, bool VerifyExtension) {
    if (FileName.empty()) return VLFileTypeUnknown;

    // Plain read access; only regular files are opened, so a folder, a device or a pipe can
    // neither fail the read nor block it.
    int32_t content = VLFileTypeUnknown;
    try {
        if (plat::FileExists(FileName)) {
            plat::TFileStream file(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
            content = FindStreamFormat(file);
        }
    } catch (...) {
        content = VLFileTypeUnknown;
    }

    PVLFileFormatInfo entry = VLFileFormatGetInfo2(plat::ExtractFileExt(FileName));
    if (entry != nullptr && entry->FileType == VLFileTypeRAW && content == VLFileTypeTIFF) content = VLFileTypeRAW;

    if (!VerifyExtension || content == VLFileTypeUnknown) return content;
    if (entry == nullptr) return VLFileTypeUnknown;
    if (content == VLFileTypeICO || content == VLFileTypeCUR) return entry->FileType;
    return content == entry->FileType ? content : VLFileTypeUnknown;
}

}  // namespace velbrin
