// The look of the keyboard focus: the desktop's style draws it faintly (a pale tint on buttons,
// a light frame round a radio button's text), hard to follow from the keyboard. The program's
// style draws it as a solid frame in the selection colour instead.
#pragma once

namespace plat {

// Makes the application's style draw clear focus frames (the rest of its look unchanged).
void InstallClearFocusFrames();

}  // namespace plat
