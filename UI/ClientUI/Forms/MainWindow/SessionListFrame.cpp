/*
 * Shows the calls and chats of a user group in a frame, stacks such frames in nested panels and
 * lets the group frames work as one list. A frame copies its group's sessions into FSessions at
 * Refresh; list item i stands for FSessions[i], and the drawing is left to the shared appearance.
 * Sessions can end between two refreshes, so stored pointers are checked against the session list
 * before they are used. Mouse, keyboard and drop events come in through an event filter and
 * callbacks, and become session commands or named actions of the owner. The frame list picks a
 * frame by group, moves height between frames and stores the heights.
 */
#include "SessionListFrame.h"

#include "AssertionFailed.h"
#include "AddressBookItemsList.h"
#include "DragObjectMimeData.h"
#include "INeighbourVoicemail.h"
#include "INeighbourCalls.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "SessionAppearance.h"
#include "SessionAppearanceItems.h"
#include "SessionAreaEnvironment.h"
#include "TabList.h"
#include "Tools.h"

#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>

namespace
{
constexpr int HEADER_DESIGN_HEIGHT = 17;
const QColor HeaderDesignColor(212, 208, 200);
// The items carry only this text. What a row shows comes from the session at the same index and is
// drawn by PaintList.
const QString PlaceholderItem = QStringLiteral("*");

// Sets both roles because plain widgets fill themselves with Window while item views use Base.
// Without the auto fill a plain child widget would let its parent show through.
void SetBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void SetTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The action a keyboard command runs; null for the commands the keyboard
// leaves alone.
const char* KeyPressAction(TSessionCmd command)
{
    // The switch has no default, so the compiler can warn when a new command is missing here. A
    // value outside the enumeration falls out of the switch and raises the assertion.
    switch (command)
    {
    case Reject:
        return "actReject";
    case Answer:
        return "actConnect";
    case Disc:
        return "actDisconnect";
    case Hold:
    case Retrieve:
        return "actHoldRetrieve";
    case Transfer:
        return "actTransfer";
    case Park:
        return "actPark";
    case SendToVM:
        return "actSendToVM";
    case RetrieveFromVM:
        return "actRetrieveFromVM";
    case TakeNotes:
        return "actTakeSessionNotes";
    case Encryption:
        return "actEncryption";
    case FarEndDisc:
    case Chat:
    case TransferToActive:
    case SendToUserVM:
        return nullptr;
    }
    RaiseAssertionFailed("SessionListFrame", __LINE__);
}

// The address text a keypad key types: "0".."9", "+", and "*" where the
// multiply key counts.
QString KeypadText(int virtualKey, bool withStar)
{
    // 96 to 105 are the virtual keys of the keypad digits, so 101 gives "5".
    if (virtualKey >= 96 && virtualKey <= 105)
        return QString(QChar(u'0' + (virtualKey - 96)));
    if (virtualKey == 107)
        return QStringLiteral("+");
    if (withStar && virtualKey == 106)
        return QStringLiteral("*");
    return QString();
}
} // namespace

// Translates a Qt key event to the Windows virtual key that the command lookup and KeypadText work
// with. Both Enter keys give 13. Other keys count only from the keypad, so 7 on the keypad gives
// 96 + 7 = 103 while the 7 above the letters gives 0, which means no key of interest.
int SessionListVirtualKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 13;
    if (!event.modifiers().testFlag(Qt::KeypadModifier))
        return 0;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 96 + (key - Qt::Key_0);
    switch (key)
    {
    case Qt::Key_Asterisk:
        return 106;
    case Qt::Key_Plus:
        return 107;
    // The keypad's decimal key sends a period or a comma depending on the keyboard layout; both
    // are the same virtual key.
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return 110;
    case Qt::Key_Slash:
        return 111;
    default:
        return 0;
    }
}

// ---- creation -------------------------------------------------------------------------

