/*
 * Resolves a fixed list of symbol names to addresses, once per binding. Bind does the work under a
 * once flag, and a failure leaves its reason in FError, which AddressSlow turns into an exception.
 * The table pointer is published last, so a non-null one means that every lookup and variable copy
 * succeeded.
 */
#include "platform/rtl/lazybinding.h"

#include <cstring>

#include "platform/rtl/sysutils.h"

namespace plat {

// Names and Variables are kept as pointers, so both arrays must outlive the binding; What and
// Files are copied.
TLazyBinding::TLazyBinding(const char* What, std::initializer_list<const char*> Files, const char* const* Names,
                           size_t Count, const TVariable* Variables, size_t VariableCount, bool Shared)
    : FWhat(What),
      FFiles(Files.begin(), Files.end()),
      FNames(Names),
      FCount(Count),
      FVariables(Variables),
      FVariableCount(VariableCount),
      FShared(Shared) {}

void* TLazyBinding::Find(const char* Name) const {
    for (const TDynLib& Library : FLibraries) {
        if (void* Address = Library.Symbol(Name)) return Address;
    }
    return nullptr;
}

bool TLazyBinding::Bind(std::string* Error) {
    std::call_once(FOnce, [this] {
        for (const std::string& File : FFiles) {
            TDynLib& Library = FLibraries.emplace_back();
            if (!Library.Load(File, /*BindNow=*/false, FShared)) {
                FError = FWhat + " is not available: " + Library.Error();
                // A normal return still completes the once flag, so a failed load is not tried
                // again.
                return;
            }
        }
        const auto Missing = [this](const char* Name) {
            FError = FWhat + " is not available: the installed library has no " + Name + " (too old?)";
        };
        FAddresses.assign(FCount, nullptr);
        for (size_t I = 0; I < FCount; ++I) {
            if ((FAddresses[I] = Find(FNames[I])) == nullptr) return Missing(FNames[I]);
        }
        for (size_t I = 0; I < FVariableCount; ++I) {
            const void* Variable = Find(FVariables[I].Name);
            if (Variable == nullptr) return Missing(FVariables[I].Name);
            std::memcpy(FVariables[I].Copy, Variable, FVariables[I].Size);
        }
        // Pairs with the acquire load in Address, which reads FAddresses without a lock; the
        // vector must not change after this.
        FTable.store(FAddresses.data(), std::memory_order_release);
    });
    if (FTable.load(std::memory_order_acquire) != nullptr) return true;
    if (Error) *Error = FError;
    return false;
}

void* TLazyBinding::AddressSlow(size_t Index) {
    std::string Why;
    if (!Bind(&Why)) throw EInvalidOperation(Why);
    return FAddresses[Index];
}

}  // namespace plat
