/*
 * Ends a save by copying the finished in-memory file to the stream, and narrows page bitmaps to
 * the two pixel formats the writers store.
 */
#include "imaging/io/vlpagewriters.h"

#include "imaging/core/vlbitmap.h"

namespace velbrin {

void TVLBuiltApartPageWriter::Finish(TProgressRec& Progress) {
    if (Progress.Aborted()) return;
    FStream.SetPosition(FStart);
    FData.SetPosition(0);
    // An empty file writes nothing, and a short copy aborts the save.
    if (FData.Size() > 0 && FStream.CopyFrom(FData, FData.Size()) != FData.Size())
        Progress.Abort("the stream could not be written");
}

void VLPageToBilevelOrRGB(TVLBitmap& Bitmap) {
    if (Bitmap.PixelFormat() != vl1g && Bitmap.PixelFormat() != vl24RGB) Bitmap.ConvertToPixelFormat(vl24RGB);
}

}  // namespace velbrin
