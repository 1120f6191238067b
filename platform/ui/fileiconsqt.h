// Layer-internal (includes Qt): the icon behind an index of TFileIcons.
#pragma once

#include <QIcon>

namespace plat {

// A null icon for an index outside the list.
QIcon FileIconAt(int Index);

}  // namespace plat
