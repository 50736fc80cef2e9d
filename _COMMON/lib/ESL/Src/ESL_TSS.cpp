/*
 * Keeps a list of thread-specific stores and tells each linked one when a thread starts or
 * finishes. link puts a store at the front, so the newest hears first. The list is guarded by the
 * lock of ESL_Thread_Manager, which link, unlink and both notifications take.
 */
#include "ESL_TSS.h"

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Thread_Manager.h"
#include "qvplatform/win_kernel.h"

ESL_TSS<void>* ESL_TSS<void>::head_ = 0;

ESL_TSS<void>::ESL_TSS()
{
    tss_key_ = ESL_OS::create_tss_key();
    if (tss_key_ == TLS_OUT_OF_INDEXES)
    {
        ESL_Debug_Printf("Cannot allocate TSS key\n");
        throw ESL_Exception("Cannot allocate TSS key");
    }
}

void ESL_TSS<void>::link()
{
    ESL_Guard<ESL_Thread_Mutex> guard(ESL_Thread_Manager::instance()->lock());
    // Makes repeated calls harmless; a second insertion would corrupt the links.
    if (linked_)
        return;
    next_ = head_;
    if (head_)
        head_->prev_ = this;
    head_ = this;
    linked_ = true;
}

ESL_TSS<void>::~ESL_TSS()
{
    // Does nothing if a derived class has already unlinked itself in its own destructor.
    unlink();
    ESL_ASSERT(ESL_OS::destroy_tss_key(tss_key_));
}

void ESL_TSS<void>::unlink()
{
    ESL_Guard<ESL_Thread_Mutex> guard(ESL_Thread_Manager::instance()->lock());
    if (!linked_)
        return;
    if (prev_)
    {
        ESL_ASSERT(prev_->next_ == this);
        prev_->next_ = next_;
    }
    else
    {
        ESL_ASSERT(head_ == this);
        head_ = next_;
    }
    if (next_)
    {
        ESL_ASSERT(next_->prev_ == this);
        next_->prev_ = prev_;
    }
    prev_ = 0;
    next_ = 0;
    linked_ = false;
}

void ESL_TSS<void>::thread_started_all()
{
    // Held for the whole walk, so no other thread can unlink a store while it is being called.
    ESL_Guard<ESL_Thread_Mutex> guard(ESL_Thread_Manager::instance()->lock());
    for (ESL_TSS* store = head_; store; store = store->next_)
        store->thread_started();
}

void ESL_TSS<void>::thread_finished_all()
{
    ESL_Guard<ESL_Thread_Mutex> guard(ESL_Thread_Manager::instance()->lock());
    for (ESL_TSS* store = head_; store; store = store->next_)
        store->thread_finished();
}