TSessionsFrame::TSessionsFrame(ISessionAreaEnvironment& environment, QWidget* parent)
    : QFrame(parent), FEnvironment(environment)
{
    // The header and the list sit in a main panel inside the frame, so that SetActiveLook can draw
    // one box around both.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FMainPanel = new QFrame(this);
    FMainPanel->setObjectName(QStringLiteral("MainPanel"));
    SetBackground(FMainPanel, Qt::white);
    auto* mainLayout = new QVBoxLayout(FMainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    layout->addWidget(FMainPanel);

    FHeaderPanel = new QFrame(FMainPanel);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    FHeaderPanel->setFixedHeight(HEADER_DESIGN_HEIGHT);
    SetBackground(FHeaderPanel, HeaderDesignColor);
    auto* headerLayout = new QVBoxLayout(FHeaderPanel);
    headerLayout->setContentsMargins(1, 1, 0, 0);
    headerLayout->setSpacing(0);
    auto* captionLayout = new QHBoxLayout;
    captionLayout->setContentsMargins(0, 0, 0, 0);
    FGroupNameLabel = new QLabel(FHeaderPanel);
    FGroupNameLabel->setObjectName(QStringLiteral("GroupNameLabel"));
    // Plain text keeps a group name with angle brackets from being read as markup.
    FGroupNameLabel->setTextFormat(Qt::PlainText);
    FCallback = new QPushButton(FHeaderPanel);
    FCallback->setObjectName(QStringLiteral("bCallback"));
    FCallback->setFixedSize(33, 14);
    FCallback->setCursor(Qt::PointingHandCursor);
    FCallback->setToolTip(QCoreApplication::translate("TSessionsFrame", "Get callback record"));
    // Hidden until UpdateCallbackButton finds waiting call-backs; the frame list's Tick leaves
    // hidden buttons alone.
    FCallback->hide();
    captionLayout->addWidget(FGroupNameLabel, 1);
    captionLayout->addWidget(FCallback);
    headerLayout->addLayout(captionLayout, 1);
    FBevel1 = new QFrame(FHeaderPanel);
    FBevel1->setObjectName(QStringLiteral("Bevel1"));
    FBevel1->setFrameShape(QFrame::HLine);
    FBevel1->setFrameShadow(QFrame::Sunken);
    FBevel1->setFixedHeight(2);
    headerLayout->addWidget(FBevel1);
    mainLayout->addWidget(FHeaderPanel);

    FSessionList = new TTabListBox(FMainPanel);
    FSessionList->setObjectName(QStringLiteral("SessionList"));
    FSessionList->setFrameShape(QFrame::NoFrame);
    FSessionList->SetTabPercentages(QStringLiteral("0"));
    FSessionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FSessionList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    FSessionList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height, for example with a group line or notes, so the list must ask each
    // item for its size.
    FSessionList->setUniformItemSizes(false);
    // Without tracking, Qt reports moves only while a button is held, and neither hints nor hover
    // effects could follow the pointer.
    FSessionList->setMouseTracking(true);
    FSessionList->viewport()->setMouseTracking(true);
    FSessionList->OnPaintList = [this](QObject*, QPainter& painter) { PaintList(painter); };
    FSessionList->OnMouseEnter = [this](QObject*) { SessionListMouseEnter(); };
    FSessionList->OnMouseLeave = [this](QObject*) { SessionListMouseLeave(); };
    FSessionList->OnChange = [this](QObject*) { SessionListChange(); };
    FSessionList->OnSetFocus = [this](QObject*) { SessionListEnter(); };
    // The list receives the keys and its viewport receives the mouse, so the filter has to sit on
    // both.
    FSessionList->installEventFilter(this);
    FSessionList->viewport()->installEventFilter(this);
    mainLayout->addWidget(FSessionList, 1);

    FHeaderPanel->setMouseTracking(true);
    FHeaderPanel->installEventFilter(this);
    // The label covers most of the header, so it gets the same tracking and filter; otherwise
    // dragging would work only beside the caption.
    FGroupNameLabel->setMouseTracking(true);
    FGroupNameLabel->installEventFilter(this);
    // Entries and voice messages dropped on the list or the header are called.
    TProgramDropTarget::TRules rules;
    // Takes answers whether the dragged data is accepted, and Dropped carries out the drop with
    // the pointer in screen coordinates.
    rules.Takes = [this](const QMimeData* data) { return SessionListDragOver(data); };
    rules.Dropped = [this](const QMimeData* data, const QPoint& screenPoint, std::uint32_t)
    { SessionListDragDrop(data, screenPoint); };
    FDropTarget = std::make_unique<TProgramDropTarget>(
        std::initializer_list<QWidget*>{FSessionList->viewport(), FHeaderPanel, FGroupNameLabel}, std::move(rules));
    QObject::connect(FCallback, &QPushButton::clicked, this, [this] { bCallbackClick(); });

    // Has to come last, since it sets colours, fonts and sizes on the widgets created above.
    UpdateFont();
}

TSessionsFrame::~TSessionsFrame()
{
    // The child widgets are destroyed by the base class after this class's own members are gone.
    // Taking off the filters and callbacks first keeps late list events from calling into a
    // half-destroyed frame.
    FSessionList->removeEventFilter(this);
    FSessionList->viewport()->removeEventFilter(this);
    FSessionList->OnPaintList = nullptr;
    FSessionList->OnMouseEnter = nullptr;
    FSessionList->OnMouseLeave = nullptr;
    FSessionList->OnChange = nullptr;
    FSessionList->OnSetFocus = nullptr;
}

// ---- group, look and font -------------------------------------------------------------------

void TSessionsFrame::SetGroup(const TGroupId& groupId)
{
    // Only the caption follows at once. The rows change at the next Refresh, and the colours at
    // the next UpdateFont or SetActiveLook.
    FGroupId = groupId;
    UpdateGroupCaption();
}

void TSessionsFrame::UpdateGroupCaption()
{
    FGroupNameLabel->setText(QStringLiteral(" ") + FEnvironment.ModeCaption(FGroupId));
}

// Changes the height and lets the layout panel move the frames below. Qt does not resize below the
// minimum set in UpdateConstraints, and a frame outside a layout panel is only resized.
void TSessionsFrame::SetFrameHeight(int height)
{
    resize(width(), height);
    if (auto* panel = dynamic_cast<TSessionLayoutPanel*>(parentWidget()))
        panel->Arrange();
}

void TSessionsFrame::UpdateCallbackButton()
{
    // The number is renewed only while call-backs wait; a hidden button keeps its old text until
    // it is shown again.
    const bool pending = FEnvironment.HasPendingCallbacks(FGroupId);
    if (pending)
        FCallback->setText(QString::number(FEnvironment.PendingCallbackCount(FGroupId)));
    FCallback->setVisible(pending);
}

// Chooses one of two pictures by the parity of the second, so that the button alternates while it
// is visible. A missing picture gives an empty icon, and the property records which phase is
// shown.
void TSessionsFrame::SetCallbackGlyph(bool odd)
{
    const QImage* picture = GetAgentCallbackRowImage(odd);
    FCallback->setIcon(picture != nullptr && !picture->isNull() ? QIcon(QPixmap::fromImage(*picture)) : QIcon());
    FCallback->setProperty("GlyphOdd", odd);
}

void TSessionsFrame::bCallbackClick()
{
    if (FEnvironment.TakeCallback(FGroupId))
        FEnvironment.Calls().ShowAgentCallbackView();
}

// Brings the font preferences and the colour scheme to the frame. The session fonts and the row
// unit set here are shared with the other frames, so the steps go from font to unit, then to
// header, minimum size and row heights, each using the one before.
void TSessionsFrame::UpdateFont()
{
    QFont frameFont = font();
    FEnvironment.ApplyAppearanceFont(frameFont);
    setFont(frameFont);
    SetBackground(FSessionList, SessionListColor);
    SetBackground(FSessionList->viewport(), SessionListColor);

    // A user with a single mode gets no active colouring, as there is no other group to set it
    // apart from.
    const bool active = !FEnvironment.IsOnlyMode(FGroupId) && SameGroupId(FGroupId, FEnvironment.ActiveModeGroup());
    SetBackground(FMainPanel, active ? ActiveGroupColor : SessionListColor);
    SetTextColor(FGroupNameLabel, active ? ActiveGroupNameColor : GroupNameColor);
    SetBackground(FHeaderPanel, active ? SessionHeaderColor : FMainPanel->palette().color(QPalette::Window));

    // The session fonts follow the frame's font: its height, character
    // set and face.
    SessionFont.Height = -QFontInfo(frameFont).pixelSize();
    SessionFont.FaceName = frameFont.family();
    // The bold font is a copy, so it has to be made after the height and face of the session font
    // are set.
    SessionBoldFont = SessionFont;
    SessionBoldFont.Weight = 700;
    QFont listFont = frameFont;
    listFont.setBold(false);
    listFont.setItalic(false);
    listFont.setUnderline(false);
    FSessionList->setFont(listFont);
    const QFontMetrics listMetrics(listFont);
    // The unit is the line height that the rows are built from: a font 13 high without leading
    // gives 13 and a plain row of 39 pixels. Unusable metrics leave the old unit in place.
    if (listMetrics.height() > 0)
        SetSessionRowUnit(listMetrics.height() + listMetrics.leading());

    // HeaderHeight measures the list's font, so the list must have its new font by now.
    FHeaderPanel->setFixedHeight(HeaderHeight());
    FGroupNameLabel->setFont(frameFont);
    UpdateConstraints();
    for (int i = 0; i < FSessionList->count(); ++i)
        FSessionList->item(i)->setText(PlaceholderItem);
    // The width of the hint is of no use, because RowRect stretches a row to the width of the
    // list.
    for (int i = 0; i < FSessionList->count(); ++i)
        FSessionList->item(i)->setSizeHint(QSize(1, SessionListMeasureItem(i)));
}

// Switches between the boxed look of the active group and the plain look. The only mode is never
// shown as active.
void TSessionsFrame::SetActiveLook(bool active)
{
    FActiveLook = active && !FEnvironment.IsOnlyMode(FGroupId);
    const int header = HeaderHeight();
    if (FActiveLook)
    {
        FMainPanel->setFrameShape(QFrame::Box);
        FMainPanel->setLineWidth(1);
        QPalette palette = FMainPanel->palette();
        palette.setColor(QPalette::WindowText, ActiveGroupColor);
        FMainPanel->setPalette(palette);
        SetBackground(FHeaderPanel, ActiveGroupColor);
        SetTextColor(FGroupNameLabel, ActiveGroupNameColor);
        FHeaderPanel->layout()->setContentsMargins(0, 0, 0, 0);
        // The box line takes the one pixel that the header's top margin and height give up, so the
        // caption stays where it is when the look changes.
        FHeaderPanel->setFixedHeight(header - 1);
    }
    else
    {
        FMainPanel->setFrameShape(QFrame::NoFrame);
        SetBackground(FMainPanel, SessionListColor);
        SetTextColor(FGroupNameLabel, GroupNameColor);
        SetBackground(FHeaderPanel, SessionHeaderColor);
        FHeaderPanel->layout()->setContentsMargins(1, 1, 0, 0);
        FHeaderPanel->setFixedHeight(header);
    }
    // The header's height is part of the minimum.
    UpdateConstraints();
}

// A frame takes the sessions of its own group. The frame of the null group also takes those whose
// group is not an active mode, so that they still have a place.
bool TSessionsFrame::AcceptsGroup(const TGroupId& groupId) const
{
    return SameGroupId(groupId, FGroupId) || (IsNullGroupId(FGroupId) && !FEnvironment.IsModeActive(groupId));
}

int TSessionsFrame::HeaderHeight() const
{
    const QFontMetrics metrics(FSessionList->font());
    if (metrics.height() <= 0)
        return 1 + FHeaderPanel->height();
    // A font 13 high without leading gives 1 + 13 + 0 + 4 = 18 pixels.
    return 1 + metrics.height() + metrics.leading() + 4;
}

// Room for one plain row of three units below the header. With a unit of 13 and a header of 18
// this is 39 + 18 = 57, or 39 while the header is hidden.
int TSessionsFrame::MinHeight() const
{
    return 3 * SessionRowUnit() + (FHeaderShown ? FHeaderPanel->height() : 0);
}

// Must run again whenever the unit, the header's height or its visibility changes, since the
// minimum is derived from all three. The width may not fall below twice the minimum height, 114
// for a height of 57.
void TSessionsFrame::UpdateConstraints()
{
    setMinimumHeight(MinHeight());
    setMinimumWidth(2 * MinHeight());
}

// ---- rows -----------------------------------------------------------------------------------

bool TSessionsFrame::IsActiveModeFrame() const
{
    // An exact comparison, unlike AcceptsGroup: the frame that collects sessions of inactive
    // groups does not count as active because of them. The keyboard handlers depend on this.
    return SameGroupId(FGroupId, FEnvironment.ActiveModeGroup());
}

// Does nothing as long as the frame has not been given an appearance.
void TSessionsFrame::RebuildAppearance()
{
    if (FAppearance != nullptr)
        FAppearance->Rebuild(nullptr);
}

// Reloads the frame's sessions and restores the selection. The appearance is rebuilt several times
// because measuring needs rows for the new sessions, and the row rectangles are known only after
// the list has been laid out with the measured heights.
void TSessionsFrame::Refresh()
{
    if (FOwner != nullptr)
        if (ISession* selected = GetSelectedSession())
            FOwner->UpdateSessionCommands(selected);
    RebuildAppearance();

    // The selection must be read before FSessions is cleared, because the selected session is
    // found through that list.
    ISession* selected = GetSelectedSession();
    const int selectedIndex = FSessionList->currentRow();
    FSessions.clear();
    ISessionList& list = FEnvironment.Calls().SessionList();
    for (int i = 0; i < list.GetCount(); ++i)
        if (ISession* session = list.GetItem(i); AcceptsGroup(session->GroupId()))
            FSessions.push_back(session);

    {
        // Refilling the list changes its current row. Blocked signals and the removed OnChange
        // keep this from running SessionListChange and reporting a choice that the user did not
        // make.
        const QSignalBlocker blocker(FSessionList);
        const auto previousChange = std::exchange(FSessionList->OnChange, nullptr);
        // With an unchanged number of rows the items are kept, which saves the list from losing
        // its scroll position and current row.
        if (FSessionList->count() == static_cast<int>(FSessions.size()))
            for (int i = 0; i < FSessionList->count(); ++i)
                FSessionList->item(i)->setText(PlaceholderItem);
        else
        {
            FSessionList->clear();
            for (size_t i = 0; i < FSessions.size(); ++i)
                FSessionList->addItem(PlaceholderItem);
        }
        FSessionList->OnChange = previousChange;
    }
    if (selected != nullptr && FOwner != nullptr)
        FOwner->UpdateSessionCommands(selected);

    RebuildAppearance();
    // Measured once the rows exist and have their rectangles.
    for (int i = 0; i < FSessionList->count(); ++i)
        FSessionList->item(i)->setSizeHint(QSize(1, SessionListMeasureItem(i)));
    // Lays the list out now instead of at the next event, so that the rebuild after it works with
    // the final rectangles.
    FSessionList->doItemsLayout();
    RebuildAppearance();

    const bool headerShown = !FEnvironment.IsOnlyMode(FGroupId);
    FHeaderPanel->setVisible(headerShown);
    // The minimum height includes the header only while it is shown, so it is recomputed just when
    // that changes.
    if (headerShown != FHeaderShown)
    {
        FHeaderShown = headerShown;
        UpdateConstraints();
    }

    FSessionList->setToolTip(QString());
    // The same session stays selected if it is still here. Otherwise the selection stays at its
    // position, limited to the last row: with row 3 of rows 0 to 3 gone, row 2 is selected. An
    // empty list or no earlier selection gives -1.
    int index = -1;
    const auto found = std::find(FSessions.begin(), FSessions.end(), selected);
    if (selected != nullptr && found != FSessions.end())
        index = static_cast<int>(found - FSessions.begin());
    else if (selectedIndex >= 0 && !FSessions.empty())
        index = std::min(selectedIndex, static_cast<int>(FSessions.size()) - 1);
    {
        // The owner is not told of this selection through SessionListChange, as the handler is off
        // while the row is set.
        const auto previousChange = std::exchange(FSessionList->OnChange, nullptr);
        FSessionList->setCurrentRow(index);
        FSessionList->OnChange = previousChange;
    }
    FSessionList->viewport()->update();
}

// Height of a row in pixels. Without an appearance, a valid index or a row for the session, it
// falls back to a plain row of three units.
int TSessionsFrame::SessionListMeasureItem(int index) const
{
    if (FAppearance == nullptr || index < 0 || index >= static_cast<int>(FSessions.size()))
        return 3 * SessionRowUnit();
    if (TSessionAppearance* row = FAppearance->FindBySession(FSessions[static_cast<size_t>(index)]))
        return row->GetHeight(nullptr);
    return 3 * SessionRowUnit();
}

// Rectangle of a session's row in viewport coordinates, or an empty one if the session is not in
// this frame. Only pointers are compared, so a session that has already ended may be passed.
QRect TSessionsFrame::RowRect(const ISession* session) const
{
    const auto found = std::find(FSessions.begin(), FSessions.end(), session);
    if (session == nullptr || found == FSessions.end())
        return QRect();
    const int index = static_cast<int>(found - FSessions.begin());
    if (index >= FSessionList->count())
        return QRect();
    QRect rect = FSessionList->visualItemRect(FSessionList->item(index));
    // A row spans the list's width.
    rect.setLeft(0);
    rect.setWidth(FSessionList->viewport()->width());
    return rect;
}

// A session that is not in the frame clears the selection. In contrast to Refresh, OnChange stays
// in place here.
void TSessionsFrame::SelectSession(const ISession* session)
{
    const auto found = std::find(FSessions.begin(), FSessions.end(), session);
    FSessionList->setCurrentRow(found == FSessions.end() ? -1 : static_cast<int>(found - FSessions.begin()));
}

// Index of the row under a viewport point, or -1 below the last row. The limit on both counts
// covers the time when the items and FSessions differ in number.
int TSessionsFrame::RowAt(const QPoint& point) const
{
    for (int i = 0; i < FSessionList->count() && i < static_cast<int>(FSessions.size()); ++i)
        if (RowRect(FSessions[static_cast<size_t>(i)]).contains(point))
            return i;
    return -1;
}

void TSessionsFrame::PaintList(QPainter& painter)
{
    QWidget* viewport = FSessionList->viewport();
    // The whole viewport is painted first, since the area below the last row belongs to no item.
    painter.fillRect(viewport->rect(), SessionListColor);
    if (FAppearance == nullptr)
        return;
    const ISessionList& list = FEnvironment.Calls().SessionList();
    for (int i = 0; i < FSessionList->count() && i < static_cast<int>(FSessions.size()); ++i)
    {
        ISession* session = FSessions[static_cast<size_t>(i)];
        const QRect rect = RowRect(session);
        // Rows above the visible part are skipped. Rows run from top to bottom, so the first one
        // below the viewport ends the loop.
        if (rect.bottom() < 0)
            continue;
        if (rect.top() >= viewport->height())
            break;
        // A session the list no longer holds may be gone already: its row
        // waits for the next refresh.
        if (FAppearance->FindBySession(session) != nullptr && list.Contains(session))
            FAppearance->DrawSession(&painter, session, rect);
    }
}

// ---- the frame list of one frame --------------------------------------------------------------

ISession* TSessionsFrame::GetSelectedSession() const
{
    const int index = FSessionList->currentRow();
    if (index < 0 || index >= static_cast<int>(FSessions.size()))
        return nullptr;
    ISession* session = FSessions[static_cast<size_t>(index)];
    // FSessions may still hold a session that ended after the last refresh. The check turns such a
    // pointer into null, so callers may use what they get.
    return FEnvironment.Calls().SessionList().Contains(session) ? session : nullptr;
}

// Reads the session's group, so unlike RowRect it needs a session that still exists, or null.
QRect TSessionsFrame::RowRectOfSession(const ISession* session) const
{
    if (session == nullptr || !AcceptsGroup(session->GroupId()))
        return QRect();
    return RowRect(session);
}

QRect TSessionsFrame::ScreenRectOfSession(const ISession* session) const
{
    // An empty rectangle is returned unmapped, so callers can go on testing it with isEmpty.
    const QRect rect = RowRectOfSession(session);
    if (rect.isEmpty())
        return rect;
    return QRect(FSessionList->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

QRect TSessionsFrame::UserFrameRectOfSession(const ISession* session) const
{
    const QRect rect = RowRectOfSession(session);
    if (rect.isEmpty())
        return rect;
    // Moves the rectangle from viewport coordinates to those of this frame. The frame list's
    // method of the same name maps to the user frame instead.
    return rect.translated(FSessionList->viewport()->mapTo(this, QPoint(0, 0)));
}

// Only repaints; the rows are neither reloaded nor measured again.
void TSessionsFrame::Tick()
{
    FSessionList->viewport()->update();
}

// Returns whether the session list carried the command out. A refusal is shown to the user, while
// a missing session fails silently.
bool TSessionsFrame::ExecuteCommand(ISession* session, TSessionCmd command)
{
    if (session == nullptr)
        return false;
    if (FEnvironment.Calls().SessionList().ExecuteCommand(session, command))
        return true;
    FEnvironment.ShowCommandRefused(*session);
    return false;
}

void TSessionsFrame::ExecuteSelectedCommand(TSessionCmd command)
{
    if (ISession* session = GetSelectedSession())
    {
        // The frames are refreshed after a refusal too, because the result is not looked at.
        ExecuteCommand(session, command);
        RefreshAll();
    }
}

// For clicks in a row: rebuilds and repaints this frame's rows without reloading its sessions.
void TSessionsFrame::ExecuteSessionCommand(ISession* session, TSessionCmd command)
{
    ExecuteCommand(session, command);
    RebuildAppearance();
    FSessionList->viewport()->update();
}

// ---- mouse --------------------------------------------------------------------------------------

void TSessionsFrame::SessionListMouseDown(Qt::MouseButton button, const QPoint& point, bool doubleClick)
{
    // A press with any button, even on empty space, makes this frame's group the active one.
    FEnvironment.SetActiveGroupId(FGroupId);
    FDragPending = false;
    if (button != Qt::LeftButton)
        return;
    const int index = RowAt(point);
    if (index < 0)
        return;
    // The row is selected before anything is run, because the owner's actions below receive only a
    // name and no session.
    if (FSessionList->currentRow() != index)
        FSessionList->setCurrentRow(index);
    ISession* session = FSessions[static_cast<size_t>(index)];
    // The session may have ended since the row was painted.
    if (!FEnvironment.Calls().SessionList().Contains(session))
        return;
    const QRect row = RowRect(session);
    // Parts are found by a point relative to the row: a click at y = 60 in a row that starts at 56
    // is looked up at 4.
    TGenericListBoxAppearanceItem* item =
        FAppearance != nullptr ? FAppearance->ItemAtSession(session, point - row.topLeft()) : nullptr;
    // A click on a disabled button is treated like a click on the row itself and goes on to the
    // double-click and drag handling.
    if (auto* activity = dynamic_cast<TGenericSessionActivity*>(item); activity != nullptr && activity->Enabled())
    {
        // Transfers and notes go through the owner's named actions; the other commands are run on
        // the session directly.
        switch (activity->GetCommand())
        {
        case Transfer:
            if (FOwner != nullptr)
                FOwner->ExecuteSessionAction(QStringLiteral("actTransfer"));
            break;
        case TransferToActive:
            if (FOwner != nullptr)
                FOwner->ExecuteSessionAction(QStringLiteral("actTransferTo"));
            break;
        case TakeNotes:
            if (FOwner != nullptr)
                FOwner->ExecuteSessionAction(QStringLiteral("actTakeSessionNotes"));
            break;
        default:
            ExecuteSessionCommand(session, activity->GetCommand());
            break;
        }
        return;
    }
    if (doubleClick)
    {
        // Answer is only a starting value. The command is used when DefaultCommand returns true,
        // and otherwise the double-click does nothing.
        TSessionCmd command = Answer;
        if (session->DefaultCommand(command))
            ExecuteSessionCommand(session, command);
        return;
    }
    // The press only prepares a drag. The event filter starts it once the pointer has moved far
    // enough with the button down.
    FDragPending = true;
    FDragStart = point;
}

void TSessionsFrame::SessionListMouseMove(const QPoint& point)
{
    if (FAppearance == nullptr)
        return;
    const int index = RowAt(point);
    ISession* session = index >= 0 ? FSessions[static_cast<size_t>(index)] : nullptr;
    // A session that has ended is treated as no row, so that the tracking does not reach into it.
    TListBoxItemAppearance* row = session != nullptr && FEnvironment.Calls().SessionList().Contains(session)
                                      ? FAppearance->FindBySession(session)
                                      : nullptr;
    FAppearance->TrackMouse(FSessionList, row, CR_DEFAULT, point.x(), point.y());
}

void TSessionsFrame::SessionListMouseEnter()
{
    if (FAppearance != nullptr)
        FAppearance->MouseEnter();
}

void TSessionsFrame::SessionListMouseLeave()
{
    if (FAppearance != nullptr)
        FAppearance->MouseLeave();
}

// Opens the command menu for the selected session. From the keyboard it opens at the top left of
// the selected row, and without such a row there is no menu.
void TSessionsFrame::SessionListContextMenu(bool fromKeyboard, const QPoint& screenPoint)
{
    FEnvironment.SetActiveGroupId(FGroupId);
    QPoint point = screenPoint;
    if (fromKeyboard)
    {
        const QRect row = ScreenRectOfSession(GetSelectedSession());
        if (row.isEmpty())
            return;
        point = row.topLeft();
    }
    else
    {
        // A click first moves the focus and selects the row under the pointer, so the menu belongs
        // to that row. Outside the rows the selection stays as it was.
        FSessionList->setFocus(Qt::MouseFocusReason);
        const int index = RowAt(FSessionList->viewport()->mapFromGlobal(screenPoint));
        if (index >= 0)
            FSessionList->setCurrentRow(index);
    }
    if (ISession* session = GetSelectedSession(); session != nullptr && FOwner != nullptr)
        FOwner->ShowSessionCommands(session, point);
}

// ---- keyboard -----------------------------------------------------------------------------------

void TSessionsFrame::ExecuteKeyCommand(TSessionCmd command)
{
    // The range is checked before the lookup. Commands without a keyboard action, and a frame
    // without an owner, are passed over silently.
    QV_ASSERT(command >= 0 && command <= 14, "SessionListFrame");
    if (const char* action = KeyPressAction(command); action != nullptr && FOwner != nullptr)
        FOwner->ExecuteSessionAction(QString::fromLatin1(action));
}

// Handles keys by their virtual key, and only in the frame of the active mode. True means the key
// is used up; with false, the event filter goes on to SessionListKeyPress with the key's text.
// With a selected session the key chooses among its enabled commands, and without one a keypad key
// starts dialling.
bool TSessionsFrame::SessionListKeyDown(const QKeyEvent& event)
{
    if (!IsActiveModeFrame())
        return false;
    const int key = SessionListVirtualKey(event);
    if (ISession* session = GetSelectedSession())
    {
        TSessionCmd command = Answer;
        if (!SessionCommandFromKey(key, session->EnabledCommands(), &command))
            return false;
        switch (command)
        {
        case Answer:
            ExecuteKeyCommand(Answer);
            return false;
        case Hold:
        case Retrieve:
            ExecuteKeyCommand(command);
            return false;
        case Transfer:
        {
            const QRect row = ScreenRectOfSession(session);
            // The dialog opens two pixels below the row. QRect's bottom is the last pixel inside,
            // hence the extra 1: a row from 0 with height 39 has bottom 38, and the dialog goes to
            // 41. Without a visible row it opens near the top of the frame.
            const QPoint point = row.isEmpty() ? mapToGlobal(QPoint(0, 2)) : QPoint(row.left(), row.bottom() + 1 + 2);
            // The digit that opened the dialog is passed on as the start of the address, so the
            // user does not type it twice. The multiply key gives no text here.
            FEnvironment.Calls().ShowTransferDialog(session, point, KeypadText(key, false));
            return true;
        }
        case SendToVM:
            ExecuteKeyCommand(SendToVM);
            return false;
        default:
            return false;
        }
    }
    ICallsServices& calls = FEnvironment.Calls();
    const QString text = KeypadText(key, true);
    // Dialling needs a key that types something, calls being possible now and an active bound
    // device.
    if (text.isEmpty() || !calls.CanCallNow() || !FEnvironment.IsBoundDeviceActive())
        return false;
    calls.ShowDialDialog(1, mapToGlobal(QPoint(0, 2)), text);
    return true;
}

// Handles a key by the text it types, after SessionListKeyDown has left it alone. A command of the
// selected session comes before the S shortcut, so S reaches the directory only when it means
// nothing for the session.
bool TSessionsFrame::SessionListKeyPress(const QString& text)
{
    if (!IsActiveModeFrame() || text.isEmpty())
        return false;
    if (ISession* session = GetSelectedSession())
    {
        TSessionCmd command = Answer;
        if (SessionCommandFromText(text, session->EnabledCommands(), &command))
        {
            ExecuteKeyCommand(command);
            return true;
        }
    }
    // S moves to the directory only in an operator group. The key is used up even when there is no
    // owner to move the focus.
    if ((text == QStringLiteral("S") || text == QStringLiteral("s")) && FEnvironment.IsOperatorGroup(FGroupId))
    {
        if (FOwner != nullptr)
            FOwner->FocusDirectoryGrid();
        return true;
    }
    return false;
}

// ---- drag and drop --------------------------------------------------------------------------------

std::unique_ptr<QMimeData> TSessionsFrame::SessionListStartDrag() const
{
    // Null means there is nothing to drag. The drag object also receives the session list along
    // with the session.
    ISession* session = GetSelectedSession();
    if (session == nullptr)
        return nullptr;
    return std::make_unique<TDragObjectMimeData>(
        std::make_shared<TSessionDragObject>(session, &FEnvironment.Calls().SessionList()));
}

// Data without address-book entries can still be a voice message, which is accepted if it yields a
// number to call back. For entries, the environment decides on those that are still live.
bool TSessionsFrame::SessionListDragOver(const QMimeData* data) const
{
    const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
    if (entries == nullptr)
        return !VoicemailServices().DroppedMessageCallBackText(data).isEmpty();
    return FEnvironment.CanCallEntries(entries->Items.LiveEntries());
}

// Returns whether the drop led to something. The data is examined again here and does not rely on
// the answer given while dragging.
bool TSessionsFrame::SessionListDragDrop(const QMimeData* data, const QPoint& screenPoint)
{
    const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
    if (entries == nullptr)
    {
        // A dropped voice message calls its caller back.
        const QString number = VoicemailServices().DroppedMessageCallBackText(data);
        return !number.isEmpty() && FEnvironment.Calls().CallToAddress(number);
    }
    // The group becomes active before the entries are handed on; a dropped voice message leaves
    // the active group alone.
    FEnvironment.SetActiveGroupId(FGroupId);
    FEnvironment.Calls().DropEntriesOnSessionArea(entries->Items, 3, screenPoint);
    return true;
}

void TSessionsFrame::SessionListChange()
{
    // The rows depend on the selection, for example in showing the transfer button only on the
    // selected row, so they are rebuilt before the repaint and before the owner hears of the
    // change.
    RebuildAppearance();
    ResetFocus();
    Tick();
    if (FOwner != nullptr)
        FOwner->SessionSelectionChanged();
}

// Focus that arrives by keyboard makes the group active just as a click does.
void TSessionsFrame::SessionListEnter()
{
    FEnvironment.SetActiveGroupId(FGroupId);
}

// ---- header -------------------------------------------------------------------------------------

void TSessionsFrame::HeaderPanelMouseDown(Qt::MouseButton button, int y, bool doubleClick)
{
    // A double-click on the header asks for the frame to be maximized and does not begin a drag.
    if (doubleClick && button == Qt::LeftButton)
    {
        if (FCallbacks.Maximize)
            FCallbacks.Maximize(*this);
        return;
    }
    // Dragging begins only if the callback is set and allows this frame to move up. The grab
    // position is kept so that moves can be measured from it.
    FHeaderDragging = FCallbacks.CanMoveUp && FCallbacks.CanMoveUp(*this);
    if (FHeaderDragging)
        FHeaderDragY = y;
}

void TSessionsFrame::HeaderPanelMouseMove(int y)
{
    if (!FHeaderDragging)
    {
        // Without a drag, a move only updates the cursor, which shows in advance whether the
        // header can be dragged.
        const bool canMoveUp = FCallbacks.CanMoveUp && FCallbacks.CanMoveUp(*this);
        FHeaderPanel->setCursor(canMoveUp ? Qt::SplitVCursor : Qt::ArrowCursor);
        return;
    }
    // The position is relative to the header, which travels with the frame. Grabbed at 5 with the
    // pointer now at 12, it asks for 7; once the header has moved by 7, the pointer is at 5 again
    // and the difference is 0.
    if (FCallbacks.ResizeBy)
        FCallbacks.ResizeBy(*this, y - FHeaderDragY);
}

void TSessionsFrame::HeaderPanelMouseUp()
{
    // Reported at each release, also when nothing was dragged, so the receiver has to cope with
    // unchanged heights.
    if (FCallbacks.HeightsChanged)
        FCallbacks.HeightsChanged(*this);
    FHeaderPanel->setCursor(Qt::ArrowCursor);
    FHeaderDragging = false;
}

// ---- events -------------------------------------------------------------------------------------

bool TSessionsFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here and the widget does not see it. Returning false lets the
    // widget handle it as well.
    const bool onList = watched == FSessionList || watched == FSessionList->viewport();
    if (watched == FHeaderPanel || watched == FGroupNameLabel)
    {
        // A position on the label is converted to header coordinates, so a drag measures the same
        // wherever it was grabbed.
        const auto headerY = [this, watched](const QMouseEvent* mouse)
        { return static_cast<QWidget*>(watched)->mapTo(FHeaderPanel, mouse->position().toPoint()).y(); };
        switch (event->type())
        {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            HeaderPanelMouseDown(mouse->button(), headerY(mouse), event->type() == QEvent::MouseButtonDblClick);
            return true;
        }
        case QEvent::MouseMove:
            HeaderPanelMouseMove(headerY(static_cast<QMouseEvent*>(event)));
            return true;
        case QEvent::MouseButtonRelease:
            HeaderPanelMouseUp();
            return true;
        default:
            break;
        }
    }
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched == FSessionList->viewport())
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                FSessionList->setFocus(Qt::MouseFocusReason);
            SessionListMouseDown(mouse->button(), mouse->position().toPoint(),
                                 event->type() == QEvent::MouseButtonDblClick);
            // The other buttons end here, which keeps the list's own selection handling out. A
            // right press goes on to the list.
            return mouse->button() != Qt::RightButton;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == FSessionList->viewport())
        {
            FDragPending = false;
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (watched == FSessionList->viewport())
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint point = mouse->position().toPoint();
            // The pointer must travel the system's drag distance with the left button held, so
            // that a slightly shaky click does not become a drag.
            if (FDragPending && mouse->buttons().testFlag(Qt::LeftButton) &&
                (point - FDragStart).manhattanLength() >= QApplication::startDragDistance())
            {
                // Cleared before the drag starts, because exec runs its own event loop and returns
                // only after the drop; a later move must not start a second drag.
                FDragPending = false;
                if (std::unique_ptr<QMimeData> data = SessionListStartDrag())
                {
                    auto* drag = new QDrag(FSessionList);
                    // The QDrag takes ownership of the data, hence the release.
                    drag->setMimeData(data.release());
                    drag->exec(Qt::MoveAction | Qt::CopyAction);
                }
                return true;
            }
            SessionListMouseMove(point);
            // Without a button the list sees the move too: it tells when
            // the pointer enters and leaves.
            return mouse->buttons() != Qt::NoButton;
        }
        break;
    case QEvent::ContextMenu:
        if (onList)
        {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            SessionListContextMenu(menu->reason() == QContextMenuEvent::Keyboard, menu->globalPos());
            return true;
        }
        break;
    case QEvent::KeyPress:
        if (watched == FSessionList)
        {
            auto* key = static_cast<QKeyEvent*>(event);
            // The virtual key is tried first and the typed text second; what neither uses goes on
            // to the list, such as the arrow keys.
            if (SessionListKeyDown(*key))
                return true;
            if (SessionListKeyPress(key->text()))
                return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void TSessionsFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The rows follow the list's width.
    RebuildAppearance();
}

