#pragma once

// Value types of the program's grid: an integer list and a set of integers
// kept as disjoint closed intervals (the grid keeps its selected rows or
// columns in one). User-interface thread only, like the grid.

#include <cstdint>
#include <functional>
#include <vector>

// A list of 32-bit integers with typed reading, insertion at a position
// and deletion.
class TIntList
{
public:
    virtual ~TIntList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index from 0 to Count() - 1; others throw std::out_of_range.
    std::int32_t Item(int index) const;
    void Add(std::int32_t value);
    // Index from 0 to Count(); the items from there on move up.
    void Insert(int index, std::int32_t value);
    void Delete(int index);
    void Clear();

    // Replaces the value at an index.
    virtual void SetItem(int index, std::int32_t value);
    // The first position of a value, -1 when absent.
    virtual int IndexOf(std::int32_t value) const;

private:
    std::vector<std::int32_t> FItems;
};

// A set of integers as ascending, disjoint closed intervals that never
// touch (the high bound of one plus 1 is below the low bound of the next).
// Interval k has its low bound at list position 2k and its high bound at
// 2k + 1.
class TIntervalsList final
{
public:
    using TNotifyEvent = std::function<void(TIntervalsList* sender)>;

    // Fired after every operation that may have changed the set.
    TNotifyEvent OnChange;

    void Clear();
    bool Contains(std::int32_t value) const;
    // True when an interval holds the value, position then being the list
    // position of its low bound; else false with the (even) list position
    // where an interval for the value would go.
    bool Find(std::int32_t value, int& position) const;
    int IntervalCount() const { return FBounds.Count() / 2; }
    // The number of integers in the set.
    std::int64_t ItemCount() const;
    // The low (high false) or high bound of interval index.
    std::int32_t Bound(int index, bool high) const;
    void Add(std::int32_t value);
    // Nothing when high < low.
    void AddRange(std::int32_t low, std::int32_t high);
    void Remove(std::int32_t value);

private:
    void MergeWithNext(int position);
    void Changed();

    TIntList FBounds;
};
