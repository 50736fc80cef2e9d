/*
 * Runs TUserLocation against a fake PBX that hands out a numbered list in pages and a scripted
 * user interface that answers boxes and dialogs from queues. The fixture connects and logs in
 * through the fakes, so requests take the way through TClientConnection. Tests set the size of the
 * list and the queued reasons, call one method, and then check its result together with the
 * recorded requests, texts and log-outs. Sections within a test share one TUserLocation, so its
 * current location and the stored preferences carry over from one to the next.
 */
#include "UserLocation.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"

#include "IPC_NotifyTypes.h"
#include "IPC_ResultWrappers.h"
#include "IPC_URMNotify.h"
#include "IPC_UserProfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>


namespace
{
// Uses the same numbering as the fake PBX: index 3 is DB_ID{1, 503}, the id of "Site 3". An index
// at or beyond the PBX's count gives an id that is not in its list.
TLocationId LocationId(int index)
{
    return IdOfDbId(DB_ID{1, 500 + index});
}

// A PBX holding locations 500, 501 ... ("Site 0", "Site 1" ...), handed out
// by "FromIndex" in pages; a queue of reasons to answer first (each with
// the page it would have sent); the requests in the order received.
class TPagedLocationsPbx final : public TClientInterfaceFake
{
public:
    int Locations = 0;
    // These are list indexes, not ids: {1} marks "Site 1".
    std::vector<int> Defaults;
    size_t PageSize = 16;
    std::deque<TURM_LocationReason> Reasons;
    std::vector<TLocationListRequest> Requests;
    TURM_LocationReason SetAnswer = LLR_Success;
    std::vector<DB_ID> SetRequests;

    void GetAvailableLocations(IPC_UI_UILib::t_TURMLocationList_res* r, const TLocationListRequest* request) override
    {
        Requests.push_back(*request);
        // A PBX that is not alive is how the tests produce STEP_FAILED instead of a refusal.
        r->alive = Alive;
        const int from = std::max(0, request->FromIndex);
        // Near the end the page shrinks: of 40 locations, a request from 32 gets min(16, 8) = 8.
        // Past the end the inner max keeps the count at 0 instead of letting it go negative.
        const int count = std::min<int>(static_cast<int>(PageSize), std::max(0, Locations - from));
        r->value.Reason = from + count >= Locations ? LLR_NoMoreLocations : LLR_Success;
        // A queued reason replaces only the reason; the items of the page are still sent, so a
        // test can show that the reader ignores them.
        if (!Reasons.empty())
        {
            r->value.Reason = Reasons.front();
            Reasons.pop_front();
        }
        if (count == 0)
            return;
        // XRPC memory, released by the caller's free.
        r->value.List.count = static_cast<ESL_UINT32>(count);
        r->value.List.items = static_cast<Location*>(UDLL_XRPC_MemAlloc(count * sizeof(Location)));
        for (int i = 0; i < count; ++i)
        {
            // The allocator returns raw memory, so each entry has to be constructed in place
            // before its members are assigned.
            Location& entry = *new (&r->value.List.items[i]) Location();
            entry.LocationID = DB_ID{1, 500 + from + i};
            const std::string name = "Site " + std::to_string(from + i);
            // The extra byte is for the terminator, which the copy below takes along.
            entry.LocationName = static_cast<char*>(UDLL_XRPC_MemAlloc(name.size() + 1));
            std::memcpy(entry.LocationName, name.c_str(), name.size() + 1);
            std::strncpy(entry.TimeZoneId, "Europe/Berlin", sizeof(entry.TimeZoneId));
            entry.IsDefault = std::find(Defaults.begin(), Defaults.end(), from + i) != Defaults.end();
        }
    }
    // The request is recorded before the answer is given, so refused attempts show up in
    // SetRequests as well.
    void SetUserLocation(IPC_UI_UILib::t_TURM_LocationReason_res* r, const DB_ID* id) override
    {
        SetRequests.push_back(*id);
        r->alive = Alive;
        r->value = SetAnswer;
    }
};

// Answers the boxes from a script (OK when it runs out) and records them.
class TScriptedUI final : public ClientCore::ILocationUserInterface
{
public:
    std::deque<int> Answers;
    // A negative index leaves the proposed location as it came in.
    std::deque<std::pair<TStepResult, int>> Choices; // result, location index
    std::vector<QString> Texts;
    int Logouts = 0;
    int Dialogs = 0;

    // Called after the text is recorded and before the answer is taken, so a test can change the
    // PBX's behaviour in the middle of a single call.
    std::function<void(const QString&)> OnInform;

