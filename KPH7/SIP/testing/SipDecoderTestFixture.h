#pragma once

// The decoder on the real toolkit over CallbackTestHost, for tests that
// feed it raw datagrams and read what the toolkit callbacks did and what
// went on the wire (FakeServices). Calls a test places are its own and
// are freed at the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KPSipMsgDecoder.h"
#include "NetworkEvent.h"
#include "SipCallbackTestHost.h"
#include "toolkit/src/testing/FakeServices.h"

// The decoder's view of the callbacks' host: one call table for both.
class SharedDecoderHost final : public KP::ISipDecoderHost
{
public:
    explicit SharedDecoderHost(CallbackTestHost& host) : host_(host) {}
    bool IsCallsBlocked() override { return false; }
    KPProfileManager* GetProfileManager() override { return host_.GetProfileManager(); }
    Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key, SipMessage*) override { return host_.FetchCall(key); }
    void ReleaseCall(Sdf_st_callObjectKey* key) override { host_.ReleaseCall(key); }
    bool SendReject(Sdf_st_callObject*, int code) override
    {
        host_.done.push_back("reject " + std::to_string(code));
        return true;
    }
    bool SendAck(Sdf_st_callObject*) override
    {
        host_.done.push_back("ack");
        return true;
    }
    void PostEvent(KPEvent* event) override { host_.PostEvent(event, false); }

private:
    CallbackTestHost& host_;
};

class SipDecoderFixture : public testing::Test
{
protected:
    ~SipDecoderFixture() override
    {
        for (Sdf_st_callObject* call : placed_)
        {
            Sdf_st_callObject* c = call;
            sdf_ivk_uaFreeCallObject(&c);
        }
    }

    // A datagram from 127.0.0.1:5070: what the callbacks did and what went
    // on the wire (each message's first line up to its first 11
    // characters). The last message sent stays in last_sent_.
    std::string Feed(const std::string& text)
    {
        NetworkEvent event(text.data(), static_cast<ESL_INT32>(text.size()), -1, 0x0100007f, 5060, 5070, 0);
        decoder_.DecodeSipMessage(event);
        EXPECT_EQ(0, host_.fetches);
        std::string out = host_.Take();
        for (const FakeServices::Sent& s : services_.sent)
            out += s.text.substr(0, 11) + ";";
        last_sent_ = services_.sent.empty() ? "" : services_.sent.back().text;
        services_.sent.clear();
        return out;
    }

    // A new call of the phone's first profile to 201@127.0.0.1:5070, to be
    // freed at the end.
    void NewCall(Sdf_st_callObject*& call)
    {
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, &err));
        placed_.push_back(call);
        {
            KPProfileManager::Guard guard(host_.Profiles());
            EXPECT_TRUE(SetInitDataInCallObject(call, host_.Profiles().GetProfile(0), &err));
        }
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "201@127.0.0.1", 5070, "sip", &err));
    }

    // Puts the call in the table and sends its request; the transaction
    // ends.
    void Send(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap, const char* method)
    {
        Sdf_st_error err{};
        EXPECT_TRUE(host_.AddCall(call));
        EXPECT_TRUE(sdf_ivk_uaSendCallToPeer(call,
                                             sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
                                             SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err));
        EXPECT_TRUE(sdf_ivk_uaEndTransaction(call, overlap, method, &err));
    }

    // The last message on the wire; the wire and what the callbacks did are
    // cleared.
    std::string TakeSent()
    {
        const std::string sent = services_.sent.empty() ? "" : services_.sent.back().text;
        services_.sent.clear();
        host_.Take();
        return sent;
    }

    FakeServices services_;
    CallbackTestHost host_;
    SharedDecoderHost decoder_host_{host_};
    KPSipMsgDecoder decoder_{decoder_host_};
    std::vector<Sdf_st_callObject*> placed_;
    std::string last_sent_;
};
