// Start-up and shut-down of the I/O module's process-wide state: the codec hooks, the format
// registry and the module's globals.
#pragma once

#include <cstdint>

#include "imaging/metadata/tiff/tiffglobals.h"  // vlgObjectsTIFFTag

namespace velbrin {

// Runs the start-up once per process, whoever calls first (every registry query and the
// content detection call it): fills the empty codec hooks with the coders that exist, builds
// the registry of the built-in formats, stores the registry's name lookup for the parameter
// record, and arranges VLIOModuleShutdown for the process's exit. Globals that other code may
// already have set before a late start-up (the temporary folder, vlgObjectsTIFFTag) start with
// their initial values and are not reset here. Safe to call from several threads.
void VLIOModuleStartup();

// Runs the shut-down once: removes the plug-in formats and frees their libraries, frees the
// registry, clears the print log's name and the temporary folder, and frees the HTTP library when
// a URL load bound it. Queries after it find an empty registry.
void VLIOModuleShutdown();

}  // namespace velbrin
