#pragma once

// A fixed-capacity double-ended ring of untyped pointers; it keeps the free
// entries of the media and resource pools. No lock of its own: its users
// guard it. Elements are never freed by the queue.
//
// Popping an empty queue guards memory: it stops the process. Test empty()
// first.

#include "ESL_Config.h"

class ESL_Pointer_Queue final
{
public:
    // capacity: at least 1.
    explicit ESL_Pointer_Queue(ESL_UINT32 capacity);
    ~ESL_Pointer_Queue();

    ESL_Pointer_Queue(const ESL_Pointer_Queue&) = delete;
    ESL_Pointer_Queue& operator=(const ESL_Pointer_Queue&) = delete;

    // False when full.
    bool push(void* pointer);
    bool push_front(void* pointer);
    void* pop();        // from the front
    void* pop_back();

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == capacity_; }
    ESL_UINT32 size() const { return count_; }
    ESL_UINT32 capacity() const { return capacity_; }
    void clear();

private:
    ESL_UINT32 next(ESL_UINT32 i) const { return i + 1 == capacity_ ? 0 : i + 1; }
    ESL_UINT32 prev(ESL_UINT32 i) const { return i == 0 ? capacity_ - 1 : i - 1; }

    ESL_UINT32 capacity_;
    void** buffer_;
    ESL_UINT32 head_ = 0;
    ESL_UINT32 tail_;
    ESL_UINT32 count_ = 0;
};
