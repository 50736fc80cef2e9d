/*
 * Runs the ring with head_ on the front element and tail_ on the back one. Both ends move by one
 * slot with wrap-around, and count_ alone tells full from empty, since the indexes stand in the
 * same relation in both cases. Pushes refuse when full; pops assert when empty.
 */
#include "ESL_Pointer_Queue.h"

#include "ESL_Assert.h"
#include "ESL_Malloc_Allocator.h"

// tail_ starts one slot before head_, so the first push lands at index 0.
ESL_Pointer_Queue::ESL_Pointer_Queue(ESL_UINT32 capacity)
    : capacity_(capacity), buffer_(nullptr), tail_(capacity - 1)
{
    ESL_ASSERT_MEM(capacity_ >= 1);
    buffer_ = static_cast<void**>(ESL_Malloc_Allocator::allocate(sizeof(void*) * (size_t)capacity_));
    ESL_ASSERT_MEM(buffer_);
}

ESL_Pointer_Queue::~ESL_Pointer_Queue()
{
    ESL_Malloc_Allocator::free(buffer_);
}

bool ESL_Pointer_Queue::push(void* pointer)
{
    if (full())
        return false;
    tail_ = next(tail_);
    buffer_[tail_] = pointer;
    ++count_;
    return true;
}

bool ESL_Pointer_Queue::push_front(void* pointer)
{
    if (full())
        return false;
    // On an empty queue of 3, head_ goes from 0 to 2, where tail_ already is, so either pop finds
    // the element.
    head_ = prev(head_);
    buffer_[head_] = pointer;
    ++count_;
    return true;
}

void* ESL_Pointer_Queue::pop()
{
    ESL_ASSERT_MEM(!empty());
    void* pointer = buffer_[head_];
    head_ = next(head_);
    --count_;
    return pointer;
}

void* ESL_Pointer_Queue::pop_back()
{
    ESL_ASSERT_MEM(!empty());
    void* pointer = buffer_[tail_];
    tail_ = prev(tail_);
    --count_;
    return pointer;
}

void ESL_Pointer_Queue::clear()
{
    head_ = 0;
    tail_ = capacity_ - 1;
    count_ = 0;
}
