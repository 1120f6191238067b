/*
 * Keeps the ordered list of format entries and answers lookups in it by file type or extension.
 * The list is filled from the format descriptors at start-up, and later additions go to the end,
 * so where two entries share a type or an extension the earlier one answers. Whether a format can
 * be read or written is told by its routine pointer being non-null, which is how removal, GIF
 * coder changes and queries agree without a separate flag. Lookups hand out bare pointers into the
 * list, which stay valid until their entry is removed or the list is cleared.
 */
#include "imaging/io/vlformatregistry.h"

#include <filesystem>
#include <system_error>

#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlcodechooks.h"
#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

namespace {

// The list itself, made on first use so that no static-initialisation order matters. The
// start-up fills it through this accessor; the public one starts the module first.
TVLFileFormatList& FormatList() {
    static TVLFileFormatList list;
    return list;
}

// Cuts a text to at most Max bytes without splitting a UTF-8 sequence.
std::string CutText(const std::string& S, size_t Max) {
    if (S.size() <= Max) return S;
    // S[n] is the first byte dropped; while it is a continuation byte the cut moves back to that
    // character's lead byte. With Max 80 and a three-byte character at 79 to 81, S[80] is a
    // continuation byte and S[79] is not, so 79 bytes are kept.
    size_t n = Max;
    while (n > 0 && (static_cast<uint8_t>(S[n]) & 0xC0) == 0x80) --n;
    return S.substr(0, n);
}

// Does the ';'-separated list hold Ext (already upper case)?
bool ListHolds(std::string List, const std::string& Ext) {
    // List is taken by value because splitting consumes it; the entry's own text stays whole.
    while (!List.empty()) {
        if (plat::UpperCase(SplitFirstExtension(List)) == Ext) return true;
    }
    return false;
}

}  // namespace

TVLFileFormatList& vlgFileFormats() {
    VLIOModuleStartup();
    return FormatList();
}

void FormatMarkerRead(plat::TStream&, TVLBitmap&, TIOParamsVals&, TProgressRec&, bool) {}

void FormatMarkerWrite(plat::TStream&, TVLBitmap&, TIOParamsVals&, TProgressRec&) {}

bool FormatMarkerTry(plat::TStream&, int32_t) { return false; }

int32_t VLFileFormatAdd(const TVLFileFormatInfo& Info) {
    TVLFileFormatList& list = vlgFileFormats();
    // The entry is allocated on its own, so pointers already handed out survive the list growing.
    auto entry = std::make_unique<TVLFileFormatInfo>(Info);
    entry->FullName = CutText(Info.FullName, VLFileFormatTextMax);
    entry->Extensions = CutText(Info.Extensions, VLFileFormatTextMax);
    // Duplicates are not refused: an entry repeating a registered type is stored, but lookups by
    // that type keep finding the earlier one.
    list.push_back(std::move(entry));
    return static_cast<int32_t>(list.size() - 1);
}

void VLFileFormatRemove(int32_t FileType) {
    TVLFileFormatList& list = vlgFileFormats();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->FileType == FileType) {
            list.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return;
        }
    }
}

PVLFileFormatInfo VLFileFormatGetInfo(int32_t FileType) {
    for (const auto& entry : vlgFileFormats())
        if (entry->FileType == FileType) return entry.get();
    return nullptr;
}

PVLFileFormatInfo VLFileFormatGetInfo2(const std::string& Extension) {
    std::string ext = Extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) return nullptr;
    ext = plat::UpperCase(ext);
    for (const auto& entry : vlgFileFormats())
        if (ListHolds(entry->Extensions, ext)) return entry.get();
    return nullptr;
}

std::string SplitFirstExtension(std::string& Extensions) {
    size_t p = Extensions.find(';');
    std::string first;
    if (p == std::string::npos) {
        first.swap(Extensions);
    } else {
        first = Extensions.substr(0, p);
        Extensions.erase(0, p + 1);
    }
    return first;
}

