// Handing a file, folder, web address or mail address to the desktop's opener (xdg-open), which
// starts the program the user chose for it. The opener runs detached; its outcome is not awaited.
#pragma once

#include <string>

namespace plat {

// A target with a scheme ("https://…", "mailto:…", "file:…") goes as it is; anything else is a
// path, made absolute first so that no name is taken for an option of the opener. Answers false
// when the opener could not be started.
bool ShellOpen(const std::string& Target);

}  // namespace plat
