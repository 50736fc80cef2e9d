// The call log's rows, list and missed-call count over surroundings of the
// test's own: a recorded PBX, a fixed clock (2026-12-16 12:00 local,
// UTC), names of the test's choosing and recorded announcements.

#include "CallLog.h"
#include "CallLogEnvironment.h"
#include "LogCall.h"
#include "LogGridMediator.h"
#include "MissedCalls.h"

#include "AppNotifications.h"
#include "CallNotesList.h"
#include "NotificationCenter.h"
#include "QVUserResourcesLocal.h"
#include "Singleton.h"

#include "IPC_NotifyTypes.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 2026-12-16 12:00 UTC in seconds since 1970.
constexpr int32_t Noon = 1797422400;

// Stands in for the surroundings that the log, its rows and the missed-call count ask about
// limits, times, names and requests. A test changes the public fields between calls, and reads
// back what was asked in Requests, Announced and Reloads.
class TFakeCallLogEnvironment final : public ICallLogEnvironment
{
public:
    TLogLimits Log;
    bool IsLoaded = true;
    // Result of the start, stop and note-reload calls; false plays a PBX that refuses.
    bool Answer = true;
    QStringList Requests; // "start <days?> <days> <count?> <count>", "stop"
    // 25569 is the day number of 1970-01-01 in a TDateTime, which counts days from 1899-12-30.
    // Noon lies 20803.5 days after 1970 began, so this is 46372.5; the .5 is midday.
    TDateTime Server = 25569.0 + Noon / 86400.0;
    std::vector<uint32_t> Announced;
    int Reloads = 0;

    bool Loaded() const override { return IsLoaded; }
    TLogLimits Limits() const override { return Log; }
    bool StartCdrNotification(const StartNotificationRequest& request) override
    {
        // The request is flattened to one text so that a test can compare a whole sequence at
        // once: seven days and no count limit gives "start 1 7 0 1".
        Requests << QStringLiteral("start %1 %2 %3 %4")
                        .arg(int(request.isDayCountActive))
                        .arg(request.dayCount)
                        .arg(int(request.isSessionCountActive))
                        .arg(request.sessionCount);
        return Answer;
    }
    bool StopCdrNotification() override
    {
        Requests << QStringLiteral("stop");
        return Answer;
    }
    TDateTime ServerTime() override { return Server; }
    TDateTime Now() const override { return TimeOf(Noon); }
    // The test's local time is UTC.
    TDateTime TimeOf(int32_t seconds) const override { return 25569.0 + seconds / 86400.0; }
    QString EntityDisplayName(const TQVEntity& entity) const override
    {
        // The name is built from the id, so an expected "User 103" also shows that the record's
        // dbID 103 reached the entity's Id.Hi.
        return QStringLiteral("User %1").arg(entity.Id.Hi);
    }
    QString ResolveNumberToName(const QString& number) const override
    {
        // An unknown number comes back unchanged; only 0301234 has a name.
        return number == QLatin1String("0301234") ? QStringLiteral("Dentist") : number;
    }
    bool ReloadCallNotes(TCallNotesList& notes) override
    {
        // Counted even when Answer is false, and the notes are replaced in that case too.
        ++Reloads;
        notes.Clear();
        notes.Add(TCallNoteEntry(QStringLiteral("Bob"), TimeOf(Noon), QStringLiteral("again"), notes.NotableCallId));
        return Answer;
    }
    void Notify(uint32_t id) override
    {
        Announced.push_back(id);
        // The id goes through the real notification centre as well as into the list, so objects
        // that observe it react during the test just as they are counted.
        TSingleton::Create<TNotificationCenter>().Post(id, 0, nullptr);
    }
    int Count(uint32_t id) const { return static_cast<int>(std::count(Announced.begin(), Announced.end(), id)); }
};

