// The end of one operation of the I/O component, written once: the reasons a failure keeps, then
// DoFinishWork, however the operation ends.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "imaging/core/vldefs.h"
#include "imaging/core/vlexceptionreason.h"
#include "imaging/io/velbrinio.h"
#include "platform/rtl/finally.h"

namespace velbrin {

// When an operation's end runs DoFinishWork.
enum class TVLFinishWhen : uint8_t {
    Always,     // on return and on exception
    OnFailure,  // only when the work raises: a return goes on with the rest of the operation
};

// What the end of an operation keeps as its reason.
struct TVLFinishRule {
    // The operation's progress record: its reason is kept, when the operation was aborted, on a
    // return and on a failure (before the exception's text). nullptr: no record.
    const TProgressRec* Progress = nullptr;
    // A failure keeps the text of the exception as the reason.
    bool KeepsFailure = true;
    // A failure sets AbortRequested before its reasons are kept.
    bool FailureAborts = false;
    TVLFinishWhen Finishes = TVLFinishWhen::Always;
};

// Runs Work as the body of an operation of IO and returns what it returns. When Work raises, the
// rule's reasons are kept, DoFinishWork runs and the exception goes on to the caller; on a return
// the progress record's reason is kept, then DoFinishWork runs (TVLFinishWhen::Always).
template <typename TWork>
auto VLFinishingWork(TVelbrinIO& IO, const TVLFinishRule& Rule, TWork&& Work) {
    plat::TFinally finish([&IO] { IO.DoFinishWork(); });
    auto run = [&] {
        try {
            return Work();
        } catch (...) {
            if (Rule.FailureAborts) IO.AbortRequested = true;
            if (Rule.Progress) IO.KeepAbortReason(*Rule.Progress);
            if (Rule.KeepsFailure) IO.KeepAbortReason(VLExceptionReason());
            throw;
        }
    };
    auto done = [&] {
        if (Rule.Progress) IO.KeepAbortReason(*Rule.Progress);
        if (Rule.Finishes != TVLFinishWhen::Always) finish.Dismiss();
    };
    if constexpr (std::is_void_v<std::invoke_result_t<TWork&>>) {
        run();
        done();
    } else {
        auto Result = run();
        done();
        return Result;
    }
}

}  // namespace velbrin
