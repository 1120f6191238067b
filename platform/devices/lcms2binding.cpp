// Written by scripts/gen-lazy-binding.py from lcms2binding.symbols; change that file and run the script again.
// Little CMS, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "platform/devices/lcms2binding.h"

#include <lcms2.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

const char* const Names[] = {
    "cmsCloseProfile", "cmsCreateTransform",     "cmsCreate_sRGBProfile", "cmsDeleteTransform",
    "cmsDoTransform",  "cmsOpenProfileFromFile", "cmsOpenProfileFromMem",
};

enum TName : unsigned {
    N_cmsCloseProfile,
    N_cmsCreateTransform,
    N_cmsCreate_sRGBProfile,
    N_cmsDeleteTransform,
    N_cmsDoTransform,
    N_cmsOpenProfileFromFile,
    N_cmsOpenProfileFromMem,
};

plat::TLazyBinding& Binding() {
    static auto* binding = new plat::TLazyBinding("Little CMS", {"liblcms2.so.2"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

bool plat::LittleCmsBind(std::string* Error) { return Binding().Bind(Error); }

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
QM_HIDDEN cmsBool(cmsCloseProfile)(cmsHPROFILE a1) { return QM_FORWARD(cmsCloseProfile)(a1); }
QM_HIDDEN cmsHTRANSFORM(cmsCreateTransform)(cmsHPROFILE a1, cmsUInt32Number a2, cmsHPROFILE a3, cmsUInt32Number a4,
                                            cmsUInt32Number a5, cmsUInt32Number a6) {
    return QM_FORWARD(cmsCreateTransform)(a1, a2, a3, a4, a5, a6);
}
QM_HIDDEN cmsHPROFILE(cmsCreate_sRGBProfile)() { return QM_FORWARD(cmsCreate_sRGBProfile)(); }
QM_HIDDEN void(cmsDeleteTransform)(cmsHTRANSFORM a1) { return QM_FORWARD(cmsDeleteTransform)(a1); }
QM_HIDDEN void(cmsDoTransform)(cmsHTRANSFORM a1, const void* a2, void* a3, cmsUInt32Number a4) {
    return QM_FORWARD(cmsDoTransform)(a1, a2, a3, a4);
}
QM_HIDDEN cmsHPROFILE(cmsOpenProfileFromFile)(const char* a1, const char* a2) {
    return QM_FORWARD(cmsOpenProfileFromFile)(a1, a2);
}
QM_HIDDEN cmsHPROFILE(cmsOpenProfileFromMem)(const void* a1, cmsUInt32Number a2) {
    return QM_FORWARD(cmsOpenProfileFromMem)(a1, a2);
}
}  // extern "C"
// NOLINTEND
