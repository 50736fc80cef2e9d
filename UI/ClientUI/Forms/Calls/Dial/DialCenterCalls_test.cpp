// The dial centre's calls, conferences, history and e-mail over a fake
// phone stub and surroundings of the test's own.

#include "DialCenter.h"

#include "testing/SessionTestSupport.h"

#include "AssertionFailed.h"
#include "MRUList.h"
#include "SettingsContainer.h"
#include "qvplatform/win_registry.h"

#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <set>

namespace
{
// Both call methods note the request before they look at Refused, so a refused address still
// appears in Requests. A test chooses the refusals by filling Refused, and an address not in it is
// accepted.
class TRecordingPhoneStub final : public IPhoneStub
{
public:
    // False by default, so a test that leaves it alone sees the dial centre work through MakeCall,
    // without handles.
    bool Conference = false;
    std::set<QString> Refused;
    // "call <address> <kind>", "party <address> <kind> <handle>".
    QStringList Requests;
    // One entry for each "party" request, in the same order and for refused parties too, so
    // Handles[1] belongs to the second address called.
    std::vector<TGUID> Handles;

    bool CanConference() const override { return Conference; }
    bool MakeCall(const QString& address, const TGroupId&, uint8_t kind) override
    {
        // The kind is formatted as a number, not as a character, so a plain call of kind 0 reads
        // "call 1010 0".
        Requests << QStringLiteral("call %1 %2").arg(address).arg(kind);
        return Refused.count(address) == 0;
    }
    bool MakeConferenceCall(const QString& address, const TGroupId&, uint8_t kind, const TGUID& handle) override
    {
        Requests << QStringLiteral("party %1 %2").arg(address).arg(kind);
        Handles.push_back(handle);
        return Refused.count(address) == 0;
    }
};

// Answers the dial centre's questions from plain fields that a test sets, and collects what the
// centre would have shown, closed or opened. Nothing here reaches a real phone, popup or mail
// program.
class TFakeDialCenterEnvironment final : public IDialCenterEnvironment
{
public:
    // Serves both kinds of popup. A start-conference popup comes without a sound, so its record
    // carries PopupSoundNone.
    struct TPopup
    {
        QString Key;
        QString Text;
        int Sound = 0;
        int Kind = 0;
    };
    TRecordingPhoneStub Stub;
    // Not owned: it points at the fixture's list, which must outlive the time this environment is
    // installed.
    TSessionList* List = nullptr;
    bool Active = true;
    QStringList Prompts;
    std::vector<TPopup> Popups;
    std::vector<TPopup> ConferencePopups;
    std::vector<QUrl> Urls;
    std::unique_ptr<TAbstractStorage> Storage;

    TFakeDialCenterEnvironment()
    {
        // A fresh UUID names the registry key, so a history saved by one test or by a parallel run
        // is never read by another. The Id128 form has neither braces nor dashes.
        Storage = CreateRegistryStorage(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\Dial%1\\")
                                                               .arg(QUuid::createUuid().toString(QUuid::Id128)));
    }
    IPhoneStub& CurrentPhoneStub() override { return Stub; }
    TSessionList* Sessions() override { return List; }
    bool IsBoundDeviceActive() override { return Active; }
    void ShowBindPrompt(const QString& text) override { Prompts << text; }
    TGroupId ActiveGroupId() override { return TGroupId(); }
    bool OperatorOrAgentMode() override { return false; }
    void ShowPopup(const QString& key, const QString& text, int soundKind, int sessionKind) override
    {
        Popups.push_back({key, text, soundKind, sessionKind});
    }
    void ShowStartConferencePopup(const QString& key, const QString& text, uint8_t sessionKind) override
    {
        ConferencePopups.push_back({key, text, PopupSoundNone, sessionKind});
    }
    void ClosePopup(const QString& key) override { Closed << key; }
    QStringList Closed;
    TAbstractStorage* UserStorage() override { return Storage.get(); }
    bool OpenUrl(const QUrl& url) override
    {
        Urls.push_back(url);
        return true;
    }
};

// Expected alone after a refused call, and behind a prefix after a conference in which no party
// could be called.
const QString NoVoice = QStringLiteral("Unable to establish voice connection");

class DialCenterCalls : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        List = std::make_unique<TSessionList>();
        Dial.List = List.get();
        // The list is set before the environment is installed, so the centre cannot ask for
        // sessions and get null in between. The call hands back the environment it replaces, which
        // TearDown needs.
        FPrevious = SetDialCenterEnvironment(&Dial);
    }
    void TearDown() override
    {
        // The old environment goes back before the list is freed. In the other order the centre
        // could still reach the destroyed list through Dial.List.
        SetDialCenterEnvironment(FPrevious);
        List.reset();
        TSessionTestBase::TearDown();
    }
    static TDialCenter& Centre() { return TDialCenter::Instance(); }

    TFakeDialCenterEnvironment Dial;
    std::unique_ptr<TSessionList> List;

