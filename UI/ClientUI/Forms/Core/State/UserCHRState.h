#pragma once

// TUserCallHandlingRulesState: whether the user has call-handling rules and
// whether they are active, as the PBX last reported, and the announcement
// that one rule changed. Owned by the client state; user-interface thread
// only.

#include <cstdint>

struct TClient_CHRChanged;

class TUserCallHandlingRulesState final
{
public:
    bool CallHandlingPresent() const { return FCallHandlingPresent; }
    bool CallHandlingActive() const { return FCallHandlingActive; }

    // Stores both and sends KM_CHR_STATUS_CHANGED.
    void OnStatusChanged(bool present, bool active);
    // KM_CHR_CHANGED with a copy of the notice (its "RuleID") as data.
    void OnRuleChanged(const TClient_CHRChanged& changed);

private:
    bool FCallHandlingPresent = false;
    bool FCallHandlingActive = false;
};