    int Inform(const QString& text, bool) override
    {
        Texts.push_back(text);
        if (OnInform)
            OnInform(text);
        if (Answers.empty())
            return mrOk;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    TStepResult ChooseLocation(TLocationId& location) override
    {
        ++Dialogs;
        // Without a scripted choice the dialog accepts the proposal unchanged.
        if (Choices.empty())
            return STEP_DONE;
        const auto [result, index] = Choices.front();
        Choices.pop_front();
        if (index >= 0)
            location = LocationId(index);
        return result;
    }
    void Logout() override { ++Logouts; }
};

// The order of the members matters: FScope refers to FLibrary, and FLocation holds pointers to
// FPreferences and FUI. Being declared later, each is destroyed before what it refers to.
class TUserLocationTest : public ::testing::Test
{
protected:
    // The singleton registry and the fake library have to be in place before the connection is
    // first used, and the stub before Open and Login talk to it. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousLibrary = SetConnectionLibrary(&FConnectionLibrary);
        TClientConnection& connection = TClientConnection::Instance();
        connection.SetInterfaceStub(&FPbx);
        int32_t code = 1;
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
        FLocation.SetPreferences(&FPreferences);
        FLocation.SetUserInterface(&FUI);
    }
    // Undoes SetUp in reverse: the connection is closed while the stub is still installed, and the
    // earlier library returns only after the singletons are gone.
    void TearDown() override
    {
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
        SetConnectionLibrary(FPreviousLibrary);
    }
    // OnLocationNotification decides by the body's class and the type alone, so the kind given
    // here has no influence on the result.
    IPC_Client2UI::CLNT_UI_Notification Notice(TChangeLocationType type)
    {
        IPC_Client2UI::CLNT_UI_Notification notification{};
        notification.kind = static_cast<ClientEntityKind>(1);
        notification.Body._Class = NTC_ChangeLocation;
        notification.Body.ChangeLocation().Type = type;
        return notification;
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    IConnectionLibrary* FPreviousLibrary = nullptr;
    TPagedLocationsPbx FPbx;
    TScriptedUI FUI;
    TUserPreferences FPreferences;
    ClientCore::TUserLocation FLocation;
};
} // namespace

TEST_F(TUserLocationTest, FortyLocationsComeInPagesOfSixteenSixteenAndEight)
{
    FPbx.Locations = 40;
    ASSERT_EQ(FLocation.LoadLocations(), STEP_DONE);
    ASSERT_EQ(FLocation.Count(), 40);
    // 40 = 16 + 16 + 8, and the third page already carries LLR_NoMoreLocations, so no fourth
    // request follows.
    ASSERT_EQ(FPbx.Requests.size(), 3u);
    EXPECT_EQ(FPbx.Requests[0].FromIndex, 0);
    EXPECT_TRUE(IsNullId(IdOfDbId(FPbx.Requests[0].LastLocationID)));
    EXPECT_EQ(FPbx.Requests[1].FromIndex, 16);
    EXPECT_TRUE(SameId(IdOfDbId(FPbx.Requests[1].LastLocationID), LocationId(15)));
    EXPECT_EQ(FPbx.Requests[2].FromIndex, 32);
    EXPECT_EQ(FLocation.GetLocation(39).Name, QStringLiteral("Site 39"));
    EXPECT_EQ(FLocation.GetLocation(0).TimeZoneId, QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(FLocation.LocationIdByName(QStringLiteral("Site 7")).Hi, 507);
    // A different case is a different name.
    EXPECT_TRUE(IsNullId(FLocation.LocationIdByName(QStringLiteral("site 7"))));
    EXPECT_EQ(FLocation.LocationDisplayName(LocationId(3)), QStringLiteral("Site 3"));
    EXPECT_EQ(FLocation.LocationDisplayName(LocationId(90)), QStringLiteral("<Unknown location>"));
}

TEST_F(TUserLocationTest, ReasonsOfThePbxRestartEndOrFailTheReading)
{
    struct TCase
    {
        const char* Name;
        std::deque<TURM_LocationReason> Reasons;
        TStepResult Result;
        size_t Requests;
        int Count;
    };
    // A clean reading of 40 locations takes three requests, which come on top of the queued
    // answers. "restart" spends 2 and then 3, making 5; five restarts spend 5 and then 3, making
    // 8. In the unknown-reason case the first page is not kept and the index stays 0, so 1 + 3 =
    // 4.
    const TCase cases[] = {
        // An inconsistent second page starts again from index 0.
        {"restart", {LLR_Success, LLR_InconsistentList}, STEP_DONE, 5, 40},
        {"invalid location restarts too", {LLR_InvalidLocation}, STEP_DONE, 4, 40},
        {"five restarts are allowed", std::deque<TURM_LocationReason>(5, LLR_InconsistentList), STEP_DONE, 8, 40},
        {"the sixth gives up", std::deque<TURM_LocationReason>(6, LLR_InconsistentList), STEP_CANCELLED, 6, 0},
        {"failed", {LLR_Success, LLR_Failed}, STEP_CANCELLED, 2, 0},
        {"invalid user", {LLR_InvalidUser}, STEP_CANCELLED, 1, 0},
        {"an unknown reason repeats the request", {static_cast<TURM_LocationReason>(9)}, STEP_DONE, 4, 40},
        // 100 answers without an end: the 101st request gives up.
        {"a hundred requests", std::deque<TURM_LocationReason>(101, static_cast<TURM_LocationReason>(9)),
         STEP_CANCELLED, 101, 0},
    };
    // The same object is used for all cases, which also shows that a reading does not depend on
    // what the one before it left behind.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        FPbx.Locations = 40;
        FPbx.Requests.clear();
        FPbx.Reasons = c.Reasons;
        EXPECT_EQ(FLocation.LoadLocations(), c.Result);
        EXPECT_EQ(FPbx.Requests.size(), c.Requests);
        EXPECT_EQ(FLocation.Count(), c.Count);
    }
    // After a restart the first request again starts at 0 with the null id.
    FPbx.Requests.clear();
    FPbx.Reasons = {LLR_Success, LLR_InconsistentList};
    ASSERT_EQ(FLocation.LoadLocations(), STEP_DONE);
    // Requests 0 and 1 used up the two queued reasons, so request 2 is the first one of the new
    // reading.
    EXPECT_EQ(FPbx.Requests[2].FromIndex, 0);
    EXPECT_TRUE(IsNullId(IdOfDbId(FPbx.Requests[2].LastLocationID)));

    // A success without items ends the reading with what is held.
    FPbx.Requests.clear();
    FPbx.Locations = 16;
    // Sixteen locations would normally end with the first page. The queued LLR_Success forces a
    // second request from index 16, which comes back without items.
    FPbx.Reasons = {LLR_Success, LLR_Success};
    EXPECT_EQ(FLocation.LoadLocations(), STEP_DONE);
    EXPECT_EQ(FPbx.Requests.size(), 2u);
    EXPECT_EQ(FLocation.Count(), 16);

    FPbx.Alive = false;
    EXPECT_EQ(FLocation.LoadLocations(), STEP_FAILED);
}

TEST_F(TUserLocationTest, TheLogOnProposalAndTheDefaultLocation)
{
    // One location is the default, marked or not.
    FPbx.Locations = 1;
    TLocationId id;
    ASSERT_EQ(FLocation.GetLocationForLogon(id), STEP_DONE);
    EXPECT_TRUE(SameId(id, LocationId(0)));
    // Two unmarked and no stored choice: the null id.
    FPbx.Locations = 2;
    // No location was set so far, so the proposal depends on the default alone.
    ASSERT_EQ(FLocation.GetLocationForLogon(id), STEP_DONE);
    EXPECT_TRUE(IsNullId(id));
    FPbx.Defaults = {1};
    ASSERT_EQ(FLocation.GetLocationForLogon(id), STEP_DONE);
    EXPECT_TRUE(SameId(id, LocationId(1)));

    // The stored name wins with "UseDefaultOnLogon"; a vanished one gives
    // the default.
    FPbx.Locations = 3;
    FPreferences.DefaultUserMode().UseDefaultOnLogon = true;
    FPreferences.DefaultUserMode().Location = QStringLiteral("Site 2");
    ASSERT_EQ(FLocation.GetLocationForLogon(id), STEP_DONE);
    EXPECT_TRUE(SameId(id, LocationId(2)));
    FPreferences.DefaultUserMode().Location = QStringLiteral("Gone");
    ASSERT_EQ(FLocation.GetLocationForLogon(id), STEP_DONE);
    EXPECT_TRUE(SameId(id, LocationId(1)));

    // Setting one sends it and stores its name; an unknown id is refused.
    ASSERT_EQ(FLocation.SetLocation(LocationId(0)), STEP_DONE);
    EXPECT_EQ(FPreferences.DefaultUserMode().Location, QStringLiteral("Site 0"));
    // The location that was set goes before "Site 1", which is marked as default.
    EXPECT_TRUE(SameId(FLocation.CurrentOrDefaultLocation(), LocationId(0)));
    // This id is not in the loaded list, so the refusal comes before anything is sent to the PBX.
    EXPECT_EQ(FLocation.SetLocation(LocationId(50)), STEP_CANCELLED);
    FPbx.SetAnswer = LLR_Failed;
    EXPECT_EQ(FLocation.SetLocation(LocationId(2)), STEP_CANCELLED);
    // The PBX's refusal of "Site 2" left the stored name alone.
    EXPECT_EQ(FPreferences.DefaultUserMode().Location, QStringLiteral("Site 0"));

    // No locations at all.
    FPbx.Locations = 0;
    // The reading itself succeeds with an empty list; LoadLocationsWithMessages makes it a
    // cancelled step with its own text.
    EXPECT_EQ(FLocation.GetLocationForLogon(id), STEP_CANCELLED);
    EXPECT_EQ(FUI.Texts.back(),
              QStringLiteral("There are no available locations. Please contact your System Administrator."));
    FPbx.Reasons = {LLR_Failed};
    EXPECT_EQ(FLocation.LoadLocationsWithMessages(), STEP_CANCELLED);
    EXPECT_EQ(FUI.Texts.back(), QStringLiteral("Unable to retrieve locations."));
}

TEST_F(TUserLocationTest, ADeletedLocationIsChosenAnewOrTheUserLogsOut)
{
    FPbx.Locations = 3;
    ASSERT_EQ(FLocation.LoadLocations(), STEP_DONE);
    ASSERT_EQ(FLocation.SetLocation(LocationId(1)), STEP_DONE);
    // Drops the request made by the preparation, so that the count below covers only what the
    // notice causes.
    FPbx.SetRequests.clear();

    // Another change of location is not this notice.
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_UserLocationChanged)), STEP_DONE);
    EXPECT_TRUE(FUI.Texts.empty());

    // Confirm, choose, sent.
    FUI.Choices = {{STEP_DONE, 2}};
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_LocationDeleted)), STEP_DONE);
    ASSERT_EQ(FUI.Texts.size(), 1u);
    // The fake still lists "Site 1", but the name in the text is looked up before the list is read
    // again in any case.
    EXPECT_EQ(FUI.Texts[0], QStringLiteral("Your current location Site 1 has been deleted by Administrator. Please "
                                           "select your location again."));
    ASSERT_EQ(FPbx.SetRequests.size(), 1u);
    // Index 2 stands for database number 502.
    EXPECT_EQ(FPbx.SetRequests[0].dbID, 502);
    EXPECT_EQ(FUI.Logouts, 0);

    // A refused location offers the retry; the second try goes through.
    FUI.Texts.clear();
    FPbx.SetAnswer = LLR_InvalidLocation;
    // The first choice is refused, which brings up the failure box. The hook then lets the PBX
    // accept, so the second choice goes through within the same call.
    FUI.OnInform = [this](const QString& text) {
        if (text.startsWith(QStringLiteral("Failed to send")))
            FPbx.SetAnswer = LLR_Success;
    };
    FUI.Choices = {{STEP_DONE, 0}, {STEP_DONE, 1}};
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_LocationDeleted)), STEP_DONE);
    // Without this the next section's failure box would switch the PBX back to accepting.
    FUI.OnInform = nullptr;
    ASSERT_EQ(FUI.Texts.size(), 2u);
    EXPECT_EQ(FUI.Texts[1], QStringLiteral("Failed to send location information. Please try again."));
    // The count runs through the whole test: one dialog from the section before and two from this
    // one.
    EXPECT_EQ(FUI.Dialogs, 3);
    EXPECT_TRUE(SameId(FLocation.CurrentLocation(), LocationId(1)));

    // Declining the retry ends with 2 and no log-out.
    FPbx.SetAnswer = LLR_InvalidLocation;
    // The first answer confirms the notice, the second declines the retry.
    FUI.Answers = {mrOk, mrCancel};
    FUI.Choices = {{STEP_DONE, 0}};
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_LocationDeleted)), STEP_FAILED);
    EXPECT_EQ(FUI.Logouts, 0);

    // Cancelling the dialog logs out.
    FUI.Answers = {mrOk};
    // The -1 leaves the proposal alone; the cancelled result is what leads to the log-out.
    FUI.Choices = {{STEP_CANCELLED, -1}};
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_LocationDeleted)), STEP_CANCELLED);
    EXPECT_EQ(FUI.Logouts, 1);

    // Not confirming the notice does nothing more.
    const int dialogs = FUI.Dialogs;
    FUI.Answers = {mrCancel};
    EXPECT_EQ(FLocation.OnLocationNotification(Notice(NT_LocationDeleted)), STEP_DONE);
    EXPECT_EQ(FUI.Dialogs, dialogs);
    EXPECT_EQ(FUI.Logouts, 1);
}
