// Layer-internal (includes Qt): what a drag offers, as the toolkit carries it.
#pragma once

#include <QMimeData>
#include <memory>

#include "platform/ui/dragdrop.h"

namespace plat {

// File URLs of the file names; the picture as an image (nothing for a DIB that cannot be read).
std::unique_ptr<QMimeData> MimeDataOf(const TDragData& Data);

}  // namespace plat
