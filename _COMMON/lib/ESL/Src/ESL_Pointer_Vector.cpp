/*
 * Keeps a growable array of raw pointers in which an element's index stays valid: remove sets a
 * slot to null, insert fills the first null slot, and compact alone moves elements. The elements
 * are not owned here, only the array is. Its memory comes from ESL_Malloc_Allocator, which throws
 * instead of returning null.
 */
#include "ESL_Pointer_Vector.h"

#include <string.h>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Malloc_Allocator.h"

namespace
{

// The step doubles after each growth until it reaches this size.
constexpr ESL_UINT32 max_doubling_step = 0x40000;

} // namespace

// A step of 0 would let grow return without adding room, and push_back would then write past the
// end.
ESL_Pointer_Vector_Base::ESL_Pointer_Vector_Base(ESL_UINT32 grow_by) : grow_by_(grow_by == 0 ? 1 : grow_by) {}

ESL_Pointer_Vector_Base::~ESL_Pointer_Vector_Base()
{
    ESL_Malloc_Allocator::free(data_);
}

void*& ESL_Pointer_Vector_Base::operator[](ESL_UINT32 index)
{
    ESL_ASSERT_MEM(index < size_);
    return data_[index];
}

void* ESL_Pointer_Vector_Base::operator[](ESL_UINT32 index) const
{
    ESL_ASSERT_MEM(index < size_);
    return data_[index];
}

void ESL_Pointer_Vector_Base::reallocate(ESL_UINT32 new_capacity)
{
    // A 32-bit capacity times the pointer size is computed in size_t and
    // cannot overflow on a 64-bit build.
    static_assert(sizeof(size_t) >= 8, "capacity * sizeof(void*) must not overflow");
    // Allocated before anything is changed, so if this throws the vector keeps its old array and
    // contents.
    void** data = static_cast<void**>(ESL_Malloc_Allocator::allocate(new_capacity * sizeof(void*)));
    if (size_ != 0)
        memcpy(data, data_, size_ * sizeof(void*));
    ESL_Malloc_Allocator::free(data_);
    data_ = data;
    capacity_ = new_capacity;
}

void ESL_Pointer_Vector_Base::grow()
{
    // capacity_ + grow_by_ would wrap around and give a smaller array.
    if (capacity_ > UINT32_MAX - grow_by_)
        throw ESL_Out_Of_Memory();
    reallocate(capacity_ + grow_by_);
    // With a step of 16 the capacity goes 16, 48, 112, 240, as the step becomes 32, 64, 128.
    if (grow_by_ < max_doubling_step)
        grow_by_ *= 2;
}

void ESL_Pointer_Vector_Base::reserve(ESL_UINT32 n)
{
    if (n > capacity_)
        reallocate(n);
}

ESL_UINT32 ESL_Pointer_Vector_Base::push_back(void* pointer)
{
    if (size_ == capacity_)
        grow();
    data_[size_] = pointer;
    return size_++;
}

ESL_UINT32 ESL_Pointer_Vector_Base::insert(void* pointer)
{
    for (ESL_UINT32 i = 0; i < size_; ++i)
    {
        if (data_[i] == nullptr)
        {
            data_[i] = pointer;
            return i;
        }
    }
    return push_back(pointer);
}

void ESL_Pointer_Vector_Base::remove(void* pointer)
{
    for (ESL_UINT32 i = 0; i < size_; ++i)
    {
        // Clears the first match; a duplicate further on stays.
        if (data_[i] == pointer)
        {
            data_[i] = nullptr;
            return;
        }
    }
    ESL_ASSERT(0);
}

void ESL_Pointer_Vector_Base::compact()
{
    ESL_UINT32 kept = 0;
    for (ESL_UINT32 i = 0; i < size_; ++i)
        if (data_[i] != nullptr)
            data_[kept++] = data_[i];
    size_ = kept;
}

void ESL_Pointer_Vector_Base::clear()
{
    // The array is kept, so refilling up to the old capacity needs no allocation.
    size_ = 0;
}
