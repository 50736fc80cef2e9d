#pragma once

// Recording fakes of the engine's parts for tests: each keeps what it was
// asked, answers what the test set, and is safe to call from any thread.
// RecordingParts bundles one of each; its Scope installs them for the
// test's lifetime.
//
//   KP::RecordingParts parts;
//   KP::RecordingParts::Scope scope(parts);
//   KSP_SelectHold();
//   EXPECT_EQ(parts.session_manager.Posted()[0].button, BN_HOLD);

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KPEngineParts.h"

namespace KP
{

// One event the session manager was given.
struct PostedEvent
{
    int type;             // KPEventType
    int button;           // ButtonEvent / HookEvent; -1 otherwise
    bool has_text;        // HookEvent with a number
    std::string text;
    bool at_front;
};

class FakeSession final : public ISession
{
public:
    explicit FakeSession(int line) : line_(line) {}

    int GetLineNumber() const override { return line_; }
    int GetLineState() override { return line_state; }
    int GetState() override { return state; }
    Sdf_st_callObject* GetCallObject() override { return call; }
    void Reset() override;
    PartyName GetRemotePartyName() override { return remote; }
    PartyName GetLocalPartyName() override { return local; }
    ESL_String GetSaltText() override { return salt; }

    int line_state = 0;
    int state = 1;
    Sdf_st_callObject* call = nullptr;
    PartyName remote;
    PartyName local;
    ESL_String salt;
    int resets = 0;

private:
    int line_;
};

class FakeSessionController final : public ISessionController
{
public:
    ISession* GetSession(int line) override;
    bool RedirectCall(int line, const char* address) override;
    void Lock() override;
    void Unlock() override;

    // Whether every GetSession came with the lock held.
    bool SessionsReadUnderLock();
    std::vector<std::pair<int, std::string>> Redirects();

    FakeSession* sessions[4] = {};
    bool redirect_result = true;

private:
    std::recursive_mutex lock_;
    int depth_ = 0;   // changed with lock_ held
    std::atomic<std::thread::id> owner_{};
    std::mutex record_lock_;
    bool unlocked_read_ = false;
    std::vector<std::pair<int, std::string>> redirects_;
};

class RecordingSessionManager final : public ISessionManager
{
public:
    ~RecordingSessionManager();

    void PostEvent(KPEvent* event, bool at_front) override;
    ISessionController* GetSessionController() override { return controller; }
    void Initialize() override;
    void RestoreDndAndForward() override;
    void SendResponse(Sdf_st_callObject* call, const char* method, int status) override;
    void ReportRejectedCall(Sdf_st_callObject* call) override;
    void Unregister() override;
    // Registration: nothing is recorded; every attempt fails.
    bool UpdateOutboundProxy(int, const char*, ESL_UINT16) override { return true; }
    bool UpdateRegistrar(int, const char*, ESL_UINT16) override { return true; }
    bool SendRegister(int, bool) override { return false; }
    int GetRegistrationStatus(bool) override { return 2; }
    bool IsIdle() override { return true; }
    bool SwitchProxy(bool) override { return false; }
    void Shutdown() override;
    // "SendInstantMessage <address> <body>"
    void SendInstantMessage(const char* address, const char* body) override;

    std::vector<PostedEvent> Posted();
    void ClearPosted();
    // "SendResponse INVITE 603", "ReportRejectedCall", "Initialize" ...
    std::vector<std::string> Calls();

    ISessionController* controller = nullptr;
    // Runs in Initialize after the call is recorded (a test throws from it).
    std::function<void()> on_initialize;
    // Runs on the posting thread after an event is recorded (the event
    // itself is released already).
    std::function<void(const PostedEvent&)> on_post;

private:
    std::mutex lock_;
    std::vector<PostedEvent> posted_;
    std::vector<std::string> calls_;
};

class RecordingHookController final : public IMediaHookController
{
public:
    int FindIdleLine() override { return idle_line; }
    void ClearRinging(int line) override;
    void UpdateAudioPath(bool force) override { (force ? forced_path_updates : path_updates)++; }
    std::vector<int> Cleared();

    int idle_line = 1;
    std::atomic<int> path_updates{0};
    std::atomic<int> forced_path_updates{0};

private:
    std::mutex lock_;
    std::vector<int> cleared_;
};

// "ReplaceSrcByDst 0 0 14 35 90" ...
class RecordingAudioManager final : public IAudioManager
{
public:
    void SetHeadsetAEC(bool on) override;
    void SetSpeakerAEC(bool on) override;
    bool IsAECEnabled() override;
    void ReplaceSrcByDst(int source_kind, int source_index, int destination_kind, int destination_index,
                         int milliseconds) override;
    void UpdateState() override;
    void Shutdown() override;
    std::vector<std::string> Calls();

private:
    std::mutex lock_;
    bool speaker_aec_ = false;
    std::vector<std::string> calls_;
};

class RecordingAudioHardware final : public IAudioHardware
{
public:
    void Start() override;
    // Throws ESL_Exception("no sound device") when fail is set.
    void AudioConnect(int connect, int argument) override;
    std::vector<std::string> Calls();

    bool fail = false;

private:
    std::mutex lock_;
    std::vector<std::string> calls_;
};

class RecordingAudioThread final : public IAudioThread
{
public:
    void Start() override;
    void Stop() override;
    std::vector<std::string> Calls();

private:
    std::mutex lock_;
    std::vector<std::string> calls_;
};

class RecordingDebugConsole final : public IDebugConsole
{
public:
    void Start() override;
    void Stop() override;
    std::vector<std::string> Calls();

private:
    std::mutex lock_;
    std::vector<std::string> calls_;
};

struct RecordingParts
{
    RecordingSessionManager session_manager;
    RecordingHookController hook_controller;
    RecordingAudioManager audio_manager;
    RecordingAudioHardware audio_hardware;
    RecordingAudioThread audio_thread;
    RecordingDebugConsole debug_console;

    EngineParts View()
    {
        return EngineParts{&session_manager, &hook_controller, &audio_manager,
                           &audio_hardware,  &audio_thread,    &debug_console};
    }

    class Scope final
    {
    public:
        explicit Scope(RecordingParts& parts) : view_(parts.View()), previous_(SetEngineParts(&view_)) {}
        ~Scope() { SetEngineParts(previous_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        EngineParts view_;
        const EngineParts* previous_;
    };
};

} // namespace KP
