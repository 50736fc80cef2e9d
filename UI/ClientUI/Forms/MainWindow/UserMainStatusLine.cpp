#include "UserMainStatusLine.h"

#include "QVUserGraphicRes.h"
#include "PlainToolTip.h"

#include <QFontMetrics>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace
{
constexpr int PANEL_HEIGHT = 31;
constexpr int CHR_IMAGE_WIDTH = 29;
constexpr int CHR_BEVEL_LEFT = 30;
constexpr int PRESENCE_IMAGE_WIDTH = 25;
constexpr int LABEL_TOP = 10;
constexpr int BOUND_TEXT_LEFT = 11;
constexpr int PRESENCE_TEXT_LEFT = 205;

// Re-places the right-anchored children when the panel changes size.
class TStatusPanelResizeFilter final : public QObject
{
public:
    TStatusPanelResizeFilter(QWidget* panel, std::function<void()> onResize)
        : QObject(panel), FOnResize(std::move(onResize))
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && FOnResize)
            FOnResize();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnResize;
};

} // namespace

void TUserMainPaintBox::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter, rect());
}

void TUserMainPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick)
        OnClick();
}

THyperStaticText* NewStatusLink(const QString& caption, QWidget* parent)
{
    auto* link = new THyperStaticText(caption, parent);
    link->setCursor(Qt::PointingHandCursor);
    QFont hover = link->font();
    hover.setUnderline(true);
    link->SetHoverFont(hover);
    link->SetTransparent(true);
    return link;
}

TBoundTextLayout BoundDeviceTextLayout(const QString& text, int textWidth, int labelLeft,
                                       int presenceTextLeft)
{
    const int borders = 4 * STATUS_BORDER_WIDTH;
    const int needed = textWidth + borders;
    const int room = std::max(0, presenceTextLeft - labelLeft - borders);
    TBoundTextLayout layout;
    layout.Width = std::min(needed, room);
    if (layout.Width < needed)
        layout.Hint = text;
    return layout;
}

QColor BoundDeviceTextColor(bool active)
{
    return active ? QColor(0, 0, 0) : QColor(128, 128, 128);
}

int PresenceTextLeft(int panelClientWidth, int imageWidth, int textWidth)
{
    return panelClientWidth - imageWidth - textWidth;
}

QString CallRulesHint(bool active)
{
    return QObject::tr("Call handling rules %s")
        .replace(QStringLiteral("%s"), active ? QObject::tr("active") : QObject::tr("inactive"));
}

int BoundDeviceTextLeft(bool imageVisible, int bevelRight, int labelTop)
{
    return (imageVisible ? bevelRight : 0) + labelTop;
}

