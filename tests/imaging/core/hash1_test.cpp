/*
 * Exercises a hash set of integer keys with an optional pointer per key, where the low bits of the
 * key choose the bucket. Insertion hands back a bucket index and an item, and that pair is what
 * the value calls take: a null item means the key sits in the bucket itself, otherwise it is a
 * chain entry. Iteration yields values, not keys, so the tests store pointers to the keys to see
 * the order. A randomized run compares the table with a standard ordered set.
 */
#include "imaging/core/hash1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace velbrin {
namespace {

// Inserts each key with a value pointing at its slot in Keys, so iteration can name the keys.
void InsertAll(THash1& Hash, std::vector<int32_t>& Keys) {
    // By reference, because the address of each element is stored. Keys must not be resized or
    // destroyed while the table's values are still read.
    for (int32_t& k : Keys) {
        int32_t index;
        THash1Item* item;
        ASSERT_TRUE(Hash.Insert2(k, index, item)) << k;
        Hash.SetValue(index, item, &k);
    }
}

std::vector<int32_t> IteratedKeys(THash1& Hash) {
    std::vector<int32_t> out;
    // IterateBegin already stands on the first entry, so the value is read before the first
    // IterateNext.
    for (bool ok = Hash.IterateBegin(); ok; ok = Hash.IterateNext())
        out.push_back(*static_cast<int32_t*>(Hash.IterateGetValue()));
    return out;
}

TEST(Hash1, KeysSharingABucketChainInInsertionOrder) {
    THash1 hash(4);
    EXPECT_EQ(hash.HashFunc(3), 3);
    EXPECT_EQ(hash.HashFunc(19), 3);
    // Sixteen buckets keep the low four bits: 19 is 16 + 3, and -1 has all bits set, giving 15 and
    // no negative index.
    EXPECT_EQ(hash.HashFunc(-1), 15);

    int32_t index = -1;
    THash1Item* item = nullptr;
    int first = 0, second = 0;
    ASSERT_TRUE(hash.Insert2(3, index, item));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(item, nullptr);  // the first key sits inline
    hash.SetValue(index, item, &first);

    ASSERT_TRUE(hash.Insert2(19, index, item));
    EXPECT_EQ(index, 3);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Key, 19);
    EXPECT_EQ(item->Value, nullptr);
    hash.SetValue(index, item, &second);
    EXPECT_EQ(hash.GetValue(index, item), &second);

    // The inline key's value moved with it into the chain.
    ASSERT_TRUE(hash.IterateBegin());
    EXPECT_EQ(hash.IterateGetValue(), &first);
    ASSERT_TRUE(hash.IterateNext());
    EXPECT_EQ(hash.IterateGetValue(), &second);
    EXPECT_FALSE(hash.IterateNext());

    EXPECT_TRUE(hash.KeyPresent(3));
    EXPECT_TRUE(hash.KeyPresent(19));
    EXPECT_FALSE(hash.KeyPresent(35));  // same bucket, absent
    EXPECT_FALSE(hash.KeyPresent(4));

    // A duplicate is refused and the item is reset to null, so the pair from a failed insertion
    // does not lead to the existing entry.
    EXPECT_FALSE(hash.Insert2(19, index, item));
    EXPECT_EQ(item, nullptr);
    EXPECT_FALSE(hash.Insert(3));
    EXPECT_EQ(hash.KeyCount(), 2);
}

TEST(Hash1, InlineValueIsReadThroughTheBucket) {
    THash1 hash(4);
    int v = 0;
    int32_t index;
    THash1Item* item;
    ASSERT_TRUE(hash.Insert2(7, index, item));
    hash.SetValue(index, item, &v);
    EXPECT_EQ(hash.GetValue(7, nullptr), &v);
    // Four bits give buckets 0 to 15, so 16 is the first index out of range.
    EXPECT_THROW(hash.GetValue(16, nullptr), plat::EListError);
    EXPECT_THROW(hash.SetValue(-1, nullptr, &v), plat::EListError);
}

TEST(Hash1, IteratesBucketsInOrderThenChains) {
    THash1 hash(4);
    std::vector<int32_t> keys = {20, 5, 4, 36, 0, -16};  // buckets 4, 5, 4, 4, 0, 0
    InsertAll(hash, keys);
    EXPECT_EQ(IteratedKeys(hash), (std::vector<int32_t>{0, -16, 20, 4, 36, 5}));
    EXPECT_EQ(hash.KeyCount(), 6);
    // A second walk starts over.
    EXPECT_EQ(IteratedKeys(hash).size(), 6u);
}

TEST(Hash1, EmptySetHasNothingToIterate) {
    THash1 hash(2);
    EXPECT_FALSE(hash.IterateBegin());
    // Also callable after a failed IterateBegin, where it simply reports the end.
    EXPECT_FALSE(hash.IterateNext());
    EXPECT_EQ(hash.KeyCount(), 0);
}

TEST(Hash1, AgreesWithAnOrderedModel) {
    // Zero bits put every key into one chain, 3 bits give 8 long chains, and 13 bits give 8192
    // buckets for at most 3000 keys.
    for (int bits : {0, 3, 13}) {
        THash1 hash(bits);
        std::mt19937 rng(1234 + bits);
        std::uniform_int_distribution<int32_t> dist(-5000, 5000);
        std::vector<int32_t> keys;
        std::set<int32_t> seen;
        for (int i = 0; i < 3000; ++i) {
            int32_t k = dist(rng);
            bool isNew = seen.insert(k).second;
            EXPECT_EQ(hash.Insert(k), isNew) << k;
            if (isNew) keys.push_back(k);
        }
        ASSERT_EQ(hash.KeyCount(), static_cast<int32_t>(keys.size()));
        // The range goes 100 past the inserted keys on both sides, so keys that cannot be present
        // are probed as well.
        for (int32_t k = -5100; k <= 5100; k += 7) EXPECT_EQ(hash.KeyPresent(k), seen.count(k) == 1) << k;

        // Expected order: by bucket, then by insertion; stable_sort keeps the insertion order.
        THash1 named(bits);
        // A second table is needed because Insert above stored no values to iterate over.
        InsertAll(named, keys);
        std::vector<int32_t> want = keys;
        // With zero bits the mask is 0, all keys compare equal, and the expected order is plain
        // insertion order.
        const uint32_t mask = (uint32_t(1) << bits) - 1;
        std::stable_sort(want.begin(), want.end(),
                         [mask](int32_t a, int32_t b) { return (uint32_t(a) & mask) < (uint32_t(b) & mask); });
        EXPECT_EQ(IteratedKeys(named), want) << "bits " << bits;
    }
}

TEST(Hash1, RejectsImpossibleBucketCounts) {
    EXPECT_THROW(THash1(-1), plat::EListError);
    EXPECT_THROW(THash1(31), plat::EListError);
}

}  // namespace
}  // namespace velbrin
