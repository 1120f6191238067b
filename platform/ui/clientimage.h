// Layer-internal (includes Qt): the memory of the images behind windowed controls' client areas,
// in huge pages where it is large.
#pragma once

#include <QImage>
#include <QSize>

namespace plat {

// A new image for a windowed control's client area, its pixels not yet set. A large one (1 MiB
// or more) is mapped on its own in whole 2 MiB pages where the system gives them, so that filling
// it takes a page fault every 2 MiB instead of every 4 KiB: a main window's few large client
// images were most of the page faults before its first paint. A null image when the memory is
// not there.
QImage NewClientImage(const QSize& Size);

}  // namespace plat