// ---- the chain of layout panels ---------------------------------------------------------------------

TSessionLayoutPanel::TSessionLayoutPanel(QWidget* parent) : QWidget(parent)
{
    // The parent's colour shows where the frames leave room.
    setAutoFillBackground(false);
}

// Puts a frame into the panel, or none with null. Qt hides a widget when it gets a new parent, so
// a frame moved here has to be shown afterwards.
void TSessionLayoutPanel::SetFrame(TSessionsFrame* frame)
{
    FFrame = frame;
    if (frame != nullptr && frame->parentWidget() != this)
        frame->setParent(this);
}

// Gives the frame the top of the panel and the next panel the rest, and then goes down the chain.
// In a panel 300 high, a frame of 100 leaves the next panel 200, starting at 100. A client-aligned
// frame fills its whole panel, so its place is at the end of the chain.
void TSessionLayoutPanel::Arrange()
{
    const int width = this->width();
    int top = 0;
    if (FFrame != nullptr)
    {
        if (FFrame->ClientAligned())
            FFrame->setGeometry(0, 0, width, height());
        else
        {
            FFrame->setGeometry(0, 0, width, FFrame->height());
            top = FFrame->height();
        }
    }
    if (FNext != nullptr)
    {
        // The height is kept from going negative when the frames need more than the panel has.
        FNext->setGeometry(0, top, width, std::max(0, height() - top));
        // Called directly because Qt sends a resize event only when the size changes, and the
        // frames further down may need arranging even if it did not.
        FNext->Arrange();
    }
}

void TSessionLayoutPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

// ---- the frame list ------------------------------------------------------------------------------------

const char* const SessionHeightsValue = "SessionHeights";

// The appearance receives this list as its source for the selected session and the row positions.
TSessionsFrameList::TSessionsFrameList(ISessionAreaEnvironment& environment)
    : FEnvironment(environment), FAppearance(std::make_unique<TAllSessionsAppearance>(environment, *this))
{
}

TSessionsFrameList::~TSessionsFrameList() = default;

void TSessionsFrameList::Add(TSessionsFrame* frame)
{
    FFrames.push_back(frame);
}

// An index outside the list is limited to its ends, so a large one appends the frame.
void TSessionsFrameList::Insert(int index, TSessionsFrame* frame)
{
    index = std::clamp(index, 0, GetCount());
    FFrames.insert(FFrames.begin() + index, frame);
}

// Takes the frame out of the list without destroying it. The index must be valid; it is not
// checked.
void TSessionsFrameList::Remove(int index)
{
    FFrames.erase(FFrames.begin() + index);
}

void TSessionsFrameList::Delete(int index)
{
    // The frame leaves the list before it is destroyed, so the list does not hold a dead pointer
    // while its destructor runs.
    TSessionsFrame* frame = GetFrame(index);
    Remove(index);
    delete frame;
}

