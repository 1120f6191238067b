#include "imaging/core/vlquicksort.h"

namespace velbrin {

namespace {

// Hoare partitioning around the item at P, which is followed through the exchanges; recursion on
// the left part, iteration on the right.
void QuickSortRange(int32_t L, int32_t R, const TVLCompareFunction& Compare, const TVLSwapFunction& Swap) {
    int32_t I;
    do {
        I = L;
        int32_t J = R;
        int32_t P = static_cast<int32_t>((int64_t(L) + R) / 2);
        do {
            // The bounds only matter for an inconsistent Compare: a consistent one stops at P.
            while (I < R && Compare(I, P) < 0) ++I;
            while (J > L && Compare(J, P) > 0) --J;
            if (I <= J) {
                if (I == P)
                    P = J;
                else if (J == P)
                    P = I;
                Swap(I, J);
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) QuickSortRange(L, J, Compare, Swap);
        L = I;
    } while (I < R);
}

}  // namespace

void VLQuickSort(int32_t Count, const TVLCompareFunction& Compare, const TVLSwapFunction& Swap) {
    if (Count < 1) return;
    QuickSortRange(0, Count - 1, Compare, Swap);
}

}  // namespace velbrin
