// A check the TIFF fuzz targets share: the library's metadata injection, run as Save Changes runs
// it, keeps every page's picture as the I/O component loads it, or refuses and writes nothing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/io/velbrinio.h"
#include "imaging/metadata/tiff/tiffinject.h"
#include "imaging/metadata/vlioparams.h"
#include "imaging/metadata/vliptcinfolist.h"
#include "platform/rtl/streams.h"

namespace fuzzcheck {

// The first pages as the I/O component loads them, in part too: size, pixel format, whether the
// load was cut short, and rows; empty when a page shows nothing.
inline std::vector<std::vector<uint8_t>> LoadedPages(const uint8_t* Data, size_t Size) {
    constexpr int32_t kPagesChecked = 8;
    velbrin::TVelbrinIO Reader(nullptr);
    plat::TMemoryStream Stream;
    if (Size > 0) Stream.WriteBuffer(Data, int64_t(Size));
    Stream.SetPosition(0);
    Reader.ParamsFromStream(Stream);
    std::vector<std::vector<uint8_t>> Pages;
    for (int32_t k = 0; k < std::clamp(Reader.Params().ImageCount, 1, kPagesChecked); ++k) {
        velbrin::TVelbrinIO Loader(nullptr);
        Loader.Params().SetImageIndex(k);
        std::vector<uint8_t> Page;
        try {
            Loader.LoadFromBuffer(Data, int64_t(Size), 0);
        } catch (const std::exception&) {}
        velbrin::TVLBitmap& B = *Loader.GetVLBitmap();
        if (B.GetWidth() > 0) {
            const int32_t Head[4] = {B.GetWidth(), B.GetHeight(), int32_t(B.GetPixelFormat()),
                                     int32_t(Loader.AbortRequested.load())};
            Page.assign(reinterpret_cast<const uint8_t*>(Head), reinterpret_cast<const uint8_t*>(Head + 4));
            const size_t RowBytes = (size_t(B.GetWidth()) * size_t(B.GetBitCount()) + 7) / 8;
            for (int32_t Row = 0; Row < B.GetHeight(); ++Row)
                Page.insert(Page.end(), B.GetScanLine(Row), B.GetScanLine(Row) + RowBytes);
        }
        Pages.push_back(std::move(Page));
    }
    return Pages;
}

[[noreturn]] inline void Fault(const char* What) {
    std::fprintf(stderr, "TIFF metadata injection: %s\n", What);
    std::abort();
}

// Edits an EXIF field of page 0 and, as Pick says, its IPTC datasets; aborts on a broken promise.
inline void CheckTiffInjectionKeepsPictures(const uint8_t* Data, size_t Size, uint8_t Pick) {
    plat::TMemoryStream Source, Dest;
    if (Size > 0) Source.WriteBuffer(Data, int64_t(Size));
    velbrin::TIOParamsVals Baseline(nullptr), Params(nullptr);
    Params.EXIF_Artist = "Fuzz artist";
    if (Pick & 1) Params.EXIF_DateTimeOriginal = "2020:01:02 03:04:05";
    if (Pick & 2) Params.IPTC_Info->AddStringItem(2, 120, "Caption");
    std::atomic<bool> Abort{false};
    velbrin::TProgressRec Progress;
    Progress.AbortFlag = &Abort;
    if (!velbrin::VLTiffInjectMetadata(Source, Dest, 0, Baseline, Params, (Pick & 2) != 0, Progress)) {
        if (Dest.Size() != 0) Fault("a refused edit wrote something");
        if (Progress.AbortReason.empty()) Fault("a refused edit gave no reason");
        return;
    }
    const auto Before = LoadedPages(Data, Size);
    const auto After = LoadedPages(static_cast<const uint8_t*>(Dest.Memory()), size_t(Dest.Size()));
    if (Before.size() != After.size()) Fault("an edit changed the number of pages");
    for (size_t k = 0; k < Before.size(); ++k)
        if (!Before[k].empty() && Before[k] != After[k]) Fault("an edit changed the picture of a page");
}

}  // namespace fuzzcheck
