/*
 * Posting appends to a deque and raises an atomic flag. Deliver drains the deque from the front,
 * releasing the mutex around the listener's call, and Forget removes a link's entries, then sleeps
 * while in_delivery_ still names that link on another thread.
 */
#include "KP_KoRTPNoticeQueue.h"

#include <algorithm>

#include "KP_RTPManager.h"

namespace KP
{

void KoRTPNoticeQueue::PostDigit(int link, RTPSessionListener* listener, char key)
{
    post(Notice{link, listener, true, key, false});
}

void KoRTPNoticeQueue::PostStream(int link, RTPSessionListener* listener, bool on)
{
    post(Notice{link, listener, false, 0, on});
}

void KoRTPNoticeQueue::post(const Notice& notice)
{
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(notice);
    any_.store(true, std::memory_order_release);
}

void KoRTPNoticeQueue::Deliver()
{
    // A poster sees its own notice here; one another thread posted while
    // this one delivers is found under the mutex before delivering stops.
    if (!any_.load(std::memory_order_acquire))
        return;
    std::unique_lock<std::mutex> guard(mutex_);
    // Also taken when a listener calls Deliver from inside its own call; the outer loop then
    // delivers what it posted.
    if (delivering_)
        return;
    delivering_ = true;
    deliverer_ = std::this_thread::get_id();
    auto done = [&] {
        in_delivery_ = -1;
        delivered_.notify_all();
    };
    while (!pending_.empty())
    {
        // Copied and popped before unlocking, as the deque may change during the call; a notice
        // whose listener throws is not retried.
        const Notice notice = pending_.front();
        pending_.pop_front();
        in_delivery_ = notice.link;
        guard.unlock();
        try
        {
            if (notice.digit)
                notice.listener->DtmfNotification(notice.key);
            else
                notice.listener->StreamNotification(notice.on);
        }
        catch (...)
        {
            guard.lock();
            done();
            // any_ stays true, so the next Deliver goes on with what is left.
            delivering_ = false;
            deliverer_ = {};
            throw;
        }
        guard.lock();
        done();
    }
    // Cleared under the same lock that found the deque empty, so no post's flag is lost in
    // between.
    any_.store(false, std::memory_order_relaxed);
    delivering_ = false;
    deliverer_ = {};
}

void KoRTPNoticeQueue::Forget(int link)
{
    std::unique_lock<std::mutex> guard(mutex_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [link](const Notice& notice) { return notice.link == link; }),
                   pending_.end());
    const std::thread::id self = std::this_thread::get_id();
    delivered_.wait(guard, [&] { return in_delivery_ != link || deliverer_ == self; });
}

} // namespace KP
