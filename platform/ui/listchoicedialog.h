// A small modal dialog that lists texts and lets the user pick one (OK, Enter or a double click)
// or cancel (Cancel, Escape, closing it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Shows the dialog titled Caption over the active window with Selected highlighted; answers the
// index chosen, -1 when cancelled, when Items is empty or when the program has no application
// object.
int32_t ChooseListItem(const std::string& Caption, const std::vector<std::string>& Items, int32_t Selected = 0);

}  // namespace plat
