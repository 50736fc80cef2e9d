/*
 * Checks how a session row lays out, shows and draws its parts, and how the rows follow the
 * session list. The fixture joins fake calls, a fake environment and a fake frame list to a real
 * TAllSessionsAppearance. A test changes the fakes, calls Lay to rebuild and lay out the rows, and
 * then looks up a part by its type with Part. The row unit is shared by the whole process, so the
 * fixture sets it to 13 before and after each test. Rectangles are compared in pixels, which ties
 * the expected numbers to the unit and the width given.
 */
#include "SessionAppearance.h"

#include "AssertionFailed.h"
#include "testing/FakeUserMainEnvironment.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"
#include "SessionAppearanceItems.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>

namespace
{
constexpr TSessionCmdSet CmdBit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

// Stands in for the session frames. Only Selected, which the appearance asks for the selected
// session, and Ticks, which counts repaint requests, carry anything; the rectangles are empty and
// commands are refused.
class TFakeFrames final : public ISessionsFrameList
{
public:
    ISession* Selected = nullptr;
    int Ticks = 0;
    ISession* GetSelectedSession() const override { return Selected; }
    QRect RowRectOfSession(const ISession*) const override { return QRect(); }
    QRect ScreenRectOfSession(const ISession*) const override { return QRect(); }
    QRect UserFrameRectOfSession(const ISession*) const override { return QRect(); }
    void RefreshAll() override {}
    void Tick() override { ++Ticks; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void ExecuteSelectedCommand(TSessionCmd) override {}
};

// Gives a group id that differs from the null id as long as low is not 0. Tests use it for a group
// that is not an active mode, which makes a row orphaned.
TGroupId AppearanceGroup(uint32_t low)
{
    TGroupId id;
    id.Lo = low;
    id.Hi = 0;
    return id;
}

class SessionAppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before fonts are set up, because Qt's font classes
        // depend on it.
        EnsureTestApplication();
        // The program's palette and list fonts, as its start-up sets them.
        SetupListFonts();
        ApplyColorScheme(0);
        SetSessionRowUnit(13);
    }
    // The unit outlives the fixture, so a test that ends with 16 or 12 would otherwise change the
    // geometry of whatever runs next in the process.
    void TearDown() override { SetSessionRowUnit(13); }

    // Builds the rows and lays each out W wide at its own height.
    TSessionAppearance* Lay(TFakeMainSession* session, int width)
    {
        // Rebuild makes new rows from the present state of the fakes, so a changed session or
        // preference counts only after this call. Pointers to rows and parts from an earlier Lay
        // must not be used after it.
        Appearance.Rebuild(nullptr);
        TSessionAppearance* row = Appearance.FindBySession(session);
        // The height is asked before the layout because it depends on what the session shows, such
        // as the group's line or the notes.
        row->Layout(nullptr, RectLTRB(0, 0, width, row->GetHeight(nullptr)));
        return row;
    }

    // Finds the first part of the row that is of type T, or null when there is none. Most callers
    // use the result directly, so they rely on the row having that part even when it is not
    // visible.
    template <class T>
    static T* Part(TSessionAppearance* row)
    {
        for (int i = 0; i < row->GetCount(); ++i)
            if (auto* part = dynamic_cast<T*>(row->GetItem(i)))
                return part;
        return nullptr;
    }

    // The order of these members matters: Environment refers to Calls, and Appearance refers to
    // Environment and Frames. Members are built from top to bottom and destroyed in reverse, so
    // each one outlives its users.
    TFakeMainCalls Calls;
    TFakeSessionAreaEnvironment Environment{Calls};
    TFakeFrames Frames;
    TAllSessionsAppearance Appearance{Environment, Frames};
};

// left, top, right, bottom; all zero: not visible.
struct TBox
{
    int Left, Top, Right, Bottom;
};

