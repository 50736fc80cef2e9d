#include "StateMachine.h"

#include <new>

#include "TspLog.h"

CStateMachine::CStateMachine()
{
    Reset();
}

CStateMachine::CStateMachine(const char* name, DWORD id)
{
    Reset();
    if (name && id)
    {
        name_ = CutName(name);
        id_ = id;
    }
}

CStateMachine::~CStateMachine() = default;

void CStateMachine::Reset()
{
    lastPathId_ = kFirstPathBase;
    currentState_ = nullptr;
    initState_ = nullptr;
    stateCount_ = 0;
    previousState_ = 0;
    lastEvent_ = 0;
    customerFunction_ = nullptr;
}

std::string CStateMachine::CutName(const char* name)
{
    std::string text = name ? name : "";
    if (text.size() > kNameMax)
        text.resize(kNameMax);
    return text;
}

void CStateMachine::AddState(const char* name, DWORD id)
{
    states_.push_back(std::make_unique<Named>(Named{CutName(name), id}));
    ++stateCount_;
}

void CStateMachine::AddEvent(const char* name, DWORD id)
{
    events_.push_back(std::make_unique<Named>(Named{CutName(name), id}));
}

DWORD CStateMachine::AddPath(DWORD fromState, DWORD event, DWORD toState, DWORD action,
                             SM_EVENT_FUNCTION pathFunction)
{
    if (!HasState(fromState))
    {
        TspLog("Error: Invalid Path  - FromState [%d] not defined!", (int)fromState);
        return 0;
    }
    if (!HasEvent(event))
    {
        TspLog("Error: Invalid Path  - Event [%d] not defined!", (int)event);
        return 0;
    }
    if (!HasState(toState))
    {
        TspLog("Error: Invalid Path  - ToState [%d] not defined!", (int)toState);
        return 0;
    }
    std::unique_ptr<Path> path(new (std::nothrow)
                                   Path{lastPathId_ + 1, action, fromState, toState, event, pathFunction});
    if (!path)
    {
        TspLog("Error: Memory unsufficient to create Path for Evt(%s): [%s] -> [%s]", EventName(event),
               StateName(fromState), StateName(toState));
        return 0;
    }
    const DWORD id = path->id;
    paths_.push_back(std::move(path));
    lastPathId_ = id;
    return id;
}

void CStateMachine::SetInitState(DWORD id)
{
    const Named* state = FindState(id);
    initState_ = state;
    currentState_ = state;
    TspLogTagged("SM_L2", "SetInitState(%d, %s)", (int)id, state ? state->name.c_str() : "");
}

bool CStateMachine::OnEvent(DWORD event, SM_EVENT_DATA* eventData)
{
    lastEvent_ = event;
    if (!currentState_)
    {
        TspLogTagged("Error: CStateMachine::OnEvent", "Current State is not defined");
        return false;
    }
    const Path* taken = nullptr;
    for (const auto& path : paths_)
    {
        if (path->fromState == currentState_->id && path->event == event)
        {
            taken = path.get();
            break;
        }
    }
    if (!taken)
    {
        TspLogTagged("TSPError: OnEvent", "Invalid Event[%s] for Current State[%s]", EventName(event),
                     currentState_->name.c_str());
        return false;
    }
    TspLogTagged("OnEvent", "Evt[%s] to-trigger: [%s] -> [%s]", EventName(event), StateName(taken->fromState),
                 StateName(taken->toState));
    if (eventData)
    {
        eventData->dwAction = taken->action;
        eventData->dwFromState = taken->fromState;
        eventData->dwToState = taken->toState;
        eventData->dwEvent = taken->event;
    }
    if (customerFunction_ && eventData && !customerFunction_(eventData))
    {
        TspLogTagged("TSP Error (CStateMachine::OnEvent):", "Customer SM Event Function Failed!");
        return false;
    }
    if (taken->function && !taken->function(eventData))
    {
        TspLogTagged("TSP Error (CStateMachine::OnEvent):", "Customer State Event Function Failed!");
        return false;
    }
    previousState_ = currentState_->id;
    currentState_ = FindState(taken->toState);
    TspLogTagged("SM_L1", "In State %s", currentState_ ? currentState_->name.c_str() : "");
    return true;
}

const char* CStateMachine::StateName(DWORD id) const
{
    const Named* state = FindState(id);
    return state ? state->name.c_str() : "";
}

const char* CStateMachine::EventName(DWORD id) const
{
    const Named* event = FindEvent(id);
    return event ? event->name.c_str() : "";
}

DWORD CStateMachine::CurrentState() const
{
    return currentState_ ? currentState_->id : 0;
}

DWORD CStateMachine::InitState() const
{
    return initState_ ? initState_->id : 0;
}

const CStateMachine::Named* CStateMachine::FindState(DWORD id) const
{
    for (const auto& state : states_)
        if (state->id == id)
            return state.get();
    return nullptr;
}

const CStateMachine::Named* CStateMachine::FindEvent(DWORD id) const
{
    for (const auto& event : events_)
        if (event->id == id)
            return event.get();
    return nullptr;
}
