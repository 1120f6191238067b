// Shared libraries loaded at run time: one handle per load, closed when the owner is freed.
#pragma once

#include <string>

namespace plat {

class TDynLib {
public:
    TDynLib() = default;
    ~TDynLib() { Unload(); }
    TDynLib(const TDynLib&) = delete;
    TDynLib& operator=(const TDynLib&) = delete;
    TDynLib(TDynLib&& Other) noexcept;
    TDynLib& operator=(TDynLib&& Other) noexcept;

    // Loads FileName (a path, or a bare name searched the system's way) with its symbols kept
    // local to it; false with Error() saying why. With BindNow every symbol is bound at once (a
    // missing one fails the load), else each at its first call (faster for large libraries with
    // many dependencies). With Shared its symbols are seen by the libraries loaded after it (a
    // host whose plug-ins carry copies of code it exports uses its own copy for all of them). A
    // library already loaded counts once more and is freed only when every load of it is closed.
    bool Load(const std::string& FileName, bool BindNow = true, bool Shared = false);
    // Closes this load; nothing when none.
    void Unload();
    bool Loaded() const { return FHandle != nullptr; }
    // The address of an exported symbol, nullptr when the library has none of that name.
    void* Symbol(const char* Name) const;
    // Why the last Load failed.
    const std::string& Error() const { return FError; }

private:
    void* FHandle = nullptr;
    std::string FError;
};

}  // namespace plat
