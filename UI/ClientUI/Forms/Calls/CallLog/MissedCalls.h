#pragma once

// The missed calls since the log-on, or since the user last looked at the
// call log: unanswered incoming voice calls that did not come through a
// service. KM_MISSED_CALLS_CHANGED tells a new count. User-interface thread.

#include "Tools.h"

#include <cstdint>

class TLog;

class TMissedCalls final
{
public:
    // Registers for KM_LOGIN and KM_LOG_CHANGED.
    explicit TMissedCalls(TLog& log);
    ~TMissedCalls();
    TMissedCalls(const TMissedCalls&) = delete;
    TMissedCalls& operator=(const TMissedCalls&) = delete;

    int Count() const { return FCount; }
    // Counts from the PBX's current time (all listed calls when it cannot
    // be had).
    void ResetSince();
    void Recount();

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TLog& FLog;
    int FCount = 0;
    TDateTime FSince = 0; // UTC, as the PBX's clock
};
