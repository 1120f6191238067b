// The SANE library is started once per process: every user takes a reference, and the library
// is shut down when the last one lets go (shutting it down closes every open device).
#pragma once

namespace plat {

// Starts the library on the first reference; false (no reference taken) when it cannot start.
bool SaneSessionAcquire();
void SaneSessionRelease();

}  // namespace plat
