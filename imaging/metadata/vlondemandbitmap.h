// A bitmap of the parameter record that may be made only when it is first looked at (the EXIF
// thumbnail: decoding it is most of the cost of a parameters-only read, and most reads never ask
// for it). It holds a bitmap, or none, like a unique_ptr; a pending maker runs on the first access.
// It also knows the coded data it is made from for as long as it is the bitmap made from it, so
// that a writer can tell an untouched thumbnail from a replaced one without decoding anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velbrin {

class TVLBitmap;

class TVLOnDemandBitmap {
public:
    // Fills the (emptied) bitmap; runs at most once.
    using TMaker = std::function<void(TVLBitmap& Into)>;
    using TOrigin = std::shared_ptr<const std::vector<uint8_t>>;

    TVLOnDemandBitmap();
    ~TVLOnDemandBitmap();
    TVLOnDemandBitmap(const TVLOnDemandBitmap&) = delete;
    TVLOnDemandBitmap& operator=(const TVLOnDemandBitmap&) = delete;

    // Holds Bitmap (may be null); a pending maker and the origin are dropped.
    TVLOnDemandBitmap& operator=(std::unique_ptr<TVLBitmap> Bitmap);
    void reset();
    // From now on the bitmap is made by Maker when it is first looked at: an access then finds a
    // bitmap (the one held, emptied, or a new one) that Maker has filled. Origin is the coded data
    // Maker decodes (none: unknown).
    void SetMaker(TMaker Maker, TOrigin Origin = nullptr);
    bool Pending() const { return static_cast<bool>(FMaker); }
    // Neither a bitmap nor a pending maker; runs nothing.
    bool Null() const { return !FMaker && !FBitmap; }
    // The coded data the bitmap is made from while it is still what that data gives: pending, or
    // made and its size, format and pixels unchanged since. Null once it was replaced or changed,
    // or when the origin is unknown. Runs no maker.
    const std::vector<uint8_t>* Origin() const;
    // Becomes a copy of Source: its pending maker (not run) or a copy of its bitmap, and its origin.
    void Assign(const TVLOnDemandBitmap& Source);

    // Every access runs a pending maker first.
    TVLBitmap* get() const;
    TVLBitmap* operator->() const { return get(); }
    TVLBitmap& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const TVLOnDemandBitmap& A, std::nullptr_t) { return A.get() == nullptr; }

private:
    mutable std::unique_ptr<TVLBitmap> FBitmap;
    mutable TMaker FMaker;
    TOrigin FOrigin;
    mutable uint64_t FMadePrint = 0;  // the fingerprint of the bitmap the maker made
};

}  // namespace velbrin
