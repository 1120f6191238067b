// Whether an edit of a JPEG stream's metadata kept its picture. The picture of a stream is what a
// decoder reads of it, in order: the bytes up to and with its start-of-image marker
// (VLJpegStreamStart), every segment of its header that is not metadata (the tables, the frame
// header, the JFIF APP0 and Adobe APP14 segments, which decide how the samples are read, and the
// stand-alone markers), and everything from its first scan (or end-of-image marker) to the end of
// the data. Metadata segments (the other APPn segments and COM), wherever they lie in the header,
// and the stray and fill bytes between segments, which decoders pass over, are not part of it: an
// editor may rewrite, move, add or drop them. The check walks the bytes on its own, so that a
// fault of the segment copier (bytes of neighbours joined into a bogus marker, a length written
// wrong) cannot hide behind the walk that made the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velbrin {

// True when the pictures of Before and After are byte-identical, piece by piece and in order.
// Otherwise false with the reason ("the picture data would change: the marker 0x43 would stand
// where the marker 0xDB stands, the 2nd piece of the picture"). A header segment whose length runs
// past the data, or a marker that cannot stand in a header, ends the header: the rest of the data
// counts as picture, byte for byte; so do all bytes of data in which no stream starts.
bool VLJpegPictureKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                       std::string& Why);

// The same check of two streams given in part, as an editor that copies the rest of its source
// unchanged holds them: BeforeSize bytes of Before and AfterSize bytes of After are given, and both
// streams go on with the same Shared bytes (the same bytes of one source, not read: they are equal
// by being the same). The answer is VLJpegPictureKept's on the whole streams (a refusal may give
// the sizes of the pieces where the whole streams would give the offset of a difference);
// std::nullopt when it would need a byte of the shared rest (a header that runs into it, fewer
// bytes given than tell where a stream starts): the whole streams must then be checked.
std::optional<bool> VLJpegPictureKeptWithSharedRest(const uint8_t* Before, size_t BeforeSize, const uint8_t* After,
                                                    size_t AfterSize, uint64_t Shared, std::string& Why);

}  // namespace velbrin
