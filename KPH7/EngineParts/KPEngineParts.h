#pragma once

// The engine's parts that this core drives but does not build: the SIP
// session manager with its session controller and the four line sessions,
// the hook and line controller, the audio manager, the audio hardware
// driver, the audio thread and the debug console. The core reaches each
// through the operations below and nothing else. The shared library sets
// its own parts as the defaults; a part not built yet is a do-nothing
// stand-in (KPStandInParts.cpp), and so is every part where nothing set
// defaults. Tests install recording fakes.
//
// Install parts before the engine starts and put the old ones back after
// it stopped: the parts in use are read without a lock.

#include "ESL_String.h"
#include "TelephonyEvent.h"

class KPEvent;
struct Sdf_st_callObject;

namespace KP
{

// The session's state while an incoming INVITE is offered.
constexpr int kSessionStateRinging = 6;

// A party of a call: its display name and address.
struct PartyName
{
    ESL_String display_name;
    ESL_String address;
};

// What the engine's boundary asks of the call session of one line. The
// line number is KPLineSession's.
class ISession : public KPLineSession
{
public:
    // A Ksp_Ty_LineState value (0 to 14); others are unknown states.
    virtual int GetLineState() = 0;
    // The session state (kSessionStateRinging ...).
    virtual int GetState() = 0;
    // The toolkit call object of the session's call; null when it has none.
    virtual Sdf_st_callObject* GetCallObject() = 0;
    // Ends the call: the line is free again; brings its disconnect and
    // encryption-off events.
    virtual void Reset() = 0;
    virtual PartyName GetRemotePartyName() = 0;
    virtual PartyName GetLocalPartyName() = 0;
    // The call's SRTP master salt as upper-case hexadecimal text; empty
    // when the call is not encrypted.
    virtual ESL_String GetSaltText() = 0;

protected:
    ~ISession() = default;
};

// The switchboard that owns the four sessions.
class ISessionController
{
public:
    // Lines 1 to 4; null for another line or a line without a session.
    // Call with the controller's lock held.
    virtual ISession* GetSession(int line) = 0;
    // Answers the line's ringing call with 302 to the address and frees the
    // line; false when there is no such call. Takes the lock itself.
    virtual bool RedirectCall(int line, const char* address) = 0;
    // The controller's lock (recursive), held for a whole hardware event.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~ISessionController() = default;
};

class SessionControllerGuard final
{
public:
    explicit SessionControllerGuard(ISessionController& controller) : controller_(controller)
    {
        controller_.Lock();
    }
    ~SessionControllerGuard() { controller_.Unlock(); }
    SessionControllerGuard(const SessionControllerGuard&) = delete;
    SessionControllerGuard& operator=(const SessionControllerGuard&) = delete;

private:
    ISessionController& controller_;
};

// The SIP session manager.
class ISessionManager
{
public:
    // Queues the event for the dispatch thread (at the front when asked)
    // and takes it over.
    virtual void PostEvent(KPEvent* event, bool at_front) = 0;
    // Null until the session manager runs.
    virtual ISessionController* GetSessionController() = 0;
    // Starts the SIP toolkit and the dispatch and network threads; once,
    // from the main phone thread, before any registration.
    virtual void Initialize() = 0;
    // Presses do-not-disturb and forward as the configuration says and
    // reports the internal state (KSP_CB_IntState).
    virtual void RestoreDndAndForward() = 0;
    // A response with the status code to the call's request of the method.
    virtual void SendResponse(Sdf_st_callObject* call, const char* method, int status) = 0;
    // Reports the call's caller as missed (KP::MissedCallEvent).
    virtual void ReportRejectedCall(Sdf_st_callObject* call) = 0;
    // REGISTER with expiry 0 for each registration held.
    virtual void Unregister() = 0;
    // The outbound proxy and the registrar of a SIP profile (3: the primary
    // registration, 4: the backup registration); false when the profile
    // does not take the address.
    virtual bool UpdateOutboundProxy(int profile, const char* address, ESL_UINT16 port) = 0;
    virtual bool UpdateRegistrar(int profile, const char* address, ESL_UINT16 port) = 0;
    // REGISTER with the expiry (seconds) to the primary or the backup
    // registrar, waiting for the outcome (at most 60 s; at once when the
    // phone quits). True: the attempt completed (also when the
    // configuration skips it) and its outcome is the registration status.
    virtual bool SendRegister(int expires, bool primary) = 0;
    // The status of the registrar's latest REGISTER: 0 registered, 1 no
    // answer, 3 credentials refused, anything else failed, rejected or
    // skipped.
    virtual int GetRegistrationStatus(bool primary) = 0;
    // No call in progress.
    virtual bool IsIdle() = 0;
    // The calls go out through the primary or the backup proxy.
    virtual bool SwitchProxy(bool to_primary) = 0;
    // Stops the SIP threads and closes the toolkit.
    virtual void Shutdown() = 0;
    // Hands an instant message to the dispatch thread, which sends it as a
    // SIP MESSAGE (KPInstMsngr::SendMessage); its outcome is no callback.
    virtual void SendInstantMessage(const char* address, const char* body) = 0;

protected:
    ~ISessionManager() = default;
};

// The hook and line controller.
class IMediaHookController
{
public:
    // The first idle line 1 to 4, or 0.
    virtual int FindIdleLine() = 0;
    // A ringing line becomes idle.
    virtual void ClearRinging(int line) = 0;
    // Chooses the audio path for the hook and line state; force: even when
    // the state did not change.
    virtual void UpdateAudioPath(bool force) = 0;

protected:
    ~IMediaHookController() = default;
};

// The audio manager (TAudioM).
class IAudioManager
{
public:
    virtual void SetHeadsetAEC(bool on) = 0;
    virtual void SetSpeakerAEC(bool on) = 0;
    // The echo canceller flag of the audio device in use.
    virtual bool IsAECEnabled() = 0;
    // The source of the first port is replaced by the second for the given
    // milliseconds (0: until changed again).
    virtual void ReplaceSrcByDst(int source_kind, int source_index, int destination_kind,
                                 int destination_index, int milliseconds) = 0;
    virtual void UpdateState() = 0;
    // Stops the audio manager's thread.
    virtual void Shutdown() = 0;

protected:
    ~IAudioManager() = default;
};

// The audio hardware driver (THardware, TWin32Hardware).
class IAudioHardware
{
public:
    virtual void Start() = 0;
    // Connects or disconnects the sound device; throws ESL_Exception when
    // the device cannot be used.
    virtual void AudioConnect(int connect, int argument) = 0;

protected:
    ~IAudioHardware() = default;
};

// The audio thread (TAudio).
class IAudioThread
{
public:
    virtual void Start() = 0;
    // Stops the thread and waits for it.
    virtual void Stop() = 0;

protected:
    ~IAudioThread() = default;
};

// The debug console: its terminal and shell thread.
class IDebugConsole
{
public:
    // Creates the terminal on standard input and output and adds the
    // engine's shell commands.
    virtual void Start() = 0;
    // Stops the shell thread, waits for it and deletes the terminal.
    virtual void Stop() = 0;

protected:
    ~IDebugConsole() = default;
};

struct EngineParts
{
    ISessionManager* session_manager;
    IMediaHookController* hook_controller;
    IAudioManager* audio_manager;
    IAudioHardware* audio_hardware;
    IAudioThread* audio_thread;
    IDebugConsole* debug_console;
};

// The parts in use: the installed ones, else the defaults, else the
// stand-ins.
const EngineParts& GetEngineParts();
// The parts used while none are installed (null: the stand-ins): the
// shared library's own, set once when it is loaded. Every pointer must be
// set.
void SetDefaultEngineParts(const EngineParts* parts);
// Installs parts (null: the stand-ins again); every pointer must be set.
// Returns the parts installed before (null for the stand-ins).
const EngineParts* SetEngineParts(const EngineParts* parts);
// The do-nothing stand-ins of the parts not built yet.
const EngineParts& StandInParts();

} // namespace KP
