// Layer-internal (includes Qt): the widgets behind buttons and labels, for the layer's tests.
#pragma once

class QLabel;
class QPushButton;

namespace plat {
class TButton;
class TLabel;
QPushButton* PushButtonOf(TButton& Button);
QLabel* LabelOf(TLabel& Label);
}  // namespace plat
