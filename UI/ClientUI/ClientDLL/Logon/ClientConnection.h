#pragma once

// The library-internal pieces of the log-on export, open to the tests: the
// log-on record as the client sends it, and the process's instance GUID.

#include "ESL_Config.h"
#include "IPC_ClientTypes.h"

// 16 random bytes (a version-4 GUID) made on first use and the same for
// every log-on until the library is unloaded. Any thread.
const QVUID& Client_Instance_Guid();

// name and password (null is empty) cut to 47 characters plus the
// terminating zero in their 48-byte fields; the GUID; force; the local
// address of the gate connection (port 0); the log-on type.
void Build_Login_Info(t_login_info& info, const char* name, const char* password, bool force,
                      QVOR_LoginType login_type, ESL_UINT32 local_address);
