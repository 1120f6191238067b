// The DCX container: a signature, a table of the absolute stream positions of its pages (ended by
// 0, at most 1024 entries) and the pages, each a complete PCX image. A container begins at
// position 0 of its stream; the routines that change one rebuild it in memory and then replace
// the stream's whole content.
#pragma once

#include <cstdint>

#include "imaging/core/vlbitmap.h"
#include "imaging/core/vldefs.h"
#include "imaging/metadata/vlioparams.h"
#include "platform/rtl/streams.h"

namespace velbrin {

constexpr uint32_t VLDCXSignature = 0x3ADE68B1;
constexpr int32_t VLDCXMaxPages = 1024;

// True when a DCX container starts at the stream's position and every listed page offset is below
// the stream's size; the position is restored.
bool VLDCXTryStream(plat::TStream& Stream);
// The number of page-table entries before the terminator (at most 1024; 0 for a stream that is no
// container); the position is restored.
int32_t VLDCXCountStream(plat::TStream& Stream);
// Reads page Params.DCX_ImageIndex (clamped to the pages there are; every page index of Params
// then holds it). The abort flag is set for a stream that is no container or holds no page.
void VLDCXReadStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                     bool Preview);
// Inserts Bitmap as a new page before page Params.DCX_ImageIndex (after the last page when it
// equals the page count); an empty stream becomes a one-page container. The abort flag is set and
// the stream left unchanged for a non-empty stream that is no container, an index above the page
// count, a full container or a page the writer could not write.
void VLDCXInsertStream(plat::TStream& Stream, TVLBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress);
// Removes page Index (clamped to the pages there are); nothing for a stream that is no container
// or holds no page.
void VLDCXDeleteStream(plat::TStream& Stream, int32_t Index);

}  // namespace velbrin
