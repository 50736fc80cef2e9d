#pragma once

// Pictures a user knows from the desktop: the one table from each picture's
// meaning to the freedesktop icon name that carries it (tool-bar actions,
// presences, the tray's states, message-box kinds, menu items), and the
// look-up in the desktop's icon theme with Breeze behind it, so that a
// machine whose desktop has another theme, or none, still finds every name.
// A meaning without a fitting name has none here and keeps the picture the
// art generator draws for it.
//
// InstallIconThemeFallback is called once the application exists (the
// graphic resources do it when they load); the look-ups then work on the
// user-interface thread.

#include <QIcon>
#include <QString>

#include <vector>

enum class TPictureGroup
{
    Toolbar,    // Index: tool-bar picture 0 to 12 in the order of its names
    Presence,   // Index: Client_Presence ordinal, 11 the unknown presence
    Tray,       // Index: a TTrayIconKind other than Presence (those are the presences)
    MessageBox, // Index: TMsgDlgType
    MenuItem    // Action: the main window action's object name
};

// The tray's states in the table: the TTrayIconKind ordinals.
inline constexpr int TRAY_PICTURE_CONNECTION_LOST = 1;
inline constexpr int TRAY_PICTURE_VOICEMAIL = 2;
inline constexpr int TRAY_PICTURE_MISSED_CALLS = 3;

struct TThemedPicture
{
    TPictureGroup Group;
    int Index;            // -1 for menu items
    const char* Action;   // the action's object name, or null
    const char* Meaning;  // what a user reads in the picture
    const char* IconName; // the freedesktop icon name; null: drawn at build time
};

// Every meaning, group by group.
const std::vector<TThemedPicture>& ThemedPictures();

// The row of a meaning; null when the table has none.
const TThemedPicture* FindThemedPicture(TPictureGroup group, int index);
const TThemedPicture* FindThemedMenuItem(const QString& action);

// The theme every name is also looked for in.
inline constexpr const char* FALLBACK_ICON_THEME = "breeze";

// Adds the system's icon folders ($XDG_DATA_HOME and $XDG_DATA_DIRS, then
// /usr/share) to the theme search path, makes Breeze the fallback theme, and
// the theme itself when the platform names none (a bare X session, the
// offscreen platform). Calling it again changes nothing.
void InstallIconThemeFallback();

// The icon of the name in the desktop's theme or the fallback; null when
// neither has it (or name is null).
QIcon ThemeIcon(const char* name);
// The theme icon of a meaning of the table; null when it is drawn or the
// themes lack it.
QIcon ThemedPictureIcon(TPictureGroup group, int index);
