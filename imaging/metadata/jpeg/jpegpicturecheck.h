// Whether an edit of a JPEG stream's metadata kept its picture: everything from the first marker
// after the metadata segments (APPn and COM) to the end, byte for byte. The check walks the bytes
// on its own, so that a fault of the segment copier (bytes of neighbours joined into a bogus
// marker, a length written wrong) cannot hide behind the walk that made the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velbrin {

// Offset of the picture part of the JPEG stream Data (Size bytes): the marker that ends the run of
// APPn and COM segments after the start-of-image marker (the fill bytes before it excluded); the
// marker of a metadata segment whose length runs past the data; Size when the data end first; 0
// when Data does not start with a start-of-image marker.
size_t VLJpegPictureStart(const uint8_t* Data, size_t Size);

// True when the picture parts (VLJpegPictureStart) of Before and After are byte-identical.
// Otherwise false with the reason ("the picture data would change: the first marker after the
// metadata segments would be 0x43 instead of 0xDB").
bool VLJpegPictureKept(const uint8_t* Before, size_t BeforeSize, const uint8_t* After, size_t AfterSize,
                       std::string& Why);

}  // namespace velbrin
