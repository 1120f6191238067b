// A scan that keeps its program alive. Most of a scan happens inside SANE's calls (sane_start
// moves the head, sane_read waits for rows the device has not scanned yet), and a program whose
// GUI thread makes those calls itself freezes for the whole page. A call that may wait for the
// device runs on a thread of its own instead, while the calling thread runs the program's events.
//
// The device is used by one thread at a time all the same: the calling thread waits for the call
// and meanwhile leaves the device alone (its users refuse to touch a device whose call is aside).
#pragma once

#include <functional>

namespace plat {

// Runs the caller's waiting events without waiting for more (the program's timers, its painting).
using TSaneIdle = std::function<void()>;

// How long the calling thread waits for the call before it runs Idle again.
constexpr int SaneIdleSliceMs = 10;

// Runs Call on a thread of its own and returns when it has ended; meanwhile the calling thread runs
// Idle every SaneIdleSliceMs. A call that ends within the first slice never runs Idle. An exception
// of Call is raised again on the calling thread. Without Idle, Call runs on the calling thread.
void SaneRunAside(const std::function<void()>& Call, const TSaneIdle& Idle);

}  // namespace plat
