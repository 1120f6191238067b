// A shared library bound at its first use instead of when the program starts. The program does
// not link the library: it links one small forwarding function per name it calls, of the
// library's own name and type (written by scripts/gen-lazy-binding.py), and the first call of any
// of them loads the library and finds every name at once. A program that never uses the library
// never maps it nor the libraries it depends on.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/dynlib.h"

namespace plat {

class TLazyBinding {
public:
    // A variable of the library the program keeps a copy of (macros of its headers read it): the
    // library sets it while it is loaded, and the binding copies it then.
    struct TVariable {
        const char* Name;
        void* Copy;
        size_t Size;
    };

    // What names the library in errors ("GStreamer"). Files are loaded in order; every name is
    // looked up in each file (with the libraries it depends on) until found. Shared: the files'
    // symbols are seen by the libraries loaded after them (TDynLib::Load).
    TLazyBinding(const char* What, std::initializer_list<const char*> Files, const char* const* Names, size_t Count,
                 const TVariable* Variables = nullptr, size_t VariableCount = 0, bool Shared = false);
    TLazyBinding(const TLazyBinding&) = delete;
    TLazyBinding& operator=(const TLazyBinding&) = delete;

    // Loads the files and finds every name, the first time; false with the reason when a file
    // cannot be loaded or a name is missing from it (a library too old). Every later call gives
    // the first one's answer.
    bool Bind(std::string* Error = nullptr);
    // The address of Names[Index], binding first. Raises EInvalidOperation ("<What> is not
    // available: <reason>") when the library cannot be bound.
    void* Address(size_t Index) {
        if (void* const* Table = FTable.load(std::memory_order_acquire)) return Table[Index];
        return AddressSlow(Index);
    }

private:
    void* AddressSlow(size_t Index);
    void* Find(const char* Name) const;

    std::string FWhat;
    std::vector<std::string> FFiles;
    const char* const* FNames;
    size_t FCount;
    const TVariable* FVariables;
    size_t FVariableCount;
    bool FShared;
    std::once_flag FOnce;
    std::vector<TDynLib> FLibraries;  // kept loaded until the process ends
    std::vector<void*> FAddresses;
    std::string FError;
    std::atomic<void* const*> FTable{nullptr};
};

}  // namespace plat
