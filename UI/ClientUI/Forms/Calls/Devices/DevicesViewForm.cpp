/*
 * Shows devices in a list window, with the users related to a device as rows beneath it while it
 * is expanded. Rebuild copies the device store into row objects, and the list widget holds one
 * empty placeholder item per row for height, selection and scrolling, so row index and item index
 * must match. Toggling a device changes its expanded flag and then goes through Refresh, which
 * rebuilds the rows and finds the selection again. Painting and mouse handling first lay a row out
 * from its item's current rectangle, then let the row's parts draw or be hit. Device changes
 * arrive as a window message, appearance changes as a message or a notification.
 */
#include "DevicesViewForm.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "NotificationCenter.h"
#include "QVUserColorScheme.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "TabList.h"
#include "Tools.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Gives the row texts one translation context, "DevicesViewForm". Renaming the context would
// detach these strings from their existing translations.
struct TDevicesViewFormTexts
{
    Q_DECLARE_TR_FUNCTIONS(DevicesViewForm)
};

// The system's setting-change message, which the notification centre also
// carries.
constexpr uint32_t DevicesSettingChangeId = 26;
// The constructor and the destructor both walk this array, so an id added here is registered and
// removed in step.
constexpr uint32_t DevicesNotifications[] = {KM_USER_PREFERENCES_CHANGED, DevicesSettingChangeId};
const QString DevicesSection = QStringLiteral("DevicesView");
constexpr int ExpanderSize = 12;
constexpr int SelectedDarkening = 35;

// Text height needs a painter, and this is also called outside painting, so a one-pixel image
// serves as the device to measure on.
int DevicesLineHeight(const QFont& font)
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(font);
    return GetTextLineHeight(&painter, 13, 0);
}

// Works on a copy because replace changes the string in place. The placeholder can stand anywhere
// in a translated format, and a name that itself contains "%s" is inserted unchanged, since
// replaced text is not scanned again.
QString WithName(const QString& format, const TQVEntity& user)
{
    return QString(format).replace(QLatin1String("%s"), EntityDisplayName(user));
}
} // namespace

// ---- rows --------------------------------------------------------------------------------------------------------

TDeviceUserAppearance::TDeviceUserAppearance(const TDevice& device, int unit, bool expanded)
    : FKind(drkDevice),
      FDeviceId(device.Id()),
      FDeviceName(device.Name()),
      FAssigned(device.IsAssigned()),
      FState(device.State()),
      FBound(device.IsBound()),
      FLoggedIn(device.IsLoggedIn()),
      FACDLoggedIn(device.IsACDLoggedIn()),
      FExpanded(expanded)
{
    // The relation kinds are consecutive and start at 1, so kind - 1 indexes FLists. The lists are
    // copied and sorted here, which lets the row outlive the store's lock and fixes the order in
    // which the child rows appear.
    for (int kind = drkAssigned; kind <= drkACDLoggedIn; ++kind)
    {
        TDeviceUserList& list = FLists[kind - 1];
        list.Assign(device.GetRelationList(kind));
        list.SortByName();
        // The total over the relation lists. A user who appears in two of them counts twice, just
        // as two child rows are made for that user; Refresh relies on this match.
        FUserCount += list.Count();
    }
    SetUnit(unit);
    AddItems();
}

// A user row takes its user from the device row's sorted copy, not from the store, so index means
// the position in that sorted list and must be below its count. Device name, assignment and state
// are copied too, because they decide the colours of the user row.
TDeviceUserAppearance::TDeviceUserAppearance(const TDeviceUserAppearance& deviceRow, int kind, int index, int unit)
    : FKind(kind),
      FDeviceId(deviceRow.DeviceId()),
      FDeviceName(deviceRow.DeviceName()),
      FAssigned(deviceRow.DeviceAssigned()),
      FState(deviceRow.DeviceState()),
      FUser(deviceRow.Users(kind).GetUser(index)),
      FIndex(index),
      FListCount(deviceRow.Users(kind).Count())
{
    SetUnit(unit);
    AddItems();
}

