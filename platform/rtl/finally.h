// The finishing part of a try ... finally block: an action that runs when a scope ends, by return
// or by exception, written once instead of once after the block and again in a catch that rethrows.
#pragma once

#include <exception>
#include <utility>

namespace plat {

// Runs Action when the scope ends. Dismiss() drops it: the form for work that is undone only when
// it fails (dismissed once the work has succeeded).
//
// An exception Action raises on a normal exit leaves the scope as it would from the end of the
// block. One it raises while another exception is already leaving the scope is dropped, so the
// caller sees the first failure (a second exception out of a destructor would end the program).
template <typename F>
class TFinally {
public:
    explicit TFinally(F Action) : FAction(std::move(Action)), FExceptionsAtStart(std::uncaught_exceptions()) {}
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

    // NOLINTNEXTLINE(bugprone-exception-escape): on a normal exit the action's exception is passed on.
    ~TFinally() noexcept(false) {
        if (!FArmed) return;
        if (std::uncaught_exceptions() == FExceptionsAtStart) {
            FAction();
            return;
        }
        try {
            FAction();
        } catch (...) {}
    }

    void Dismiss() noexcept { FArmed = false; }

private:
    F FAction;
    int FExceptionsAtStart;
    bool FArmed = true;
};

}  // namespace plat
