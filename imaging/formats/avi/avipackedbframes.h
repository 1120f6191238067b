// MPEG-4 Part 2 video in AVI files with packed B-frames, as many writers of the codec's AVI files
// store them: a frame's chunk holds a reference VOP and the first B-VOP decoded after it, and the
// chunk after it a placeholder (a VOP not coded, a few bytes) where that B-VOP's own chunk would
// be. A decoder is given one picture per chunk, as other writers store them: the reference VOP
// (with the headers before it) in its own chunk, the B-VOP in the placeholder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// Where the packed B-VOP of the Size bytes of a chunk at Data starts (its start code): a chunk of
// exactly two VOPs, the second a B-VOP; 0 for any other chunk.
size_t VLPackedBVOPAt(const uint8_t* Data, size_t Size);

// Whether the Size bytes at Data are a packed B-VOP's placeholder: one VOP in a chunk no larger
// than a VOP's header without picture data.
bool VLIsVOPPlaceholder(const uint8_t* Data, size_t Size);

// Chunk's bytes as the decoder is given them: a packed chunk's up to its B-VOP; a placeholder
// after a packed chunk (Before, the bytes of the chunk before it, or empty) becomes its B-VOP.
// Any other chunk is left as it is.
void VLUnpackBFrame(std::vector<uint8_t>& Chunk, const std::vector<uint8_t>& Before);

}  // namespace velbrin
