#pragma once

// Scoped locking for any class with acquire() and release() (mutexes, the
// spin lock, the condition). The lock object must outlive the guard.
//
//   ESL_Guard<ESL_Thread_Mutex> guard(mutex_);          // held to scope end
//   ESL_Reverse_Guard<ESL_Thread_Mutex> out(mutex_);    // given back for a call out
//
// A guard releases exactly what it acquired, also when an exception leaves
// its scope.

template <class T> class ESL_Guard final
{
public:
    explicit ESL_Guard(T& object) : object_(&object) { object_->acquire(); }
    explicit ESL_Guard(T* object) : object_(object) { object_->acquire(); }
    ~ESL_Guard() { object_->release(); }

    ESL_Guard(const ESL_Guard&) = delete;
    ESL_Guard& operator=(const ESL_Guard&) = delete;

private:
    T* object_;
};

// Releases in its constructor and acquires again in its destructor; the
// caller must hold the lock when it builds one.
template <class T> class ESL_Reverse_Guard final
{
public:
    explicit ESL_Reverse_Guard(T& object) : object_(&object) { object_->release(); }
    explicit ESL_Reverse_Guard(T* object) : object_(object) { object_->release(); }
    ~ESL_Reverse_Guard() { object_->acquire(); }

    ESL_Reverse_Guard(const ESL_Reverse_Guard&) = delete;
    ESL_Reverse_Guard& operator=(const ESL_Reverse_Guard&) = delete;

private:
    T* object_;
};
