#pragma once

// The call log's row of one call as the PBX recorded it: who the far party
// was, when, how long, through which service, and the notes written on it.
// The record's fixed-length texts are read within their lengths, also when
// they fill them without a terminating zero. User-interface thread.

#include "CallNotesList.h"
#include "LogEntry.h"
#include "QVEntity.h"

#include <QString>

#include <cstdint>

struct CdrRecord;

// Columns of the call log, in order.
enum TLogCallColumn : int
{
    lcType = 0,
    lcDirection = 1,
    lcDate = 2,
    lcService = 3,
    lcAddress = 4,
    lcNumber = 5,
    lcDuration = 6,
    lcNotes = 7
};

// Call types and the user's directions as the PBX numbers them.
constexpr int LogCallTypeVoice = 1;
constexpr int LogCallTypeChat = 2;
constexpr int LogCallOutgoing = 1;
constexpr int LogCallIncoming = 2;

class TLogCall final : public TLogEntry
{
public:
    explicit TLogCall(const CdrRecord& record);

    // The columns of the row class, also without rows.
    static constexpr int Columns = 8;
    static QString Title(int column);

    int ColumnCount() const override { return Columns; }
    QString ColumnTitle(int column) const override { return Title(column); }
    QString ColumnText(int column) const override;

    int CallType() const { return FCallType; }
    int Direction() const { return FDirection; }
    TDateTime ConnectTime() const;
    TDateTime EndTime() const;
    bool HasParty() const { return !IsNullEntity(FParty); }
    const TQVEntity& Party() const { return FParty; }
    bool IsNotConnected() const { return FConnectTime < 1; }
    bool HasDuration() const { return !IsNotConnected() && FEndTime > FConnectTime; }
    int32_t DurationSeconds() const { return IsNotConnected() ? 0 : FEndTime - FConnectTime; }
    const QString& FirstName() const { return FFirstName; }
    const QString& LastName() const { return FLastName; }
    int RecordKind() const { return FRecordKind; }

    QString TypeText() const;
    QString DirectionText() const;
    QString DateText() const;
    QString ServiceText() const;
    QString PartyName() const;
    QString AddressText() const;
    QString NumberText() const;
    QString DurationText() const;
    QString NotesText() const { return FNotes.GetText(); }
    QString RedirectServiceText() const;

    TCallNotesList& CallNotes() { return FNotes; }
    const TCallNotesList& CallNotes() const { return FNotes; }

private:
    int FCallType;
    int32_t FConnectTime;
    int32_t FEndTime;
    QString FCallingAddress;
    int FRecordKind;
    QString FCalledAddress;
    TQVEntity FParty;
    QString FFirstName;
    QString FLastName;
    QString FExtension;
    int FDirection;
    QString FFirstServiceNumber;
    QString FFirstServiceName;
    QString FSecondServiceNumber;
    QString FSecondServiceName;
    TCallNotesList FNotes;
};

// The long time format without its time-zone part, and the short date
// with it, of a local date-time.
QString LogTimeText(TDateTime time);
QString LogDateTimeText(TDateTime time);

// "[h.]mm.ss" of a duration, whole days dropped (25 hours: 1.00.00).
QString LogDurationText(int32_t seconds);