void TDeviceUserAppearance::AddItems()
{
    switch (FKind)
    {
    case drkDevice:
        AddItem(std::make_unique<TExpandRowItem>(*this));
        AddItem(std::make_unique<TDeviceNameItem>(*this));
        // Both state parts are added, and their Layout shows the one whose state equals the
        // device's. A state that matches neither leaves the right-hand column empty.
        AddItem(std::make_unique<TDeviceActiveItem>(*this));
        AddItem(std::make_unique<TDeviceInactiveItem>(*this));
        return;
    case drkAssigned: AddItem(std::make_unique<TOwnerNameItem>(*this)); return;
    case drkBound: AddItem(std::make_unique<TBoundUserNameItem>(*this)); return;
    case drkLoggedIn: AddItem(std::make_unique<TLoggedIntoUserNameItem>(*this)); return;
    default: AddItem(std::make_unique<TLoggedACDUserNameItem>(*this)); return;
    }
}

// Turns the item's rectangle into the coloured box. With a unit of 30, a device item at top 100,
// 260 wide and 45 high gives a box from 15 to 245 across and 115 to 145 down. The half unit above
// a device and below the last row stays background.
QRect TDeviceUserAppearance::AdjustRect(const QRect& rect) const
{
    const int half = Unit() / 2;
    int top = rect.top();
    int bottom = rect.top() + rect.height();
    if (FKind == drkDevice)
        top += half;
    if (FLastRow)
        bottom -= half;
    return RectLTRB(rect.left() + half, top, rect.left() + rect.width() - half, bottom);
}

// Must allow for the gaps that AdjustRect takes off again. With a unit of 30, a device row is 45
// high and a plain user row 30. The extra sixths (5 each) for the first and last child are not
// taken off, so they widen the coloured box as padding.
int TDeviceUserAppearance::GetHeight(QPainter*) const
{
    const int u = Unit();
    int height = u;
    if (FKind == drkDevice)
        height += u / 2;
    if (FLastRow)
        height += u / 2;
    if (FirstChild())
        height += u / 6;
    if (LastChild())
        height += u / 6;
    return height;
}

// A null font leaves the painter's current font in use.
void TDeviceUserAppearance::DrawItems(QPainter* dc, const QFont* font, const TGenericListBoxAppearanceItem* hotItem)
{
    if (font != nullptr)
        dc->setFont(*font);
    TListBoxItemAppearance::DrawItems(dc, font, hotItem);
}

// ---- parts ---------------------------------------------------------------------------------------------------------

void TDeviceTextItem::Layout(const QRect& rowRect, int unit)
{
    SetVisible(true);
    SetEnabled(true);
    // Leaves one unit free on either side: the expander takes the left one on a device row and the
    // state image the right one, so text and images do not overlap.
    SetBounds(RectLTRB(rowRect.left() + unit, rowRect.top(), rowRect.left() + rowRect.width() - unit,
                       rowRect.top() + rowRect.height()));
}

void TDeviceTextItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    // Bounds are relative to the row, so they are moved to the row's origin before drawing.
    DrawTextInRect(dc, Text(), Bounds().translated(rowOrigin), 0);
}

// Lists the relations that hold, in a fixed order: a device "Desk" that is bound and logged into
// reads "Desk (bound, logged into)". With none, the name stands alone without brackets.
QString TDeviceNameItem::Text() const
{
    QStringList relations;
    if (Row().Bound())
        relations << TDevicesViewFormTexts::tr("bound");
    if (Row().LoggedIn())
        relations << TDevicesViewFormTexts::tr("logged into");
    if (Row().ACDLoggedIn())
        relations << TDevicesViewFormTexts::tr("logged as ACD");
    if (relations.isEmpty())
        return Row().DeviceName();
    return Row().DeviceName() + QString(TDevicesViewFormTexts::tr(" (%s)")).replace(QLatin1String("%s"), relations.join(QStringLiteral(", ")));
}

QString TOwnerNameItem::Text() const
{
    return EntityDisplayName(Row().User());
}

QString TBoundUserNameItem::Text() const
{
    return WithName(TDevicesViewFormTexts::tr("%s (bound to)"), Row().User());
}

QString TLoggedIntoUserNameItem::Text() const
{
    return WithName(TDevicesViewFormTexts::tr("%s (logged into)"), Row().User());
}

QString TLoggedACDUserNameItem::Text() const
{
    return WithName(TDevicesViewFormTexts::tr("%s (logged as ACD)"), Row().User());
}

