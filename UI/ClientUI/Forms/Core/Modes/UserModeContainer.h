#pragma once

// TUserModeContainer: per role (0 user, 1 operator/agent, 2 administrator)
// whether the user's profile allows it, whether it is always on when
// allowed, whether the user chose it, and the name of the profile that
// grants it. The default-mode preferences keep one of their own.
//
// A role outside 0..2 raises EAssertionFailed. User-interface thread only.

#include <QString>

class TUserMode;

class TUserModeContainer
{
public:
    static constexpr int RoleCount = 3;

    bool IsRoleAllowed(int role) const;
    bool IsRoleFixed(int role) const;
    bool IsRoleChosen(int role) const;
    QString RoleProfileName(int role) const;
    void SetRoleAllowed(int role, bool allowed);
    void SetRoleFixed(int role, bool fixed);
    void SetRoleProfileName(int role, const QString& name);

    // (chosen or fixed) and allowed.
    bool IsRoleActive(int role) const;
    // chosen := (value or fixed) and allowed: a role the profile does not
    // grant cannot be chosen, and a fixed one stays chosen.
    void SetRoleSelected(int role, bool value);

    // All nine flags and the three names.
    void Assign(const TUserModeContainer& other);

private:
    bool FAllowed[RoleCount] = {false, false, false};
    bool FFixed[RoleCount] = {false, false, false};
    bool FChosen[RoleCount] = {false, false, false};
    QString FProfileNames[RoleCount];
};

// A copy of the role container of the client state's user mode.
TUserModeContainer UserModeContainerOf(const TUserMode& mode);