private:
    IDialCenterEnvironment* FPrevious = nullptr;
};
} // namespace

TEST_F(DialCenterCalls, ACallWhileTheBoundDeviceIsInactiveShowsTheBindPromptAndAddsNothing)
{
    Dial.Active = false;
    EXPECT_FALSE(Centre().CallAddress(QStringLiteral("300")));
    EXPECT_EQ(Dial.Prompts, QStringList{QStringLiteral("Before making a call, you must first bind to a device")});
    EXPECT_TRUE(Dial.Stub.Requests.isEmpty());
    EXPECT_TRUE(Dial.Popups.empty()) << "no failure popup beside the prompt";
    EXPECT_EQ(Centre().DialHistory().Count(), 0);
    // A conference passes the same device check as a single call, so it is refused too and the
    // prompt count rises from 1 to 2.
    EXPECT_FALSE(Centre().StartConference({QStringLiteral("1"), QStringLiteral("2")}, skVoice));
    EXPECT_EQ(Dial.Prompts.size(), 2);
}

TEST_F(DialCenterCalls, ASuccessfulCallLeadsTheHistoryOfAtMost64AndARefusalShowsItsPopup)
{
    // Calls go to 1000 up to 1069. With 64 kept, 1006 is the oldest left and 1005 the last one
    // pushed out, so checking 1005 catches a limit that is one too high.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(Centre().CallAddress(QString::number(1000 + i)));
    EXPECT_EQ(Centre().DialHistory().Count(), TDialCenter::DialHistoryCount);
    EXPECT_EQ(Centre().DialHistory().First(), QStringLiteral("1069"));
    EXPECT_EQ(Centre().DialHistory().IndexOf(QStringLiteral("1005")), -1) << "the oldest went";
    // Called again, an address moves to the front.
    ASSERT_TRUE(Centre().CallAddress(QStringLiteral("1010")));
    // 1010 was still in the history, so calling it again moves the entry instead of adding one,
    // and the count stays at the limit.
    EXPECT_EQ(Centre().DialHistory().First(), QStringLiteral("1010"));
    EXPECT_EQ(Centre().DialHistory().Count(), TDialCenter::DialHistoryCount);
    EXPECT_EQ(Dial.Stub.Requests.last(), QStringLiteral("call 1010 0"));

    Dial.Stub.Refused = {QStringLiteral("666")};
    EXPECT_FALSE(Centre().CallAddress(QStringLiteral("666")));
    // An address enters the history only when the stub accepts the call, so a mistyped number does
    // not push out a useful one.
    EXPECT_EQ(Centre().DialHistory().IndexOf(QStringLiteral("666")), -1);
    ASSERT_EQ(Dial.Popups.size(), 1u);
    EXPECT_EQ(Dial.Popups[0].Text, NoVoice);
    // The popup is compared with the key the centre itself reports, so the test does not depend on
    // how that key is built.
    EXPECT_EQ(Dial.Popups[0].Key, Centre().CallPopupKey());
    EXPECT_EQ(Dial.Popups[0].Sound, PopupSoundFailure);
    EXPECT_EQ(Dial.Popups[0].Kind, skVoice);
    EXPECT_THROW(Centre().ReportResult(true, QStringLiteral("1"), 2), EAssertionFailed);

    // A call with a handle needs a stub that conferences.
    TGUID handle;
    ASSERT_TRUE(NewGuid(handle));
    // The stub cannot conference yet, so the request fails. The same arguments succeed once
    // Conference is set, and the call then goes out through MakeConferenceCall, as "party" shows.
    EXPECT_FALSE(Centre().CallbackCallWithHandle(QStringLiteral("400"), TGroupId(), handle));
    Dial.Stub.Conference = true;
    EXPECT_TRUE(Centre().CallbackCallWithHandle(QStringLiteral("400"), TGroupId(), handle));
    EXPECT_EQ(Dial.Stub.Requests.last(), QStringLiteral("party 400 2"));
}

