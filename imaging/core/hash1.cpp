/*
 * Keys are spread over buckets by their low bits; a lone key lives in its bucket and a collision
 * moves it into a linked chain. Insert2 hands out a bucket index and an item pointer, which
 * SetValue and GetValue take as the place of the value. A pair with a nullptr item stops naming
 * its key once a second key joins that bucket. The iteration cursor is part of the object, so only
 * one walk can run at a time.
 */
#include "imaging/core/hash1.h"

#include <string>

#include "platform/rtl/sysutils.h"

namespace velbrin {

THash1::THash1(int32_t Bits) {
    if (Bits < 0 || Bits > 30)
        throw plat::EListError("THash1: bucket bits " + std::to_string(Bits) + " out of range 0..30");
    // Bits 4 gives mask 15 and 16 buckets, and key -1 lands in bucket 15. At 30 bits the bucket
    // count still fits an int32_t, which IterateNext relies on.
    FMask = (uint32_t(1) << Bits) - 1;
    FBuckets.resize(size_t(FMask) + 1);
}

THash1Item* THash1::NewItem(int32_t Key, void* Value) {
    auto item = std::make_unique<THash1Item>();
    item->Key = Key;
    item->Value = Value;
    FItems.push_back(std::move(item));
    // The items are allocated one by one, so chain pointers stay valid when the vector grows.
    return FItems.back().get();
}

const THash1::TBucket& THash1::BucketAt(int32_t Index) const {
    if (Index < 0 || static_cast<size_t>(Index) >= FBuckets.size())
        throw plat::EListError("THash1: bucket index " + std::to_string(Index) + " out of range");
    return FBuckets[static_cast<size_t>(Index)];
}

bool THash1::Insert2(int32_t Key, int32_t& Index, THash1Item*& Item) {
    Index = HashFunc(Key);
    Item = nullptr;
    TBucket& b = FBuckets[static_cast<size_t>(Index)];
    switch (b.State) {
        case kEmpty:
            b.State = kInline;
            b.Key = Key;
            b.Value = nullptr;
            break;
        case kInline: {
            if (b.Key == Key) return false;
            // With 4 bits, keys 3 and 19 share bucket 3: the second one turns both into items, in
            // order of arrival.
            THash1Item* first = NewItem(b.Key, b.Value);  // the inline key keeps its value
            first->Next = NewItem(Key, nullptr);
            b.State = kChain;
            b.First = first;
            b.Value = nullptr;
            Item = first->Next;
            break;
        }
        default: {
            THash1Item* last = b.First;
            // One walk both rejects a duplicate and finds the tail, where appending keeps
            // insertion order.
            for (THash1Item* p = b.First; p; p = p->Next) {
                if (p->Key == Key) return false;
                last = p;
            }
            last->Next = NewItem(Key, nullptr);
            Item = last->Next;
            break;
        }
    }
    ++FKeyCount;
    return true;
}

bool THash1::Insert(int32_t Key) {
    int32_t index;
    THash1Item* item;
    return Insert2(Key, index, item);
}

bool THash1::KeyPresent(int32_t Key) const {
    const TBucket& b = FBuckets[static_cast<size_t>(HashFunc(Key))];
    if (b.State == kInline) return b.Key == Key;
    if (b.State == kChain)
        for (const THash1Item* p = b.First; p; p = p->Next)
            if (p->Key == Key) return true;
    return false;
}

void THash1::SetValue(int32_t Index, THash1Item* Item, void* Value) {
    // Called for its range check alone, which throws before anything is written.
    BucketAt(Index);
    if (Item)
        Item->Value = Value;
    else
        FBuckets[static_cast<size_t>(Index)].Value = Value;
}

void* THash1::GetValue(int32_t Index, THash1Item* Item) const {
    const TBucket& b = BucketAt(Index);
    return Item ? Item->Value : b.Value;
}

bool THash1::IterateBegin() {
    // One before the first bucket, since IterateNext advances before it looks.
    FIterBucket = -1;
    FIterItem = nullptr;
    return IterateNext();
}

bool THash1::IterateNext() {
    // The rest of the current chain comes first, then the next filled bucket. At the end the
    // cursor stays at the bucket count, so further calls keep answering false.
    if (FIterItem && FIterItem->Next) {
        FIterItem = FIterItem->Next;
        return true;
    }
    FIterItem = nullptr;
    const int32_t count = static_cast<int32_t>(FBuckets.size());
    while (FIterBucket < count) {
        ++FIterBucket;
        if (FIterBucket >= count) break;
        const TBucket& b = FBuckets[static_cast<size_t>(FIterBucket)];
        if (b.State == kInline) return true;
        if (b.State == kChain) {
            FIterItem = b.First;
            return true;
        }
    }
    return false;
}

void* THash1::IterateGetValue() const {
    if (FIterItem) return FIterItem->Value;
    // Before the first key and after the last there is no current value.
    if (FIterBucket < 0 || static_cast<size_t>(FIterBucket) >= FBuckets.size()) return nullptr;
    return FBuckets[static_cast<size_t>(FIterBucket)].Value;
}

}  // namespace velbrin
