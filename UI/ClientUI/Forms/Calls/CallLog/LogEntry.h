#pragma once

// A row of the call log: the PBX's record id, its place in time, and the
// column interface the log window shows and copies. User-interface thread.

#include "Tools.h"

#include <QString>

#include <cstdint>

class TLogEntry
{
public:
    TLogEntry(int32_t recordId, int32_t sortTime) : FRecordId(recordId), FSortTime(sortTime) {}
    virtual ~TLogEntry() = default;
    TLogEntry(const TLogEntry&) = delete;
    TLogEntry& operator=(const TLogEntry&) = delete;

    int32_t RecordId() const { return FRecordId; }
    // Seconds since 1970 (the PBX's clock): the row's place in the list.
    int32_t SortTime() const { return FSortTime; }
    // The sort time as a local date-time.
    TDateTime GetTime() const;

    virtual int ColumnCount() const = 0;
    virtual QString ColumnTitle(int column) const = 0;
    virtual QString ColumnText(int column) const = 0;
    // The column texts joined by TAB.
    QString AsText() const;

private:
    int32_t FRecordId;
    int32_t FSortTime;
};
