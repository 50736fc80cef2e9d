#include "QVUserThemeIcons.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

namespace
{
using G = TPictureGroup;

// A picture whose name no theme knows (the PBX's own ideas: parking, wrap-up,
// voice mail's tape sign ...) has a null name and is drawn at build time.
const std::vector<TThemedPicture> Table = {
    // Tool bar, in the order of the picture names.
    {G::Toolbar, 0, "actViewAddressBook", "address book", "x-office-address-book"},
    {G::Toolbar, 1, "actChat", "chat (a conversation of several)", nullptr},
    {G::Toolbar, 2, "actConference", "conference call", "group"},
    {G::Toolbar, 3, "actKill", "disconnect", "call-stop"},
    {G::Toolbar, 4, nullptr, "e-mail", "mail-message-new"},
    {G::Toolbar, 5, "actHoldRetrieve", "hold", "media-playback-pause"},
    {G::Toolbar, 6, "actIM", "instant message", "dialog-messages"},
    {G::Toolbar, 7, "actViewParkingList", "park call", nullptr},
    {G::Toolbar, 8, "actTransferCall", "transfer", nullptr},
    {G::Toolbar, 9, "actVideoCall", "video call", "camera-web"},
    {G::Toolbar, 10, "actViewLogFile", "call log", "view-history"},
    {G::Toolbar, 11, "actVoiceCall", "voice call", "call-start"},
    {G::Toolbar, 12, "actViewVoiceMail", "voice mail", nullptr},

    // Presences by Client_Presence ordinal, then the unknown presence.
    {G::Presence, 0, nullptr, "logged out", "user-offline"},
    {G::Presence, 1, nullptr, "available", "user-available"},
    {G::Presence, 2, nullptr, "not available", "user-away-extended"},
    {G::Presence, 3, nullptr, "busy", "user-busy"},
    {G::Presence, 4, nullptr, "at lunch", nullptr},
    {G::Presence, 5, nullptr, "in a meeting", nullptr},
    {G::Presence, 6, nullptr, "be right back", "user-away"},
    {G::Presence, 7, nullptr, "appear offline", "user-invisible"},
    {G::Presence, 8, nullptr, "wrap-up", nullptr},
    {G::Presence, 9, nullptr, "active (agent)", nullptr},
    {G::Presence, 10, nullptr, "on the phone", nullptr},
    {G::Presence, 11, nullptr, "presence unknown", nullptr},

    // The tray's other states (TTrayIconKind 1 to 3).
    {G::Tray, 1, nullptr, "connection lost", "network-disconnect"},
    {G::Tray, 2, nullptr, "new voice mail", nullptr},
    {G::Tray, 3, nullptr, "missed calls", "call-missed"},

    // Message boxes by TMsgDlgType.
    {G::MessageBox, 0, nullptr, "warning", "dialog-warning"},
    {G::MessageBox, 1, nullptr, "error", "dialog-error"},
    {G::MessageBox, 2, nullptr, "information", "dialog-information"},
    {G::MessageBox, 3, nullptr, "confirmation", "dialog-question"},

    // Menu items of the main window and the tray.
    {G::MenuItem, -1, "actNewInstance", "new instance", "window-new"},
    {G::MenuItem, -1, "actUserPreferences", "preferences", "configure"},
    {G::MenuItem, -1, "actLanguage", "language", "preferences-desktop-locale"},
    {G::MenuItem, -1, "actChangePassword", "change password", "dialog-password"},
    {G::MenuItem, -1, "actChangeRole", "switch role", "system-switch-user"},
    {G::MenuItem, -1, "actFileExit", "exit", "application-exit"},
    {G::MenuItem, -1, "actViewUserDevices", "devices", "phone"},
    {G::MenuItem, -1, "actConnect", "answer", "call-start"},
    {G::MenuItem, -1, "actReject", "reject", "call-stop"},
    {G::MenuItem, -1, "actHold", "hold", "media-playback-pause"},
    {G::MenuItem, -1, "actRetrieve", "retrieve", "media-playback-start"},
    {G::MenuItem, -1, "actDisconnect", "disconnect", "call-stop"},
    {G::MenuItem, -1, "actTransfer", "transfer", "mail-forward"},
    {G::MenuItem, -1, "actEncryption", "encryption", "object-locked"},
    {G::MenuItem, -1, "actTakeSessionNotes", "session notes", "document-edit"},
    {G::MenuItem, -1, "actAddToAddressBook", "add to address book", "contact-new"},
    {G::MenuItem, -1, "actHelpTopics", "help topics", "help-contents"},
    {G::MenuItem, -1, "actWebSite", "web site", "internet-web-browser"},
    {G::MenuItem, -1, "actHelpAbout", "about", "help-about"},
    {G::MenuItem, -1, "actOpen", "open the main window", "window"},
};

// Where icon themes live on this machine, most personal first.
QStringList SystemIconFolders()
{
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("icons"));
    folders << QStringLiteral("/usr/share/icons");
    return folders;
}
} // namespace

const std::vector<TThemedPicture>& ThemedPictures()
{
    return Table;
}

const TThemedPicture* FindThemedPicture(TPictureGroup group, int index)
{
    for (const TThemedPicture& row : Table)
        if (row.Group == group && row.Index == index)
            return &row;
    return nullptr;
}

const TThemedPicture* FindThemedMenuItem(const QString& action)
{
    for (const TThemedPicture& row : Table)
        if (row.Group == TPictureGroup::MenuItem && action == QLatin1String(row.Action))
            return &row;
    return nullptr;
}

void InstallIconThemeFallback()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : SystemIconFolders())
        if (!paths.contains(folder))
            paths << folder;
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    const QString fallback = QString::fromLatin1(FALLBACK_ICON_THEME);
    if (QIcon::fallbackThemeName() != fallback)
        QIcon::setFallbackThemeName(fallback);
    // Without a theme of its own the look-up would not reach the fallback.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(fallback);
}

QIcon ThemeIcon(const char* name)
{
    if (name == nullptr)
        return QIcon();
    return QIcon::fromTheme(QString::fromLatin1(name));
}

QIcon ThemedPictureIcon(TPictureGroup group, int index)
{
    const TThemedPicture* row = FindThemedPicture(group, index);
    return row ? ThemeIcon(row->IconName) : QIcon();
}
