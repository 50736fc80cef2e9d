#include "KPRegistrationState.h"

namespace KP
{

unsigned KPRegistrationState::Mask() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return mask_;
}

ESL_INT64 KPRegistrationState::RegistrationTime() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return registration_time_;
}

bool KPRegistrationState::FailureReported() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return failure_reported_;
}

void KPRegistrationState::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    mask_ = 0;
    failure_reported_ = false;
}

void KPRegistrationState::SetRegistered(unsigned bit)
{
    std::lock_guard<std::mutex> guard(lock_);
    mask_ |= bit;
}

void KPRegistrationState::NoteRegistrationTime(ESL_INT64 now)
{
    std::lock_guard<std::mutex> guard(lock_);
    registration_time_ = now;
}

void KPRegistrationState::Lose(unsigned bit, ESL_INT64 now)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!(mask_ & bit))
        return;
    mask_ &= ~bit;
    (bit == kPrimary ? primary_lost_ : backup_lost_) = now;
}

ESL_INT64 KPRegistrationState::SecondsSinceLost(unsigned bit, ESL_INT64 now) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return now - (bit == kPrimary ? primary_lost_ : backup_lost_);
}

void KPRegistrationState::PrimaryRegistered(ESL_INT64 now)
{
    std::lock_guard<std::mutex> guard(lock_);
    mask_ |= kPrimary;
    registration_time_ = now;
}

bool KPRegistrationState::BackupRegistered(ESL_INT64 now)
{
    std::lock_guard<std::mutex> guard(lock_);
    const bool alone = mask_ == 0;
    if (alone)
        registration_time_ = now;
    mask_ |= kBackup;
    return alone;
}

bool KPRegistrationState::NoteFailure()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (failure_reported_)
        return false;
    failure_reported_ = true;
    return true;
}

bool KPRegistrationState::NoteFailureIfUnregistered()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (mask_ != 0 || failure_reported_)
        return false;
    failure_reported_ = true;
    return true;
}

bool KPRegistrationState::TakeFailureNote()
{
    std::lock_guard<std::mutex> guard(lock_);
    const bool reported = failure_reported_;
    failure_reported_ = false;
    return reported;
}

} // namespace KP