void TExpandRowItem::Layout(const QRect& rowRect, int unit)
{
    // A device without users has nothing to open, so it gets no expander, though its expanded flag
    // is still kept.
    SetVisible(Row().Kind() == drkDevice && Row().UserCount() > 0);
    SetEnabled(true);
    SetBounds(RectLTRB(rowRect.left(), rowRect.top(), rowRect.left() + unit, rowRect.top() + rowRect.height()));
}

void TExpandRowItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool)
{
    const QRect bounds = Bounds().translated(rowOrigin);
    const QRect box(bounds.left() + (bounds.width() - ExpanderSize) / 2,
                    bounds.top() + (bounds.height() - ExpanderSize) / 2, ExpanderSize, ExpanderSize);
    dc->save();
    dc->setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by drawRect reaches one pixel beyond the given width and height,
    // so the rectangle is shrunk by one to stay within the 12-pixel box.
    dc->drawRect(box.adjusted(0, 0, -1, -1));
    const int middleY = box.top() + ExpanderSize / 2;
    const int middleX = box.left() + ExpanderSize / 2;
    dc->drawLine(box.left() + 3, middleY, box.right() - 3, middleY);
    // The horizontal bar alone is a minus, for an expanded device; the vertical bar makes it a
    // plus. In a box starting at 0, both run from 3 to 8, crossing at 6.
    if (!Row().Expanded())
        dc->drawLine(middleX, box.top() + 3, middleX, box.bottom() - 3);
    dc->restore();
}

void TDeviceStateItem::Layout(const QRect& rowRect, int unit)
{
    SetVisible(Row().Kind() == drkDevice && Row().DeviceState() == FState);
    SetEnabled(true);
    const int right = rowRect.left() + rowRect.width();
    SetBounds(RectLTRB(right - unit, rowRect.top(), right, rowRect.top() + rowRect.height()));
}

const QImage* TDeviceActiveItem::GetImage(bool) const
{
    return GetDeviceActiveImage();
}

QString TDeviceActiveItem::GetHint() const
{
    return TDevicesViewFormTexts::tr("Active");
}

const QImage* TDeviceInactiveItem::GetImage(bool) const
{
    return GetDeviceInactiveImage();
}

QString TDeviceInactiveItem::GetHint() const
{
    return TDevicesViewFormTexts::tr("Inactive");
}

// ---- the list ------------------------------------------------------------------------------------------------------

TDeviceUserListAppearance::TDeviceUserListAppearance(TTabListBox& list, TUserDevices& devices)
    : FList(list), FDevices(devices)
{
}

void TDeviceUserListAppearance::Invalidate()
{
    FList.viewport()->update();
}

int TDeviceUserListAppearance::Unit() const
{
    // The base measure for row height, margins and part widths: a text line of 16 gives a unit of
    // 30. It is passed to the rows when they are created, so a font change reaches them at the
    // next Rebuild.
    return DevicesLineHeight(FList.font()) * 2 - 2;
}

