/*
 * Feeds hand-built PBX notifications to a TUserDevices and checks which of them change the model,
 * which are announced and what the devices hold afterwards. Run turns a TStep into the matching
 * notification structure, calls the handler for it and asks the recorder whether
 * KM_DEIVCES_CHANGED went out. Steps within one test build on each other, because they share the
 * fixture's model; gtest gives the next test a new fixture. The last test swaps the recorder for a
 * reader of its own, to show that the lock is free when the announcement arrives.
 */
#include "UserDevices.h"

#include "AssertionFailed.h"
#include "testing/CallsTestSupport.h"

#include "IPC_URMNotify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace
{
constexpr int OwnUser = 101;

DB_ID Id(int value)
{
    return DB_ID{1, value};
}

// Must name the same device as Id(value): the notifications carry the DB_ID form, while FindDevice
// is asked with this one.
TDeviceId DeviceId(int value)
{
    TDeviceId id;
    id.Lo = 1;
    id.Hi = value;
    return id;
}

TQVEntity User(int value)
{
    return ClientIdToEntity(DeviceId(value));
}

// One notification of the three kinds, as the PBX sends it.
struct TStep
{
    // State uses Active; Assign uses Event and Active; Unassign uses Event; Others uses Event and
    // UserId. Fields a kind does not use are ignored by Run.
    enum TKind
    {
        State,
        Assign,
        Unassign,
        Others
    } Kind;
    int Device;
    int Event = 0;    // the relation's start (1..4) or end (-1..-4)
    bool Active = true;
    int UserId = 0;   // Others: whose relation
};

class UserDevicesTest : public TCallsTestBase
{
protected:
    // The predicate makes user 101 the logged-on user, in place of the client connection's own
    // entity.
    TUserDevices FDevices{[](const TQVEntity& entity) { return SameEntity(entity, User(OwnUser)); }};
    TNotificationRecorder FNotices;

    // True when the step was announced.
    bool Run(const TStep& step)
    {
        // Without this, an announcement of an earlier step would be counted for this one.
        FNotices.Sent.clear();
        switch (step.Kind)
        {
        case TStep::State:
        {
            TURM_ChangeDevState change{};
            change.DeviceID = Id(step.Device);
            change.Active = step.Active;
            FDevices.OnDeviceStateChange(change);
            break;
        }
        case TStep::Assign:
        {
            TChangeAssignInfo change{};
            change.Type = NT_AddNewAssignedDevice;
            change.AddNew().DeviceNumb = Id(step.Device);
            change.AddNew().Event = static_cast<DLC_EventType>(step.Event);
            change.AddNew().IsActive = step.Active;
            // Device 7 becomes "Phone 7". The name depends on the number alone, so repeating an
            // assignment brings no name change that could be announced.
            std::snprintf(change.AddNew().DeviceName, sizeof(change.AddNew().DeviceName), "Phone %d", step.Device);
            FDevices.OnAssignChange(change);
            break;
        }
        case TStep::Unassign:
        {
            TChangeAssignInfo change{};
            change.Type = NT_DeleteAssignedDevice;
            change.Delete().DeviceNumb = Id(step.Device);
            change.Delete().Event = static_cast<DLC_EventType>(step.Event);
            FDevices.OnAssignChange(change);
            break;
        }
        case TStep::Others:
        {
            TDeviceListChange change{};
            change.Event = static_cast<DLC_EventType>(step.Event);
            change.DeviceID = Id(step.Device);
            change.UserID = Id(step.UserId);
            FDevices.OnDeviceListChange(change);
            break;
        }
        }
        // Exactly one notice counts: a step announced twice gives false, just like a silent one.
        return FNotices.Count(KM_DEIVCES_CHANGED) == 1;
    }
};
} // namespace

