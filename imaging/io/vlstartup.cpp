/*
 * Runs the I/O module's start-up once per process and lists the extension points that belong to
 * it. The list does not depend on the start-up having run: each row's check looks at its variable
 * when called, so the answers can differ before and after VLStartImaging.
 */
#include "imaging/io/vlstartup.h"

#include <mutex>

#include "imaging/io/velbrinio.h"
#include "imaging/io/vlformatdescriptor.h"
#include "imaging/io/vlformatregistry.h"
#include "imaging/io/vliomodule.h"
#include "imaging/metadata/jpeg/jpegtransform.h"
#include "imaging/metadata/tiff/tiffhandler.h"
#include "imaging/metadata/vlcodechooks.h"
#include "imaging/metadata/vlconvertcolor.h"
#include "imaging/metadata/vlfiletypenames.h"

namespace velbrin {

namespace {

std::once_flag StartOnce;

void Start() {
    VLIOModuleStartup();
    // The hooks may have been set after the module's own start-up ran.
    VLUpdateGIFStatus();
}

}  // namespace

// If Start throws, the flag stays unset, the exception reaches the caller and the next call tries
// again.
void VLStartImaging() { std::call_once(StartOnce, &Start); }

const std::vector<TVLExtensionPoint>& VLImagingExtensionPoints() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each variable is bound as a template argument, which gives every row its own plain
    // function without parameters, as Filled requires. A new point needs a row here and one in the
    // header's table, at the same place.
    static const std::vector<TVLExtensionPoint> points = {
        {"DefTIFF_LZWDECOMPFUNC", "imaging/metadata/vlcodechooks.h", vlefImaging,
         &VLIsExtensionSet<DefTIFF_LZWDECOMPFUNC>},
        {"DefTIFF_LZWCOMPFUNC", "imaging/metadata/vlcodechooks.h", vlefImaging, &VLIsExtensionSet<DefTIFF_LZWCOMPFUNC>},
        {"DefGIF_LZWDECOMPFUNC", "imaging/metadata/vlcodechooks.h", vlefImaging,
         &VLIsExtensionSet<DefGIF_LZWDECOMPFUNC>},
        {"DefGIF_LZWCOMPFUNC", "imaging/metadata/vlcodechooks.h", vlefImaging, &VLIsExtensionSet<DefGIF_LZWCOMPFUNC>},
        {"VLFileTypeNameHook", "imaging/metadata/vlfiletypenames.h", vlefImaging,
         &VLIsExtensionSet<VLFileTypeNameHook>},
        {"VLConvertColorFunction", "imaging/metadata/vlconvertcolor.h", vlefImaging,
         &VLIsExtensionSet<VLConvertColorFunction>},
        {"vlgJpegEXIFRefresh", "imaging/metadata/jpeg/jpegtransform.h", vlefImaging,
         &VLIsExtensionSet<vlgJpegEXIFRefresh>},
        {"vlgTIFFPageMaker", "imaging/metadata/tiff/tiffhandler.h", vlefImaging, &VLIsExtensionSet<vlgTIFFPageMaker>},
        {"vlgLoadFromURL", "imaging/io/velbrinio.h", vlefImaging, &VLIsExtensionSet<vlgLoadFromURL>},
        {"vlgLoadFromAVIFile", "imaging/io/velbrinio.h", vlefImaging, &VLIsExtensionSet<vlgLoadFromAVIFile>},
        {"vlgMediaFramesCount", "imaging/io/vlformatdescriptor.h", vlefImaging, &VLIsExtensionSet<vlgMediaFramesCount>},
    };
    return points;
}

}  // namespace velbrin
