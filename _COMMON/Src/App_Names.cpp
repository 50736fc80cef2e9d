/*
 * Turns application and board type numbers into short names, and a board name back into its
 * number. Both tables are indexed by the enum value, so their order must follow the enums, and the
 * number-to-name lookups check the range before they touch a table. The reverse lookup scans the
 * same board table.
 */
#include "App_Names.h"

#include "ESL_Assert.h"

#include <strings.h>

namespace
{
// A new type needs its name at the position of its enum value; a name missing at the end leaves a
// null pointer, not a compile error.
const char* const app_names[AT_TOTAL] = {
    "SC",           "TDM",          "IpSwitch",      "IpTel",         "DSP",
    "VoiceService", "WebServer",    "RTP",           "URM",           "CallControl",
    "DataManager",  "Sample",       "CAS",           "Sample_Client", "Sample_Srv",
    "Provisioning", "Phone",        "FileManager",   "Streamer",      "SIPApp",
    "ClientGate",   "DCX",          "VoiceMail",     "SIPTest",       "CASTest",
    "ISDN",         "ISDNTest",     "UpdateAgent",   "KPH7",          "TDM_DSP",
    "LogServer",    "BackupDaemon", "CallFeatures",  "VoiceMailDB",   "QvUpdate",
    "AdminUI",      "QVOR",         "SWR",           "CDR",           "MCC",
    "QvGate",       "Watchdog",     "SWRProxy",      "QVCallQV",      "Outbound",
    "ACD",          "FaxManager",   "TTS"};

const char* const board_names[BT_TOTAL] = {"SC", "TDM", "IpSwitch", "IpTel", "DSP", "FXS", "FXO"};
} // namespace

const char* app_type_name(t_app_type app_type)
{
    // A value from the peer may be anything: never index outside the table.
    ESL_ASSERT(app_type >= 0 && app_type < AT_TOTAL);
    return app_type >= 0 && app_type < AT_TOTAL ? app_names[app_type] : "?";
}

const char* board_type_name(t_board_type b_type)
{
    ESL_ASSERT(b_type >= 0 && b_type < BT_TOTAL);
    return b_type >= 0 && b_type < BT_TOTAL ? board_names[b_type] : "?";
}

bool board_type_from_name(t_board_type& out, const char* text)
{
    if (text == nullptr)
        return false;
    for (int i = 0; i < BT_TOTAL; ++i)
    {
        // "fxs" matches at index 5, so out becomes the board type of value 5.
        if (strcasecmp(board_names[i], text) == 0)
        {
            out = static_cast<t_board_type>(i);
            return true;
        }
    }
    return false;
}
