#include "SessionAppearance.h"

#include "AssertionFailed.h"
#include "INeighbourCalls.h"
#include "ISessionsFrameList.h"
#include "QVUserColorScheme.h"
#include "SessionAppearanceItems.h"
#include "SessionAreaEnvironment.h"

#include <QFontMetrics>
#include <QPainter>

namespace
{
int GUnit = 0;
} // namespace

int SessionRowUnit()
{
    if (GUnit <= 0)
    {
        const QFontMetrics metrics(LogFontToQFont(SessionFont));
        GUnit = metrics.height() + metrics.leading();
    }
    return GUnit;
}

void SetSessionRowUnit(int unit)
{
    if (unit > 0)
        GUnit = unit;
}

// ---- one row ----------------------------------------------------------------------------

TSessionAppearance::TSessionAppearance(ISession* session, ISessionAreaEnvironment& environment,
                                       ISessionsFrameList& frames)
    : FSession(session), FEnvironment(environment), FFrames(frames)
{
    AddItem(std::make_unique<TSessionUserNameItem>(*this));
    AddItem(std::make_unique<TSessionStateItem>(*this));
    AddItem(std::make_unique<TSessionOrphanedItem>(*this));
    AddItem(std::make_unique<TSessionDurationItem>(*this));
    if (session->Kind() == 0)
        AddItem(std::make_unique<TChatSessionImageItem>(*this));
    else
        AddItem(std::make_unique<TVoiceSessionImageItem>(*this));
    AddItem(std::make_unique<TCallNotesItem>(*this));
    AddItem(std::make_unique<TAnswerSessionActivity>(*this));
    AddItem(std::make_unique<TDisconnectSessionActivity>(*this));
    AddItem(std::make_unique<THoldSessionActivity>(*this));
    AddItem(std::make_unique<TRetrieveSessionActivity>(*this));
    AddItem(std::make_unique<TTransferSessionActivity>(*this));
}

void TSessionAppearance::Layout(QPainter* dc, const QRect& rect)
{
    SetUnit(SessionRowUnit());
    FShowType = FEnvironment.ShowSessionTypeImage();
    FShowCtrl = FEnvironment.ShowCtrlButtons();
    FOrphaned = !FEnvironment.IsModeActive(FSession->GroupId());
    const TCallNotesList* notes = nullptr;
    FHasNotes = FSession->SupportsCallNotes() && FSession->LoadCallNotes() &&
                (notes = FSession->CallNotes()) != nullptr && notes->GetCount() >= 1;
    TListBoxItemAppearance::Layout(dc, rect);
}

int TSessionAppearance::GetHeight(QPainter*) const
{
    const int u = Unit() > 0 ? Unit() : SessionRowUnit();
    int height = 3 * u;
    if (FOrphaned)
        height += u + u / 3;
    if (FHasNotes)
        height += u / 3 + 2 * u;
    return height;
}

void TSessionAppearance::DrawItems(QPainter* dc, const QFont* font, const TGenericListBoxAppearanceItem* hotItem)
{
    dc->save();
    dc->setFont(LogFontToQFont(SessionFont));
    if (!FSession->IsValid())
        dc->setPen(SessionInactiveTextColor);
    else
        dc->setPen(FSelected ? SessionSelectedTextColor : SessionTextColor);
    dc->setBackgroundMode(Qt::TransparentMode);
    const QRect& rect = Rect();
    if (FSelected)
    {
        QRect fill = rect;
        if (FShowType)
            fill.setLeft(rect.left() + 3 * Unit());
        dc->fillRect(fill, SessionSelectedColor);
    }
    TListBoxItemAppearance::DrawItems(dc, font, hotItem);
    dc->restore();
    // The separator along the bottom edge, up to the right edge minus 1.
    const int y = rect.top() + rect.height() - 1;
    dc->save();
    dc->setPen(SessionSeparatorColor);
    dc->drawLine(0, y, rect.left() + rect.width() - 2, y);
    dc->restore();
}

// ---- all rows ---------------------------------------------------------------------------

TAllSessionsAppearance::TAllSessionsAppearance(ISessionAreaEnvironment& environment, ISessionsFrameList& frames)
    : FEnvironment(environment), FFrames(frames)
{
}

void TAllSessionsAppearance::Invalidate()
{
    FFrames.Tick();
}

void TAllSessionsAppearance::Rebuild(QPainter* dc)
{
    Clear();
    ISessionList& list = FEnvironment.Calls().SessionList();
    for (int i = 0; i < list.GetCount(); ++i)
        AddRow(std::make_unique<TSessionAppearance>(list.GetItem(i), FEnvironment, FFrames));
    for (int i = 0; i < GetCount(); ++i)
    {
        auto* row = static_cast<TSessionAppearance*>(GetRow(i));
        row->Layout(dc, FFrames.RowRectOfSession(row->Session()));
    }
}

TSessionAppearance* TAllSessionsAppearance::FindBySession(const ISession* session) const
{
    for (int i = 0; i < GetCount(); ++i)
    {
        auto* row = static_cast<TSessionAppearance*>(GetRow(i));
        if (row->Session() == session)
            return row;
    }
    return nullptr;
}

void TAllSessionsAppearance::DrawSession(QPainter* dc, const ISession* session, const QRect& rect)
{
    TSessionAppearance* row = FindBySession(session);
    QV_ASSERT(row != nullptr, "SessionAppearance");
    row->SetBounds(rect);
    row->SetSelected(FFrames.GetSelectedSession() == session);
    row->DrawItems(dc, nullptr, HotItem());
}

TGenericListBoxAppearanceItem* TAllSessionsAppearance::ItemAtSession(const ISession* session, const QPoint& point)
{
    return UpdateHotItem(FindBySession(session), point);
}