// Replaces the rows with a fresh copy of the store, keeping devices open by id. The painter is
// used for measuring. Row pointers held by a caller are invalid afterwards.
void TDeviceUserListAppearance::Rebuild(QPainter* dc)
{
    const int unit = Unit();
    // Held until the rows have copied what they need, because the device pointers collected below
    // belong to the store.
    FDevices.Lock();
    std::vector<TDeviceId> expanded;
    // The expanded flags live in the rows alone, so they must be saved before Clear. A device that
    // was not listed before is not found in this set and starts collapsed.
    for (int i = 0; i < GetCount(); ++i)
        if (Row(i)->Kind() == drkDevice && Row(i)->Expanded())
            expanded.push_back(Row(i)->DeviceId());
    Clear();
    FDeviceCount = FDevices.Count();
    std::vector<const TDevice*> devices;
    for (int i = 0; i < FDevices.Count(); ++i)
        devices.push_back(FDevices.GetDevice(i));
    // Assigned devices come first, then names in case-sensitive order, so "Zeta" sorts before
    // "alpha" within a group. The stable sort keeps devices with equal names in store order, which
    // stops them from swapping places between rebuilds.
    std::stable_sort(devices.begin(), devices.end(), [](const TDevice* a, const TDevice* b) {
        if (a->IsAssigned() != b->IsAssigned())
            return a->IsAssigned();
        return QString::compare(a->Name(), b->Name(), Qt::CaseSensitive) < 0;
    });
    for (const TDevice* device : devices)
    {
        const bool open = std::any_of(expanded.begin(), expanded.end(),
                                      [device](const TDeviceId& id) { return SameId(id, device->Id()); });
        auto* row = static_cast<TDeviceUserAppearance*>(
            AddRow(std::make_unique<TDeviceUserAppearance>(*device, unit, open)));
        if (!open)
            continue;
        // The users follow their device row directly, grouped by kind. Refresh depends on this
        // layout when it walks up from a user row to its device and counts the offset.
        for (int kind = drkAssigned; kind <= drkACDLoggedIn; ++kind)
            for (int i = 0; i < row->Users(kind).Count(); ++i)
                AddRow(std::make_unique<TDeviceUserAppearance>(*row, kind, i, unit));
    }
    // Must come before the size hints are set, since GetHeight adds half a unit to the last row.
    if (GetCount() > 0)
        Row(GetCount() - 1)->SetLastRow(true);
    {
        // One placeholder item a row; the change handler waits meanwhile.
        const QSignalBlocker quiet(&FList);
        // OnChange is a plain callback, which blocking Qt signals need not silence, so it is also
        // taken out while items are added and removed and put back afterwards.
        auto change = std::move(FList.OnChange);
        while (FList.count() > GetCount())
            delete FList.takeItem(FList.count() - 1);
        while (FList.count() < GetCount())
            FList.addItem(new QListWidgetItem());
        // The height is what matters in the hint; the width is left at 0 because the row's parts
        // are placed from the rectangle the view reports.
        for (int i = 0; i < GetCount(); ++i)
            FList.item(i)->setSizeHint(QSize(0, Row(i)->GetHeight(dc)));
        FList.OnChange = std::move(change);
    }
    FDevices.Unlock();
    // The new size hints must be turned into positions first; otherwise visualItemRect below could
    // still report the old layout.
    FList.doItemsLayout();
    for (int i = 0; i < GetCount(); ++i)
        Row(i)->Layout(dc, FList.visualItemRect(FList.item(i)));
}

// ---- the window ----------------------------------------------------------------------------------------------------

TDevicesViewForm::TDevicesViewForm(TUserDevices& devices, QWidget* owner)
    : QWidget(owner, Qt::Window), FDevices(devices)
{
    setObjectName(QString::fromLatin1(FormName));
    // Closing the window destroys it, so a pointer to it must not be kept across a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Devices"));
    resize(260, 320);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label is the parent of the list and lies behind it. Its text becomes visible when
    // Refresh hides the list because there are no rows.
    TopPanel = new QLabel(tr("There is no devices to show"), this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setAlignment(Qt::AlignCenter);
    TopPanel->setAutoFillBackground(true);
    layout->addWidget(TopPanel);
    auto* inner = new QVBoxLayout(TopPanel);
    inner->setContentsMargins(0, 0, 0, 0);
    DeviceList = new TTabListBox(TopPanel);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setFrameShape(QFrame::NoFrame);
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    DeviceList->setMouseTracking(true);
    inner->addWidget(DeviceList);
    // These callbacks use FAppearance, which is created further down, so nothing before that point
    // may make the list paint or report the mouse.
    DeviceList->OnPaintList = [this](QObject*, QPainter& painter) { ListPaintList(painter); };
    DeviceList->OnPaintItem = [this](QObject*, const TDrawItemStruct& drawStruct) { ListPaintItem(drawStruct); };
    DeviceList->OnMouseEnter = [this](QObject*) { FAppearance->MouseEnter(); };
    DeviceList->OnMouseLeave = [this](QObject*) { FAppearance->MouseLeave(); };
    DeviceList->installEventFilter(this);
    DeviceList->viewport()->installEventFilter(this);
    TopPanel->installEventFilter(this);

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    FAppearance = std::make_unique<TDeviceUserListAppearance>(*DeviceList, FDevices);
    ApplyAppearance();
    // Every scroll repaints the whole list: rows are drawn by the list itself.
    for (QScrollBar* bar : {DeviceList->verticalScrollBar(), DeviceList->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, DeviceList->viewport(), [this] { DeviceList->viewport()->update(); });
    InstallBufferedPaint(FListPaint, DeviceList->viewport(), true);
    TClientState& state = TClientState::Instance();
    if (state.Loaded())
    {
        state.UserStorage().SetSection(DevicesSection);
        state.UserStorage().ReadPlacement(QStringLiteral("Placement"), this);
    }
    // The order matters: the first Rebuild creates the device rows collapsed, SetAllExpanded sets
    // their flags, and Refresh rebuilds with the user rows. Two devices with three users in all
    // thus go from two rows to five.
    Rebuild();
    SetAllExpanded(true);
    Refresh();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : DevicesNotifications)
        centre.AddObserver(id, NotificationHandler<&TDevicesViewForm::OnNotify>(this));
}

TDevicesViewForm::~TDevicesViewForm()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : DevicesNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TDevicesViewForm::OnNotify>(this));
    // The body runs while the members still exist, but the child widgets are deleted later, by the
    // QWidget base, after FAppearance has gone. Callbacks and filters are therefore detached here
    // first.
    FBehaviour.SetPreviousProcedure({});
    RemoveBufferedPaint(FListPaint);
    TopPanel->removeEventFilter(this);
    DeviceList->OnPaintList = nullptr;
    DeviceList->OnPaintItem = nullptr;
    DeviceList->OnMouseEnter = nullptr;
    DeviceList->OnMouseLeave = nullptr;
}

