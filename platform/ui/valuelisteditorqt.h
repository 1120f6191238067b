// Layer-internal (includes Qt): the grid behind a TValueListEditor, for the layer's tests.
#pragma once

class QTableWidget;

namespace plat {
class TValueListEditor;
QTableWidget* GridOf(TValueListEditor& Editor);
}  // namespace plat
