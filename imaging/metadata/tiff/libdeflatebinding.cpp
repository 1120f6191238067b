// Written by scripts/gen-lazy-binding.py from libdeflatebinding.symbols; change that file and run the script again.
// libdeflate, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "imaging/metadata/tiff/libdeflatebinding.h"

#include <libdeflate.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

const char* const Names[] = {
    "libdeflate_alloc_decompressor",
    "libdeflate_free_decompressor",
    "libdeflate_zlib_decompress",
};

enum TName : unsigned {
    N_libdeflate_alloc_decompressor,
    N_libdeflate_free_decompressor,
    N_libdeflate_zlib_decompress,
};

plat::TLazyBinding& Binding() {
    static auto* binding =
        new plat::TLazyBinding("libdeflate", {"libdeflate.so.0"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

bool velbrin::LibDeflateBind(std::string* Error) { return Binding().Bind(Error); }

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
QM_HIDDEN struct libdeflate_decompressor*(libdeflate_alloc_decompressor)() {
    return QM_FORWARD(libdeflate_alloc_decompressor)();
}
QM_HIDDEN void(libdeflate_free_decompressor)(struct libdeflate_decompressor* a1) {
    return QM_FORWARD(libdeflate_free_decompressor)(a1);
}
QM_HIDDEN enum libdeflate_result(libdeflate_zlib_decompress)(struct libdeflate_decompressor* a1, const void* a2,
                                                             size_t a3, void* a4, size_t a5, size_t* a6) {
    return QM_FORWARD(libdeflate_zlib_decompress)(a1, a2, a3, a4, a5, a6);
}
}  // extern "C"
// NOLINTEND
