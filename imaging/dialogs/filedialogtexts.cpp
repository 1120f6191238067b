/*
 * Turns the format registry and a picture's parameters into the strings the file dialogs show.
 * BuildStrFilter makes the filter text; FileName2FilterIndex and FilterPatterns then read such a
 * text by 1-based entry, and FirstExtensionOf takes an extension from the patterns found.
 * PictureInfoTexts is separate: it formats one picture's record with the help of ColorCountText
 * and ByteSizeText.
 */
#include "imaging/dialogs/filedialogtexts.h"

#include <algorithm>
#include <cctype>

#include "imaging/core/vlwords.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/files.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/filefilter.h"

namespace velbrin {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string Lower(std::string S) {
    for (char& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return S;
}

// The patterns of a filter text: every second field.
std::string PatternsOf(const std::string& Filter) {
    std::string patterns;
    for (const plat::TFilterEntry& e : plat::ParseFilter(Filter)) {
        // Entries without patterns are skipped so that no empty item appears between two
        // semicolons.
        if (e.Mask.empty()) continue;
        if (!patterns.empty()) patterns += ';';
        patterns += e.Mask;
    }
    return patterns;
}

}  // namespace

std::string BuildStrFilter(TVLFileDialogKind Kind, bool ListVideoFormats, const std::string& ExtraFilter,
                           TMsgLanguage Language) {
    VLUpdateGIFStatus();
    const bool open = Kind == vlfdOpen;
    std::string F, A;
    const TVLFileFormatList& formats = vlgFileFormats();
    const size_t n = formats.size();
    for (size_t i = 0; i < n; ++i) {
        const TVLFileFormatInfo& info = *formats[i];
        // A format without a function for the wanted direction gets no entry.
        if (open ? info.ReadFunction == nullptr : info.WriteFunction == nullptr) continue;
        // SplitFirstExtension takes the first extension off rest, so the loop below handles the
        // remaining ones. With tif and tiff, P ends as "*.tif;*.tiff" while A gains just "*.tif".
        std::string rest = info.Extensions;
        std::string P = "*." + Lower(SplitFirstExtension(rest));
        if (info.InternalFormat) {
            A += P;
            if (i != n - 1) A += ';';
        }
        while (!rest.empty()) {
            const std::string ext = SplitFirstExtension(rest);
            if (!ext.empty()) P += ";*." + Lower(ext);
        }
        F.append("|").append(info.FullName).append(" (").append(P).append(")|").append(P);
    }
    if (ListVideoFormats) {
        A += ";*.avi";
        F += "|" + vlmsg(VLMSG_VIDEOFORWINDOWS, Language) + " (*.avi)|*.avi";
        if (open) {
            A += ";*.mpg;*.wmv";
            F += "|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video (*.wmv)|*.wmv";
        }
    }
    const std::string extra = plat::Trim(ExtraFilter);
    if (!extra.empty()) {
        F += "|" + extra;
        const std::string patterns = PatternsOf(extra);
        if (!patterns.empty()) A += ";" + patterns;
    }
    // Every entry was added with a leading "|". A save list drops the first one; an open list uses
    // it to join the entries to the "all files" entry.
    if (!open) return F.empty() ? F : F.substr(1);
    const std::string common = vlmsg(VLMSG_COMMONGRAPHICFILES, Language) + " (" + A + ")|" + A;
    return common + "|" + vlmsg(VLMSG_ALLFILES, Language) + " (*.*)|*.*" + F;
}

int32_t FileName2FilterIndex(const std::string& Filter, const std::string& FileName) {
    std::string ext = Lower(plat::ExtractFileExt(FileName));
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) return 1;
    const size_t at = Filter.find(ext);
    if (at == std::string::npos) return 1;
    // An entry has two fields, so two bars pass per whole entry. In "TIFF (*.tif)|*.tif|PNG
    // (*.png)|*.png" the text "png" is first met after 2 bars: 2 / 2 + 1 = 2. A match in the
    // patterns field, after 3 bars, gives 2 as well.
    const auto bars = std::count(Filter.begin(), Filter.begin() + static_cast<std::ptrdiff_t>(at), '|');
    return static_cast<int32_t>(bars / 2 + 1);
}

std::string FilterPatterns(const std::string& Filter, int32_t Index) {
    const plat::TFilterList list = plat::ParseFilter(Filter);
    if (Index < 1 || Index > static_cast<int32_t>(list.size())) return {};
    return list[static_cast<size_t>(Index - 1)].Mask;
}

std::string FirstExtensionOf(const std::string& Patterns) {
    const size_t dot = Patterns.find('.');
    if (dot == std::string::npos) return {};
    const size_t end = Patterns.find(';', dot);
    return Patterns.substr(dot, end == std::string::npos ? std::string::npos : end - dot);
}

std::string ByteSizeText(int64_t Bytes) {
    // The division drops the remainder: 2047 bytes read "1 KB".
    if (Bytes >= 1024) return std::to_string(Bytes / 1024) + " KB";
    return std::to_string(Bytes) + " byte";
}

std::string ColorCountText(int32_t Samples, int32_t Bits) {
    if (Samples == 4 && Bits == 8) return "16777216";
    // Multiplied in 64 bits so that large values cannot overflow. 3 samples of 8 bits give 24,
    // hence 16777216; a negative product gives "0", as shifting by it would be undefined.
    const int64_t power = static_cast<int64_t>(Samples) * Bits;
    if (power < 0) return "0";
    if (power >= 32) return "2^" + std::to_string(power);
    return std::to_string(int64_t(1) << power);
}

TVLPictureInfoTexts PictureInfoTexts(const TIOParamsVals* Params, int32_t Frames, int64_t FileSize,
                                     TMsgLanguage Language) {
    TVLPictureInfoTexts t;
    if (!Params) return t;
    const TIOParamsVals& p = *Params;
    const bool jpeg = p.FileType == VLFileTypeJPEG;
    const int64_t width = jpeg ? p.JPEG_OriginalWidth : p.Width;
    const int64_t height = jpeg ? p.JPEG_OriginalHeight : p.Height;
    t.Size = std::to_string(width) + " x " + std::to_string(height) + " pixel";
    if (Frames > 1) t.Size += " , " + std::to_string(Frames) + " frames";
    t.Resolution = std::to_string(p.DpiX) + " x " + std::to_string(p.DpiY) + " dpi";
    const int64_t bits = static_cast<int64_t>(p.SamplesPerPixel) * p.BitsPerSample;
    t.Colors = ColorCountText(p.SamplesPerPixel, p.BitsPerSample) + " " + vlmsg(VLMSG_COLORS, Language) + " (" +
               std::to_string(bits) + " bit)";
    // The picture's memory as rows of whole 32-bit words: 1 bit a pixel for black and white,
    // else 24.
    const int64_t b = p.SamplesPerPixel == 1 && p.BitsPerSample == 1 ? 1 : 24;
    // Adding 31 before dividing rounds a row up to whole words: 10 pixels of 24 bits are 240 bits,
    // (240 + 31) / 32 = 8 words, 32 bytes. Negative dimensions count as 0.
    const int64_t memory = std::max<int64_t>(height, 0) * ((std::max<int64_t>(width, 0) * b + 31) / 32 * 4);
    t.Sizes = vlmsg(VLMSG_FILE, Language) + ": " + ByteSizeText(FileSize) + "   " + vlmsg(VLMSG_MEM, Language) + ": " +
              ByteSizeText(memory);
    VLIOModuleStartup();  // the format names come from the registry
    t.FileType = p.GetFileTypeStr();
    return t;
}

}  // namespace velbrin
