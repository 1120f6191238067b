// Library bitmaps of a chosen storage (memory, temporary file or platform bitmap) for tests
// that must behave the same in all three.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlfilebuffer.h"
#include "tests/support/testsupport.h"

namespace velbrin::storagetest {

inline const char* LocationName(TVLLocation L) {
    switch (L) {
        case vlMemory: return "Memory";
        case vlFile: return "File";
        case vlTBitmap: return "TBitmap";
    }
    return "?";
}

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
