// The dial centre's requests on address-book items over a real address
// book: the item tests, conferences of books, entry drops, the transfer
// menu of an entry's numbers, e-mail addresses and the instant message to
// a whole book.

#include "DialCenterEntries.h"

#include "DialCenter.h"
#include "testing/FakeIMChatEnvironment.h"
#include "SessionList.h"
#include "testing/SessionTestSupport.h"
#include "ChatForm.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookItemsList.h"
#include "AddressBookProperties.h"
#include "AddressBookTools.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "INeighbourVoicemail.h"
#include "NeighbourServices.h"
#include "QVEntity.h"

#include "IPC_UserData.h"

#include <QAction>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

// The tests stand in this namespace beside their helpers: behind a using
// directive the helpers would meet those of the same name in the test files
// after this one in a unity batch, and an overload could be taken for theirs.
namespace DialCenterItemsTests
{
// Users 21 and 22 may chat and take instant messages; user 22 voice mail.
class TItemsDirectory final : public IEntityDirectoryInfo
{
public:
    bool VoiceMail = false;
    // One switch decides for the users of these tests, while id 1234 is refused whatever the
    // switch says.
    bool UserCanReceiveVoiceMail(const TClientId& id) override { return VoiceMail && IdToInt64(id) != 1234; }
    bool UserCanChat(const TClientId&) override { return true; }
    bool UserCanSendIM(const TClientId&) override { return true; }
    bool GetPresence(const TQVEntity&, bool, t_client_presence&) override { return false; }
};

// Overrides only the permissions that the item tests ask about. Chat and instant messages are
// always allowed here, so a refusal in a test comes from the connection or from the item itself.
class TItemsCalls final : public TNeutralCallsServices
{
public:
    // Clearing it makes CanCallNow false, which must rule out a conference even for a book with
    // enough callable entries.
    bool CallNow = true;
    bool CanCallNow() const override { return CallNow; }
    bool IsChatAllowed() const override { return true; }
    bool IsIMAllowed() const override { return true; }
};

// Records plain calls and accepts them all. It does not override the conference methods, so
// conferences in these tests show up as one "call" request per party.
class TItemsStub final : public IPhoneStub
{
public:
    QStringList Requests;
    bool MakeCall(const QString& address, const TGroupId&, uint8_t kind) override
    {
        Requests << QStringLiteral("call %1 %2").arg(address).arg(kind);
        return true;
    }
};

// The bound device counts as active throughout, so the bind prompt plays no part here. Of a popup
// only the text is kept.
class TItemsDialEnvironment final : public IDialCenterEnvironment
{
public:
    TItemsStub Stub;
    TSessionList* List = nullptr;
    QStringList Popups;
    std::vector<QUrl> Urls;