TUserMainStatusLine::TUserMainStatusLine(QWidget* statusPanel)
    : FPanel(statusPanel), FStatusBevel(new QFrame(statusPanel)),
      FCHRStatusImage(new TUserMainPaintBox(statusPanel)), FCHRStatusBevel(new QFrame(statusPanel)),
      FBoundDeviceStateText(NewStatusLink(QObject::tr("Bind to..."), statusPanel)),
      FPresenceText(NewStatusLink(QString(), statusPanel)),
      FCurrentPresenceImage(new TUserMainPaintBox(statusPanel))
{
    FPanel->setFixedHeight(PANEL_HEIGHT);
    FPanel->setAutoFillBackground(true);
    QPalette palette = FPanel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    FPanel->setPalette(palette);

    FStatusBevel->setObjectName(QStringLiteral("StatusBevel"));
    FStatusBevel->setFrameShape(QFrame::HLine);
    FStatusBevel->setFrameShadow(QFrame::Sunken);

    FCHRStatusImage->setObjectName(QStringLiteral("CHRStatusImage"));
    FCHRStatusImage->setGeometry(0, 0, CHR_IMAGE_WIDTH, PANEL_HEIGHT);
    FCHRStatusImage->setCursor(Qt::PointingHandCursor);
    FCHRStatusImage->hide();
    FCHRStatusImage->OnPaint = [this](QPainter& painter, const QRect& rect)
    { DrawResourceBitmap(&painter, GetCallRuleImage(FState.CallHandlingActive, false), rect); };

    FCHRStatusBevel->setObjectName(QStringLiteral("CHRStatusBevel"));
    FCHRStatusBevel->setFrameShape(QFrame::VLine);
    FCHRStatusBevel->setFrameShadow(QFrame::Sunken);
    FCHRStatusBevel->setGeometry(CHR_BEVEL_LEFT, 0, 2, PANEL_HEIGHT);
    FCHRStatusBevel->hide();

    FBoundDeviceStateText->setObjectName(QStringLiteral("BoundDeviceStateText"));
    FBoundDeviceStateText->move(BOUND_TEXT_LEFT, LABEL_TOP);
    FBoundDeviceStateText->OnMouseLeave = [this](QObject*) { UpdateBoundDeviceText(); };

    FPresenceText->setObjectName(QStringLiteral("PresenceText"));
    FPresenceText->move(PRESENCE_TEXT_LEFT, LABEL_TOP);
    FPresenceText->OnMouseLeave = [this](QObject*) { UpdatePresenceView(); };

    FCurrentPresenceImage->setObjectName(QStringLiteral("CurrentPresenceImage"));
    FCurrentPresenceImage->OnPaint = [this](QPainter& painter, const QRect& rect)
    { DrawPresenceImage(&painter, rect, FState.Presence, true); };

    new TStatusPanelResizeFilter(
        FPanel,
        [this]
        {
            const int width = FPanel->width();
            FStatusBevel->setGeometry(0, 0, width, 2);
            FCurrentPresenceImage->setGeometry(width - PRESENCE_IMAGE_WIDTH, 0,
                                               PRESENCE_IMAGE_WIDTH, PANEL_HEIGHT);
            FPresenceText->move(
                PresenceTextLeft(width, PRESENCE_IMAGE_WIDTH, FPresenceText->width()),
                FPresenceText->y());
            UpdateBoundDeviceText();
        });
}

void TUserMainStatusLine::UpdatePresenceView()
{
    FPresenceText->setText(FState.PresenceText);
    FPresenceText->adjustSize();
    FPresenceText->move(PresenceTextLeft(FPanel->contentsRect().width(),
                                         FCurrentPresenceImage->width(), FPresenceText->width()),
                        FPresenceText->y());
    FCurrentPresenceImage->update();
    UpdateBoundDeviceText();
}

void TUserMainStatusLine::UpdateBoundDeviceText()
{
    const QString text = FState.Bound ? FState.BoundDeviceDescription : QObject::tr("Bind to...");
    FBoundDeviceStateText->setText(text);
    const QFontMetrics metrics(FBoundDeviceStateText->font());
    const TBoundTextLayout layout = BoundDeviceTextLayout(
        text, metrics.horizontalAdvance(text), FBoundDeviceStateText->x(), FPresenceText->x());
    FBoundDeviceStateText->resize(layout.Width, metrics.height());
    FBoundDeviceStateText->setToolTip(PlainToolTip(layout.Hint));
    QPalette palette = FBoundDeviceStateText->palette();
    palette.setColor(QPalette::WindowText, BoundDeviceTextColor(FState.BoundDeviceActive));
    FBoundDeviceStateText->setPalette(palette);
}

void TUserMainStatusLine::UpdateCallRulesStatus()
{
    const bool visible = FState.CallHandlingPresent;
    FCHRStatusImage->setVisible(visible);
    FCHRStatusBevel->move(FCHRStatusImage->x() + FCHRStatusImage->width(), FCHRStatusBevel->y());
    FCHRStatusBevel->setVisible(visible);
    FBoundDeviceStateText->move(BoundDeviceTextLeft(visible,
                                                    FCHRStatusBevel->x() + FCHRStatusBevel->width(),
                                                    FBoundDeviceStateText->y()),
                                FBoundDeviceStateText->y());
    FCHRStatusImage->setToolTip(CallRulesHint(FState.CallHandlingActive));
    FCHRStatusImage->update();
}
