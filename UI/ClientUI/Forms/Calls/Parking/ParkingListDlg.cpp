#include "ParkingListDlg.h"

#include "UpDownControl.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "NotificationCenter.h"
#include "QVUserColorScheme.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "TabList.h"
#include "Tools.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The system's setting-change message, which the notification centre also
// carries.
constexpr uint32_t ParkingSettingChangeId = 26;
constexpr uint32_t ParkingNotifications[] = {KM_USER_PREFERENCES_CHANGED, KM_LANGUAGE_CHANGED,
                                             ParkingSettingChangeId};
const QString ParkingSection = QStringLiteral("ParkingListForm");
constexpr int ParkIdColumn = 0;
constexpr int ColumnCount = 5;
constexpr int DefaultColumnWidths[ColumnCount] = {60, 110, 110, 110, 90};

int ParkingLineHeight(const QFont& font)
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(font);
    return GetTextLineHeight(&painter, 13, 0);
}
} // namespace

TParkingListDlg::TParkingListDlg(TParkingList& parking, QWidget* owner)
    : QWidget(owner, Qt::Window), FParking(parking), FEnvironment(ParkingEnvironment())
{
    setObjectName(QString::fromLatin1(FormName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Parking"));
    // Room for the five columns until a placement is stored.
    resize(560, 260);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TopPanel = new QFrame(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(8, 8, 8, 8);
    Label1 = new QLabel(tr("Enter park ID to pickup call"), TopPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    eParkID = new QLineEdit(QStringLiteral("0"), TopPanel);
    eParkID->setObjectName(QStringLiteral("eParkID"));
    eParkID->setFixedWidth(40);
    eParkID->installEventFilter(this);
    udParkID = new TUpDown(TopPanel);
    udParkID->setObjectName(QStringLiteral("udParkID"));
    udParkID->SetAssociate(eParkID);
    bPickup = new QPushButton(tr("&Pickup"), TopPanel);
    bPickup->setObjectName(QStringLiteral("bPickup"));
    top->addWidget(Label1);
    top->addSpacing(8);
    top->addWidget(eParkID);
    top->addWidget(udParkID);
    top->addSpacing(4);
    top->addWidget(bPickup);
    top->addStretch(1);
    layout->addWidget(TopPanel);

    ViewPanel = new QFrame(this);
    ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    auto* view = new QVBoxLayout(ViewPanel);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(0);
    ParkHeader = new QHeaderView(Qt::Horizontal, ViewPanel);
    ParkHeader->setObjectName(QStringLiteral("ParkHeader"));
    auto* sections = new QStandardItemModel(0, ColumnCount, ParkHeader);
    const QString captions[ColumnCount] = {tr("Park ID"), tr("Caller"), tr("Parked By"), tr("Service"),
                                           tr("Park Duration")};
    for (int i = 0; i < ColumnCount; ++i)
        sections->setHorizontalHeaderItem(i, new QStandardItem(captions[i]));
    ParkHeader->setModel(sections);
    ParkHeader->setDefaultAlignment(Qt::AlignCenter);
    ParkHeader->setSectionsClickable(false);
    ParkHeader->setStretchLastSection(false);
    for (int i = 0; i < ColumnCount; ++i)
        ParkHeader->resizeSection(i, DefaultColumnWidths[i]);
    List = new TTabListBox(ViewPanel);
    List->setObjectName(QStringLiteral("List"));
    List->setFrameShape(QFrame::NoFrame);
    List->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List->setUniformItemSizes(true);
    List->OnPaintList = [this](QObject*, QPainter& painter) { ListPaintList(painter); };
    List->OnPaintItem = [this](QObject*, const TDrawItemStruct& drawStruct) { ListPaintItem(drawStruct); };
    List->installEventFilter(this);
    List->viewport()->installEventFilter(this);
    view->addWidget(ParkHeader);
    view->addWidget(List, 1);
    layout->addWidget(ViewPanel, 1);
    connect(ParkHeader, &QHeaderView::sectionResized, List->viewport(), [this] { List->viewport()->update(); });

    OneSecondTimer = new QTimer(this);
    OneSecondTimer->setObjectName(QStringLiteral("OneSecondTimer"));
    OneSecondTimer->setInterval(1000);
    connect(OneSecondTimer, &QTimer::timeout, this, [this] { OneSecondTimerTimer(); });
    connect(bPickup, &QPushButton::clicked, this, [this] { PickupEdited(); });
    connect(eParkID, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    connect(eParkID, &QLineEdit::editingFinished, this, [this] { FormatEdit(); });
    udParkID->OnClick = [this] { FormatEdit(); };
    connect(List, &QListWidget::itemSelectionChanged, this, [this] {
        if (!FRefreshing)
        {
            CopyCurrentParkId();
            UpdateControls();
        }
    });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    InstallBufferedPaint(FListPaint, List->viewport(), true);
    udParkID->SetRange(0, 99);
    FAgentMode = FEnvironment.OperatorOrAgentMode();
    FPopupKey = NewNotificationKey();
    ApplyAppearance();
    LoadPlacement();
    FParking.Open();
    UpdateControls();
    FEnvironment.StartAtWholeSecond(OneSecondTimer);
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : ParkingNotifications)
        centre.AddObserver(id, NotificationHandler<&TParkingListDlg::OnNotify>(this));
}

TParkingListDlg::~TParkingListDlg()
{
    // FormDestroy.
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : ParkingNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TParkingListDlg::OnNotify>(this));
    FBehaviour.SetPreviousProcedure({});
    RemoveBufferedPaint(FListPaint);
    List->OnPaintList = nullptr;
    List->OnPaintItem = nullptr;
}

void TParkingListDlg::closeEvent(QCloseEvent* event)
{
    OneSecondTimer->stop();
    FParking.Close();
    StorePlacement();
    QWidget::closeEvent(event);
}

void TParkingListDlg::OnNotify(uint32_t, intptr_t, void*)
{
    ApplyAppearance();
}

// ---- placement ----------------------------------------------------------------------------------------------------

void TParkingListDlg::LoadPlacement()
{
    TAbstractStorage* storage = FEnvironment.UserStorage();
    if (storage == nullptr)
        return;
    storage->SetSection(ParkingSection);
    storage->ReadPlacement(FAgentMode ? QStringLiteral("AgentPlacement") : QStringLiteral("UserPlacement"), this);
    const QStringList widths = storage->ReadString(QStringLiteral("ColumnWidth"), QString()).split(QLatin1Char(','));
    for (int i = 1; i < ColumnCount && i < widths.size(); ++i)
    {
        bool ok = false;
        const int width = widths.at(i).trimmed().toInt(&ok);
        if (ok && width > 0)
            ParkHeader->resizeSection(i, width);
    }
    LayoutMode();
}

void TParkingListDlg::StorePlacement()
{
    TAbstractStorage* storage = FEnvironment.UserStorage();
    if (storage == nullptr)
        return;
    storage->SetSection(ParkingSection);
    storage->WritePlacement(FAgentMode ? QStringLiteral("AgentPlacement") : QStringLiteral("UserPlacement"), this);
    QStringList widths;
    for (int i = 0; i < ColumnCount; ++i)
        widths << QString::number(ParkHeader->sectionSize(i));
    storage->WriteString(QStringLiteral("ColumnWidth"), widths.join(QLatin1Char(',')));
}

// ---- appearance and controls ------------------------------------------------------------------------------------

void TParkingListDlg::ApplyAppearance()
{
    QFont font = ViewPanel->font();
    const TGeneralAppearancePreferences& appearance =
        TClientState::Instance().UserPreferences().GeneralAppearance();
    ApplyAppearanceFont(font, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
    ViewPanel->setFont(font);
    QPalette palette = List->palette();
    palette.setColor(QPalette::Base, ParkingListColor);
    List->setPalette(palette);
    List->setFont(font);
    const int line = ParkingLineHeight(font);
    FRowHeight = line + 6;
    ParkHeader->setFixedHeight(FRowHeight);
    // The park id column keeps a fixed width: its caption and a line's height.
    ParkHeader->resizeSection(ParkIdColumn,
                              line + QFontMetrics(ParkHeader->font()).horizontalAdvance(tr("Park ID")));
    ParkHeader->setSectionResizeMode(ParkIdColumn, QHeaderView::Fixed);
    FNormalFont = font;
    FNormalFont.setWeight(QFont::Normal);
    FBoldFont = font;
    FBoldFont.setWeight(QFont::Bold);
    for (int i = 0; i < List->count(); ++i)
        List->item(i)->setSizeHint(QSize(0, FRowHeight));
    List->viewport()->update();
}

void TParkingListDlg::UpdateControls()
{
    if (bPickup == nullptr)
        return;
    const bool listShown = FAgentMode;
    const bool editEnabled = !(listShown && FSnapshot.empty());
    eParkID->setEnabled(editEnabled);
    udParkID->setEnabled(editEnabled);
    if (!editEnabled && !eParkID->text().isEmpty())
    {
        const QSignalBlocker quiet(eParkID);
        eParkID->clear();
    }
    QString parkId = eParkID->text();
    bPickup->setEnabled((editEnabled || !List->selectedItems().isEmpty()) && FormatParkId(parkId) &&
                        FParking.Contains(parkId));
    LayoutMode();
}

void TParkingListDlg::LayoutMode()
{
    const int topHeight = TopPanel->sizeHint().height();
    if (FAgentMode)
    {
        ViewPanel->setVisible(true);
        setMinimumSize(TopPanel->sizeHint().width(), topHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    else
    {
        ViewPanel->setVisible(false);
        // Up to the pickup button and the panel's border.
        const QMargins margins = TopPanel->layout()->contentsMargins();
        const int width = bPickup->geometry().right() + 1 + margins.right();
        setFixedSize(std::max(width, TopPanel->sizeHint().width()), topHeight);
    }
}

void TParkingListDlg::FormatEdit()
{
    QString text = eParkID->text();
    if (FormatParkId(text) && text != eParkID->text())
        eParkID->setText(text);
    UpdateControls();
}

bool TParkingListDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == eParkID && event->type() == QEvent::KeyPress)
    {
        // Only digits are typed; backspace, tab and the editing keys pass.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint() && !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
            return true;
        return false;
    }
    if (watched == List && event->type() == QEvent::KeyPress)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            PickupSelected();
            return true;
        }
        return false;
    }
    if (watched == List->viewport())
    {
        switch (event->type())
        {
        case QEvent::MouseButtonPress: FMouseDown = true; break;
        case QEvent::MouseButtonRelease: FMouseDown = false; break;
        case QEvent::MouseButtonDblClick:
        {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && List->itemAt(mouse->position().toPoint()) != nullptr)
            {
                PickupEdited();
                return true;
            }
            break;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the list ---------------------------------------------------------------------------------------------------------

QStringList TParkingListDlg::SelectedParkIds() const
{
    QStringList ids;
    for (int i = 0; i < List->count() && i < RowCount(); ++i)
        if (List->item(i)->isSelected())
            ids << FSnapshot.at(static_cast<size_t>(i)).GetParkId();
    return ids;
}

void TParkingListDlg::CopyCurrentParkId()
{
    const int row = List->currentRow();
    if (row >= 0 && row < RowCount() && List->item(row)->isSelected())
        eParkID->setText(FSnapshot.at(static_cast<size_t>(row)).GetParkId());
}

void TParkingListDlg::Refresh()
{
    std::vector<uint16_t> selected;
    for (int i = 0; i < List->count() && i < RowCount(); ++i)
        if (List->item(i)->isSelected())
            selected.push_back(FSnapshot.at(static_cast<size_t>(i)).GetChannel());
    FRefreshing = true;
    FSnapshot.clear();
    for (int i = 0; i < FParking.Count(); ++i)
    {
        const IParkedCall* call = FParking.GetCall(i);
        FSnapshot.push_back(*static_cast<const TParkedCall*>(call));
    }
    while (List->count() > RowCount())
        delete List->takeItem(List->count() - 1);
    while (List->count() < RowCount())
    {
        auto* item = new QListWidgetItem();
        item->setSizeHint(QSize(0, FRowHeight));
        List->addItem(item);
    }
    List->clearSelection();
    int first = -1;
    for (int i = 0; i < RowCount(); ++i)
        if (std::find(selected.begin(), selected.end(), FSnapshot.at(static_cast<size_t>(i)).GetChannel()) !=
            selected.end())
        {
            List->item(i)->setSelected(true);
            if (first < 0)
                first = i;
        }
    if (first < 0 && RowCount() > 0)
    {
        first = 0;
        List->item(0)->setSelected(true);
    }
    if (first >= 0)
        List->setCurrentRow(first, QItemSelectionModel::NoUpdate);
    FRefreshing = false;
    CopyCurrentParkId();
    List->viewport()->update();
    UpdateControls();
}

void TParkingListDlg::PickupEdited()
{
    Pickup({eParkID->text()});
}

void TParkingListDlg::PickupSelected()
{
    Pickup(SelectedParkIds());
}

void TParkingListDlg::Pickup(const QStringList& parkIds)
{
    if (parkIds.isEmpty())
        return;
    if (!FEnvironment.IsBoundDeviceActive())
    {
        FEnvironment.ShowBindPrompt(tr("In order to pickup calls, you must bind QVOR to a device."));
        return;
    }
    bool ok = true;
    for (const QString& parkId : parkIds)
    {
        QString text = parkId;
        FormatParkId(text);
        ok = FParking.Pickup(text) && ok;
    }
    if (!ok)
        FEnvironment.ShowPopup(FPopupKey, tr("Failed to pickup call."), PopupSoundFailure);
}

void TParkingListDlg::OneSecondTimerTimer()
{
    if (!FMouseDown)
        List->viewport()->update();
}

QString TParkingListDlg::DurationText(const IParkedCall& call) const
{
    const TDateTime started = 25569.0 + call.GetStartTime() / 86400.0;
    const TDateTime duration = FEnvironment.Now() + call.GetServerTimeOffset() - started;
    const IQVORDateTimeFormatter formatter;
    return formatter.ElapsedToStr(std::max(duration, 0.0));
}

void TParkingListDlg::ListPaintList(QPainter& painter)
{
    const QRect area = List->viewport()->rect();
    painter.fillRect(area, ParkingListColor);
    painter.setBackgroundMode(Qt::TransparentMode);
    for (int i = 0; i < List->count() && i < RowCount(); ++i)
    {
        QListWidgetItem* item = List->item(i);
        const QRect rect = List->visualItemRect(item);
        if (rect.intersects(area))
            DrawRow(painter, rect, i, item->isSelected());
    }
}

void TParkingListDlg::ListPaintItem(const TDrawItemStruct& drawStruct)
{
    if (drawStruct.ItemIndex < 0 || drawStruct.ItemIndex >= RowCount())
        return;
    drawStruct.Painter->save();
    DrawRow(*drawStruct.Painter, drawStruct.Rect, drawStruct.ItemIndex, drawStruct.Selected);
    drawStruct.Painter->restore();
}

void TParkingListDlg::DrawRow(QPainter& painter, const QRect& rect, int index, bool selected) const
{
    const TParkedCall& call = FSnapshot.at(static_cast<size_t>(index));
    QColor background = selected ? ParkingSelectedRowColor : ParkingRowColor;
    if (!selected && index % 2 == 1)
        background = DarkenColor(background, -8);
    painter.fillRect(rect, background);
    painter.setPen(selected ? ParkingSelectedTextColor : ParkingTextColor);
    const TGroupId operatorId = call.GetOperatorId();
    const bool own = !IsNullGroupId(operatorId) && SameGroupId(operatorId, FEnvironment.ActiveGroupId());
    painter.setFont(own ? FBoldFont : FNormalFont);
    const QString texts[ColumnCount] = {call.GetParkId(), call.GetCallerId(), call.GetParkedBy(),
                                        FEnvironment.ServiceName(operatorId), DurationText(call)};
    const int indent = (rect.height() + 1) / 5;
    for (int column = 0; column < ColumnCount; ++column)
    {
        const int left = ParkHeader->sectionViewportPosition(column);
        const int width = ParkHeader->sectionSize(column);
        QRect cell(rect.left() + left, rect.top(), width, rect.height());
        if (column == ParkIdColumn)
            DrawTextInRect(&painter, texts[column], cell, TEXT_ALIGN_CENTER);
        else
            DrawTextInRect(&painter, texts[column], cell.adjusted(indent, 0, 0, 0), 0);
    }
}

// ---- messages --------------------------------------------------------------------------------------------------------

LRESULT TParkingListDlg::WindowProcedure(TMessage& message)
{
    switch (message.Msg)
    {
    case KM_PARKING_LIST_CHANGED: Refresh(); return 0;
    case KM_BIND_CHANGED: UpdateControls(); return 0;
    case KM_ACTIVE_USER_MODE_CHANGED:
        List->viewport()->update();
        UpdateControls();
        return 0;
    case KM_USER_ROLE_CHANGED:
        StorePlacement();
        FAgentMode = FEnvironment.OperatorOrAgentMode();
        Refresh();
        UpdateControls();
        LoadPlacement();
        return 0;
    default: return 0;
    }
}

TParkingListDlg* ShowParkingList(TParkingList& parking)
{
    TParkingListDlg* form = CreateAppFormGuarded<TParkingListDlg>(
        QString::fromLatin1(TParkingListDlg::FormName),
        [&parking](QWidget* owner) { return new TParkingListDlg(parking, owner); });
    if (form != nullptr)
        ShowAndActivateForm(form, true);
    return form;
}
