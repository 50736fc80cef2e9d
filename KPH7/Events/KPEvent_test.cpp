#include "KPEvent.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ButtonEvent.h"
#include "HookEvent.h"
#include "IMsgEvent.h"
#include "KPMediaInfo.h"
#include "KP_UIEvent.h"
#include "NetworkEvent.h"
#include "PagingGroupsEvent.h"
#include "SessionEvent.h"
#include "SipEvent.h"
#include "SystemEvent.h"
#include "TelephonyEvent.h"

namespace
{

class Line final : public KPLineSession
{
public:
    explicit Line(int line) : line_(line) {}
    int GetLineNumber() const override { return line_; }

private:
    int line_;
};

class RingTimerEvent final : public SessionEvent
{
};

ESL_UINT32 network_order(ESL_UINT8 a, ESL_UINT8 b, ESL_UINT8 c, ESL_UINT8 d)
{
    const ESL_UINT8 bytes[4] = {a, b, c, d};
    ESL_UINT32 value;
    memcpy(&value, bytes, 4);
    return value;
}

ESL_UINT16 network_port(ESL_UINT16 port)
{
    const ESL_UINT8 bytes[2] = {(ESL_UINT8)(port >> 8), (ESL_UINT8)port};
    ESL_UINT16 value;
    memcpy(&value, bytes, 2);
    return value;
}

TEST(KPEvent, EveryDumpReadsAsTheEngineLogsIt)
{
    Line line3(3);
    const struct
    {
        std::unique_ptr<KPEvent> event;
        const char* dump;
    } cases[] = {
        {std::make_unique<TelephonyEvent>(KP_Tel_Ringing_Ev_Type, &line3, 0),
         "TelephonyEvent: type=KP_Tel_Ringing_Ev_Type, line=3, failure code=0"},
        {std::make_unique<TelephonyEvent>(KP_Tel_Disconnected_Ev_Type, nullptr, KP_FC_Declined),
         "TelephonyEvent: type=KP_Tel_Disconnected_Ev_Type, line=-1, failure code=8"},
        {std::make_unique<TelephonyEvent>(99, nullptr, 0), "TelephonyEvent: type=Unknown, line=-1, failure code=0"},
        {std::make_unique<ParkEvent>(&line3, "7001", true, 0), "ParkEvent: id=7001, conf=Y"},
        {std::make_unique<ParkEvent>(nullptr, "", false, 10), "ParkEvent: id=, conf=N"},
        {std::make_unique<ButtonEvent>(BN_HOLD, -1), "KP_Button_Event(BN_HOLD)"},
        {std::make_unique<ButtonEvent>(BN_ASCII, 'x'), "KP_Button_Event(BN_ASCII)"},
        {std::make_unique<ButtonStateEvent>(BN_MUTE, false), "ButtonStateEvent(BN_MUTE: on)"},
        {std::make_unique<ButtonStateEvent>(BN_DND, true), "ButtonStateEvent(BN_DND: off)"},
        {std::make_unique<HookEvent>(BN_CALL1, nullptr, -1), "KP_Hook_Event(BN_CALL1 NULL, -1, Assoc Line=-1)"},
        {std::make_unique<HookEvent>(BN_SEND, "201", HookEvent::AssocLine{2}),
         "KP_Hook_Event(BN_SEND 201, -1, Assoc Line=2)"},
        {std::make_unique<HookEvent>(BN_SEND, "sip:bob@host", HookEvent::CallKind{3}),
         "KP_Hook_Event(BN_SEND sip:bob@host, -1, Assoc Line=-1)"},
        {std::make_unique<HookEvent>(BN_SPEAKER, "%s%n", 4), "KP_Hook_Event(BN_SPEAKER %s%n, 4, Assoc Line=-1)"},
        {std::make_unique<KP::UIEvent>(), "KP::UIEvent : KP_UI_Event"},
        {std::make_unique<KP::KeyEvent>(42, BN_STAR), "KeyEvent: tkey=42, btn=BN_STAR"},
        {std::make_unique<KP::DtmfRcvEvent>(2, '#'), "DtmfRcvEvent[2]:#"},
        {std::make_unique<KP::MissedCallEvent>("Bob", "sip:201@pbx"), "MissedCallEvent: Bob[sip:201@pbx]"},
        {std::make_unique<KP::SipRegEvent>(true, 0), "SipRegEvent(Primary): OK"},
        {std::make_unique<KP::SipRegEvent>(false, 1), "SipRegEvent(Backup): Timeout"},
        {std::make_unique<KP::SipRegEvent>(true, 403), "SipRegEvent(Primary): Rejected"},
        {std::make_unique<NetworkEvent>("x", 1, -1, network_order(10, 0, 0, 1), 5060, 5062, 0),
         "NetworkEvent : KP_Network_Event"},
        {std::make_unique<SipEvent>(KP_Sip_Invite, nullptr), "KP_Sip_Event(KP_Sip_Invite)"},
        {std::make_unique<SipEvent>(KP_Sip_Timeout, nullptr, KP_FC_NotResponding), "KP_Sip_Event(KP_Sip_Timeout)"},
        {std::make_unique<SipEvent>(18, nullptr), "KP_Sip_Event(Unknown)"},
        {std::make_unique<SessionEvent>(), "SessionEvent : KP_Session_Event"},
        {std::make_unique<RingTimerEvent>(), "(anonymous namespace)::RingTimerEvent : KP_Session_Event"},
        {std::make_unique<SystemEvent>(KP_SR_boot), "SystemEvent: reason=boot"},
        {std::make_unique<SystemEvent>(KP_SR_System_ready), "SystemEvent: reason=System ready"},
        {std::make_unique<SystemEvent>(27), "SystemEvent: reason=Unknown"},
        {std::make_unique<PagingGroupsEvent>(1), "PagingGroupsEvent : Unknown"},
        {std::make_unique<IMsgEvent>(200), "IMsgEvent : Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.dump, c.event->Dump().c_str());
}

TEST(KPEvent, TypeNumbersAndNames)
{
    const struct
    {
        std::unique_ptr<KPEvent> event;
        int type;
        const char* name;
    } cases[] = {
        {std::make_unique<TelephonyEvent>(0, nullptr, 0), 0, "KP_Telephony_Event"},
        {std::make_unique<ParkEvent>(nullptr, "1", false, 0), 0, "KP_Telephony_Event"},
        {std::make_unique<ButtonStateEvent>(BN_MUTE, true), 1, "KP_Button_Event"},
        {std::make_unique<HookEvent>(BN_HOOK, nullptr, -1), 2, "KP_Hook_Event"},
        {std::make_unique<KP::DtmfRcvEvent>(1, '5'), 3, "KP_UI_Event"},
        {std::make_unique<NetworkEvent>(nullptr, 0, -1, 0, 0, 0, 0), 4, "KP_Network_Event"},
        {std::make_unique<SipEvent>(0, nullptr), 5, "KP_Sip_Event"},
        {std::make_unique<SessionEvent>(), 6, "KP_Session_Event"},
        {std::make_unique<SystemEvent>(0), 7, "KP_System_Event"},
        {std::make_unique<PagingGroupsEvent>(0), 9, "Unknown"},
        {std::make_unique<IMsgEvent>(0), 10, "Unknown"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.type, c.event->GetType()) << c.name;
        EXPECT_STREQ(c.name, c.event->GetTypeName().c_str());
    }
    EXPECT_STREQ("KP_UsrAcdLogin_Event", KPEvent::TypeName(8));
    EXPECT_STREQ("Unknown", KPEvent::TypeName(255));
}

TEST(KPEvent, VocabulariesByNumber)
{
    EXPECT_STREQ("BN_ONE", KPButtonName(0));
    EXPECT_STREQ("BN_ZERO", KPButtonName(9));
    EXPECT_STREQ("BN_SPEAKER", KPButtonName(15));
    EXPECT_STREQ("BN_CALL4", KPButtonName(19));
    EXPECT_STREQ("BN_SEND", KPButtonName(20));
    EXPECT_STREQ("BN_CONF", KPButtonName(27));
    EXPECT_STREQ("BN_DND", KPButtonName(34));
    EXPECT_STREQ("BN_MUTE", KPButtonName(37));
    EXPECT_STREQ("BN_FWD", KPButtonName(45));
    EXPECT_STREQ("BN_ENCRYPT", KPButtonName(47));
    EXPECT_STREQ("BN_NONE", KPButtonName(56));
    EXPECT_STREQ("BN_ASCII", KPButtonName(57));
    EXPECT_STREQ("Unknown", KPButtonName(58));
    EXPECT_STREQ("KP_Tel_Park_Ev_Type", KPTelephonyEventTypeName(18));
    EXPECT_STREQ("KP_Tel_IM_Off_Ev_Type", KPTelephonyEventTypeName(27));
    EXPECT_STREQ("Unknown", KPTelephonyEventTypeName(28));
    EXPECT_STREQ("KP_Sip_Call_Failed", KPSipEventKindName(10));
    EXPECT_STREQ("KP_Sip_Redirected", KPSipEventKindName(16));
    EXPECT_STREQ("Stun_Wrong_NAT", KPSystemReasonName(23));
    EXPECT_STREQ("Unknown", KPSystemReasonName(-1));
}

TEST(KPEvent, SipStatusToFailureCodeTable)
{
    static const struct
    {
        int status;
        int code;
    } cases[] = {
        {487, 1}, {481, 12}, {603, 8}, {606, 3}, {404, 2}, {500, 2}, {410, 1}, {480, 1},
        {486, 1}, {600, 1},  {415, 3}, {488, 3}, {200, 2}, {0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, SipStatusToFailureCode(c.status)) << c.status;
}

TEST(KPEvent, ReleaseDeletesOnlyWhenNoHolderIsLeft)
{
    static std::atomic<int> destroyed{0};
    class Counted final : public SessionEvent
    {
    public:
        ~Counted() override { ++destroyed; }
    };
    destroyed = 0;
    Counted* event = new Counted;
    event->AddRef();
    event->AddRef();
    event->Release();   // two holders: stays
    EXPECT_EQ(0, destroyed.load());
    event->Unref();
    event->Unref();
    EXPECT_EQ(0, destroyed.load()) << "Unref never deletes";
    EXPECT_EQ(0, event->GetCount());
    event->Release();
    EXPECT_EQ(1, destroyed.load());
}

TEST(KPEvent, CountsFromManyThreadsBalance)
{
    KPEvent* event = new SystemEvent(KP_SR_boot);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([event] {
            for (int i = 0; i < 10000; ++i)
            {
                event->AddRef();
                event->Unref();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, event->GetCount());
    event->Release();
}

TEST(KPEvent, TheLastHolderOnAnotherThreadLeavesTheConsumerToRelease)
{
    // A queue on another thread holds the event while the consumer handles
    // it; whoever comes last releases it (ASan reports a double delete or a
    // leak).
    for (int round = 0; round < 200; ++round)
    {
        KPEvent* event = new KP::DtmfRcvEvent(1, '1');
        event->AddRef();
        std::atomic<bool> go{false};
        std::thread holder([&] {
            while (!go.load())
                std::this_thread::yield();
            event->Unref();
        });
        go = true;
        holder.join();
        event->Release();
    }
}

TEST(KPEvent, HookEventKeepsItsOwnCopyOfTheNumber)
{
    char* number = strdup("5551234");
    HookEvent event(BN_SEND, number, 7);
    free(number);
    EXPECT_STREQ("5551234", event.GetNumber());
    EXPECT_EQ(7, event.GetArgument());
    EXPECT_EQ(2, event.GetKind());
    EXPECT_EQ(-1, event.GetAssociatedLine());
    HookEvent line(BN_CALL2, nullptr, HookEvent::AssocLine{1});
    EXPECT_EQ(nullptr, line.GetNumber());
    EXPECT_EQ(-1, line.GetArgument());
    EXPECT_EQ(2, line.GetKind());
    EXPECT_EQ(1, line.GetAssociatedLine());
    HookEvent kind(BN_SEND, "1", HookEvent::CallKind{0});
    EXPECT_EQ(0, kind.GetKind());
    EXPECT_EQ(-1, kind.GetArgument());
    EXPECT_EQ(-1, kind.GetAssociatedLine());
}

TEST(KPEvent, NetworkEventCopiesDataAndAddress)
{
    unsigned char datagram[] = {'I', 'N', 'V', 'I', 'T', 'E'};
    NetworkEvent event(datagram, sizeof datagram, -1, network_order(192, 168, 1, 20), 5060, 5070, 0);
    datagram[0] = 'X';
    EXPECT_EQ(0, memcmp("INVITE", event.GetData(), 6));
    EXPECT_EQ(6, event.GetLength());
    EXPECT_STREQ("192.168.1.20", event.GetSourceAddress());
    EXPECT_EQ(5060, event.GetLocalPort());
    EXPECT_EQ(5070, event.GetSourcePort());
    EXPECT_EQ(-1, event.GetChannel());
    NetworkEvent copy(event);
    EXPECT_NE(event.GetData(), copy.GetData());
    EXPECT_NE(event.GetSourceAddress(), copy.GetSourceAddress());
    EXPECT_EQ(0, memcmp("INVITE", copy.GetData(), 6));
    EXPECT_STREQ("192.168.1.20", copy.GetSourceAddress());
}

TEST(KPEvent, SipEventOwnsItsMediaAndACopyHasItsOwn)
{
    KPMediaInfo* media = new KPMediaInfo;
    media->mikey = "AQAFgM0XAAAAAAAAAAAAAAA";
    SipEvent event(KP_Sip_Ok, nullptr, media);
    event.Invalidate();
    SipEvent copy(event);
    ASSERT_NE(nullptr, copy.GetMedia());
    EXPECT_NE(media, copy.GetMedia());
    EXPECT_STREQ(media->mikey.c_str(), copy.GetMedia()->mikey.c_str());
    EXPECT_TRUE(event.IsInvalidated());
    EXPECT_FALSE(copy.IsInvalidated());
    EXPECT_EQ(0, copy.GetFailureCode());
    SipEvent failed(KP_Sip_Call_Failed, nullptr, SipStatusToFailureCode(486));
    EXPECT_EQ(nullptr, failed.GetMedia());
    EXPECT_EQ(1, failed.GetFailureCode());
}

TEST(KPMediaInfo, ToStringWithAndWithoutMikeyData)
{
    KPMediaInfo media;
    EXPECT_EQ(20, media.frame_size);
    EXPECT_EQ(KP_Media_SendRecv, media.direction);
    EXPECT_EQ(nullptr, media.sdp_origin);
    media.remote_address.port = network_port(49170);
    media.remote_address.address = network_order(10, 1, 2, 3);
    media.payload_type = 18;
    EXPECT_STREQ("10.1.2.3 49170 encrypted=no payload=18 mikey= sdp_state_attr=sendrecv", media.ToString().c_str());
    media.encrypted = 1;
    media.mikey = "AQAFgM0XAAAAAAAAAAAAAAAAAAAA";
    media.direction = KP_Media_RecvOnly;
    EXPECT_STREQ("10.1.2.3 49170 encrypted=yes payload=18 mikey=AQAFgM0XAAAA... sdp_state_attr=recvonly",
                 media.ToString().c_str());
    media.mikey = "short";
    media.direction = 9;
    EXPECT_STREQ("10.1.2.3 49170 encrypted=yes payload=18 mikey=short... sdp_state_attr=Unknown",
                 media.ToString().c_str());
    KPMediaInfo copy(media);
    EXPECT_STREQ(media.ToString().c_str(), copy.ToString().c_str());
}

} // namespace
