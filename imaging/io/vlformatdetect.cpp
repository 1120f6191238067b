#include "imaging/io/vlformatdetect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/avi/aviframesource.h"
#include "imaging/formats/media/framesource.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "platform/rtl/fileheadstream.h"
#include "platform/rtl/files.h"

namespace velbrin {

namespace {

// Reads Count bytes at the position; false when fewer are there.
bool ReadHead(plat::TStream& Stream, uint8_t* Buffer, int64_t Count) { return Stream.Read(Buffer, Count) == Count; }

// The tag test of the stream headers: the text the bytes form up to their first zero byte must
// be Tag, so the tag has to be followed by a zero byte within the bytes read.
bool TagIs(const uint8_t* Bytes, size_t Count, const char* Tag) {
    size_t len = std::strlen(Tag);
    return len < Count && std::memcmp(Bytes, Tag, len) == 0 && Bytes[len] == 0;
}

bool HeaderTagIs(plat::TStream& Stream, size_t Count, const char* Tag) {
    uint8_t head[12];
    return ReadHead(Stream, head, int64_t(Count)) && TagIs(head, Count, Tag);
}

// One probe of the chain with the format it finds.
struct TChainLink {
    int32_t Rank;
    int64_t MinAvail;
    TVLStreamProbe Test;
    int32_t FileType;
};

// The built-in probes by rank; a stable sort keeps a format's own order between equal ranks.
std::vector<TChainLink> ProbeChain() {
    std::vector<TChainLink> chain;
    for (const TVLFormatDescriptor& d : VLFormatDescriptors())
        for (const TVLFormatProbe& p : d.Probes)
            if (p.Test != nullptr) chain.push_back({p.Rank, p.MinAvail, p.Test, d.FileType});
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TChainLink& a, const TChainLink& b) { return a.Rank < b.Rank; });
    return chain;
}

// Runs the chain from Pos; the caller puts the position back after it.
int32_t RunProbeChain(plat::TStream& Stream, int64_t Pos, int64_t Avail) {
    bool pluginsRun = false;
    auto runPlugins = [&]() -> int32_t {
        pluginsRun = true;
        // Plug-in formats; the built-in entries answer false here. Indexed, because a try routine
        // must not change the registry.
        TVLFileFormatList& formats = vlgFileFormats();
        for (size_t i = 0; i < formats.size(); ++i) {
            const TVLFileFormatInfo& info = *formats[i];
            if (info.TryFunction == nullptr) continue;
            Stream.Seek(Pos, plat::soBeginning);
            if (info.TryFunction(Stream, info.FileType)) return info.FileType;
        }
        return VLFileTypeUnknown;
    };
    for (const TChainLink& link : ProbeChain()) {
        if (!pluginsRun && link.Rank >= VLProbeRankPlugins)
            if (int32_t type = runPlugins(); type != VLFileTypeUnknown) return type;
        if (Avail < link.MinAvail) continue;
        Stream.Seek(Pos, plat::soBeginning);
        if (link.Test(Stream)) return link.FileType;
    }
    if (!pluginsRun) return runPlugins();
    return VLFileTypeUnknown;
}

}  // namespace

bool VLProbeJFIFStreamHeader(plat::TStream& Stream) { return HeaderTagIs(Stream, 12, "JFIF"); }
bool VLProbeTIFFStreamHeader(plat::TStream& Stream) { return HeaderTagIs(Stream, 12, "TIFF"); }
bool VLProbePCX2StreamHeader(plat::TStream& Stream) { return HeaderTagIs(Stream, 12, "PCX2"); }
bool VLProbePCXShortHeader(plat::TStream& Stream) { return HeaderTagIs(Stream, 4, "PCX"); }

bool ProbeAVIStream(plat::TStream& Stream) {
    const int64_t pos = Stream.Position();
    uint8_t head[VLFrameSourceHeadSize];
    const int64_t got = pos >= 0 ? Stream.Read(head, int64_t(sizeof head)) : 0;
    const bool found = got > 0 && VLIsAVIHead(head, size_t(got));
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
        type = VLFileTypeUnknown;  // a failing probe ends the detection
    }
    if (pos >= 0) {
        try {
            Stream.Seek(pos, plat::soBeginning);
        } catch (...) {}
    }
    return type;
}

int32_t FindFileFormat(const std::string& FileName, bool VerifyExtension) {
    if (FileName.empty()) return VLFileTypeUnknown;
    // Only regular files are opened, so a folder, a device or a pipe can neither fail the read
    // nor block it.
    try {
        plat::TFileHeadStream File(FileName);
        return FindOpenFileFormat(&File, FileName, VerifyExtension);
    } catch (...) {
        return FindOpenFileFormat(nullptr, FileName, VerifyExtension);
    }
}

int32_t FindOpenFileFormat(plat::TStream* File, const std::string& FileName, bool VerifyExtension) {
    int32_t content = VLFileTypeUnknown;
    if (File) {
        try {
            File->SetPosition(0);
            content = FindStreamFormat(*File);
        } catch (...) {
            content = VLFileTypeUnknown;
        }
    }

    PVLFileFormatInfo entry = VLFileFormatGetInfo2(plat::ExtractFileExt(FileName));
    if (entry != nullptr && entry->FileType == VLFileTypeRAW && content == VLFileTypeTIFF) content = VLFileTypeRAW;

    if (!VerifyExtension || content == VLFileTypeUnknown) return content;
    if (entry == nullptr) return VLFileTypeUnknown;
    if (content == VLFileTypeICO || content == VLFileTypeCUR) return entry->FileType;
    return content == entry->FileType ? content : VLFileTypeUnknown;
}

}  // namespace velbrin