    IPhoneStub& CurrentPhoneStub() override { return Stub; }
    TSessionList* Sessions() override { return List; }
    bool IsBoundDeviceActive() override { return true; }
    void ShowBindPrompt(const QString&) override {}
    TGroupId ActiveGroupId() override { return TGroupId(); }
    bool OperatorOrAgentMode() override { return false; }
    void ShowPopup(const QString&, const QString& text, int, int) override { Popups << text; }
    void ShowStartConferencePopup(const QString&, const QString&, uint8_t) override {}
    void ClosePopup(const QString&) override {}
    TAbstractStorage* UserStorage() override { return nullptr; }
    bool OpenUrl(const QUrl& url) override
    {
        Urls.push_back(url);
        return true;
    }
};

class DialCenterItems : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        // The property classes come before the address-book root, and TearDown frees the two in
        // the opposite order.
        InitPropertyClasses();
        InitAddressBookRoot();
        // The client state's directory information installs itself; the
        // test's own answers in its place until the test ends.
        TClientState::Instance();
        // The fake connection library has to be in place before Open and Login below, or these
        // would go to whatever library was installed before.
        FPreviousLibrary = SetConnectionLibrary(&FConnectionLibrary);
        FPreviousDirectory = SetEntityDirectoryInfo(&Directory);
        FPreviousCalls = SetCallsServices(&Calls);
        FPreviousDial = SetDialCenterEnvironment(&Dial);
        FPreviousIM = SetIMChatEnvironment(&IM);
        int32_t code = 0;
        // The tests start connected and logged in, because chat, instant messages and the contact
        // menu are refused without a connection.
        ASSERT_TRUE(TClientConnection::Instance().Open(QStringLiteral("pbx")));
        ASSERT_TRUE(TClientConnection::Instance().Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
        Sessions = std::make_unique<TSessionList>();
        Dial.List = Sessions.get();
        // Local is a plain pointer to a book inside the root book. It must not be used once
        // FreeAddressBookRoot has run.
        Local = AddressBook::Instance().AddSubBook();
        Local->SetCaption(QStringLiteral("Friends"));
    }
    void TearDown() override
    {
        // The message windows go first, while the sessions, the connection and the environments
        // they were opened with still exist.
        TDialCenter::Instance().IMChat().DestroyWindows();
        Sessions.reset();
        TClientConnection::Instance().Close();
        // The replaced services are put back in the reverse order of SetUp, and the book is freed
        // only after that.
        SetIMChatEnvironment(FPreviousIM);
        SetDialCenterEnvironment(FPreviousDial);
        SetCallsServices(FPreviousCalls);
        SetEntityDirectoryInfo(FPreviousDirectory);
        SetConnectionLibrary(FPreviousLibrary);
        FreeAddressBookRoot();
        FreePropertyClasses();
        TSessionTestBase::TearDown();
    }

    // A contact of the test's book with the properties given.
    TAddressBookEntry* Contact(const QString& name, const std::vector<std::pair<QString, QString>>& properties = {})
    {
        // The entry is appended before its properties are set, and the pointer AppendEntry returns
        // is the one used from then on.
        TAddressBookEntry* entry = Local->AppendEntry(Local->NewEntry());
        entry->SetPropertyText(QStringLiteral("FullName"), name);
        for (const auto& [property, text] : properties)
            entry->SetPropertyText(property, text);
        return entry;
    }
    // A directory user with business phone and SIP address: two numbers.
    TAddressBookEntry* User(int32_t id, const char* first, const char* phone)
    {
        // The client info below holds bare pointers into these arrays, so they must live until
        // MergeDirectoryUser has returned. The SIP address is made from the first name: "Bob"
        // gives "bob@pbx".
        QByteArray firstName(first), lastName("Tester"), sip = firstName.toLower() + "@pbx", business(phone);
        // The empty braces zero the fields that are not set here, so the merge finds null there
        // and not stray pointers.
        UserClientInfo info{};
        info.First_Name = firstName.data();
        info.Last_Name = lastName.data();
        info.SIPAddress = sip.data();
        info.BusinessPhone = business.data();
        const TQVEntity entity = ClientIdToEntity(Int64ToId(id));
        MergeDirectoryUser(entity, info, false);
        // The merge does not hand out the entry, so it is looked up by its entity. Tests that
        // depend on it check the result for null.
        return EntryOfEntity(entity);
    }
    // A connected call that may be transferred.
    std::unique_ptr<TVoiceSession> Call()
    {
        // The qualified name is needed: this method hides the one of the base class, and an
        // unqualified call would not reach it. The flag permits the transfer, and the connected
        // state is set afterwards.
        std::unique_ptr<TVoiceSession> call = TSessionTestBase::Call(sdIncoming, vcfTransferable);
        call->SetState(ssConnected);
        return call;
    }

    TItemsDirectory Directory;
    TItemsCalls Calls;
    TItemsDialEnvironment Dial;
    TFakeIMChatEnvironment IM;
    std::unique_ptr<TSessionList> Sessions;
    TGenericAddressBook* Local = nullptr;

private:
    TFakeClientLibrary FLibrary;
    // Built from FLibrary, so it has to be declared after it. Both exist before SetUp runs and
    // last until after TearDown.
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    IConnectionLibrary* FPreviousLibrary = nullptr;
    IEntityDirectoryInfo* FPreviousDirectory = nullptr;
    ICallsServices* FPreviousCalls = nullptr;
    IDialCenterEnvironment* FPreviousDial = nullptr;
    IIMChatEnvironment* FPreviousIM = nullptr;
};

