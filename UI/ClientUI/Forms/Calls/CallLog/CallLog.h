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

    int GetCount() const;
    TLogEntry* GetEntry(int index) const;
    TLogCall* FindCallByNotableId(int32_t notableCallId) const;
    bool ReloadCallNotes(int32_t notableCallId);
    const StartNotificationRequest& LastRequest() const { return FLastRequest; }

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    // A row of the record's id at its time is listed already, or is the
    // row just before the rows of its time.
    bool IsListed(int32_t recordId, int32_t time) const;
    // Merges the pushed rows into the list; every reader of the rows calls
    // it first.
    void Settle() const;
    // Of the pushed rows (sorted newest first, arrival order kept) those
    // whose record id is listed at their time, or pushed there before.
    void DropPushedTwice() const;
    // The count step; true when rows went.
    bool ApplyCountLimit();

    mutable std::recursive_mutex FLock;
    mutable std::vector<std::unique_ptr<TLogEntry>> FEntries; // newest first
    // The rows of pushes not yet merged, in their arrival order: a download
    // comes in many pushes, and merging each into the whole list made it
    // quadratic. The first read merges them all at once.
    mutable std::vector<std::unique_ptr<TLogEntry>> FPushed;
    StartNotificationRequest FLastRequest{};
};
