/*
 * Tests TServices against a fake PBX and a counting address book, then the service type tests and
 * the phone number functions on their own. The fixture loads three services before each test and
 * puts its own address book in place of the global one until TearDown. Change notices are built
 * with TChanges and passed to OnServicesChanged; the notification recorder and the address book
 * then show what was sent on.
 */
#include "Services.h"

#include "AssertionFailed.h"
#include "testing/CallsTestSupport.h"
#include "INeighbourAddressBook.h"
#include "PhoneNumbers.h"

#include "IPC_ClientLists.h"

#include <gtest/gtest.h>

namespace
{
// Counts the services changes handed to the address book.
class TChangesAddressBook final : public IAddressBookServices
{
public:
    // Goes up by one for each ApplyServiceChanges call, whatever the notice holds. The other
    // overrides only satisfy the interface.
    int Changes = 0;
    void AfterSuccessLogin() override {}
    void SynchronousLoad() override {}
    void Save() override {}
    void Close() override {}
    void HandleAddressBookUpdate(const AddressBookUpdate&) override {}
    void HandleAddressBookListUpdate(const AddressBookListUpdate&) override {}
    void HandleSpeedDialUpdate(const SpeedDialUpdate&) override {}
    void ApplyServiceChanges(const TClient_ServicesChanged&) override { ++Changes; }
    bool LockAddressBook() override { return true; }
    void UnlockAddressBook() override {}
    bool FindEntryByEntity(const TQVEntity&, const IAddressBookEntry*&) override { return false; }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};

// One change of a services notice; the records stay with the test.
struct TChanges
{
    // Owns the records Record points to, so a TChanges must live until OnServicesChanged has
    // returned. In a copy, Record would still point into the original's Items.
    std::vector<TClient_ServiceChanged> Items;
    TClient_ServicesChanged Record{};
    void Add(TServiceChangeType type, const TServiceInfo& info)
    {
        TClient_ServiceChanged change{};
        change.Type = type;
        // OnServicesChanged reads a different part of the record for each type, so the info must
        // go into the matching one. A deletion carries nothing but the id.
        if (type == SCT_ServiceDeleted)
            change.ServiceID() = info.ServiceID;
        else if (type == SCT_ServiceAdded)
            change.NewServiceInfo() = info;
        else
            change.ServiceChangeInfo() = info;
        Items.push_back(change);
        // Count and pointer are set again after each push, because a growing vector may move its
        // storage and leave the earlier pointer dangling.
        Record.Services.count = static_cast<ESL_UINT32>(Items.size());
        Record.Services.items = Items.data();
    }
};

// The id of a service made by MakeService, as the lookups expect it: Lo is 1 and Hi is the
// service's number.
TGroupId Group(int id)
{
    TGroupId group;
    group.Lo = 1;
    group.Hi = id;
    return group;
}

class ServicesTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        // The previous book is kept for TearDown to put back. FBook dies with the fixture, so the
        // global pointer must not go on referring to it.
        FPreviousBook = SetAddressBookServices(&FBook);
        // Two park servers let the tests tell the first one from a later one. The hyphen in "7-00"
        // shows where an extension is normalised and where it is kept as written.
        FPbx.Services = {MakeService(401, "Operator", stOperator, "100"), MakeService(402, "Park", stParkServer, "7-00"),
                         MakeService(403, "Park two", stParkServer, "800")};
        // A fatal failure in SetUp keeps the test body from running against a list that was not
        // loaded.
        ASSERT_EQ(FServices.Load(), 0);
    }
    void TearDown() override
    {
        SetAddressBookServices(FPreviousBook);
        TCallsTestBase::TearDown();
    }
    // Declared before FServices, which holds a reference to it and so must be constructed after it
    // and destroyed before it.
    TFakeCallsPbx FPbx;
    TServices FServices{FPbx};
    TChangesAddressBook FBook;
    IAddressBookServices* FPreviousBook = nullptr;
    TNotificationRecorder FNotices;
};
} // namespace

TEST_F(ServicesTest, LoadKeepsThePbxOrderAndAFailedRequestLeavesTheListEmpty)
{
    ASSERT_EQ(FServices.GetCount(), 3);
    EXPECT_EQ(FServices.GetItem(0)->GetName(), QStringLiteral("Operator"));
    EXPECT_EQ(FServices.GetItem(2)->GetName(), QStringLiteral("Park two"));
    // The list still holds three services at this point, so the count of 0 below shows that a
    // failed Load drops the old entries.
    FPbx.Alive = false;
    EXPECT_EQ(FServices.Load(), 2);
    EXPECT_EQ(FServices.GetCount(), 0);
    EXPECT_EQ(FServices.GetServiceName(Group(401)), QStringLiteral("Unknown service"));
    // With no park server left the prefix is empty and the park id stands alone.
    EXPECT_EQ(FServices.ParkNumber(QStringLiteral("55")), QStringLiteral("55"));
}

