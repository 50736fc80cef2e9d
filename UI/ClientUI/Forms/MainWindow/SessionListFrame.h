#pragma once

// TSessionsFrame: a header with the group's name over an owner-drawn list
// of the sessions that belong to the group (the null group: the user's
// own sessions, and the orphaned ones of groups that are no longer an
// active mode). Rows are drawn and hit-tested by the shared session list
// layout (TAllSessionsAppearance); a click on a row's button runs its
// command, a double click the session's default command, a drag carries
// the session, dropped address-book entries are called, and the keyboard
// answers, holds, transfers and dials.
//
// While the user's frame is the only one it answers for the frame list
// too (ISessionsFrameList). User-interface thread only.

#include "ISessionsFrameList.h"
#include "ProgramDropTarget.h"
#include "QVTypes.h"

#include <QFrame>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IAllSessionsAppearance;
class ISession;
class ISessionAreaEnvironment;
class QEvent;
class QKeyEvent;
class QLabel;
class QMimeData;
class QMouseEvent;
class QPushButton;
class TAbstractStorage;
class TAllSessionsAppearance;
class TSessionsFrame;
class TTabListBox;

// What a frame asks of the main window.
class ISessionsFrameOwner
{
public:
    // Runs the main window's action of the name ("actConnect" ...).
    virtual void ExecuteSessionAction(const QString& name) = 0;
    // The session command popup at the screen point.
    virtual void ShowSessionCommands(ISession* session, const QPoint& screenPoint) = 0;
    // The selected session's command captions and transfer menu.
    virtual void UpdateSessionCommands(ISession* session) = 0;
    // The focus to the directory view's grid.
    virtual void FocusDirectoryGrid() = 0;
    // Another row became the selected one: the actions follow it.
    virtual void SessionSelectionChanged() = 0;

protected:
    ~ISessionsFrameOwner() = default;
};

// The virtual key of a key event as the session commands read it: 13 for
// Enter, the numeric keypad's 96 to 105 for its digits, 106 multiply, 107
// plus, 110 decimal point, 111 divide; 0 for any other key.
int SessionListVirtualKey(const QKeyEvent& event);

// What the main window does for a frame's header (resizing frames against
// each other); any of them may be empty.
struct TSessionsFrameCallbacks
{
    // The frame is not the first one: its header moves the border above it.
    std::function<bool(TSessionsFrame& frame)> CanMoveUp;
    // The header was dragged by the pixels (positive: down).
    std::function<void(TSessionsFrame& frame, int delta)> ResizeBy;
    // The drag ended: the heights are stored.
    std::function<void(TSessionsFrame& frame)> HeightsChanged;
    // A double click on the header.
    std::function<void(TSessionsFrame& frame)> Maximize;
};

class TSessionsFrame final : public QFrame, public ISessionsFrameList
{
public:
    TSessionsFrame(ISessionAreaEnvironment& environment, QWidget* parent = nullptr);
    ~TSessionsFrame() override;

    TSessionsFrame(const TSessionsFrame&) = delete;
    TSessionsFrame& operator=(const TSessionsFrame&) = delete;

    // Neither owned; both must outlive the frame or be reset first.
    void SetOwner(ISessionsFrameOwner* owner) { FOwner = owner; }
    void SetAppearance(IAllSessionsAppearance* appearance) { FAppearance = appearance; }
    IAllSessionsAppearance* Appearance() const { return FAppearance; }

    void SetCallbacks(TSessionsFrameCallbacks callbacks) { FCallbacks = std::move(callbacks); }

    void SetGroup(const TGroupId& groupId);
    const TGroupId& GroupId() const { return FGroupId; }
    // The last frame of the session area takes the rest of its height;
    // the others keep their own.
    bool ClientAligned() const { return FClientAligned; }
    void SetClientAligned(bool value) { FClientAligned = value; }
    // The frame's height, the frames below it moved to follow.
    void SetFrameHeight(int height);
    // A blank and the group's mode caption.
    void UpdateGroupCaption();
    // The appearance font, the colours, the session fonts and the size
    // unit; the rows are measured again.
    void UpdateFont();
    // The look of the active mode's frame (a border and header in the
    // active group colour), or the plain look.
    void SetActiveLook(bool active);
    bool HasActiveLook() const { return FActiveLook; }