// The target index counts after the removal: moving A from 0 to 2 in A, B, C gives B, C, A.
void TSessionsFrameList::Move(int from, int to)
{
    if (from == to)
        return;
    TSessionsFrame* frame = GetFrame(from);
    Remove(from);
    Insert(to, frame);
}

int TSessionsFrameList::IndexOf(const TSessionsFrame* frame) const
{
    const auto found = std::find(FFrames.begin(), FFrames.end(), frame);
    return found == FFrames.end() ? -1 : static_cast<int>(found - FFrames.begin());
}

// The first frame that accepts the group wins. The null group's frame accepts any inactive group,
// so the order of the frames matters for those.
TSessionsFrame* TSessionsFrameList::FindByGroup(const TGroupId& groupId) const
{
    for (TSessionsFrame* frame : FFrames)
        if (frame->AcceptsGroup(groupId))
            return frame;
    return nullptr;
}

void TSessionsFrameList::HighlightActiveFrame(const TGroupId& groupId)
{
    TSessionsFrame* active = FindByGroup(groupId);
    // When no frame takes the group, the present highlighting stays.
    if (active == nullptr)
        return;
    for (TSessionsFrame* frame : FFrames)
        if (frame != active)
            frame->SetActiveLook(false);
    active->SetActiveLook(true);
}

