/*
 * Feeds an event package with SIP messages written as text and checks what it makes of them.
 * Headers and a body become a decoded call object, which goes to ProcessNotifyReq as a received
 * request or to ProcessPendingNotify as the answer to a recorded one. The effects are read back
 * from the subscription state, the paging-group list, the pending list and two recording fakes.
 * Refresh tests run the timer on a fake clock: the NOTIFY comes first, then the timer thread
 * starts, and the clock moves only when that thread is waiting.
 */
#include "KPEventPackage.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSessionManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "PagingGroupsEvent.h"
#include "KP_UIManager.h"
#include "testing/SipTestFakes.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/DecodedMessage.h"

using sip_test::WaitFor;

namespace
{

// A call object holding one decoded message: a request in its server
// transaction, a response in its client transaction.
Sdf_st_callObject* DecodeEvent(const std::string& text)
{
    return DecodedMessage(text).Release();
}

// Lets a unique_ptr own a decoded call object. The toolkit's free call takes the address of a
// pointer, so it gets the address of this operator's own parameter.
struct EventCallFree
{
    void operator()(Sdf_st_callObject* call) const { sdf_ivk_uaFreeCallObject(&call); }
};
using EventCallPtr = std::unique_ptr<Sdf_st_callObject, EventCallFree>;

// Writes everything up to the blank line; the start line decides whether the text is a request or
// a response. The Call-ID also ends the Via branch, so messages with different Call-IDs differ in
// both. The length must be the size of the body that the caller appends.
std::string Headers(const std::string& start, const std::string& call_id, size_t length)
{
    return start +
           "\r\n"
           "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" +
           call_id +
           "\r\n"
           "From: <sip:pbx@10.0.0.1>;tag=f1\r\n"
           "To: <sip:201@10.0.0.7>;tag=t1\r\n"
           "Call-ID: " +
           call_id +
           "\r\n"
           "CSeq: 2 NOTIFY\r\n"
           "Event: kovrin.event\r\n"
           "Content-Type: text/plain\r\n"
           "Content-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

// The length comes from the string's size, so a NUL byte inside the body is counted and sent like
// any other.
EventCallPtr ReceivedNotify(const std::string& body, const std::string& call_id = "sub-1")
{
    return EventCallPtr(DecodeEvent(Headers("NOTIFY sip:201@10.0.0.7 SIP/2.0", call_id, body.size()) + body));
}

// The code goes into the status line alone; tests pass the outcome to ProcessPendingNotify as a
// separate argument.
EventCallPtr ResponseToNotify(int code, const std::string& body, const std::string& call_id = "sub-1")
{
    return EventCallPtr(DecodeEvent(
        Headers("SIP/2.0 " + std::to_string(code) + " Reason", call_id, body.size()) + body));
}

// Keeps the flag of every paging-groups event posted.
class EventRecordingUi final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    // Events of another type are kept as -1, so an unexpected one shows up in both the count and
    // the flags instead of passing unseen.
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (event->GetType() == KP_PagingGroups_Event)
            flags_.push_back(static_cast<PagingGroupsEvent*>(event)->GetValue());
        else
            flags_.push_back(-1);
        // The flag has been copied by now; the event must not be touched after this release.
        event->Release();
    }
    // Returns a copy, so a test can compare it without holding the lock.
    std::vector<int> Flags()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return flags_;
    }
    // Takes no lock itself: Flags locks, and a std::mutex must not be locked twice by one thread.
    size_t Count() { return Flags().size(); }

private:
    std::mutex lock_;
    std::vector<int> flags_;
};

// Counts the package's requests instead of sending them. The counters are locked because a refresh
// can call Subscribe on the timer's thread while the test polls Subscribed.
class RecordingRequests final : public KP::IEventPackageRequests
{
public:
    void SendSuccessResponse(Sdf_st_callObject*) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++answered_;
    }
    void Subscribe() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++subscribed_;
    }
    int Answered()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return answered_;
    }
    int Subscribed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return subscribed_;
    }

private:
    std::mutex lock_;
    int answered_ = 0;
    int subscribed_ = 0;
};

