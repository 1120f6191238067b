/*
 * Keeps the one list of format descriptors and answers look-ups by file type or extension. The
 * look-ups start the I/O module first, while registering, clearing and
 * VLRegisteredFormatDescriptors touch the list directly, so filling it does not set off the
 * start-up. Whether a format can be read or written now is asked of the file format registry, not
 * of the descriptor's flags.
 */
#include "imaging/io/vlformatdescriptor.h"

#include <utility>

#include "imaging/io/vliomodule.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

TVLFramesCountFunc vlgMediaFramesCount = nullptr;

namespace {

// The list itself, made on first use so that no static-initialisation order matters.
std::vector<TVLFormatDescriptor>& DescriptorList() {
    static std::vector<TVLFormatDescriptor> list;
    return list;
}

}  // namespace

TVLFormatDescriptor VLFormatRow(int32_t FileType, std::string FullName, std::string Extensions, bool CanRead,
                                bool CanWrite, TPreviewParams DialogPage, std::string SaveExtensions,
                                std::vector<TVLFormatProbe> Probes) {
    TVLFormatDescriptor d;
    d.FileType = FileType;
    d.FullName = std::move(FullName);
    d.Extensions = std::move(Extensions);
    d.CanRead = CanRead;
    d.CanWrite = CanWrite;
    d.DialogPage = DialogPage;
    d.SaveExtensions = std::move(SaveExtensions);
    d.Probes = std::move(Probes);
    return d;
}

// A row of the same file type is replaced in its place, so the order of the list is kept. Adding a
// row may move the others in memory, so pointers from VLFormatDescriptor hold only until the next
// registration or clearing.
void VLRegisterFormat(TVLFormatDescriptor Descriptor) {
    std::vector<TVLFormatDescriptor>& list = DescriptorList();
    for (TVLFormatDescriptor& d : list) {
        if (d.FileType == Descriptor.FileType) {
            d = std::move(Descriptor);
            return;
        }
    }
    list.push_back(std::move(Descriptor));
}

TVLFormatDescriptor* VLFormatDescriptor(int32_t FileType) {
    VLIOModuleStartup();
    for (TVLFormatDescriptor& d : DescriptorList())
        if (d.FileType == FileType) return &d;
    return nullptr;
}

const std::vector<TVLFormatDescriptor>& VLFormatDescriptors() {
    VLIOModuleStartup();
    return DescriptorList();
}

void VLClearFormatDescriptors() { DescriptorList().clear(); }

const std::vector<TVLFormatDescriptor>& VLRegisteredFormatDescriptors() { return DescriptorList(); }

// The leading dot and letter case do not matter: ".jpg" is compared as "JPG". An empty extension
// or a lone dot matches nothing. The loop works on a copy, which SplitFirstExtension shortens
// entry by entry.
bool VLExtensionListHolds(const std::string& List, const std::string& Extension) {
    std::string ext = Extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) return false;
    ext = plat::UpperCase(ext);
    std::string rest = List;
    while (!rest.empty())
        if (plat::UpperCase(SplitFirstExtension(rest)) == ext) return true;
    return false;
}

// When several formats list the extension, the first in list order wins.
const TVLFormatDescriptor* VLFormatDescriptorOfExt(const std::string& Extension) {
    for (const TVLFormatDescriptor& d : VLFormatDescriptors())
        if (VLExtensionListHolds(d.Extensions, Extension)) return &d;
    return nullptr;
}

const TVLFormatDescriptor* VLFramesFormatOfExt(const std::string& Extension) {
    for (const TVLFormatDescriptor& d : VLFormatDescriptors())
        if ((d.Frames.Reader != nullptr || d.Frames.Video) && VLExtensionListHolds(d.Extensions, Extension)) return &d;
    return nullptr;
}

const TVLFormatDescriptor* VLPagesFormatOfExt(const std::string& Extension) {
    for (const TVLFormatDescriptor& d : VLFormatDescriptors()) {
        // A page writer is matched by the extensions it saves, a video format by its general ones.
        if (d.Frames.Writer != nullptr && VLExtensionListHolds(d.SaveExtensions, Extension)) return &d;
        if (d.Frames.Video && VLExtensionListHolds(d.Extensions, Extension)) return &d;
    }
    return nullptr;
}

bool VLFormatReadableNow(int32_t FileType) {
    const TVLFormatDescriptor* d = VLFormatDescriptor(FileType);
    // A format found by content only has no registry entry to ask, so it counts as readable.
    if (d != nullptr && !d->Registered) return true;
    const PVLFileFormatInfo info = VLFileFormatGetInfo(FileType);
    return info != nullptr && info->ReadFunction != nullptr;
}

bool VLFormatWritableNow(int32_t FileType) {
    const PVLFileFormatInfo info = VLFileFormatGetInfo(FileType);
    return info != nullptr && info->WriteFunction != nullptr;
}

TVLFormatEntryPoints* VLFormatEntryPoints(int32_t FileType) {
    TVLFormatDescriptor* d = VLFormatDescriptor(FileType);
    return d != nullptr ? &d->EntryPoints : nullptr;
}

}  // namespace velbrin
