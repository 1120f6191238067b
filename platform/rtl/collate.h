// Locale-aware text comparison without regard to case, as the platform's text comparison does:
// each text (UTF-8) is read as characters, folded to lower case and ordered by the collation of
// the current locale (LC_COLLATE); in the C locale that is the order of the characters' codes.
#pragma once

#include <string_view>

namespace plat {

// Negative when S1 comes first, 0 when equal, positive when S2 comes first.
int AnsiCompareText(std::string_view S1, std::string_view S2);

}  // namespace plat
