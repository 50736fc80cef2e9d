#pragma once

// The thread through which every process that loaded the library competes
// for the telephony-provider role. Library_Globals holds it by value,
// starts it on construction and stops and joins it first on destruction;
// the adapter it builds goes into the globals' TSP_Adapter_Slot.
//
// It waits on the named provider mutex, the named change event and its
// stop event. Holding the mutex, the process serves the role
// (be_provider): it builds the TSP_Adapter, publishes the adapter's port
// in the TSP port mapping and sets the named ready event, until it is
// asked to stop or the change event is signalled; then it resets the ready
// event, drops the adapter and releases the mutex. A process that stepped
// down for the change event, and any process that sees the event
// signalled while it waits, waits 100 ms before competing again, so a
// waiting process takes the role; whoever signals the event resets it.
//
// The port mapping is opened when the object is built and closed when it
// is destroyed; the port word keeps the last port after the role ends.

#include "ESL_Thread.h"
#include "TSP_Port_Mapping.h"

class ESL_Event;
class TSP_Adapter_Slot;

class TSP_Provider_Thread final : public ESL_Thread
{
public:
    // Where the adapter goes while this process holds the role; it
    // outlives the thread.
    explicit TSP_Provider_Thread(TSP_Adapter_Slot& adapter);
    ~TSP_Provider_Thread() override;

    TSP_Port_Mapping& port_mapping() { return port_mapping_; }

protected:
    void execute() override;

private:
    void be_provider(ESL_Event& change);

    TSP_Adapter_Slot& adapter_;
    TSP_Port_Mapping port_mapping_;
};

// The names of the shared objects of the provider link.
extern const char* const TSP_Provider_Mutex_Name;   // "QVOR_TSP_Provider_Mutex"
extern const char* const TSP_Change_Event_Name;     // "QVOR_Change_TSP_Provider_Event"
extern const char* const TSP_Ready_Event_Name;      // "QVOR_TSP_Provider_Ready_Event"
