#include "DCX_Request.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "ESL_Singleton.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Manager.h"
#include "IPC_Runtime.h"
#include "QVUILibU.h"
#include "SendMessage2Main.h"
#include "XRPC_Memory.h"
#include "qvplatform/win_kernel.h"

DWORD DCX_Request_Timeout_Ms()
{
    const DWORD standard_ms = 300000;
    const char* text = getenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS");
    if (!text || !*text)
        return standard_ms;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 86400000L)
        return standard_ms;
    return static_cast<DWORD>(value);
}

void DCX_Shared_Request::release()
{
    if (references_.fetch_sub(1) == 1)
        delete this;
}

DCX_Shared_Request::~DCX_Shared_Request()
{
    if (event)
        CloseHandle(event);
    if (argument)
        IPC_DCX2UI::cparm_Free_Clone(argument);
}

DCX_Request::DCX_Request(ESL_UINT32 kind, IPC_DCX2UI::cparm* argument)
    : shared_(new DCX_Shared_Request), argument_(argument)
{
    shared_->block.kind = kind;
}

DCX_Request::~DCX_Request()
{
    shared_->release();
}

bool DCX_Request::post()
{
    shared_->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!shared_->event)
        return false;
    // Platform handles stay below 2^32 - 1, so the 4-byte field holds one.
    shared_->block.event = static_cast<ESL_UINT32>(reinterpret_cast<uintptr_t>(shared_->event));
    try
    {
        shared_->argument = XRPC_Move_Into_Clone(argument_);
    }
    catch (const ESL_Exception&)
    {
        return false;
    }
    return SendMessage2Main(DLLMSG_DCX_REQUEST, reinterpret_cast<LPARAM>(&shared_->block),
                            reinterpret_cast<WPARAM>(shared_->argument));
}

bool DCX_Request::ask()
{
    if (!post())
        return false;
    // The program's reference, from the post on.
    shared_->add_reference();
    HANDLE waits[2] = {shared_->event, nullptr};
    DWORD count = 1;
    // A stopping server ends the wait of its connection threads.
    ESL_Thread* thread = ESL_Thread_Manager::instance()->current_thread();
    if (thread)
        waits[count++] = thread->stop_event().handle();
    if (WaitForMultipleObjects(count, waits, FALSE, DCX_Request_Timeout_Ms()) == WAIT_OBJECT_0)
    {
        shared_->release(); // the program is done with it
        return true;
    }
    DCX_Late_Answers::instance()->keep(shared_);
    return false;
}

char* DCX_Request::text() const
{
    const char* field = shared_->block.text;
    const size_t length = strnlen(field, sizeof(shared_->block.text) - 1);
    char* copy = static_cast<char*>(XRPC_MemAlloc(length + 1));
    memcpy(copy, field, length);
    copy[length] = '\0';
    return copy;
}

DCX_Late_Answers* DCX_Late_Answers::instance()
{
    return ESL_Singleton<DCX_Late_Answers>::instance();
}

DCX_Late_Answers::~DCX_Late_Answers()
{
    for (DCX_Shared_Request* request : kept_)
        request->release();
}

void DCX_Late_Answers::keep(DCX_Shared_Request* request)
{
    ESL_Guard<ESL_Thread_Mutex> guard(lock_);
    drop_answered();
    kept_.push_back(request);
}

size_t DCX_Late_Answers::count()
{
    ESL_Guard<ESL_Thread_Mutex> guard(lock_);
    drop_answered();
    return kept_.size();
}

void DCX_Late_Answers::drop_answered()
{
    std::vector<DCX_Shared_Request*> waiting;
    for (DCX_Shared_Request* request : kept_)
    {
        if (WaitForSingleObject(request->event, 0) == WAIT_OBJECT_0)
            request->release();
        else
            waiting.push_back(request);
    }
    kept_.swap(waiting);
}
