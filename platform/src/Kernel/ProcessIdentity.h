#pragma once

// Private: a process named so that a reused pid is not mistaken for it
// (pid plus the kernel's start time of the process, from /proc).

#include "qvplatform/export.h"

#include <cstdint>

namespace qvkernel
{

struct ProcessIdentity
{
    int32_t pid;
    uint64_t start_time; // clock ticks since boot, /proc/<pid>/stat field 22
};

// The calling process (recomputed after a fork). Exported for the
// library's own tests as well.
QVPLATFORM_API ProcessIdentity current_process();

// False once the process has ended, also while it is a zombie not yet
// reaped by its parent, and when the pid now belongs to another process.
bool process_alive(int32_t pid, uint64_t start_time);

} // namespace qvkernel
