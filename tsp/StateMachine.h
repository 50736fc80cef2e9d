#pragma once

// CStateMachine: a table-driven state machine filled at run time with
// named states, named events and paths (from-state, event, to-state,
// action, optional path function), then driven with OnEvent. It knows
// nothing of telephony: its owner gives the action of each path a meaning
// through the customer event function.
//
// No lock: the owner serialises every call (a call's lock). Lookups are
// linear scans; the machines here have at most 18 states, 23 events and
// 67 paths.

#include <memory>
#include <string>
#include <vector>

#include "qvplatform/win_types.h"

// Handed through OnEvent; owned by the caller. The engine fills the path
// fields and never touches the context.
struct SM_EVENT_DATA
{
    void* lpContext = nullptr;
    DWORD dwAction = 0;
    DWORD dwFromState = 0;
    DWORD dwToState = 0;
    DWORD dwEvent = 0;
};

// Success is true; a false result keeps the machine in its from-state.
typedef bool (*SM_EVENT_FUNCTION)(SM_EVENT_DATA* eventData);

class CStateMachine final
{
public:
    static constexpr DWORD kFirstPathBase = 10000;   // the first path is 10001
    static constexpr size_t kNameMax = 63;

    CStateMachine();
    CStateMachine(const char* name, DWORD id);
    ~CStateMachine();

    CStateMachine(const CStateMachine&) = delete;
    CStateMachine& operator=(const CStateMachine&) = delete;

    void SetCustomerEventFunction(SM_EVENT_FUNCTION function) { customerFunction_ = function; }

    void AddState(const char* name, DWORD id);
    void AddEvent(const char* name, DWORD id);
    // Returns the new path's identifier, or 0 when a state or the event is
    // not defined (logged; no identifier is used up).
    DWORD AddPath(DWORD fromState, DWORD event, DWORD toState, DWORD action,
                  SM_EVENT_FUNCTION pathFunction = nullptr);
    void SetInitState(DWORD id);

    // True when a path was taken: the first path, in insertion order, from
    // the current state for this event. The customer function runs before
    // the path's own; a failing one leaves the state unchanged.
    bool OnEvent(DWORD event, SM_EVENT_DATA* eventData);

    bool HasState(DWORD id) const { return FindState(id) != nullptr; }
    bool HasEvent(DWORD id) const { return FindEvent(id) != nullptr; }
    // The name, or "" when nothing has the identifier.
    const char* StateName(DWORD id) const;
    const char* EventName(DWORD id) const;

    // 0 when there is none.
    DWORD CurrentState() const;
    DWORD InitState() const;
    DWORD PreviousState() const { return previousState_; }
    DWORD LastEvent() const { return lastEvent_; }
    DWORD LastPathId() const { return lastPathId_; }
    size_t StateCount() const { return stateCount_; }
    size_t PathCount() const { return paths_.size(); }
    const char* Name() const { return name_.c_str(); }
    DWORD Id() const { return id_; }

private:
    struct Named
    {
        std::string name;
        DWORD id;
    };
    struct Path
    {
        DWORD id;
        DWORD action;
        DWORD fromState;
        DWORD toState;
        DWORD event;
        SM_EVENT_FUNCTION function;
    };

    void Reset();
    const Named* FindState(DWORD id) const;
    const Named* FindEvent(DWORD id) const;
    static std::string CutName(const char* name);

    std::string name_;
    DWORD id_ = 0;
    std::vector<std::unique_ptr<Named>> states_;
    std::vector<std::unique_ptr<Named>> events_;
    std::vector<std::unique_ptr<Path>> paths_;
    DWORD lastPathId_ = kFirstPathBase;
    const Named* currentState_ = nullptr;
    const Named* initState_ = nullptr;
    size_t stateCount_ = 0;
    DWORD previousState_ = 0;
    DWORD lastEvent_ = 0;
    SM_EVENT_FUNCTION customerFunction_ = nullptr;
};
