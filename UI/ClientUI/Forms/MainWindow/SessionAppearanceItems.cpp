#include "SessionAppearanceItems.h"

#include "DrawTools.h"
#include "INeighbourCalls.h"
#include "ISessionsFrameList.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "SessionAppearance.h"
#include "SessionAreaEnvironment.h"
#include "UserNotification.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace
{
constexpr TSessionCmdSet DisconnectCommands = SessionCmdBit(Reject) | SessionCmdBit(Disc) | SessionCmdBit(SendToVM);

// The left edge of the texts under and beside the type picture.
int TextLeft(const TSessionAppearance& row, int unit)
{
    return 2 * (unit / 3) + (row.ShowType() ? 3 * unit : 0);
}

// Restores the painter's font and pen when a part changed them.
class TPainterFontSaver final
{
public:
    explicit TPainterFontSaver(QPainter* dc) : FDc(dc), FFont(dc->font()), FPen(dc->pen()) {}
    ~TPainterFontSaver()
    {
        FDc->setFont(FFont);
        FDc->setPen(FPen);
    }
    TPainterFontSaver(const TPainterFontSaver&) = delete;
    TPainterFontSaver& operator=(const TPainterFontSaver&) = delete;

private:
    QPainter* FDc;
    QFont FFont;
    QPen FPen;
};
} // namespace

ISession& TGenericSessionAppearanceItem::Session() const
{
    return *FRow.Session();
}

// ---- pictures and texts -----------------------------------------------------------------

void TSessionTypeImageItem::Layout(const QRect& rowRect, int unit)
{
    SetVisible(true);
    SetEnabled(true);
    const int h = rowRect.height();
    if (Row().ShowType())
    {
        SetBounds(RectLTRB(0, 0, 3 * unit, h));
        return;
    }
    const QImage* image = GetImage(false);
    const int width = image != nullptr ? image->width() : 0;
    const int height = image != nullptr ? image->height() : 0;
    SetBounds(RectLTRB(0, h - height, width + (3 * unit) / 5, h));
}

const QImage* TSessionTypeImageItem::GetImage(bool) const
{
    return GetSessionTypeImage(Media(), Session().EncryptionState() == 1, !Row().ShowType());
}

void TSessionUserNameItem::Layout(const QRect& rowRect, int unit)
{
    const int d = unit / 3;
    SetVisible(true);
    SetEnabled(true);
    SetBounds(RectLTRB(TextLeft(Row(), unit), d, rowRect.width() - (Row().ShowCtrl() ? 6 * unit : 3 * unit),
                       unit + d));
}

void TSessionUserNameItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    const TPainterFontSaver saver(dc);
    if (Session().IsConnected())
        dc->setFont(LogFontToQFont(SessionBoldFont));
    DrawTextInRect(dc, Session().DisplayName(), Bounds().translated(rowOrigin), TEXT_ALIGN_LEFT);
}

void TSessionStateItem::Layout(const QRect& rowRect, int unit)
{
    const int d = unit / 3;
    const ISession& session = Session();
    SetVisible(!session.IsConnected() || session.EncryptionState() == 1);
    SetEnabled(true);
    if (!Visible())
        return;
    const bool showCtrl = Row().ShowCtrl();
    SetBounds(RectLTRB(unit + 2 * d + (Row().ShowType() ? 3 * unit : 2 * d), unit + 2 * d,
                       rowRect.width() - (showCtrl ? 5 * unit : 2 * d), 2 * unit + 2 * d));
}

QString TSessionStateItem::Text() const
{
    const ISession& session = Session();
    if (!session.IsConnected())
        return session.StateText();
    if (session.EncryptionState() == 1)
        return session.EncryptionInfo().left(6) + QStringLiteral("...");
    return QString();
}

void TSessionStateItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    DrawTextInRect(dc, Text(), Bounds().translated(rowOrigin), TEXT_ALIGN_LEFT);
}

QString TSessionStateItem::GetHint() const
{
    const ISession& session = Session();
    if (session.IsConnected() && session.EncryptionState() == 1)
        return session.EncryptionInfo();
    return QString();
}