void TDevicesViewForm::closeEvent(QCloseEvent* event)
{
    TClientState& state = TClientState::Instance();
    if (state.Loaded())
    {
        // The section is chosen again before writing, because the storage object is shared and may
        // have been switched since the constructor read the placement. The section and key must
        // match those used there.
        state.UserStorage().SetSection(DevicesSection);
        state.UserStorage().WritePlacement(QStringLiteral("Placement"), this);
    }
    QWidget::closeEvent(event);
}

void TDevicesViewForm::OnNotify(uint32_t, intptr_t, void*)
{
    ApplyAppearance();
}

// Derives both fonts from the list's font and sets the colours, then repaints. It must run before
// the first Rebuild, which measures with FNormalFont. It does not rebuild the rows.
void TDevicesViewForm::ApplyAppearance()
{
    QFont font = DeviceList->font();
    font.setWeight(QFont::Normal);
    FNormalFont = font;
    FBoldFont = font;
    FBoldFont.setWeight(QFont::Bold);
    QPalette list = DeviceList->palette();
    list.setColor(QPalette::Base, DeviceListColor);
    DeviceList->setPalette(list);
    QPalette panel = TopPanel->palette();
    panel.setColor(QPalette::Window, DeviceListColor);
    panel.setColor(QPalette::WindowText, DeviceDimTextColor);
    TopPanel->setPalette(panel);
    QPalette form = palette();
    form.setColor(QPalette::Window, DeviceListColor);
    setPalette(form);
    DeviceList->viewport()->update();
}

void TDevicesViewForm::Rebuild()
{
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(FNormalFont);
    FAppearance->Rebuild(&painter);
}

// Changes the flags alone. User rows appear or vanish at the next Rebuild, so callers follow this
// with Refresh.
void TDevicesViewForm::SetAllExpanded(bool expanded)
{
    for (int i = 0; i < FAppearance->GetCount(); ++i)
        if (FAppearance->Row(i)->Kind() == drkDevice)
            FAppearance->Row(i)->SetExpanded(expanded);
}

