#pragma once

// One object of T per process, created on first use and destroyed by the
// object manager's last stop, in the reverse order of creation (a singleton
// created inside another's constructor is complete first and so goes after
// it). Callers never delete the instance.
//
//   Socket_Timeouts* store = ESL_Singleton<Socket_Timeouts>::instance();
//
// Creation is double-checked under the object manager's lock, so any thread
// may call instance(). While the manager is stopped an instance is built
// anyway, without a lock, and leaks (a message says so). T's constructor may
// use other singletons; it must not use its own.

#include "ESL_Assert.h"
#include "ESL_Config.h"
#include "ESL_Guard.h"
#include "ESL_Object_Manager.h"

template <class T> class ESL_Singleton final
{
public:
    static T* instance()
    {
        T* p = read_instance();
        if (p)
            return p;
        return create();
    }

    ESL_Singleton() = delete;

private:
    // Out of line, so the look-up above stays a load and a test wherever it
    // is inlined (the creation's registers and calls would otherwise be set
    // up on every call).
    __attribute__((noinline)) static T* create()
    {
        T* p = 0;
        if (ESL_Object_Manager::active())
        {
            ESL_Object_Manager* manager = ESL_Object_Manager::instance();
            ESL_Guard<ESL_Thread_Mutex> guard(manager->lock());
            p = read_instance();
            if (!p)
            {
                p = new T;
                ESL_Atomic_Exchange(&instance_, p);
                manager->at_exit(&ESL_Singleton::destroy);
            }
            return p;
        }
        p = new T;
        ESL_Atomic_Exchange(&instance_, p);
        ESL_Debug_Printf("ESL_Singleton<T>::instance(), Object manager is down, this instance will leak :(\n");
        ESL_Print_Diagnostics();
        return p;
    }

    static T* read_instance() { return ESL_Atomic_Read(&instance_); }

    // Queued with at_exit; a later instance() builds a new object.
    static void destroy()
    {
        delete read_instance();
        ESL_Atomic_Exchange(&instance_, (T*)0);
    }

    static T* volatile instance_;
};

template <class T> T* volatile ESL_Singleton<T>::instance_ = 0;
