// Whether an edit of a TIFF structure kept its pictures. The page editor copies every strip and
// tile byte for byte and every tag's value as it is, so a page is compared first as the bytes its
// picture is read from: the tags that decide how its data decode (size, samples and their bits,
// format and meaning, photometric interpretation, compression, predictor, planar configuration,
// fill order, colour map, JPEG tables, YCbCr coding, ICC profile...) and the bytes of each strip or
// tile as the TIFF reader takes them. Where these stay the same, and the reader admits the page
// alike before and after, the page reads the same, whatever it is; a changed byte of any of them
// refuses the edit, at any bit depth and sample format. Only where their form changes while their
// content does not (damage the reader works around, which the editor writes back sound: a value
// read from an entry's offset field, a byte count of 0, an old-style JPEG stream laid out anew) is
// the page decoded before and after the edit, as the reader decodes it, and compared, its samples
// at their full depth as well as the pixels the reader makes of them: a page the reader shows only
// in part is then refused, since what it shows could not be vouched for, and so is one it cannot
// decode at all (refused alike before and after, say for want of a decoder the program did not
// start), whose tags and data must stay as they are: another reader may show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

namespace velbrin {

// True when the loader reads both structures as TIFF pictures, both have as many pages, and every
// page of the structure Before (Size bytes, offsets from its start) reads the same picture from
// After, as above. Otherwise false with the reason ("the picture of page 2 would change: its tag
// 338 (ExtraSamples) would change"). A structure the loader reads by another route (a first page
// without a width or height whose JPEG stream it finds by content, a camera raw file) is refused:
// its picture is not the TIFF reader's to compare. Pages are found as the reader walks the chain
// and each is read at its directory, so a long chain costs no more than its pages. The bytes are
// compared through two buffers of bounded size; a page that must be decoded is decoded before and
// after the edit at once on two threads, each a band of rows at a time, a digest kept of each row
// (never a whole page).
bool VLTiffPicturesKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                        std::string& Why);

// The same on two streams of the whole structures (offsets from position 0), read as the check
// goes: whatever the number and size of the pages, it holds two buffers, a page's picture tags and
// strip tables and, for a page it decodes, a band of rows before and after the edit and a digest of
// each row.
bool VLTiffPicturesKept(plat::TStream& Before, plat::TStream& After, std::string& Why);

}  // namespace velbrin
