/*
 * Checks how allowed, fixed and selected combine into the active state, and that Assign overwrites
 * a container completely.
 */
#include "UserModeContainer.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

namespace
{
TEST(TUserModeContainer, ARoleIsChosenOnlyWhenAllowedAndAFixedOneStays)
{
    const struct
    {
        // The second row is fixed but not allowed and stays inactive; the last is deselected yet
        // active, because it is fixed.
        bool allowed, fixed, selected, active;
    } cases[] = {
        {false, false, true, false}, {false, true, true, false}, {true, false, true, true},
        {true, false, false, false}, {true, true, false, true},
    };
    for (const auto& c : cases)
    {
        TUserModeContainer mode;
        mode.SetRoleAllowed(1, c.allowed);
        mode.SetRoleFixed(1, c.fixed);
        mode.SetRoleSelected(1, c.selected);
        EXPECT_EQ(mode.IsRoleActive(1), c.active) << c.allowed << c.fixed << c.selected;
    }
}

TEST(TUserModeContainer, AssignCopiesFlagsAndNames)
{
    TUserModeContainer source;
    source.SetRoleAllowed(2, true);
    source.SetRoleSelected(2, true);
    source.SetRoleProfileName(2, "Admins");
    TUserModeContainer copy;
    // Set in the target alone: Assign has to clear it, not merge it.
    copy.SetRoleAllowed(0, true);
    copy.Assign(source);
    EXPECT_FALSE(copy.IsRoleAllowed(0));
    EXPECT_TRUE(copy.IsRoleChosen(2));
    EXPECT_EQ(copy.RoleProfileName(2), "Admins");
    // 3 is the first number past the valid roles.
    EXPECT_THROW(copy.IsRoleActive(3), EAssertionFailed);
}
} // namespace
