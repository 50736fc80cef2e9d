#include "KovrinGrid.h"

#include <algorithm>
#include <stdexcept>

std::int32_t TIntList::Item(int index) const
{
    return FItems.at(static_cast<size_t>(index));
}

void TIntList::Add(std::int32_t value)
{
    FItems.push_back(value);
}

void TIntList::Insert(int index, std::int32_t value)
{
    if (index < 0 || index > Count())
        throw std::out_of_range("TIntList::Insert");
    FItems.insert(FItems.begin() + index, value);
}

void TIntList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("TIntList::Delete");
    FItems.erase(FItems.begin() + index);
}

void TIntList::Clear()
{
    FItems.clear();
}

void TIntList::SetItem(int index, std::int32_t value)
{
    FItems.at(static_cast<size_t>(index)) = value;
}

int TIntList::IndexOf(std::int32_t value) const
{
    const auto at = std::find(FItems.begin(), FItems.end(), value);
    return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
}

void TIntervalsList::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TIntervalsList::Clear()
{
    FBounds.Clear();
    Changed();
}

bool TIntervalsList::Find(std::int32_t value, int& position) const
{
    int low = 0;
    int high = IntervalCount() - 1;
    while (low <= high)
    {
        const int middle = low + (high - low) / 2;
        if (value < FBounds.Item(2 * middle))
            high = middle - 1;
        else if (value > FBounds.Item(2 * middle + 1))
            low = middle + 1;
        else
        {
            position = 2 * middle;
            return true;
        }
    }
    position = 2 * low;
    return false;
}

bool TIntervalsList::Contains(std::int32_t value) const
{
    int position = 0;
    return Find(value, position);
}

std::int64_t TIntervalsList::ItemCount() const
{
    std::int64_t count = 0;
    for (int k = 0; k < IntervalCount(); ++k)
        count += std::int64_t{FBounds.Item(2 * k + 1)} - FBounds.Item(2 * k) + 1;
    return count;
}

std::int32_t TIntervalsList::Bound(int index, bool high) const
{
    return FBounds.Item(2 * index + (high ? 1 : 0));
}

void TIntervalsList::MergeWithNext(int position)
{
    if (position < 0 || position + 3 >= FBounds.Count())
        return;
    const std::int32_t high = FBounds.Item(position + 1);
    const std::int32_t nextLow = FBounds.Item(position + 2);
    const std::int32_t nextHigh = FBounds.Item(position + 3);
    if (std::int64_t{high} + 1 < nextLow)
        return;
    FBounds.SetItem(position + 1, std::max(high, nextHigh));
    FBounds.Delete(position + 2);
    FBounds.Delete(position + 2);
    Changed();
}

void TIntervalsList::Add(std::int32_t value)
{
    int position = 0;
    if (Find(value, position))
        return;
    // Bounds compared in 64 bits: value + 1 and value - 1 exist for every
    // 32-bit value.
    const std::int64_t v = value;
    if (position < FBounds.Count() && FBounds.Item(position) == v + 1)
    {
        FBounds.SetItem(position, value);
        MergeWithNext(position - 2);
    }
    else if (position > 0 && FBounds.Item(position - 1) == v - 1)
    {
        FBounds.SetItem(position - 1, value);
        MergeWithNext(position - 2);
    }
    else
    {
        FBounds.Insert(position, value);
        FBounds.Insert(position + 1, value);
    }
    Changed();
}

void TIntervalsList::AddRange(std::int32_t low, std::int32_t high)
{
    if (high < low)
        return;
    if (FBounds.Count() == 0)
    {
        FBounds.Add(low);
        FBounds.Add(high);
    }
    else
        for (std::int64_t v = low; v <= high; ++v)
            Add(static_cast<std::int32_t>(v));
    Changed();
}

void TIntervalsList::Remove(std::int32_t value)
{
    int position = 0;
    if (!Find(value, position))
        return;
    const std::int32_t low = FBounds.Item(position);
    const std::int32_t high = FBounds.Item(position + 1);
    if (low == high)
    {
        FBounds.Delete(position);
        FBounds.Delete(position);
    }
    else if (value == low)
        FBounds.SetItem(position, value + 1);
    else if (value == high)
        FBounds.SetItem(position + 1, value - 1);
    else
    {
        FBounds.SetItem(position + 1, value - 1);
        FBounds.Insert(position + 2, value + 1);
        FBounds.Insert(position + 3, high);
    }
    Changed();
}
