#pragma once

// Owns one object (or none) and deletes it when destroyed or replaced.
// Not copyable; hand the object on with release().

#include "ESL_Assert.h"

template <class T> class ESL_Auto_Ptr final
{
public:
    explicit ESL_Auto_Ptr(T* object = nullptr) : object_(object) {}
    ~ESL_Auto_Ptr() { delete object_; }

    ESL_Auto_Ptr(const ESL_Auto_Ptr&) = delete;
    ESL_Auto_Ptr& operator=(const ESL_Auto_Ptr&) = delete;

    // Deletes the current object and takes the new one.
    ESL_Auto_Ptr& operator=(T* object)
    {
        if (object != object_)
        {
            delete object_;
            object_ = object;
        }
        return *this;
    }

    T* get() const { return object_; }
    // Dereferencing an empty pointer is a memory check.
    T* operator->() const
    {
        ESL_ASSERT_MEM(get());
        return object_;
    }
    T& operator*() const
    {
        ESL_ASSERT_MEM(get());
        return *object_;
    }

    // Gives up ownership without deleting.
    T* release()
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    T* object_;
};
