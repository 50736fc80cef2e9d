#pragma once

// The session controller over line sessions that record what it hands
// them, on the recording session parts, for the controller's tests. The
// sessions write to one journal; the test reads and clears it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KPMediaHookController.h"
#include "KPSessionController.h"
#include "KPSessionParts.h"
#include "SessionTestFakes.h"

// What the sessions were told, in order, as "L<line> <what>". Any thread
// may add.
class Journal
{
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        out.swap(entries_);
        return out;
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

// Session is made as Session(line, journal). Build makes the controller and
// installs it as the parts' lines; the destructor puts the earlier parts
// back and ends the controller.
template <class Session> class ControllerTestRig
{
public:
    ControllerTestRig() = default;
    ~ControllerTestRig()
    {
        if (!controller)
            return;
        KP::SetSessionParts(previous);
        controller.reset();
    }
    ControllerTestRig(const ControllerTestRig&) = delete;
    ControllerTestRig& operator=(const ControllerTestRig&) = delete;

    // main_call: the toolkit call of a line's session, or null.
    void Build(std::function<Sdf_st_callObject*(KPbaseSession&)> main_call)
    {
        hooks = std::make_unique<KPMediaHookController>();
        KPSessionController::Environment environment;
        environment.hooks = hooks.get();
        environment.create_session = [this](ESL_UINT8 line)
        {
            auto session = std::make_unique<Session>(line, journal);
            sessions[line - 1] = session.get();
            return session;
        };
        environment.main_call = std::move(main_call);
        controller = std::make_unique<KPSessionController>(environment);
        own_parts = fakes.Parts();
        own_parts.lines = controller.get();
        previous = KP::SetSessionParts(&own_parts);
        fakes.ui.Clear();
        journal.Take();
    }

    session_test::FakeParts fakes;
    KP::SessionParts own_parts{};
    const KP::SessionParts* previous = nullptr;
    Journal journal;
    std::unique_ptr<KPMediaHookController> hooks;
    Session* sessions[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unique_ptr<KPSessionController> controller;
};
