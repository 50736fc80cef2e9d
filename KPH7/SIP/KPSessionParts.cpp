// Stand-ins for the parts around the lines and sessions until the session
// controller installs the real ones: nothing is connected, no call object
// exists, events and requests are released at once.

#include "KPSessionParts.h"

#include <atomic>

#include "DelayedRequestProcessor.h"
#include "ESL_Exception.h"
#include "KPEvent.h"
#include "KP_RTPManager.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "mikey.h"
#include "sdf/sdf_callobject.h"

namespace KP
{
namespace
{

class StandInUIManager final : public UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        if (event)
            event->Release();
    }
};

class StandInRTPManager final : public RTPManager
{
public:
    int CreateSession(RTPSessionListener*) override { return 0; }
    RtpInfo& GetRtpInfo(RtpInfo&, int) override { throw RTPException("no RTP session"); }
    void Start() override {}
    void Shutdown() override {}
    void SetBasePort(ESL_UINT16) override {}
    ESL_UINT16 GetLocalPort(int, bool) override { return 0; }
    void SetDestination(int, const sockaddr_in&, int, ESL_UINT16, ESL_UINT32, const unsigned char*,
                        const unsigned char*) override
    {
    }
    void DeleteSession(int) override {}
    bool ReadPayload(int, unsigned char*, int) override { return false; }
    void ReceiveForFrame() override {}
    void EndFrameReceives() override {}
    bool WritePayload(int, const unsigned char*, int) override { return true; }
    void SendDTMF(int, char) override {}
    G729_Codec* GetCodec(int) override { return nullptr; }
};

class StandInAudio final : public IAudioRouting
{
public:
    void Connect(int, int, int, int) override {}
    bool IsConnected(int, int) override { return false; }
    void DiscDst(int, int) override {}
    void DiscSrc(int, int) override {}
    void ReplaceSrc(int, int, int, int, int) override {}
    void ReplaceSrcByDst(int, int, int, int, int) override {}
    void ConnectRtp(int) override {}
    void ConnectCodecToRtp(int) override {}
    void DiscRtpDst(int) override {}
    void DiscRtpSrc(int) override {}
    bool IsIdle() override { return true; }
    bool IsPagingActive() override { return false; }
    void RequestIdleCheck() override {}
    void PlayOnce(int, int, int) override {}
};

class StandInDriver final : public IAudioDriver
{
public:
    void SelectCodec(int) override {}
    void CodecVol(int, int) override {}
    bool QueryPathOption() override { return false; }
};

class StandInLines final : public ILineTable
{
public:
    KPbaseSession* GetSession(int) override { return nullptr; }
    void SetControllerState(int) override {}
    void NotifyConfEncryptTrans(int, bool) override {}
};

class StandInManager final : public ISessionManagerOps
{
public:
    Sdf_st_callObject* GetCallObject(SipCallKey*) override { return nullptr; }
    void FreeCallObject(Sdf_st_callObject*) override {}
    void StartTalkTime() override {}
    void StopTalkTime() override {}
    void AddDelayedRequest(SipDelayedReq* request) override { delete request; }
    void PostEvent(KPEvent* event, bool) override
    {
        if (event)
            event->Release();
    }
    void Send200OnInvite(Sdf_st_callObject*, bool) override {}
    bool SendRequest(Sdf_st_callObject*, int, KPSession*, const char*, const char*) override
    {
        return false;
    }
    void SendResponse(Sdf_st_callObject*, const char*, int) override {}
    bool Send302Response(Sdf_st_callObject*, const char*, const char*) override { return false; }
    void ReportRejectedCall(Sdf_st_callObject*) override {}
    MakeCallResult MakeCall(Sdf_st_callObject* call, ESL_UINT16, const char*, const char*,
                            const char*) override
    {
        sdf_ivk_uaFreeCallObject(&call);
        return MC_FailedFreed;
    }
    void RemoveCall(Sdf_st_callObject*) override {}
    void MarkOutgoingCall(KPPartyAddress&) override {}
    std::string FindPagingGroupExtension(const char*) override { return std::string(); }
    void SendAck(Sdf_st_callObject*) override {}
    void RejectRequest(Sdf_st_callObject*, int) override {}
    void MarkMissedCall(KPPartyAddress&) override {}
    void MarkAnsweredCall(KPPartyAddress&) override {}
    int GetProxyState() override { return 2; }
    void ReportMissedCall(Sdf_st_callObject*) override {}
    bool ProcessDelayedSipEvent(SipEvent&) override { return false; }
    bool SendRefer(Sdf_st_callObject*, const char*) override { return false; }
    int GetRegistrarKind() override { return 2; }
    void ReportInternalState(bool, bool, int, const char*) override {}
};

ESL_UINT32 StandInLocalAddress()
{
    return 0x7F000001;
}

// The line's own MIKEY association.
std::unique_ptr<MIKEY_SA> NewMikey()
{
    return std::make_unique<MIKEY_SA>();
}

const SessionParts& StandIns()
{
    // Never destroyed: sessions may still ask for them at exit.
    static const SessionParts* parts = new SessionParts{new StandInUIManager,
                                                        new StandInRTPManager,
                                                        new StandInAudio,
                                                        new StandInDriver,
                                                        new StandInLines,
                                                        new StandInManager,
                                                        new Timer,
                                                        nullptr,
                                                        nullptr,
                                                        StandInLocalAddress,
                                                        NewMikey};
    return *parts;
}

std::atomic<const SessionParts*> installed{nullptr};

} // namespace

const SessionParts& GetSessionParts()
{
    const SessionParts* parts = installed.load(std::memory_order_acquire);
    return parts ? *parts : StandIns();
}

const SessionParts* SetSessionParts(const SessionParts* parts)
{
    return installed.exchange(parts, std::memory_order_acq_rel);
}

} // namespace KP
