// Layer-internal (includes Qt): the icon behind an index of TFileIcons.
#pragma once

#include <QIcon>

namespace plat {

// A null icon for an index outside the list.
QIcon FileIconAt(int Index);

// Chooses the desktop's icon theme where the toolkit was told none (once; later calls do nothing).
// Called before the first icon lookup: a change of the theme's search paths throws away every theme
// read so far, and reading one costs much (the base theme's index names hundreds of folders).
void UseDesktopIconTheme();

}  // namespace plat