void TSessionOrphanedItem::Layout(const QRect& rowRect, int unit)
{
    const int d = unit / 3;
    SetVisible(Row().Orphaned());
    SetEnabled(true);
    if (!Visible())
        return;
    SetBounds(RectLTRB(TextLeft(Row(), unit), 2 * unit + 3 * d,
                       rowRect.width() - (Row().ShowCtrl() ? 5 * unit : 2 * d), 3 * (unit + d)));
}

void TSessionOrphanedItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    const TPainterFontSaver saver(dc);
    dc->setPen(OrphanedSessionTextColor);
    DrawTextInRect(dc, Row().Environment().Calls().GetServiceName(Session().GroupId()),
                   Bounds().translated(rowOrigin), TEXT_ALIGN_LEFT);
}

void TSessionDurationItem::Layout(const QRect& rowRect, int unit)
{
    const int d = unit / 3;
    SetVisible(Session().IsActive());
    SetEnabled(true);
    if (!Visible())
        return;
    SetBounds(RectLTRB(d + 3 * unit, d, rowRect.width() - (Row().ShowCtrl() ? 3 * unit : 2 * d), unit + d));
}

QString TSessionDurationItem::Text() const
{
    return IQVORDateTimeFormatter().TimeSpanToStr(Session().StartTime(), Row().Environment().Now());
}

void TSessionDurationItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    DrawTextInRect(dc, Text(), Bounds().translated(rowOrigin), TEXT_ALIGN_RIGHT);
}

// ---- command buttons ----------------------------------------------------------------------

bool TGenericSessionActivity::CommandAvailable() const
{
    const ISession& session = Session();
    const TSessionCmd command = GetCommand();
    return Row().ShowCtrl() && SessionCmdIn(command, session.ShownCommands()) &&
           SessionCmdIn(command, session.EnabledCommands());
}

void TGenericSessionActivity::Layout(const QRect&, int)
{
    const bool available = CommandAvailable();
    SetVisible(available);
    SetEnabled(available);
}

const QImage* TGenericSessionActivity::GetImage(bool hot) const
{
    return GetSessionCommandAlphaImage(GetCommand(), hot);
}

void TCallNotesItem::Layout(const QRect& rowRect, int unit)
{
    const int d = unit / 3;
    SetVisible(Row().HasNotes());
    SetEnabled(Visible());
    if (!Visible())
        return;
    // On an orphaned row the notes go below the group's line.
    const int below = Row().Orphaned() ? unit + d : 0;
    SetBounds(RectLTRB(TextLeft(Row(), unit), 2 * unit + 3 * d + below,
                       rowRect.width() - (Row().ShowCtrl() ? 5 * unit : 2 * d), 3 * d + 4 * unit + below));
}

QString TCallNotesItem::GetHint() const
{
    const TCallNotesList* notes = Session().CallNotes();
    return notes != nullptr ? notes->GetText() : QString();
}

void TCallNotesItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool hot)
{
    const TCallNotesList* notes = Session().CallNotes();
    if (notes == nullptr || notes->GetCount() == 0)
        return;
    const TCallNote& note = notes->GetItem(0);
    const QString time = QLocale().toString(DateTimeToQDateTime(note.Time).time(), QLocale::ShortFormat);
    const QString text = QStringLiteral("%1, %2\n%3").arg(note.FirstText, time, note.SecondText);
    const TPainterFontSaver saver(dc);
    QFont font = LogFontToQFont(CallNotesFont);
    font.setUnderline(hot);
    dc->setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(QGuiApplication::layoutDirection());
    dc->drawText(Bounds().translated(rowOrigin), text, option);
}

QString TAnswerSessionActivity::GetHint() const
{
    return QCoreApplication::translate("TSessionAppearance", "Answer");
}

void TAnswerSessionActivity::Layout(const QRect& rowRect, int unit)
{
    TGenericSessionActivity::Layout(rowRect, unit);
    if (Visible())
        SetBounds(RectLTRB(rowRect.width() - 2 * unit, (3 * unit) / 2, rowRect.width(), 3 * unit));
}

