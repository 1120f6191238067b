// GStreamer (with GLib and GObject), as the media graphs, devices and frame readers call it: bound at its first use,
// not linked at the program's start (a program that never uses it never maps it nor its dependencies). Only functions
// are forwarded: the headers' macros that read the framework's type variables, set by gst_init after binding
// (GST_TYPE_FRACTION, GST_VALUE_HOLDS_LIST and the like), are not used; the type functions (gst_fraction_get_type ...)
// are.
#pragma once

#include <string>

namespace plat {

// Loads the library and finds every function the program calls of it, the first time; false with
// the reason when it is not installed or too old. Any call of one of its functions binds it too,
// and raises EInvalidOperation with the same reason when it cannot.
bool GStreamerBind(std::string* Error = nullptr);

}  // namespace plat
