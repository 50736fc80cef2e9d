#pragma once

// KPRegistrationState: what the main phone thread's start-up and the two
// registration handlers share about the registrations: the registration
// mask (bit 0 primary, bit 1 backup), the time of the latest registration,
// the times the primary and the backup registration were lost, and whether
// a lost registration has been reported. All of it changes under one lock,
// each operation as one step, because the start-up and both handlers run
// on threads of their own at the same time.
//
// Times are seconds since 1970 of the engine clock.

#include <mutex>

#include "ESL_Config.h"

namespace KP
{

class KPRegistrationState
{
public:
    static constexpr unsigned kPrimary = 1;
    static constexpr unsigned kBackup = 2;

    unsigned Mask() const;
    ESL_INT64 RegistrationTime() const;
    bool FailureReported() const;

    // The start of the start-up's registration: nothing registered, nothing
    // reported.
    void Clear();
    void SetRegistered(unsigned bit);
    void NoteRegistrationTime(ESL_INT64 now);

    // The handler of that registrar fired: when it was registered, it
    // counts as lost from now on.
    void Lose(unsigned bit, ESL_INT64 now);
    // Seconds since the registration was lost; now when it never was.
    ESL_INT64 SecondsSinceLost(unsigned bit, ESL_INT64 now) const;

    // A successful primary re-registration: the bit and the time.
    void PrimaryRegistered(ESL_INT64 now);
    // A successful backup registration: the bit, and the time when nothing
    // was registered before; whether nothing was.
    bool BackupRegistered(ESL_INT64 now);

    // Notes the failure as reported when none is reported yet; whether it
    // did (the caller then reports it).
    bool NoteFailure();
    // The same, only while nothing is registered.
    bool NoteFailureIfUnregistered();
    // Clears the note; whether a failure had been reported.
    bool TakeFailureNote();

private:
    mutable std::mutex lock_;
    unsigned mask_ = 0;
    ESL_INT64 registration_time_ = 0;
    ESL_INT64 primary_lost_ = 0;
    ESL_INT64 backup_lost_ = 0;
    bool failure_reported_ = false;
};

} // namespace KP
