/*
 * Turns a group number into a debug group that exists once per process. A table holds one function
 * pointer per number; each function makes its own singleton type on the first call, from the row
 * of defaults with the same index, and returns that same group afterwards.
 */
#include "KP_Debug_Groups.h"

#include <array>
#include <utility>

#include "ESL_Assert.h"
#include "ESL_Singleton.h"

namespace KP
{
namespace
{

// TID, MS_TIME and GNAME: thread, time with milliseconds and group name.
constexpr ESL_UINT32 Full = ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_MS_TIME | ESL_DEBUG_PRINT_GNAME;
constexpr ESL_UINT32 Time = ESL_DEBUG_PRINT_MS_TIME;

// Rows are found by position, so they must stay in the order of the DebugGroup enum: DG_audio is
// 15 and reads the sixteenth row. A missing row would still compile and leave a null name at the
// end.
const DebugGroupDefaults defaults[DG_Count] = {
    {"Timer", true, 1, Full},    {"kp_rtp", true, 1, Full},    {"dtmf", true, 1, Full},
    {"rtp_seq", true, 1, Full},  {"rtcp", true, 1, Full},      {"KPH7", true, 1, Full},
    {"mikey", true, 1, Full},    {"rtp_mon", true, 1, Full},   {"srtp", true, 1, Full},
    {"KoRTP", true, 1, Full},    {"SIP", true, 1, Full},       {"page", true, 1, Full},
    {"Ksp", true, 1, Full},      {"IM", true, 1, Full},        {"TFTP", true, 1, Full},
    {"audio", true, 2, Time},    {"Hardware", true, 1, Full},  {"ttone", true, 1, Time},
    {"shell", true, 1, Full},    {"stun", true, 1, Full},      {"am", true, 1, Time},
    {"aec", true, 1, Time},      {"CfgMgr", true, 1, Full},    {"KPH7phone", true, 1, Full},
    {"SS", true, 1, Full},       {"HOST", true, 1, Full},      {"UI", true, 1, Full},
    {"fw", true, 1, Full},
};

// One singleton type per group.
template <int Index> struct EngineDebugGroup
{
    EngineDebugGroup()
        : group(defaults[Index].name, defaults[Index].enabled, defaults[Index].max_level,
                defaults[Index].print_flags)
    {
    }
    ESL_Debug_Group group;
};

template <int Index> ESL_Debug_Group* group_instance()
{
    return &ESL_Singleton<EngineDebugGroup<Index>>::instance()->group;
}

// Expands the indices 0 to DG_Count - 1 into function addresses, so that a group number known only
// at run time can choose a template instance.
template <int... Index>
constexpr auto make_table(std::integer_sequence<int, Index...>)
{
    return std::array<ESL_Debug_Group* (*)(), sizeof...(Index)>{&group_instance<Index>...};
}

} // namespace

const DebugGroupDefaults& GetDebugGroupDefaults(DebugGroup group)
{
    ESL_ASSERT_MEM(group >= 0 && group < DG_Count);
    return defaults[group];
}

ESL_Debug_Group* GetDebugGroup(DebugGroup group)
{
    // Built at compile time; no group is made until its entry is called.
    static constexpr auto table = make_table(std::make_integer_sequence<int, DG_Count>());
    ESL_ASSERT_MEM(group >= 0 && group < DG_Count);
    return table[group]();
}

} // namespace KP