// Fills a fixed-size record field. The rest of the field is zeroed, but a text of N or more
// characters takes all N bytes and leaves no terminating zero, so readers of the field must stop
// at its length.
template <size_t N>
void Put(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// The parts of a record that tests vary, with defaults that describe an incoming voice call which
// ended at noon and was never answered. Designated initialisers must name the fields in the order
// declared here.
struct TRecordFields
{
    int32_t Id = 1;
    // 0 means the call was never connected: it has no duration, and an incoming voice call then
    // counts as missed.
    int32_t Connect = 0;
    int32_t End = Noon;
    int Type = LogCallTypeVoice;
    int Direction = LogCallIncoming;
    const char* Caller = "";
    const char* Callee = "";
    int32_t Party = -1; // dbID; -1: no known party
    const char* First = "";
    const char* Last = "";
    const char* Extension = "";
    const char* FirstService = "";
    const char* SecondService = "";
    // -1 means that the call has no notable-call id, and a lookup by -1 must find nothing.
    int32_t Notable = -1;
};

CdrRecord MakeRecord(const TRecordFields& fields)
{
    CdrRecord record{};
    record.id = fields.Id;
    record.connect_time = fields.Connect;
    record.end_time = fields.End;
    Put(record.caller_address, fields.Caller);
    Put(record.callee_address, fields.Callee);
    // A party counts as known only with a dbID of 0 or more; otherwise boxID is 0 and dbID stays
    // -1.
    record.party.boxID = fields.Party < 0 ? 0 : 1;
    record.party.dbID = fields.Party;
    Put(record.party_name_1, fields.First);
    Put(record.party_name_2, fields.Last);
    Put(record.party_number, fields.Extension);
    record.direction = static_cast<CdrUserCallDirectionEnum>(fields.Direction);
    record.call_type = static_cast<CdrCallTypeEnum>(fields.Type);
    Put(record.redirect_name, fields.FirstService);
    Put(record.service_name, fields.SecondService);
    record.value = fields.Notable;
    return record;
}

class TCallLogTest : public ::testing::Test
{
protected:
    // The order matters: the singleton registry comes first, then the fake environment, and the
    // log last, so that the log finds both in place from its construction on.
    TCallLogTest()
    {
        SingletonRegistryInitialize();
        FPrevious = SetCallLogEnvironment(&FEnvironment);
        FLogHolder = std::make_unique<TLog>();
    }
    ~TCallLogTest() override
    {
        // Taken down in reverse: the log goes while its environment and the singletons still
        // exist, and the earlier environment is put back before FEnvironment itself is destroyed.
        FLogHolder.reset();
        SetCallLogEnvironment(FPrevious);
        SingletonRegistryFinalize();
    }

    // One call stands for one push from the PBX, however many records it holds; tests that count
    // announcements rely on this.
    void Add(std::vector<CdrRecord> records)
    {
        FLogHolder->AddRecords(records.data(), static_cast<uint32_t>(records.size()));
    }
    // "id,id,...", top row first.
    std::string Ids()
    {
        std::string text;
        for (int i = 0; i < FLogHolder->GetCount(); ++i)
            text += (i > 0 ? "," : "") + std::to_string(FLogHolder->GetEntry(i)->RecordId());
        return text;
    }

    TFakeCallLogEnvironment FEnvironment;
    ICallLogEnvironment* FPrevious = nullptr;
    std::unique_ptr<TLog> FLogHolder;
};

TEST_F(TCallLogTest, RecordsAreListedNewestFirstOnceEachAndEqualTimesKeepTheirArrival)
{
    // Records 1 and 3 share a time, so 1 stays above 3 because it came first; 2 ended at noon and
    // goes on top.
    Add({MakeRecord({.Id = 1, .End = Noon - 300}), MakeRecord({.Id = 2, .Connect = Noon - 100, .End = Noon}),
         MakeRecord({.Id = 3, .End = Noon - 300})});
    EXPECT_EQ(Ids(), "2,1,3");
    // The same record pushed again, and a newer one between.
    Add({MakeRecord({.Id = 1, .End = Noon - 300}), MakeRecord({.Id = 4, .End = Noon - 200}),
         MakeRecord({.Id = 5, .End = Noon - 300})});
    EXPECT_EQ(Ids(), "2,4,1,3,5");
    // Again the record just after a later row: still listed once.
    Add({MakeRecord({.Id = 4, .End = Noon - 200})});
    EXPECT_EQ(Ids(), "2,4,1,3,5");
    // Twice in one push, and after the rows of its time.
    Add({MakeRecord({.Id = 6, .End = Noon - 300}), MakeRecord({.Id = 6, .End = Noon - 300})});
    EXPECT_EQ(Ids(), "2,4,1,3,5,6");
    // Four pushes, four announcements: the third push, which only repeated record 4, is announced
    // too, while two records in one push are announced once.
    EXPECT_EQ(FEnvironment.Count(KM_LOG_CHANGED), 4);
}

TEST_F(TCallLogTest, PushesReadOnlyAtTheEndListEachRecordOnceInTheOrderOfOneByOneInserts)
{
    // A download: several pushes before anybody reads the list.
    Add({MakeRecord({.Id = 1, .End = Noon - 300}), MakeRecord({.Id = 2, .End = Noon})});
    // Record 1 is repeated across pushes before any read, and so is 3 in the next one. Sorted at
    // the first read, noon gives 2 then 5, then comes 4, and the oldest time gives 1 then 3 in
    // order of arrival.
    Add({MakeRecord({.Id = 1, .End = Noon - 300}), MakeRecord({.Id = 3, .End = Noon - 300}),
         MakeRecord({.Id = 4, .End = Noon - 100})});
    Add({MakeRecord({.Id = 3, .End = Noon - 300}), MakeRecord({.Id = 5, .End = Noon})});
    EXPECT_EQ(Ids(), "2,5,4,1,3");
    // Then pushes again: listed records and one pushed twice are dropped.
    Add({MakeRecord({.Id = 6, .End = Noon - 300}), MakeRecord({.Id = 1, .End = Noon - 300})});
    Add({MakeRecord({.Id = 6, .End = Noon - 300}), MakeRecord({.Id = 7, .End = Noon - 400})});
    EXPECT_EQ(Ids(), "2,5,4,1,3,6,7");
    // One announcement for each of the five pushes, whether or not the list was read in between.
    EXPECT_EQ(FEnvironment.Count(KM_LOG_CHANGED), 5);
}

TEST_F(TCallLogTest, TheCountLimitCountsARecordPushedTwiceOnce)
{
    FEnvironment.Log.CountActive = true;
    FEnvironment.Log.CountValue = 2;
    // Switched off so that only the count limit can drop a row; the day limit is active by
    // default.
    FEnvironment.Log.TimeActive = false;
    Add({MakeRecord({.Id = 1, .End = Noon - 30}), MakeRecord({.Id = 2, .End = Noon - 10})});
    // If repeats used up places, the second copy of record 2 would push record 1 out of the two
    // allowed rows. Both must still be there before record 3 arrives.
    Add({MakeRecord({.Id = 1, .End = Noon - 30})});
    Add({MakeRecord({.Id = 2, .End = Noon - 10})});
    EXPECT_EQ(Ids(), "2,1");
    Add({MakeRecord({.Id = 3, .End = Noon - 20})});
    // Record 3 at noon - 20 s is newer than 1 at noon - 30 s, so 1 is the row that gives way.
    EXPECT_EQ(Ids(), "2,3");
}

TEST_F(TCallLogTest, TheCountLimitKeepsTheNewestRows)
{
    FEnvironment.Log.CountActive = true;
    FEnvironment.Log.CountValue = 2;
    FEnvironment.Log.TimeActive = false;
    // One push already exceeds the limit. Record 1 arrived first but is the oldest, so it is
    // dropped: age decides, not arrival.
    Add({MakeRecord({.Id = 1, .End = Noon - 30}), MakeRecord({.Id = 2, .End = Noon - 10}),
         MakeRecord({.Id = 3, .End = Noon - 20})});
    EXPECT_EQ(Ids(), "2,3");
}

TEST_F(TCallLogTest, TheDayLimitDropsRowsOlderThanItsWholeDays)
{
    FEnvironment.Log.TimeValue = 2;
    // With a limit of 2, record 1 is 2 days and 1 hour old, which is 2 whole days, and stays.
    // Record 2 is exactly 3 days old and goes.
    Add({MakeRecord({.Id = 1, .End = Noon - 2 * 86400 - 3600}), MakeRecord({.Id = 2, .End = Noon - 3 * 86400}),
         MakeRecord({.Id = 3, .End = Noon - 3600})});
    // Forgets the announcement of the push, so that the counts below belong to ApplyLimits alone.
    FEnvironment.Announced.clear();
    FLogHolder->ApplyLimits();
    EXPECT_EQ(Ids(), "3,1");
    EXPECT_EQ(FEnvironment.Count(KM_LOG_CHANGED), 1);
    // Nothing more to drop: no announcement.
    FLogHolder->ApplyLimits();
    EXPECT_EQ(FEnvironment.Count(KM_LOG_CHANGED), 1);
}

TEST_F(TCallLogTest, OnlyAChangeOfTheLimitsSendsANewRequestAndOffStopsAndEmpties)
{
    FLogHolder->StartDownload();
    FLogHolder->StartDownload();
    FEnvironment.Log.CountActive = true;
    FEnvironment.Log.CountValue = 50;
    FLogHolder->StartDownload();
    // Three calls but two requests: the second call found the limits it had already asked for. The
    // last two numbers are the count limit's switch and value, changed from 0 1 to 1 50.
    EXPECT_EQ(FEnvironment.Requests, (QStringList{"start 1 7 0 1", "start 1 7 1 50"}));

    // A refused request is sent again next time.
    FEnvironment.Requests.clear();
    // The refusal must not be remembered as the current request; otherwise the second call would
    // see unchanged limits and send nothing.
    FEnvironment.Answer = false;
    FEnvironment.Log.TimeValue = 3;
    FLogHolder->StartDownload();
    FEnvironment.Answer = true;
    FLogHolder->StartDownload();
    EXPECT_EQ(FEnvironment.Requests, (QStringList{"start 1 3 1 50", "start 1 3 1 50"}));

    // Preferences changed without touching the limits: nothing is sent.
    FEnvironment.Requests.clear();
    // The log observes the centre itself, so the post alone makes it compare its limits with the
    // last request.
    TSingleton::Create<TNotificationCenter>().Post(KM_USER_PREFERENCES_CHANGED, 0, nullptr);
    EXPECT_TRUE(FEnvironment.Requests.isEmpty());
    // A lost connection forgets the request: the next download asks again.
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_LOST, 0, nullptr);
    FLogHolder->StartDownload();
    EXPECT_EQ(FEnvironment.Requests, QStringList{"start 1 3 1 50"});

    Add({MakeRecord({.Id = 1, .End = Noon - 30})});
    FEnvironment.Requests.clear();
    FEnvironment.Log.Active = false;
    FLogHolder->StartDownload();
    EXPECT_EQ(FEnvironment.Requests, QStringList{"stop"});
    // Stopping also removes the rows already listed, and the remembered request is cleared, so its
    // day count reads 0.
    EXPECT_EQ(FLogHolder->GetCount(), 0);
    EXPECT_EQ(FLogHolder->LastRequest().dayCount, 0);
}

