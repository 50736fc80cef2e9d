#pragma once

// The application notifications (KM_ ids, WM_APP-based, and three private
// KMP_ ids) and UI_Notification, the one broadcast of a notification: log
// line on "ui_notify", the notification centre's handlers, then a
// synchronous window message to every top-level window of the process.

#include "qvplatform/win_types.h"

#include <QString>

#include <cstdint>

constexpr uint32_t KM_CLOSE = 0x8001;
constexpr uint32_t KM_LOGIN = 0x8002;
constexpr uint32_t KM_LOGOUT = 0x8003;
constexpr uint32_t KM_FORCED_LOGOUT = 0x8004;
constexpr uint32_t KM_USER_DELETED = 0x8005;
constexpr uint32_t KM_CONNECTION_LOST = 0x8006;
constexpr uint32_t KM_CONNECTION_RESTORED = 0x8007;
constexpr uint32_t KM_STATE_LOADED = 0x8008;
constexpr uint32_t KM_LOG_CHANGED = 0x800B;
constexpr uint32_t KM_BIND_CHANGED = 0x800C;
constexpr uint32_t KM_SESSION_CHANGED = 0x800D;
constexpr uint32_t KM_USER_PRESENCE_CHANGED = 0x800E;
constexpr uint32_t KM_USER_ROLE_CHANGED = 0x800F;
constexpr uint32_t KM_ACTIVE_USER_MODE_CHANGED = 0x8010;
constexpr uint32_t KM_DEIVCES_CHANGED = 0x8011;
constexpr uint32_t KM_USER_PREFERENCES_CHANGED = 0x8012;
constexpr uint32_t KM_BUDDY_STATE_CHANGED = 0x8013;
constexpr uint32_t KM_PARKING_LIST_CHANGED = 0x8014;
constexpr uint32_t KM_CLIENT_PRESENCE_ARRIVED = 0x8015;
constexpr uint32_t KM_ACD_GROUP_CHANGED = 0x8016;
constexpr uint32_t KM_SERVICES_CHANGED = 0x8017;
constexpr uint32_t KM_CHR_CHANGED = 0x8018;
constexpr uint32_t KM_CHR_STATUS_CHANGED = 0x8019;
constexpr uint32_t KM_AGENT_CALLBACK_CHANGED = 0x801A;
constexpr uint32_t KM_QVDIRECTORY_INFO_CHANGED = 0x801B;
constexpr uint32_t KM_VM_ALLOWED_STATE_CHANGED = 0x801C;
constexpr uint32_t KM_MISSED_CALLS_CHANGED = 0x801D;
constexpr uint32_t KM_USER_PROFILES_CHANGED = 0x801E;
constexpr uint32_t KM_BOUND_DEV_STATE_CHANGED = 0x801F;
constexpr uint32_t KM_ICONTRAY = 0x8023;
constexpr uint32_t KM_ENABLE_RESTORE_TIMER = 0x8024;
constexpr uint32_t KM_ACROBAT_INSTALL_NOTIFY = 0x8025;
constexpr uint32_t KM_ADDRESS_BOOK_CLOSING = 0x8028;
constexpr uint32_t KM_ADDRESS_BOOK_OPENED = 0x8029;
constexpr uint32_t KM_ADDRESS_BOOK_CHANGED = 0x802A;
constexpr uint32_t KM_ADDRESS_BOOK_SAVED = 0x802B;
constexpr uint32_t KM_AB_SETTINGS_CHANGED = 0x802C;
constexpr uint32_t KM_VM_CLOSING = 0x8032;
constexpr uint32_t KM_VM_OPENED = 0x8033;
constexpr uint32_t KM_VM_BOX_CHANGED = 0x8034;
constexpr uint32_t KM_VM_NEW_VOICEMAIL = 0x8035;
constexpr uint32_t KM_LANGUAGE_CHANGED = 0x803C;
constexpr uint32_t KM_QV_GROUPS_CHANGED = 0x8046;
constexpr uint32_t KM_PRESENCE_ALERTS_CHANGED = 0x8047;
constexpr uint32_t KM_AB_IMPORT_PROGRESS = 0x8064;
constexpr uint32_t KM_AB_IMPORT_DONE = 0x8065;
constexpr uint32_t KM_SOUND_PROGRESS = 0x806E;
constexpr uint32_t KM_CAPTURE_PROGRESS = 0x806F;
constexpr uint32_t KM_CAPTURE_PEAK = 0x8070;
constexpr uint32_t KM_BIND_BY_CALL_NOTIF_RECVD = 0x8071;
constexpr uint32_t KM_CALL_NOTES_CHANGED = 0x8072;
constexpr uint32_t KMP_SOFT_PHONE_NOTIFICATION = 0x9388;
constexpr uint32_t KMP_UPDATE_VM_MSG_INTERFACE = 0x9389;
constexpr uint32_t KMP_UPDATE_BUDDY_BOOK = 0x938A;

// Where UI_Notification writes its log line and sends its window message.
// The default writes the line to the debugger output and sends through
// BroadcastToTopLevelWindows; start-up installs one that logs through the
// client library, tests a recording one. Called on the user-interface
// thread.
class IUINotificationOutput
{
public:
    virtual void DebugPrint(const QString& channel, int level, const QString& text) = 0;
    // Synchronous: returns after every window has handled the message.
    virtual void SendToTopLevelWindows(uint32_t id, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IUINotificationOutput() = default;
};

// Installs the output (null restores the default) and returns the previous
// one (null when it was the default). The output must outlive its use.
IUINotificationOutput* SetUINotificationOutput(IUINotificationOutput* output);

// The name of the table ("KM_LOGIN"), or "Notification %d" with the id.
QString NotificationName(uint32_t id);
// The log line: "%s(%d, %d)" of the name, wparam and lparam as signed numbers.
QString NotificationLogText(uint32_t id, WPARAM wparam, LPARAM lparam);

// User-interface thread only; needs the singleton registry. Logs, runs the
// centre's handlers (a raising handler's exception reaches the caller and
// no window gets the message), then sends to every top-level window.
void UI_Notification(uint32_t id, WPARAM wparam = 0, LPARAM lparam = 0);

// KM_ADDRESS_BOOK_CHANGED with the window that made the change (or null).
void NotifyAddressBookChanged(const void* form);
