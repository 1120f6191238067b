// Shared set-up of the widget tests: an injected locale and clock, restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "platform/rtl/datetime.h"
#include "platform/rtl/sysutils.h"

namespace widgetstest {

// A day-month-year locale writing 06.05.2004, or a month-day-year one writing 5/6/2004.
inline plat::TFormatSettings DmyLocale() {
    plat::TFormatSettings fs;
    fs.DateSeparator = '.';
    fs.ShortDateFormat = "dd/mm/yyyy";
    return fs;
}
inline plat::TFormatSettings MdyLocale() {
    plat::TFormatSettings fs;
    fs.DateSeparator = '/';
    fs.ShortDateFormat = "m/d/yyyy";
    return fs;
}

// Installs Settings and a clock standing at Today (noon) for the scope's life.
class TLocaleScope {
public:
    TLocaleScope(const plat::TFormatSettings& Settings, plat::TDateTime Today) : FSaved(plat::FormatSettings()) {
        plat::FormatSettings() = Settings;
        FClock = plat::SetClock([Today] { return Today + 0.5; });
    }
    ~TLocaleScope() {
        plat::FormatSettings() = FSaved;
        plat::SetClock(FClock);
    }

private:
    plat::TFormatSettings FSaved;
    plat::TClockProc FClock;
};

inline plat::TDateTime D(int Y, int M, int Day) { return plat::EncodeDateTime(Y, M, Day, 0, 0, 0, 0); }

}  // namespace widgetstest