TEST_F(TCallLogTest, MissedCallsAreUnansweredIncomingVoiceCallsSinceTheResetNotThroughAService)
{
    TMissedCalls missed(*FLogHolder);
    // The reset takes its moment from the server's time, here 1000 s before noon. Records 1 to 6
    // ended after that and 7 ended 1000 s before it.
    FEnvironment.Server = FEnvironment.TimeOf(Noon - 1000);
    missed.ResetSince();
    FEnvironment.Announced.clear();
    Add({MakeRecord({.Id = 1, .End = Noon - 10}),                                     // missed
         MakeRecord({.Id = 2, .End = Noon - 20}),                                     // missed
         MakeRecord({.Id = 3, .Connect = Noon - 60, .End = Noon - 30}),               // answered
         MakeRecord({.Id = 4, .End = Noon - 40, .Direction = LogCallOutgoing}),       // made
         MakeRecord({.Id = 5, .End = Noon - 50, .Type = LogCallTypeChat}),            // a chat
         MakeRecord({.Id = 6, .End = Noon - 60, .FirstService = "Sales"}),            // through a service
         MakeRecord({.Id = 7, .End = Noon - 2000})});                                 // before the reset
    EXPECT_EQ(missed.Count(), 2);
    // Two new missed calls in one push make a single announcement.
    EXPECT_EQ(FEnvironment.Count(KM_MISSED_CALLS_CHANGED), 1);
    // The user looked: nothing missed since.
    FEnvironment.Server = FEnvironment.TimeOf(Noon);
    missed.ResetSince();
    EXPECT_EQ(missed.Count(), 0);
    // No server time: every listed missed call counts.
    FEnvironment.Server = 0;
    missed.ResetSince();
    // Records 1, 2 and 7: without a boundary the old call counts as well, while the answered,
    // outgoing, chat and service calls still do not.
    EXPECT_EQ(missed.Count(), 3);
}