TEST_F(UserDevicesTest, NotificationsChangeTheModelAndAnnounceOnlyChanges)
{
    struct TCase
    {
        const char* Name;
        TStep Step;
        bool Announced;
        int Devices;
    };
    // The order matters, as each row starts from the model the rows before it left. Device 7
    // appears with the own relation 1, gains 2, survives the end of 1 and goes with the end of 2.
    // The own user's event 3, which came through the list notification, is not expected to keep
    // it.
    const TCase cases[] = {
        {"state of a device without relation", {TStep::State, 7, 0, false}, false, 0},
        {"assignment of a new device", {TStep::Assign, 7, 1, true}, true, 1},
        {"the same assignment again", {TStep::Assign, 7, 1, true}, false, 1},
        {"state reported as it is", {TStep::State, 7, 0, true}, false, 1},
        {"state to inactive", {TStep::State, 7, 0, false}, true, 1},
        {"bound on the same device", {TStep::Assign, 7, 2, true}, true, 1},
        {"another user assigned", {TStep::Others, 7, 1, true, 202}, true, 1},
        {"the same user again", {TStep::Others, 7, 1, true, 202}, false, 1},
        {"another user bound", {TStep::Others, 7, 2, true, 202}, true, 1},
        {"the user's assignment ends", {TStep::Others, 7, -1, true, 202}, true, 1},
        {"an absent user removed", {TStep::Others, 7, -1, true, 203}, false, 1},
        {"the own user in another's list", {TStep::Others, 7, 3, true, OwnUser}, true, 1},
        {"a user on an unknown device", {TStep::Others, 8, 1, true, 202}, false, 1},
        {"unassigning one of two relations keeps the device", {TStep::Unassign, 7, -1}, true, 1},
        {"unassigning a relation not held", {TStep::Unassign, 7, -1}, false, 1},
        {"unassigning an unknown device", {TStep::Unassign, 9, -2}, false, 1},
        {"unassigning the last relation removes the device", {TStep::Unassign, 7, -2}, true, 0},
        {"state of the removed device", {TStep::State, 7, 0, true}, false, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(c.Step), c.Announced);
        EXPECT_EQ(FDevices.Count(), c.Devices);
    }
}

TEST_F(UserDevicesTest, RelationListsFollowTheirOwnEventsOnly)
{
    // Event 1 with Active false creates device 7 as assigned and inactive. The list of relation 2
    // then goes from 202 to 202 and 203, and the -2 leaves only 203, while 202 stays in the list
    // of relation 1.
    Run({TStep::Assign, 7, 1, false});
    Run({TStep::Others, 7, 1, true, 202});
    Run({TStep::Others, 7, 2, true, 202});
    Run({TStep::Others, 7, 2, true, 203});
    Run({TStep::Others, 7, -2, true, 202});
    FDevices.Lock();
    TDevice* device = FDevices.FindDevice(DeviceId(7));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Name(), QStringLiteral("Phone 7"));
    EXPECT_EQ(device->State(), TDevice::StateInactive);
    EXPECT_TRUE(device->IsAssigned());
    EXPECT_FALSE(device->IsBound());
    // A relation's end (-2) reaches the list of its start (2) only.
    EXPECT_EQ(device->GetRelationList(1).Count(), 1);
    EXPECT_TRUE(device->GetRelationList(-1).Contains(User(202)));
    ASSERT_EQ(device->GetRelationList(2).Count(), 1);
    EXPECT_TRUE(SameEntity(device->GetRelationList(2).GetUser(0), User(203)));
    EXPECT_EQ(device->GetRelationList(3).Count(), 0);
    // 5 and 0 lie just outside the accepted 1..4 and -1..-4; 0 is neither a start nor an end.
    EXPECT_THROW(device->GetRelationList(5), EAssertionFailed);
    EXPECT_THROW(device->GetRelationList(0), EAssertionFailed);
    // Assign has to carry over the own-relation flag as well as the users: here the flag set by
    // the first step and the one user 202.
    TDeviceUserList copy;
    copy.Assign(device->GetRelationList(1));
    EXPECT_TRUE(copy.OwnRelation());
    EXPECT_EQ(copy.Count(), 1);
    FDevices.Unlock();
}

TEST_F(UserDevicesTest, AReaderTakesTheLockAgainOnTheAnnouncement)
{
    // A window reading the model on KM_DEIVCES_CHANGED from another thread
    // would wait for ever if the handler still held the lock.
    struct TReader final : IUINotificationOutput
    {
        TUserDevices* Devices = nullptr;
        bool Read = false;
        void DebugPrint(const QString&, int, const QString&) override {}
        void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override
        {
            if (id != KM_DEIVCES_CHANGED)
                return;
            // A second thread is needed because the lock is a recursive mutex: the handler's own
            // thread could take it again even while holding it, and the test would prove nothing.
            std::thread other([this] {
                Devices->Lock();
                Read = Devices->Count() == 1;
                Devices->Unlock();
            });
            // Joining here means Read is written before the handler returns, so the test can look
            // at it without a lock.
            other.join();
        }
    } reader;
    reader.Devices = &FDevices;
    // The reader is a local object, so the previous output must be back in place before the test
    // ends.
    IUINotificationOutput* previous = SetUINotificationOutput(&reader);
    Run({TStep::Assign, 7, 1, true});
    SetUINotificationOutput(previous);
    EXPECT_TRUE(reader.Read);
}
