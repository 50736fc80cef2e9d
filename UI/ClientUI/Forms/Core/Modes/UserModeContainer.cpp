/*
 * Keeps three flags and a profile name per role and derives from them whether a role is in effect.
 * Access by role number goes through one range check before it indexes the arrays. Setting allowed
 * or fixed leaves the chosen flag as it was, while IsRoleActive combines the current flags at each
 * call.
 */
#include "UserModeContainer.h"

#include "AssertionFailed.h"
#include "UserMode.h"

namespace
{
constexpr const char* UserModeContainerModule = "UserModeContainer";

int CheckedRole(int role)
{
    QV_ASSERT(role >= 0 && role < TUserModeContainer::RoleCount, UserModeContainerModule);
    return role;
}
} // namespace

bool TUserModeContainer::IsRoleAllowed(int role) const
{
    return FAllowed[CheckedRole(role)];
}

bool TUserModeContainer::IsRoleFixed(int role) const
{
    return FFixed[CheckedRole(role)];
}

bool TUserModeContainer::IsRoleChosen(int role) const
{
    return FChosen[CheckedRole(role)];
}

QString TUserModeContainer::RoleProfileName(int role) const
{
    return FProfileNames[CheckedRole(role)];
}

void TUserModeContainer::SetRoleAllowed(int role, bool allowed)
{
    FAllowed[CheckedRole(role)] = allowed;
}

void TUserModeContainer::SetRoleFixed(int role, bool fixed)
{
    FFixed[CheckedRole(role)] = fixed;
}

void TUserModeContainer::SetRoleProfileName(int role, const QString& name)
{
    FProfileNames[CheckedRole(role)] = name;
}

bool TUserModeContainer::IsRoleActive(int role) const
{
    const int r = CheckedRole(role);
    return (FChosen[r] || FFixed[r]) && FAllowed[r];
}

void TUserModeContainer::SetRoleSelected(int role, bool value)
{
    const int r = CheckedRole(role);
    // Allowed and fixed with value false still gives true; not allowed with value true gives
    // false.
    FChosen[r] = (value || FFixed[r]) && FAllowed[r];
}

void TUserModeContainer::Assign(const TUserModeContainer& other)
{
    if (&other == this)
        return;
    for (int r = 0; r < RoleCount; ++r)
    {
        FAllowed[r] = other.FAllowed[r];
        FFixed[r] = other.FFixed[r];
        FChosen[r] = other.FChosen[r];
        FProfileNames[r] = other.FProfileNames[r];
    }
}

TUserModeContainer UserModeContainerOf(const TUserMode& mode)
{
    TUserModeContainer result;
    // Binds to the base part of the mode, so the roles are copied and the groups are not.
    result.Assign(mode);
    return result;
}