TEST_F(TCallLogTest, CallNotesChangesReloadTheRowsNotes)
{
    Add({MakeRecord({.Id = 1, .End = Noon - 10, .Notable = 77}), MakeRecord({.Id = 2, .End = Noon - 20})});
    EXPECT_EQ(FLogHolder->FindCallByNotableId(77), FLogHolder->GetEntry(0));
    // Record 2 carries -1 itself, yet must not be found: -1 stands for no id and is not a value to
    // match.
    EXPECT_EQ(FLogHolder->FindCallByNotableId(-1), nullptr);
    FEnvironment.Announced.clear();
    // No row has id 78, so neither a reload nor an announcement follows; 77 belongs to the top row
    // and causes one of each.
    FLogHolder->OnCallNotesChanged(78);
    EXPECT_EQ(FEnvironment.Reloads, 0);
    FLogHolder->OnCallNotesChanged(77);
    EXPECT_EQ(FEnvironment.Reloads, 1);
    EXPECT_EQ(FEnvironment.Count(KM_LOG_CHANGED), 1);
    EXPECT_TRUE(FLogHolder->GetEntry(0)->ColumnText(lcNotes).endsWith(QStringLiteral("again")));
}

TEST(TLogCallTexts, DurationsDropWholeDays)
{
    const struct
    {
        int32_t Seconds;
        const char* Text;
    } cases[] = {{0, "00.00"}, {307, "05.07"}, {3907, "1.05.07"}, {25 * 3600, "1.00.00"}, {86400 + 61, "01.01"}};
    for (const auto& c : cases)
        EXPECT_EQ(LogDurationText(c.Seconds), QString::fromLatin1(c.Text)) << c.Seconds;
}

