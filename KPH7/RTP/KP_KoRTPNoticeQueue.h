#pragma once

// KP::KoRTPNoticeQueue: what the RTP sessions have for their listeners (a
// digit, the stream on or off), posted under the RTP manager's lock and
// delivered once it is released. A listener takes locks of its own (the
// pager the audio manager's monitor), which other threads hold around
// their calls into the manager (a frame's reads); called under the
// manager's lock, it would close a cycle.
//
// One thread at a time delivers, in the order posted: a thread that posts
// while another delivers leaves its notices to that one. The queue's mutex
// comes inside the manager's lock, and is never held while a listener runs.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace KP
{

class RTPSessionListener;

class KoRTPNoticeQueue
{
public:
    // link: the manager's index of the session; the listener is not owned.
    void PostDigit(int link, RTPSessionListener* listener, char key);
    void PostStream(int link, RTPSessionListener* listener, bool on);
    // With no lock held that a listener may need: every notice posted so
    // far, unless another thread is delivering them (then it delivers
    // these too, before it stops).
    void Deliver();
    // The link's session is gone: its notices still to come are dropped,
    // and one being delivered on another thread is waited out, so that the
    // listener is not called after this returns. Inside a delivery to the
    // link itself, that delivery is not waited for. Not under the manager's
    // lock (the delivery waited for may need it).
    void Forget(int link);

private:
    struct Notice
    {
        int link;
        RTPSessionListener* listener;
        bool digit; // else the stream's report
        char key;
        bool on;
    };

    void post(const Notice& notice);

    std::mutex mutex_;
    std::condition_variable delivered_;
    std::deque<Notice> pending_;
    // Anything pending: a frame's delivery with nothing to deliver takes no
    // lock. Set under the mutex.
    std::atomic<bool> any_{false};
    bool delivering_ = false;
    int in_delivery_ = -1; // the link whose listener runs now; -1 none
    std::thread::id deliverer_;
};

} // namespace KP
