// Layer-internal (includes Qt): the view behind a TListView, for the layer's tests.
#pragma once

class QTableView;

namespace plat {
class TListView;
QTableView* ViewOf(TListView& List);
}  // namespace plat
