// Start-up of the imaging library. The library leaves extension points (hooks, routine variables,
// bindings) that a layer above it fills: the I/O module fills the codecs' hooks, the dialog layer
// the components' dialogs, the platform's application object its drawing and event-loop services.
// A program makes one call, or two, and gets every one of them filled:
//
//   VLStartImaging()         this header: the headless points, no display needed
//   VLStartImagingDialogs()  imaging/dialogs/vlstartdialogs.h: VLStartImaging, then the dialogs
//                            and the I/O component's acquisition (a headless program that
//                            acquires calls InstallIOAcquisition, imaging/acquire/ioacquisition.h)
//
// and, being a GUI program, makes its application object (plat::TApplication), which fills its own
// points while it exists. Each call runs once per process, whoever calls first; a call meanwhile
// (from any thread) waits for it, a later one does nothing. They store routines (and the I/O
// module's start-up builds the format registry, as it always did); the dialogs are made when they
// are shown. A point a program set before the call is kept where the table says "kept"; the
// dialogs are stored over what was there.
//
// Every extension point, who fills it and what the library does while it is empty. Fillers:
// "imaging" VLStartImaging, "dialogs" VLStartImagingDialogs, "application" the application object
// (emptied again when it goes), "program" nobody: a program may set it. "Raises" is
// plat::EInvalidOperation: "<the dialog> is not available: the library's dialogs have not been
// started (VLStartImagingDialogs)".
//
// clang-format off
// | point | declared in | filler | while empty |
// |---|---|---|---|
// | DefTIFF_LZWDECOMPFUNC | imaging/metadata/vlcodechooks.h | imaging | LZW TIFF pages refused with a reason (kept) |
// | DefTIFF_LZWCOMPFUNC | imaging/metadata/vlcodechooks.h | imaging | LZW TIFF pages written uncompressed (kept) |
// | DefGIF_LZWDECOMPFUNC | imaging/metadata/vlcodechooks.h | imaging | GIF reads refused with a reason (kept) |
// | DefGIF_LZWCOMPFUNC | imaging/metadata/vlcodechooks.h | imaging | GIF not written (kept) |
// | VLFileTypeNameHook | imaging/metadata/vlfiletypenames.h | imaging | file types have no name |
// | VLConvertColorFunction | imaging/metadata/vlconvertcolor.h | imaging | the default conversion (kept) |
// | vlgJpegEXIFRefresh | imaging/metadata/jpeg/jpegtransform.h | imaging | EXIF refreshes abort, reason |
// | vlgTIFFPageMaker | imaging/metadata/tiff/tiffhandler.h | imaging | picture inserts answer false |
// | vlgLoadFromURL | imaging/io/velbrinio.h | imaging | loads of "http://" names fail with a reason (kept) |
// | vlgLoadFromAVIFile | imaging/io/velbrinio.h | imaging | loads of ".avi" names fail with a reason |
// | vlgMediaFramesCount | imaging/io/vlformatdescriptor.h | imaging | media files count no frames |
// | VLCreateIOPreviewsDialog | imaging/io/velbrinio.h | dialogs | DoPreviews raises |
// | VLCreatePrintPreviewDialog | imaging/io/velbrinio.h | dialogs | DoPrintPreviewDialog raises |
// | VLRunFileDialog | imaging/io/velbrinio.h | dialogs | ExecuteOpenDialog, ExecuteSaveDialog raise |
// | VLCreateProcPreviewsDialog | imaging/proc/velbrinproc.h | dialogs | DoPreviews raises |
// | VLCreateIOAcquisition | imaging/io/vlioacquisition.h | dialogs | acquisition entry points refuse with a reason |
// | VLCreateMPrintPreviewDialog | imaging/mview/velbrinmio.h | dialogs | DoPrintPreviewDialog raises |
// | vlgAVICodecChooser | imaging/io/vlavicodecs.h | dialogs | VLAVISelectCodec raises (kept) |
// | VLSetClipboardBinding | imaging/proc/velbrinproc.h | dialogs | no clipboard: copy, paste do nothing |
// | VLSetPrinterBinding | imaging/core/vlprintdevice.h | dialogs | no printer: printing to it prints nothing |
// | plat::twain::SourceSelectDialog | platform/devices/scansources/scansource.h | dialogs | the first source is taken |
// | plat::twain::ScanDialog | platform/devices/scansources/scandialog.h | dialogs | scanners scan with their settings |
// | plat::wia::DeviceSelectDialog | platform/devices/picturedevices/picturedevice.h | dialogs | ConnectToUsingDialog raises |
// | plat::wia::AcquireDialog | platform/devices/picturedevices/picturedevice.h | dialogs | ShowAcquireDialog raises |
// | plat::MediaSettingsDialog | platform/devices/mediasettings.h | dialogs | property pages raise (kept) |
// | plat::SetBitmapCanvasMaker | platform/gdi/bitmap.h | application | bitmaps draw on the memory canvas (no text) |
// | plat::SetMetafileTextPainter | platform/gdi/metafile.h | application | metafiles play without their texts |
// | plat::twain::AcquireHost | platform/devices/scansources/acquirehost.h | application | no event loop while scanning |
// | VLCenterWindowHook | imaging/coreui/vlwindows.h | program | the library centres its dialogs itself |
// | plat::SetSysColorProvider | platform/gdi/colors.h | program | system colours from the built-in table |
// | plat::SetMessageBoxHandler | platform/ui/dialogs.h | program | the toolkit's message boxes |
// | plat::SetDragHook | platform/ui/dragdrop.h | program | the toolkit's drag |
// | plat::twain::RegisterSourceProvider | platform/devices/scansources/scansource.h | program | the SANE sources only |
// | plat::wia::RegisterProvider | platform/devices/picturedevices/picturedevice.h | program | SANE, camera and video devices only |
// | VLAddExtIOPlugin | imaging/io/vlextioplugins.h | program | the built-in formats only |
//
// clang-format on
// The rows are also a list (those of VLStartImaging in VLImagingExtensionPoints here, every row in
// VLExtensionPoints of the dialogs' start-up), so a program or a test can ask which are filled.
#pragma once

#include <vector>

namespace velbrin {

// Fills the headless extension points: the I/O module's start-up (codec hooks, file-type names,
// colour conversion, the routines of the I/O component the lower layers reach) and the registry's
// GIF entry following the GIF hooks. Once per process; thread-safe.
void VLStartImaging();

enum TVLExtensionFiller {
    vlefImaging,      // VLStartImaging
    vlefDialogs,      // VLStartImagingDialogs
    vlefApplication,  // the application object, while it exists
    vlefProgram       // nobody: empty (or the library's default) until a program sets it
};

struct TVLExtensionPoint {
    const char* Name;  // as the table above spells it
    const char* Header;
    TVLExtensionFiller FilledBy;
    // Whether the point holds something now; nullptr for the points a program sets.
    bool (*Filled)();
};

// The rows the headless start-up fills, in the table's order.
const std::vector<TVLExtensionPoint>& VLImagingExtensionPoints();

// Filled of a point that is a routine variable (a function pointer or a std::function).
template <auto& Point>
bool VLIsExtensionSet() {
    return static_cast<bool>(Point);
}

}  // namespace velbrin
