// External I/O plug-ins: shared libraries that add picture formats at run time through the
// interface of vlx_plugin.h. Each format a plug-in holds gets a registry entry with a file type
// from VLFileTypePluginBase up, whose read, write and try routines are the bridges below; every
// load, save and content detection then reaches it like a built-in format.
//
// Plug-ins are added on the main thread before concurrent use begins and stay until the I/O
// module shuts down; the bridges may run on I/O threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vlx_plugin.h"
#include "platform/rtl/dynlib.h"

namespace velbrin {

// The nine exports of a plug-in library.
struct TVLXExports {
    decltype(&VLX_ExecuteRead) ExecuteRead = nullptr;
    decltype(&VLX_ExecuteWrite) ExecuteWrite = nullptr;
    decltype(&VLX_ExecuteTry) ExecuteTry = nullptr;
    decltype(&VLX_AddParameter) AddParameter = nullptr;
    decltype(&VLX_SetCallBacks) SetCallBacks = nullptr;
    decltype(&VLX_Initialize) Initialize = nullptr;
    decltype(&VLX_Finalize) Finalize = nullptr;
    decltype(&VLX_GetInfo) GetInfo = nullptr;
    decltype(&VLX_SetInfo) SetInfo = nullptr;
};

// One registered plug-in format.
struct TVLIOPlugin {
    std::shared_ptr<plat::TDynLib> Library;  // one load per library, shared by its formats
    TVLXExports Exports;
    int32_t FileType = VLFileTypeUnknown;
    std::unique_ptr<std::mutex> Lock;  // serialises the format's operations; none when thread-safe
    int32_t Flags = 0;                 // VLX_FLAG_ bits
    int32_t FormatIndex = 0;           // the format's number within its library
    std::string FileName;              // as given to VLAddExtIOPlugin
};

// The registered plug-in formats in load order.
std::vector<std::unique_ptr<TVLIOPlugin>>& vlgIOPlugins();

// Loads the plug-in library FileName and registers each of its formats (file types 4096 + the
// number of plug-in formats before it); answers the file type of the last one, 0 when nothing
// was registered. A library already loaded (by its name without folders) answers 0. A library
// that cannot be loaded, lacks one of the nine exports or declares no format registers nothing;
// Why then says why.
int32_t VLAddExtIOPlugin(const std::string& FileName, std::string* Why = nullptr);
// True when a loaded plug-in's library has the same file name, folders ignored, case-sensitive.
bool VLIsExtIOPluginLoaded(const std::string& FileName);
// The first plug-in format of FileType, nullptr when none.
TVLIOPlugin* FindExtIOPlugin(int32_t FileType);

// The registry routines of plug-in formats. The format is IOParams.FileType (read, write) or the
// given FileType (try). A read fills IOParams' size, bits and samples (and with Preview false the
// bitmap: in the plug-in's pixel format when IsNativePixelFormat is on or the format is 1- or
// 24-bit, else converted to vl24RGB); a plug-in that answers no image leaves the bitmap as it was.
// A declared size beyond the size guard, and a data block without its length or shorter than
// the declared rows, are refused through Progress before anything is copied.
void ExtIOPluginRead(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview);
// The stream's position is left where the plug-in left it.
bool ExtIOPluginTry(plat::TStream& Stream, int32_t FileType);
void ExtIOPluginWrite(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// Removes every plug-in format from the registry and frees the formats and their libraries (the
// I/O module's shut-down).
void UnloadExtIOPlugins();

}  // namespace velbrin
