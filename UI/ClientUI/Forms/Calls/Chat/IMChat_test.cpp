/*
 * Drives the chat engine and its windows against a fake environment: each test feeds in arriving
 * messages, delivery reports, chat sessions or key presses, then checks the recorded
 * acknowledgements, popups and sent messages, the transcripts or the history files. The fixture
 * installs the fake before the engine is built and restores the former environment after the
 * engine is gone. Tests steer a case by changing the fake's fields between calls, and clear its
 * records where a count must start afresh. Windows and last-seen message ids build up in the
 * engine during a test, so the order of steps matters.
 */
#include "ChatForm.h"
#include "testing/FakeIMChatEnvironment.h"
#include "IMChat.h"

#include "testing/CallsTestSupport.h"
#include "SessionBase.h"

#include "AddressBookItemsList.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "UserNotification.h"

#include "IPC_NotifyTypes.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace imchat_test
{
using TRecordingIMChatEnvironment = TFakeIMChatEnvironment;

TLogAddr ImAddress(const char* number, const char* display, const char* url = "")
{
    return MakeLogAddr(QString::fromUtf8(url), QString::fromUtf8(number), QString::fromUtf8(display));
}

// An arriving message from the number, addressed to the user (201).
IPC_IMS_Node::ims_msg_wrapper ImArriving(uint32_t id, const char* number, const char* display, const char* body)
{
    IPC_IMS_Node::ims_msg_wrapper message{};
    message.msg_id = id;
    // Offset from the message id, so an acknowledgement that mixed up the two would fail: message
    // 5 carries request 105.
    message.req_id = id + 100;
    // The wrapper only points at the caller's text, so that text must live until the engine has
    // handled the message.
    message.body = const_cast<char*>(body);
    message.timestamp = 1'800'000'000;
    message.full_addr.From.LogAddr = ImAddress(number, display);
    message.full_addr.From.DevAddr.Type = UD_CLIENT_UI;
    // The same 0 and -1 that the outgoing test finds in a recipient addressed by number only, so
    // the sender has to be recognised by its number.
    message.full_addr.From.DevAddr.ClientAddr().UrmId = DB_ID{0, -1};
    message.full_addr.To.LogAddr = ImAddress("201", "Alice");
    message.sender_stack = static_cast<TStackType>(0);
    return message;
}

// Counts instead of testing for presence, so a text shown twice fails just as a missing one does.
int CountOf(const QString& text, const QString& part)
{
    return static_cast<int>(text.count(part));
}

// sendEvent handles the press before it returns, so no keyboard focus or running event loop is
// needed. The text matters for ordinary letters: an edit inserts what the event carries, not the
// key code.
void PressKeyIn(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
}

class IMChatTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        // A fatal failure here skips the test body, but gtest still runs TearDown. Engine and
        // Previous are then null, which both calls there accept: a null environment puts the
        // program's back.
        ASSERT_TRUE(Environment.Folder.isValid());
        // Installed before the engine is built, so that not even its constructor can reach the
        // program's environment.
        Previous = SetIMChatEnvironment(&Environment);
        Engine = std::make_unique<TIMChat>();
    }
    void TearDown() override
    {
        // The engine takes its open windows with it, and they may still ask the environment while
        // they go, so the fake must stay in place until this is done.
        Engine.reset();
        SetIMChatEnvironment(Previous);
        TCallsTestBase::TearDown();
    }

    // The plain text of the transcript parts paragraphs with a bare line feed, while the history
    // files have CR LF; the expected texts differ accordingly.
    QString Transcript(const TChatForm* window) const { return window->Transcript()->toPlainText(); }
    // The file is read without text translation, so its CR LF line ends reach the expectations. A
    // missing file gives a marker, which cannot be taken for an empty file.
    QString HistoryFile(const QString& name)
    {
        QFile file(Environment.LocalSettingsFolder() + name);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(file.readAll());
    }

    // Declared before Engine: members are destroyed in reverse order, so the fake outlives the
    // engine in that case too.
    TRecordingIMChatEnvironment Environment;
    IIMChatEnvironment* Previous = nullptr;
    // A pointer because the engine may only be built in SetUp, once the fake is installed.
    std::unique_ptr<TIMChat> Engine;
};