class EventPackageTest : public ::testing::Test
{
protected:
    // The one-hour expiry set here is the default for each test; SetExpires replaces it where
    // another is needed, before the NOTIFY that arms the refresh.
    EventPackageTest() : clock_scope_(clock_), package_(MakeParts())
    {
        package_.SetRequests(&requests_);
        SetExpires(3600);
    }

    KPEventPackage::Parts MakeParts()
    {
        KPEventPackage::Parts parts;
        parts.config = &config_;
        parts.timer = &timer_;
        parts.ui_manager = &ui_;
        return parts;
    }

    // The write accessor lives just for this call, so it is gone before the package is asked to
    // handle a message.
    void SetExpires(ESL_UINT16 expires)
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->subscription_expires = expires;
    }

    // Flattens the list, in its order, into one comparable string: two groups give
    // "Sales=7001;Support=7002;", an empty list gives "".
    std::string PagingGroups()
    {
        std::string out;
        for (const PagingGroup& group : package_.GetPagingGroups())
            out += group.name + "=" + group.extension + ";";
        return out;
    }

    // Records a pending NOTIFY under the dialog of the given call, as if it had been sent there. A
    // failed ASSERT leaves this helper only, not the test that called it.
    void AddPending(Sdf_st_callObject* call, int kind)
    {
        Sdf_st_callObjectKey* key = nullptr;
        ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, nullptr));
        auto record = std::make_unique<PendingNotify>(kind, "");
        ASSERT_TRUE(record->SetKey(key));
        // The helper's key is freed as soon as the record has been given it, so later look-ups
        // cannot lean on this pointer.
        sdf_ivk_uaFreeCallObjectKey(&key);
        package_.GetPendingNotifyList().Add(std::move(record));
    }

    // The order of these members matters: the package is built last from pointers to the
    // configuration, timer and user interface, and is destroyed first, while they still exist. The
    // clock likewise outlives the scope that installs it.
    KP::FakeClock clock_;
    KP::FakeClock::Scope clock_scope_;
    KP::KPConfigManager config_;
    KP::Timer timer_;
    EventRecordingUi ui_;
    RecordingRequests requests_;
    KPEventPackage package_;
};

TEST(EventPackageTexts, BodiesAndNames)
{
    EXPECT_EQ("[event]\nname=kovrin.event.*\nupdate_status = yes\n", MakeSubscribeBody(true));
    EXPECT_EQ("[event]\nname=kovrin.event.*\nupdate_status = no\n", MakeSubscribeBody(false));
    EXPECT_EQ("[event]\nname=kovrin.event.paging.groups\n", MakePagingGroupsRequestBody());
    EXPECT_STREQ("P_NOTIFY_USER_LOGIN", PendingNotifyName(1));
    EXPECT_STREQ("P_NOTIFY_PAGING_GROUPS_REQ", PendingNotifyName(6));
    EXPECT_STREQ("P_NOTIFY_PHONE_STATUS", PendingNotifyName(7));
    // 0 and 8 lie just outside the lowest and highest kinds checked above, and both must give a
    // printable name rather than null.
    EXPECT_STREQ("P_NOTIFY_UNKNOWN", PendingNotifyName(0));
    EXPECT_STREQ("P_NOTIFY_UNKNOWN", PendingNotifyName(8));
}

TEST(EventPackageTexts, RefreshIntervalHalvesShortExpiriesAndLeavesFiveMinutesOfLongOnes)
{
    // At 600 s the two rules meet: half is 300 and 600 - 300 is 300. Integer division turns 599
    // into 299 and 1 into 0. The largest 16-bit expiry, 65535, gives 65235.
    const struct
    {
        ESL_UINT16 expires;
        ESL_UINT32 seconds;
    } cases[] = {{3600, 3300}, {600, 300}, {599, 299},    {300, 150},
                 {120, 60},    {1, 0},     {65535, 65235}};
    for (const auto& c : cases)
        EXPECT_EQ(c.seconds, SubscriptionRefreshInterval(c.expires)) << c.expires;
}

struct NotifyCase
{
    const char* name;
    // A std::string rather than a char pointer, because some bodies contain NUL bytes and need an
    // explicit length.
    std::string body;
    bool accepted;
    // The flattened list expected after the NOTIFY, in the form PagingGroups returns.
    const char* groups;
};