    // "Get callback record": shown with the count while call-backs wait
    // in the group.
    void UpdateCallbackButton();
    // The blinking picture of the button: the one of an odd or an even
    // second.
    void SetCallbackGlyph(bool odd);
    void bCallbackClick();

    // The id is the frame's group, or the frame is the user's and the id
    // is not an active mode (orphaned sessions).
    bool AcceptsGroup(const TGroupId& groupId) const;
    // 3U, plus the header's height when it is shown.
    int MinHeight() const;
    int HeaderHeight() const;
    void UpdateConstraints();

    // Rows again from the session list, keeping the selected session.
    void Refresh();
    // The sessions shown, in list order.
    const std::vector<ISession*>& Sessions() const { return FSessions; }
    // The list's coordinates; empty when the frame does not show it.
    QRect RowRect(const ISession* session) const;
    void SelectSession(const ISession* session);
    // Runs the command on the session; then the rows are laid out again.
    void ExecuteSessionCommand(ISession* session, TSessionCmd command);

    // ---- ISessionsFrameList ----
    ISession* GetSelectedSession() const override;
    QRect RowRectOfSession(const ISession* session) const override;
    QRect ScreenRectOfSession(const ISession* session) const override;
    QRect UserFrameRectOfSession(const ISession* session) const override;
    void RefreshAll() override { Refresh(); }
    void Tick() override;
    bool ExecuteCommand(ISession* session, TSessionCmd command) override;
    void ExecuteSelectedCommand(TSessionCmd command) override;

    // ---- handlers of the list (the mouse point in the list's viewport) ----
    int SessionListMeasureItem(int index) const;
    void SessionListMouseDown(Qt::MouseButton button, const QPoint& point, bool doubleClick);
    void SessionListMouseMove(const QPoint& point);
    void SessionListMouseEnter();
    void SessionListMouseLeave();
    // Whether the key was consumed.
    bool SessionListKeyDown(const QKeyEvent& event);
    bool SessionListKeyPress(const QString& text);
    // The drag data of the selected session; null without one.
    std::unique_ptr<QMimeData> SessionListStartDrag() const;
    bool SessionListDragOver(const QMimeData* data) const;
    // The point in screen coordinates; whether the drop was taken.
    bool SessionListDragDrop(const QMimeData* data, const QPoint& screenPoint);
    void SessionListChange();
    void SessionListEnter();
    // The context menu of the list: from the keyboard at the selected
    // row's top-left; from the mouse at the point, selecting the row under
    // it.
    void SessionListContextMenu(bool fromKeyboard, const QPoint& screenPoint);

    // ---- handlers of the header (Y in the header's coordinates) ----
    void HeaderPanelMouseDown(Qt::MouseButton button, int y, bool doubleClick);
    void HeaderPanelMouseMove(int y);
    void HeaderPanelMouseUp();
    bool HeaderDragging() const { return FHeaderDragging; }

    TTabListBox* SessionList() const { return FSessionList; }
    QFrame* HeaderPanel() const { return FHeaderPanel; }
    QLabel* GroupNameLabel() const { return FGroupNameLabel; }
    QPushButton* CallbackButton() const { return FCallback; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The row of the list under the point (viewport coordinates), -1.
    int RowAt(const QPoint& point) const;
    void PaintList(QPainter& painter);
    void RebuildAppearance();
    bool IsActiveModeFrame() const;
    void ExecuteKeyCommand(TSessionCmd command);

    ISessionAreaEnvironment& FEnvironment;
    ISessionsFrameOwner* FOwner = nullptr;
    IAllSessionsAppearance* FAppearance = nullptr;
    TGroupId FGroupId;
    std::vector<ISession*> FSessions;

    QFrame* FMainPanel = nullptr;
    QFrame* FHeaderPanel = nullptr;
    QFrame* FBevel1 = nullptr;
    QLabel* FGroupNameLabel = nullptr;
    QPushButton* FCallback = nullptr;
    TTabListBox* FSessionList = nullptr;
    bool FActiveLook = false;
    bool FHeaderShown = true;
    bool FClientAligned = true;
    TSessionsFrameCallbacks FCallbacks;
    bool FHeaderDragging = false;
    int FHeaderDragY = 0;

    // A left press on a row that is no button: the drag starts once the
    // mouse has moved the platform's distance.
    bool FDragPending = false;
    QPoint FDragStart;
    std::unique_ptr<TProgramDropTarget> FDropTarget;
};

// One panel of the chain that stacks the session frames: its frame at the
// top with the frame's own height (or over all of it when the frame is
// client-aligned) and the next panel of the chain in the rest. Nothing
// here keeps a frame at its minimum: a frame's own minimum size does, and
// the window may still shrink below the frames (the main window then
// shrinks the frames above the last one).
class TSessionLayoutPanel final : public QWidget
{
public:
    explicit TSessionLayoutPanel(QWidget* parent);