// An id is compared only with the last one shown from that sender. "No message yet" must differ
// from "the last id was 0", or a first message with id 0 would be taken for a repeat and lost.
TEST_F(IMChatTest, ARepeatedIdIsAcknowledgedNotShownAndTheFirstMessageAlwaysShows)
{
    // id, shown: the first message shows even with id 0; a repeat right
    // after is only acknowledged; one repeated after another shows.
    const struct
    {
        uint32_t Id;
        bool Shown;
    } steps[] = {{0, true}, {0, false}, {5, true}, {5, false}, {0, true}, {5, true}};
    int shown = 0;
    for (const auto& step : steps)
    {
        // A named string that lives to the end of the pass, since the message does not own its
        // text.
        const std::string body = "text " + std::to_string(step.Id);
        Engine->DoClientUI_IMSMessageArrived(ImArriving(step.Id, "202", "Bob", body.c_str()));
        shown += step.Shown ? 1 : 0;
        ASSERT_EQ(Engine->IMWindows().size(), 1);
        // Each shown message adds one header, so the total runs 1, 1, 2, 2, 3, 4 and a repeat
        // shown by mistake fails at its own step.
        EXPECT_EQ(CountOf(Transcript(Engine->IMWindows().front()), QStringLiteral("Bob says:")), shown)
            << "after id " << step.Id;
    }
    // Six arrivals give six acknowledgements, the two repeats that were not shown included.
    ASSERT_EQ(Environment.Acks.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const IPC_IMS_Node::ims_msg_ack& ack = Environment.Acks[i];
        EXPECT_EQ(ack.ack_type, IPC_IMS_Node::IMS_DELIVERED);
        EXPECT_EQ(ack.msg_id, steps[i].Id);
        EXPECT_EQ(ack.req_id, steps[i].Id + 100);
        EXPECT_EQ(ack.sender_stack, STACK_CLIENT);
        // The acknowledgement goes back: From and To swapped.
        EXPECT_EQ(LogAddrNumber(ack.full_addr.From.LogAddr), QStringLiteral("201"));
        EXPECT_EQ(LogAddrNumber(ack.full_addr.To.LogAddr), QStringLiteral("202"));
    }
    EXPECT_EQ(Engine->IMWindows().front()->windowTitle(), QStringLiteral("IM with Bob"));
}

// The last id has to be kept per sender. With a single shared one, Carol's 1 would look like a
// repeat of Bob's and never appear.
TEST_F(IMChatTest, TheSameIdFromTwoSendersIsTwoMessagesBothShownAndDelivered)
{
    // Each client numbers its own messages from 1: Bob's first, Carol's
    // first, then Bob's repetition of his.
    Engine->DoClientUI_IMSMessageArrived(ImArriving(1, "202", "Bob", "from Bob"));
    Engine->DoClientUI_IMSMessageArrived(ImArriving(1, "203", "Carol", "from Carol"));
    Engine->DoClientUI_IMSMessageArrived(ImArriving(1, "202", "Bob", "from Bob"));
    ASSERT_EQ(Engine->IMWindows().size(), 2);
    // Both transcripts are joined, so the counts hold whichever window a text landed in; "from
    // Bob" arrived twice and must be there once.
    QString all;
    for (const TChatForm* window : Engine->IMWindows())
        all += Transcript(window);
    EXPECT_EQ(CountOf(all, QStringLiteral("from Bob")), 1);
    EXPECT_EQ(CountOf(all, QStringLiteral("from Carol")), 1);
    ASSERT_EQ(Environment.Acks.size(), 3u);
    for (const IPC_IMS_Node::ims_msg_ack& ack : Environment.Acks)
        EXPECT_EQ(ack.ack_type, IPC_IMS_Node::IMS_DELIVERED);
    // The second acknowledgement goes to Carol, not to Bob, who used the same id just before her.
    EXPECT_EQ(LogAddrNumber(Environment.Acks[1].full_addr.To.LogAddr), QStringLiteral("203"));
}

// Both failures answer with an error acknowledgement and leave a popup without time-out under the
// sender's name. The handler has to catch the exception itself: one that escaped would fail the
// test at the call.
TEST_F(IMChatTest, ArrivalBeforeLoadingOrAFailureWhileShowingIsAnErrorForThePbx)
{
    const struct
    {
        bool Loaded;
        bool Throws;
        const char* Popup;
    } cases[] = {
        {false, false, "Corrupted IM from Bob received.\r\n\r\nPlease restart QVOR"},
        {true, true, "Internal error occured on receiving IM from Bob:\r\nno clock\r\n\r\nPlease restart QVOR"},
    };
    for (const auto& c : cases)
    {
        // Both switches are set in every pass, so the second case does not inherit the unloaded
        // state of the first.
        Environment.Loaded = c.Loaded;
        Environment.ThrowOnTime = c.Throws;
        Environment.Popups.clear();
        Environment.Acks.clear();
        Engine->DoClientUI_IMSMessageArrived(ImArriving(3, "202", "Bob", "hello"));
        ASSERT_EQ(Environment.Popups.size(), 1u);
        EXPECT_EQ(Environment.Popups[0].Text, QString::fromUtf8(c.Popup));
        EXPECT_EQ(Environment.Popups[0].Key, QStringLiteral("Bob"));
        EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundFailure);
        EXPECT_EQ(Environment.Popups[0].TimeOut, -1);
        ASSERT_EQ(Environment.Acks.size(), 1u);
        EXPECT_EQ(Environment.Acks[0].ack_type, IPC_IMS_Node::IMS_ERROR);
    }
    // Neither failure counted as received: the same id shows now.
    Environment.ThrowOnTime = false;
    // Loaded is still true from the second case. Had a failed attempt stored 3 as the last id
    // shown, this message would be acknowledged as a repeat and not appear.
    Engine->DoClientUI_IMSMessageArrived(ImArriving(3, "202", "Bob", "hello"));
    EXPECT_EQ(Environment.Acks.back().ack_type, IPC_IMS_Node::IMS_DELIVERED);
    ASSERT_FALSE(Engine->IMWindows().isEmpty());
    EXPECT_EQ(CountOf(Transcript(Engine->IMWindows().back()), QStringLiteral("hello")), 1);
}