TEST_F(DialCenterCalls, TheHistoryIsSavedAndLoadedUnderDialHistory)
{
    // Each Add puts its number in front, so the saved order is 303, 302, 301 and index 0 holds the
    // newest.
    for (const char* number : {"301", "302", "303"})
        Centre().DialHistory().Add(QString::fromLatin1(number));
    Centre().Save();
    Dial.Storage->SetSection(QStringLiteral("DialHistory"));
    // The default of -1 tells a missing value apart from a stored count of 0.
    EXPECT_EQ(Dial.Storage->ReadInteger(QStringLiteral("DialHistoryCount"), -1), 3);
    EXPECT_EQ(Dial.Storage->ReadString(QStringLiteral("DialHistory0"), QString()), QStringLiteral("303"));
    // The history is given different content before loading. If Load added to the list instead of
    // replacing it, 999 would still be there.
    Centre().DialHistory().Clear();
    Centre().DialHistory().Add(QStringLiteral("999"));
    Centre().Load();
    EXPECT_EQ(Centre().DialHistory().Strings(),
              (QStringList{QStringLiteral("303"), QStringLiteral("302"), QStringLiteral("301")}));
}

TEST_F(DialCenterCalls, AConferenceOnTheDeskPhoneCallsEveryPartyWithAHandleThatWaitsFailedOrNot)
{
    Dial.Stub.Conference = true;
    Dial.Stub.Refused = {QStringLiteral("302")};
    // One refusal among three does not fail the conference: the remaining parties are still called
    // after 302 is turned down, and the result is true.
    EXPECT_TRUE(Centre().StartConference({QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("303")},
                                         skVoice));
    EXPECT_EQ(Dial.Stub.Requests, (QStringList{QStringLiteral("party 301 1"), QStringLiteral("party 302 1"),
                                               QStringLiteral("party 303 1")}));
    ASSERT_EQ(Dial.Stub.Handles.size(), 3u);
    TConferenceWaitingList& waiting = List->ConferenceWaitingList();
    TGUID first;
    // The waiting list leads from a party's handle to its conference. The first party's conference
    // is the reference that the loop compares the others with, including the refused 302.
    ASSERT_TRUE(waiting.FindConference(Dial.Stub.Handles[0], first));
    for (const TGUID& handle : Dial.Stub.Handles)
    {
        TGUID conference;
        ASSERT_TRUE(waiting.FindConference(handle, conference)) << "the party does not wait";
        EXPECT_TRUE(SameGuid(conference, first)) << "one conference for all parties";
    }
    // Parties share the conference but not the handle, because the handle is what tells one
    // party's call from another's.
    EXPECT_FALSE(SameGuid(Dial.Stub.Handles[0], Dial.Stub.Handles[1]));
    EXPECT_TRUE(Dial.Popups.empty());
    EXPECT_FALSE(Centre().StartConference({QStringLiteral("301")}, skChat)) << "only voice conferences";
}

TEST_F(DialCenterCalls, AConferenceOnAStubWithoutHandlesMakesPlainCallsAndAsksForTheConferenceButton)
{
    EXPECT_TRUE(Centre().StartConference({QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("303")},
                                         skVoice));
    EXPECT_EQ(Dial.Stub.Requests, (QStringList{QStringLiteral("call 301 1"), QStringLiteral("call 302 1"),
                                               QStringLiteral("call 303 1")}));
    // Plain calls carry no handle by which a session could be matched later, so nothing is put in
    // the waiting list.
    EXPECT_EQ(List->ConferenceWaitingList().GetCount(), 0);
    ASSERT_EQ(Dial.Popups.size(), 1u);
    EXPECT_EQ(Dial.Popups[0].Text,
              QStringLiteral("Press 'Conference' button on the bound phone to start the conference"));
    EXPECT_EQ(Dial.Popups[0].Sound, PopupSoundNone);

    // Nobody answers the request.
    Dial.Popups.clear();
    Dial.Stub.Refused = {QStringLiteral("301"), QStringLiteral("302")};
    // With both parties refused the conference fails as a whole, and the two refusals give one
    // popup, not one each.
    EXPECT_FALSE(Centre().StartConference({QStringLiteral("301"), QStringLiteral("302")}, skVoice));
    ASSERT_EQ(Dial.Popups.size(), 1u);
    EXPECT_EQ(Dial.Popups[0].Text, QStringLiteral("Request for conference failed: ") + NoVoice);
    EXPECT_EQ(Dial.Popups[0].Sound, PopupSoundFailure);
}

