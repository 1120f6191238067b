// Layer-internal (includes Qt): the widgets behind the standard controls, for the layer's tests.
#pragma once

class QComboBox;
class QGroupBox;
class QRadioButton;
class QTabBar;

namespace plat {
class TFilterComboBox;
class TRadioGroup;
class TPageControl;
QComboBox* ComboOf(TFilterComboBox& Combo);
QGroupBox* GroupBoxOf(TRadioGroup& Group);
QRadioButton* RadioButtonOf(TRadioGroup& Group, int Index);
QTabBar* TabBarOf(TPageControl& Control);
}  // namespace plat
