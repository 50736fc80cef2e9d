#include "UserSoundsManager.h"

void TUserSoundsManager::Add(TUserSoundsConditionPtr condition)
{
    if (!condition)
        return;
    TSingletonLockGuard lock(*this);
    if (!condition->GetSound().Active)
        return;
    for (size_t i = FConditions.size(); i-- > 0;)
    {
        if (!FConditions[i]->SameCondition(*condition))
            continue;
        if (!FConditions[i]->ReplacesExisting(*condition))
            return;
        FConditions.erase(FConditions.begin() + static_cast<std::ptrdiff_t>(i));
    }
    condition->Play();
    if (!condition->IsFinished())
        FConditions.push_back(std::move(condition));
}

void TUserSoundsManager::Tick()
{
    TSingletonLockGuard lock(*this);
    for (size_t i = FConditions.size(); i-- > 0;)
    {
        IUserSoundsCondition& condition = *FConditions[i];
        if (condition.IsDue())
            condition.Play();
        if (condition.IsFinished())
            FConditions.erase(FConditions.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TUserSoundsManager::Remove(TUserSoundsConditionPtr pattern)
{
    if (!pattern)
        return;
    TSingletonLockGuard lock(*this);
    for (size_t i = FConditions.size(); i-- > 0;)
        if (FConditions[i]->SameCondition(*pattern))
            FConditions.erase(FConditions.begin() + static_cast<std::ptrdiff_t>(i));
}

int TUserSoundsManager::Count()
{
    TSingletonLockGuard lock(*this);
    return static_cast<int>(FConditions.size());
}

void TUserSoundsManager::Done()
{
    FConditions.clear();
    TThreadSafeSingleton::Done();
}
