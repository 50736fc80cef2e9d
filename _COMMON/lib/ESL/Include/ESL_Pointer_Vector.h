#pragma once

// Growable arrays of pointers with free-slot reuse.
//
// ESL_Pointer_Vector_Base is the untyped vector (void* slots);
// ESL_Pointer_Vector<T> is the typed wrapper over it, which may own its
// elements: an owning vector deletes every non-null element when it is
// destroyed and the element taken out by remove (clear only forgets them).
//
// Null slots count in size(). Growth on a full vector adds the step and then
// doubles the step while it is below 262144, so a step of 16 holds 16, 48,
// 112, 240 ... pointers; reserve(n) sets the capacity to exactly n and keeps
// the step. An index at or past size() stops the process (memory check).
// Allocation failure throws ESL_Out_Of_Memory and keeps the old contents.
//
// No locking: the owner guards the vector.

#include "ESL_Config.h"

class ESL_Pointer_Vector_Base
{
public:
    explicit ESL_Pointer_Vector_Base(ESL_UINT32 grow_by = 16);
    ~ESL_Pointer_Vector_Base();   // frees the array; elements are not touched

    ESL_Pointer_Vector_Base(const ESL_Pointer_Vector_Base&) = delete;
    ESL_Pointer_Vector_Base& operator=(const ESL_Pointer_Vector_Base&) = delete;

    ESL_UINT32 size() const { return size_; }
    ESL_UINT32 capacity() const { return capacity_; }
    void*& operator[](ESL_UINT32 index);
    void* operator[](ESL_UINT32 index) const;

    void reserve(ESL_UINT32 n);
    ESL_UINT32 push_back(void* pointer);   // index of the new slot
    ESL_UINT32 insert(void* pointer);      // first null slot, else push_back
    void remove(void* pointer);            // first slot holding it becomes null
    void compact();                        // drops null slots, keeps order
    void clear();                          // size 0, storage kept

private:
    void grow();
    void reallocate(ESL_UINT32 new_capacity);

    void** data_ = nullptr;
    ESL_UINT32 capacity_ = 0;
    ESL_UINT32 size_ = 0;
    ESL_UINT32 grow_by_;
};

template <class T> class ESL_Pointer_Vector final
{
public:
    explicit ESL_Pointer_Vector(bool owns = false, ESL_UINT32 grow_by = 16)
        : vector_(grow_by), delete_(owns ? &delete_element : nullptr)
    {
    }
    ~ESL_Pointer_Vector()
    {
        if (delete_ != nullptr)
        {
            for (ESL_UINT32 i = 0; i < vector_.size(); ++i)
                if (vector_[i] != nullptr)
                    delete_(static_cast<T*>(vector_[i]));
        }
        vector_.clear();
    }

    ESL_Pointer_Vector(const ESL_Pointer_Vector&) = delete;
    ESL_Pointer_Vector& operator=(const ESL_Pointer_Vector&) = delete;

    bool owns() const { return delete_ != nullptr; }
    ESL_UINT32 size() const { return vector_.size(); }
    ESL_UINT32 capacity() const { return vector_.capacity(); }
    T* operator[](ESL_UINT32 index) const { return static_cast<T*>(vector_[index]); }

    void reserve(ESL_UINT32 n) { vector_.reserve(n); }
    ESL_UINT32 push_back(T* element) { return vector_.push_back(const_cast<void*>(static_cast<const void*>(element))); }
    ESL_UINT32 insert(T* element) { return vector_.insert(const_cast<void*>(static_cast<const void*>(element))); }
    // The slot becomes null; an owning vector deletes the element.
    void remove(T* element)
    {
        vector_.remove(const_cast<void*>(static_cast<const void*>(element)));
        if (delete_ != nullptr)
            delete_(element);
    }
    void compact() { vector_.compact(); }
    void clear() { vector_.clear(); }

private:
    // Reached only through delete_, so that vectors of objects they do not
    // own never carry a delete of them.
    static void delete_element(T* element) { delete element; }

    ESL_Pointer_Vector_Base vector_;
    void (*delete_)(T*); // null: the vector does not own its elements
};
