#pragma once

// Raw static storage for one T whose life the owner runs by hand:
// construct builds it, destroy ends it. A static ESL_Uninitialized has no
// constructor or destructor of its own, so the managers that live in such
// storage come and go in the order the object manager gives, never in the
// order of global constructors and destructors. No locking.

#include <new>
#include <utility>

#include "ESL_Assert.h"

template <class T> class ESL_Uninitialized
{
public:
    template <class... Args> T* construct(Args&&... args)
    {
        void* p = storage_;
        ESL_ASSERT(p);
        return new (p) T(std::forward<Args>(args)...);
    }

    void destroy()
    {
        T* p = get();
        ESL_ASSERT(p);
        p->~T();
    }

    // The object; valid between construct and destroy.
    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};