TEST_F(EventPackageTest, ReceivedNotifyBodies)
{
    const std::string paging =
        "[event]\nname=kovrin.event.paging.groups\n[paging_groups]\nSales=7001\nSupport=7002\n";
    // The log-out row's length of 38 is 37 characters of text plus the terminator. The row with
    // only a terminator has a length of 1, so it is not the empty body that activates a
    // subscription, and it is refused.
    const NotifyCase cases[] = {
        {"user log-in", "[event]\nname=kovrin.event.user.login\nuser=201\n", true, ""},
        {"user log-out", "[event]\nname=kovrin.event.user.logout\n", true, ""},
        {"ACD log-in", "[event]\nname=kovrin.event.acd.login\n", true, ""},
        {"ACD log-out with terminator",
         std::string("[event]\nname=kovrin.event.acd.logout\n\0", 38), true, ""},
        {"paging groups", paging, true, "Sales=7001;Support=7002;"},
        {"paging groups without their section", "[event]\nname=kovrin.event.paging.groups\n", true,
         ""},
        {"unknown sub-event", "[event]\nname=kovrin.event.other\n", false, ""},
        {"sub-event names are exact", "[event]\nname=kovrin.event.user.login \n", false, ""},
        {"a bad name after a good one", "[event]\nname=kovrin.event.user.login\nname=x\n", false,
         ""},
        {"no event section", "[paging_groups]\nSales=7001\n", false, ""},
        {"event section without a name", "[event]\nupdate_status = yes\n", false, ""},
        {"only a terminator", std::string("\0", 1), false, ""},
        {"binary junk", std::string("\x01\xff[\x80]\n=\n\n\r", 9), false, ""},
        {"a huge section",
         "[event]\n" + std::string(60000, 'n') + "\nname=kovrin.event.user.login\n", false, ""},
    };
    for (const NotifyCase& c : cases)
    {
        // Empties the list, so that what a row finds there comes from its own NOTIFY and not from
        // the paging-groups row before it.
        package_.ParsePagingGroups("");
        // The fake counts over the whole loop, so each row compares with the count before its own
        // call.
        const int answered = requests_.Answered();
        EventCallPtr call = ReceivedNotify(c.body);
        EXPECT_EQ(c.accepted, package_.ProcessNotifyReq(call.get())) << c.name;
        EXPECT_EQ(answered + (c.accepted ? 1 : 0), requests_.Answered()) << c.name;
        EXPECT_EQ(c.groups, PagingGroups()) << c.name;
        // A NOTIFY with a body leaves the subscription state alone even when it is accepted; the
        // empty one tested below is what activates it.
        EXPECT_EQ(SUBSCRIPTION_NONE, package_.GetSubscriptionState()) << c.name;
    }
    EXPECT_FALSE(package_.IsRefreshArmed());
    EXPECT_EQ(0u, ui_.Count()); // a received list tells the user interface nothing
}

TEST_F(EventPackageTest, EmptyNotifyActivatesAndArmsTheRefreshOnce)
{
    // Starts from a requested subscription, the state in which the confirming NOTIFY arrives.
    package_.SetSubscriptionState(SUBSCRIPTION_REQUESTED);
    EventCallPtr first = ReceivedNotify("");
    EXPECT_TRUE(package_.ProcessNotifyReq(first.get()));
    EXPECT_EQ(SUBSCRIPTION_ACTIVE, package_.GetSubscriptionState());
    EXPECT_EQ(1, requests_.Answered());
    EXPECT_TRUE(package_.IsRefreshArmed());

    // The second NOTIFY comes while the first one's refresh is still armed. It must be answered,
    // but must not queue another refresh.
    EventCallPtr second = ReceivedNotify("", "sub-2");
    EXPECT_TRUE(package_.ProcessNotifyReq(second.get()));
    EXPECT_EQ(2, requests_.Answered());

    // 3600 s: the refresh is due after 3300 s, and only one is queued.
    timer_.StartTimerThreads(1, "EvPkg");
    // The clock moves once the worker waits for the refresh: a worker that
    // had reckoned its wait before the move would wait past it.
    ASSERT_TRUE(WaitFor([&] { return clock_.TimedWaiters() > 0; }));
    // Stops one second short, at 3,299,000 ms, where nothing may have been sent; the next 1,000 ms
    // reach the due time exactly.
    clock_.Advance(3300LL * 1000 - 1000);
    EXPECT_EQ(0, requests_.Subscribed());
    clock_.Advance(1000);
    EXPECT_TRUE(WaitFor([&] { return requests_.Subscribed() == 1; }));
    // Waited for separately, because the test may see the new count before the timer's thread has
    // disarmed the refresh.
    EXPECT_TRUE(WaitFor([&] { return !package_.IsRefreshArmed(); }));
    EXPECT_TRUE(timer_.IsEmpty());
    timer_.StopTimerThreads();
    // Read again after the timer has stopped: two NOTIFYs must have led to one SUBSCRIBE.
    EXPECT_EQ(1, requests_.Subscribed());
}

