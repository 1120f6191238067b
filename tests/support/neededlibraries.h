// The shared libraries a test program names as needed at its start (its DT_NEEDED entries): the
// libraries bound at their first use must not be among them.
#pragma once

#include <elf.h>
#include <link.h>

#include <string>
#include <vector>

namespace qmtest {

inline std::vector<std::string> NeededAtStart() {
    const char* Strings = nullptr;
    for (const ElfW(Dyn)* D = _DYNAMIC; D->d_tag != DT_NULL; ++D)
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the dynamic section holds the table's address as a number.
        if (D->d_tag == DT_STRTAB) Strings = reinterpret_cast<const char*>(D->d_un.d_ptr);
    std::vector<std::string> Needed;
    for (const ElfW(Dyn)* D = _DYNAMIC; D->d_tag != DT_NULL; ++D)
        if (D->d_tag == DT_NEEDED && Strings) Needed.emplace_back(Strings + D->d_un.d_val);
    return Needed;
}

// The first of Needed that starts with one of Prefixes; empty when none does.
inline std::string FirstNeededOf(const std::vector<std::string>& Needed, std::initializer_list<const char*> Prefixes) {
    for (const std::string& Name : Needed)
        for (const char* Prefix : Prefixes)
            if (Name.rfind(Prefix, 0) == 0) return Name;
    return {};
}

}  // namespace qmtest
