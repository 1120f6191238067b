// The SANE library is started at its first use and stays started until the process ends, as
// long-running SANE front ends keep it: every start probes every configured backend again, and
// many backends keep some memory of every session for good. Within the session the device list
// is read anew at every listing, so devices plugged in or out meanwhile are seen.
//
// Every open device holds a reference and registers its closing with the session: at the
// process's end the devices still open are closed first (a component that still holds one then
// closes nothing afterwards), and the library ends after them, before the backends' own objects go
// (whatever was made after the last call that loaded a backend goes before).
#pragma once

#include <functional>

namespace plat {

// Starts the library unless it runs, and takes a reference; false (no reference taken) when it
// cannot start, or once the process is ending.
bool SaneSessionAcquire();
// Lets go of a reference; the library keeps running without any.
void SaneSessionRelease();
// Called, holding a reference, after each call that may load a backend (a listing, an opening):
// the session's end at the process's end is placed before the exit work of the backends loaded.
void SaneSessionPlaceEndAfterBackends();

// What closes an open device (its handle with it), once. Registered, it runs at the process's end
// when the device is still open then; its owner takes it back (SaneSessionTakeCloser) when it
// closes the device itself, and then runs it itself.
using TSaneCloser = std::function<void()>;
// Registers Close under Key (the device) for the process's end.
void SaneSessionAddCloser(const void* Key, TSaneCloser Close);
// Takes back Key's closer; false when the process's end already ran it (the device is closed).
bool SaneSessionTakeCloser(const void* Key);

// For tests that change what SANE reads when it starts (the files of SANE_CONFIG_DIR): the library
// ends once no reference is held (at once when none is), and the next use starts it anew.
void SaneSessionRestart();

}  // namespace plat
