#pragma once

// The faces of the session manager that the rest of SIP call control is
// written against: the operations the sessions and the session controller
// call, the requests of the delayed request processor, the decoder's host
// and the event package's answers. Each maps its operations onto the
// manager, its call-object table and its request sender, and nothing else.
//
// Owned by the session manager and living as long as it. The operations run
// on their callers' threads, as the manager's own do. Install() puts the
// session operations (and the manager's profiles) into the session parts in
// use; Uninstall() puts back what was there, unless someone installed other
// parts meanwhile.

#include <memory>

#include "KPEventPackage.h"
#include "KPSessionParts.h"
#include "KPSipMsgDecoder.h"
#include "KPSipParts.h"

class KPSessionManager;

class KPSessionOpsFace final : public KP::ISessionManagerOps
{
public:
    explicit KPSessionOpsFace(KPSessionManager& manager) : manager_(manager) {}

    Sdf_st_callObject* GetCallObject(SipCallKey* key) override;
    void FreeCallObject(Sdf_st_callObject* call) override;
    void StartTalkTime() override;
    void StopTalkTime() override;
    void AddDelayedRequest(SipDelayedReq* request) override;
    void PostEvent(KPEvent* event, bool at_front) override;
    void Send200OnInvite(Sdf_st_callObject* call, bool far_end_holds) override;
    bool SendRequest(Sdf_st_callObject* call, int kind, KPSession* session,
                     const char* extra_headers, const char* body) override;
    void SendResponse(Sdf_st_callObject* call, const char* method, int code) override;
    bool Send302Response(Sdf_st_callObject* call, const char* method, const char* target) override;
    void ReportRejectedCall(Sdf_st_callObject* call) override;
    MakeCallResult MakeCall(Sdf_st_callObject* call, ESL_UINT16 port, const char* profile,
                            const char* mikey, const char* extra_headers) override;
    void RemoveCall(Sdf_st_callObject* call) override;
    void MarkOutgoingCall(KPPartyAddress& party) override;
    std::string FindPagingGroupExtension(const char* name) override;
    void SendAck(Sdf_st_callObject* call) override;
    void RejectRequest(Sdf_st_callObject* call, int code) override;
    void MarkMissedCall(KPPartyAddress& party) override;
    void MarkAnsweredCall(KPPartyAddress& party) override;
    int GetProxyState() override;
    void ReportMissedCall(Sdf_st_callObject* call) override;
    bool ProcessDelayedSipEvent(SipEvent& event) override;
    bool SendRefer(Sdf_st_callObject* call, const char* refer_to) override;
    int GetRegistrarKind() override;
    void ReportInternalState(bool dnd, bool mute, int forward_condition,
                             const char* forward_address) override;

private:
    KPSessionManager& manager_;
};

class KPRequestSenderFace final : public KP::ISipRequestSender
{
public:
    explicit KPRequestSenderFace(KPSessionManager& manager) : manager_(manager) {}

    void SendReject(Sdf_st_callObject* call, int status) override;
    void SendAck(Sdf_st_callObject* call) override;
    void ReleaseCall(Sdf_st_callObject* call) override;
    void SendRefer(Sdf_st_callObject* call, const char* target) override;

private:
    KPSessionManager& manager_;
};

class KPDecoderHostFace final : public KP::ISipDecoderHost
{
public:
    explicit KPDecoderHostFace(KPSessionManager& manager) : manager_(manager) {}

    bool IsCallsBlocked() override;
    KPProfileManager* GetProfileManager() override;
    Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key, SipMessage* message) override;
    void ReleaseCall(Sdf_st_callObjectKey* key) override;
    bool SendReject(Sdf_st_callObject* call, int code) override;
    bool SendAck(Sdf_st_callObject* call) override;
    void PostEvent(KPEvent* event) override;

private:
    KPSessionManager& manager_;
};

class KPEventPackageRequestsFace final : public KP::IEventPackageRequests
{
public:
    explicit KPEventPackageRequestsFace(KPSessionManager& manager) : manager_(manager) {}

    void SendSuccessResponse(Sdf_st_callObject* call) override;
    void Subscribe() override;

private:
    KPSessionManager& manager_;
};

class KPSessionManagerFaces final
{
public:
    explicit KPSessionManagerFaces(KPSessionManager& manager)
        : session_ops(manager), request_sender(manager), decoder_host(manager),
          event_requests(manager), manager_(manager)
    {
    }
    KPSessionManagerFaces(const KPSessionManagerFaces&) = delete;
    KPSessionManagerFaces& operator=(const KPSessionManagerFaces&) = delete;

    void Install();
    void Uninstall();

    KPSessionOpsFace session_ops;
    KPRequestSenderFace request_sender;
    KPDecoderHostFace decoder_host;
    KPEventPackageRequestsFace event_requests;

private:
    KPSessionManager& manager_;
    KP::SessionParts parts_{};
    const KP::SessionParts* previous_ = nullptr;
    bool installed_ = false;
};
