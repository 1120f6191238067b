// Small fixtures for the processing component's tests: patterned bitmaps, exact image comparison
// and a record of the component's finish events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vlmask.h"
#include "imaging/proc/velbrinproc.h"

namespace velbrin::proctest {

// A component that knows a selection, as a view with a selection would give it: the mask, its
// bounding box as the rectangle (right and bottom exclusive). No selection while Selection is
// nullptr or empty.
class SelectingProc : public TVelbrinProc {
public:
    using TVelbrinProc::TVelbrinProc;
    TVLMask* Selection = nullptr;

    bool GetReSel(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const plat::TPoint*& PolySel,
                  int32_t& PolySelCount, TVLMask*& Mask) override {
        TVelbrinProc::GetReSel(x1, y1, x2, y2, PolySel, PolySelCount, Mask);
        if (!Selection) return false;
        Mask = Selection;
        if (Selection->IsEmpty()) return false;
        x1 = Selection->X1;
        y1 = Selection->Y1;
        x2 = Selection->X2 + 1;
        y2 = Selection->Y2 + 1;
        return true;
    }
};

// A colour that differs from pixel to pixel (and from seed to seed) in small images.
inline TRGB PatternColor(int32_t x, int32_t y, int32_t Seed) {
    return TRGB{static_cast<uint8_t>(x * 7 + Seed), static_cast<uint8_t>(y * 11 + Seed * 3),
                static_cast<uint8_t>((x + y) * 5 + Seed * 7 + 1)};
}

// A vl24RGB bitmap of PatternColor(x, y, Seed).
inline std::unique_ptr<TVLBitmap> MakeRGB(int32_t W, int32_t H, int32_t Seed = 0) {
    auto b = std::make_unique<TVLBitmap>();
    b->Allocate(W, H, vl24RGB);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) b->SetPixels_vl24RGB(x, y, PatternColor(x, y, Seed));
    return b;
}

inline void FillPattern(TVLBitmap& B, int32_t Seed) {
    for (int32_t y = 0; y < B.GetHeight(); ++y)
        for (int32_t x = 0; x < B.GetWidth(); ++x) B.SetPixels_vl24RGB(x, y, PatternColor(x, y, Seed));
}

// The pixel bytes of every row (no alignment bytes; unused bits of a 1-bit row's last byte
// cleared), for exact comparison of two images.
inline std::vector<uint8_t> PixelBytes(TVLBitmap& B) {
    std::vector<uint8_t> out;
    const int64_t bits = int64_t(B.GetWidth()) * B.GetBitCount();
    const size_t n = size_t((bits + 7) / 8);
    for (int32_t y = 0; y < B.GetHeight(); ++y) {
        const uint8_t* row = B.GetScanLine(y);
        out.insert(out.end(), row, row + n);
        if (bits % 8) out.back() &= static_cast<uint8_t>(0xFF00 >> (bits % 8));
    }
    return out;
}

inline ::testing::AssertionResult SameImage(TVLBitmap& A, TVLBitmap& B) {
    if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight())
        return ::testing::AssertionFailure()
               << "size " << A.GetWidth() << "x" << A.GetHeight() << " vs " << B.GetWidth() << "x" << B.GetHeight();
    if (A.GetPixelFormat() != B.GetPixelFormat())
        return ::testing::AssertionFailure()
               << "format " << int(A.GetPixelFormat()) << " vs " << int(B.GetPixelFormat());
    if (PixelBytes(A) != PixelBytes(B)) return ::testing::AssertionFailure() << "pixels differ";
    return ::testing::AssertionSuccess();
}

// The component's OnProgress and OnFinishWork calls, as "P<percent>" and "F".
struct FinishLog {
    std::vector<std::string> Events;
    explicit FinishLog(TVelbrinProc& Proc) {
        Proc.OnProgress = [this](plat::TObject*, int per) { Events.push_back("P" + std::to_string(per)); };
        Proc.OnFinishWork = [this](plat::TObject*) { Events.push_back("F"); };
    }
    // How many times the finish pair (P100, F) arrived.
    int Finishes() const {
        int n = 0;
        for (size_t i = 0; i + 1 < Events.size(); ++i)
            if (Events[i] == "P100" && Events[i + 1] == "F") ++n;
        return n;
    }
};

}  // namespace velbrin::proctest