TEST_F(TCallLogTest, ColumnTextsAndTheRowAsText)
{
    const struct
    {
        TRecordFields Fields;
        const char* Address;
        const char* Number;
        const char* Duration;
    } cases[] = {
        // A known user with names and extension.
        {{.Connect = Noon - 307, .End = Noon, .Direction = LogCallOutgoing, .Callee = "bob@pbx", .Party = 102,
          .First = "Bob", .Last = "Baker", .Extension = "202"},
         "Bob Baker", "202", "05.07"},
        // A known user without names: the directory's name; no extension.
        {{.Direction = LogCallIncoming, .Caller = "carol@pbx", .Party = 103}, "User 103", "carol@pbx", ""},
        // A number the address book knows, through a service.
        {{.Direction = LogCallIncoming, .Caller = "0301234", .FirstService = "Sales"}, "Sales [Dentist]", "0301234", ""},
        // A single name keeps its blank; an outgoing unknown number.
        {{.Direction = LogCallOutgoing, .Callee = "555", .Party = 104, .Last = "Clerk"}, " Clerk", "555", ""},
        // Nothing but the service.
        {{.Direction = LogCallIncoming, .FirstService = "Sales"}, "Sales", "", ""},
    };
    for (const auto& c : cases)
    {
        // The number follows the direction: the caller's address for an incoming call, the
        // callee's for an outgoing one, unless a known party has an extension, as with 202. A call
        // without a connect time has an empty duration, not 00.00.
        const TLogCall call(MakeRecord(c.Fields));
        EXPECT_EQ(call.AddressText(), QString::fromLatin1(c.Address));
        EXPECT_EQ(call.NumberText(), QString::fromLatin1(c.Number));
        EXPECT_EQ(call.DurationText(), QString::fromLatin1(c.Duration));
    }
    const TLogCall call(MakeRecord({.Connect = Noon - 307, .End = Noon, .Type = LogCallTypeChat,
                                    .Direction = LogCallOutgoing, .Callee = "bob@pbx", .SecondService = "Support"}));
    const QStringList columns = call.AsText().split(QLatin1Char('\t'));
    // Asserted before the indexing below, which needs all eight columns. Columns 4 and 5 are left
    // unchecked; the last one is empty because the call has no notes.
    ASSERT_EQ(columns.size(), 8);
    EXPECT_EQ(columns[0], QStringLiteral("Chat"));
    EXPECT_EQ(columns[1], QStringLiteral("Outgoing"));
    EXPECT_EQ(columns[2], call.DateText());
    EXPECT_EQ(columns[3], QStringLiteral("Support"));
    EXPECT_EQ(columns[6], QStringLiteral("05.07"));
    EXPECT_EQ(columns[7], QString());
    EXPECT_EQ(TLogCall::Title(lcDate), QStringLiteral("Date"));
    // Unknown types and directions say nothing.
    const TLogCall odd(MakeRecord({.Type = 9, .Direction = 9}));
    EXPECT_EQ(odd.TypeText(), QString());
    EXPECT_EQ(odd.DirectionText(), QString());
}