// Rebuilds and restores the selection as a device id plus an offset, since row indexes shift. If
// row 6 is selected under the device in row 4, the offset is 2; should that device then be in row
// 1, row 3 is selected.
void TDevicesViewForm::Refresh()
{
    TDeviceId device;
    bool selected = false;
    int offset = 0;
    const int current = DeviceList->currentRow();
    if (current >= 0 && current < FAppearance->GetCount() && DeviceList->item(current)->isSelected())
    {
        int top = current;
        while (top > 0 && FAppearance->Row(top)->Kind() != drkDevice)
            --top;
        device = FAppearance->Row(top)->DeviceId();
        offset = current - top;
        selected = true;
    }
    Rebuild();
    // The fallback is the first row, used when nothing was selected or the selected device has
    // gone, and -1 when the list is empty.
    int select = FAppearance->GetCount() > 0 ? 0 : -1;
    if (selected)
        for (int i = 0; i < FAppearance->GetCount(); ++i)
        {
            const TDeviceUserAppearance* row = FAppearance->Row(i);
            if (row->Kind() != drkDevice || !SameId(row->DeviceId(), device))
                continue;
            select = i;
            // The offset is a position, not a user: if users were added or removed, another user
            // may be at that place. When the device is collapsed or now has fewer users than the
            // offset, the device row itself is selected.
            if (offset > 0 && row->Expanded() && offset <= row->UserCount())
                select = i + offset;
            break;
        }
    {
        const QSignalBlocker quiet(DeviceList);
        if (select >= 0)
            DeviceList->setCurrentRow(select);
        else
            DeviceList->setCurrentRow(-1);
    }
    DeviceList->setVisible(FAppearance->GetCount() > 0);
    DeviceList->viewport()->update();
}

// A user row has no flag to flip, so for it this is a plain refresh. The row pointer must not be
// used after Refresh, which replaces the rows.
void TDevicesViewForm::ToggleRow(int index)
{
    TDeviceUserAppearance* row = FAppearance->Row(index);
    if (row != nullptr && row->Kind() == drkDevice)
        row->SetExpanded(!row->Expanded());
    Refresh();
}

void TDevicesViewForm::ToggleAll()
{
    int devices = 0;
    int expanded = 0;
    for (int i = 0; i < FAppearance->GetCount(); ++i)
        if (FAppearance->Row(i)->Kind() == drkDevice)
        {
            ++devices;
            expanded += FAppearance->Row(i)->Expanded();
        }
    // If at least one device is collapsed, all are expanded; otherwise all are collapsed. With
    // three devices of which two are open, 2 < 3 expands the third, and the next call collapses
    // them.
    SetAllExpanded(expanded < devices);
    Refresh();
}

// Returns true when the key has been used up. False lets the list handle it, which keeps the arrow
// keys working and passes on "*", "+" and "-" from the main keyboard.
bool TDevicesViewForm::ListKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    switch (key)
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: ToggleRow(DeviceList->currentRow()); return true;
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Asterisk:
        if (!keypad)
            return false;
        ToggleAll();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        if (!keypad)
            return false;
        Refresh();
        return true;
    case Qt::Key_Delete: Refresh(); return true;
    default: return false;
    }
}

void TDevicesViewForm::ListMouse(QEvent* event)
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint point = mouse->position().toPoint();
    const QModelIndex index = DeviceList->indexAt(point);
    TDeviceUserAppearance* row = index.isValid() ? FAppearance->Row(index.row()) : nullptr;
    // Scrolling moves the rows without a rebuild, so the row is laid out from the current
    // rectangle before its parts are tested against the mouse.
    if (row != nullptr)
        row->Layout(nullptr, DeviceList->visualRect(index));
    if (event->type() == QEvent::MouseMove)
    {
        FAppearance->TrackMouse(DeviceList, row, CR_DEFAULT, point.x(), point.y());
        return;
    }
    if (row == nullptr || mouse->button() != Qt::LeftButton)
        return;
    const bool onExpander =
        dynamic_cast<TExpandRowItem*>(row->ItemAt(point - row->Rect().topLeft())) != nullptr;
    // A press toggles on the expander, a double click toggles elsewhere on the row. A double click
    // on the expander arrives as a press followed by a double-click event, so this split toggles
    // it once instead of twice.
    if (event->type() == QEvent::MouseButtonPress ? onExpander : !onExpander)
        ToggleRow(index.row());
}

bool TDevicesViewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DeviceList && event->type() == QEvent::KeyPress)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        return ListKey(key->key(), key->modifiers());
    }
    if (watched == DeviceList->viewport())
    {
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: ListMouse(event); break;
        default: break;
        }
    }
    // The panel can be resized before the constructor has created FAppearance, hence the test.
    // Mouse events reach the base call below and are not consumed, so the list still does its own
    // selecting.
    if (watched == TopPanel && event->type() == QEvent::Resize && FAppearance)
        Refresh();
    return QWidget::eventFilter(watched, event);
}

