#include "KP_Recording_Parts.h"

#include <stdio.h>

#include <thread>

#include "ButtonEvent.h"
#include "ESL_Exception.h"
#include "HookEvent.h"
#include "KPEvent.h"

namespace KP
{
namespace
{

std::string format(const char* name, std::initializer_list<int> values)
{
    std::string text = name;
    for (int value : values)
        text += " " + std::to_string(value);
    return text;
}

template <class T> std::vector<T> copy_of(std::mutex& lock, const std::vector<T>& items)
{
    std::lock_guard<std::mutex> guard(lock);
    return items;
}

} // namespace

void FakeSession::Reset()
{
    ++resets;
}

ISession* FakeSessionController::GetSession(int line)
{
    {
        std::lock_guard<std::mutex> guard(record_lock_);
        if (owner_.load() != std::this_thread::get_id())
            unlocked_read_ = true;
    }
    if (line < 1 || line > 4)
        return nullptr;
    return sessions[line - 1];
}

bool FakeSessionController::RedirectCall(int line, const char* address)
{
    std::lock_guard<std::mutex> guard(record_lock_);
    redirects_.emplace_back(line, address ? address : "(null)");
    return redirect_result;
}

void FakeSessionController::Lock()
{
    lock_.lock();
    if (depth_++ == 0)
        owner_.store(std::this_thread::get_id());
}

void FakeSessionController::Unlock()
{
    if (--depth_ == 0)
        owner_.store(std::thread::id());
    lock_.unlock();
}

bool FakeSessionController::SessionsReadUnderLock()
{
    std::lock_guard<std::mutex> guard(record_lock_);
    return !unlocked_read_;
}

std::vector<std::pair<int, std::string>> FakeSessionController::Redirects()
{
    return copy_of(record_lock_, redirects_);
}

RecordingSessionManager::~RecordingSessionManager() = default;

void RecordingSessionManager::PostEvent(KPEvent* event, bool at_front)
{
    PostedEvent posted{event->GetType(), -1, false, std::string(), at_front};
    if (HookEvent* hook = dynamic_cast<HookEvent*>(event))
    {
        posted.button = hook->GetButton();
        posted.has_text = hook->GetNumber() != nullptr;
        posted.text = hook->GetNumber() ? hook->GetNumber() : "";
    }
    else if (ButtonEvent* button = dynamic_cast<ButtonEvent*>(event))
    {
        posted.button = button->GetButton();
    }
    event->Release();
    {
        std::lock_guard<std::mutex> guard(lock_);
        posted_.push_back(posted);
    }
    if (on_post)
        on_post(posted);
}

void RecordingSessionManager::Initialize()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back("Initialize");
    }
    if (on_initialize)
        on_initialize();
}

void RecordingSessionManager::RestoreDndAndForward()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("RestoreDndAndForward");
}

void RecordingSessionManager::SendResponse(Sdf_st_callObject*, const char* method, int status)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::string("SendResponse ") + method + " " + std::to_string(status));
}

void RecordingSessionManager::ReportRejectedCall(Sdf_st_callObject*)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("ReportRejectedCall");
}

void RecordingSessionManager::SendInstantMessage(const char* address, const char* body)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(std::string("SendInstantMessage ") + (address ? address : "") + " " + (body ? body : ""));
}

void RecordingSessionManager::Unregister()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Unregister");
}

void RecordingSessionManager::Shutdown()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Shutdown");
}

std::vector<PostedEvent> RecordingSessionManager::Posted()
{
    return copy_of(lock_, posted_);
}

void RecordingSessionManager::ClearPosted()
{
    std::lock_guard<std::mutex> guard(lock_);
    posted_.clear();
}

std::vector<std::string> RecordingSessionManager::Calls()
{
    return copy_of(lock_, calls_);
}

void RecordingHookController::ClearRinging(int line)
{
    std::lock_guard<std::mutex> guard(lock_);
    cleared_.push_back(line);
}

std::vector<int> RecordingHookController::Cleared()
{
    return copy_of(lock_, cleared_);
}

void RecordingAudioManager::SetHeadsetAEC(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(format("SetHeadsetAEC", {on}));
}

void RecordingAudioManager::SetSpeakerAEC(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    speaker_aec_ = on;
    calls_.push_back(format("SetSpeakerAEC", {on}));
}

bool RecordingAudioManager::IsAECEnabled()
{
    std::lock_guard<std::mutex> guard(lock_);
    return speaker_aec_;
}

void RecordingAudioManager::ReplaceSrcByDst(int source_kind, int source_index, int destination_kind,
                                            int destination_index, int milliseconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(
        format("ReplaceSrcByDst", {source_kind, source_index, destination_kind, destination_index, milliseconds}));
}

void RecordingAudioManager::UpdateState()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("UpdateState");
}

void RecordingAudioManager::Shutdown()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Shutdown");
}

std::vector<std::string> RecordingAudioManager::Calls()
{
    return copy_of(lock_, calls_);
}

void RecordingAudioHardware::Start()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Start");
}

void RecordingAudioHardware::AudioConnect(int connect, int argument)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(format("AudioConnect", {connect, argument}));
    }
    if (fail)
        throw ESL_Exception("no sound device");
}

std::vector<std::string> RecordingAudioHardware::Calls()
{
    return copy_of(lock_, calls_);
}

void RecordingAudioThread::Start()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Start");
}

void RecordingAudioThread::Stop()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Stop");
}

std::vector<std::string> RecordingAudioThread::Calls()
{
    return copy_of(lock_, calls_);
}

void RecordingDebugConsole::Start()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Start");
}

void RecordingDebugConsole::Stop()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back("Stop");
}

std::vector<std::string> RecordingDebugConsole::Calls()
{
    return copy_of(lock_, calls_);
}

} // namespace KP
