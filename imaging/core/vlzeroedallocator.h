// An allocator for vectors of plain values that are zero when their bytes are: its blocks come
// zero-filled from the system allocator (mapped in large pages when large, vlmemory.h), so making
// a vector of N value-initialised elements writes nothing and touches no page before it is used.
// Value-initialising writes nothing, so an element is zero only in a block it is the first to
// use: make such vectors at their size (or assign them), never shrink and grow them again in place.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "imaging/core/vlmemory.h"

namespace velbrin {

template <typename T>
class TVLZeroedAllocator {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    using value_type = T;

    TVLZeroedAllocator() noexcept = default;
    template <typename U>
    TVLZeroedAllocator(const TVLZeroedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = VLSystemAlloc(int64_t(n * sizeof(T)));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept {
        void* b = p;
        VLSystemFree(b);
    }
    // Value-initialising an element of a fresh block: its bytes are zero already.
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const TVLZeroedAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace velbrin
