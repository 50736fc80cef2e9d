#include "EmergencyCallsView.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "HelpModule.h"
#include "NotificationCenter.h"
#include "QVUserColorScheme.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "TabList.h"
#include "Tools.h"
#include "UserLocation.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"

#include "IPC_CallControl.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The system's setting-change message, which the notification centre also
// carries.
constexpr uint32_t SettingChangeId = 26;
const QString PlacementSection = QStringLiteral("EmergencyCallListForm");
constexpr int DefaultLineHeight = 16;
constexpr int RowsPerCall = 9;

QString EmergencyCallsViewFixedText(const char* text, size_t width)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, width)));
}

TAbstractStorage* UserStorageOrNull()
{
    TClientState& state = TClientState::Instance();
    return state.Loaded() ? &state.UserStorage() : nullptr;
}

// The line height of a font as the list's canvas measures it.
int LineHeightOf(const QFont& font, int fallback)
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(font);
    return GetTextLineHeight(&painter, fallback, 0);
}
} // namespace

TEmergencyCallsView::TEmergencyCallsView(QWidget* owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QString::fromLatin1(FormName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Emergency Calls"));
    resize(497, 207);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FList = new TTabListBox(this);
    FList->setObjectName(QStringLiteral("List"));
    FList->setFrameShape(QFrame::NoFrame);
    FList->SetTabPercentages(QStringLiteral("0"));
    FList->setUniformItemSizes(true);
    FList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette white = FList->palette();
    white.setColor(QPalette::Base, Qt::white);
    FList->setPalette(white);
    FList->OnPaintList = [this](QObject*, QPainter& painter) { ListPaintList(painter); };
    FList->OnPaintItem = [this](QObject*, const TDrawItemStruct& drawStruct) { ListPaintItem(drawStruct); };
    layout->addWidget(FList, 1);

    FBottomPanel = new QFrame(this);
    FBottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    FBottomPanel->setFixedHeight(36);
    auto* bottom = new QVBoxLayout(FBottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    auto* bevel = new QFrame(FBottomPanel);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bottom->addWidget(bevel);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(8, 4, 8, 4);
    buttons->addStretch(1);
    FClose = new QPushButton(tr("Close"), FBottomPanel);
    FClose->setObjectName(QStringLiteral("bClose"));
    connect(FClose, &QPushButton::clicked, this, [this] { bCloseClick(); });
    FHelp = new QPushButton(tr("&Help"), FBottomPanel);
    FHelp->setObjectName(QStringLiteral("bHelp"));
    connect(FHelp, &QPushButton::clicked, this, [] { ShowHelpFile(); });
    buttons->addWidget(FClose);
    buttons->addWidget(FHelp);
    bottom->addLayout(buttons);
    layout->addWidget(FBottomPanel);

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    InstallBufferedPaint(FListPaint, FList->viewport(), true);
    Layout();
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    if (TAbstractStorage* storage = UserStorageOrNull())
    {
        storage->SetSection(PlacementSection);
        storage->ReadPlacement(QStringLiteral("Placement"), this);
    }
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    centre.AddObserver(KM_USER_PREFERENCES_CHANGED, NotificationHandler<&TEmergencyCallsView::OnNotify>(this));
    centre.AddObserver(SettingChangeId, NotificationHandler<&TEmergencyCallsView::OnNotify>(this));
}

TEmergencyCallsView::~TEmergencyCallsView()
{
    // FormDestroy.
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    centre.RemoveObserver(KM_USER_PREFERENCES_CHANGED, NotificationHandler<&TEmergencyCallsView::OnNotify>(this));
    centre.RemoveObserver(SettingChangeId, NotificationHandler<&TEmergencyCallsView::OnNotify>(this));
    RemoveBufferedPaint(FListPaint);
    FList->OnPaintList = nullptr;
    FList->OnPaintItem = nullptr;
}

void TEmergencyCallsView::closeEvent(QCloseEvent* event)
{
    if (TAbstractStorage* storage = UserStorageOrNull())
    {
        storage->SetSection(PlacementSection);
        storage->WritePlacement(QStringLiteral("Placement"), this);
    }
    QWidget::closeEvent(event);
}

void TEmergencyCallsView::bCloseClick()
{
    close();
}

void TEmergencyCallsView::OnNotify(uint32_t, intptr_t, void*)
{
    Layout();
}

void TEmergencyCallsView::Layout()
{
    QFont listFont = FList->font();
    TClientState& state = TClientState::Instance();
    const TGeneralAppearancePreferences& appearance = state.UserPreferences().GeneralAppearance();
    ApplyAppearanceFont(listFont, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
    FList->setFont(listFont);
    FBoldFont = listFont;
    FBoldFont.setWeight(QFont::Bold);

    const int line = LineHeightOf(listFont, DefaultLineHeight);
    FItemHeight = ((line * 4) / 3) * RowsPerCall + line;
    const QFontMetrics metrics(FBoldFont);
    int widest = 0;
    for (const QString& label : {tr("Time of Call:"), tr("Date of Call:"), tr("User DID Number:"),
                                 tr("User Extension:"), tr("Device ID:"), tr("Location:")})
        widest = std::max(widest, metrics.horizontalAdvance(label));
    FLabelWidth = widest + metrics.horizontalAdvance(QStringLiteral("WWW"));
    for (int i = 0; i < FList->count(); ++i)
        FList->item(i)->setSizeHint(QSize(0, FItemHeight));
    FList->setMinimumSize(FLabelWidth * 2, FItemHeight);
    FList->viewport()->update();
}

void TEmergencyCallsView::AddEmergencyCall(const TURM_EmergencyNotifyData& call)
{
    FCalls.prepend(call);
    auto* item = new QListWidgetItem(QStringLiteral("*"));
    item->setSizeHint(QSize(0, FItemHeight));
    FList->insertItem(0, item);
    FList->scrollToTop();
    FList->viewport()->update();
}

void TEmergencyCallsView::ListPaintList(QPainter& painter)
{
    const QRect update = FList->viewport()->rect();
    painter.fillRect(update, EmergencyListColor);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(FBoldFont);
    const QModelIndex top = FList->indexAt(QPoint(0, 0));
    for (int i = top.isValid() ? top.row() : 0; i < FList->count() && i < FCalls.size(); ++i)
    {
        QListWidgetItem* item = FList->item(i);
        const QRect rect = FList->visualItemRect(item);
        if (rect.top() > update.bottom())
            break;
        if (rect.intersects(update))
            DrawCall(painter, rect, item->isSelected(), i % 2 == 1, FCalls.at(i));
    }
}

void TEmergencyCallsView::ListPaintItem(const TDrawItemStruct& drawStruct)
{
    if (drawStruct.ItemIndex < 0 || drawStruct.ItemIndex >= FCalls.size())
        return;
    drawStruct.Painter->save();
    drawStruct.Painter->setFont(FBoldFont);
    DrawCall(*drawStruct.Painter, drawStruct.Rect, drawStruct.Selected, drawStruct.ItemIndex % 2 == 1,
             FCalls.at(drawStruct.ItemIndex));
    drawStruct.Painter->restore();
}

void TEmergencyCallsView::DrawCall(QPainter& painter, const QRect& itemRect, bool selected, bool odd,
                                   const TURM_EmergencyNotifyData& call) const
{
    const int line = GetTextLineHeight(&painter, itemRect.height() / 3, 0);
    const int row = itemRect.height() / RowsPerCall;
    const int half = line / 2;

    QColor background = selected ? EmergencySelectedRowColor : EmergencyRowColor;
    if (odd)
        background = DarkenColor(background, -8);
    painter.fillRect(itemRect, background);
    const QColor text = selected ? EmergencySelectedRowTextColor : EmergencyRowTextColor;
    painter.setPen(text);
    painter.setFont(FBoldFont);

    const QRect inner = itemRect.adjusted(half, half, -half, -half);
    QRect first(inner.left(), inner.top(), inner.width(), row);
    DrawTextInRect(&painter,
                   tr("An emergency call has been placed by %s")
                       .replace(QLatin1String("%s"), EmergencyCallsViewFixedText(call.UserName, sizeof(call.UserName))),
                   first, 0);

    const QDateTime started = QDateTime::fromSecsSinceEpoch(static_cast<uint32_t>(call.StartTime));
    const QLocale locale;
    struct TRow
    {
        QString Label;
        QString Value;
    };
    const TRow rows[] = {
        {tr("Location:"),
         TClientState::Instance().UserLocation().LocationDisplayName(IdOfDbId(call.LocationID))},
        {tr("Device ID:"), EmergencyCallsViewFixedText(call.DeviceID, sizeof(call.DeviceID))},
        {tr("User Extension:"), EmergencyCallsViewFixedText(call.UserExt, sizeof(call.UserExt))},
        {tr("User DID Number:"), EmergencyCallsViewFixedText(call.UserDID, sizeof(call.UserDID))},
        {tr("Date of Call:"), locale.toString(started.date(), QLocale::ShortFormat)},
        {tr("Time of Call:"), locale.toString(started.time(), QLocale::LongFormat)},
    };
    int top = first.bottom() + 1 + half;
    auto drawRow = [&](const QString& label, const QString& value) {
        DrawTextInRect(&painter, label, QRect(inner.left(), top, FLabelWidth, row), 0);
        DrawTextInRect(&painter, value, QRect(inner.left() + FLabelWidth, top, inner.width() - FLabelWidth, row), 0);
        top += row;
    };
    for (const TRow& entry : rows)
        drawRow(entry.Label, entry.Value);
    if (!call.CallSuccess)
    {
        painter.setPen(selected ? EmergencySelectedTextColor : EmergencyTextColor);
        drawRow(tr("Call Failed:"), QString::fromUtf8(__E2S_TCC_Cause(call.FailureCause)));
        painter.setPen(text);
    }
}

TEmergencyCallsView* GetEmergencyCallsView()
{
    return CreateAppFormGuarded<TEmergencyCallsView>(QString::fromLatin1(TEmergencyCallsView::FormName));
}

bool AddEmergencyCall(const TURM_EmergencyNotifyData& call)
{
    TEmergencyCallsView* view = GetEmergencyCallsView();
    if (view == nullptr)
        return false;
    view->AddEmergencyCall(call);
    view->show();
    ActivateForm(view);
    return true;
}
