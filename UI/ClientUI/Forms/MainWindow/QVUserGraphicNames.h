#pragma once

// The resource names of the program's pictures, icons and cursors: the one
// table the graphic buffer looks pictures up by and the build-time art
// generator draws them from. Patterns: "%d" the set or picture number, the
// last "%s" the form letter ("A" alpha, "R" plain, "I" icon). Header only,
// constants only.

namespace QVUserGraphicNames
{
// Presence sets: presences 0 to 10, then the unknown presence.
inline constexpr const char* PresencePattern = "ID_PRESENCE_%d_%d_%s";
inline constexpr const char* PresenceUnknownPattern = "ID_PRESENCE_%d_NA_%s";
inline constexpr int PresenceCount = 11;
// String table: the number of presence sets, then the display names of sets
// 0, 1, ... from PresenceSetNamesString on.
inline constexpr int PresenceSetCountString = 4096;
inline constexpr int PresenceSetNamesString = 4097;

inline constexpr const char* PresenceAlertPatterns[] = {"ID_ALERTSIGN_%s"};

// Session commands: command pictures 0 to 4, each normal and hot; then the
// session types, media "C" and "V", each without and with "E", normal and
// "_SMALL". The first "%d" is the set number, always 0.
inline constexpr const char* SessionCommandPattern = "ID_SESSION_%d_%d_%s";
inline constexpr const char* SessionCommandHotPattern = "ID_SESSION_%d_%d_%s_H";
inline constexpr const char* SessionTypePattern = "ID_SESSION_%d_%s%s_%s";
inline constexpr const char* SessionTypeSmallPattern = "ID_SESSION_%d_%s%s_SMALL_%s";
inline constexpr int SessionCommandPictureCount = 5;
inline constexpr const char* SessionMedia[] = {"C", "V"};
inline constexpr const char* SessionEncrypted[] = {"", "E"};

inline constexpr const char* VoicemailPatterns[] = {
    "ID_VM_VM_24x24_%s",    "ID_VM_VM_20x20_%s",  "ID_VM_PRIVATE_%s", "ID_VM_URGENT_%s", "ID_VM_PRIVATE_G_%s",
    "ID_VM_URGENT_G_%s", "ID_VM_NOTES_%s", "ID_VM_SETUP_%s",   "ID_VM_VOLUME_%s"};

inline constexpr const char* DevicePatterns[] = {"ID_ACTIVE_%s", "ID_INACTIVE_%s", "ID_REMOVE_USER_%s",
                                                 "ID_REMOVE_USER_%s_H"};

inline constexpr const char* CallHandlingRulePatterns[] = {"ID_CHR_ACTIVE_%s", "ID_CHR_ACTIVE_%s_H",
                                                           "ID_CHR_INACTIVE_%s", "ID_CHR_INACTIVE_%s_H"};

inline constexpr const char* AgentCallbackPatterns[] = {"ID_AGENTCALLBACK_EVEN_%s", "ID_AGENTCALLBACK_ODD_%s"};

inline constexpr const char* CallLogPatterns[] = {
    "ID_CALLLOG_BLUEARR_%s",    "ID_CALLLOG_GREENARR_%s", "ID_CALLLOG_VIOLETARR_%s", "ID_CALLLOG_CHAT_%s",
    "ID_CALLLOG_CONFERENCE_%s", "ID_CALLLOG_VIDEO_%s",    "ID_CALLLOG_VOICE_%s"};

// Tool bar: the first "%s" is empty (enabled, pictures 0 to 12) or
// ToolbarDisabledSuffix (disabled, pictures 13 to 25).
inline constexpr const char* ToolbarPatterns[] = {
    "ID_TB_ADDRESS_BOOK%s_%s", "ID_TB_CHAT%s_%s",        "ID_TB_CONF_CALL%s_%s",      "ID_TB_DISCONNECT%s_%s",
    "ID_TB_EMAIL%s_%s",        "ID_TB_HOLD%s_%s",        "ID_TB_INSTANT_MSG%s_%s",    "ID_TB_PARK_CALL%s_%s",
    "ID_TB_TRANSFER%s_%s",     "ID_TB_VIDEO_CALL%s_%s",  "ID_TB_VIEW_CALL_LOG%s_%s",  "ID_TB_VOICE_CALL%s_%s",
    "ID_TB_VOICE_MAIL%s_%s"};
inline constexpr const char* ToolbarDisabledSuffix = "_DIS";

inline constexpr const char* PhoneFunctionPatterns[] = {"ID_B_DTMF_%s",    "ID_B_FUNC_%s",    "ID_B_FUNC_LAMP_%s",
                                                        "ID_B_CONF_%s",    "ID_B_DND_OFF_%s", "ID_B_DND_ON_%s",
                                                        "ID_B_MUTE_OFF_%s", "ID_B_MUTE_ON_%s"};

// Appended to the name of an "A" picture or an icon: the same picture at
// twice the size, for screens of a device pixel ratio above 1.
inline constexpr const char* HighResolutionSuffix = "@2x";

// Single resources.
inline constexpr const char* MainIconName = "0000MAINICON";
inline constexpr const char* TrayConnectionLostIconName = "ID_TRAY_CONNECTION_LOST";
inline constexpr const char* TrayVoicemailIconName = "ID_TRAY_VM_NOTIFY";
inline constexpr const char* TrayMissedCallsIconName = "ID_TRAY_MISSED_CALLS";
inline constexpr const char* DragMoveCursorName = "ID_DRAG_MOVE_CURSOR";
inline constexpr const char* DragCopyCursorName = "ID_DRAG_COPY_CURSOR";
inline constexpr const char* LogoName = "ID_KOVRIN_LEAF";           // RC_DATA: a recorded picture
inline constexpr const char* PeakGradientName = "ID_PEAK_GRADIENT_A"; // RC_DATA: 200 by 20
inline constexpr int PeakGradientWidth = 200;
inline constexpr int PeakGradientHeight = 20;
} // namespace QVUserGraphicNames
