#pragma once

// The toolkit callbacks' surroundings for tests on the real toolkit: a
// call-object table with the engine's key functions, the phone's profiles
// on 127.0.0.1:5060, and a queue and request sender that record what the
// callbacks did ("post KP_Sip_Event(KP_Sip_Bye)", "send 200 BYE"). The
// sender forms and sends its responses through the toolkit, so that a
// test's FakeServices sees them on the wire. Binds itself as the
// callbacks' host for its lifetime.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPEvent.h"
#include "KPSipCallbackHost.h"
#include "SipEvent.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

class CallbackTestHost : public KP::ISipCallbackHost
{
public:
    explicit CallbackTestHost(const char* device_id = "7001", ESL_UINT16 port = 5060)
    {
        {
            KP::sip_configWriteAccessor sip(config_);
            sip->device_id = device_id;
            sip->phone_sip_port = port;
        }
        KPProfileAddressing addressing;
        addressing.local_sip_address = "127.0.0.1";
        profiles_ = std::make_unique<KPProfileManager>(config_, addressing);
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaHashInit(&table_, HashCallKey, CompareCallKeys, FreeCallElement,
                                       FreeCallKey, 509, 100, &err));
        SetSipCallbackHost(this);
    }
    ~CallbackTestHost() override
    {
        SetSipCallbackHost(nullptr);
        for (SipDispatchTask* task : delayed)
            task->Release();
        ClearEvents();
        sdf_ivk_uaHashFree(&table_);
    }
    CallbackTestHost(const CallbackTestHost&) = delete;
    CallbackTestHost& operator=(const CallbackTestHost&) = delete;

    void PostEvent(KPEvent* event, bool at_front) override
    {
        done.push_back(std::string(at_front ? "front " : "post ") + event->Dump().c_str());
        events.push_back(event);
    }
    bool AddCall(Sdf_st_callObject* call) override
    {
        if (refuse_add)
            return false;
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->message = nullptr;
        Sdf_st_error err{};
        if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key->key, &err))
        {
            sdf_memfree(key);
            return false;
        }
        sdf_ivk_uaIncRefCountCallObject(call);
        if (!sdf_ivk_uaHashAdd(&table_, call, key, &err))
        {
            FreeCallKey(key);
            sdf_ivk_uaFreeCallObject(&call);
            return false;
        }
        done.push_back("add");
        return true;
    }
    void RemoveCall(Sdf_st_callObject* call) override
    {
        Sdf_st_callObjectKey* key = nullptr;
        Sdf_st_error err{};
        if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err))
            return;
        SipCallKey lookup{key, nullptr};
        if (sdf_ivk_uaHashRemove(&table_, &lookup, &err))
            done.push_back("remove");
        sdf_ivk_uaFreeCallObjectKey(&key);
    }
    Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key) override
    {
        SipCallKey lookup{key, nullptr};
        auto* call = static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(&table_, &lookup));
        fetches += call ? 1 : 0;
        return call;
    }
    void ReleaseCall(Sdf_st_callObjectKey* key) override
    {
        SipCallKey lookup{key, nullptr};
        sdf_ivk_uaHashRelease(&table_, &lookup);
        --fetches;
    }
    KPProfileManager* GetProfileManager() override { return profiles_.get(); }
    bool SendSuccessResponse(Sdf_st_callObject* call, const char* method, int code,
                             bool hold) override
    {
        done.push_back("send " + std::to_string(code) + " " + method + (hold ? " hold" : ""));
        return Respond(call, method, code, true);
    }
    bool SendErrorResponse(Sdf_st_callObject* call, const char* method, int code) override
    {
        done.push_back("send " + std::to_string(code) + " " + method);
        return Respond(call, method, code, false);
    }
    bool SendMethodNotAllowed(Sdf_st_callObject* call, const char* method) override
    {
        done.push_back(std::string("send 405 ") + method);
        return Respond(call, method, 405, false);
    }

    bool IsPrimaryRegistration(Sdf_st_callObject* call) override
    {
        return primary_call && primary_call == call;
    }
    void SetRegistrationResult(int status, const char* text, bool primary) override
    {
        done.push_back(std::string(primary ? "primary " : "backup ") + std::to_string(status) +
                       " " + text);
    }
    bool UpdateExpires(Sdf_st_callObject*, const char* method, int code) override
    {
        done.push_back("expires " + std::string(method) + " " + std::to_string(code));
        return true;
    }
    void SetRegistrarKind(bool primary, int kind) override
    {
        done.push_back(std::string(primary ? "primary" : "backup") + " kind " +
                       std::to_string(kind));
    }
    void ClearRegistrationCall(bool primary) override
    {
        done.push_back(primary ? "forget primary" : "forget backup");
    }
    bool Subscribe() override
    {
        done.push_back("subscribe");
        return true;
    }
    void DropSubscription() override { done.push_back("drop subscription"); }
    void SetSubscriptionState(int state) override
    {
        done.push_back("subscription state " + std::to_string(state));
    }
    bool ProcessPendingNotify(Sdf_st_callObject*, int result, bool keep) override
    {
        done.push_back("pending notify " + std::to_string(result) + (keep ? " keep" : ""));
        return true;
    }
    bool ProcessNotifyReq(Sdf_st_callObject*) override
    {
        done.push_back("event package");
        return accept_package;
    }
    void PostUiEvent(KPEvent* event) override
    {
        done.push_back(std::string("ui ") + event->Dump().c_str());
        event->Release();
    }
    void OnImResult(const char* call_id, int code) override
    {
        done.push_back("im " + std::string(call_id ? call_id : "") + " " + std::to_string(code));
    }
    void RebootWhenIdle() override { done.push_back("reboot when idle"); }
    void PostDelayed(SipDispatchTask* task, int delay_ms) override
    {
        done.push_back("later " + std::to_string(delay_ms));
        delayed.push_back(task);
    }
    // Runs the tasks posted for later, as the dispatch thread would.
    void RunDelayed()
    {
        std::vector<SipDispatchTask*> tasks;
        tasks.swap(delayed);
        for (SipDispatchTask* task : tasks)
        {
            task->Run();
            task->Release();
        }
    }

    // The table's reference of calls it holds.
    size_t TableSize() { return sdf_ivk_uaHashCount(&table_); }
    KPProfileManager& Profiles() { return *profiles_; }

    // What was done since the last call, ";"-separated.
    std::string Take()
    {
        std::string out;
        for (const std::string& d : done)
            out += d + ";";
        done.clear();
        return out;
    }
    SipEvent* LastSipEvent()
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (auto* sip = dynamic_cast<SipEvent*>(*it))
                return sip;
        return nullptr;
    }
    void ClearEvents()
    {
        for (KPEvent* event : events)
            event->Release();
        events.clear();
    }

    bool refuse_add = false;
    bool accept_package = true;
    Sdf_st_callObject* primary_call = nullptr;
    std::vector<SipDispatchTask*> delayed;
    bool fail_sends = false;
    int fetches = 0;
    std::vector<std::string> done;
    std::vector<KPEvent*> events;