TSessionCmd TDisconnectSessionActivity::GetCommand() const
{
    TSessionCmd command = Disc;
    if (!Row().Environment().Calls().ChooseDisconnectCommand(&Session(), DisconnectCommands, command))
        command = Disc;
    return command;
}

QString TDisconnectSessionActivity::GetHint() const
{
    switch (GetCommand())
    {
    case Reject:
        return QCoreApplication::translate("TSessionAppearance", "Reject");
    case SendToVM:
        return QCoreApplication::translate("TSessionAppearance", "Send to voice mail");
    default:
        return QCoreApplication::translate("TSessionAppearance", "Disconnect");
    }
}

void TDisconnectSessionActivity::Layout(const QRect& rowRect, int unit)
{
    TGenericSessionActivity::Layout(rowRect, unit);
    if (Visible())
        SetBounds(RectLTRB(rowRect.width() - 2 * unit, 0, rowRect.width(), (3 * unit) / 2));
}

QString THoldSessionActivity::GetHint() const
{
    return QCoreApplication::translate("TSessionAppearance", "Hold");
}

void THoldSessionActivity::Layout(const QRect& rowRect, int unit)
{
    TGenericSessionActivity::Layout(rowRect, unit);
    if (Visible())
        SetBounds(RectLTRB(rowRect.width() - 2 * unit, (3 * unit) / 2, rowRect.width(), 3 * unit));
}

QString TRetrieveSessionActivity::GetHint() const
{
    return QCoreApplication::translate("TSessionAppearance", "Retrieve");
}

void TTransferSessionActivity::Layout(const QRect& rowRect, int unit)
{
    QString target;
    const bool available = CommandAvailable() && Row().Frames().GetSelectedSession() == &Session() &&
                           Row().Environment().Calls().GetTransferTarget(&Session(), TransferMode(), target);
    SetVisible(available);
    SetEnabled(available);
    if (!available)
        return;
    const int w = rowRect.width();
    FText = target.isEmpty() ? QString() : FormatPopupText(QCoreApplication::translate("TSessionAppearance", "To %s"), {target});
    FPicture = RectLTRB(w - 5 * unit, (3 * unit) / 2, w - 2 * unit, 3 * unit);
    if (FText.isEmpty())
    {
        FTextBox = QRect();
        SetBounds(FPicture);
        return;
    }
    const int boxWidth = std::max(0, (w - 5 * unit - 3 * unit - Row().Rect().left() + 1) / 2);
    FTextBox = RectLTRB(w - 5 * unit - boxWidth, FPicture.top(), w - 5 * unit, FPicture.top() + FPicture.height());
    SetBounds(FTextBox.united(FPicture));
}

QString TTransferSessionActivity::GetHint() const
{
    if (FText.isEmpty())
        return QCoreApplication::translate("TSessionAppearance", "Transfer");
    QString text = FText;
    text[0] = text[0].toLower();
    return FormatPopupText(QCoreApplication::translate("TSessionAppearance", "Transfer %s"), {text});
}

void TTransferSessionActivity::Draw(QPainter* dc, const QPoint& rowOrigin, bool hot)
{
    DrawBitmapCentered(dc, GetSessionCommandImage(GetCommand(), hot), FPicture.translated(rowOrigin),
                       DRAW_BITMAP_KEY_COLOR);
    if (FText.isEmpty())
        return;
    const TPainterFontSaver saver(dc);
    QFont font = LogFontToQFont(SessionSmallFont);
    font.setUnderline(hot);
    dc->setFont(font);
    const int extent = QFontMetrics(font).horizontalAdvance(FText);
    const int width = std::min(extent > 0 ? extent : FTextBox.width() + 1, FTextBox.width() + 1);
    const QRect box = FTextBox.translated(rowOrigin);
    DrawTextInRect(dc, FText, RectLTRB(box.left() + box.width() - width, box.top(), box.left() + box.width(),
                                       box.top() + box.height()),
                   TEXT_ALIGN_RIGHT);
}
