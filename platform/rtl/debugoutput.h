// Text for a developer watching the program rather than for its user: written to standard error
// unless a program or a test sets its own receiver. Callable from any thread.
#pragma once

#include <functional>
#include <string>

namespace plat {

using TDebugOutputProc = std::function<void(const std::string& Text)>;

void OutputDebugString(const std::string& Text);

// Replaces the receiver (an empty one restores standard error) and answers the previous one.
TDebugOutputProc SetDebugOutputProc(TDebugOutputProc Proc);

}  // namespace plat
