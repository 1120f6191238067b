#include "platform/ui/clientimage.h"

#include <sys/mman.h>

#include <cstdint>

#include "platform/rtl/addresssanitizer.h"

namespace plat {

namespace {

// Under the address sanitizer every image comes from the heap, where it checks every access.
constexpr size_t kMappedFrom = kAddressSanitizer ? SIZE_MAX : size_t(1) << 20;
constexpr size_t kHugePage = size_t(2) << 20;

struct TMapping {
    void* Address;
    size_t Length;
};

void Unmap(void* Info) {
    auto* m = static_cast<TMapping*>(Info);
    ::munmap(m->Address, m->Length);
    delete m;
}

}  // namespace

QImage NewClientImage(const QSize& Size) {
    constexpr QImage::Format kFormat = QImage::Format_RGB32;
    if (Size.width() <= 0 || Size.height() <= 0) return QImage(Size, kFormat);
    const size_t line = size_t(Size.width()) * 4;
    const size_t bytes = line * size_t(Size.height());
    if (bytes < kMappedFrom || bytes > (size_t(1) << 40)) return QImage(Size, kFormat);
    // Whole huge pages, at a huge page's boundary: map one more and give back the ends.
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return QImage(Size, kFormat);
    auto* base = static_cast<uchar*>(raw);
    const size_t lead = (kHugePage - reinterpret_cast<uintptr_t>(raw) % kHugePage) % kHugePage;
    uchar* block = base + lead;
    if (lead > 0) ::munmap(base, lead);
    ::munmap(block + length, kHugePage - lead);
#ifdef MADV_HUGEPAGE
    ::madvise(block, length, MADV_HUGEPAGE);
#endif
    auto* mapping = new TMapping{block, length};
    QImage image(block, Size.width(), Size.height(), qsizetype(line), kFormat, Unmap, mapping);
    if (image.isNull()) Unmap(mapping);  // not taken: the image gives it back only when made
    return image;
}

}  // namespace plat
