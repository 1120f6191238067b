/*
 * Each object owns at most one dlopen handle: a move hands it over and empties the source, and
 * loading or assigning closes the old one first.
 */
#include "platform/rtl/dynlib.h"

#include <dlfcn.h>

#include <utility>

namespace plat {

TDynLib::TDynLib(TDynLib&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, nullptr)), FError(std::move(Other.FError)) {}

TDynLib& TDynLib::operator=(TDynLib&& Other) noexcept {
    if (this != &Other) {
        Unload();
        FHandle = std::exchange(Other.FHandle, nullptr);
        FError = std::move(Other.FError);
    }
    return *this;
}

bool TDynLib::Load(const std::string& FileName, bool BindNow, bool Shared) {
    Unload();
    FError.clear();
    FHandle = dlopen(FileName.c_str(), (BindNow ? RTLD_NOW : RTLD_LAZY) | (Shared ? RTLD_GLOBAL : RTLD_LOCAL));
    if (FHandle == nullptr) {
        // Read once and kept, because dlerror clears its message when it is called.
        const char* why = dlerror();
        FError = why ? why : "the library cannot be loaded";
        return false;
    }
    return true;
}

void TDynLib::Unload() {
    // The field is emptied as the handle is closed, so a repeated Unload does nothing.
    if (FHandle != nullptr) dlclose(std::exchange(FHandle, nullptr));
}

void* TDynLib::Symbol(const char* Name) const {
    if (FHandle == nullptr || Name == nullptr) return nullptr;
    return dlsym(FHandle, Name);
}

}  // namespace plat