// Bob has a window of his own and is also in a group. His message is written to both, but gives
// one popup and one sound, for the window typed in last. The loop types in the group first and
// then in the single window, so the choice cannot come from the order of creation.
TEST_F(IMChatTest, AMessageForAPartyOfTwoWindowsShowsInBothAndTheLastTypedPopsUp)
{
    Environment.Prefs.IM.PopupNotify = true;
    TChatForm* single = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    TIMChatPartyAddressDynArray parties(2);
    parties[0].Name = QStringLiteral("Bob");
    parties[0].Address = ImAddress("202", "Bob");
    parties[1].Name = QStringLiteral("Carol");
    parties[1].Address = ImAddress("203", "Carol");
    TChatForm* group = Engine->IMWindowForParties(QStringLiteral("Team"), parties);
    ASSERT_NE(single, group);
    // The same two parties in the other order and without a title find the group's window: the set
    // of parties identifies it.
    EXPECT_EQ(Engine->IMWindowForParties(QString(), {parties[1], parties[0]}), group);
    // The number decides, so another display name opens no second window.
    EXPECT_EQ(Engine->IMWindowForAddress(ImAddress("202", "Robert")), single);

    for (TChatForm* typed : {group, single})
    {
        // The typed letter marks this window as the last used; it stays in the input and nothing
        // is sent.
        PressKeyIn(typed->Input(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        Environment.Popups.clear();
        Environment.SoundsAdded.clear();
        // A new id for each pass, 1 and then 2; with the same id the second message would count as
        // a repeat and show nowhere.
        Engine->DoClientUI_IMSMessageArrived(ImArriving(typed == group ? 1 : 2, "202", "Bob", "both"));
        EXPECT_EQ(CountOf(Transcript(single), QStringLiteral("Bob says:")), typed == group ? 1 : 2);
        EXPECT_EQ(CountOf(Transcript(group), QStringLiteral("Bob says:")), typed == group ? 1 : 2);
        ASSERT_EQ(Environment.Popups.size(), 1u);
        EXPECT_EQ(Environment.Popups[0].Key, typed->Key());
        EXPECT_EQ(Environment.Popups[0].Text, QStringLiteral("Incoming message from ") + typed->GetTitle());
        // The fake notes a sound as the window kind and the key; 1 is ckIM.
        EXPECT_EQ(Environment.SoundsAdded, QStringList{QStringLiteral("1 ") + typed->Key()});
    }
    // The lookup with an empty title above left the window's own title alone.
    EXPECT_EQ(group->windowTitle(), QStringLiteral("IM with Team"));
    EXPECT_EQ(Engine->IMWindows().size(), 2);
}

TEST_F(IMChatTest, AnUnknownSenderOpensAWindowNamedByItsDisplayText)
{
    const struct
    {
        const char* Display;
        const char* Title;
    } cases[] = {{"", "IM with Unknown user"}, {"Dora", "IM with Dora"}};
    uint32_t id = 1;
    for (const auto& c : cases)
    {
        // Built before id is raised in the next statement: the first case gets 551 with id 1, the
        // second 552 with id 2, so neither finds a window already open.
        const std::string number = "55" + std::to_string(id);
        Engine->DoClientUI_IMSMessageArrived(ImArriving(id++, number.c_str(), c.Display, "hi"));
        ASSERT_FALSE(Engine->IMWindows().isEmpty());
        EXPECT_EQ(Engine->IMWindows().back()->windowTitle(), QString::fromUtf8(c.Title));
        // The key comes from the number, so a window without a display text still has a key of its
        // own.
        EXPECT_EQ(Engine->IMWindows().back()->Key(), QString::fromStdString(number));
    }
}

TEST_F(IMChatTest, OutgoingBodiesAreCutTo1023CharactersAndTheCounterSkipsZero)
{
    const struct
    {
        // The lengths lie on both sides of the limit: 1023 goes out whole, 1024 loses one
        // character and 3000 loses 1977.
        int Length;
        int Sent;
    } lengths[] = {{5, 5}, {1023, 1023}, {1024, 1023}, {3000, 1023}};
    for (const auto& c : lengths)
    {
        ASSERT_TRUE(Engine->SendIM(QStringLiteral("202"), QString(c.Length, QLatin1Char('x'))));
        EXPECT_EQ(Environment.Sent.back().Body.size(), c.Sent);
    }
    const TRecordingIMChatEnvironment::TSentIM& last = Environment.Sent.back();
    EXPECT_EQ(last.FromNumber, QStringLiteral("201"));
    EXPECT_EQ(last.ToNumber, QStringLiteral("202"));
    EXPECT_EQ(last.Stack, STACK_CLIENT);
    EXPECT_EQ(last.From.DevAddr.Type, UD_CLIENT_UI);
    // The sender carries its full identity: user id 1, and the client id as index 7 and hash 5.
    EXPECT_EQ(last.From.DevAddr.ClientAddr().UrmId.dbID, 1);
    EXPECT_EQ(last.From.DevAddr.ClientAddr().ClientId.idx, 7);
    EXPECT_EQ(last.From.DevAddr.ClientAddr().ClientId.hash, 5);
    EXPECT_EQ(last.To.DevAddr.Type, UD_CLIENT_UI);
    // The recipient is known by number only, so no user is named in its device address.
    EXPECT_EQ(last.To.DevAddr.ClientAddr().UrmId.boxID, 0u);
    EXPECT_EQ(last.To.DevAddr.ClientAddr().UrmId.dbID, -1);
    // The counter of a new engine is 0 and is raised before use, which makes the first id 1.
    EXPECT_EQ(Environment.Sent.front().Id, 1u);

    // The counter wraps from -1 through 0 to 1.
    Environment.Sent.clear();
    // The counter is signed and raised before each send: -2 becomes -1, which goes out as
    // 0xFFFFFFFF; the next step would give 0 and is moved on to 1; then comes 2.
    Engine->SetOutgoingCounter(-2);
    for (int i = 0; i < 3; ++i)
        Engine->SendIM(QStringLiteral("202"), QStringLiteral("n"));
    ASSERT_EQ(Environment.Sent.size(), 3u);
    EXPECT_EQ(Environment.Sent[0].Id, 0xFFFFFFFFu);
    EXPECT_EQ(Environment.Sent[1].Id, 1u);
    EXPECT_EQ(Environment.Sent[2].Id, 2u);

    Environment.IMAllowed = false;
    EXPECT_FALSE(Engine->SendIM(QStringLiteral("202"), QStringLiteral("n")));
    // Still the three from the counter's run: the refused message did not reach the environment.
    EXPECT_EQ(Environment.Sent.size(), 3u);
}

// A delivered message is silent, and so is a type the engine does not know (9). A saved one is
// announced without a sound, the failures with one.
TEST_F(IMChatTest, EachDeliveryReportHasItsPopup)
{
    const struct
    {
        int Type;
        const char* Text; // null: no popup
        // True when the popup's key is the recipient's name; for a saved message the test only
        // asks that the key be something else.
        bool KeyIsName;
        int Sound;
    } cases[] = {
        {IPC_IMS_Node::IMS_DELIVERED, nullptr, false, 0},
        {IPC_IMS_Node::IMS_SAVED, "Message has been saved for Bob", false, PopupSoundNone},
        {IPC_IMS_Node::IMS_RECEPIENT_NOT_FOUND, "Recipient not found: Bob", true, PopupSoundFailure},
        {IPC_IMS_Node::IMS_NO_PERMISSION, "You have ho permission to send an instant message to Bob", true,
         PopupSoundFailure},
        {IPC_IMS_Node::IMS_ERROR, "Unable to send an instant message to Bob", true, PopupSoundFailure},
        {9, nullptr, false, 0},
    };
    for (const auto& c : cases)
    {
        Environment.Popups.clear();
        IPC_IMS_Node::ims_msg_ack ack{};
        ack.msg_id = 4;
        ack.ack_type = static_cast<IPC_IMS_Node::Delivery_ACK_Type>(c.Type);
        // An acknowledgement travels with the addresses swapped, so From is Bob, the one the user
        // wrote to, and the popup names him.
        ack.full_addr.From.LogAddr = ImAddress("202", "Bob");
        ack.full_addr.To.LogAddr = ImAddress("201", "Alice");
        Engine->IMSAckArrived(ack);
        if (c.Text == nullptr)
        {
            EXPECT_TRUE(Environment.Popups.empty()) << c.Type;
            // Types without a popup leave here, because the unloaded check below would prove
            // nothing for them.
            continue;
        }
        ASSERT_EQ(Environment.Popups.size(), 1u) << c.Type;
        EXPECT_EQ(Environment.Popups[0].Text, QString::fromUtf8(c.Text));
        EXPECT_EQ(Environment.Popups[0].Sound, c.Sound);
        // Not the -1 of a failed arrival: the popup of a report goes away by itself.
        EXPECT_EQ(Environment.Popups[0].TimeOut, 0);
        EXPECT_EQ(Environment.Popups[0].Kind, ckIM);
        if (c.KeyIsName)
            EXPECT_EQ(Environment.Popups[0].Key, QStringLiteral("Bob"));
        else
            EXPECT_NE(Environment.Popups[0].Key, QStringLiteral("Bob"));
        // Before the state is loaded a report shows nothing.
        Environment.Loaded = false;
        Environment.Popups.clear();
        // The very report that has just raised a popup, so only the loading state can make the
        // difference.
        Engine->IMSAckArrived(ack);
        EXPECT_TRUE(Environment.Popups.empty());
        Environment.Loaded = true;
    }
}

TEST_F(IMChatTest, HistoryNamesAndHeaderPrefixes)
{
    // Hour, minute and second have one digit each, so a name without zero padding would show:
    // 09:05:07 must become 090507.
    const TDateTime when = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    EXPECT_EQ(ChatHistoryFileName(when), QStringLiteral("261216090507.txt"));
    EXPECT_EQ(IMHistoryFileName(when), QStringLiteral("261216_IM.txt"));

    // The expected dates are built from the system's locale, so the test does not depend on how
    // the machine writes a date.
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(QDate(2026, 12, 16), QLocale::ShortFormat);
    const QString longDate = locale.toString(QDate(2026, 12, 16), QLocale::LongFormat);
    const struct
    {
        bool ShowDate, ShowTime, LongDate;
        QString Prefix; // empty: no prefix; "<time>" stands for the time text
    } cases[] = {
        {false, false, false, QString()},
        {true, false, false, date + QStringLiteral(". ")},
        {true, false, true, longDate + QStringLiteral(". ")},
        {false, true, false, QStringLiteral("<time>. ")},
        {true, true, false, QStringLiteral("<time> ") + date + QStringLiteral(". ")},
    };
    for (const auto& c : cases)
    {
        TIMChatRecord record;
        record.ShowDate = c.ShowDate;
        record.ShowTime = c.ShowTime;
        QString prefix = SaysPrefix(record, c.LongDate, when);
        // Without a time the pattern would eat the start of the date instead, such as the 16 of
        // 16/12/26.
        if (c.ShowTime)
        {
            // The time of day with its seconds, whatever the locale's form.
            EXPECT_TRUE(prefix.contains(QStringLiteral("07"))) << prefix.toStdString();
            // Takes the leading run of digits, colons and dots, and an AM or PM after it. The run
            // must end in a digit, so in "09:05:07. " the final dot stays and the result is
            // "<time>. "; a date behind a space is not touched.
            prefix.replace(QRegularExpression(QStringLiteral("^[0-9:.]*[0-9]( ?[AaPp][Mm])?")), QStringLiteral("<time>"));
        }
        EXPECT_EQ(prefix, c.Prefix);
        EXPECT_EQ(FormatSaysToLine(record, c.LongDate, QStringLiteral("Bob"), QStringLiteral("Alice"), when),
                  SaysPrefix(record, c.LongDate, when) + QStringLiteral("Bob says to Alice:"));
        EXPECT_EQ(FormatSaysToLine(record, c.LongDate, QStringLiteral("Bob"), QString(), when),
                  SaysPrefix(record, c.LongDate, when) + QStringLiteral("Bob says:"));
    }
}

TEST_F(IMChatTest, PurgeDeletesExpiredHistoryAndKeepsTodaysIMLog)
{
    const QDateTime now = DateTimeToQDateTime(Environment.Clock);
    const QString folder = Environment.LocalSettingsFolder();
    // No history has been written yet in this test, so the folder may not exist.
    ASSERT_TRUE(QDir().mkpath(folder));
    // A chat is one minute older than its whole days. chat(0) began 60 seconds ago, so a limit of
    // 0 days has already passed for it, while a limit of 7 has not.
    const auto chat = [&](int daysAgo) {
        return ChatHistoryFileName(QDateTimeToDateTime(now.addDays(-daysAgo).addSecs(-60)));
    };
    // An IM log is named by the day alone, so im(0) is the log still in use and must survive even
    // a limit of 0 days.
    const auto im = [&](int daysAgo) { return IMHistoryFileName(QDateTimeToDateTime(now.addDays(-daysAgo))); };
    const struct
    {
        // Only names of the exact history form may be deleted. A twelve-character name ending in a
        // letter, or one with an underscore in place of the first digit, stays through both
        // purges.
        QString Name;
        bool KeptWith7;
        bool KeptWith0;
    } files[] = {
        {chat(10), false, false}, {chat(3), true, false},  {chat(0), true, false},
        {im(10), false, false},   {im(3), true, false},    {im(0), true, true},
        {QStringLiteral("notes.txt"), true, true},         {QStringLiteral("12345678901a.txt"), true, true},
        {QStringLiteral("_00000_IM.txt"), true, true},
    };
    for (const auto& file : files)
    {
        // Empty files are enough: all are made at the same moment yet fare differently, so the age
        // has to come from the name.
        QFile made(folder + file.Name);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << file.Name.toStdString();
    }
    // 7 comes first because the second purge works on what the first has left; a file gone after 7
    // days must also be listed as gone after 0.
    for (const int days : {7, 0})
    {
        Environment.Prefs.DeleteSessionsAfterNDays = days;
        Engine->PurgeHistory();
        for (const auto& file : files)
            EXPECT_EQ(QFile::exists(folder + file.Name), days == 7 ? file.KeptWith7 : file.KeptWith0)
                << file.Name.toStdString() << " after " << days << " days";
    }
    // Another folder named in the preferences is the one purged.
    QTemporaryDir other;
    // This path has no slash at its end, so the engine has to add one before the file name.
    Environment.Prefs.SaveSessionsTo = other.path();
    // The limit is still 0 days from the loop, so a chat of yesterday has expired.
    QFile(other.path() + QStringLiteral("/") + chat(1)).open(QIODevice::WriteOnly);
    Engine->PurgeHistory();
    EXPECT_FALSE(QFile::exists(other.path() + QStringLiteral("/") + chat(1)));
}

TEST_F(IMChatTest, AChatSessionAttachesSendsAndSavesItsTranscript)
{
    TGUID first, second;
    ASSERT_TRUE(NewGuid(first));
    ASSERT_TRUE(NewGuid(second));
    // The session list must know the GUID before the session is attached, because the window takes
    // its party's name from there.
    Environment.ChatSessions[GuidToStr(first)] = {ClientIdToEntity(TClientId{2, 1}), QStringLiteral("Bob")};
    Environment.ChatSessions[GuidToStr(second)] = {ClientIdToEntity(TClientId{3, 1}), QStringLiteral("Carol")};
    // TDateTime counts days, so this is one hour before the fake's clock.
    const TDateTime start = Environment.Clock - 1.0 / 24;
    QStringList sent;
    for (const TGUID& guid : {first, second})
    {
        // The window hands its typed text to this callback; true reports that it was sent.
        Engine->AttachChatSession(guid, [&sent](const QString& text) {
            sent << text;
            return true;
        });
        TChatForm* window = Engine->ChatWindowFor(guid);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsActiveSession());
        EXPECT_EQ(window->Key(), GuidToStr(guid));
        // Braces and a backslash have a meaning in RTF; the transcript and the file must give them
        // back as plain characters.
        Engine->ChatTextArrived(guid, QStringLiteral("brace { and \\ back"));
        window->Input()->setPlainText(QStringLiteral("mine"));
        window->btnSendClick();
        EXPECT_TRUE(window->Input()->toPlainText().isEmpty());
        Engine->EndChatSession(guid, start, false);
        EXPECT_FALSE(window->IsActiveSession());
        // isVisibleTo tells whether the input would show if its window did, so the check works
        // without the window being on the screen.
        EXPECT_FALSE(window->Input()->isVisibleTo(window));
    }
    EXPECT_EQ(sent, (QStringList{QStringLiteral("mine"), QStringLiteral("mine")}));
    EXPECT_EQ(Engine->ChatWindowFor(first)->windowTitle(), QStringLiteral("Chat with Bob"));
    // Both chats started in one second: one file, both transcripts.
    const QString file = HistoryFile(ChatHistoryFileName(start));
    EXPECT_EQ(CountOf(file, QStringLiteral("Bob says:\r\nbrace { and \\ back\r\n")), 1) << file.toStdString();
    EXPECT_EQ(CountOf(file, QStringLiteral("Carol says:\r\n")), 1);
    // Two, since the user's line is in both transcripts, while Bob's and Carol's lines are in one
    // each.
    EXPECT_EQ(CountOf(file, QStringLiteral("Alice says:\r\nmine\r\n")), 2);
    // One separator for two transcripts: it parts them and is not added after each.
    EXPECT_EQ(CountOf(file, ChatHistorySeparator() + QStringLiteral("\r\n")), 1);
    // Ending again (the window is detached) writes nothing more; the close
    // request takes the window away.
    Engine->EndChatSession(first, start, true);
    EXPECT_EQ(Engine->ChatWindowFor(first), nullptr);
    // Comparing with the whole text read before the second ending catches any addition, even a
    // lone separator.
    EXPECT_EQ(HistoryFile(ChatHistoryFileName(start)), file);

    // The PBX gets at most 400 characters, and nothing without the right.
    EXPECT_TRUE(Engine->SendChatText(QString(), QString(450, QLatin1Char('y')), 7));
    EXPECT_EQ(Environment.ChatTexts.back(), QStringLiteral("7 ") + QString(400, QLatin1Char('y')));
    Environment.ChatAllowed = false;
    EXPECT_FALSE(Engine->SendChatText(QString(), QStringLiteral("z"), 7));
}

TEST_F(IMChatTest, SendingFromAWindowShowsTheLineOrTheReasonItFailed)
{
    TChatForm* window = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    const struct
    {
        bool Connected;
        bool Delivered;
        const char* Popup; // null: sent
    } cases[] = {
        {true, true, nullptr},
        {true, false, "Unable to send a message"},
        {false, true, "It is impossible to send message due to connection lost"},
    };
    for (const auto& c : cases)
    {
        Environment.Connected = c.Connected;
        Environment.DeliverResult = c.Delivered;
        Environment.Popups.clear();
        // Set again in each pass, because an attempt made while connected empties the input.
        window->Input()->setPlainText(QStringLiteral("hello bob"));
        EXPECT_TRUE(window->SendButton()->isEnabled());
        window->btnSendClick();
        if (c.Popup == nullptr)
        {
            EXPECT_TRUE(Environment.Popups.empty());
            EXPECT_EQ(CountOf(Transcript(window), QStringLiteral("Alice says:\nhello bob")), 1);
            // The sent text has left the input, and with nothing to send the button is off.
            EXPECT_FALSE(window->SendButton()->isEnabled());
            continue;
        }
        ASSERT_EQ(Environment.Popups.size(), 1u);
        EXPECT_EQ(Environment.Popups[0].Text, QString::fromUtf8(c.Popup));
        EXPECT_EQ(Environment.Popups[0].Key, window->Key());
        EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundFailure);
        // Lost connection: the text stays for a later try.
        EXPECT_EQ(window->Input()->toPlainText().isEmpty(), c.Connected);
    }
    // Still one header in all: neither failed attempt left a line in the window.
    EXPECT_EQ(CountOf(Transcript(window), QStringLiteral("says:")), 1);
    // Only the sent one is in the day's log.
    const QString log = HistoryFile(IMHistoryFileName(Environment.Clock));
    // The log of a day is shared by all conversations, so its header names the recipient too, and
    // a blank line follows each message.
    EXPECT_EQ(CountOf(log, QStringLiteral("Alice says to Bob:\r\nhello bob\r\n\r\n")), 1) << log.toStdString();
}

