// The registry of the file formats the library can read or write: the built-in formats, entered
// when the I/O module starts, and the formats of external plug-ins, appended as they load. It
// answers what an extension means, whether a format can be read or written and which page of the
// format-parameters dialog belongs to it.
//
// The registry takes no lock: it is built at start-up and changed only on the main thread; I/O
// threads only read it. Every query starts the I/O module first when it has not run yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/vldefs.h"
#include "platform/rtl/sets.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLBitmap;
class TIOParamsVals;

// File-type numbers, shared by the registry, TIOParamsVals::FileType and every dispatcher.
constexpr int32_t VLFileTypeUnknown = 0;
constexpr int32_t VLFileTypeTIFF = 1;
constexpr int32_t VLFileTypeGIF = 2;
constexpr int32_t VLFileTypeJPEG = 3;
constexpr int32_t VLFileTypePCX = 4;
constexpr int32_t VLFileTypeBMP = 5;
constexpr int32_t VLFileTypeICO = 6;
constexpr int32_t VLFileTypeCUR = 7;
constexpr int32_t VLFileTypePNG = 8;
constexpr int32_t VLFileTypeWMF = 9;
constexpr int32_t VLFileTypeEMF = 10;
constexpr int32_t VLFileTypeTGA = 11;
constexpr int32_t VLFileTypePXM = 12;
constexpr int32_t VLFileTypeJP2 = 13;
constexpr int32_t VLFileTypeJ2K = 14;
constexpr int32_t VLFileTypeAVI = 15;  // found by content, never registered
constexpr int32_t VLFileTypeWBMP = 16;
constexpr int32_t VLFileTypePS = 17;
constexpr int32_t VLFileTypePDF = 18;
constexpr int32_t VLFileTypeDCX = 19;
constexpr int32_t VLFileTypeRAW = 20;
constexpr int32_t VLFileTypeBMPRAW = 21;  // headerless raw pixels, never registered
constexpr int32_t VLFileTypePSD = 24;
constexpr int32_t VLFileTypePluginBase = 4096;  // + the number of plug-in formats loaded before

// Pages of the format-parameters dialog.
enum TPreviewParamsItem : uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = plat::TSet<TPreviewParamsItem>;

// Reads an image (or, with Preview, only its parameters) from the stream's position.
using TVLReadImageStream = void (*)(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams,
                                    TProgressRec& Progress, bool Preview);
// Writes the bitmap at the stream's position.
using TVLWriteImageStream = void (*)(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams,
                                     TProgressRec& Progress);
// True when the stream holds the format FileType; leaves the position where it found it.
using TVLTryImageStream = bool (*)(plat::TStream& Stream, int32_t FileType);

// Longest FullName and Extensions text an entry keeps, in bytes.
constexpr size_t VLFileFormatTextMax = 80;

// One registry entry.
struct TVLFileFormatInfo {
    int32_t FileType = VLFileTypeUnknown;
    std::string FullName;                         // shown in dialogs
    std::string Extensions;                       // without dots, upper case, separated by ';'
    bool InternalFormat = false;                  // built-in: dispatched by file type, not through the routines
    TPreviewParams DialogPage;                    // empty for formats without a page
    TVLReadImageStream ReadFunction = nullptr;    // nullptr: cannot be read
    TVLWriteImageStream WriteFunction = nullptr;  // nullptr: cannot be written
    TVLTryImageStream TryFunction = nullptr;
};
using PVLFileFormatInfo = TVLFileFormatInfo*;

// The registry; it owns its entries. Built-in entries first, plug-in entries after them.
using TVLFileFormatList = std::vector<std::unique_ptr<TVLFileFormatInfo>>;
TVLFileFormatList& vlgFileFormats();

// The capability markers of the built-in entries: they do nothing (the dispatchers reach the
// built-in formats by file type), and the try marker answers false so that content detection
// never matches a built-in entry through the registry.
void FormatMarkerRead(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                      bool Preview);
void FormatMarkerWrite(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);
bool FormatMarkerTry(plat::TStream& Stream, int32_t FileType);

// Copies Info (texts cut to VLFileFormatTextMax bytes) into a new entry at the end; answers its
// position.
int32_t VLFileFormatAdd(const TVLFileFormatInfo& Info);
// Removes the first entry of FileType; nothing when there is none.
void VLFileFormatRemove(int32_t FileType);
// The first entry of FileType, nullptr when none.
PVLFileFormatInfo VLFileFormatGetInfo(int32_t FileType);
// The first entry listing Extension, compared case-insensitively after one leading '.' is
// dropped; nullptr when none or Extension is empty.
PVLFileFormatInfo VLFileFormatGetInfo2(const std::string& Extension);
// The Index-th (from 0) extension of FileType's entry as stored; empty when the type is not
// registered or the list is shorter.
std::string VLFileFormatGetExt(int32_t FileType, int32_t Index);
// The number of extensions: VLFileFormatGetExt is asked for 0, 1, 2... until it answers empty.
int32_t VLFileFormatGetExtCount(int32_t FileType);
// Answers the text before the first ';' of Extensions and leaves the rest after it there; the
// whole text (leaving Extensions empty) when there is no ';'.
std::string SplitFirstExtension(std::string& Extensions);

// Withdraws reading of GIF while DefGIF_LZWDECOMPFUNC is empty and writing while
// DefGIF_LZWCOMPFUNC is empty, and restores each once its coder is set.
void VLUpdateGIFStatus();

// True when the extension of FileName (its name after the last '/', not a folder's) finds an entry that can be read.
bool IsKnownFormat(const std::string& FileName);
// The file type of Extension's entry, 0 when none.
int32_t VLExtToFileFormat(const std::string& Extension);
// InternalFormat of Extension's entry, false when none.
bool VLIsInternalFormat(const std::string& Extension);

// Number of files directly in Folder (no subfolders, no hidden files) that IsKnownFormat
// accepts; 0 when the folder cannot be read.
int32_t VLFindNumberWithKnownFormat(const std::string& Folder);

// Counts the frames or pages of a file; 0 when they cannot be counted.
using TVLFramesCountFunc = int32_t (*)(const std::string& FileName);
// Number of frames or pages of a file, chosen by its extension: the formats whose descriptor has
// a frame counter are counted, every other registered extension is 1 (the file is not opened),
// any other file is counted as a media file (vlgMediaFramesCount; 0 without it).
int32_t VLGetFileFramesCount(const std::string& FileName);

// Start-up and shut-down of the registry, called by the I/O module in its order: the built-in
// entries come from the registered format descriptors, in their order.
struct TVLFormatDescriptor;
void RegisterBuiltinFormats(const std::vector<TVLFormatDescriptor>& Descriptors);
void FreeFormatRegistry();

}  // namespace velbrin