// A voicemail centre that can send from every box and records whom to.
class TItemsVoicemail final : public IVoicemailServices
{
public:
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    // The centre accepts any group, so when a voice mail is refused in the tests the reason lies
    // with the recipient.
    bool CanSendVoiceMailTo(const TGroupId&) const override { return true; }
    bool ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId&) override
    {
        Composed.push_back(recipients);
        return true;
    }
    // One element for each message composed, holding all recipients of that message, so one
    // message to two people differs from two messages.
    std::vector<TQVEntityDynArray> Composed;
};

// A separator becomes "-" and keeps its place, so positions and counts in the result match the
// menu's own actions.
QStringList Captions(const QMenu* menu)
{
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

TEST_F(DialCenterItems, ABookWithTwoCallableEntriesConferencesAndOneEntryDoesNot)
{
    TAddressBookEntry* anna = Contact(QStringLiteral("Anna"), {{QStringLiteral("Business Phone"), "301"}});
    Contact(QStringLiteral("Ben"), {{QStringLiteral("Mobile Phone"), "302"}});
    const struct
    {
        const char* Name;
        TAddressBookItem* Item;
        bool CallNow;
        bool Conference;
    } cases[] = {{"no item", nullptr, true, false},
                 {"one entry", anna, true, false},
                 {"a book of two", Local, true, true},
                 {"a book of two, no call possible now", Local, false, false}};
    for (const auto& c : cases)
    {
        // Set anew for each case, because the last one differs from the one before it only in this
        // switch.
        Calls.CallNow = c.CallNow;
        EXPECT_EQ(CanConferenceItem(c.Item), c.Conference) << c.Name;
    }
    // The book's conference calls both of its entries.
    Calls.CallNow = true;
    const TAddressBookItemsList book(Local);
    EXPECT_TRUE(TDialCenter::Instance().ConferenceItems(book, skVoice));
    // The two calls follow the order of the entries in the book and carry kind 1, as conference
    // calls do.
    EXPECT_EQ(Dial.Stub.Requests, (QStringList{"call 301 1", "call 302 1"}));
}

TEST_F(DialCenterItems, OneDroppedEntryOpensItsContactMenuAndTwoAreConferenced)
{
    TAddressBookEntry* anna = Contact(QStringLiteral("Anna"), {{QStringLiteral("Business Phone"), "301"},
                                                               {QStringLiteral("Mobile Phone"), "0170"}});
    TAddressBookEntry* ben = Contact(QStringLiteral("Ben"), {{QStringLiteral("Mobile Phone"), "302"}});
    const TAddressBookItemsList one(anna);
    // Anna is a contact of the local book and not a system entry, so she is not called at once.
    // Her two numbers would leave the choice open anyway, and the menu has one item for each.
    EXPECT_TRUE(DropEntriesOnSessionArea(one, SessionKindBit(skVoice), QPoint(5, 5)));
    ASSERT_NE(EntryContactMenu(), nullptr);
    EXPECT_EQ(Captions(EntryContactMenu()).size(), 2);
    EXPECT_TRUE(Dial.Stub.Requests.isEmpty()) << "nothing is called before a number is picked";
    // The last item is the mobile number. A call picked in the menu goes out with kind 0, unlike
    // the calls of a conference.
    EntryContactMenu()->actions().back()->trigger();
    EXPECT_EQ(Dial.Stub.Requests, QStringList{"call 0170 0"});

    Dial.Stub.Requests.clear();
    TAddressBookItemsList two(std::vector<TAddressBookEntry*>{anna, ben});
    EXPECT_TRUE(DropEntriesOnSessionArea(two, SessionKindBit(skVoice), QPoint(5, 5)));
    // A conference uses one call address per entry: Anna's 301 is called and her second number
    // 0170 is not.
    EXPECT_EQ(Dial.Stub.Requests, (QStringList{"call 301 1", "call 302 1"}));

    // An entry deleted during the drag is not read.
    Dial.Stub.Requests.clear();
    // The list is made while Ben still exists and then outlives him, which is what happens when an
    // entry is deleted during a drag. The drop must notice this and return false without touching
    // him.
    const TAddressBookItemsList gone(ben);
    ASSERT_TRUE(Local->DeleteItem(ben));
    EXPECT_FALSE(DropEntriesOnSessionArea(gone, SessionKindBit(skVoice), QPoint(5, 5)));
    EXPECT_TRUE(Dial.Stub.Requests.isEmpty());
}

TEST_F(DialCenterItems, TransferToAUserOffersBothNumbersAndTheVoicemailItem)
{
    TAddressBookEntry* bob = User(21, "Bob", "221");
    ASSERT_NE(bob, nullptr);
    std::unique_ptr<TVoiceSession> owned = Call();
    TVoiceSession* call = owned.get();
    // The list now owns the call. The bare pointer stays good until Sessions->Clear() further down
    // destroys the session.
    Sessions->Add(std::move(owned));
    TDialCenter& centre = TDialCenter::Instance();

    // Without the numbers a system user takes the call at once.
    EXPECT_TRUE(centre.TransferToEntry(bob, call, false, QPoint(1, 1)));
    // Transfers are recorded by the stub of the base fixture's environment, not by Dial.Stub,
    // which sees only new calls.
    ASSERT_EQ(Environment.Stub.Requests.size(), 1);
    EXPECT_TRUE(Environment.Stub.Requests.back().startsWith(QStringLiteral("transfer bob@pbx ")));

    for (const bool voiceMail : {false, true})
    {
        Directory.VoiceMail = voiceMail;
        EXPECT_TRUE(centre.TransferToEntry(bob, call, true, QPoint(1, 1)));
        ASSERT_NE(centre.TransferMenu(), nullptr);
        const QStringList captions = Captions(centre.TransferMenu());
        // Two numbers, a separator and the voicemail item make four. The item is present in both
        // rounds and is merely disabled when Bob takes no voice mail.
        ASSERT_EQ(captions.size(), 4) << captions.join(u'|').toStdString();
        EXPECT_TRUE(captions[0].contains(QStringLiteral("221"))) << captions[0].toStdString();
        EXPECT_TRUE(captions[1].contains(QStringLiteral("bob@pbx"))) << captions[1].toStdString();
        EXPECT_EQ(captions[2], QStringLiteral("-"));
        EXPECT_EQ(captions[3], QStringLiteral("Send to voicemail of Bob Tester"));
        EXPECT_EQ(centre.TransferMenu()->actions().back()->isEnabled(), voiceMail);
    }
    // A number picked transfers to it; after the call ended nothing happens.
    centre.TransferMenu()->actions().front()->trigger();
    EXPECT_TRUE(Environment.Stub.Requests.back().startsWith(QStringLiteral("transfer 221 ")));
    const qsizetype requests = Environment.Stub.Requests.size();
    // The action is fetched while the call still exists. Clearing the sessions destroys the call
    // but leaves the menu open, so the pick must find out that the call has gone and send nothing.
    QAction* number = centre.TransferMenu()->actions().front();
    Sessions->Clear();
    number->trigger();
    EXPECT_EQ(Environment.Stub.Requests.size(), requests);
}

TEST_F(DialCenterItems, AContactWithoutVoicemailOrNumbersIsTransferredToItsOneNumberOrReported)
{
    TAddressBookEntry* one = Contact(QStringLiteral("Carl"), {{QStringLiteral("Home Phone"), "555"}});
    TAddressBookEntry* none = Contact(QStringLiteral("Dora"));
    TAddressBookEntry* two = Contact(QStringLiteral("Eve"), {{QStringLiteral("Home Phone"), "556"},
                                                            {QStringLiteral("Mobile Phone"), "557"}});
    std::unique_ptr<TVoiceSession> owned = Call();
    TVoiceSession* call = owned.get();
    Sessions->Add(std::move(owned));
    TDialCenter& centre = TDialCenter::Instance();

    // A single number leaves nothing to choose, so the transfer goes out without a menu.
    EXPECT_TRUE(centre.TransferToEntry(one, call, false, QPoint()));
    EXPECT_TRUE(Environment.Stub.Requests.back().startsWith(QStringLiteral("transfer 555 ")));
    // Without any number there is nothing to transfer to: the result is false and the user is told
    // by a popup with the entry's name.
    EXPECT_FALSE(centre.TransferToEntry(none, call, true, QPoint()));
    EXPECT_EQ(Dial.Popups, QStringList{"No contact information specified for Dora"});
    // A contact's menu has no voicemail item.
    EXPECT_TRUE(centre.TransferToEntry(two, call, false, QPoint()));
    EXPECT_EQ(Captions(centre.TransferMenu()).size(), 2);
}

TEST_F(DialCenterItems, EMailGoesToTheFirstAddressAnEntryHasAndOneMessageToSeveral)
{
    using P = std::vector<std::pair<QString, QString>>;
    const QString email1 = QStringLiteral("Email 1"), email2 = QStringLiteral("Email 2"),
                  sip = QStringLiteral("SIP Address");
    const struct
    {
        const char* Name;
        P Properties;
        const char* Address;
    } cases[] = {{"all three", {{email1, "a@x"}, {email2, "b@x"}, {sip, "c@x"}}, "a@x"},
                 {"the second", {{email2, "b@x"}, {sip, "c@x"}}, "b@x"},
                 {"the SIP address", {{sip, "c@x"}}, "c@x"},
                 {"none: the name without commas", {}, "Doe  John"}};
    std::vector<TAddressBookEntry*> entries;
    for (const auto& c : cases)
    {
        TAddressBookEntry* entry = Contact(QStringLiteral("Doe, John"), c.Properties);
        EXPECT_EQ(GetEntryEMailAddress(entry), QString::fromLatin1(c.Address)) << c.Name;
        entries.push_back(entry);
    }
    // This entry has a usable address but no parent book, so an empty result can only come from
    // the check that it lies inside the root book.
    TAddressBookEntry outside(nullptr);
    outside.SetPropertyText(email1, QStringLiteral("z@x"));
    EXPECT_EQ(GetEntryEMailAddress(&outside), QString()) << "only entries of the address book";

    // The first and third entries give "a@x" and "c@x". They end up in one URL joined by a comma,
    // so one message is opened and not two.
    const TAddressBookItemsList list(std::vector<TAddressBookEntry*>{entries[0], entries[2]});
    EXPECT_TRUE(SendEMailToItems(list));
    ASSERT_EQ(Dial.Urls.size(), 1u);
    EXPECT_EQ(Dial.Urls[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(Dial.Urls[0].path(), QStringLiteral("a@x,c@x"));
}

TEST_F(DialCenterItems, ChatAndInstantMessagesNeedTheConnectionAndEveryEntry)
{
    TAddressBookEntry* bob = User(21, "Bob", "221");
    TAddressBookEntry* contact = Contact(QStringLiteral("Fred"), {{QStringLiteral("Home Phone"), "558"}});
    EXPECT_TRUE(CanChatWithItem(bob));
    // The contact is refused although the connection and the profile allow chats, so the answer
    // comes from the item itself.
    EXPECT_FALSE(CanChatWithItem(contact));
    EXPECT_FALSE(CanChatWithItem(nullptr));
    const TAddressBookItemsList users(bob), mixed(std::vector<TAddressBookEntry*>{bob, contact}), empty;
    EXPECT_TRUE(CanSendIMToItems(&users));
    EXPECT_FALSE(CanSendIMToItems(&mixed)) << "every entry must take one";
    // An empty list must not pass merely because no entry in it objects.
    EXPECT_FALSE(CanSendIMToItems(&empty));
    // The connection is closed in the middle of the test, with the same items as before. Bob
    // passed above, so the refusals that follow are due to the connection alone.
    TClientConnection::Instance().Close();
    EXPECT_FALSE(CanChatWithItem(bob));
    EXPECT_FALSE(CanSendIMToItem(bob));
    EXPECT_FALSE(CanSendIMToItems(&users));
}

TEST_F(DialCenterItems, AnInstantMessageToABookOpensOneWindowTitledWithItsName)
{
    TGenericAddressBook* team = AddressBook::Instance().AddSubBook();
    team->SetCaption(QStringLiteral("Team"));
    TAddressBookEntry* bob = User(21, "Bob", "221");
    TAddressBookEntry* cleo = User(22, "Cleo", "222");
    // Bob and Cleo are placed in the Team book beside their directory entries, so that the book
    // itself can be used as the target of a message.
    ASSERT_TRUE(CopyItemsToBook(*team, {bob, cleo}, false));
    ASSERT_EQ(team->GetEntryCount(), 2);
    TIMChat& engine = TDialCenter::Instance().IMChat();

    const TAddressBookItemsList book(team);
    EXPECT_EQ(book.Caption(), QStringLiteral("Team"));
    // Dropping the book opens one window for both parties. Its title comes from the caption that
    // the list took over from the book.
    EXPECT_TRUE(DropIM(book));
    ASSERT_EQ(engine.IMWindows().size(), 1);
    EXPECT_TRUE(engine.IMWindows()[0]->windowTitle().contains(QStringLiteral("Team")))
        << engine.IMWindows()[0]->windowTitle().toStdString();
    // The same parties again: the same window. A plain book takes no
    // instant message of its own (a buddy group does).
    const TAddressBookItemsList both(std::vector<TAddressBookEntry*>{cleo, bob});
    // The same two people in the other order, taken from their directory entries and not through
    // the book. The window is found by its parties, so neither order nor origin opens a second
    // one.
    EXPECT_TRUE(TDialCenter::Instance().SendIMToItems(both));
    EXPECT_EQ(engine.IMWindows().size(), 1);
    EXPECT_FALSE(TDialCenter::Instance().SendIMToItem(team));
    // One entry: a window of its own.
    EXPECT_TRUE(TDialCenter::Instance().SendIMToItem(bob));
    // Bob alone is a different set of parties from Bob and Cleo, so he gets a second window.
    EXPECT_EQ(engine.IMWindows().size(), 2);
}

TEST_F(DialCenterItems, AVoiceMailToItemsOpensTheRecorderForTheirSystemEntities)
{
    TItemsVoicemail voicemail;
    // The previous services are kept because the replacement is a local object and must no longer
    // be installed when the test ends.
    IVoicemailServices* previous = SetVoicemailServices(&voicemail);
    Directory.VoiceMail = true;
    TAddressBookEntry* contact = Contact(QStringLiteral("Gus"), {{QStringLiteral("Home Phone"), "559"}});
    TAddressBookEntry* bob = User(21, "Bob", "221");
    TDialCenter& centre = TDialCenter::Instance();
    EXPECT_TRUE(centre.CanSendVoiceMailToItem(GetNullGroupId(), bob));
    // The centre and the directory both say yes here, so the contact is refused for having no
    // system entity to send to.
    EXPECT_FALSE(centre.CanSendVoiceMailToItem(GetNullGroupId(), contact));
    const TAddressBookItemsList list(std::vector<TAddressBookEntry*>{contact, bob});
    // A list that mixes both kinds is still accepted: the contact is left out and the message is
    // composed for the rest.
    EXPECT_TRUE(DropVoiceMail(list, GetNullGroupId()));
    ASSERT_EQ(voicemail.Composed.size(), 1u);
    // Two entries went in and one recipient comes out, which the entity comparison below
    // identifies as Bob.
    ASSERT_EQ(voicemail.Composed[0].size(), 1);
    EXPECT_TRUE(SameEntity(voicemail.Composed[0][0], bob->Entity()));
    SetVoicemailServices(previous);
}

} // namespace DialCenterItemsTests
