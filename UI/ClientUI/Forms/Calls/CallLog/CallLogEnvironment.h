#pragma once

// What the call log needs of the program: the user's limits, the PBX's
// call-log requests and clock, names for the far parties, and the
// announcement of its changes. Tests install their own. User-interface
// thread only.

#include "QVEntity.h"
#include "QVTypes.h"
#include "Tools.h"

#include <QString>

#include <cstdint>

class TCallNotesList;
struct StartNotificationRequest;

// The log preferences as the log reads them.
struct TLogLimits
{
    bool Active = true;
    bool TimeActive = true;
    int TimeValue = 7; // days
    bool CountActive = false;
    int CountValue = 1; // rows
};

class ICallLogEnvironment
{
public:
    // The user's preferences are there (after log-on).
    virtual bool Loaded() const = 0;
    virtual TLogLimits Limits() const = 0;
    // The request carries the user's id when sent.
    virtual bool StartCdrNotification(const StartNotificationRequest& request) = 0;
    virtual bool StopCdrNotification() = 0;
    // The PBX's current time (days since 1899-12-30, UTC); 0 when the
    // request fails.
    virtual TDateTime ServerTime() = 0;
    // Local date-times.
    virtual TDateTime Now() const = 0;
    virtual TDateTime TimeOf(int32_t seconds) const = 0;
    virtual QString EntityDisplayName(const TQVEntity& entity) const = 0;
    // The address book's name for the number, or the number.
    virtual QString ResolveNumberToName(const QString& number) const = 0;
    // Fetches the bound call's notes again.
    virtual bool ReloadCallNotes(TCallNotesList& notes) = 0;
    virtual void Notify(uint32_t id) = 0;

protected:
    ~ICallLogEnvironment() = default;
};

// The installed environment, else the program's.
ICallLogEnvironment& CallLogEnvironment();
// Installs one (null: the program's again); returns the previous one.
ICallLogEnvironment* SetCallLogEnvironment(ICallLogEnvironment* environment);
