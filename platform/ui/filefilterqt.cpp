#include "platform/ui/filefilterqt.h"

#include "platform/rtl/sysutils.h"
#include "platform/ui/filefilter.h"

namespace plat {

QStringList NameFilters(const std::string& Filter) {
    QStringList filters;
    for (const TFilterEntry& e : ParseFilter(Filter)) {
        QStringList patterns;
        for (const std::string& p : SplitMask(e.Mask)) patterns << QString::fromStdString(p == "*.*" ? "*" : p);
        // The description may already show its mask ("Text files (*.txt)"): the toolkit shows
        // the patterns it filters by, so they are not shown twice.
        std::string description = e.Description;
        const std::string shown = " (" + e.Mask + ")";
        if (!e.Mask.empty() && description.size() > shown.size() &&
            description.compare(description.size() - shown.size(), shown.size(), shown) == 0)
            description.resize(description.size() - shown.size());
        filters << QString::fromStdString(Trim(description)) + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

}  // namespace plat
