/*
 * Keeps a list box in step with a group's membership and turns mouse input on its rows into calls,
 * messages and drags. SetGroup stores the id and calls Rebuild, which copies the member entities
 * into FMembers and adds one blank list item for each, so a list row and an FMembers index always
 * mean the same member. Names, presence and login state are not stored: PaintItem and the actions
 * look them up when needed. Notifications therefore need a rebuild only when the group changes,
 * and a repaint when presence does. Mouse and tooltip events arrive through a filter on the list's
 * viewport.
 */
#include "ACDGroupMembersFrame.h"

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientPresenceCommon.h"
#include "ClientState.h"
#include "DragObjectMimeData.h"
#include "DrawTools.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "NotificationCenter.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "Singleton.h"
#include "TabList.h"
#include "UserMode.h"
#include "UserRoleGroupList.h"

#include "IPC_Client2UI.h"
#include "IPC_ClientTypes.h"
#include "PlainToolTip.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr uint32_t MembersSettingChange = 26; // WM_SETTINGCHANGE
// Used for both registering and removing, so the two stay matched. An id added here without its
// own case in OnNotify ends in the default branch, which reapplies the appearance.
const uint32_t MembersNotifications[] = {KM_ACD_GROUP_CHANGED, KM_CLIENT_PRESENCE_ARRIVED,
                                         KM_USER_PREFERENCES_CHANGED, MembersSettingChange};

// A free function has no tr() of its own, so the class name is passed as the context under which
// the translations are looked up.
QString MembersText(const char* text)
{
    return QCoreApplication::translate("TACDGroupMembersFrame", text);
}

// Covers scheme colours that are not set: an invalid QColor would otherwise reach the painter or
// palette.
QColor MembersColour(const QColor& scheme, const QColor& fallback)
{
    return scheme.isValid() ? scheme : fallback;
}
} // namespace

