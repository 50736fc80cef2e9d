#pragma once

// What nearly every window of the client program does the same way: it
// closes on the application's KM_CLOSE notification (at once when the
// window is enabled, else as soon as it is enabled again, so a window under
// a modal dialog closes when the dialog ends), snaps to the work-area edges
// when it is moved, and tells the companion-application automation when it
// is activated.
//
// A window keeps one TGenericClientWindowBehaviour (usually a member) and
// installs it on itself with InitGenericClientWindowBehaviour. The
// behaviour gives the window its platform window (Handle()): the one the
// broadcasts of the application notifications reach. Messages the
// behaviour does not answer itself go on to the form's own message
// procedure (SetPreviousProcedure), so a window that handles KM_ messages
// gives its handler here instead of keeping a platform window of its own.
//
// User-interface thread only. The form must not be deleted from within
// its own close (use Qt::WA_DeleteOnClose or deleteLater), since the close
// runs inside the behaviour's message handling.

#include "QtWindowHost.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QWidget;

// Distance in pixels within which a moved window snaps to a work-area edge.
constexpr int WORK_AREA_SNAP_DISTANCE = 10;

// The top-left corner a window with these bounds (frame included) gets:
// the left edge snaps to the work area's left edge, then the right edge to
// the right one, then the top and the bottom edges, in this order.
QPoint SnapToWorkArea(const QRect& bounds, const QRect& workArea);

// Called with every client window that is activated, after the window's own
// handling; the companion-application automation installs its modal-form
// waiter here. Returns the previous hook (empty: none).
using TFormActivatedHook = std::function<void(QWidget* form)>;
TFormActivatedHook SetFormActivatedHook(TFormActivatedHook hook);

class TGenericClientWindowBehaviour final : public QObject
{
public:
    TGenericClientWindowBehaviour();
    // Takes the behaviour off a form that is still there.
    ~TGenericClientWindowBehaviour() override;

    TGenericClientWindowBehaviour(const TGenericClientWindowBehaviour&) = delete;
    TGenericClientWindowBehaviour& operator=(const TGenericClientWindowBehaviour&) = delete;

    // Null before installation and once the form is gone.
    QWidget* Form() const { return FForm.data(); }
    bool CloseRequested() const { return FCloseRequested; }
    // The form's platform window; null when not installed.
    HWND Handle() const { return FHost ? FHost->Handle() : nullptr; }

    // The form's own message procedure: every message the behaviour does
    // not answer goes on to it (without one such messages are answered 0).
    void SetPreviousProcedure(TQtWindowHost::THandler procedure) { FPreviousProcedure = std::move(procedure); }

    // The platform window's procedure: KM_CLOSE is answered 1 here, the rest
    // goes to the previous procedure.
    LRESULT WindowProcedure(TMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void InitGenericClientWindowBehaviour(TGenericClientWindowBehaviour& state, QWidget* form);

    void Install(QWidget* form);
    void Uninstall();
    bool FormEnabled() const;
    void CloseWhenRequested();
    void SnapForm();
    void NoteClose();
    void MarkDestroying();

    QPointer<QWidget> FForm;
    std::unique_ptr<TQtWindowHost> FHost;
    TQtWindowHost::THandler FPreviousProcedure;
    bool FCloseRequested = false;
    // Qt blocks windows under a modal dialog instead of disabling them.
    bool FBlocked = false;
    bool FClosePending = false;
};

// Installs the behaviour on the form (a null form is an assertion failure)
// and clears the close-requested flag; a state that was installed on
// another form leaves that one first.
void InitGenericClientWindowBehaviour(TGenericClientWindowBehaviour& state, QWidget* form);
