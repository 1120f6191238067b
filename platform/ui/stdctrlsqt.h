// Layer-internal (includes Qt): the widgets behind the standard controls, for the layer's tests.
#pragma once

class QComboBox;
class QLineEdit;
class QSlider;
class QGroupBox;
class QRadioButton;
class QTabBar;

namespace plat {
class TFilterComboBox;
class TRadioGroup;
class TPageControl;
class TGroupBox;
class TStatusBar;
class TEdit;
class TComboBox;
class TTrackBar;
QComboBox* ComboOf(TFilterComboBox& Combo);
QGroupBox* GroupBoxOf(TRadioGroup& Group);
QRadioButton* RadioButtonOf(TRadioGroup& Group, int Index);
QTabBar* TabBarOf(TPageControl& Control);
QGroupBox* GroupBoxOf(TGroupBox& Box);
QLineEdit* LineEditOf(TEdit& Edit);
QComboBox* ComboOf(TComboBox& Combo);
QSlider* SliderOf(TTrackBar& Bar);
}  // namespace plat