// Starts with the null group, so the list stays empty until SetGroup. The list must exist before
// its event filter and the drop target are attached, as both use its viewport.
TACDGroupMembersFrame::TACDGroupMembersFrame(QWidget* owner, TEnvironment environment)
    : QFrame(owner), FEnvironment(std::move(environment)), FGroupId(GetNullGroupId())
{
    setObjectName(QStringLiteral("ACDGroupMembers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeaderPanel = new QFrame(this);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    auto* headerLayout = new QVBoxLayout(FHeaderPanel);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    FHeaderLabel = new QLabel(QStringLiteral(" "), FHeaderPanel);
    FHeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
    FHeaderLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addWidget(FHeaderLabel, 1);
    auto* bevel = new QFrame(FHeaderPanel);
    bevel->setObjectName(QStringLiteral("HeaderBevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFixedHeight(2);
    headerLayout->addWidget(bevel);
    layout->addWidget(FHeaderPanel);

    FMemberList = new TTabListBox(this);
    FMemberList->setObjectName(QStringLiteral("MemberList"));
    FMemberList->setFrameShape(QFrame::NoFrame);
    FMemberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Keeps right-button presses coming as plain mouse events; the event filter opens the menu
    // from them.
    FMemberList->setContextMenuPolicy(Qt::PreventContextMenu);
    // The view's own drag and drop is off because StartDrag begins drags and FDropTarget handles
    // drops.
    FMemberList->setDragDropMode(QAbstractItemView::NoDragDrop);
    FMemberList->OnPaintItem = [this](QObject*, const TDrawItemStruct& draw) { PaintItem(draw); };
    // The colour of selected rows depends on the focus, so gaining or losing it has to repaint
    // them.
    FMemberList->OnSetFocus = [this](QObject*) { FMemberList->viewport()->update(); };
    FMemberList->OnKillFocus = [this](QObject*) { FMemberList->viewport()->update(); };
    FMemberList->viewport()->installEventFilter(this);
    CreateDropTarget();
    // Row changes caused by Rebuild are ignored, so FLastSelected keeps the member chosen outside
    // a rebuild. A member who leaves the group and comes back can then be selected again, even if
    // another row stood in meanwhile.
    connect(FMemberList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FRebuilding && row >= 0 && row < RowCount())
            FLastSelected = FMembers.at(row);
    });
    connect(FMemberList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = FMemberList->row(item);
        if (row >= 0 && row < RowCount())
            if (TAddressBookEntry* entry = RowEntry(FMembers.at(row)))
                CallsServices().SendIMToItem(entry);
    });
    layout->addWidget(FMemberList, 1);

    FMemberPopup = new QMenu(this);
    FMemberPopup->setObjectName(QStringLiteral("MemberPopup"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = FMemberPopup->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    FCallMenu = FMemberPopup->addMenu(MembersText("Make a &Call"));
    FCallMenu->setObjectName(QStringLiteral("miCallMenu"));
    FCallMenu->menuAction()->setObjectName(QStringLiteral("miCall"));
    FChat = item("miChat", MembersText("Initiate a C&hat"));
    FInstantMessage = item("miInstantMessage", MembersText("Send an &Instant Message"));
    FMemberPopup->addSeparator();
    FEMail = item("miEmail", MembersText("Send an E-&mail"));
    FVoiceMail = item("miVoicemail", MembersText("Send a &Voice mail"));
    // Finds the entry when an action is triggered, not when the menu opens, so no entry pointer is
    // held while the menu is up. The actions work on the current row only, even when several rows
    // are selected.
    const auto current = [this]() -> TAddressBookEntry* {
        const int row = FMemberList->currentRow();
        return row >= 0 && row < RowCount() ? RowEntry(FMembers.at(row)) : nullptr;
    };
    connect(FChat, &QAction::triggered, this, [current] {
        if (TAddressBookEntry* entry = current())
            CallsServices().StartChat(entry->GetCallAddress());
    });
    connect(FInstantMessage, &QAction::triggered, this, [current] {
        if (TAddressBookEntry* entry = current())
            CallsServices().SendIMToItem(entry);
    });
    connect(FEMail, &QAction::triggered, this, [current] {
        if (TAddressBookEntry* entry = current())
            CallsServices().SendEMailToItem(entry);
    });
    connect(FVoiceMail, &QAction::triggered, this, [this, current] {
        if (TAddressBookEntry* entry = current())
            CallsServices().SendVoiceMailToItem(entry, FGroupId);
    });

    ApplyAppearance();
    // Remembered so that the destructor removes observers only if they were added here.
    FObserving = SingletonRegistryIsOpen();
    if (FObserving)
    {
        TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
        for (uint32_t id : MembersNotifications)
            centre.AddObserver(id, NotificationHandler<&TACDGroupMembersFrame::OnNotify>(this));
    }
}

TACDGroupMembersFrame::~TACDGroupMembersFrame()
{
    // Qt deletes the child widgets in the base class destructor, after this class's own members
    // are gone, so the filter has to come off while the frame is still whole.
    FMemberList->viewport()->removeEventFilter(this);
    // The registry may have closed since construction; the notification centre must not be asked
    // for then.
    if (!FObserving || !SingletonRegistryIsOpen())
        return;
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : MembersNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TACDGroupMembersFrame::OnNotify>(this));
}

void TACDGroupMembersFrame::OnNotify(uint32_t id, intptr_t param, void* data)
{
    (void)param;
    switch (id)
    {
    case KM_ACD_GROUP_CHANGED:
    {
        // The notification's group, when it comes with one.
        const auto* notification = static_cast<const IPC_Client2UI::CLNT_UI_ACDGroup_Notification*>(data);
        // A change without data could concern any group, so it rebuilds as well. A change to
        // another group leaves the list and its selection alone.
        if (notification == nullptr || SameGroupId(IdOfDbId(notification->GroupID), FGroupId))
            Rebuild();
        return;
    }
    // A repaint is enough, because PaintItem reads each member's presence itself.
    case KM_CLIENT_PRESENCE_ARRIVED: FMemberList->viewport()->update(); return;
    default: ApplyAppearance(); return;
    }
}

// Looks the group up anew on each call, first through the environment's function if one is set,
// else in the client state. The result can be null at any time, so callers check it and don't keep
// it.
const TGroupDescription* TACDGroupMembersFrame::FindGroup() const
{
    if (IsNullGroupId(FGroupId))
        return nullptr;
    if (FEnvironment.FindGroup)
        return FEnvironment.FindGroup(FGroupId);
    if (!SingletonRegistryIsOpen())
        return nullptr;
    return TClientState::Instance().UserMode().GroupList().FindGroup(FGroupId);
}

// The group's own name is used only when the first source gives an empty caption. FLastSelected is
// not reset, so a member who belongs to both the old and the new group stays selected across the
// switch.
void TACDGroupMembersFrame::SetGroup(const TGroupId& groupId)
{
    FGroupId = groupId;
    QString name;
    if (FEnvironment.GroupName)
        name = FEnvironment.GroupName(groupId);
    else if (SingletonRegistryIsOpen())
        name = TClientState::Instance().UserMode().ModeName(groupId);
    if (name.isEmpty())
        if (const TGroupDescription* group = FindGroup())
            name = group->Name();
    FHeaderLabel->setText(QStringLiteral(" ") + name);
    Rebuild();
}

TAddressBookEntry* TACDGroupMembersFrame::RowEntry(const TQVEntity& entity)
{
    return IsNullEntity(entity) ? nullptr : EntryOfEntity(entity);
}

// Also false when there is no group, the index is out of range, or the member has left the group
// since the last rebuild.
bool TACDGroupMembersFrame::RowActive(int index) const
{
    const TGroupDescription* group = FindGroup();
    const TACDGroupMember* member =
        group != nullptr && index >= 0 && index < RowCount() ? group->FindMember(FMembers.at(index)) : nullptr;
    return member != nullptr && member->LoggedIn() && !member->PendingRemoval();
}

// Refills FMembers and the list together. FRebuilding stays set until the selection is restored,
// so that the signals from clearing and selecting don't overwrite FLastSelected before it is used.
void TACDGroupMembersFrame::Rebuild()
{
    FRebuilding = true;
    FMemberList->setUpdatesEnabled(false);
    // Read before the list is cleared, since clearing loses the current row.
    const int current = FMemberList->currentRow();
    FMembers.clear();
    if (const TGroupDescription* group = FindGroup())
        for (int i = 0; i < group->MemberCount(); ++i)
        {
            const TQVEntity& entity = group->GetMember(i).Entity();
            // The user's own entry is left out, so a row number is not the group's member index.
            // With members A, the user and B, B is member 2 but row 1.
            if (!IsOwnEntity(entity))
                FMembers.append(entity);
        }
    FMemberList->clear();
    // The items carry no text because PaintItem draws the rows; they only give the list its row
    // count and selection.
    for (int i = 0; i < RowCount(); ++i)
        FMemberList->addItem(QString());
    if (RowCount() > 0)
    {
        FMemberList->clearSelection();
        // Prefers the remembered member wherever it is now, then the old position cut to the new
        // length: row 4 with three members left becomes row 2. If nothing was current and the
        // member isn't found, no row is selected.
        int select = IndexOfEntity(FMembers, FLastSelected);
        if (select < 0 && current >= 0)
            select = std::min(current, RowCount() - 1);
        if (select >= 0)
            FMemberList->setCurrentRow(select);
    }
    FRebuilding = false;
    FMemberList->setUpdatesEnabled(true);
    FMemberList->viewport()->update();
}

// Runs at construction and again on preference or system setting changes, so each step must be
// repeatable. It derives the row height from the font and passes it to the list and the header.
void TACDGroupMembersFrame::ApplyAppearance()
{
    QFont font = this->font();
    font.setBold(false);
    FMemberList->setFont(font);
    FHeaderLabel->setFont(font);
    const QFontMetrics metrics(font);
    // Six pixels are added to the font's line: a height of 16 with no leading gives rows of 22.
    // PaintItem takes the size of the presence square from the row height, so it grows with the
    // font.
    const int itemHeight = metrics.height() + metrics.leading() + 6;
    FMemberList->setUniformItemSizes(true);
    for (int i = 0; i < FMemberList->count(); ++i)
        FMemberList->item(i)->setSizeHint(QSize(0, itemHeight));
    FMemberList->setProperty("qvItemHeight", itemHeight);
    FMemberList->setStyleSheet(QString());
    QPalette colours = FMemberList->palette();
    colours.setColor(QPalette::Base, MembersColour(WindowColor, Qt::white));
    FMemberList->setPalette(colours);
    // The header ends up as high as one row. At 22 pixels the bevel takes 2 and the label gets the
    // other 20.
    FHeaderPanel->setFixedHeight(itemHeight - 2 + 2);
}

// Paints the background first, then the presence square, then the name. The early returns after
// the fill leave a plain row and no stale pixels when the group or member can't be found.
void TACDGroupMembersFrame::PaintItem(const TDrawItemStruct& draw)
{
    QPainter* painter = draw.Painter;
    if (painter == nullptr)
        return;
    const QRect rect = draw.Rect;
    const bool focused = FMemberList->hasFocus();
    QColor background = MembersColour(WindowColor, Qt::white);
    if (draw.Selected)
        background = focused ? MembersColour(AcdMemberSelectedColor, FMemberList->palette().color(QPalette::Highlight))
                             : MembersColour(AcdMemberSelectedUnfocusedColor, Qt::lightGray);
    // Applied after the selection colour, so the row under a drag stands out whether or not it is
    // selected.
    if (draw.ItemIndex == FMemberList->DropTargetIndex())
        background = DarkenColor(background, 20);
    painter->fillRect(rect, background);
    const TGroupDescription* group = FindGroup();
    if (draw.ItemIndex < 0 || draw.ItemIndex >= RowCount() || group == nullptr)
        return;
    const TQVEntity& entity = FMembers.at(draw.ItemIndex);
    // The group can change before the list is rebuilt; a member already gone from it gets no image
    // or name.
    if (group->FindMember(entity) == nullptr)
        return;
    const QRect square(rect.left(), rect.top(), rect.height(), rect.height());
    t_client_presence presence{};
    // A presence that can't be had becomes -1, which falls outside 0 to 10 and so draws the
    // unknown image, like any other value out of that range.
    const int agent = GetEntityPresenceUnchecked(entity, presence) ? static_cast<int>(presence.AgentPresence) : -1;
    if (agent >= 0 && agent <= 10)
        DrawPresenceImage(painter, square, agent, true);
    else
        DrawPresenceUnknownImage(painter, square);
    const TAddressBookEntry* entry = RowEntry(entity);
    const bool active = RowActive(draw.ItemIndex);
    QColor text;
    if (active)
        text = draw.Selected ? MembersColour(AcdMemberSelectedTextColor, Qt::white)
                             : MembersColour(AcdMemberTextColor, Qt::black);
    else
        text = draw.Selected ? MembersColour(AcdMemberSelectedDimTextColor, Qt::darkGray)
                             : MembersColour(AcdMemberDimTextColor, Qt::gray);
    // The painter is handed in by the list, so its font and pen are restored for whatever it draws
    // next.
    painter->save();
    painter->setFont(FMemberList->font());
    painter->setPen(text);
    // A member without a directory entry keeps its row and presence square but has an empty name.
    // As QRect::right() is left + width - 1, a 22-pixel square at 0 ends at 21 and the text starts
    // at 24.
    DrawTextInRect(painter, entry != nullptr ? entry->GetDisplayName() : QString(),
                   QRect(square.right() + 3, rect.top(), rect.width() - square.width() - 3, rect.height()),
                   TEXT_ALIGN_LEFT);
    painter->restore();
}

// Finds the row first, then tests the horizontal offset against the row height, which is the side
// of the square PaintItem draws. In a row 22 pixels high an offset of 22 still gives a hint, 23
// gives none.
QString TACDGroupMembersFrame::PresenceHintAt(const QPoint& point) const
{
    QListWidgetItem* item = FMemberList->itemAt(point);
    const int row = item != nullptr ? FMemberList->row(item) : -1;
    if (row < 0 || row >= RowCount())
        return QString();
    const QRect rect = FMemberList->visualItemRect(item);
    if (point.x() - rect.left() > rect.height())
        return QString();
    t_client_presence presence{};
    if (!GetEntityPresenceUnchecked(FMembers.at(row), presence))
        return GetPresenceNotAllowedText();
    const int agent = static_cast<int>(presence.AgentPresence);
    return agent >= 0 && agent <= 10 ? ClientPresenceToDisplayStr(presence.AgentPresence) : GetPresenceNotAllowedText();
}

// Goes through the rows from top to bottom, so the order is the group's, not the order of
// clicking. The result can be shorter than the selection, as members without an entry are skipped.
std::vector<TAddressBookEntry*> TACDGroupMembersFrame::SelectedEntries() const
{
    std::vector<TAddressBookEntry*> entries;
    for (int row = 0; row < RowCount(); ++row)
        if (FMemberList->item(row)->isSelected())
            if (TAddressBookEntry* entry = RowEntry(FMembers.at(row)))
                entries.push_back(entry);
    return entries;
}

// Works on the current row, so the caller has to set that first. Items for features that are not
// allowed at all are hidden, while those this member can't take are only disabled; E-mail and
// voice mail are never hidden here.
bool TACDGroupMembersFrame::PopupMenuAt(const QPoint& screenPoint)
{
    const int row = FMemberList->currentRow();
    TAddressBookEntry* entry = row >= 0 && row < RowCount() ? RowEntry(FMembers.at(row)) : nullptr;
    if (entry == nullptr)
        return false;
    ICallsServices& calls = CallsServices();
    CallsServices().FillEntryCallMenu(entry, FCallMenu);
    FCallMenu->menuAction()->setVisible(calls.IsVoiceCallAllowed());
    FCallMenu->setEnabled(calls.CanCallItem(entry));
    FChat->setVisible(calls.IsChatAllowed());
    FChat->setEnabled(calls.CanChatWithItem(entry));
    FInstantMessage->setVisible(calls.IsIMAllowed());
    FInstantMessage->setEnabled(calls.CanSendIMToItem(entry));
    FEMail->setEnabled(calls.CanSendEMailToItem(entry));
    FVoiceMail->setEnabled(calls.CanSendVoiceMailToItem(FGroupId, entry));
    // popup() returns at once. The chosen action runs later and finds its entry again through the
    // constructor's lookup.
    FMemberPopup->popup(screenPoint);
    return true;
}

// Does nothing unless the row has a directory entry and the dragged object holds a session of kind
// 1. A row of -1, from a drop below the last member, is turned away by the same test.
void TACDGroupMembersFrame::DropCall(int row, const QMimeData* data, bool ctrl, const QPoint& screenPoint)
{
    TAddressBookEntry* entry = row >= 0 && row < RowCount() ? RowEntry(FMembers.at(row)) : nullptr;
    const TSessionDragObject* object = TDragObjectMimeData::SessionObjectOf(data);
    ISession* session = object != nullptr ? object->GetSession() : nullptr;
    if (entry == nullptr || session == nullptr || session->Kind() != 1)
        return;
    if (ctrl)
        CallsServices().TransferToEntry(entry, session, true, screenPoint);
    else
        CallsServices().BlindTransfer(session, entry->GetCallAddress());
}

// Drags every selected member that has an entry, not just the pressed row, and starts nothing if
// there is none.
void TACDGroupMembersFrame::StartDrag()
{
    const std::vector<TAddressBookEntry*> entries = SelectedEntries();
    if (entries.empty())
        return;
    auto object = std::make_shared<TAddressBookEntriesDragObject>();
    object->Items.AddEntries(entries);
    auto* drag = new QDrag(FMemberList);
    drag->setMimeData(new TDragObjectMimeData(object));
    // Returns only when the drag is over, with events still being handled meanwhile. Qt disposes
    // of the QDrag, which owns the mime data.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

int TACDGroupMembersFrame::RowAtScreen(const QPoint& screenPoint) const
{
    QListWidgetItem* item = FMemberList->itemAt(FMemberList->viewport()->mapFromGlobal(screenPoint));
    return item != nullptr ? FMemberList->row(item) : -1;
}

// Judges only the data and the group's rights, not the position; the row is checked separately by
// the TakesAt rule.
bool TACDGroupMembersFrame::TakesDrop(const QMimeData* data) const
{
    bool session = false;
    AcceptSessionDrop(data, session);
    return session ||
           (VoicemailServices().HasDroppedVoiceMessages(data) && VoicemailServices().CanSendVoiceMailTo(FGroupId));
}

// The rules capture this, and the frame owns the target that holds them. TakesAt also moves the
// highlight, which PaintItem reads back through DropTargetIndex.
void TACDGroupMembersFrame::CreateDropTarget()
{
    TProgramDropTarget::TRules rules;
    rules.Takes = [this](const QMimeData* data) { return TakesDrop(data); };
    rules.TakesAt = [this](const QMimeData*, const QPoint& screenPoint)
    {
        const int row = RowAtScreen(screenPoint);
        // Repaints only when the drag reaches another row, not on each move within one.
        if (row != FMemberList->DropTargetIndex())
        {
            FMemberList->SetDropTargetIndex(row);
            FMemberList->viewport()->update();
        }
        return row >= 0;
    };
    rules.Dropped = [this](const QMimeData* data, const QPoint& screenPoint, std::uint32_t keyState)
    {
        const int row = RowAtScreen(screenPoint);
        bool session = false;
        AcceptSessionDrop(data, session);
        // A call is handled first, so data that counts as a session is never also forwarded as
        // voice messages. Unlike a call, a voice message needs no directory entry, only a member
        // entity that is not null.
        if (session)
            DropCall(row, data, (keyState & MK_CONTROL) != 0, screenPoint);
        else if (row >= 0 && row < RowCount() && VoicemailServices().HasDroppedVoiceMessages(data) &&
                 VoicemailServices().CanSendVoiceMailTo(FGroupId) && !IsNullEntity(FMembers.at(row)))
            VoicemailServices().ForwardDroppedVoiceMessages(EntityToArray(FMembers.at(row)), data, FGroupId);
    };
    rules.Ended = [this]
    {
        FMemberList->SetDropTargetIndex(-1);
        FMemberList->viewport()->update();
    };
    FDropTarget = std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{FMemberList->viewport()},
                                                       std::move(rules));
}

// Returning true keeps an event from the list, false lets it handle the event as usual. Tooltips,
// right presses and the move that starts a drag are kept back.
bool TACDGroupMembersFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FMemberList->viewport())
        return QFrame::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::ToolTip:
    {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = PresenceHintAt(help->pos());
        if (hint.isEmpty())
            QToolTip::hideText();
        else
        {
            // A hint that isn't empty means there is an item at this point, so itemAt can't give
            // null here.
            const QRect row = FMemberList->visualItemRect(FMemberList->itemAt(help->pos()));
            QToolTip::showText(FMemberList->viewport()->mapToGlobal(row.topLeft() + QPoint(2, 2)), PlainToolTip(hint),
                               FMemberList->viewport());
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QListWidgetItem* item = FMemberList->itemAt(mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton)
        {
            // Pressing a row outside the selection makes it current before the menu opens;
            // pressing a selected row leaves a multiple selection intact.
            if (item != nullptr && !item->isSelected())
                FMemberList->setCurrentItem(item);
            PopupMenuAt(mouse->globalPosition().toPoint());
            return true;
        }
        // Only arms the drag and passes the press on, so the list still selects the row. A press
        // on empty space arms nothing.
        if (mouse->button() == Qt::LeftButton && item != nullptr)
        {
            FPressPoint = mouse->position().toPoint();
            FDragArmed = true;
        }
        return false;
    }
    case QEvent::MouseMove:
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The horizontal and vertical distances are added: with a start distance of 10, a move of
        // 6 and 4 pixels starts the drag, 5 and 4 does not.
        if (FDragArmed && mouse->buttons().testFlag(Qt::LeftButton) &&
            (mouse->position().toPoint() - FPressPoint).manhattanLength() >= QApplication::startDragDistance())
        {
            // Disarmed before StartDrag, which blocks while events keep coming; the button release
            // may go to the drag and never reach this filter.
            FDragArmed = false;
            StartDrag();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: FDragArmed = false; return false;
    default: return false;
    }
}