// Compares a part with an expected box whose right and bottom edges are exclusive. A box of zeros
// asks only that the part is invisible and leaves its bounds unchecked.
void ExpectBox(const TGenericListBoxAppearanceItem* part, const TBox& box, const char* name, int line)
{
    // The trace adds the table line and the part's name to a failure, since the checks below are
    // shared by all cases.
    SCOPED_TRACE(testing::Message() << "case at line " << line << ", " << name);
    ASSERT_NE(part, nullptr);
    if (box.Left == 0 && box.Top == 0 && box.Right == 0 && box.Bottom == 0)
    {
        EXPECT_FALSE(part->Visible());
        return;
    }
    EXPECT_TRUE(part->Visible());
    // QRect's own right() and bottom() are one less than left plus width and top plus height, so
    // the exclusive edges are computed here.
    const QRect& r = part->Bounds();
    EXPECT_EQ(r.left(), box.Left);
    EXPECT_EQ(r.top(), box.Top);
    EXPECT_EQ(r.left() + r.width(), box.Right);
    EXPECT_EQ(r.top() + r.height(), box.Bottom);
}
} // namespace

// Every part's rectangle and the row height over U, W and the two
// preferences, for a ringing orphaned call with answer, reject and hold.
TEST_F(SessionAppearanceTest, PartsLieWhereTheUnitAndThePreferencesPutThem)
{
    // In these numbers d is U div 3. For U = 13 and W = 240 the name starts at 3U + 2d = 47 with
    // the type picture and at 2d = 8 without it. Its right edge is 240 - 6U = 162 with the buttons
    // and 240 - 3U = 201 without them. The buttons are 2U wide, from 214, and split the upper 3U
    // at 39 div 2 = 19.
    const struct
    {
        int Line;
        int U, W;
        bool ShowType, ShowCtrl;
        int Height;
        TBox Name, State, Orphaned, Duration, Answer, Disconnect, Hold;
    } cases[] = {
        // d = 4
        {__LINE__, 13, 240, true, true, 56, {47, 4, 162, 17}, {60, 21, 175, 34}, {47, 38, 175, 51},
         {43, 4, 201, 17}, {214, 19, 240, 39}, {214, 0, 240, 19}, {214, 19, 240, 39}},
        {__LINE__, 13, 240, true, false, 56, {47, 4, 201, 17}, {60, 21, 232, 34}, {47, 38, 232, 51},
         {43, 4, 232, 17}, {}, {}, {}},
        {__LINE__, 13, 240, false, true, 56, {8, 4, 162, 17}, {29, 21, 175, 34}, {8, 38, 175, 51},
         {43, 4, 201, 17}, {214, 19, 240, 39}, {214, 0, 240, 19}, {214, 19, 240, 39}},
        {__LINE__, 13, 240, false, false, 56, {8, 4, 201, 17}, {29, 21, 232, 34}, {8, 38, 232, 51},
         {43, 4, 232, 17}, {}, {}, {}},
        // d = 5
        {__LINE__, 16, 300, true, true, 69, {58, 5, 204, 21}, {74, 26, 220, 42}, {58, 47, 220, 63},
         {53, 5, 252, 21}, {268, 24, 300, 48}, {268, 0, 300, 24}, {268, 24, 300, 48}},
        {__LINE__, 16, 300, false, false, 69, {10, 5, 252, 21}, {36, 26, 290, 42}, {10, 47, 290, 63},
         {53, 5, 290, 21}, {}, {}, {}},
    };
    // Answer and hold are both allowed here and share the lower button box, while retrieve and
    // transfer are not among the commands and stay hidden.
    TFakeMainSession* call = Calls.Sessions.Add(QStringLiteral("Bob"), CmdBit(Answer) | CmdBit(Reject) | CmdBit(Hold));
    call->State = QStringLiteral("Ringing");
    call->Group = AppearanceGroup(401); // not an active mode: orphaned
    // The disconnect button takes its command from the ending command, and Reject is among the
    // commands the session was added with.
    Calls.Ending = Reject;
    for (const auto& c : cases)
    {
        SetSessionRowUnit(c.U);
        Environment.ShowType = c.ShowType;
        Environment.ShowCtrl = c.ShowCtrl;
        TSessionAppearance* row = Lay(call, c.W);
        EXPECT_TRUE(row->Orphaned());
        EXPECT_EQ(row->GetHeight(nullptr), c.Height) << "line " << c.Line;
        ExpectBox(Part<TSessionUserNameItem>(row), c.Name, "name", c.Line);
        ExpectBox(Part<TSessionStateItem>(row), c.State, "state", c.Line);
        ExpectBox(Part<TSessionOrphanedItem>(row), c.Orphaned, "orphaned", c.Line);
        ExpectBox(Part<TSessionDurationItem>(row), c.Duration, "duration", c.Line);
        ExpectBox(Part<TAnswerSessionActivity>(row), c.Answer, "answer", c.Line);
        ExpectBox(Part<TDisconnectSessionActivity>(row), c.Disconnect, "disconnect", c.Line);
        ExpectBox(Part<THoldSessionActivity>(row), c.Hold, "hold", c.Line);
        ExpectBox(Part<TRetrieveSessionActivity>(row), {}, "retrieve", c.Line);
        ExpectBox(Part<TTransferSessionActivity>(row), {}, "transfer", c.Line);
        ExpectBox(Part<TCallNotesItem>(row), {}, "notes", c.Line);
        // The type picture: the row's left 3U, or the small picture in the
        // lower-left corner.
        const QImage* small = GetSessionTypeImage(1, false, true);
        // Without a small picture both sizes are 0, and the expected box shrinks to the 3U div 5
        // margin with no height.
        const int pw = small != nullptr ? small->width() : 0;
        const int ph = small != nullptr ? small->height() : 0;
        ExpectBox(Part<TVoiceSessionImageItem>(row),
                  c.ShowType ? TBox{0, 0, 3 * c.U, c.Height} : TBox{0, c.Height - ph, pw + 3 * c.U / 5, c.Height},
                  "type", c.Line);
    }
}