void TDevicesViewForm::ListPaintList(QPainter& painter)
{
    const QRect area = DeviceList->viewport()->rect();
    painter.fillRect(area, DeviceListColor);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Stops at the shorter of the two counts, so a row without an item, or an item without a row,
    // is not touched.
    for (int i = 0; i < DeviceList->count() && i < FAppearance->GetCount(); ++i)
    {
        const QRect rect = DeviceList->visualItemRect(DeviceList->item(i));
        if (rect.intersects(area))
            DrawRow(painter, i, DeviceList->item(i)->isSelected());
    }
}

void TDevicesViewForm::ListPaintItem(const TDrawItemStruct& drawStruct)
{
    if (drawStruct.ItemIndex < 0 || drawStruct.ItemIndex >= FAppearance->GetCount())
        return;
    // DrawRow leaves its pen and font set on the painter, so the caller's state is saved around
    // it.
    drawStruct.Painter->save();
    DrawRow(*drawStruct.Painter, drawStruct.ItemIndex, drawStruct.Selected);
    drawStruct.Painter->restore();
}

void TDevicesViewForm::DrawRow(QPainter& painter, int index, bool selected)
{
    TDeviceUserAppearance* row = FAppearance->Row(index);
    const QRect itemRect = DeviceList->visualItemRect(DeviceList->item(index));
    row->Layout(&painter, itemRect);
    // Clears the full item first, because the coloured box below does not cover the margins and
    // gaps.
    painter.fillRect(itemRect, DeviceListColor);
    const bool device = row->Kind() == drkDevice;
    QColor colour = device ? (row->DeviceAssigned() ? DeviceRowColor : DeviceRowInactiveColor)
                           : (row->DeviceAssigned() ? DeviceSubRowColor : DeviceSubRowInactiveColor);
    if (selected)
        colour = DarkenColor(colour, SelectedDarkening);
    const QRect rect = row->Rect();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (device)
    {
        // The top-right corner cut off diagonally.
        const int cut = row->Unit() / 5;
        // QRect::right() would be one pixel less than left plus width, so the edges are computed.
        // With a unit of 30 the cut is 6, and the slanted edge runs from 6 pixels left of the
        // corner to 6 below it.
        const int right = rect.left() + rect.width();
        const int bottom = rect.top() + rect.height();
        painter.drawPolygon(QPolygon({QPoint(rect.left(), rect.top()), QPoint(right - cut, rect.top()),
                                      QPoint(right, rect.top() + cut), QPoint(right, bottom),
                                      QPoint(rect.left(), bottom)}));
    }
    else
        painter.fillRect(rect, colour);
    painter.restore();
    const bool inactive = row->DeviceState() == TDevice::StateInactive;
    // Set after the restore above, which would otherwise bring back the earlier pen. User rows
    // carry their device's state, so they are dimmed along with an inactive device.
    painter.setPen(inactive ? (selected ? DeviceDimSelectedTextColor : DeviceDimTextColor)
                            : (selected ? DeviceSelectedTextColor : DeviceTextColor));
    // Device names and the users they are assigned to are bold; the other relations use the normal
    // weight.
    const QFont& font = device || row->Kind() == drkAssigned ? FBoldFont : FNormalFont;
    row->DrawItems(&painter, &font, FAppearance->HotItem());
}

LRESULT TDevicesViewForm::WindowProcedure(TMessage& message)
{
    switch (message.Msg)
    {
    // Changed devices need new rows, while changed preferences need new colours and a repaint, so
    // the second case leaves rows and selection alone.
    case KM_DEIVCES_CHANGED: Refresh(); return 0;
    case KM_USER_PREFERENCES_CHANGED: ApplyAppearance(); return 0;
    default: return 0;
    }
}

TDevicesViewForm* ShowDevicesView(TUserDevices& devices)
{
    TDevicesViewForm* form = CreateAppFormGuarded<TDevicesViewForm>(
        QString::fromLatin1(TDevicesViewForm::FormName),
        [&devices](QWidget* owner) { return new TDevicesViewForm(devices, owner); });
    // A null result is passed back to the caller without trying to show it.
    if (form != nullptr)
        ShowAndActivateForm(form, true);
    return form;
}
