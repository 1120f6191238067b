// Layer-internal (includes Qt): the toolkit objects behind menus, for the layer's tests.
#pragma once

class QAction;
class QMenu;
class QMenuBar;

namespace plat {
class TMenuItem;
class TPopupMenu;
class TMainMenu;
QMenuBar* QMenuBarOf(TMainMenu& Menu);
QAction* QActionOf(TMenuItem& Item);
QMenu* QMenuOf(TPopupMenu& Menu);
}  // namespace plat