TEST_F(EventPackageTest, NoRefreshWithoutAnExpiry)
{
    // An expiry of zero means there is nothing to renew: the subscription still becomes active,
    // but no timer entry is made.
    SetExpires(0);
    EventCallPtr call = ReceivedNotify("");
    EXPECT_TRUE(package_.ProcessNotifyReq(call.get()));
    EXPECT_EQ(SUBSCRIPTION_ACTIVE, package_.GetSubscriptionState());
    EXPECT_FALSE(package_.IsRefreshArmed());
    EXPECT_TRUE(timer_.IsEmpty());
}

TEST_F(EventPackageTest, NotifyWithoutContentLengthIsRefused)
{
    // Written out in full because Headers always adds a Content-Length. A missing header is not
    // taken as an empty body, which would have activated the subscription.
    EventCallPtr call(DecodeEvent("NOTIFY sip:201@10.0.0.7 SIP/2.0\r\n"
                        "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKx\r\n"
                        "From: <sip:pbx@10.0.0.1>;tag=f1\r\nTo: <sip:201@10.0.0.7>;tag=t1\r\n"
                        "Call-ID: no-length\r\nCSeq: 2 NOTIFY\r\nEvent: kovrin.event\r\n\r\n"));
    KP::DebugCapture capture;
    EXPECT_FALSE(package_.ProcessNotifyReq(call.get()));
    EXPECT_TRUE(capture.Contains("ProcessNotifyReq: failed to retrieve content length header."));
    EXPECT_FALSE(package_.ProcessNotifyReq(nullptr));
    EXPECT_EQ(0, requests_.Answered());
}

TEST_F(EventPackageTest, PagingGroupLookUpIsExact)
{
    // Sales appears twice, and the look-up returns the first, 7001. Case and trailing spaces
    // count, and a null name finds nothing.
    package_.ParsePagingGroups("[paging_groups]\nSales=7001\nSupport=7002\nSales=7009\n");
    KP::DebugCapture capture;
    EXPECT_EQ("7001", package_.FindPagingGroupExtension("Sales"));
    EXPECT_EQ("7002", package_.FindPagingGroupExtension("Support"));
    EXPECT_EQ("", package_.FindPagingGroupExtension("sales"));
    EXPECT_EQ("", package_.FindPagingGroupExtension("Sales "));
    EXPECT_EQ("", package_.FindPagingGroupExtension(nullptr));
    EXPECT_TRUE(capture.Contains("Paging group not found by name sales"));

    // Text without a paging_groups section replaces the list with an empty one; the old groups do
    // not survive it.
    package_.ParsePagingGroups("[event]\nname=kovrin.event.paging.groups\n");
    EXPECT_EQ("", PagingGroups());
}

