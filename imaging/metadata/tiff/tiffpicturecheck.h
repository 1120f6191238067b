// Whether an edit of a TIFF structure kept its pictures: every page as the TIFF reader decodes it
// before and after (its size, pixel format, palette, rows and alpha channel). The reader is the
// judge because it works around damage the page editor cannot carry (a strip byte count of 0, an
// entry whose count reaches past the file): an edit that only moves such a page's data can
// change what the reader makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

// True when the loader reads both structures as TIFF pictures, every page of the structure Before
// (Size bytes, offsets from its start) that the reader decodes decodes the same from After, every
// page it does not decode does not decode from After either, and After has as many pages.
// Otherwise false with the reason ("the picture of page 2 would change: it would not read
// (...)"). A structure the loader reads by another route (a first page without a width or height
// whose JPEG stream it finds by content, a camera raw file) is refused: its picture is not the
// TIFF reader's to compare. Pages are found as
// the reader walks the chain and each is decoded as the only one, so a long chain costs no more
// than its pages; one page is compared at a time, decoded before and after the edit at once on
// two threads, each a band of rows at a time, a digest kept of each row (never a whole page).
bool VLTiffPicturesKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                        std::string& Why);

// The same on two streams of the whole structures (offsets from position 0), read as the reader
// goes: a band of rows of one page before and after the edit is held at a time, and a digest of
// each row of that page, whatever the number of pages. Before is read on a thread of its own
// while After is read on the calling one.
bool VLTiffPicturesKept(plat::TStream& Before, plat::TStream& After, std::string& Why);

}  // namespace velbrin