TEST_F(IMChatTest, ReturnSendsOrBreaksTheLineAsThePreferenceSays)
{
    TChatForm* window = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    const struct
    {
        TSendTextKey How;
        Qt::KeyboardModifiers Modifiers;
        bool Sends;
    } cases[] = {
        {stkEnterSends, Qt::NoModifier, true},
        {stkEnterSends, Qt::ControlModifier, false},
        {stkCtrlEnterSends, Qt::NoModifier, false},
        {stkCtrlEnterSends, Qt::ControlModifier, true},
    };
    for (const auto& c : cases)
    {
        // Changed while the window is open, so the key handling has to read the preference at each
        // press.
        Environment.Prefs.HowToSendText = c.How;
        Environment.Sent.clear();
        window->Input()->setPlainText(QStringLiteral("line"));
        // setPlainText leaves the cursor at the start; without this move a line break would land
        // in front of "line".
        window->Input()->moveCursor(QTextCursor::End);
        PressKeyIn(window->Input(), Qt::Key_Return, c.Modifiers, QStringLiteral("\r"));
        EXPECT_EQ(Environment.Sent.size(), c.Sends ? 1u : 0u) << c.How << " " << c.Modifiers;
        // After sending, not even a stray line break from the key may remain in the input.
        EXPECT_EQ(window->Input()->toPlainText(), c.Sends ? QString() : QStringLiteral("line\n"));
    }
}