TEST_F(TCallLogTest, FullLengthTextsWithoutTerminatorAreReadWithinTheirFields)
{
    CdrRecord record = MakeRecord({.Direction = LogCallIncoming});
    // Every byte is filled, so no zero ends either text. A reader that looked for a terminator
    // would run on into the neighbouring fields, and the text would not be exactly 1024 characters
    // long.
    std::memset(record.caller_address, 'a', sizeof(record.caller_address));
    std::memset(record.party_number, '7', sizeof(record.party_number));
    const TLogCall call(record);
    EXPECT_EQ(call.NumberText().size(), 1024);
}
} // namespace

namespace
{
TEST_F(TCallLogTest, TheGridComparesTypesDatesAndDurationsBothWaysAndTellsToday)
{
    // Needs the fixture's log, but the comparisons below use free-standing rows that were never
    // added to it.
    TLogGridMediator mediator(*FLogHolder);
    CdrRecord voiceOut = MakeRecord({.Id = 1, .Connect = Noon - 100, .End = Noon, .Direction = LogCallOutgoing});
    CdrRecord voiceIn = MakeRecord({.Id = 2, .Connect = Noon - 50, .End = Noon});
    CdrRecord chatIn = MakeRecord({.Id = 3, .End = Noon - 10, .Type = LogCallTypeChat});
    CdrRecord unknownA = MakeRecord({.Id = 4, .End = Noon - 20, .Type = 0, .Direction = LogCallOutgoing});
    CdrRecord unknownB = MakeRecord({.Id = 5, .End = Noon - 20, .Type = 0});
    TLogCall a(voiceOut), b(voiceIn), c(chatIn), d(unknownA), e(unknownB);
    const struct
    {
        int Tag;
        TLogCall* First;
        TLogCall* Second;
        int Sign;
    } cases[] = {
        {lgDirection, &a, &b, -1}, // voice: outgoing before incoming
        {lgDirection, &b, &c, -1}, // voice before chat
        {lgDirection, &d, &e, 0},  // unknown types compare equal
        {lgDate, &a, &b, -1},      // connected earlier
        {lgDate, &d, &e, 0},
        {lgDuration, &b, &a, -1},  // 50 s before 100 s
        {lgDuration, &c, &b, -1},  // never connected: no duration
    };
    for (const auto& t : cases)
    {
        // Only the sign of a comparison has a meaning, so the results are reduced to -1, 0 or 1
        // before they are compared.
        const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        EXPECT_EQ(sign(mediator.CompareCells(nullptr, t.Tag, false, t.First, t.Second)), t.Sign) << t.Tag;
        // Swapping the rows must turn the sign round, and equal rows must stay equal; a sort
        // depends on that.
        EXPECT_EQ(sign(mediator.CompareCells(nullptr, t.Tag, false, t.Second, t.First)), -t.Sign) << t.Tag;
    }
    const TDateTime noon = FEnvironment.TimeOf(Noon);
    // The second argument is the present moment: 0.1 day is 2 h 24 min, so it is still the same
    // day. One day earlier the cell falls back to the full date and time.
    EXPECT_TRUE(TLogGridMediator::DateCellText(noon, noon + 0.1).startsWith(QStringLiteral("Today ")));
    EXPECT_EQ(TLogGridMediator::DateCellText(noon - 1, noon), LogDateTimeText(noon - 1));
    // The time zone must not appear in the text, even though the test's local time is UTC.
    EXPECT_FALSE(LogDateTimeText(noon).contains(QStringLiteral("UTC")));
}
} // namespace

