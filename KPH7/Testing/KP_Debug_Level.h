#pragma once

// Raises a debug group's level for a test's lifetime (groups print warnings
// and errors only unless told otherwise), then puts its settings back.

#include "ESL_Debug_Group.h"
#include "KP_Debug_Groups.h"

namespace KP
{

class DebugLevelScope final
{
public:
    explicit DebugLevelScope(DebugGroup group, ESL_INT32 level = 4)
        : group_(GetDebugGroup(group)), saved_(group_->settings())
    {
        ESL_Debug_Settings settings = saved_;
        settings.enabled = true;
        settings.max_level = level;
        group_->set_settings(settings);
    }
    ~DebugLevelScope() { group_->set_settings(saved_); }
    DebugLevelScope(const DebugLevelScope&) = delete;
    DebugLevelScope& operator=(const DebugLevelScope&) = delete;

private:
    ESL_Debug_Group* group_;
    ESL_Debug_Settings saved_;
};

} // namespace KP
