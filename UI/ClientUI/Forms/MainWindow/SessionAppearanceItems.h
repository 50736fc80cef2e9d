#pragma once

// The parts of a session row: type picture, party name, state or
// encryption text, group of an orphaned call, duration, latest call note,
// and the command buttons (answer, disconnect / reject / send to voice
// mail, hold, retrieve, transfer). Each part belongs to its row
// (TSessionAppearance), which gives it the session, the size unit U, the
// preferences and the frame list; the session is not owned.
//
// With d = U div 3, W and H the row's width and height, the parts lie at
// (left, top, right, bottom), right and bottom not included:
//   type picture  (0, 0, 3U, H); small, without ShowSessionTypeImage, in
//                 the lower-left corner
//   user name     (2d + [3U], d, W - (6U | 3U), U + d)
//   state         (U + 2d + (3U | 2d), U + 2d, W - (5U | 2d), 2U + 2d)
//   orphaned      (2d + [3U], 2U + 3d, W - (5U | 2d), 3(U + d))
//   duration      (d + 3U, d, W - (3U | 2d), U + d)
//   call notes    (2d + [3U], 2U + 3d, W - (5U | 2d), 4U + 3d), moved
//                 below the orphaned line on an orphaned row
//   answer, hold, retrieve (W - 2U, 3U div 2, W, 3U)
//   disconnect    (W - 2U, 0, W, 3U div 2)
//   transfer      picture (W - 5U, 3U div 2, W - 2U, 3U), its text box left
//                 of it
// where [3U] is there with ShowSessionTypeImage, and (a | b) is a with
// ShowCtrlButtons, b without. User-interface thread only.

#include "ListBoxAppearance.h"
#include "SessionCmd.h"

class ISession;
class TSessionAppearance;

class TGenericSessionAppearanceItem : public TGenericListBoxAppearanceItem
{
public:
    explicit TGenericSessionAppearanceItem(TSessionAppearance& row) : FRow(row) {}

    TSessionAppearance& Row() const { return FRow; }
    ISession& Session() const;

private:
    TSessionAppearance& FRow;
};

// ---- pictures and texts -----------------------------------------------------------------

class TSessionTypeImageItem : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    void Layout(const QRect& rowRect, int unit) override;
    const QImage* GetImage(bool hot) const override;

protected:
    // 0 chat, 1 voice.
    virtual int Media() const = 0;
};

class TChatSessionImageItem final : public TSessionTypeImageItem
{
public:
    using TSessionTypeImageItem::TSessionTypeImageItem;

protected:
    int Media() const override { return 0; }
};

class TVoiceSessionImageItem final : public TSessionTypeImageItem
{
public:
    using TSessionTypeImageItem::TSessionTypeImageItem;

protected:
    int Media() const override { return 1; }
};

class TSessionUserNameItem final : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    void Layout(const QRect& rowRect, int unit) override;
    // The display name, bold while connected.
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
};

class TSessionStateItem final : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
    // The full encryption information of a connected, encrypted session.
    QString GetHint() const override;
    // Connected and encrypted: "%.6s..." of the encryption information;
    // connected: nothing; else the state text.
    QString Text() const;
};

class TSessionOrphanedItem final : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    void Layout(const QRect& rowRect, int unit) override;
    // The service name of the session's group.
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
};

class TSessionDurationItem final : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
    QString Text() const;
};

// ---- command buttons ----------------------------------------------------------------------

// Visible and enabled when ShowCtrlButtons is set and the command is both
// shown and enabled for the session; the hand cursor.
class TGenericSessionActivity : public TGenericSessionAppearanceItem
{
public:
    using TGenericSessionAppearanceItem::TGenericSessionAppearanceItem;
    virtual TSessionCmd GetCommand() const = 0;
    const QImage* GetImage(bool hot) const override;
    int GetCursor() const override { return CR_HAND_POINT; }
    void Layout(const QRect& rowRect, int unit) override;

protected:
    // The command rule of the buttons.
    bool CommandAvailable() const;
};

// The latest call note: "first, time" and the second text below it.
class TCallNotesItem final : public TGenericSessionActivity
{
public:
    using TGenericSessionActivity::TGenericSessionActivity;
    TSessionCmd GetCommand() const override { return TakeNotes; }
    const QImage* GetImage(bool) const override { return nullptr; }
    QString GetHint() const override;
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;
};

class TAnswerSessionActivity final : public TGenericSessionActivity
{
public:
    using TGenericSessionActivity::TGenericSessionActivity;
    TSessionCmd GetCommand() const override { return Answer; }
    QString GetHint() const override;
    void Layout(const QRect& rowRect, int unit) override;
};

// Reject, Disconnect or Send to voice mail, whichever ending command
// applies to the session's state (Disconnect when none does).
class TDisconnectSessionActivity final : public TGenericSessionActivity
{
public:
    using TGenericSessionActivity::TGenericSessionActivity;
    TSessionCmd GetCommand() const override;
    QString GetHint() const override;
    void Layout(const QRect& rowRect, int unit) override;
};

class THoldSessionActivity : public TGenericSessionActivity
{
public:
    using TGenericSessionActivity::TGenericSessionActivity;
    TSessionCmd GetCommand() const override { return Hold; }
    QString GetHint() const override;
    void Layout(const QRect& rowRect, int unit) override;
};

class TRetrieveSessionActivity final : public THoldSessionActivity
{
public:
    using THoldSessionActivity::THoldSessionActivity;
    TSessionCmd GetCommand() const override { return Retrieve; }
    QString GetHint() const override;
};

class TTransferSessionActivityBase : public TGenericSessionActivity
{
public:
    using TGenericSessionActivity::TGenericSessionActivity;
    // 0 the blind-transfer target.
    virtual int TransferMode() const = 0;
};

// Only on the selected row with a transfer target: the picture, and "To
// %s" of the target in a text box to its left.
class TTransferSessionActivity final : public TTransferSessionActivityBase
{
public:
    using TTransferSessionActivityBase::TTransferSessionActivityBase;
    TSessionCmd GetCommand() const override { return Transfer; }
    int TransferMode() const override { return 0; }
    // "Transfer %s" with the text, its first character lowered; "Transfer"
    // without.
    QString GetHint() const override;
    void Layout(const QRect& rowRect, int unit) override;
    void Draw(QPainter* dc, const QPoint& rowOrigin, bool hot) override;

    const QString& TargetText() const { return FText; }
    const QRect& PictureRect() const { return FPicture; }
    const QRect& TextRect() const { return FTextBox; }

private:
    QString FText;
    QRect FPicture;
    QRect FTextBox;
};