// 3U, plus U + U div 3 orphaned, plus U div 3 + 2U with notes: 86 pixels
// for U = 13 with both.
TEST_F(SessionAppearanceTest, RowHeightsFollowTheUnit)
{
    // No commands are needed, as the row height depends on the unit, the group and the notes. For
    // U = 16 with both extras it is 48 + 21 + 37 = 106, and for U = 12 it is 36 + 16 + 28 = 80.
    TFakeMainSession* call = Calls.Sessions.Add(QStringLiteral("Bob"), 0);
    const struct
    {
        int U;
        bool Orphaned, Notes;
        int Height;
    } cases[] = {{13, false, false, 39}, {13, true, false, 56}, {13, false, true, 69}, {13, true, true, 86},
                 {16, true, true, 106},  {12, true, true, 80}};
    for (const auto& c : cases)
    {
        SetSessionRowUnit(c.U);
        // A default group id leaves the row a normal one; any group that is not an active mode
        // makes it orphaned.
        call->Group = c.Orphaned ? AppearanceGroup(7) : TGroupId();
        call->NotesSupported = c.Notes;
        // The same session serves every case, so notes from the case before are removed first.
        call->Notes.Notes.clear();
        if (c.Notes)
            call->Notes.Notes.push_back({QStringLiteral("Called back"), 0, QStringLiteral("about the order")});
        TSessionAppearance* row = Lay(call, 240);
        EXPECT_EQ(row->GetHeight(nullptr), c.Height) << c.U << " " << c.Orphaned << " " << c.Notes;
        EXPECT_EQ(Part<TCallNotesItem>(row)->Visible(), c.Notes);
    }
    // Notes on an orphaned row go below the group's line.
    SetSessionRowUnit(13);
    // The session still has the group and notes of the last case, and only the unit has changed
    // back. The notes start d = 4 below the group's line, at 51 + 4 = 55, and are 2U = 26 high.
    TSessionAppearance* row = Lay(call, 240);
    ExpectBox(Part<TSessionOrphanedItem>(row), {47, 38, 232, 51}, "orphaned", __LINE__);
    ExpectBox(Part<TCallNotesItem>(row), {47, 55, 232, 81}, "notes", __LINE__);
    EXPECT_EQ(Part<TCallNotesItem>(row)->GetHint(), QStringLiteral("Called back, 0:00\r\nabout the order"));
    // Support alone is not enough: a session without notes has none.
    call->Notes.Notes.clear();
    // 56 is the orphaned height without the notes' 30 pixels.
    EXPECT_EQ(Lay(call, 240)->GetHeight(nullptr), 56);
}

