// Layer-internal (includes Qt): the toolkit objects behind menus, for the layer's tests.
#pragma once

class QAction;
class QMenu;

namespace plat {
class TMenuItem;
class TPopupMenu;
QAction* QActionOf(TMenuItem& Item);
QMenu* QMenuOf(TPopupMenu& Menu);
}  // namespace plat
