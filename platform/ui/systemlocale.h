// The format settings of the user's locale, for the application to install at start-up
// (FormatSettings() = SystemFormatSettings()). Tests build their settings themselves.
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

namespace plat {

TFormatSettings SystemFormatSettings();
// The settings of a locale named like "de_DE" (the toolkit's own locale data, so that it does not
// depend on the locales installed on the system).
TFormatSettings FormatSettingsOfLocale(const std::string& Name);
// The language of the user's locale as its two-letter code ("en", "el", "ru"); "C" for none.
std::string SystemLanguage();

}  // namespace plat
