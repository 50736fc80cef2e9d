#pragma once

// Intrusive doubly-linked list. An element type derives from ESL_List_Link
// (one link: an element is in at most one list at a time). The list does
// not allocate. An owning list passes every element that leaves it (remove,
// destruction) to the element's release() member, or deletes it when the
// type has none; a list without the flag (waiters on other threads' stacks,
// for example) only unlinks, and its element type needs no release().
//
// Iteration survives removal of the current element:
//   for (ESL_List<W>::Iterator it = list.begin(); it.valid(); it.next())
//       if (done(*it)) list.remove(it);
//
// No locking: the owner guards the list.

#include "ESL_Assert.h"

struct ESL_List_Link
{
    ESL_List_Link* next = nullptr;
    ESL_List_Link* prev = nullptr;
};

template <class T> class ESL_List final
{
public:
    class Iterator
    {
    public:
        explicit Iterator(const ESL_List& list)
            : end_(&list.sentinel_), current_(list.sentinel_.next), next_(current_->next)
        {
        }

        bool valid() const { return current_ != end_; }
        T* get() const
        {
            ESL_ASSERT_MEM(valid());
            return static_cast<T*>(current_);
        }
        T* operator->() const { return get(); }
        T& operator*() const { return *get(); }
        void next()
        {
            current_ = next_;
            next_ = current_->next;
        }

    private:
        const ESL_List_Link* end_;
        ESL_List_Link* current_;
        ESL_List_Link* next_;
    };

    explicit ESL_List(bool owns = false) : release_(owns ? &release_element : nullptr)
    {
        sentinel_.next = &sentinel_;
        sentinel_.prev = &sentinel_;
    }
    ~ESL_List()
    {
        while (!empty())
            remove(front());
    }

    ESL_List(const ESL_List&) = delete;
    ESL_List& operator=(const ESL_List&) = delete;

    bool owns() const { return release_ != nullptr; }
    bool empty() const { return sentinel_.next == &sentinel_; }
    T* front() const { return empty() ? nullptr : static_cast<T*>(sentinel_.next); }
    Iterator begin() const { return Iterator(*this); }

    // Links the element at the tail.
    void push_back(T* element)
    {
        ESL_List_Link* link = element;
        link->prev = sentinel_.prev;
        link->next = &sentinel_;
        sentinel_.prev->next = link;
        sentinel_.prev = link;
    }

    // Unlinks the element (and releases it when the list owns).
    void remove(T* element)
    {
        ESL_List_Link* link = element;
        link->prev->next = link->next;
        link->next->prev = link->prev;
        link->next = nullptr;
        link->prev = nullptr;
        if (release_ != nullptr)
            release_(element);
    }

    // Removes the iterator's current element; the iterator's next() then
    // moves on to the element that followed it.
    void remove(Iterator& it)
    {
        ESL_ASSERT_MEM(it.valid());
        remove(it.get());
    }

private:
    // Reached only through release_, so that lists of stack objects never
    // carry a delete of them.
    static void release_element(T* element)
    {
        if constexpr (requires { element->release(); })
            element->release();
        else
            delete element;
    }

    ESL_List_Link sentinel_;
    void (*release_)(T*); // null: the list does not own its elements
};
