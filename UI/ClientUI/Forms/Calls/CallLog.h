#pragma once

// The call log: the user's calls as the PBX pushes them after the log's
// request, newest first, trimmed to the user's limits. Every change is
// announced with KM_LOG_CHANGED. Readers that walk the rows take Lock; the
// grid's single reads on the user-interface thread do without.

#include "IPC_NotifyTypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ICallLogEnvironment;
class TLogCall;
class TLogEntry;
namespace IPC_CDR2Qvor_Client
{
struct CdrRecords;
}

class TLog final
{
public:
    // Registers for the preference changes and the lost connection.
    TLog();
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    // Off: the PBX is told to stop and the list empties. On: the request
    // with the user's limits, sent only when they differ from the last one
    // sent (a failed send is tried again next time).
    void StartDownload();
    // Deletes rows beyond the count limit and older than the day limit;
    // everything when the log is off.
    void ApplyLimits();
    void AddRecords(const IPC_CDR2Qvor_Client::CdrRecords& records);
    void AddRecords(const CdrRecord* records, uint32_t count);
    void OnCallNotesChanged(int32_t notableCallId);

    int GetCount() const { return static_cast<int>(FEntries.size()); }
    TLogEntry* GetEntry(int index) const { return FEntries.at(static_cast<size_t>(index)).get(); }
    TLogCall* FindCallByNotableId(int32_t notableCallId) const;
    bool ReloadCallNotes(int32_t notableCallId);
    const StartNotificationRequest& LastRequest() const { return FLastRequest; }

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    // A row of the record's id at its time is listed already.
    bool IsListed(int32_t recordId, int32_t time) const;
    // The count step; true when rows went.
    bool ApplyCountLimit();

    mutable std::recursive_mutex FLock;
    std::vector<std::unique_ptr<TLogEntry>> FEntries; // newest first
    StartNotificationRequest FLastRequest{};
};
