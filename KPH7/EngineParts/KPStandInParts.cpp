// Stand-ins for the engine's parts that are not built yet. Each answers as
// a part with nothing to do would: no session, no call, no sound device
// trouble. Each goes when its own part is built:
//   session manager, session controller, sessions: SIP session manager
//     and session controller;
//   hook and line controller: the hook and line controller;
//   audio manager, audio hardware, audio thread: media and audio.
// The debug console stand-in makes no terminal: the engine's unit tests,
// which never load the shared library, run without a shell thread.

#include "KPEngineParts.h"

#include <atomic>

#include "KPEvent.h"

namespace KP
{
namespace
{

class StandInSessionManager final : public ISessionManager
{
public:
    // Nothing dispatches: the event is released at once.
    void PostEvent(KPEvent* event, bool) override
    {
        if (event)
            event->Release();
    }
    ISessionController* GetSessionController() override { return nullptr; }
    void Initialize() override {}
    void RestoreDndAndForward() override {}
    void SendResponse(Sdf_st_callObject*, const char*, int) override {}
    void ReportRejectedCall(Sdf_st_callObject*) override {}
    void Unregister() override {}
    bool UpdateOutboundProxy(int, const char*, ESL_UINT16) override { return true; }
    bool UpdateRegistrar(int, const char*, ESL_UINT16) override { return true; }
    // Nothing is sent: every attempt fails.
    bool SendRegister(int, bool) override { return false; }
    int GetRegistrationStatus(bool) override { return 2; }
    bool IsIdle() override { return true; }
    bool SwitchProxy(bool) override { return false; }
    void Shutdown() override {}
    void SendInstantMessage(const char*, const char*) override {}
};

class StandInHookController final : public IMediaHookController
{
public:
    // No lines exist until the controller is built.
    int FindIdleLine() override { return 0; }
    void ClearRinging(int) override {}
    void UpdateAudioPath(bool) override {}
};

class StandInAudioManager final : public IAudioManager
{
public:
    void SetHeadsetAEC(bool on) override { headset_aec_ = on; }
    void SetSpeakerAEC(bool on) override { speaker_aec_ = on; }
    // The speaker is the device in use.
    bool IsAECEnabled() override { return speaker_aec_; }
    void ReplaceSrcByDst(int, int, int, int, int) override {}
    void UpdateState() override {}
    void Shutdown() override {}

private:
    std::atomic<bool> headset_aec_{false};
    std::atomic<bool> speaker_aec_{false};
};

class StandInAudioHardware final : public IAudioHardware
{
public:
    void Start() override {}
    void AudioConnect(int, int) override {}
};

class StandInAudioThread final : public IAudioThread
{
public:
    void Start() override {}
    void Stop() override {}
};

class StandInDebugConsole final : public IDebugConsole
{
public:
    void Start() override {}
    void Stop() override {}
};

} // namespace

const EngineParts& StandInParts()
{
    // Never destroyed: engine threads may still ask for them at exit.
    static const EngineParts* parts = new EngineParts{
        new StandInSessionManager, new StandInHookController, new StandInAudioManager,
        new StandInAudioHardware, new StandInAudioThread, new StandInDebugConsole};
    return *parts;
}

} // namespace KP
