#pragma once

// The engine's debug groups of the foundation library's debug manager, one
// per class or area. Each is a process-wide singleton made on first use
// (ESL_Singleton), so the object manager must run; the debug manager's ini
// file may change its settings. Any thread may ask for a group.

#include "ESL_Debug_Group.h"

namespace KP
{

enum DebugGroup
{
    DG_Timer,
    DG_kp_rtp,
    DG_dtmf,
    DG_rtp_seq,
    DG_rtcp,
    DG_KPH7,
    DG_mikey,
    DG_rtp_mon,
    DG_srtp,
    DG_KoRTP,
    DG_SIP,
    DG_page,
    DG_Ksp,
    DG_IM,
    DG_TFTP,
    DG_audio,
    DG_Hardware,
    DG_ttone,
    DG_shell,
    DG_stun,
    DG_am,
    DG_aec,
    DG_CfgMgr,
    DG_KPH7phone,
    DG_SS,
    DG_HOST,
    DG_UI,
    DG_fw,
    DG_Count
};

// The defaults a group is made with.
struct DebugGroupDefaults
{
    const char* name;
    bool enabled;
    ESL_INT32 max_level;
    ESL_UINT32 print_flags;
};

const DebugGroupDefaults& GetDebugGroupDefaults(DebugGroup group);
ESL_Debug_Group* GetDebugGroup(DebugGroup group);

} // namespace KP
