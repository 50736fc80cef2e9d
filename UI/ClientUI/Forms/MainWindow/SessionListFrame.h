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
#include "QVTypes.h"

#include <QFrame>
#include <QPoint>
#include <QString>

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

    void SetGroup(const TGroupId& groupId);
    const TGroupId& GroupId() const { return FGroupId; }
    // A blank and the group's mode caption.
    void UpdateGroupCaption();
    // The appearance font, the colours, the session fonts and the size
    // unit; the rows are measured again.
    void UpdateFont();
    // The look of the active mode's frame (a border and header in the
    // active group colour), or the plain look.
    void SetActiveLook(bool active);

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

    TTabListBox* SessionList() const { return FSessionList; }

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

    // A left press on a row that is no button: the drag starts once the
    // mouse has moved the platform's distance.
    bool FDragPending = false;
    QPoint FDragStart;
};