std::string VLFileFormatGetExt(int32_t FileType, int32_t Index) {
    PVLFileFormatInfo info = VLFileFormatGetInfo(FileType);
    if (info == nullptr || Index < 0) return std::string();
    std::string rest = info->Extensions;
    std::string ext;
    // For "TIF;TIFF" and Index 1, the first turn takes TIF and leaves "TIFF", the second takes
    // TIFF; Index 2 finds the rest empty and answers empty.
    for (int32_t i = 0; i <= Index; ++i) {
        if (rest.empty()) return std::string();
        ext = SplitFirstExtension(rest);
    }
    return ext;
}

int32_t VLFileFormatGetExtCount(int32_t FileType) {
    int32_t count = 0;
    while (!VLFileFormatGetExt(FileType, count).empty()) ++count;
    return count;
}

void VLUpdateGIFStatus() {
    PVLFileFormatInfo info = VLFileFormatGetInfo(VLFileTypeGIF);
    if (info == nullptr) return;
    // Start-up sets these pointers from the descriptor's flags alone, so this has to run after the
    // registry is filled and again whenever a coder is set or cleared.
    info->ReadFunction = DefGIF_LZWDECOMPFUNC != nullptr ? &FormatMarkerRead : nullptr;
    info->WriteFunction = DefGIF_LZWCOMPFUNC != nullptr ? &FormatMarkerWrite : nullptr;
}

bool IsKnownFormat(const std::string& FileName) {
    PVLFileFormatInfo info = VLFileFormatGetInfo2(plat::ExtractFileExt(FileName));
    return info != nullptr && info->ReadFunction != nullptr;
}

int32_t VLExtToFileFormat(const std::string& Extension) {
    PVLFileFormatInfo info = VLFileFormatGetInfo2(plat::LowerCase(Extension));
    return info != nullptr ? info->FileType : VLFileTypeUnknown;
}

bool VLIsInternalFormat(const std::string& Extension) {
    PVLFileFormatInfo info = VLFileFormatGetInfo2(Extension);
    return info != nullptr && info->InternalFormat;
}

int32_t VLFindNumberWithKnownFormat(const std::string& Folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(Folder.empty() ? fs::path(".") : fs::path(Folder), ec);
    const std::string prefix = Folder.empty() ? std::string() : plat::IncludeTrailingPathDelimiter(Folder);
    int32_t count = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden files are not listed
        // A separate error code lets one unreadable entry be skipped, while an error in ec ends
        // the walk with the count so far.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || fileEc) continue;
        if (IsKnownFormat(prefix + name)) ++count;
    }
    return count;
}

int32_t VLGetFileFramesCount(const std::string& FileName) {
    PVLFileFormatInfo info = VLFileFormatGetInfo2(plat::ExtractFileExt(FileName));
    if (info == nullptr) return vlgMediaFramesCount != nullptr ? vlgMediaFramesCount(FileName) : 0;
    const TVLFormatDescriptor* d = VLFormatDescriptor(info->FileType);
    // Types without a descriptor, such as plug-in formats, also count as 1.
    return d != nullptr && d->CountFrames != nullptr ? d->CountFrames(FileName) : 1;
}

void RegisterBuiltinFormats(const std::vector<TVLFormatDescriptor>& Descriptors) {
    TVLFileFormatList& list = FormatList();
    // Starting from an empty list keeps a repeated start-up from doubling the entries, but drops
    // any plug-in entries too.
    list.clear();
    for (const TVLFormatDescriptor& d : Descriptors) {
        if (!d.Registered) continue;
        auto entry = std::make_unique<TVLFileFormatInfo>();
        entry->FileType = d.FileType;
        entry->FullName = d.FullName;
        entry->Extensions = d.Extensions;
        entry->InternalFormat = true;
        entry->DialogPage = d.DialogPage;
        entry->ReadFunction = d.CanRead ? &FormatMarkerRead : nullptr;
        entry->WriteFunction = d.CanWrite ? &FormatMarkerWrite : nullptr;
        entry->TryFunction = &FormatMarkerTry;
        list.push_back(std::move(entry));
    }
}

// Goes to the list directly, because the public accessor would start the module again during
// shut-down.
void FreeFormatRegistry() { FormatList().clear(); }

}  // namespace velbrin