TEST_F(ServicesTest, LookupsByIdExtensionAndName)
{
    EXPECT_EQ(FServices.IndexOfId(Group(402)), 1);
    EXPECT_EQ(FServices.IndexOfId(GetNullGroupId()), -1);
    EXPECT_EQ(FServices.FindById(Group(403)), FServices.GetItem(2));
    // The list writes the extension with a hyphen; asked without it.
    EXPECT_EQ(FServices.FindByExtension(QStringLiteral("700")), FServices.GetItem(1));
    // Normalised, "(1) 00" becomes "100", the operator's extension.
    EXPECT_EQ(FServices.FindByExtension(QStringLiteral("(1) 00")), FServices.GetItem(0));
    EXPECT_EQ(FServices.FindByExtension(QStringLiteral("900")), nullptr);
    EXPECT_EQ(FServices.FindByName(QStringLiteral("Park")), FServices.GetItem(1));
    EXPECT_EQ(FServices.FindByName(QStringLiteral("park")), nullptr);
    EXPECT_EQ(FServices.GetServiceName(Group(401)), QStringLiteral("Operator"));
    EXPECT_EQ(FServices.GetServiceName(GetNullGroupId()), QStringLiteral("Unknown service"));
}

TEST_F(ServicesTest, OfTwoParkServersTheFirstGivesTheParkNumber)
{
    // 402 comes before 403 in the list, so "7-00" is used and not "800"; the hyphen stays.
    EXPECT_EQ(FServices.ParkServerExtension(), QStringLiteral("7-00"));
    EXPECT_EQ(FServices.ParkNumber(QStringLiteral("12")), QStringLiteral("7-0012"));
    EXPECT_EQ(FServices.ExtensionOfType(stVM), QString());
}

// The cases share one list and depend on their order. Starting from 3 services, the new 404 makes
// 4, the change of the unlisted 405 makes 5, and deleting 402 brings the count back to 4.
// Announced is counted for each case alone, since the recorder is emptied before each.
TEST_F(ServicesTest, ChangesAnnounceOnlyRealChangesAndAlwaysReachTheAddressBook)
{
    struct TCase
    {
        const char* Name;
        TServiceChangeType Type;
        TServiceInfo Info;
        int Announced;
        int Count;
    };
    const TCase cases[] = {
        {"identical add", SCT_ServiceAdded, MakeService(401, "Operator", stOperator, "100"), 0, 3},
        {"add of a listed id updates it", SCT_ServiceAdded, MakeService(401, "Operators", stOperator, "100"), 1, 3},
        {"new service", SCT_ServiceAdded, MakeService(404, "Voice mail", stVM, "500"), 1, 4},
        {"delete of an unknown id", SCT_ServiceDeleted, MakeService(499, "", stVM, ""), 0, 4},
        {"change of an unknown id adds it", SCT_ServiceChanged, MakeService(405, "Hunt", stHuntGroup, "120"), 1, 5},
        {"delete", SCT_ServiceDeleted, MakeService(402, "", stVM, ""), 1, 4},
        {"change of the extension", SCT_ServiceChanged, MakeService(403, "Park two", stParkServer, "801"), 1, 4},
    };
    int books = 0;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        FNotices.Sent.clear();
        TChanges changes;
        changes.Add(c.Type, c.Info);
        FServices.OnServicesChanged(changes.Record);
        EXPECT_EQ(FNotices.Count(KM_SERVICES_CHANGED), c.Announced);
        // Goes up in every case, also in those with 0 announcements: the address book gets notices
        // that left the list unchanged.
        EXPECT_EQ(FBook.Changes, ++books);
        EXPECT_EQ(FServices.GetCount(), c.Count);
    }
    EXPECT_EQ(FServices.GetServiceName(Group(401)), QStringLiteral("Operators"));
    // With 402 deleted, 403 is the first park server, and the last case has changed its extension
    // from "800" to "801".
    EXPECT_EQ(FServices.ParkServerExtension(), QStringLiteral("801"));
}

TEST(ServiceTypes, PresenceDirectoryAndSendToVoiceMailByType)
{
    for (int type = 0; type <= 9; ++type)
    {
        SCOPED_TRACE(type);
        const bool group = type == stOperator || type == stACD || type == stHuntGroup;
        EXPECT_EQ(ServiceTypeHasPresence(type), group);
        EXPECT_EQ(ServiceTypeInDirectory(type), group);
        EXPECT_EQ(ServiceTypeAllowsSendToVM(type), type == stOperator || type == stHuntGroup);
    }
    // 10 and -1 are the nearest values outside the valid range of 0 to 9, one at each end.
    EXPECT_THROW(ServiceTypeHasPresence(10), EAssertionFailed);
    EXPECT_THROW(ServiceTypeAllowsSendToVM(-1), EAssertionFailed);
}

TEST(PhoneNumbers, BlanksParenthesesHyphensAndDotsDoNotCount)
{
    EXPECT_EQ(NormalizePhoneNumber(QStringLiteral("+49 (30) 12-34.56")), QStringLiteral("+4930123456"));
    // Letters stay, also those outside ASCII; only the dot and the blank go.
    EXPECT_EQ(NormalizePhoneNumber(QStringLiteral("ext. 7\u00e4")), QStringLiteral("ext7\u00e4"));
    EXPECT_TRUE(SamePhoneNumber(QStringLiteral("12 34"), QStringLiteral("12-34")));
    EXPECT_FALSE(SamePhoneNumber(QStringLiteral("abc"), QStringLiteral("ABC")));
}
