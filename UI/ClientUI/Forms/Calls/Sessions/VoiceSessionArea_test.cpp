// The main window's session area drawing real voice sessions: ringing,
// connected, held, encrypted and orphaned calls in a session list of the
// test's own, offscreen.

#include "testing/SessionTestSupport.h"

#include "testing/FakeSessionAreaEnvironment.h"
#include "NeighbourServices.h"
#include "QVUserColorScheme.h"
#include "SessionAppearance.h"
#include "SessionListFrame.h"
#include "TabList.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The sessions in creation order, as the session list will hold them.
class TVoiceSessionList final : public ISessionList
{
public:
    // Owns the sessions. Growing the vector moves the unique_ptrs, not the sessions, so pointers
    // handed out earlier stay good until Clear().
    std::vector<std::unique_ptr<TVoiceSession>> Sessions;

    void Clear() override { Sessions.clear(); }
    int GetCount() const override { return static_cast<int>(Sessions.size()); }
    ISession* GetItem(int index) const override { return Sessions.at(static_cast<size_t>(index)).get(); }
    // Compares addresses without dereferencing the argument, so it can be asked about a pointer
    // whose session is already gone.
    bool Contains(const ISession* session) const override
    {
        return std::any_of(Sessions.begin(), Sessions.end(), [session](const auto& s) { return s.get() == session; });
    }
    bool IsActiveCall(const ISession* session) const override
    {
        for (const auto& s : Sessions)
            if (s.get() == session)
                return s->IsActiveCall();
        return false;
    }
    int CountActive(unsigned kinds) const override
    {
        // The kinds argument has one bit per session kind, at the position of the kind's value: a
        // session of kind 2 counts when bit 4 is set and it is active.
        return static_cast<int>(std::count_if(Sessions.begin(), Sessions.end(), [kinds](const auto& s) {
            return (kinds & (1u << s->GetKind())) != 0 && s->IsActive();
        }));
    }
    // Runs the command on a session the list owns and passes on its result; a pointer the list
    // does not hold gives false and nothing runs.
    bool ExecuteCommand(ISession* session, TSessionCmd command) override
    {
        for (const auto& s : Sessions)
            if (s.get() == session)
                return s->ExecuteCommand(command);
        return false;
    }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}
};

// Hands the area environment the list that Add() fills, so the frame reads the same sessions the
// test changes.
class TSessionAreaCalls final : public TNeutralCallsServices
{
public:
    TVoiceSessionList Sessions;
    ISessionList& SessionList() override { return Sessions; }
};

class TNoOwner final : public ISessionsFrameOwner
{
public:
    void ExecuteSessionAction(const QString&) override {}
    void ShowSessionCommands(ISession*, const QPoint&) override {}
    void UpdateSessionCommands(ISession*) override {}
    void FocusDirectoryGrid() override {}
    void SessionSelectionChanged() override {}
};

class VoiceSessionAreaTest : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        SetupListFonts();
        ApplyColorScheme(0);
        // The appearance takes the frame by reference, so the frame is built first and released
        // after it.
        Frame = std::make_unique<TSessionsFrame>(AreaEnvironment);
        Appearance = std::make_unique<TAllSessionsAppearance>(AreaEnvironment, *Frame);
        Frame->UpdateFont();
        Frame->SetAppearance(Appearance.get());
        Frame->SetOwner(&Owner);
        Frame->SetGroup(TGroupId());
        Frame->resize(260, 420);
        Frame->show();
    }
    void TearDown() override
    {
        // The frame was given plain pointers to the appearance and the owner, so both are detached
        // before the appearance is freed. The sessions go after the frame, which lists them by
        // pointer.
        Frame->SetAppearance(nullptr);
        Frame->SetOwner(nullptr);
        Appearance.reset();
        Frame.reset();
        Calls.Sessions.Clear();
        TSessionTestBase::TearDown();
    }

    // Appends a session and returns a plain pointer to it; the list keeps ownership. The frame is
    // not told, so a test calls Refresh() once its sessions are ready.
    TVoiceSession* Add(uint8_t direction, uint32_t flags, const QString& display, const QString& number,
                       uint32_t guid, TGroupId group = TGroupId())
    {
        Calls.Sessions.Sessions.push_back(Call(direction, flags, display, number, Guid(guid), group));
        return Calls.Sessions.Sessions.back().get();
    }

    // Must stay declared before AreaEnvironment, whose initialiser takes it; members are built in
    // declaration order.
    TSessionAreaCalls Calls;
    TFakeSessionAreaEnvironment AreaEnvironment{Calls};
    std::unique_ptr<TSessionsFrame> Frame;
    std::unique_ptr<TAllSessionsAppearance> Appearance;
    TNoOwner Owner;
};
} // namespace

