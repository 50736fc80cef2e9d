/*
 * Turns one call into a log line, a run of the notification centre's handlers and a window
 * message, in that order. The log text comes from a table of ids and names, and both the line and
 * the window message go through one replaceable output object. An atomic pointer holds that
 * output, and null in it stands for the built-in default.
 */
#include "AppNotifications.h"

#include "NotificationCenter.h"
#include "Tools.h"

#include "qvplatform/win_debug.h"

#include <atomic>

namespace
{
struct TNameEntry
{
    uint32_t Id;
    const char* Name;
};

// The # operator turns the identifier itself into the text, so a name in the log cannot differ
// from the constant in the code.
#define QV_NAME(id) {id, #id}
// An id without a row here still gets sent; only its log line falls back to the number.
const TNameEntry Names[] = {
    QV_NAME(KM_CLOSE),
    QV_NAME(KM_LOGIN),
    QV_NAME(KM_LOGOUT),
    QV_NAME(KM_FORCED_LOGOUT),
    QV_NAME(KM_USER_DELETED),
    QV_NAME(KM_CONNECTION_LOST),
    QV_NAME(KM_CONNECTION_RESTORED),
    QV_NAME(KM_STATE_LOADED),
    QV_NAME(KM_LOG_CHANGED),
    QV_NAME(KM_BIND_CHANGED),
    QV_NAME(KM_SESSION_CHANGED),
    QV_NAME(KM_USER_PRESENCE_CHANGED),
    QV_NAME(KM_USER_ROLE_CHANGED),
    QV_NAME(KM_ACTIVE_USER_MODE_CHANGED),
    QV_NAME(KM_DEIVCES_CHANGED),
    QV_NAME(KM_USER_PREFERENCES_CHANGED),
    QV_NAME(KM_BUDDY_STATE_CHANGED),
    QV_NAME(KM_PARKING_LIST_CHANGED),
    QV_NAME(KM_CLIENT_PRESENCE_ARRIVED),
    QV_NAME(KM_ACD_GROUP_CHANGED),
    QV_NAME(KM_SERVICES_CHANGED),
    QV_NAME(KM_CHR_CHANGED),
    QV_NAME(KM_CHR_STATUS_CHANGED),
    QV_NAME(KM_AGENT_CALLBACK_CHANGED),
    QV_NAME(KM_QVDIRECTORY_INFO_CHANGED),
    QV_NAME(KM_VM_ALLOWED_STATE_CHANGED),
    QV_NAME(KM_MISSED_CALLS_CHANGED),
    QV_NAME(KM_USER_PROFILES_CHANGED),
    QV_NAME(KM_BOUND_DEV_STATE_CHANGED),
    QV_NAME(KM_ICONTRAY),
    QV_NAME(KM_ENABLE_RESTORE_TIMER),
    QV_NAME(KM_ACROBAT_INSTALL_NOTIFY),
    QV_NAME(KM_ADDRESS_BOOK_CLOSING),
    QV_NAME(KM_ADDRESS_BOOK_OPENED),
    QV_NAME(KM_ADDRESS_BOOK_CHANGED),
    QV_NAME(KM_ADDRESS_BOOK_SAVED),
    QV_NAME(KM_AB_SETTINGS_CHANGED),
    QV_NAME(KM_VM_CLOSING),
    QV_NAME(KM_VM_OPENED),
    QV_NAME(KM_VM_BOX_CHANGED),
    QV_NAME(KM_VM_NEW_VOICEMAIL),
    QV_NAME(KM_LANGUAGE_CHANGED),
    QV_NAME(KM_QV_GROUPS_CHANGED),
    QV_NAME(KM_PRESENCE_ALERTS_CHANGED),
    QV_NAME(KM_AB_IMPORT_PROGRESS),
    QV_NAME(KM_AB_IMPORT_DONE),
    QV_NAME(KM_SOUND_PROGRESS),
    QV_NAME(KM_CAPTURE_PROGRESS),
    QV_NAME(KM_CAPTURE_PEAK),
    QV_NAME(KM_BIND_BY_CALL_NOTIF_RECVD),
    QV_NAME(KM_CALL_NOTES_CHANGED),
    QV_NAME(KMP_SOFT_PHONE_NOTIFICATION),
    QV_NAME(KMP_UPDATE_VM_MSG_INTERFACE),
    QV_NAME(KMP_UPDATE_BUDDY_BOOK),
};
#undef QV_NAME

class TDefaultOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString& channel, int level, const QString& text) override
    {
        // The text goes in with the last arg call, so a percent mark inside it is not taken for a
        // placeholder. The UTF-8 buffer is a temporary that lives until the call returns.
        OutputDebugStringA(QStringLiteral("%1 [%2]: %3\n").arg(channel).arg(level).arg(text).toUtf8().constData());
    }

    void SendToTopLevelWindows(uint32_t id, WPARAM wparam, LPARAM lparam) override
    {
        BroadcastToTopLevelWindows(TMessage{id, wparam, lparam}, true);
    }
};

TDefaultOutput GDefaultOutput;
std::atomic<IUINotificationOutput*> GOutput{nullptr};

IUINotificationOutput& Output()
{
    IUINotificationOutput* output = GOutput.load();
    return output != nullptr ? *output : GDefaultOutput;
}
} // namespace

IUINotificationOutput* SetUINotificationOutput(IUINotificationOutput* output)
{
    // The exchange swaps and reads in one step. Passing the returned pointer back later restores
    // the earlier state, null included.
    return GOutput.exchange(output);
}

QString NotificationName(uint32_t id)
{
    for (const TNameEntry& entry : Names)
        if (entry.Id == id)
            return QString::fromLatin1(entry.Name);
    // The id prints as a signed number: 0x8009 has no row and gives "Notification 32777", while
    // 0xFFFFFFFF gives "Notification -1".
    return QStringLiteral("Notification %1").arg(static_cast<int32_t>(id));
}

QString NotificationLogText(uint32_t id, WPARAM wparam, LPARAM lparam)
{
    return QStringLiteral("%1(%2, %3)").arg(NotificationName(id)).arg(static_cast<int64_t>(wparam)).arg(lparam);
}

void UI_Notification(uint32_t id, WPARAM wparam, LPARAM lparam)
{
    // Fetched once, so the log line and the window message use the same output even if a handler
    // installs another one meanwhile. The old output must therefore live until this call returns.
    IUINotificationOutput& output = Output();
    output.DebugPrint(QStringLiteral("ui_notify"), 2, NotificationLogText(id, wparam, lparam));
    TSingleton::Create<TNotificationCenter>().Post(id, static_cast<intptr_t>(wparam),
                                                   reinterpret_cast<void*>(lparam));
    // Comes after the handlers, so windows see whatever state the handlers have already updated.
    output.SendToTopLevelWindows(id, wparam, lparam);
}

void NotifyAddressBookChanged(const void* form)
{
    // The pointer travels only as a number and is not dereferenced here; null arrives as 0.
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, static_cast<LPARAM>(reinterpret_cast<intptr_t>(form)));
}