TEST_F(SessionAppearanceTest, StateTextShowsOnlyWhatTheConnectionAndEncryptionCallFor)
{
    TFakeMainSession* call = Calls.Sessions.Add(QStringLiteral("Bob"), 0);
    call->State = QStringLiteral("Ringing");
    call->EncryptionText = QStringLiteral("SRTP AES-128 with MIKEY");
    // Before the connection the state text wins, whatever the encryption. Once connected, only the
    // encryption text remains, and without encryption the part disappears. The hint is filled only
    // where the text had to be shortened.
    const struct
    {
        bool Connected;
        int Encryption;
        bool Visible;
        const char* Text;
        const char* Hint;
    } cases[] = {{false, 0, true, "Ringing", ""},
                 {false, 1, true, "Ringing", ""},
                 {true, 0, false, "", ""},
                 {true, 1, true, "SRTP A...", "SRTP AES-128 with MIKEY"}};
    for (const auto& c : cases)
    {
        call->Connected = c.Connected;
        call->Encryption = c.Encryption;
        auto* state = Part<TSessionStateItem>(Lay(call, 240));
        EXPECT_EQ(state->Visible(), c.Visible) << c.Connected << c.Encryption;
        EXPECT_EQ(state->Text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(state->GetHint(), QString::fromLatin1(c.Hint));
    }
}

TEST_F(SessionAppearanceTest, TheTransferButtonShowsOnlyOnTheSelectedRowWithATarget)
{
    SetSessionRowUnit(13);
    Environment.ShowCtrl = true;
    // Both sessions allow the same commands, so the difference between the rows can come only from
    // the selection.
    TFakeMainSession* first = Calls.Sessions.Add(QStringLiteral("Bob"), CmdBit(Transfer) | CmdBit(Disc));
    TFakeMainSession* second = Calls.Sessions.Add(QStringLiteral("Carol"), CmdBit(Transfer) | CmdBit(Disc));
    first->Connected = second->Connected = true;
    Frames.Selected = first;

    // No target: no button anywhere.
    EXPECT_FALSE(Part<TTransferSessionActivity>(Lay(first, 240))->Visible());

    Calls.HasBlindTarget = true;
    Calls.BlindTarget = QStringLiteral("Dave");
    // The target is now known, but the second session is not the selected one.
    EXPECT_FALSE(Part<TTransferSessionActivity>(Lay(second, 240))->Visible());
    // (Every layout rebuilds all rows: parts live until the next one.)
    auto* transfer = Part<TTransferSessionActivity>(Lay(first, 240));
    ASSERT_TRUE(transfer->Visible());
    // The picture, and "To Dave" in a box left of it: (240 - 65 - 39 + 1)
    // div 2 = 68 wide.
    EXPECT_EQ(transfer->TargetText(), QStringLiteral("To Dave"));
    // With U = 13 the picture is 3U = 39 wide and starts 5U = 65 from the right edge: 240 - 65 =
    // 175 to 214, where the 2U button column begins.
    EXPECT_EQ(transfer->PictureRect(), RectLTRB(175, 19, 214, 39));
    EXPECT_EQ(transfer->TextRect(), RectLTRB(107, 19, 175, 39));
    EXPECT_EQ(transfer->Bounds(), RectLTRB(107, 19, 214, 39));
    EXPECT_EQ(transfer->GetHint(), QStringLiteral("Transfer to Dave"));
    EXPECT_EQ(transfer->GetCursor(), CR_HAND_POINT);

    // A target without text: the picture alone.
    Calls.BlindTarget.clear();
    transfer = Part<TTransferSessionActivity>(Lay(first, 240));
    EXPECT_EQ(transfer->Bounds(), RectLTRB(175, 19, 214, 39));
    EXPECT_EQ(transfer->GetHint(), QStringLiteral("Transfer"));

    // Another row selected: the button goes with the selection.
    Frames.Selected = second;
    // The row is laid out again after the selection changed, because visibility is settled when
    // the row is rebuilt and laid out.
    EXPECT_FALSE(Part<TTransferSessionActivity>(Lay(first, 240))->Visible());
    EXPECT_TRUE(Part<TTransferSessionActivity>(Lay(second, 240))->Visible());
}

TEST_F(SessionAppearanceTest, TheDisconnectButtonIsNamedAfterTheEndingCommand)
{
    Environment.ShowCtrl = true;
    TFakeMainSession* call = Calls.Sessions.Add(QStringLiteral("Bob"), CmdBit(Reject) | CmdBit(Answer));
    call->State = QStringLiteral("Ringing");
    const struct
    {
        int Ending;
        TSessionCmd Command;
        const char* Hint;
    } cases[] = {{Reject, Reject, "Reject"}, {SendToVM, SendToVM, "Send to voice mail"}, {Disc, Disc, "Disconnect"}};
    // Each case allows the ending command next to Answer, so the button's command and hint must
    // come from Calls.Ending, while the answer button keeps its own hint.
    for (const auto& c : cases)
    {
        Calls.Ending = c.Ending;
        call->Shown = call->Enabled = CmdBit(c.Command) | CmdBit(Answer);
        TSessionAppearance* row = Lay(call, 240);
        auto* disconnect = Part<TDisconnectSessionActivity>(row);
        EXPECT_TRUE(disconnect->Visible()) << c.Hint;
        EXPECT_EQ(disconnect->GetCommand(), c.Command);
        EXPECT_EQ(disconnect->GetHint(), QString::fromLatin1(c.Hint));
        EXPECT_EQ(Part<TAnswerSessionActivity>(row)->GetHint(), QStringLiteral("Answer"));
    }
    // Shown but not enabled: no button.
    Calls.Ending = Reject;
    call->Enabled = CmdBit(Answer);
    EXPECT_FALSE(Part<TDisconnectSessionActivity>(Lay(call, 240))->Visible());
}

// Drawn to a picture: the selection fill leaves out the type picture's
// 3U, and the separator runs along the bottom up to the right edge minus 1.
TEST_F(SessionAppearanceTest, TheSelectionFillLeavesOutTheTypePictureAndTheSeparator)
{
    SetSessionRowUnit(13);
    // An empty name, a connected session without encryption text and no duration leave the sampled
    // pixels free of text.
    TFakeMainSession* call = Calls.Sessions.Add(QString(), 0);
    call->Connected = true;
    call->Active = false; // no duration text
    Frames.Selected = call;
    Appearance.Rebuild(nullptr);
    // The row is 3U = 39 high, and its last pixel line, y = 38, belongs to the separator.
    const QRect rect = RectLTRB(0, 0, 240, 39);
    Appearance.FindBySession(call)->Layout(nullptr, rect);

    QImage image(240, 39, QImage::Format_RGB32);
    // White differs from both colours under test, so an untouched pixel can be told from a filled
    // one.
    image.fill(Qt::white);
    {
        // The painter lives in its own scope so that painting has ended before the picture is
        // saved and read.
        QPainter painter(&image);
        Appearance.DrawSession(&painter, call, rect);
    }
    image.save(QString::fromStdString(testing::TempDir() + "SessionRow-Selected.png"), "PNG");
    const QRgb selected = SessionSelectedColor.rgb();
    const QRgb separator = SessionSeparatorColor.rgb();
    // The fixed values guard the colour scheme set in SetUp; the pixel checks below would mean
    // little if the two colours were white or equal.
    ASSERT_EQ(selected, qRgb(160, 210, 250));
    ASSERT_EQ(separator, qRgb(192, 192, 192));
    EXPECT_EQ(image.pixel(38, 19), qRgb(255, 255, 255)); // inside the left 3U
    EXPECT_EQ(image.pixel(39, 19), selected);
    EXPECT_EQ(image.pixel(239, 19), selected);
    EXPECT_EQ(image.pixel(39, 37), selected);
    // The separator also runs under the type picture, from x = 0 to 238. The last pixel, 239,
    // keeps the selection fill.
    EXPECT_EQ(image.pixel(0, 38), separator);
    EXPECT_EQ(image.pixel(238, 38), separator);
    EXPECT_EQ(image.pixel(239, 38), selected);

    // Not selected: nothing filled.
    Frames.Selected = nullptr;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Appearance.DrawSession(&painter, call, rect);
    }
    EXPECT_EQ(image.pixel(100, 19), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(100, 38), separator);
}