TEST_F(DialCenterCalls, TheStartConferencePromptWaitsForThePartiesStillBeingCalled)
{
    TGUID conference;
    ASSERT_TRUE(NewGuid(conference));
    // The popup's key is the conference GUID as text. StartConferencePopupTick gets only this key,
    // so it has to find the conference from it.
    ShowStartConferencePopup(conference, skVoice);
    ASSERT_EQ(Dial.ConferencePopups.size(), 1u);
    EXPECT_EQ(Dial.ConferencePopups[0].Key, GuidToStr(conference));

    TVoiceSession* first = List->AddVoiceSession(0, NewLegSessionAddr(MakeLegId(1, 1)), Guid(1), 0, TGroupId(),
                                                 MakeLogAddr(QString(), QStringLiteral("301"), QString()), TQVEntity());
    TVoiceSession* second = List->AddVoiceSession(0, NewLegSessionAddr(MakeLegId(2, 1)), Guid(2), 0, TGroupId(),
                                                  MakeLogAddr(QString(), QStringLiteral("302"), QString()), TQVEntity());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Setting the same conference GUID on both sessions is what makes them count as its parties.
    // They are added as ordinary separate calls.
    first->SetConferenceGuid(conference);
    second->SetConferenceGuid(conference);
    // LS_ORG_ALERTED counts as still being called and LS_ACTIVE does not, so the count runs from 2
    // over 1 to 0 as the parties answer.
    first->SetLegState(LS_ORG_ALERTED);
    second->SetLegState(LS_ORG_ALERTED);
    const QString key = GuidToStr(conference);
    EXPECT_EQ(ConferencePartiesBeingCalled(*List, conference), 2);
    EXPECT_FALSE(StartConferencePopupTick(key));
    first->SetLegState(LS_ACTIVE);
    EXPECT_EQ(ConferencePartiesBeingCalled(*List, conference), 1);
    EXPECT_FALSE(StartConferencePopupTick(key)) << "a party is still being called";
    EXPECT_TRUE(Dial.Closed.isEmpty());
    // The last party answers: the next tick closes the prompt.
    second->SetLegState(LS_ACTIVE);
    EXPECT_EQ(ConferencePartiesBeingCalled(*List, conference), 0);
    // True tells the caller that the prompt was closed by this tick. Before that, each tick
    // returns false and closes nothing.
    EXPECT_TRUE(StartConferencePopupTick(key));
    EXPECT_EQ(Dial.Closed, QStringList{key});
    // A key that is no GUID is answered with false instead of an error.
    EXPECT_FALSE(StartConferencePopupTick(QStringLiteral("no conference")));
    TGUID other;
    ASSERT_TRUE(NewGuid(other));
    EXPECT_EQ(ConferencePartiesBeingCalled(*List, other), 0);
}

TEST_F(DialCenterCalls, AnEMailAddressReachesTheMailProgramPercentEncodedAsOneMailtoUrl)
{
    // The text holds characters with a meaning of their own in a URL or on a command line: a raw
    // "#" would start a fragment, and a blank or quote could split the argument. "&cc=" looks like
    // a further mail field.
    const QString hostile = QStringLiteral("bob smith@example.org\"; rm -rf ~ #&cc=eve@x.org");
    EXPECT_TRUE(Centre().SendEMail(hostile));
    EXPECT_TRUE(Centre().SendEMail(QString()));
    ASSERT_EQ(Dial.Urls.size(), 2u);
    EXPECT_EQ(Dial.Urls[0].scheme(), QStringLiteral("mailto"));
    // Decoding gives the original text back, so the encoding neither dropped nor changed a
    // character.
    EXPECT_EQ(Dial.Urls[0].path(QUrl::FullyDecoded), hostile);
    const QByteArray encoded = Dial.Urls[0].toEncoded();
    EXPECT_EQ(encoded.indexOf(' '), -1) << encoded.constData();
    EXPECT_EQ(encoded.indexOf('"'), -1) << encoded.constData();
    EXPECT_EQ(encoded.indexOf('#'), -1) << encoded.constData();
    EXPECT_FALSE(Dial.Urls[0].hasQuery()) << "no field of the address becomes a header";
    // An empty address still opens a new message, just without a recipient.
    EXPECT_EQ(Dial.Urls[1].toEncoded(), QByteArray("mailto:"));
}
