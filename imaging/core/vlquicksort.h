// An index quicksort: the caller keeps the items and answers comparisons and exchanges by index.
#pragma once

#include <cstdint>
#include <functional>

namespace velbrin {

// Negative when the item at Index1 goes before the one at Index2, 0 when equal, else positive.
using TVLCompareFunction = std::function<int32_t(int32_t Index1, int32_t Index2)>;
using TVLSwapFunction = std::function<void(int32_t Index1, int32_t Index2)>;

// Sorts the items 0..Count-1 (nothing for Count < 1). Not stable: equal items may change order,
// in the way the pivot and exchange rules decide (callers may depend on that order, so the rules
// are kept exactly). Only indices 0..Count-1 are ever passed to the callbacks, even when Compare
// is inconsistent.
void VLQuickSort(int32_t Count, const TVLCompareFunction& Compare, const TVLSwapFunction& Swap);

}  // namespace velbrin
