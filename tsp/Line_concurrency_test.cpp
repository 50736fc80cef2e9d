#include "Line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Call.h"
#include "testing/TspTestSupport.h"

namespace {

// The receiver thread runs calls from set-up to LS_NULL and delivers the
// close messages the calls post; a TAPI thread holds, drops and closes the
// newest call meanwhile, and a query thread (no line lock, as the call
// information queries) locks calls by handle. A call used after its
// deletion is the sanitizers' finding; the list must end consistent.
TEST(LineConcurrency, RequestsNotificationsAndQueriesRaceOnCalls)
{
    FakeLink link;
    FakeTapi tapi;
    CLine line(link, tapi);
    ASSERT_TRUE(line.Initialize());
    // Keep the log of thousands of steps off the test's output.
    LogCapture quiet;

    constexpr int kCalls = 150;
    std::atomic<bool> done{false};

    std::thread receiver([&] {
        for (int i = 0; i < kCalls; ++i)
        {
            const TID leg{(ESL_UINT16)i, 1};
            QVUID handle{};
            handle.Data[0] = (unsigned char)(i + 1);
            handle.Data[1] = (unsigned char)(i >> 8);
            Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, handle, 0));
            for (TLegState state : {LS_ORG_ALERTED, LS_ACTIVE, LS_HOLDING, LS_ACTIVE, LS_WAIT_DISC, LS_NULL})
            {
                Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, state));
                for (const LinkRecord& post : link.TakePosts())
                    Deliver(post.value, (void*)post.lParam);
            }
        }
        done = true;
    });

    std::thread requests([&] {
        DRV_REQUESTID request = 1;
        while (!done)
        {
            const std::vector<HDRVCALL> calls = tapi.NewCalls();
            if (calls.empty())
            {
                std::this_thread::yield();
                continue;
            }
            const HDRVCALL hdCall = calls.back();
            line.Lock();
            line.lineHold(request++, hdCall);
            line.lineUnhold(request++, hdCall);
            if (request % 3 == 0)
                line.lineDrop(hdCall);
            if (request % 5 == 0)
                line.lineCloseCall(hdCall);
            // Every call's close races the queries.
            line.lineCloseCall(calls[request % calls.size()]);
            line.Unlock();
        }
    });

    std::thread queries([&] {
        size_t next = 0;
        while (!done)
        {
            const std::vector<HDRVCALL> calls = tapi.NewCalls();
            if (calls.empty())
            {
                std::this_thread::yield();
                continue;
            }
            CCall* call = line.LockCallByHandle(calls[next++ % calls.size()]);
            if (call)
            {
                // Held a while: a close that deleted the call meanwhile
                // makes the reads below a use after free.
                for (int i = 0; i < 20; ++i)
                    std::this_thread::yield();
                (void)call->CallFeatures();
                (void)call->CurrentState();
                call->Unlock();
            }
        }
    });

    receiver.join();
    requests.join();
    queries.join();

    // Closing every call now deletes each one that the PBX has finished,
    // exactly once. A hold or unhold that was still waiting for the PBX when
    // the leg went (CS_LineHold, CS_LineUnhold) has no path on LS_NULL: such
    // a call stays listed, marked for deletion, until the line ends.
    const std::vector<HDRVCALL> calls = tapi.NewCalls();
    EXPECT_EQ(calls.size(), (size_t)kCalls);
    EXPECT_LE(line.CallCount(), (size_t)kCalls);
    for (HDRVCALL hdCall : calls)
    {
        line.Lock();
        line.lineCloseCall(hdCall);
        line.Unlock();
        for (const LinkRecord& post : link.TakePosts())
            Deliver(post.value, (void*)post.lParam);
    }
    for (HDRVCALL hdCall : calls)
    {
        CCall* call = line.LockCallByHandle(hdCall);
        if (!call)
            continue;
        EXPECT_TRUE(call->CurrentState() == CS_LineHold || call->CurrentState() == CS_LineUnhold)
            << call->CurrentStateName();
        EXPECT_TRUE(call->MustDelete);
        call->Unlock();
    }
    EXPECT_LT(line.CallCount(), (size_t)kCalls);
}

}  // namespace
