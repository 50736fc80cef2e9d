#include "KPH7_Engine_Parts.h"

#include <memory>
#include <string>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPConfigManager.h"
#include "KPDebugConsole.h"
#include "KPEvent.h"
#include "KPH7_Audio_Parts.h"
#include "KPH7phone.h"
#include "KPInstMsngr.h"
#include "KPMediaHookController.h"
#include "KPSessionAudio.h"
#include "KPSessionController.h"
#include "KPSessionManager.h"
#include "KPSessionRtpLines.h"
#include "KPSipCallbackHost.h"
#include "KPSipHost.h"
#include "KP_RTPManager.h"
#include "KP_RTP_Monitor.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "TAudioM.h"
#include "profile_manager.h"
#include "sip_utils.h"
#include "THardware.h"
#include "TSipError.h"

namespace KP
{
namespace
{

KPSessionManager& sip()
{
    return *KPSessionManager::instance();
}

// The running session controller as the sessions' line table; no line
// before the controller exists and after it went.
class ControllerLines final : public ILineTable
{
public:
    KPbaseSession* GetSession(int line) override
    {
        ILineTable* table = controller();
        return table ? table->GetSession(line) : nullptr;
    }
    void SetControllerState(int state) override
    {
        if (ILineTable* table = controller())
            table->SetControllerState(state);
    }
    void NotifyConfEncryptTrans(int line, bool success) override
    {
        if (ILineTable* table = controller())
            table->NotifyConfEncryptTrans(line, success);
    }

private:
    static ILineTable* controller() { return dynamic_cast<ILineTable*>(sip().GetSessionController()); }
};

// Everything but the line table and the session-manager operations is
// made anew for each run: the singletons below it go with the engine's
// stop. The records are never freed, as a thread that read the installed
// record before Remove may still use it.
struct SessionPartsRecord
{
    ControllerLines lines;
    std::unique_ptr<KPAudioRouting> audio;
    std::unique_ptr<KPAudioDriver> driver;
    KPSessionRtpLines rtp_lines;
    SessionParts parts{};
};

SessionPartsRecord& session_record()
{
    static SessionPartsRecord* record = new SessionPartsRecord;
    return *record;
}

ESL_UINT32 phone_address()
{
    return KPH7phone::Instance().GetLocalIpAddress();
}

// The SIP session manager of the engine run. The phone hands the part out
// (KPH7phone::GetSessionManager) only once Initialize returned; the
// controller is offered from then on, so that the client program's line
// queries never meet the session manager half started.
// An instant message on its way to the dispatch thread.
class SendInstantMessageTask final : public SipDispatchTask
{
public:
    SendInstantMessageTask(const char* address, const char* body)
        : address_(address ? address : ""), body_(body ? body : "")
    {
    }
    void Run() override { KPInstMsngr::instance()->SendMessage(address_.c_str(), body_.c_str()); }

private:
    std::string address_;
    std::string body_;
};

class SessionManagerPart final : public ISessionManager
{
public:
    void PostEvent(KPEvent* event, bool at_front) override { sip().PostEvent(event, at_front); }
    ISessionController* GetSessionController() override
    {
        if (KPH7phone::Instance().GetSessionManager() != this)
            return nullptr;
        auto* controller = dynamic_cast<KPSessionController*>(sip().GetSessionController());
        return controller ? &controller->GetEngineController() : nullptr;
    }
    void Initialize() override
    {
        KPSessionManager& manager = sip();
        host_ = std::make_unique<KPSipHost>(manager);
        manager.SetHost(host_.get());
        installer_.Install();
        try
        {
            manager.Init();
        }
        catch (const TSipError& e)
        {
            // A profile the toolkit refused (a From or Contact it cannot
            // parse): the start-up fails with the toolkit's words.
            std::string report = e.Report();
            while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
                report.pop_back();
            throw ESL_Exception("SIP start failed: %s", report.c_str());
        }
    }
    void RestoreDndAndForward() override { sip().RestoreDndAndForward(); }
    void SendInstantMessage(const char* address, const char* body) override
    {
        sip().PostEvent(new SendInstantMessageTask(address, body), false);
    }
    void SendResponse(Sdf_st_callObject* call, const char* method, int status) override
    {
        sip().GetSessionManagerOps().SendResponse(call, method, status);
    }
    void ReportRejectedCall(Sdf_st_callObject* call) override { sip().GetSessionManagerOps().ReportRejectedCall(call); }
    // Primary then backup, each only while its registration is held.
    void Unregister() override
    {
        KPSessionManager& manager = sip();
        if (manager.HasPrimaryRegistrationCall())
            manager.SendRegister(0, true);
        if (manager.HasBackupRegistrationCall())
            manager.SendRegister(0, false);
    }
    bool UpdateOutboundProxy(int profile, const char* address, ESL_UINT16 port) override
    {
        KPProfileManager* profiles = sip().GetProfileManager();
        return profiles && profiles->UpdateOutboundProxy(profile, address, port);
    }
    bool UpdateRegistrar(int profile, const char* address, ESL_UINT16 port) override
    {
        KPProfileManager* profiles = sip().GetProfileManager();
        return profiles && profiles->UpdateRegistrar(profile, address, port);
    }
    bool SendRegister(int expires, bool primary) override { return sip().SendRegister(expires, primary); }
    int GetRegistrationStatus(bool primary) override { return sip().GetRegistrationResult(primary).status; }
    bool IsIdle() override { return sip().IsIdle(); }
    bool SwitchProxy(bool to_primary) override { return ::SwitchProxy(to_primary, sip().GetProfileManager()); }
    void Shutdown() override
    {
        KPSessionManager& manager = sip();
        if (manager.IsInitialized())
            manager.Shutdown();
        installer_.Remove();
    }

private:
    SessionPartsInstaller installer_;
    std::unique_ptr<KPSipHost> host_;
};

class HookControllerPart final : public IMediaHookController
{
public:
    int FindIdleLine() override { return KPMediaHookController::instance()->FindIdleLine(); }
    void ClearRinging(int line) override { KPMediaHookController::instance()->ClearRinging(line); }
    void UpdateAudioPath(bool force) override { KPMediaHookController::instance()->UpdateAudioPath(force); }
};

} // namespace

void SessionPartsInstaller::Install()
{
    SessionPartsRecord& record = session_record();
    const SessionParts& stand_ins = GetSessionParts();
    record.audio = std::make_unique<KPAudioRouting>(*ESL_Singleton<TAudioM>::instance());
    record.driver = std::make_unique<KPAudioDriver>(*THardware::Instance());
    record.parts = SessionParts{GetUIManager(),
                                GetRTPManager(),
                                record.audio.get(),
                                record.driver.get(),
                                &record.lines,
                                stand_ins.manager,
                                ESL_Singleton<Timer>::instance(),
                                &ActiveDebugTerminal(),
                                nullptr,
                                phone_address,
                                stand_ins.create_mikey};
    SetSessionParts(&record.parts);
    RTP_Monitor::instance()->SetLineSource(&record.rtp_lines);
}

void SessionPartsInstaller::Remove()
{
    RTP_Monitor::instance()->SetLineSource(nullptr);
    SetSessionParts(nullptr);
}

const EngineParts& EngineOwnParts()
{
    static const EngineParts* parts = [] {
        const AudioParts& audio = EngineAudioParts();
        return new EngineParts{new SessionManagerPart,  new HookControllerPart, audio.audio_manager,
                               audio.audio_hardware, audio.audio_thread, new KPDebugConsole};
    }();
    return *parts;
}

} // namespace KP