TEST(TLogNotesCell, EachNoteIsABoldAuthorAndTimeThenItsTextOnOneLine)
{
    TCallNotesList notes;
    notes.Bind(40);
    const TDateTime call = 46000.5;
    notes.Add(TCallNoteEntry(QStringLiteral("Alice Archer"), call + 0.01, QStringLiteral("  line one\r\nline two")));
    notes.Add(TCallNoteEntry(QStringLiteral("Bob"), call + 1.5, QString()));
    const std::vector<TLogNotesPiece> pieces = LogNotesPieces(notes, call);
    const IQVORDateTimeFormatter formatter;
    ASSERT_EQ(pieces.size(), 4u);
    // The expected time comes from the same formatter, given the call's time as reference, so the
    // test fixes the layout of the piece and not the wording of the time.
    EXPECT_EQ(pieces[0].Text, "Alice Archer, " + formatter.TimeToStrRelative(false, call + 0.01, call));
    EXPECT_TRUE(pieces[0].Bold);
    // The text is trimmed, then the carriage return and the line feed each become a blank, which
    // puts two blanks between the lines. One blank goes in front and two behind to separate the
    // note from the next.
    EXPECT_EQ(pieces[1].Text, QStringLiteral(" line one  line two  "));
    EXPECT_FALSE(pieces[1].Bold);
    EXPECT_EQ(pieces[2].Text, "Bob, " + formatter.TimeToStrRelative(false, call + 1.5, call));
    // An empty note still yields its second piece: only the one blank in front and the two behind.
    EXPECT_EQ(pieces[3].Text, QStringLiteral("   "));
    EXPECT_TRUE(LogNotesPieces(TCallNotesList(), call).empty());
}
