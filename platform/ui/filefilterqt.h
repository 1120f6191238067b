// Layer-internal (includes Qt): filter texts in the toolkit's form.
#pragma once

#include <QStringList>
#include <string>

namespace plat {

// One name filter "description (p1 p2)" per entry of "description|mask|…"; "*.*" becomes "*",
// and a description that already ends in its patterns in brackets keeps only its words.
QStringList NameFilters(const std::string& Filter);

}  // namespace plat
