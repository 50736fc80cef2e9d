#include "TSP_Provider_Thread.h"

#include <stdio.h>

#include "ESL_Event.h"
#include "ESL_Exception.h"
#include "ESL_Mutex.h"
#include "ESL_Registry.h"
#include "ESL_WaitFor.h"
#include "QVOR_Update_Info.h"
#include "TSP_Adapter.h"
#include "TSP_Adapter_Slot.h"
#include "TSP_Debug_Groups.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_registry.h"

const char* const TSP_Provider_Mutex_Name = "QVOR_TSP_Provider_Mutex";
const char* const TSP_Change_Event_Name = "QVOR_Change_TSP_Provider_Event";
const char* const TSP_Ready_Event_Name = "QVOR_TSP_Provider_Ready_Event";

namespace
{

// The pause before competing again after a change request.
const DWORD change_pause_ms = 100;

// Where the provider finds the client program it may start.
void Write_Provider_Registry_Value()
{
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char key[MAX_PATH];
    snprintf(key, sizeof key, "Software\\Kovrin\\QVOR\\%s", Client_Version_Text());
    ESL_Registry::write_string("QVOR TSP provider", path, HKEY_LOCAL_MACHINE, key);
}

} // namespace

TSP_Provider_Thread::TSP_Provider_Thread(TSP_Adapter_Slot& adapter)
    : ESL_Thread("TSP_Provider_Thread"), adapter_(adapter), port_mapping_(Client_Version_Text())
{
}

TSP_Provider_Thread::~TSP_Provider_Thread() = default;

void TSP_Provider_Thread::execute()
{
    Write_Provider_Registry_Value();
    ESL_Mutex provider(TSP_Provider_Mutex_Name);
    ESL_Event change(true, TSP_Change_Event_Name);
    while (!is_stopping())
    {
        try
        {
            const DWORD result = ESL_WaitFor(provider, change, stop_event());
            ESL_Debug_Print(TSP_Adapter_Debug(), 2, "execute: WaitForMultipleObjects returned: %d\n",
                            (int)result);
            if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0)
            {
                // An abandoned mutex is ours now, as an acquired one: serve the
                // role and release it once.
                struct Release_Guard
                {
                    ESL_Mutex& mutex;
                    ~Release_Guard() { mutex.release(); }
                } release{provider};
                be_provider(change);
                if (!is_stopping())
                    stop_event().wait(change_pause_ms);
            }
            else if (result == WAIT_OBJECT_0 + 1)
                stop_event().wait(change_pause_ms);
            else if (result == WAIT_OBJECT_0 + 2)
                break;
            else
                stop_event().wait(change_pause_ms); // a failed wait must not spin
        }
        catch (const ESL_Exception& error)
        {
            ESL_Debug_Print(TSP_Adapter_Debug(), 0, "TSP_Provider_Thread::execute Exception - '%s'\n",
                            error.what());
            // A role that cannot be served now (no port to be had) is not
            // tried again at once.
            stop_event().wait(change_pause_ms);
        }
    }
}

void TSP_Provider_Thread::be_provider(ESL_Event& change)
{
    TSP_Adapter* adapter = new TSP_Adapter;
    const ESL_UINT16 port = adapter->port();
    adapter_.set(adapter);
    try
    {
        port_mapping_.write_port(port);
        ESL_Debug_Print(TSP_Adapter_Debug(), 2, "be_provider: port %d\n", (int)port_mapping_.read_port());
        ESL_Event ready(true, TSP_Ready_Event_Name);
        ready.set();
        const DWORD result = ESL_WaitFor(stop_event(), change);
        ESL_Debug_Print(TSP_Adapter_Debug(), 2, "be_provider: WaitForMultipleObjects returned: %d\n",
                        (int)result);
        // The ready event goes first: a provider that looks meanwhile finds
        // no client rather than a server that is about to close.
        ready.reset();
    }
    catch (...)
    {
        adapter_.set(nullptr);
        throw;
    }
    adapter_.set(nullptr);
}
