// Library bitmaps of a chosen storage (memory, temporary file or platform bitmap) for tests
// that must behave the same in all three.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"

#include "tests/support/testsupport.h"

namespace velbrin::storagetest {

// The three storages, in the order the tests name them.
constexpr TVLLocation kLocations[] = {vlMemory, vlFile, vlTBitmap};

// Every pixel format a library bitmap can hold.
const TVLPixelFormat kAllFormats[] = {vl1g, vl8p, vl8g, vl16g, vl24RGB, vl32f, vlCMYK, vl48RGB, vlCIELab};

inline const char* LocationName(TVLLocation L) {
    switch (L) {
        case vlMemory: return "Memory";
        case vlFile: return "File";
        case vlTBitmap: return "TBitmap";
    }
    return "?";
}

// While it lives, new bitmaps keep their pixels in memory or (InFile) in temporary files, and those
// files go to a private folder.
class StorageScope {
public:
    explicit StorageScope(bool InFile) : FSavedMin(VLDefMinFileSize), FSavedPath(DefTEMPPATH) {
        VLDefMinFileSize = InFile ? 0 : 1 << 30;
        DefTEMPPATH = FDir.Path();
    }
    ~StorageScope() {
        VLDefMinFileSize = FSavedMin;
        DefTEMPPATH = FSavedPath;
    }
    StorageScope(const StorageScope&) = delete;
    StorageScope& operator=(const StorageScope&) = delete;
    // Temporary files of this process in the private folder: those open (their names are removed
    // as soon as they are made) and any left by name.
    int FileCount() const {
        const std::string Prefix = FDir.Path() + "/";
        int Count = 0;
        for (const auto& Fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code Ec;
            const std::string Target = std::filesystem::read_symlink(Fd.path(), Ec).string();
            if (!Ec && Target.rfind(Prefix, 0) == 0) ++Count;
        }
        for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(FDir.Path())) ++Count;
        return Count;
    }
    // Names left in the private folder.
    int NamedFileCount() const {
        int Count = 0;
        for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(FDir.Path())) ++Count;
        return Count;
    }

private:
    qmtest::TempDir FDir;
    int32_t FSavedMin;
    std::string FSavedPath;
};

// Names the memory (false) and file (true) instances of a test parametrised over the storage.
inline std::string StorageName(const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "File" : "Memory"; }

// Temporary files of the bitmaps made while it lives go to a private folder.
class TempFiles {
public:
    TempFiles() : FSavedPath(DefTEMPPATH) { DefTEMPPATH = FDir.Path(); }
    ~TempFiles() { DefTEMPPATH = FSavedPath; }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

private:
    qmtest::TempDir FDir;
    std::string FSavedPath;
};

// An empty bitmap that keeps its pixels in Location once allocated.
inline std::unique_ptr<TVLBitmap> NewBitmap(TVLLocation Location) {
    const int32_t saved = VLDefMinFileSize;
    VLDefMinFileSize = Location == vlFile ? 0 : 1 << 30;
    auto b = std::make_unique<TVLBitmap>();
    VLDefMinFileSize = saved;
    b->SetLocation(Location);
    return b;
}

inline std::unique_ptr<TVLBitmap> MakeBitmap(TVLLocation Location, int32_t Width, int32_t Height,
                                             TVLPixelFormat Format) {
    auto b = NewBitmap(Location);
    b->Allocate(Width, Height, Format);
    return b;
}

// Formats the platform-bitmap storage can hold.
inline bool HoldsFormat(TVLLocation Location, TVLPixelFormat Format) {
    return Location != vlTBitmap || Format == vl1g || Format == vl8p || Format == vl8g || Format == vl24RGB;
}

}  // namespace velbrin::storagetest
