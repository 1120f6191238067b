/*
 * Sets up and tears down the process-wide state of the I/O layer, each guarded by its own once
 * flag. Start-up fills the hooks first, then the format registry, and last arranges the shut-down
 * at exit. Shut-down starts by detaching the name lookup that reads the registry, then empties the
 * registry itself.
 */
#include "imaging/io/vliomodule.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "imaging/core/vlfilebuffer.h"
#include "imaging/core/vlmemory.h"
#include "imaging/core/vlprintlog.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/velbrinio.h"
#include "imaging/io/vlextioplugins.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/metadata/tiff/tiflzw.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlfiletypenames.h"
#include "platform/devices/httpget.h"

namespace velbrin {

namespace {

std::once_flag StartupOnce;
std::once_flag ShutdownOnce;

// Both outputs are cleared for an unknown type, so a caller cannot go on with names from an
// earlier lookup.
bool RegistryFileTypeName(int32_t FileType, std::string& FullName, std::string& FirstExtension) {
    PVLFileFormatInfo info = VLFileFormatGetInfo(FileType);
    if (info == nullptr) {
        FullName.clear();
        FirstExtension.clear();
        return false;
    }
    FullName = info->FullName;
    FirstExtension = VLFileFormatGetExt(FileType, 0);
    return true;
}

// Hooks set before start-up are kept.
void SetCodecHooks() {
    if (DefTIFF_LZWDECOMPFUNC == nullptr) DefTIFF_LZWDECOMPFUNC = &TIFFLZWDecompress;
    if (DefTIFF_LZWCOMPFUNC == nullptr) DefTIFF_LZWCOMPFUNC = &TIFFLZWCompress;
    if (DefGIF_LZWDECOMPFUNC == nullptr) DefGIF_LZWDECOMPFUNC = &GIFLZWDecompress;
    if (DefGIF_LZWCOMPFUNC == nullptr) DefGIF_LZWCOMPFUNC = &GIFLZWCompress;
}

// The routines of this layer that the layers below reach through hooks.
void SetUpperLayerHooks() {
    TVelbrinIO::RegisterJpegEXIFRefresh();
    TVelbrinIO::RegisterTIFFPageMaker();
    if (vlgLoadFromURL == nullptr) vlgLoadFromURL = [](TVelbrinIO& IO, const std::string& URL) { IO.LoadFromURL(URL); };
    TVelbrinIO::RegisterVideoFiles();
}

void Startup() {
    VLSetHeapThresholds();
    SetCodecHooks();
    SetUpperLayerHooks();
    RegisterBuiltinFormats(VLRegisterBuiltinFormats());
    // Set without a test: unlike the codec hooks, an earlier name hook is replaced.
    VLFileTypeNameHook = &RegistryFileTypeName;
    if (VLConvertColorFunction == nullptr) VLConvertColorFunction = &VLDefaultConvertColorFunction;
    // Exit handlers run in reverse order of registration, so static objects completed before this
    // line are still alive during the shut-down.
    std::atexit(&VLIOModuleShutdown);
}

void Shutdown() {
    VLFileTypeNameHook = nullptr;
    UnloadExtIOPlugins();
    FreeFormatRegistry();
    VLClearFormatDescriptors();
    VLSetPrintLogFile(std::string());
    DefTEMPPATH.clear();
    plat::HttpClientUnload();  // only when a URL load bound it
    gAVIFILEinit = false;
}

}  // namespace

// Concurrent callers wait here until the running start-up ends. Nothing that Startup calls may
// call this function again, as re-entering the same call_once can deadlock.
void VLIOModuleStartup() { std::call_once(StartupOnce, &Startup); }

void VLIOModuleShutdown() {
    VLIOModuleStartup();  // a shut-down before any start-up must not be followed by one
    // After an explicit shut-down the call made at exit does nothing.
    std::call_once(ShutdownOnce, &Shutdown);
}

}  // namespace velbrin