// Moves the upper edge of a frame by delta pixels, down when positive. A frame that is still above
// its minimum height is searched for as the donor, delta is cut to what it can give, and the
// height is then passed on.
void TSessionsFrameList::ResizeFrame(TSessionsFrame* frame, int delta)
{
    // The first frame has none above it to trade height with, and a frame that is not in the list
    // gives -1; both end here.
    const int a = IndexOf(frame);
    if (a <= 0 || delta == 0)
        return;
    const int last = GetCount() - 1;
    const bool ctrl = FEnvironment.IsCtrlDown();
    // The donor: towards the last frame for a drag down (from the frame
    // itself, or from the last one with Ctrl), towards the first for a drag
    // up (from the frame above).
    const int step = delta > 0 ? 1 : -1;
    const int end = delta > 0 ? last : 0;
    int index = delta < 0 ? a - 1 : (ctrl ? last : a);
    int donor = -1;
    // The loop runs in either direction, so its end test depends on the sign of delta. Frames
    // already at their minimum are passed over.
    for (; delta > 0 ? index <= end : index >= end; index += step)
        if (GetFrame(index)->height() > GetFrame(index)->MinHeight())
        {
            donor = index;
            break;
        }
    if (donor < 0)
        return;

    // The donor keeps its minimum.
    TSessionsFrame* giver = GetFrame(donor);
    const int height = giver->height();
    const int minimum = giver->MinHeight();
    // A donor of 100 with a minimum of 56 can give 44: a delta of 60 becomes 44, and one of -60
    // becomes -44.
    if (delta > 0 && minimum >= height - delta)
        delta = height - minimum;
    else if (delta < 0 && minimum >= height + delta)
        delta = minimum - height;
    if (delta == 0)
        return;

    // A client-aligned frame is skipped, because its height is whatever Arrange leaves for it.
    const auto grow = [this](int at, int by)
    {
        TSessionsFrame* target = GetFrame(at);
        if (!target->ClientAligned())
            target->SetFrameHeight(target->height() + by);
    };
    if (donor == last)
        grow(a - 1, delta); // the client-aligned last frame gives it
    else if (donor == a)
    {
        // What the frame gives up goes to the one above, so their sum stays the same and only the
        // edge between them moves.
        grow(a, -delta);
        grow(a - 1, delta);
    }
    else if (delta > 0)
    {
        grow(donor, -delta);
        grow(a, delta);
    }
    else
    {
        // Here delta is negative, so the donor shrinks. Without Ctrl the frame itself grows by the
        // same amount; with Ctrl it keeps its height, and the room is left to the frames'
        // arrangement.
        grow(donor, delta);
        if (!ctrl)
            grow(a, -delta);
    }
}

