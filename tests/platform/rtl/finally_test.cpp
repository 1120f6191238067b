// The finishing action of a scope: it runs once on every exit, a dismissed one never, and of two
// failures the first is the one that leaves the scope.
#include "platform/rtl/finally.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace plat {
namespace {

TEST(Finally, RunsOnceOnReturnAndOnException) {
    int runs = 0;
    {
        TFinally done([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);

    EXPECT_THROW(
        {
            TFinally done([&] { ++runs; });
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);
}

// The undo-on-failure form: work that succeeds dismisses its undo, work that fails has it run.
TEST(Finally, ADismissedActionDoesNotRun) {
    int undone = 0;
    auto work = [&](bool fail) {
        TFinally undo([&] { ++undone; });
        if (fail) throw std::runtime_error("work failed");
        undo.Dismiss();
    };
    work(false);
    EXPECT_EQ(undone, 0);
    EXPECT_THROW(work(true), std::runtime_error);
    EXPECT_EQ(undone, 1);
}

TEST(Finally, TheActionsExceptionLeavesOnANormalExitAndYieldsToAnEarlierOne) {
    EXPECT_THROW({ TFinally done([] { throw std::logic_error("finish failed"); }); }, std::logic_error);

    std::string seen;
    try {
        TFinally done([] { throw std::logic_error("finish failed"); });
        throw std::runtime_error("work failed");
    } catch (const std::exception& e) {
        seen = e.what();
    }
    EXPECT_EQ(seen, "work failed");
}

// A guard inside a handler that runs while an exception is already leaving an outer scope
// counts only the exceptions raised after it was made.
TEST(Finally, AGuardMadeDuringUnwindingStillPassesItsOwnExceptionOn) {
    struct TUnwinder {
        std::string* Seen;
        ~TUnwinder() {
            try {
                TFinally done([] { throw std::logic_error("finish failed"); });
            } catch (const std::exception& e) {
                *Seen = e.what();
            }
        }
    };
    std::string seen;
    try {
        TUnwinder u{&seen};
        throw std::runtime_error("work failed");
    } catch (const std::exception&) {}
    EXPECT_EQ(seen, "finish failed");
}

}  // namespace
}  // namespace plat
