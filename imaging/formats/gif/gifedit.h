// Editing GIF files block by block without decoding any frame: inserting a bitmap as a new frame,
// deleting or counting frames, and the looping application block ("NETSCAPE2.0") of animations.
// Every edit works on a copy in memory with the version set to 89a; the file routines replace the
// user's file through a temporary file only when the edit succeeded, so a failure leaves it byte
// for byte as it was.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

class TVLBitmap;

// Inserts Bitmap as frame Params.GIF_ImageIndex of the GIF that starts at the stream position, with
// its own graphic control extension and local colour table: index 0 goes before the first frame
// (and its control extension), 0 < t < count right after frame t - 1, t = count before the trailer.
// Answers the frame count of the edited stream, which then replaces the stream's content from the
// start position. Answers 0 with the stream unchanged when it holds no GIF; answers 0 with the abort
// flag set when a frame is truncated, no encoder is installed, the bitmap has no pixels or the
// index lies outside 0 .. frame count (nothing would be inserted).
int32_t _InsertGIFImStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// The same on a file; the file is replaced only when a frame was inserted. A file that cannot be
// opened or replaced raises the platform's error.
int32_t _InsertGIFIm(const std::string& FileName, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);

// Copies the file without frame Index (and the graphic control extension of that frame) and, when
// Save is true, replaces the file with the copy. Answers the number of frames copied: with an
// Index that is never met (-1) and Save false, the frame count. 0 for a file that is not GIF; a
// frame whose data run past the end of the file stops the copy (nothing saved) and answers the
// frames counted so far. A file that cannot be opened or replaced raises.
int32_t _DeleteGIFIm(const std::string& FileName, int32_t Index, bool Save);

// The frames of the GIF that starts at the stream position, counted as _DeleteGIFIm counts them
// (0 for a stream that is not GIF; a frame whose data run past the end stops the count) without
// copying anything. The file's form reads the file once through a small buffer and raises when it
// cannot be opened.
int32_t _CountGIFIm(plat::TStream& Source);
int32_t _CountGIFIm(const std::string& FileName);

// True when the first block after the global colour table is an application extension with the
// identifier "NETSCAPE2.0". A file that cannot be opened raises.
bool _CheckGIFAnimate(const std::string& FileName);

// Rewrites the file as version 89a with the logical screen raised to at least Width x Height and a
// 19-byte loop-count block (LoopCount 0 repeats for ever) right after the global colour table, in
// place of a loop-count block found there. A file that is not GIF is left unchanged. A file that
// cannot be opened or replaced raises.
void _GIFMakeAnimate(const std::string& FileName, uint16_t LoopCount, int32_t Width, int32_t Height);

}  // namespace velbrin
