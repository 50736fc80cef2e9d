#pragma once

// The main window's tray icon: which picture and tip the tray shows (the
// presence, or blinking with new voice mail and missed calls, or the lost
// connection), handed to the tray only when the picture really changes, and
// what clicks on it do (a single click opens the tray menu once the
// double-click time has passed, a double click opens the main window).
//
// The main window owns one TUserMainTrayIcon, made in its creation with the
// tray popup menu, and calls UpdateTrayIcon each second while connected and
// on voice-mail and presence changes. The object owns the tray handler and
// TrayPopupTimer. User-interface thread only.

#include "GenericTrayHandler.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFontMetrics;
class QMenu;
class QTimer;

enum class TTrayIconKind
{
    Presence,
    ConnectionLost,
    Voicemail,
    MissedCalls
};

// The picture for the seconds of the local time: the lost connection when
// not connected; with news, the presence at odd seconds and at even ones
// the voice mail or the missed calls (with both, voice mail when the
// seconds leave 2 divided by 4, missed calls when they leave 0).
TTrayIconKind ChooseTrayIcon(bool connected, bool newVoicemail, bool missedCalls, int seconds);

// "QVOR User: " + login + ": Trying to restore connection...".
QString TrayConnectionLostTip(const QString& loginName);
// "QVOR User: " + login + " " + the presence's display text.
QString TrayPresenceTip(const QString& loginName, const QString& presenceText);

// The bytes of the icon's pictures (every size it has, else 16 and 32
// pixels), so two icons with the same pictures compare equal.
QByteArray TrayIconImageBytes(const QIcon& icon);

// The owner-drawn tray menu item's width: the caption followed by four
// blanks, plus 7 pixels.
int TrayMenuItemWidth(const QFontMetrics& metrics, const QString& caption);

// What UpdateTrayIcon looks at; the main window gathers it.
struct TTrayIconState
{
    bool Connected = false;
    QString LoginName;
    int NewVoicemailCount = 0;
    int MissedCallsCount = 0;
    // The current presence (Client_Presence ordinal) and its display text.
    int Presence = 0;
    QString PresenceDisplayText;
    // Seconds of the local time (0..59).
    int Seconds = 0;
};

class TUserMainTrayIcon final : public QObject
{
public:
    // Adds the tray icon with the application icon and the tray menu
    // (referenced, may be null); the callback message is KM_ICONTRAY.
    TUserMainTrayIcon(QMenu* trayPopup, std::unique_ptr<ITrayIconBackend> backend, QObject* parent = nullptr);
    ~TUserMainTrayIcon() override;

    TUserMainTrayIcon(const TUserMainTrayIcon&) = delete;
    TUserMainTrayIcon& operator=(const TUserMainTrayIcon&) = delete;

    // Chooses the picture and tip; the tray gets the picture only when its
    // bytes differ from the last one handed over. Returns the choice.
    TTrayIconKind UpdateTrayIcon(const TTrayIconState& state);

    // The main window's actOpen (show the main window).
    std::function<void()> OnOpen;

    TGenericTrayHandler& Handler() { return *FHandler; }
    // TrayPopupTimer: started by a single click with the double-click time.
    QTimer* TrayPopupTimer() const { return FTrayPopupTimer; }
    // The timer's handler: stops it and opens the tray menu at the cursor.
    void TrayPopupTimerTimer();

private:
    void TrayMouseMessage(UINT mouseMessage);

    std::unique_ptr<TGenericTrayHandler> FHandler;
    QTimer* FTrayPopupTimer;
    QByteArray FLastImage;
};
