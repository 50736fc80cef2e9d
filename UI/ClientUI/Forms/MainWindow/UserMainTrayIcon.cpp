/*
 * Decides what the tray icon shows and what left clicks on it do. UpdateTrayIcon turns a state
 * snapshot into a kind, loads the matching picture, sets the tip for some kinds, and passes the
 * picture on if its bytes differ from the last ones sent. Clicks arrive through the handler's
 * callback: a press starts a timer whose timeout opens the menu, and a double click stops that
 * timer and calls OnOpen.
 */
#include "UserMainTrayIcon.h"

#include "AppNotifications.h"
#include "QVUserGraphicRes.h"
#include "QVUserThemeIcons.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QTimer>

// The enumerators share their numbers with the tray picture constants; reordering the enum breaks
// the build here instead of mixing up pictures.
static_assert(static_cast<int>(TTrayIconKind::ConnectionLost) == TRAY_PICTURE_CONNECTION_LOST);
static_assert(static_cast<int>(TTrayIconKind::Voicemail) == TRAY_PICTURE_VOICEMAIL);
static_assert(static_cast<int>(TTrayIconKind::MissedCalls) == TRAY_PICTURE_MISSED_CALLS);

TTrayIconKind ChooseTrayIcon(bool connected, bool newVoicemail, bool missedCalls, int seconds)
{
    if (!connected)
        return TTrayIconKind::ConnectionLost;
    if (!newVoicemail && !missedCalls)
        return TTrayIconKind::Presence;
    if (seconds % 2 != 0)
        return TTrayIconKind::Presence;
    if (!missedCalls)
        return TTrayIconKind::Voicemail;
    if (!newVoicemail)
        return TTrayIconKind::MissedCalls;
    // Seconds are even here, so the remainder is 0 or 2: second 6 gives voice mail, second 8
    // missed calls. As 60 divides by 4, the rhythm runs on over the minute: 58 voice mail, 59
    // presence, 0 missed calls.
    return seconds % 4 == 2 ? TTrayIconKind::Voicemail : TTrayIconKind::MissedCalls;
}

QString TrayConnectionLostTip(const QString& loginName)
{
    // The login name goes in as the argument, not as part of the pattern, so a percent sign in it
    // is left as it is.
    return QApplication::translate("UserMain", "%1: Trying to restore connection...")
        .arg(QApplication::translate("UserMain", "QVOR User: ") + loginName);
}

QString TrayPresenceTip(const QString& loginName, const QString& presenceText)
{
    return QApplication::translate("UserMain", "QVOR User: ") + loginName + u' ' + presenceText;
}

QByteArray TrayIconImageBytes(const QIcon& icon)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(32, 32)};
    for (const QSize& size : sizes)
    {
        // One common pixel format makes the bytes comparable whatever format the picture had.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // The size goes before the pixels, so that pictures of different shape with the same pixel
        // bytes still differ.
        stream << image.width() << image.height();
        stream.writeRawData(reinterpret_cast<const char*>(image.constBits()), static_cast<int>(image.sizeInBytes()));
    }
    return bytes;
}

int TrayMenuItemWidth(const QFontMetrics& metrics, const QString& caption)
{
    return metrics.horizontalAdvance(caption + QStringLiteral("    ")) + 7;
}

TUserMainTrayIcon::TUserMainTrayIcon(QMenu* trayPopup, std::unique_ptr<ITrayIconBackend> backend, QObject* parent)
    : QObject(parent), FTrayPopupTimer(new QTimer(this))
{
    FTrayPopupTimer->setObjectName(QStringLiteral("TrayPopupTimer"));
    FTrayPopupTimer->setSingleShot(false);
    connect(FTrayPopupTimer, &QTimer::timeout, this, &TUserMainTrayIcon::TrayPopupTimerTimer);
    QIcon mainIcon;
    AssignMainIcon(mainIcon);
    FHandler = std::make_unique<TGenericTrayHandler>(KM_ICONTRAY, trayPopup, mainIcon, std::move(backend));
    FHandler->OnMouseMessage = [this](TGenericTrayHandler*, const QPoint&, UINT mouseMessage, UINT, LRESULT&) {
        TrayMouseMessage(mouseMessage);
    };
}

TUserMainTrayIcon::~TUserMainTrayIcon() = default;

TTrayIconKind TUserMainTrayIcon::UpdateTrayIcon(const TTrayIconState& state)
{
    const TTrayIconKind kind = ChooseTrayIcon(state.Connected, state.NewVoicemailCount > 0,
                                              state.MissedCallsCount > 0, state.Seconds);
    QIcon icon;
    switch (kind)
    {
    case TTrayIconKind::ConnectionLost:
        AssignConnectionLostIcon(icon);
        FHandler->SetTip(TrayConnectionLostTip(state.LoginName));
        break;
    // This kind and the missed calls leave the tip alone, so the last presence or connection tip
    // stays while the icon blinks.
    case TTrayIconKind::Voicemail:
        AssignVoicemailTrayIcon(icon);
        break;
    case TTrayIconKind::MissedCalls:
        AssignMissedCallsTrayIcon(icon);
        break;
    case TTrayIconKind::Presence:
        GetPresenceIcon(state.Presence, icon);
        FHandler->SetTip(TrayPresenceTip(state.LoginName, state.PresenceDisplayText));
        break;
    }
    // The state is recomputed every second; the tray is touched only when
    // the picture changes.
    QByteArray image = TrayIconImageBytes(icon);
    // FLastImage starts empty while the bytes hold at least one size, so the first update is
    // always handed over.
    if (image != FLastImage)
    {
        FHandler->SetIcon(icon);
        FLastImage = std::move(image);
    }
    return kind;
}

void TUserMainTrayIcon::TrayPopupTimerTimer()
{
    // The timer repeats, so without this stop the menu would be opened again after each interval.
    FTrayPopupTimer->stop();
    FHandler->ShowPopupMenu();
}

void TUserMainTrayIcon::TrayMouseMessage(UINT mouseMessage)
{
    // A double click begins with an ordinary press, so the press can only start the wait. If the
    // second click comes in time, its message stops the timer and the menu stays closed. Other
    // mouse messages are ignored here.
    if (mouseMessage == WM_LBUTTONDOWN)
    {
        FTrayPopupTimer->setInterval(QApplication::doubleClickInterval());
        FTrayPopupTimer->start();
    }
    else if (mouseMessage == WM_LBUTTONDBLCLK)
    {
        FTrayPopupTimer->stop();
        if (OnOpen)
            OnOpen();
    }
}