TEST_F(VoiceSessionAreaTest, RingingConnectedHeldEncryptedAndOrphanedCallsAreDrawn)
{
    Environment.Names[QStringLiteral("5551234")] = QStringLiteral("Ann Lee");
    TVoiceSession* ringing = Add(sdIncoming, 1 | 2, QStringLiteral("555-1234"), QStringLiteral("5551234"), 1);
    ringing->SetLegState(LS_TRM_ALERT);
    TVoiceSession* connected = Add(sdOutgoing, 1 | 2, QStringLiteral("Bob Smith"), QStringLiteral("200"), 2);
    connected->SetLegState(LS_ACTIVE);
    // Times are counted in days, so 75.0 / 86400 puts the start 75 seconds before the fake clock's
    // present.
    connected->SetStartTime(AreaEnvironment.Clock - 75.0 / 86400);
    TVoiceSession* held = Add(sdOutgoing, 1 | 2, QStringLiteral("Carol"), QStringLiteral("201"), 3);
    // Connects first, then holds, so the row is drawn for a call that went through both states.
    held->SetLegState(LS_ACTIVE);
    held->SetLegState(LS_HOLDING);
    TVoiceSession* encrypted = Add(sdIncoming, 1 | 2, QStringLiteral("Dave"), QStringLiteral("202"), 4);
    encrypted->SetLegState(LS_ACTIVE);
    encrypted->SetEncryption(true, QStringLiteral("SRTP AES-CM 128"), false);
    // The call of a group the user is not active in shows in the user's
    // own frame.
    TVoiceSession* orphaned = Add(sdIncoming, 1 | 2, QStringLiteral("Eve"), QStringLiteral("203"), 5, Group(402));
    orphaned->SetLegState(LS_ACTIVE);
    Frame->Refresh();

    ASSERT_EQ(Frame->Sessions().size(), 5u);
    for (const ISession* session : Frame->Sessions())
        EXPECT_FALSE(Frame->RowRect(session).isEmpty()) << session->DisplayName().toStdString();
    EXPECT_EQ(ringing->DisplayName(), QStringLiteral("Ann Lee (555-1234)"));
    EXPECT_EQ(ringing->StateText(), QStringLiteral("Ringing"));
    EXPECT_EQ(held->StateText(), QStringLiteral("On Hold"));
    EXPECT_EQ(encrypted->EncryptionState(), 1);
    // The orphaned call's row is taller: it names its group.
    EXPECT_GT(Frame->RowRect(orphaned).height(), Frame->RowRect(connected).height());
    // The frame was set up with a default group id, yet it has to take group 402, or the orphaned
    // call would have no row.
    EXPECT_TRUE(Frame->AcceptsGroup(Group(402)));

    // Selected before the grab, because the last check looks for the selection colour in this row.
    Frame->SelectSession(connected);
    const QImage image = Frame->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromStdString(testing::TempDir() + "VoiceSessionArea.png"), "PNG"));
    // Not blank: many colours, and the selected row filled with the
    // selection colour.
    std::vector<QRgb> colours;
    // Samples every second pixel in both directions, a quarter of the picture, which keeps the
    // linear search through the colours short.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
        {
            const QRgb pixel = image.pixel(x, y);
            if (std::find(colours.begin(), colours.end(), pixel) == colours.end())
                colours.push_back(pixel);
        }
    EXPECT_GT(colours.size(), 8u);
    // RowRect() is relative to the list's viewport, so its corner is mapped to the frame that was
    // grabbed. The offset steps into the row, past its edge. Widget coordinates and image pixels
    // agree at a device pixel ratio of 1.
    const QPoint inside = Frame->SessionList()->viewport()->mapTo(Frame.get(), Frame->RowRect(connected).topLeft()) +
                          QPoint(3 * SessionRowUnit() + 2, 2);
    EXPECT_EQ(image.pixel(inside), qRgb(160, 210, 250));
}
