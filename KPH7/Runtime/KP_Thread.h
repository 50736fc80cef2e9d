#pragma once

// KP::Thread: base of the engine's named threads, and KP::Thread_Adaptor,
// which runs one member function of an owner object as a thread's body.
// Both are created suspended; the foundation library's thread operations
// apply (start, stop_and_wait ...; ESL_Thread.h). The object is not deleted
// when its thread ends: the creator joins and deletes it.

#include "ESL_Thread.h"

namespace KP
{

class Thread : public ESL_Thread
{
public:
    // Names longer than 19 characters are cut (ESL_Thread).
    explicit Thread(const char* name) : ESL_Thread(name) {}
    ~Thread() override = default;

protected:
    void execute() override = 0;
    // Engine threads wake their own waits when asked to stop.
    void on_stop() override {}
};

// The owner must outlive the thread.
template <class Owner> class Thread_Adaptor final : public Thread
{
public:
    typedef void (Owner::*Body)();

    Thread_Adaptor(Owner* owner, Body body, const char* name) : Thread(name), owner_(owner), body_(body)
    {
    }

protected:
    void execute() override { (owner_->*body_)(); }

private:
    Owner* owner_;
    Body body_;
};

} // namespace KP
