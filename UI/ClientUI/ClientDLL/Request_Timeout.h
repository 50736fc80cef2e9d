#pragma once

// The socket time-outs of the connection and file exports: 60 s for a
// request (and a transfer through the file manager), 600 s for a paged
// block, for the update connection and for a voice-file transfer. A test
// shortens them with the environment variables QV_CLC_REQUEST_TIMEOUT_MS,
// QV_CLC_BLOCK_TIMEOUT_MS, QV_CLC_UPDATE_TIMEOUT_MS and
// QV_CLC_VOICE_FILE_TIMEOUT_MS (milliseconds, 1..86400000; any other value
// is ignored), read at each guard.
//
// The guard sets the calling thread's Socket_Timeout for its scope and
// restores the previous value at its end; other threads are unaffected.

#include "ESL_Config.h"

enum class Request_Timeout
{
    none,        // leaves the thread's time-out as it is
    request,     // 60 s
    paged_block, // 600 s
    update,      // 600 s
    voice_file   // 600 s
};

// The time-out in milliseconds; -1 for none.
ESL_INT32 Request_Timeout_Ms(Request_Timeout timeout);

class Request_Timeout_Guard final
{
public:
    explicit Request_Timeout_Guard(Request_Timeout timeout);
    ~Request_Timeout_Guard();

    Request_Timeout_Guard(const Request_Timeout_Guard&) = delete;
    Request_Timeout_Guard& operator=(const Request_Timeout_Guard&) = delete;

private:
    bool set_;
    ESL_INT32 saved_;
};
