/*
 * Checks TCallNotesList with hand-made records and, for Reload, with a fake client interface that
 * TClientConnection calls in place of the PBX. The fixture installs that fake before each test and
 * takes it out afterwards. Days replaces the program's clock conversion, so the expected times
 * don't depend on the machine's time zone.
 */
#include "CallNotesList.h"

#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "Tools.h"

#include "IPC_NotifyTypes.h"
#include "IPC_ResultWrappers.h"
#include "QVUILibU.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A note record whose texts the test owns.
CallNoteRecord Note(int32_t call, int32_t seconds, const char* author, char* text)
{
    CallNoteRecord note{};
    note.notableCallId = call;
    note.timestamp = seconds;
    // Copies at most one byte less than the array holds; the record was zeroed, so the name stays
    // terminated.
    std::strncpy(note.name, author, sizeof(note.name) - 1);
    note.note = text;
    return note;
}

// Whole days from 1970 as the calendar counts them, without a time zone.
TDateTime Days(int32_t seconds)
{
    // Second 32820 (9 hours 7 minutes) gives 25569 plus about 0.38 of a day, shown as 9:07.
    return 25569.0 + seconds / 86400.0;
}

// Answers GetCallNotes with one note for the call asked about.
class TNotesInterface final : public TClientInterfaceFake
{
public:
    std::vector<int> Asked;
    void GetCallNotes(IPC_UI_UILib::t_CallNotesArrayRecord_res* r, ESL_INT32 call) override
    {
        Asked.push_back(call);
        // The note is filled in even when Alive is false, so a failed request also returns memory
        // that Reload has to free.
        r->alive = Alive;
        r->value.notableCallId = call;
        r->value.notes.count = 1;
        // Taken from the RPC allocator because Reload hands the result to
        // t_CallNotesArrayRecord_res_Free. Only the first element is set up, matching the count of
        // 1.
        r->value.notes.items = static_cast<CallNoteRecord*>(UDLL_XRPC_MemAlloc(sizeof(CallNoteRecord) * 2));
        r->value.notes.items[0] = CallNoteRecord{};
        r->value.notes.items[0].notableCallId = call;
        std::strncpy(r->value.notes.items[0].name, "Ben", sizeof(r->value.notes.items[0].name) - 1);
        r->value.notes.items[0].note = static_cast<char*>(UDLL_XRPC_MemAlloc(8));
        // Eight bytes: the seven letters and the terminator.
        std::memcpy(r->value.notes.items[0].note, "renewed", 8);
    }
};

class CallNotesListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        // Needs the singleton registry, so it comes after the registry's initialization.
        TClientConnection::Instance().SetInterfaceStub(&Interface);
    }
    void TearDown() override
    {
        // The fake is detached while the connection singleton still exists; it is a member of the
        // fixture and dies after this.
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
    }
    TNotesInterface Interface;
};
} // namespace

TEST_F(CallNotesListTest, AListBindsToItsFirstCallAndIgnoresTheNotesOfAnother)
{
    char first[] = "call back";
    char second[] = "done";
    const CallNoteRecord notes[] = {Note(17, 3600 * 9 + 60 * 7, "Ann", first), Note(17, 3600 * 14, "Bob", second)};
    TCallNotesList list;
    EXPECT_FALSE(list.IsBound());
    EXPECT_EQ(list.GetText(), QString());
    list.Add(TCallNoteEntry(QStringLiteral("x"), 0, QStringLiteral("y")));
    EXPECT_EQ(list.GetCount(), 0) << "unbound lists take no entries";
    // Notes of no call leave it unbound.
    EXPECT_FALSE(list.Load(-1, 2, notes, &Days));
    EXPECT_FALSE(list.IsBound());

    EXPECT_TRUE(list.Load(17, 2, notes, &Days));
    EXPECT_EQ(list.NotableCallId, 17);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetItem(0).FirstText, QStringLiteral("Ann"));
    EXPECT_EQ(list.GetItem(0).SecondText, QStringLiteral("call back"));
    EXPECT_EQ(list.GetItem(0).Time, Days(3600 * 9 + 60 * 7));
    EXPECT_EQ(list.GetItem(1).NotableCallId, 17);
    // The hour has no leading zero, and the line break is CR LF.
    EXPECT_EQ(list.GetItem(0).GetText(), QStringLiteral("Ann, 9:07\r\ncall back"));
    // One empty line between two notes.
    EXPECT_EQ(list.GetText(), QStringLiteral("Ann, 9:07\r\ncall back\r\n\r\nBob, 14:00\r\ndone"));

    // A load for call 18 is ignored; the binding holds.
    char other[] = "other";
    const CallNoteRecord foreign[] = {Note(18, 0, "Eve", other)};
    // True means that the call was handled, not that anything was loaded.
    EXPECT_TRUE(list.Load(18, 1, foreign, &Days));
    EXPECT_EQ(list.NotableCallId, 17);
    EXPECT_EQ(list.GetCount(), 2);
    // Binding again does nothing on a bound list.
    list.Bind(18);
    EXPECT_EQ(list.NotableCallId, 17);
    // A new load of the own call replaces the entries.
    EXPECT_TRUE(list.Load(17, 1, notes + 1, &Days));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0).FirstText, QStringLiteral("Bob"));
    list.Add(TCallNoteEntry(QStringLiteral("Cid"), 0, QStringLiteral("later"), 17));
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clear drops the entries but keeps the call id, so the list still refuses other calls.
    EXPECT_TRUE(list.IsBound());
}

TEST_F(CallNotesListTest, ReloadAsksThePbxForTheBoundCallsNotes)
{
    TCallNotesList list;
    list.Bind(17);
    ASSERT_TRUE(list.Reload());
    // Exactly one request went out, for the bound id.
    EXPECT_EQ(Interface.Asked, std::vector<int>{17});
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0).FirstText, QStringLiteral("Ben"));
    EXPECT_EQ(list.GetItem(0).SecondText, QStringLiteral("renewed"));
    // A failed request changes nothing.
    list.Clear();
    // The list was emptied first because the fake still delivers Ben's note; a count of 0 then
    // shows that a failed answer is not loaded.
    Interface.Alive = false;
    EXPECT_FALSE(list.Reload());
    EXPECT_EQ(list.GetCount(), 0);
}
