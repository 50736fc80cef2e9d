#pragma once

// One session row (TSessionAppearance) and the one list layout of all
// session rows (TAllSessionsAppearance), which every session frame draws
// and hit-tests through. Row geometry is in multiples of the size unit U,
// the line height of the session-list font, kept program-wide and set
// whenever a session frame applies its font. User-interface thread only.

#include "ListBoxAppearance.h"

class ISession;
class ISessionAreaEnvironment;
class ISessionsFrameList;

// The size unit U in pixels: the session-list font's line height (text
// height plus leading). Until a frame sets it, that of SessionFont.
int SessionRowUnit();
void SetSessionRowUnit(int unit);

class TSessionAppearance final : public TListBoxItemAppearance
{
public:
    // Parts in this order: user name, state, orphaned, duration, the chat
    // or voice type picture, call notes, answer, disconnect, hold,
    // retrieve, transfer.
    TSessionAppearance(ISession* session, ISessionAreaEnvironment& environment, ISessionsFrameList& frames);

    // Unit := U; Orphaned := the session's group is not an active mode;
    // HasNotes := the session supports call notes and has at least one;
    // then the parts.
    void Layout(QPainter* dc, const QRect& rect) override;
    // 3U, plus U + U div 3 when orphaned, plus U div 3 + 2U with notes.
    int GetHeight(QPainter* dc) const override;
    // The row as selected or not (SetSelected), the selection fill leaving
    // out the type picture's 3U when it is shown, the parts in the
    // session font, the separator line along the bottom.
    void DrawItems(QPainter* dc, const QFont* font, const TGenericListBoxAppearanceItem* hotItem) override;

    ISession* Session() const { return FSession; }
    ISessionAreaEnvironment& Environment() const { return FEnvironment; }
    ISessionsFrameList& Frames() const { return FFrames; }
    bool Orphaned() const { return FOrphaned; }
    bool HasNotes() const { return FHasNotes; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool selected) { FSelected = selected; }
    // The preferences as read by the last layout.
    bool ShowType() const { return FShowType; }
    bool ShowCtrl() const { return FShowCtrl; }

private:
    ISession* FSession;
    ISessionAreaEnvironment& FEnvironment;
    ISessionsFrameList& FFrames;
    bool FOrphaned = false;
    bool FHasNotes = false;
    bool FSelected = false;
    bool FShowType = true;
    bool FShowCtrl = false;
};

// The list layout's operations of the session frames.
class IAllSessionsAppearance : public TListBoxAppearance
{
public:
    // The row of the session; null when it has none.
    virtual TSessionAppearance* FindBySession(const ISession* session) const = 0;
    // The row of the session must exist (assertion failure otherwise): it
    // takes the rectangle and draws itself, selected when the session is
    // the frame list's selected one, with the current hot part.
    virtual void DrawSession(QPainter* dc, const ISession* session, const QRect& rect) = 0;
    // UpdateHotItem for the session's row and the point (row-relative).
    virtual TGenericListBoxAppearanceItem* ItemAtSession(const ISession* session, const QPoint& point) = 0;
};

class TAllSessionsAppearance final : public IAllSessionsAppearance
{
public:
    TAllSessionsAppearance(ISessionAreaEnvironment& environment, ISessionsFrameList& frames);

    // The frames' tick: call-back buttons and durations.
    void Invalidate() override;
    // One row per session of the session list, in its order, each laid out
    // in the rectangle the frame list reports for it (empty when no frame
    // shows it).
    void Rebuild(QPainter* dc) override;
    TSessionAppearance* FindBySession(const ISession* session) const override;
    void DrawSession(QPainter* dc, const ISession* session, const QRect& rect) override;
    TGenericListBoxAppearanceItem* ItemAtSession(const ISession* session, const QPoint& point) override;

private:
    ISessionAreaEnvironment& FEnvironment;
    ISessionsFrameList& FFrames;
};