TEST_F(IMChatTest, TheTranscriptShowsTextLiterallyAndKeepsItsLimit)
{
    TChatForm* window = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    const QString shown = window->AddMessage(QStringLiteral("Bob"), QStringLiteral("{\\rtf1 \\par}\r\nsecond\nthird"),
                                             true, Environment.Clock);
    // The returned text has CR LF at each line end: the bare line feed gained its CR, and the
    // existing CR LF was not doubled.
    EXPECT_EQ(shown, QStringLiteral("{\\rtf1 \\par}\r\nsecond\r\nthird"));
    const QTextDocument* document = window->Transcript()->document();
    // One header and three lines of text, with no empty paragraph at the end.
    ASSERT_EQ(document->blockCount(), 4);
    EXPECT_EQ(document->findBlockByNumber(0).text(), QStringLiteral("Bob says:").prepend(
                                                         SaysPrefix(Environment.Prefs.IM, false, Environment.Clock)));
    EXPECT_EQ(document->findBlockByNumber(1).text(), QStringLiteral("{\\rtf1 \\par}"));
    EXPECT_EQ(document->findBlockByNumber(2).text(), QStringLiteral("second"));
    QTextCursor header(document->findBlockByNumber(0));
    // charFormat describes the character before the cursor, so the cursor has to pass the first
    // one to read the header's weight.
    header.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(header.charFormat().fontWeight(), QFont::Bold);

    // Far beyond the limit: the oldest paragraphs go, the file keeps all.
    const QString long500(500, QLatin1Char('m'));
    // 300 times 500 is 150,000 characters before any header is counted.
    for (int i = 0; i < 300; ++i)
        window->AddMessage(QStringLiteral("Bob"), long500, false, Environment.Clock);
    EXPECT_LE(document->characterCount(), TChatForm::TranscriptLimit);
    // The trim must not take much more than needed: one message is a header and 500 characters, so
    // being 1000 below the limit would mean too much was cut.
    EXPECT_GT(document->characterCount(), TChatForm::TranscriptLimit - 1000);
    // This text was in the first message, so its absence shows that the trim starts at the top.
    EXPECT_FALSE(window->Transcript()->toPlainText().contains(QStringLiteral("rtf1")));
    // The kept lines are not trimmed: four from the first message, then a header and one line for
    // each of the 300.
    EXPECT_EQ(window->TranscriptLines().size(), 4 + 600);
    EXPECT_EQ(window->TranscriptLines()[1], QStringLiteral("{\\rtf1 \\par}"));
}