TEST_F(EventPackageTest, ResponseToThePagingGroupsRequestReplacesTheListAndTellsTheUserInterface)
{
    package_.ParsePagingGroups("[paging_groups]\nOld=1\n");
    EventCallPtr ok = ResponseToNotify(
        200, "[event]\nname=kovrin.event.paging.groups\n[paging_groups]\nSales=7001\n");
    // The record must exist before the response is processed, since it tells the package which
    // request is being answered.
    AddPending(ok.get(), P_NOTIFY_PAGING_GROUPS_REQ);
    EXPECT_TRUE(package_.ProcessPendingNotify(ok.get(), PN_SUCCESS, false));
    EXPECT_EQ("Sales=7001;", PagingGroups());
    EXPECT_EQ(0u, package_.GetPendingNotifyList().Size());

    // A 200 without a body, and a failure, empty the list.
    const struct
    {
        int code;
        const char* body;
        // This result, not the body, decides: the 486 row carries a well-formed group, yet the
        // list must end up empty.
        int result;
    } failures[] = {{200, "", PN_SUCCESS},
                    {200, "[event]\n", PN_SUCCESS},
                    {486, "[paging_groups]\nA=1\n", PN_FAILED},
                    {403, "", PN_FORBIDDEN}};
    for (const auto& f : failures)
    {
        // Puts a group in first, so that an empty list afterwards is the response's doing.
        package_.ParsePagingGroups("[paging_groups]\nOld=1\n");
        // Both 200 rows use the Call-ID sub-200. They do not collide, because the first row's
        // record is taken out before the second is added.
        EventCallPtr response = ResponseToNotify(f.code, f.body, "sub-" + std::to_string(f.code));
        AddPending(response.get(), P_NOTIFY_PAGING_GROUPS_REQ);
        EXPECT_TRUE(package_.ProcessPendingNotify(response.get(), f.result, false)) << f.code;
        EXPECT_EQ("", PagingGroups()) << f.code;
    }
    // One flag for each response, in order: 1 for the list that arrived, then 0 for each of the
    // four rows that left it empty.
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0, 0}), ui_.Flags());
}

TEST_F(EventPackageTest, PendingNotifyOutcomes)
{
    // One call object serves all the steps; what differs between them is the result and the
    // challenge flag passed along.
    EventCallPtr call = ResponseToNotify(401, "");
    AddPending(call.get(), P_NOTIFY_USER_LOGIN);

    // A challenge keeps the record for the authenticated NOTIFY.
    EXPECT_TRUE(package_.ProcessPendingNotify(call.get(), PN_SUCCESS, true));
    EXPECT_EQ(1u, package_.GetPendingNotifyList().Size());

    // Set to active so that the time-out's effect shows: a log-in NOTIFY that gets no answer ends
    // the subscription and uses up its record.
    package_.SetSubscriptionState(SUBSCRIPTION_ACTIVE);
    EXPECT_TRUE(package_.ProcessPendingNotify(call.get(), PN_TIMEOUT, false));
    EXPECT_EQ(SUBSCRIPTION_NONE, package_.GetSubscriptionState());
    EXPECT_EQ(0u, package_.GetPendingNotifyList().Size());

    KP::DebugCapture capture;
    // The time-out above removed the record, so a late success for the same call finds nothing and
    // is reported as not handled.
    EXPECT_FALSE(package_.ProcessPendingNotify(call.get(), PN_SUCCESS, false));
    EXPECT_TRUE(capture.Contains("FindPendingNotify: pending NOTIFY not found."));
    EXPECT_FALSE(package_.ProcessPendingNotify(nullptr, PN_SUCCESS, false));
    EXPECT_TRUE(capture.Contains("FindPendingNotify: call object is NULL"));

    // 42 is no known kind. The call still returns true, because a record was found and removed;
    // the odd kind is only logged.
    AddPending(call.get(), 42);
    EXPECT_TRUE(package_.ProcessPendingNotify(call.get(), PN_FAILED, false));
    EXPECT_TRUE(capture.Contains("Unknown transaction type."));
    EXPECT_EQ(0u, ui_.Count());
}

TEST_F(EventPackageTest, DroppingForgetsDialogAndPendingNotifies)
{
    EventCallPtr dialog = ReceivedNotify("", "dialog-s");
    package_.SetSubscriptionCall(dialog.get());
    package_.SetSubscriptionState(SUBSCRIPTION_ACTIVE);
    AddPending(dialog.get(), P_NOTIFY_USER_LOGIN);
    // A second record under the same dialog, so a drop that removed just the first match would
    // leave one behind.
    AddPending(dialog.get(), P_NOTIFY_ACD_INFO_REQ);
    EXPECT_TRUE(package_.HasSubscriptionCall());

    package_.DropSubscription();
    EXPECT_FALSE(package_.HasSubscriptionCall());
    EXPECT_EQ(0u, package_.GetPendingNotifyList().Size());
    EXPECT_EQ(SUBSCRIPTION_NONE, package_.GetSubscriptionState());
    EXPECT_EQ(0, requests_.Answered() + requests_.Subscribed()); // nothing is sent
}

