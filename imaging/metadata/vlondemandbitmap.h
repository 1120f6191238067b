// A bitmap of the parameter record that may be made only when it is first looked at (the EXIF
// thumbnail: decoding it is most of the cost of a parameters-only read, and most reads never ask
// for it). It holds a bitmap, or none, like a unique_ptr; a pending maker runs on the first access.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace velbrin {

class TVLBitmap;

class TVLOnDemandBitmap {
public:
    // Fills the (emptied) bitmap; runs at most once.
    using TMaker = std::function<void(TVLBitmap& Into)>;

    TVLOnDemandBitmap();
    ~TVLOnDemandBitmap();
    TVLOnDemandBitmap(const TVLOnDemandBitmap&) = delete;
    TVLOnDemandBitmap& operator=(const TVLOnDemandBitmap&) = delete;

    // Holds Bitmap (may be null); a pending maker is dropped.
    TVLOnDemandBitmap& operator=(std::unique_ptr<TVLBitmap> Bitmap);
    void reset();
    // From now on the bitmap is made by Maker when it is first looked at: an access then finds a
    // bitmap (the one held, emptied, or a new one) that Maker has filled.
    void SetMaker(TMaker Maker);
    bool Pending() const { return static_cast<bool>(FMaker); }

    // Every access runs a pending maker first.
    TVLBitmap* get() const;
    TVLBitmap* operator->() const { return get(); }
    TVLBitmap& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const TVLOnDemandBitmap& A, std::nullptr_t) { return A.get() == nullptr; }

private:
    mutable std::unique_ptr<TVLBitmap> FBitmap;
    mutable TMaker FMaker;
};

}  // namespace velbrin