    // Either may be null; neither is owned beyond Qt's parenthood.
    void SetFrame(TSessionsFrame* frame);
    TSessionsFrame* Frame() const { return FFrame; }
    void SetNext(TSessionLayoutPanel* next) { FNext = next; }
    TSessionLayoutPanel* Next() const { return FNext; }
    // Places the frame and the next panel, and the chain below.
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TSessionsFrame* FFrame = nullptr;
    TSessionLayoutPanel* FNext = nullptr;
};

// The session frames of the main window in display order, the one row
// layout they share, and how frames are resized against each other. The
// list frees a frame only when told to (Delete). User-interface thread
// only.
class TSessionsFrameList final : public ISessionsFrameList
{
public:
    explicit TSessionsFrameList(ISessionAreaEnvironment& environment);
    ~TSessionsFrameList();

    TSessionsFrameList(const TSessionsFrameList&) = delete;
    TSessionsFrameList& operator=(const TSessionsFrameList&) = delete;

    TAllSessionsAppearance& Appearance() const { return *FAppearance; }

    int GetCount() const { return static_cast<int>(FFrames.size()); }
    TSessionsFrame* GetFrame(int index) const { return FFrames.at(static_cast<size_t>(index)); }
    void Add(TSessionsFrame* frame);
    void Insert(int index, TSessionsFrame* frame);
    // Out of the list, not freed.
    void Remove(int index);
    // Out of the list and freed.
    void Delete(int index);
    void Move(int from, int to);
    // -1 when not listed.
    int IndexOf(const TSessionsFrame* frame) const;
    // The first frame that accepts the group; null when none does.
    TSessionsFrame* FindByGroup(const TGroupId& groupId) const;

    // The frame that accepts the group gets the active look, every other
    // one the plain look; nothing when no frame accepts it.
    void HighlightActiveFrame(const TGroupId& groupId);
    // The header of the frame was dragged by delta pixels (positive:
    // down): the border above it moves, taking the height from the first
    // frame (in the drag's direction) that has more than its minimum.
    void ResizeFrame(TSessionsFrame* frame, int delta);
    // "SessionHeights" in the storage's section "Main": each frame's
    // height by its group id (0 for the client-aligned one); the entries
    // of groups the user no longer has go, those of other frames stay.
    void SaveHeights(TAbstractStorage& storage) const;

    // ---- ISessionsFrameList ----
    ISession* GetSelectedSession() const override;
    QRect RowRectOfSession(const ISession* session) const override;
    QRect ScreenRectOfSession(const ISession* session) const override;
    // In the coordinates of the frame set by SetUserFrame.
    QRect UserFrameRectOfSession(const ISession* session) const override;
    void RefreshAll() override;
    // The rows of every frame, and the call-back buttons' picture for the
    // parity of the current second, so that they blink once a second.
    void Tick() override;
    bool ExecuteCommand(ISession* session, TSessionCmd command) override;
    void ExecuteSelectedCommand(TSessionCmd command) override;

    // The user's own frame, listed or not; not owned.
    void SetUserFrame(TSessionsFrame* frame) { FUserFrame = frame; }

private:
    // The frame that shows the session; null when none does.
    TSessionsFrame* FrameOfSession(const ISession* session) const;

    ISessionAreaEnvironment& FEnvironment;
    std::vector<TSessionsFrame*> FFrames;
    TSessionsFrame* FUserFrame = nullptr;
    std::unique_ptr<TAllSessionsAppearance> FAppearance;
};

// The stored frame heights: "SessionHeights" of section "Main", a comma
// text of "<group id>=<pixels>" ("-1" the user's own frame).
extern const char* const SessionHeightsValue;
