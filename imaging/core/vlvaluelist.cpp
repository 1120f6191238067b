/*
 * Keeps fixed-size items back to back in one byte block and moves them by plain memory copies.
 * Operations that change the size build a new block, swap it in and then record the change, so an
 * address obtained from BaseGetItem lasts only until the next such call. AddItem relies on
 * SetCount for its space, and InsertItem falls back to AddItem at the end of the list.
 */
#include "imaging/core/vlvaluelist.h"

#include <algorithm>
#include <cstring>

namespace velbrin {

namespace {
void CheckIndex(int32_t Index, int32_t Count) {
    if (Index < 0 || Index >= Count) throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

void TVLList::Clear() {
    FCount = 0;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(FItems);
    FChanged = {};
}

void TVLList::SetCount(int32_t N) {
    if (N < 0) throw plat::EListError("List count out of bounds (" + std::to_string(N) + ")");
    // The new block starts out zeroed, which is what makes added items read as zeros.
    std::vector<uint8_t> Block(size_t(N) * size_t(FItemSize));
    const size_t Keep = size_t(std::min(FCount, N)) * size_t(FItemSize);
    if (Keep > 0) std::memcpy(Block.data(), FItems.data(), Keep);
    FItems.swap(Block);
    FCount = N;
    MarkChanged(vllItems);
}

void TVLList::Delete(int32_t Index) {
    if (Index < 0 || Index >= FCount) return;
    const size_t Size = size_t(FItemSize);
    std::vector<uint8_t> Block(size_t(FCount - 1) * Size);
    std::memcpy(Block.data(), FItems.data(), size_t(Index) * Size);
    std::memcpy(Block.data() + size_t(Index) * Size, FItems.data() + size_t(Index + 1) * Size,
                size_t(FCount - 1 - Index) * Size);
    FItems.swap(Block);
    --FCount;
    MarkChanged(vllItems);
}

void TVLList::Assign(const TVLList* Source) {
    if (Source == nullptr || Source == this) return;
    FCount = Source->FCount;
    FItemSize = Source->FItemSize;
    // The change record is taken over from Source as it is; assigning does not itself count as a
    // change.
    FChanged = Source->FChanged;
    FItems = Source->FItems;
}

int32_t TVLList::AddItem(const void* Item) {
    // Item must not point into this list, because SetCount releases the old block before the copy
    // is made.
    SetCount(FCount + 1);
    if (FItemSize > 0) std::memcpy(FItems.data() + size_t(FCount - 1) * size_t(FItemSize), Item, size_t(FItemSize));
    return FCount - 1;
}

void TVLList::InsertItem(int32_t Index, const void* Item) {
    if (Index < 0) throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    if (Index >= FCount) {
        AddItem(Item);
        return;
    }
    const size_t Size = size_t(FItemSize);
    // The new block is filled completely before the swap, so here Item may even be an element of
    // this list.
    std::vector<uint8_t> Block(size_t(FCount + 1) * Size);
    std::memcpy(Block.data(), FItems.data(), size_t(Index) * Size);
    std::memcpy(Block.data() + size_t(Index) * Size, Item, Size);
    std::memcpy(Block.data() + size_t(Index + 1) * Size, FItems.data() + size_t(Index) * Size,
                size_t(FCount - Index) * Size);
    FItems.swap(Block);
    ++FCount;
    MarkChanged(vllItems);
}

int32_t TVLList::IndexOfItem(const void* Item) const {
    const size_t Size = size_t(FItemSize);
    for (int32_t i = 0; i < FCount; ++i)
        if (std::memcmp(FItems.data() + size_t(i) * Size, Item, Size) == 0) return i;
    return -1;
}

void* TVLList::BaseGetItem(int32_t Index) {
    CheckIndex(Index, FCount);
    return FItems.data() + size_t(Index) * size_t(FItemSize);
}

const void* TVLList::BaseGetItem(int32_t Index) const {
    CheckIndex(Index, FCount);
    return FItems.data() + size_t(Index) * size_t(FItemSize);
}

void TVLList::BaseSetItem(int32_t Index, const void* Item) {
    // A negative index raises an error, while one past the end is silently ignored and marks no
    // change.
    if (Index < 0) throw plat::EListError("List index out of bounds (" + std::to_string(Index) + ")");
    if (Index >= FCount) return;
    std::memcpy(FItems.data() + size_t(Index) * size_t(FItemSize), Item, size_t(FItemSize));
    MarkChanged(vllItems);
}

TVLRecordList::TVLRecordList(int32_t RecordSize) {
    if (RecordSize < 0) throw plat::EListError("Negative record size");
    FItemSize = RecordSize;
}

}  // namespace velbrin