TEST_F(EventPackageTest, PendingListFindsByDialog)
{
    // Two dialogs, with the one looked up first added last, so returning the head of the list
    // would fail.
    EventCallPtr a = ResponseToNotify(200, "", "dialog-a");
    EventCallPtr b = ResponseToNotify(200, "", "dialog-b");
    AddPending(a.get(), P_NOTIFY_ACD_LOGIN);
    AddPending(b.get(), P_NOTIFY_ACD_LOGOUT);

    // With false the caller gets a copy and the list keeps its record; with true, as below, the
    // record itself leaves the list.
    std::unique_ptr<PendingNotify> copy = package_.FindPendingNotify(b.get(), false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(P_NOTIFY_ACD_LOGOUT, copy->GetKind());
    EXPECT_EQ(2u, package_.GetPendingNotifyList().Size());

    std::unique_ptr<PendingNotify> taken = package_.FindPendingNotify(a.get(), true);
    ASSERT_TRUE(taken);
    EXPECT_EQ(P_NOTIFY_ACD_LOGIN, taken->GetKind());
    EXPECT_EQ(1u, package_.GetPendingNotifyList().Size());

    package_.GetPendingNotifyList().Clear();
    EXPECT_FALSE(package_.FindPendingNotify(b.get(), false));
}

} // namespace

namespace
{
// Uses no fixture: the manager brings its own package. Groups parsed into that package must be
// found through the manager, with the same exact matching of names.
TEST(EventPackageManager, SessionManagerLooksUpItsPackagesGroups)
{
    KPSessionManager manager;
    EXPECT_EQ(SUBSCRIPTION_NONE, manager.GetEventPackage().GetSubscriptionState());
    manager.GetEventPackage().ParsePagingGroups("[paging_groups]\nSales=7001\nSupport=7002\n");
    EXPECT_EQ("7002", manager.FindPagingGroupExtension("Support"));
    EXPECT_EQ("", manager.FindPagingGroupExtension("support"));
}
} // namespace

namespace
{
TEST_F(EventPackageTest, AuthenticatedNotifyRefusesWhatIsNotDigestAndNeverLogsThePassword)
{
    KP::DebugLevelScope level(KP::DG_SIP, 4);
    const struct
    {
        const char* name;
        const char* challenge;
        const char* log;
    } cases[] = {
        {"no challenge", "", "No authentication parameters present in call object."},
        {"Basic", "WWW-Authenticate: Basic realm=\"pbx\"\r\n",
         "Authentication scheme not supported."},
        {"unknown scheme", "WWW-Authenticate: Bearer realm=\"pbx\"\r\n",
         "Authentication scheme not supported."},
    };
    for (const auto& c : cases)
    {
        const std::string body;
        // Built by hand because Headers has no place for a challenge. An empty challenge adds no
        // line, which leaves a 401 without any authentication header.
        EventCallPtr call(DecodeEvent("SIP/2.0 401 Unauthorized\r\n"
                            "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKauth\r\n"
                            "From: <sip:201@10.0.0.7>;tag=f1\r\nTo: <sip:pbx@10.0.0.1>;tag=t1\r\n"
                            "Call-ID: auth-1\r\nCSeq: 3 NOTIFY\r\n" +
                            std::string(c.challenge) + "Content-Length: 0\r\n\r\n"));
        // A fresh capture for each row, so no row can pass on text logged by an earlier one.
        KP::DebugCapture capture;
        package_.AuthenticateNotify(call.get(), "201", "s3cret-pw",
                                    "[event]\nname=kovrin.event.user.login\n");
        EXPECT_TRUE(capture.Contains(c.log)) << c.name;
        EXPECT_TRUE(capture.Contains("AuthenticateNotify: user 201")) << c.name;
        EXPECT_FALSE(capture.Contains("s3cret-pw")) << c.name;
        // The refusal must come before any transaction is attempted, so the message about a failed
        // start must be absent too.
        EXPECT_FALSE(capture.Contains("Failed to start authentication transaction")) << c.name;
    }
    KP::DebugCapture capture;
    // Null for both the call and the body: the missing call is logged as missing parameters, and
    // the missing body is printed as "(empty)".
    package_.AuthenticateNotify(nullptr, "201", "s3cret-pw", nullptr);
    EXPECT_TRUE(capture.Contains("Failed to get AuthenticationParams from call object"));
    EXPECT_TRUE(capture.Contains("body (empty)"));
}
} // namespace

