// Layer-internal (includes Qt): the widgets behind the standard controls, for the layer's tests.
#pragma once

class QComboBox;
class QGroupBox;
class QRadioButton;

namespace plat {
class TFilterComboBox;
class TRadioGroup;
QComboBox* ComboOf(TFilterComboBox& Combo);
QGroupBox* GroupBoxOf(TRadioGroup& Group);
QRadioButton* RadioButtonOf(TRadioGroup& Group, int Index);
}  // namespace plat
