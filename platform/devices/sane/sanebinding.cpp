// Written by scripts/gen-lazy-binding.py from sanebinding.symbols; change that file and run the script again.
// SANE, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "platform/devices/sane/sanebinding.h"

#include <sane/sane.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

const char* const Names[] = {
    "sane_cancel",         "sane_close",       "sane_control_option",
    "sane_exit",           "sane_get_devices", "sane_get_option_descriptor",
    "sane_get_parameters", "sane_init",        "sane_open",
    "sane_read",           "sane_start",
};

enum TName : unsigned {
    N_sane_cancel,
    N_sane_close,
    N_sane_control_option,
    N_sane_exit,
    N_sane_get_devices,
    N_sane_get_option_descriptor,
    N_sane_get_parameters,
    N_sane_init,
    N_sane_open,
    N_sane_read,
    N_sane_start,
};

plat::TLazyBinding& Binding() {
    static auto* binding =
        new plat::TLazyBinding("SANE", {"libsane.so.1"}, Names, std::size(Names), nullptr, 0, /*Shared=*/true);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

bool plat::SaneBind(std::string* Error) { return Binding().Bind(Error); }

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
QM_HIDDEN void(sane_cancel)(SANE_Handle a1) { return QM_FORWARD(sane_cancel)(a1); }
QM_HIDDEN void(sane_close)(SANE_Handle a1) { return QM_FORWARD(sane_close)(a1); }
QM_HIDDEN SANE_Status(sane_control_option)(SANE_Handle a1, SANE_Int a2, SANE_Action a3, void* a4, SANE_Int* a5) {
    return QM_FORWARD(sane_control_option)(a1, a2, a3, a4, a5);
}
QM_HIDDEN void(sane_exit)() { return QM_FORWARD(sane_exit)(); }
QM_HIDDEN SANE_Status(sane_get_devices)(const SANE_Device*** a1, SANE_Bool a2) {
    return QM_FORWARD(sane_get_devices)(a1, a2);
}
QM_HIDDEN const SANE_Option_Descriptor*(sane_get_option_descriptor)(SANE_Handle a1, SANE_Int a2) {
    return QM_FORWARD(sane_get_option_descriptor)(a1, a2);
}
QM_HIDDEN SANE_Status(sane_get_parameters)(SANE_Handle a1, SANE_Parameters* a2) {
    return QM_FORWARD(sane_get_parameters)(a1, a2);
}
QM_HIDDEN SANE_Status(sane_init)(SANE_Int* a1, SANE_Auth_Callback a2) { return QM_FORWARD(sane_init)(a1, a2); }
QM_HIDDEN SANE_Status(sane_open)(SANE_String_Const a1, SANE_Handle* a2) { return QM_FORWARD(sane_open)(a1, a2); }
QM_HIDDEN SANE_Status(sane_read)(SANE_Handle a1, SANE_Byte* a2, SANE_Int a3, SANE_Int* a4) {
    return QM_FORWARD(sane_read)(a1, a2, a3, a4);
}
QM_HIDDEN SANE_Status(sane_start)(SANE_Handle a1) { return QM_FORWARD(sane_start)(a1); }
}  // extern "C"
// NOLINTEND