TEST_F(IMChatTest, PastedRichTextArrivesPlainAndTheInputKeepsItsLimit)
{
    TChatForm* window = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    auto* mime = new QMimeData;
    // Both forms are on the clipboard, so the input itself has to choose the plain one.
    mime->setHtml(QStringLiteral("<b>bold</b> <i>text</i>"));
    mime->setText(QStringLiteral("bold text"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    window->Input()->paste();
    EXPECT_EQ(window->Input()->toPlainText(), QStringLiteral("bold text"));
    EXPECT_FALSE(window->Input()->document()->toHtml().contains(QStringLiteral("font-weight:700")));

    // The limit holds for text set by code as well, not only for typed or pasted text.
    window->Input()->setPlainText(QString(600, QLatin1Char('k')));
    EXPECT_EQ(window->Input()->toPlainText().size(), TChatForm::IMInputLimit);
    TGUID guid;
    ASSERT_TRUE(NewGuid(guid));
    Engine->AttachChatSession(guid, [](const QString&) { return true; });
    TChatForm* chat = Engine->ChatWindowFor(guid);
    chat->Input()->setPlainText(QString(600, QLatin1Char('k')));
    EXPECT_EQ(chat->Input()->toPlainText().size(), TChatForm::ChatInputLimit);
}

// The windows start from the same place. The second clashes with the first and moves one step; the
// third clashes with the first and then with the second, and ends two steps away.
TEST_F(IMChatTest, AWindowOnAnOpenWindowsPlacementMovesOneCaptionStepPerClash)
{
    TChatForm* first = Engine->IMWindowForAddress(ImAddress("202", "Bob"));
    TChatForm* second = Engine->IMWindowForAddress(ImAddress("203", "Carol"));
    TChatForm* third = Engine->IMWindowForAddress(ImAddress("204", "Dora"));
    EXPECT_FALSE(first->Cascaded());
    ASSERT_TRUE(second->Cascaded());
    ASSERT_TRUE(third->Cascaded());
    const QPoint step = second->pos() - first->pos();
    EXPECT_GT(step.x(), 0);
    // Only the diagonal direction is checked, since the size of a step follows the caption height
    // and so differs between desktops.
    EXPECT_EQ(step.x(), step.y());
    EXPECT_EQ(third->pos() - first->pos(), step * 2);
    // The window is in the registry itself, so the check must leave out the one that asks.
    EXPECT_FALSE(Engine->PlacementTaken(third));
    // Closing an IM window takes it away and out of the registry.
    third->close();
    // Closing only schedules the deletion, and no event loop runs here, so the pending delete is
    // delivered by hand before the registry is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Engine->IMWindows().size(), 2);
}

// Four outcomes: the user's own address (201) is refused with a popup, a known user without a
// contact (203) is refused without a window, one with a contact (202) opens under the contact's
// name, and an address the directory cannot resolve (777) opens under the address itself.
TEST_F(IMChatTest, OpeningAnIMToAnAddress)
{
    Environment.Directory[QStringLiteral("201")] = Environment.OwnEntity();
    Environment.Directory[QStringLiteral("202")] = ClientIdToEntity(TClientId{2, 1});
    Environment.Directory[QStringLiteral("203")] = ClientIdToEntity(TClientId{3, 1});
    Environment.Contacts[IdToInt64(TClientId{2, 1})] = ImAddress("202", "Bob Baker", "bob@pbx");

    EXPECT_FALSE(Engine->OpenIMToAddress(QStringLiteral("201")));
    ASSERT_EQ(Environment.Popups.size(), 1u);
    EXPECT_EQ(Environment.Popups[0].Text, QStringLiteral("You cannot send an instant message to yourself"));
    EXPECT_TRUE(Engine->IMWindows().isEmpty());
    // Without an address-book entry there is no window.
    EXPECT_FALSE(Engine->OpenIMToAddress(QStringLiteral("203")));
    EXPECT_TRUE(Engine->IMWindows().isEmpty());

    EXPECT_TRUE(Engine->OpenIMToAddress(QStringLiteral("202")));
    EXPECT_TRUE(Engine->OpenIMToAddress(QStringLiteral("777")));
    ASSERT_EQ(Engine->IMWindows().size(), 2);
    EXPECT_EQ(Engine->IMWindows()[0]->windowTitle(), QStringLiteral("IM with Bob Baker"));
    EXPECT_EQ(Engine->IMWindows()[1]->windowTitle(), QStringLiteral("IM with 777"));
    EXPECT_TRUE(SameEntity(Engine->IMWindows()[0]->GetPartyEntity(), ClientIdToEntity(TClientId{2, 1})));
    // Again: the same window.
    EXPECT_TRUE(Engine->OpenIMToAddress(QStringLiteral("777")));
    EXPECT_EQ(Engine->IMWindows().size(), 2);
    // The braces make an empty list, which is refused, as there is nobody to write to.
    EXPECT_FALSE(Engine->OpenIMToItems({}));
}
} // namespace imchat_test