// Writes the heights as a list of group=height entries. It starts from the stored list, so heights
// of user groups that have no frame at the moment are kept.
void TSessionsFrameList::SaveHeights(TAbstractStorage& storage) const
{
    storage.SetSection(QStringLiteral("Main"));
    const QString valueName = QString::fromLatin1(SessionHeightsValue);
    QStringList entries = CommaTextToStrings(storage.ReadString(valueName, QString()));
    const std::vector<TGroupId> groups = FEnvironment.UserGroups();
    const auto isUserGroup = [&groups](const TGroupId& id)
    { return std::any_of(groups.begin(), groups.end(), [&id](const TGroupId& g) { return SameGroupId(g, id); }); };
    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
    {
        const QString entry = entries.at(i);
        const qsizetype equals = entry.indexOf(u'=');
        const QString name = equals < 0 ? entry : entry.left(equals);
        const TGroupId id = StrToGroupId(name);
        // An entry stays only if its name survives the conversion to an id and back, which drops
        // malformed names, and if it is the null group or one of the user's groups.
        if (GroupIdToStr(id) != name || (!IsNullGroupId(id) && !isUserGroup(id)))
            entries.removeAt(i);
        else
            entries[i] = QStringLiteral("%1=%2").arg(name, equals < 0 ? QString() : entry.mid(equals + 1));
    }
    for (const TSessionsFrame* frame : FFrames)
    {
        const QString name = GroupIdToStr(frame->GroupId());
        // 0 stands for a client-aligned frame, whose height follows from the window and is not
        // worth storing.
        const QString entry = QStringLiteral("%1=%2").arg(name).arg(frame->ClientAligned() ? 0 : frame->height());
        // The equals sign belongs to the search, so a name that is only the beginning of another
        // does not match. The clean-up above made sure that each kept entry has one.
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&name](const QString& e) { return e.startsWith(name + u'='); });
        if (found != entries.end())
            *found = entry;
        else
            entries << entry;
    }
    storage.WriteString(valueName, StringsToCommaText(entries));
}

