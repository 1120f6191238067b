// An integer-key hash set with one pointer-sized value per key.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/classes.h"

namespace velbrin {

// One key of a bucket that holds more than one key. Owned by its THash1.
class THash1Item : public plat::TObject {
public:
    int32_t Key = 0;
    THash1Item* Next = nullptr;  // the next item of the same bucket, nullptr at the chain's end
    void* Value = nullptr;
};

// 2^Bits buckets; a key's bucket is its low Bits bits. A bucket holds its first key inline and
// turns into a chain of items when a second key arrives. Keys are visited in bucket order and,
// within a bucket, in insertion order. Values are not owned.
class THash1 : public plat::TObject {
public:
    explicit THash1(int32_t Bits);  // Bits 0..30

    int32_t HashFunc(int32_t Key) const { return static_cast<int32_t>(static_cast<uint32_t>(Key) & FMask); }

    // False (Item nullptr) when the key is already present. Index is the key's bucket, Item the
    // chain item made for it, or nullptr when the key sits inline in its bucket.
    bool Insert2(int32_t Key, int32_t& Index, THash1Item*& Item);
    bool Insert(int32_t Key);
    bool KeyPresent(int32_t Key) const;

    // The value of Item, or of the bucket's inline key when Item is nullptr.
    void SetValue(int32_t Index, THash1Item* Item, void* Value);
    void* GetValue(int32_t Index, THash1Item* Item) const;

    int32_t KeyCount() const { return FKeyCount; }

    // IterateBegin moves to the first key, IterateNext to the following one; both answer false
    // when there is none. IterateGetValue reads the value at the current key.
    bool IterateBegin();
    bool IterateNext();
    void* IterateGetValue() const;

private:
    enum : uint8_t { kEmpty = 0, kInline = 1, kChain = 2 };
    struct TBucket {
        uint8_t State = kEmpty;
        int32_t Key = 0;              // the inline key (state 1)
        THash1Item* First = nullptr;  // the chain (state 2)
        void* Value = nullptr;        // the inline key's value (state 1)
    };

    THash1Item* NewItem(int32_t Key, void* Value);
    const TBucket& BucketAt(int32_t Index) const;

    uint32_t FMask;
    std::vector<TBucket> FBuckets;
    // Every chain item; a flat pool so that long chains are freed without recursion.
    std::vector<std::unique_ptr<THash1Item>> FItems;
    int32_t FKeyCount = 0;
    int32_t FIterBucket = -1;
    THash1Item* FIterItem = nullptr;
};

}  // namespace velbrin
