// Small growable arrays of fixed-size items that remember which kinds of change were made to them
// since they were last cleared: plain items, a numeric range and a current value (the shape of a
// device capability), or opaque records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/sets.h"
#include "platform/rtl/sysutils.h"

namespace velbrin {

enum TVLListChange : uint8_t { vllItems, vllRange, vllCurrentValue };
using TVLListChanges = plat::TSet<TVLListChange>;

// Raw storage of Count items of ItemSize bytes each. Every size change allocates exactly the new
// size. Indices below 0 are refused (EListError) where an index is read; mutators ignore indices
// they cannot apply, as described per operation.
class TVLList {
public:
    TVLList() = default;
    virtual ~TVLList() = default;
    TVLList(const TVLList&) = delete;
    TVLList& operator=(const TVLList&) = delete;

    int32_t Count() const { return FCount; }
    int32_t ItemSize() const { return FItemSize; }
    TVLListChanges Changed() const { return FChanged; }
    // The holder may forget the changes it made itself (filling a list from a device).
    void SetChanged(TVLListChanges Value) { FChanged = Value; }
    bool HasStorage() const { return !FItems.empty(); }

    // Count 0, storage freed, no changes recorded.
    virtual void Clear();
    // Keeps the first min(Count, N) items; new items read as zeros. EListError for N < 0.
    virtual void SetCount(int32_t N);
    // An index outside 0..Count-1 changes nothing.
    virtual void Delete(int32_t Index);
    // Copies count, item size, changes and items of Source; nothing for nil or for itself.
    virtual void Assign(const TVLList* Source);

    int32_t AddItem(const void* Item);
    // An index at or beyond Count appends; a negative index raises EListError.
    void InsertItem(int32_t Index, const void* Item);
    // The first index whose bytes equal Item's, or -1.
    int32_t IndexOfItem(const void* Item) const;
    // Address of the item; EListError outside 0..Count-1.
    void* BaseGetItem(int32_t Index);
    const void* BaseGetItem(int32_t Index) const;
    // An index at or beyond Count changes nothing; a negative index raises EListError.
    void BaseSetItem(int32_t Index, const void* Item);

protected:
    void MarkChanged(TVLListChange Kind) { FChanged.Include(Kind); }
    int32_t FItemSize = 0;

private:
    std::vector<uint8_t> FItems;
    int32_t FCount = 0;
    TVLListChanges FChanged;
};

// Items of type T plus a range (minimum, maximum, step) and a current value. Nothing checks that
// the current value lies in the range or among the items.
template <typename T>
class TVLNumberList : public TVLList {
public:
    TVLNumberList() { TVLNumberList::Clear(); }

    T RangeMin() const { return FRangeMin; }
    T RangeMax() const { return FRangeMax; }
    T RangeStep() const { return FRangeStep; }
    T CurrentValue() const { return FCurrentValue; }

    void Clear() override {
        TVLList::Clear();
        FItemSize = sizeof(T);
        FRangeMin = FRangeMax = FRangeStep = FCurrentValue = T(0);
    }
    // A source of another list class is refused before anything is copied.
    void Assign(const TVLList* Source) override {
        if (Source == nullptr || Source == this) return;
        const auto* Typed = dynamic_cast<const TVLNumberList<T>*>(Source);
        if (Typed == nullptr) throw plat::EConvertError("Invalid class typecast");
        TVLList::Assign(Source);
        FRangeMin = Typed->FRangeMin;
        FRangeMax = Typed->FRangeMax;
        FRangeStep = Typed->FRangeStep;
        FCurrentValue = Typed->FCurrentValue;
    }

    int32_t Add(T Value) { return AddItem(&Value); }
    T GetItem(int32_t Index) const {
        T Value;
        std::memcpy(&Value, BaseGetItem(Index), sizeof(T));
        return Value;
    }
    void SetItem(int32_t Index, T Value) { BaseSetItem(Index, &Value); }
    void Insert(int32_t Index, T Value) { InsertItem(Index, &Value); }
    // Compares the bytes, so 0.0 and -0.0 differ.
    int32_t IndexOf(T Value) const { return IndexOfItem(&Value); }

    void SetRangeMin(T Value) {
        FRangeMin = Value;
        MarkChanged(vllRange);
    }
    void SetRangeMax(T Value) {
        FRangeMax = Value;
        MarkChanged(vllRange);
    }
    void SetRangeStep(T Value) {
        FRangeStep = Value;
        MarkChanged(vllRange);
    }
    void SetCurrentValue(T Value) {
        FCurrentValue = Value;
        MarkChanged(vllCurrentValue);
    }

private:
    T FRangeMin{}, FRangeMax{}, FRangeStep{}, FCurrentValue{};
};

using TVLDoubleList = TVLNumberList<double>;
using TVLIntegerList = TVLNumberList<int32_t>;

// Opaque records of the size given at creation, copied by bytes; Clear keeps the record size.
class TVLRecordList : public TVLList {
public:
    explicit TVLRecordList(int32_t RecordSize);

    void* GetItem(int32_t Index) { return BaseGetItem(Index); }
    const void* GetItem(int32_t Index) const { return BaseGetItem(Index); }
    void SetItem(int32_t Index, const void* Record) { BaseSetItem(Index, Record); }
    int32_t Add(const void* Record) { return AddItem(Record); }
    void Insert(int32_t Index, const void* Record) { InsertItem(Index, Record); }
    int32_t IndexOf(const void* Record) const { return IndexOfItem(Record); }
};

}  // namespace velbrin