TSessionsFrame* TSessionsFrameList::FrameOfSession(const ISession* session) const
{
    return session != nullptr ? FindByGroup(session->GroupId()) : nullptr;
}

ISession* TSessionsFrameList::GetSelectedSession() const
{
    // Each frame keeps its own selected row; the one that counts is that of the active mode's
    // frame. Without such a frame nothing is selected.
    TSessionsFrame* frame = FindByGroup(FEnvironment.ActiveModeGroup());
    return frame != nullptr ? frame->GetSelectedSession() : nullptr;
}

QRect TSessionsFrameList::RowRectOfSession(const ISession* session) const
{
    TSessionsFrame* frame = FrameOfSession(session);
    return frame != nullptr ? frame->RowRectOfSession(session) : QRect();
}

QRect TSessionsFrameList::ScreenRectOfSession(const ISession* session) const
{
    TSessionsFrame* frame = FrameOfSession(session);
    return frame != nullptr ? frame->ScreenRectOfSession(session) : QRect();
}

QRect TSessionsFrameList::UserFrameRectOfSession(const ISession* session) const
{
    // Goes through screen coordinates because the row and the user frame are different widgets.
    // Without a user frame the result is empty.
    const QRect screen = ScreenRectOfSession(session);
    if (screen.isEmpty() || FUserFrame == nullptr)
        return QRect();
    return QRect(FUserFrame->mapFromGlobal(screen.topLeft()), screen.size());
}

void TSessionsFrameList::RefreshAll()
{
    for (TSessionsFrame* frame : FFrames)
        frame->Refresh();
}

// Repaints the frames and advances the call-back buttons. The picture follows the parity of the
// clock's second, so the buttons in all frames change together: second 7 gives the odd picture,
// second 8 the other.
void TSessionsFrameList::Tick()
{
    const bool odd = DateTimeToQDateTime(FEnvironment.Now()).time().second() % 2 != 0;
    for (TSessionsFrame* frame : FFrames)
    {
        frame->Tick();
        // isHidden tells whether the button itself was hidden; isVisible would also be false when
        // only a parent is not on screen.
        if (QPushButton* button = frame->CallbackButton(); !button->isHidden())
        {
            // Drawing is held back while the icon is exchanged.
            DisableRedraw(button);
            frame->SetCallbackGlyph(odd);
            EnableRedraw(button);
        }
    }
}

// The same rule as in a single frame: a refusal is shown to the user, and a missing session only
// returns false.
bool TSessionsFrameList::ExecuteCommand(ISession* session, TSessionCmd command)
{
    if (session == nullptr)
        return false;
    if (FEnvironment.Calls().SessionList().ExecuteCommand(session, command))
        return true;
    FEnvironment.ShowCommandRefused(*session);
    return false;
}

void TSessionsFrameList::ExecuteSelectedCommand(TSessionCmd command)
{
    // Acts on the selection of the active mode's frame. All frames are refreshed afterwards,
    // whether or not the command succeeded, since it may affect sessions in other groups.
    if (ISession* session = GetSelectedSession())
    {
        ExecuteCommand(session, command);
        RefreshAll();
    }
}