private:
    bool Respond(Sdf_st_callObject* call, const char* method, int code, bool with_bodies)
    {
        if (fail_sends)
            return false;
        Sdf_st_error err{};
        if (!sdf_ivk_uaFormResponse(static_cast<Sdf_ty_u16bit>(code), method, call, nullptr,
                                    &err))
        {
            done.push_back("form failed " + std::to_string(err.errCode));
            return false;
        }
        Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
        const std::string m = method;
        if (with_bodies && (m == "INVITE" || m == "OPTIONS") &&
            !sdf_ivk_uaSetAllMsgBody(uas, nullptr, &err))
            return false;
        SipMessage* response = sdf_ivk_uaGetSipMessageFromTransaction(uas);
        // The answer of an overlap transaction (a CANCEL beside its INVITE)
        // is the overlap's: recorded only.
        const Sdf_ty_s8bit* formed = nullptr;
        en_SipMessageType type = SipMessageRequest;
        if (!response || !sip_getMessageType(response, &type, &err) || type != SipMessageResponse ||
            !sdf_ivk_uaGetMethodFromSipMessage(response, &formed, &err) || m != formed)
            return true;
        return sdf_ivk_uaSendCallToPeer(call, response, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr,
                                        &err) != 0;
    }

    KP::KPConfigManager config_;
    std::unique_ptr<KPProfileManager> profiles_;
    Sdf_st_hash table_{};
};
