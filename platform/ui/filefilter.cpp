/*
 * Cuts filter texts into description and mask pairs, and masks into patterns. Both go through one
 * splitter that keeps empty pieces, so a piece's position still tells what it is.
 */
#include "platform/ui/filefilter.h"

#include "platform/rtl/sysutils.h"

namespace plat {

namespace {
std::vector<std::string> Split(const std::string& S, char Sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = S.find(Sep, start);
        parts.push_back(S.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}
}  // namespace

TFilterList ParseFilter(const std::string& Filter) {
    TFilterList list;
    if (Filter.empty()) return list;
    const std::vector<std::string> parts = Split(Filter, '|');
    // Even positions hold descriptions, odd ones masks: "A|*.a|B" gives {A, *.a} and {B, ""}.
    for (size_t i = 0; i < parts.size(); i += 2) list.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : ""});
    return list;
}

std::vector<std::string> SplitMask(const std::string& Mask) {
    std::vector<std::string> patterns;
    for (const std::string& p : Split(Mask, ';')) {
        std::string t = Trim(p);
        if (!t.empty()) patterns.push_back(std::move(t));
    }
    return patterns;
}

}  // namespace plat
