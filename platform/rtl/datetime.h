// Time as days since 1899-12-30 with the fraction as the time of day, in local time.
#pragma once

#include <string>

namespace plat {

using TDateTime = double;

TDateTime Now();
// Texts in the settings' separators: date "yyyy-mm-dd", time "hh:nn:ss".
std::string DateToStr(TDateTime Value);
std::string TimeToStr(TDateTime Value);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                    int& Millisecond);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond);

}  // namespace plat
