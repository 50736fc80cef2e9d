// The RTP manager's notice queue: delivery with no lock of the poster's
// held, one call at a time in the order posted, and a link forgotten while
// its listener runs.

#include "KP_KoRTPNoticeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "KP_RTPManager.h"
#include "testing/Thread_Test_Support.h"

namespace
{

using namespace std::chrono_literals;
using thread_test::Gate;
using thread_test::Running;

// Records its calls ("on", "off", a digit) with the thread of each, and
// runs what the test hands it inside the call it names.
class RecordingListener final : public KP::RTPSessionListener
{
public:
    void DtmfNotification(char key) override { called(std::string(1, key)); }
    void SilenceNotification() override {}
    void StreamNotification(bool on) override { called(on ? "on" : "off"); }

    // Inside the call that records `call`.
    void During(const std::string& call, std::function<void()> what)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        during_ = call;
        what_ = std::move(what);
    }
    std::string Calls()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    std::thread::id Thread()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return thread_;
    }
    int Overlaps() const { return overlaps_; }

private:
    void called(const std::string& call)
    {
        if (++running_ > 1)
            ++overlaps_;
        std::function<void()> what;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            calls_ += calls_.empty() ? call : " " + call;
            thread_ = std::this_thread::get_id();
            if (call == during_)
                what.swap(what_);
        }
        if (what)
            what();
        --running_;
    }

    std::mutex mutex_;
    std::string calls_;
    std::string during_;
    std::function<void()> what_;
    std::thread::id thread_;
    std::atomic<int> running_{0};
    std::atomic<int> overlaps_{0};
};

// What a test's threads share.
struct Shared
{
    KP::KoRTPNoticeQueue queue;
    RecordingListener first, second;
    Gate gate;
};

TEST(KoRTPNoticeQueue, NothingPostedCallsNoOneAndOnePosterDeliversInOrder)
{
    KP::KoRTPNoticeQueue queue;
    RecordingListener a, b;
    queue.Deliver();
    EXPECT_EQ("", a.Calls());
    queue.PostStream(0, &a, true);
    queue.PostDigit(1, &b, '5');
    queue.PostDigit(0, &a, '#');
    queue.PostStream(0, &a, false);
    EXPECT_EQ("", a.Calls()) << "posting calls no one";
    queue.Deliver();
    EXPECT_EQ("on # off", a.Calls());
    EXPECT_EQ("5", b.Calls());
    queue.Deliver();
    EXPECT_EQ("on # off", a.Calls()) << "each once";
}

// A page's start delivered on one thread, its end posted on another while
// the start's call still runs: the second thread leaves it to the first,
// which calls it after the start, never beside it.
TEST(KoRTPNoticeQueue, APostWhileAnotherThreadDeliversIsDeliveredByThatOneAfterwards)
{
    auto shared = std::make_shared<Shared>();
    RecordingListener& pager = shared->first;
    pager.During("on", [shared] { shared->gate.Reach(); });
    shared->queue.PostStream(4, &pager, true);
    Running first([shared] { shared->queue.Deliver(); });
    ASSERT_TRUE(shared->gate.WaitReached());
    Running second([shared] {
        shared->queue.PostStream(4, &shared->first, false);
        shared->queue.Deliver();
    });
    EXPECT_TRUE(second.Done()) << "the second thread waits for no listener";
    EXPECT_EQ("on", pager.Calls());
    shared->gate.Open();
    ASSERT_TRUE(first.Done());
    EXPECT_EQ("on off", pager.Calls());
    EXPECT_EQ(first.Id(), pager.Thread());
    EXPECT_EQ(0, pager.Overlaps());
}

// Forgetting a link from another thread while its listener runs: the
// forget returns once that call has, and what was still to come for the
// link is dropped; another link's notices are still delivered. From inside
// the link's own call it returns at once.
TEST(KoRTPNoticeQueue, ForgetWaitsOutTheLinksCallButNotItsOwn)
{
    struct Case
    {
        const char* what;
        bool inside; // called from the listener's own call
    } cases[] = {{"from another thread", false}, {"from the listener's call", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto shared = std::make_shared<Shared>();
        auto forgot_inside = std::make_shared<std::atomic<bool>>(false);
        const bool inside = c.inside;
        shared->first.During("1", [shared, forgot_inside, inside] {
            if (inside)
            {
                shared->queue.Forget(2);
                *forgot_inside = true;
            }
            shared->gate.Reach();
        });
        shared->queue.PostDigit(2, &shared->first, '1');
        shared->queue.PostDigit(2, &shared->first, '2');
        shared->queue.PostDigit(3, &shared->second, '9');
        Running delivery([shared] { shared->queue.Deliver(); });
        ASSERT_TRUE(shared->gate.WaitReached()) << "the listener's call did not get on";
        std::unique_ptr<Running> forgot;
        if (c.inside)
        {
            EXPECT_TRUE(*forgot_inside);
        }
        else
        {
            forgot = std::make_unique<Running>([shared] { shared->queue.Forget(2); });
            EXPECT_FALSE(forgot->Done(200ms)) << "returned while the listener runs";
        }
        shared->gate.Open();
        ASSERT_TRUE(delivery.Done());
        if (forgot)
        {
            EXPECT_TRUE(forgot->Done());
        }
        EXPECT_EQ("1", shared->first.Calls()) << "the rest dropped";
        EXPECT_EQ("9", shared->second.Calls());
    }
}

TEST(KoRTPNoticeQueue, AListenerThatThrowsLeavesTheRestForTheNextDelivery)
{
    auto shared = std::make_shared<Shared>();
    RecordingListener& listener = shared->first;
    listener.During("on", [] { throw std::runtime_error("listener failed"); });
    shared->queue.PostStream(0, &listener, true);
    shared->queue.PostDigit(0, &listener, '3');
    EXPECT_THROW(shared->queue.Deliver(), std::runtime_error);
    shared->queue.Deliver();
    EXPECT_EQ("on 3", listener.Calls());
    // A delivery still marked running would hold a forget for good.
    Running forgot([shared] { shared->queue.Forget(0); });
    EXPECT_TRUE(forgot.Done());
}

} // namespace
