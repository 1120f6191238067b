// Layer-internal (includes Qt): the widget behind a TTreeView, for the layer's tests.
#pragma once

class QTreeWidget;

namespace plat {
class TTreeView;
QTreeWidget* TreeOf(TTreeView& Tree);
}  // namespace plat
