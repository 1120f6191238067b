/*
 * Checks a sort that never sees the data, only a count and two callbacks that compare and exchange
 * items by index. Items owns the data, hands out both callbacks and counts indices outside the
 * array. The tests compare the outcome with std::sort, try ordered and constant inputs, and feed
 * in comparisons that contradict themselves.
 */
#include "imaging/core/vlquicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velbrin {
namespace {

// The callbacks capture this, so an Items object must stay in place and alive while the sort uses
// them.
struct Items {
    std::vector<int> Keys;
    std::vector<int> Tags;  // follows its key through the exchanges
    int BadIndex = 0;

    explicit Items(std::vector<int> K) : Keys(std::move(K)) {
        for (int i = 0; i < static_cast<int>(Keys.size()); ++i) Tags.push_back(i);
    }
    // A bad index is counted and the access skipped, so the test can report it afterwards without
    // reading outside the vectors.
    bool Valid(int32_t I) {
        if (I >= 0 && I < static_cast<int32_t>(Keys.size())) return true;
        ++BadIndex;
        return false;
    }
    TVLCompareFunction Compare() {
        return [this](int32_t A, int32_t B) -> int32_t {
            if (!Valid(A) || !Valid(B)) return 0;
            return Keys[A] < Keys[B] ? -1 : (Keys[A] > Keys[B] ? 1 : 0);
        };
    }
    TVLSwapFunction Swap() {
        return [this](int32_t A, int32_t B) {
            if (!Valid(A) || !Valid(B)) return;
            std::swap(Keys[A], Keys[B]);
            std::swap(Tags[A], Tags[B]);
        };
    }
};

TEST(VLQuickSort, SortsRandomArraysWithDuplicates) {
    std::mt19937 rng(20240607);
    for (int size : {0, 1, 2, 3, 5, 17, 100, 1000}) {
        // Range 2 leaves only the keys 0 and 1, so large arrays are nearly all duplicates; 1000000
        // makes duplicates rare. The fixed seed repeats the same arrays on each run.
        for (int range : {2, 10, 1000000}) {
            std::vector<int> keys(static_cast<size_t>(size));
            for (int& k : keys) k = std::uniform_int_distribution<int>(0, range - 1)(rng);
            Items items(keys);
            VLQuickSort(size, items.Compare(), items.Swap());

            std::vector<int> want = keys;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(items.Keys, want) << size << " items in 0.." << range - 1;
            // The exchanges moved whole items: each tag still belongs to its key.
            for (int i = 0; i < size; ++i) EXPECT_EQ(keys[static_cast<size_t>(items.Tags[i])], items.Keys[i]);
            EXPECT_EQ(items.BadIndex, 0);
        }
    }
}

TEST(VLQuickSort, OrderedAndReversedInputs) {
    std::vector<int> up(500), down(500);
    for (int i = 0; i < 500; ++i) {
        up[static_cast<size_t>(i)] = i;
        down[static_cast<size_t>(i)] = 500 - i;
    }
    // The third input is 300 equal keys, where each comparison answers 0.
    for (const auto& keys : {up, down, std::vector<int>(300, 4)}) {
        Items items(keys);
        VLQuickSort(static_cast<int32_t>(keys.size()), items.Compare(), items.Swap());
        EXPECT_TRUE(std::is_sorted(items.Keys.begin(), items.Keys.end()));
    }
}

TEST(VLQuickSort, NothingForNoItems) {
    int calls = 0;
    // The comma expression counts the call and then answers 0, so a single comparison would
    // already show in calls.
    auto count = [&](int32_t, int32_t) -> int32_t { return ++calls, 0; };
    auto swap = [&](int32_t, int32_t) { ++calls; };
    VLQuickSort(0, count, swap);
    VLQuickSort(-5, count, swap);
    EXPECT_EQ(calls, 0);
}

TEST(VLQuickSort, InconsistentComparisonStaysInRange) {
    std::mt19937 rng(7);
    // These answers ignore the indices, so even an item compared with itself may count as smaller
    // or greater. A scan that relies on meeting an equal item to stop would run off the array.
    const std::function<int32_t()> answers[] = {
        [] { return -1; },                                       // everything goes first
        [] { return 1; },                                        // everything goes last
        [&rng] { return static_cast<int32_t>(rng() % 3) - 1; },  // no order at all
    };
    for (const auto& answer : answers) {
        Items items(std::vector<int>(200, 0));
        auto compare = [&](int32_t A, int32_t B) -> int32_t {
            if (!items.Valid(A) || !items.Valid(B)) return 0;
            return answer();
        };
        VLQuickSort(200, compare, items.Swap());
        // No order is expected of the result; it is enough that the sort ends and stays within
        // 0..199.
        EXPECT_EQ(items.BadIndex, 0);
    }
}

}  // namespace
}  // namespace velbrin
