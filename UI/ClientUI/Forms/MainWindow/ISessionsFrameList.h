#pragma once

// What the shared session rows and the main window use of the session
// frames: the selected session, where a session's row is, the refresh and
// the tick of all frames and the command execution with its refusal popup.
// The user's own frame answers on its own while it is the only one.
// User-interface thread only.

#include "SessionCmd.h"

#include <QRect>

class ISession;

class ISessionsFrameList
{
public:
    // The selected session of the frame of the active mode's group; null
    // when that frame has none.
    virtual ISession* GetSelectedSession() const = 0;
    // The row in the list coordinates of the frame that shows the
    // session; empty when none does.
    virtual QRect RowRectOfSession(const ISession* session) const = 0;
    // The same in screen coordinates.
    virtual QRect ScreenRectOfSession(const ISession* session) const = 0;
    // The same in the coordinates of the user's own frame.
    virtual QRect UserFrameRectOfSession(const ISession* session) const = 0;
    virtual void RefreshAll() = 0;
    // Repaints the rows (durations) and the call-back buttons.
    virtual void Tick() = 0;
    // Through the session list; a refusal shows "Unable to perform
    // command". Whether the list took it.
    virtual bool ExecuteCommand(ISession* session, TSessionCmd command) = 0;
    // With a selected session: ExecuteCommand, then RefreshAll.
    virtual void ExecuteSelectedCommand(TSessionCmd command) = 0;

protected:
    ~ISessionsFrameList() = default;
};
