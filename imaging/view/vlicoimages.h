// A multi-image icon file written from several views.
#pragma once

#include <string>
#include <vector>

namespace velbrin {

class TVelbrinView;

// Writes FileName as an icon file with one image per view, in the given order: each view's
// current bitmap as it is, stored in the form its I/O component's parameters ask for
// (SamplesPerPixel, BitsPerSample) at their resolution. Runs on the caller's thread and reports
// nothing; a file that cannot be written completely is left as it was.
void VLWriteICOImages(const std::string& FileName, const std::vector<TVelbrinView*>& Views);

}  // namespace velbrin
