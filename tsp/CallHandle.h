#pragma once

// A fresh call handle for a call placed through TAPI: a random (version 4)
// GUID in the 16 bytes of a QVUID.

#include "IPC_SystemTypes.h"

// False when the kernel gave no random bytes; the handle is then all zero.
bool NewCallHandle(QVUID& handle);
