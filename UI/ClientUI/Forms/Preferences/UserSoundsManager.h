#pragma once

// The sounds manager: the list of sound conditions that wait to repeat.
// Add plays a condition at once unless its sound is off or an equal listed
// one refuses to give way, and keeps it while it repeats; Tick, once a
// second from the main window, plays what is due and drops what is over;
// Remove drops every listed condition equal to a pattern.
//
// Threads: any; every operation runs under the singleton's own lock, and
// with it the conditions' checks and their playing.

#include "INeighbourPreferences.h"
#include "Singleton.h"

#include <vector>

class TUserSoundsManager final : public TThreadSafeSingleton
{
public:
    static TUserSoundsManager& Instance() { return Create<TUserSoundsManager>(); }

    void Add(TUserSoundsConditionPtr condition);
    void Tick();
    void Remove(TUserSoundsConditionPtr pattern);
    // How many conditions wait.
    int Count();

private:
    friend class TSingleton;
    TUserSoundsManager() = default;
    void Done() override;

    std::vector<TUserSoundsConditionPtr> FConditions;
};
