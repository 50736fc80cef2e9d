#pragma once

// Thread-specific storage: each thread gets its own object of a class from
// a store, created on first use.
//
// ESL_TSS<> (ESL_TSS<void>) is the base of every store: it owns one TLS key
// and links the store into the list of all stores, which the thread manager
// walks (newest store first) when an ESL_Thread begins and ends on a thread.
// ESL_TSS<T> keeps every T it handed out: the object of an ESL_Thread is
// deleted when that thread ends; the objects of other threads stay until
// the store is destroyed. It joins the list when it hands out its first
// object, never from its constructor: a store derived from it (a
// singleton's struct) is only complete once its own constructor is done,
// and a thread beginning meanwhile would call into it half-built.
//
// Stores are built and destroyed while the thread manager runs (the list is
// guarded by its mutex): in practice a store is an ESL_Singleton or a member
// of a manager. ts_object may be called from any thread and takes no lock
// for an existing object.

#include "ESL_Assert.h"
#include "ESL_Config.h"
#include "ESL_Guard.h"
#include "ESL_OS.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_Thread_Mutex.h"

template <class T = void> class ESL_TSS;

template <> class ESL_TSS<void>
{
public:
    // Throws ESL_Exception("Cannot allocate TSS key") when no key is left.
    ESL_TSS();
    virtual ~ESL_TSS();

    ESL_TSS(const ESL_TSS&) = delete;
    ESL_TSS& operator=(const ESL_TSS&) = delete;

    // Called by the thread manager on the thread that begins or ends; run
    // every store's operation, newest store first.
    static void thread_started_all();
    static void thread_finished_all();

protected:
    virtual void thread_started() {}
    virtual void thread_finished() {}

    // Puts the store into the list of all stores; again does nothing. Call
    // it once the store is complete: the typed store on its first object, a
    // final store of its own at the end of its constructor.
    void link();

    // Takes the store out of the list; a derived store calls it first in
    // its destructor, so no thread end reaches it half-destroyed. Calling
    // it again does nothing.
    void unlink();

    ESL_UINT32 tss_key_;

private:
    ESL_TSS* prev_ = 0;
    ESL_TSS* next_ = 0;
    bool linked_ = false;
    static ESL_TSS* head_;
};

template <class T> class ESL_TSS : public ESL_TSS<void>
{
public:
    ESL_TSS() : objects_(true, 16) {}
    ~ESL_TSS() override { unlink(); }   // the vector then deletes what is left

    // The calling thread's object, created on first use.
    T* ts_object()
    {
        T* p = existing_ts_object();
        if (p)
            return p;
        link(); // only objects need the thread ends
        p = new T;
        ESL_ASSERT(ESL_OS::set_tss_value(tss_key_, p));
        ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
        objects_.insert(p);
        return p;
    }

    // The calling thread's object, or null when it has none yet.
    T* existing_ts_object() const { return static_cast<T*>(ESL_OS::get_tss_value(tss_key_)); }

protected:
    void thread_finished() override
    {
        T* p = existing_ts_object();
        if (!p)
            return;
        ESL_ASSERT(ESL_OS::set_tss_value(tss_key_, 0));
        ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
        objects_.remove(p);
    }

private:
    ESL_Thread_Mutex mutex_;
    ESL_Pointer_Vector<T> objects_;   // owning; free slots are reused
};
