#include "imaging/io/vlformatdescriptor.h"

#include <utility>

#include "imaging/io/vliomodule.h"

namespace velbrin {

TVLFramesCountFunc vlgMediaFramesCount = nullptr;

namespace {

// The list itself, made on first use so that no static-initialisation order matters.
std::vector<TVLFormatDescriptor>& DescriptorList() {
    static std::vector<TVLFormatDescriptor> list;
    return list;
}

}  // namespace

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

TVLFormatEntryPoints* VLFormatEntryPoints(int32_t FileType) {
    TVLFormatDescriptor* d = VLFormatDescriptor(FileType);
    return d != nullptr ? &d->EntryPoints : nullptr;
}

}  // namespace velbrin
