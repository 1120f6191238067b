// The GIF file operations of the I/O module: frame deletion and counting, the animation test and
// the optimiser of animations. They never write over the user's file but through a temporary
// file renamed over it.
#pragma once

#include <cstdint>
#include <string>

namespace velbrin {

// Removes frame Index; answers the number of frames kept. A file that cannot be opened or
// replaced raises.
int32_t DeleteGIFIm(const std::string& FileName, int32_t Index);
// The number of frames; 0 for anything that is not GIF or cannot be read (never raises).
int32_t EnumGIFIm(const std::string& FileName);
// True when the file starts with a looping block right after its global colour table; false for
// anything else, also when it cannot be read (never raises).
bool CheckAniGIF(const std::string& FileName);

// Writes the animation InFile to OutFile so that every frame after the first holds only the
// rectangle that changed since the frame before. Every frame is held in memory at once. Answers
// false, writing nothing, when a frame of the input cannot be read (the frames are read until the
// first failure); load and save errors of files that cannot be opened or created raise.
bool VLOptimizeGIF(const std::string& InFile, const std::string& OutFile);

}  // namespace velbrin
