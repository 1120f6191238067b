// Layer-internal (includes Qt): an image list's images as toolkit icons.
#pragma once

#include <QIcon>

namespace plat {
class TImageList;
// A null icon for a missing list or an index out of range.
QIcon ImageListIcon(const TImageList* List, int Index);
}  // namespace plat