namespace
{
TEST_F(EventPackageTest, ChallengedPagingGroupsRequestKeepsItsRecordUntilTheAnswer)
{
    package_.ParsePagingGroups("[paging_groups]\nOld=1\n");
    EventCallPtr challenge = ResponseToNotify(401, "", "paging");
    AddPending(challenge.get(), P_NOTIFY_PAGING_GROUPS_REQ);
    // The challenge already empties the old list and tells the user interface 0, although the
    // request is not over; only the record stays.
    EXPECT_TRUE(package_.ProcessPendingNotify(challenge.get(), PN_SUCCESS, true));
    EXPECT_EQ("", PagingGroups());
    EXPECT_EQ(1u, package_.GetPendingNotifyList().Size());

    // A different call object with the same Call-ID and tags: the record is found by its dialog,
    // not by the object's address.
    EventCallPtr answer = ResponseToNotify(
        200,
        "[event]\nname=kovrin.event.paging.groups\n[paging_groups]\nSales=7001\nSupport=7002\n",
        "paging");
    EXPECT_TRUE(package_.ProcessPendingNotify(answer.get(), PN_SUCCESS, false));
    EXPECT_EQ("Sales=7001;Support=7002;", PagingGroups());
    EXPECT_EQ(0u, package_.GetPendingNotifyList().Size());
    EXPECT_EQ((std::vector<int>{0, 1}), ui_.Flags());
}

TEST_F(EventPackageTest, RefusedNotifyLeavesTheListAndAnEmptyOneIsLogged)
{
    KP::DebugLevelScope level(KP::DG_SIP, 2);
    package_.ParsePagingGroups("[paging_groups]\nSales=7001\n");
    // The name is a leading part of the valid one, which is not enough. The refusal comes before
    // the groups are taken over, so X never replaces Sales.
    EventCallPtr refused = ReceivedNotify("[event]\nname=kovrin.event.paging\n[paging_groups]\nX=1\n");
    EXPECT_FALSE(package_.ProcessNotifyReq(refused.get()));
    EXPECT_EQ("Sales=7001;", PagingGroups());

    // Capturing starts after the refused NOTIFY, so the message checked below belongs to the
    // accepted one.
    KP::DebugCapture capture;
    EventCallPtr empty = ReceivedNotify("[event]\nname=kovrin.event.paging.groups\n");
    EXPECT_TRUE(package_.ProcessNotifyReq(empty.get()));
    EXPECT_EQ("", PagingGroups());
    EXPECT_TRUE(capture.Contains("No paging groups configured"));
}

TEST_F(EventPackageTest, ShortSubscriptionRefreshesAfterHalfItsExpiry)
{
    SetExpires(300);
    EventCallPtr call = ReceivedNotify("");
    EXPECT_TRUE(package_.ProcessNotifyReq(call.get()));
    timer_.StartTimerThreads(1, "EvPkg");
    // The clock moves once the worker waits for the refresh: a worker that
    // had reckoned its wait before the move would wait past it.
    ASSERT_TRUE(WaitFor([&] { return clock_.TimedWaiters() > 0; }));
    // Half of 300 s is 150 s; the clock first stops at 149,000 ms, one second before the refresh
    // is due.
    clock_.Advance(150LL * 1000 - 1000);
    EXPECT_EQ(0, requests_.Subscribed());
    clock_.Advance(1000);
    EXPECT_TRUE(WaitFor([&] { return requests_.Subscribed() == 1; }));
    timer_.StopTimerThreads();
}
} // namespace