TEST_F(SessionAppearanceTest, RowsFollowTheSessionListAndAMissingRowIsAProgrammingError)
{
    TFakeMainSession* first = Calls.Sessions.Add(QStringLiteral("Bob"), 0);
    TFakeMainSession* second = Calls.Sessions.Add(QStringLiteral("Carol"), 0);
    // The session kind decides which picture part a row gets: kind 0 gives the chat picture, while
    // the fake's preset kind gives the voice picture.
    second->SessionKind = 0;
    Appearance.Rebuild(nullptr);
    ASSERT_EQ(Appearance.GetCount(), 2);
    EXPECT_EQ(Appearance.FindBySession(first), Appearance.GetRow(0));
    EXPECT_EQ(Appearance.FindBySession(second), Appearance.GetRow(1));
    EXPECT_NE(Part<TVoiceSessionImageItem>(Appearance.FindBySession(first)), nullptr);
    EXPECT_NE(Part<TChatSessionImageItem>(Appearance.FindBySession(second)), nullptr);
    // The parts in construction order.
    TSessionAppearance* row = Appearance.FindBySession(first);
    // A part's index is its place in construction order, so inserting a part in front moves the
    // indexes checked here.
    EXPECT_NE(dynamic_cast<TSessionUserNameItem*>(row->GetItem(0)), nullptr);
    EXPECT_NE(dynamic_cast<TSessionStateItem*>(row->GetItem(1)), nullptr);
    EXPECT_NE(dynamic_cast<TSessionOrphanedItem*>(row->GetItem(2)), nullptr);
    EXPECT_NE(dynamic_cast<TSessionDurationItem*>(row->GetItem(3)), nullptr);
    EXPECT_NE(dynamic_cast<TTransferSessionActivity*>(row->GetItem(10)), nullptr);

    Calls.Sessions.Remove(second);
    // The rows do not watch the list; a removed session loses its row at the next Rebuild.
    Appearance.Rebuild(nullptr);
    EXPECT_EQ(Appearance.GetCount(), 1);
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    // This session was never added to the list, so it has no row, and drawing it raises the
    // assertion instead of doing nothing.
    TFakeMainSession stranger(QStringLiteral("Eve"), 0);
    EXPECT_THROW(Appearance.DrawSession(&painter, &stranger, QRect(0, 0, 10, 10)), EAssertionFailed);
    // The list layout's repaint is the frames' tick.
    const int ticks = Frames.Ticks;
    Appearance.MouseEnter();
    EXPECT_EQ(Frames.Ticks, ticks + 1);
}
