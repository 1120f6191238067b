// The sanitizers' suppressions of what is not this program's, compiled into every test and fuzz
// program.
#include <dlfcn.h>

// Leaks that are not this program's, which LeakSanitizer would otherwise report at exit in every
// program that loads the media framework: memory its libraries take in their load-time
// constructors, GLib's first quark table (given up when the table grows, as it must while other
// threads may still read it), the sound server client that the device monitor's probe leaves
// behind when no server runs, the device list the camera library's USB probe keeps, the buffer
// SANE's test device loses when a frame ends while its reader is busy, and the message bus
// client's buffer the toolkit's X11 drag leaves behind. Linked into every test and fuzz program;
// read only by the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\nleak:libpulse.so\nleak:libglib-2.0.so\nleak:libusb\nleak:libsane-test.so\nleak:libdbus-1."
           "so\n";
}

namespace {

// The camera library loads each of its drivers to list what it supports and unloads it again;
// some drivers bring in the HEIF library, whose load keeps blocks to the end. Unloaded, those
// blocks are reported as leaks from an unknown module, which no suppression can name, as soon as
// one process lists the cameras more than once (a run of many tests). Kept loaded from the start,
// they are the load-time blocks suppressed above.
[[maybe_unused]] const bool kHeifKeptLoaded = dlopen("libheif.so.1", RTLD_LAZY | RTLD_NODELETE) != nullptr;

}  // namespace

// Races ThreadSanitizer reports inside the toolkit's own painting, which hands work to the
// toolkit's thread pool: that code is not instrumented, so the sanitizer sees its threads' reads
// and writes without the locks that order them. The same holds for GLib's allocator, which those
// pool threads call: a block one of them takes and another frees is reported, with only GLib's
// frames on either side. None involves a thread of this project. The video library's frame copy
// is the same: a streaming thread fills a buffer and hands it over under the framework's own,
// uninstrumented, locks. Read only by ThreadSanitizer.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so\nrace:libQt6Core.so\nrace:libglib-2.0.so\nrace:libgstvideo-1.0.so\n";
}
