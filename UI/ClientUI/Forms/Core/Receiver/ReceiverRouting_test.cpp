#include "ReceiverRouting.h"

#include "testing/ClientLibraryTestSupport.h"
#include "ClientState.h"
#include "DCX_Request_Block.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include "QVUILibU.h"
#include "qvplatform/win_kernel.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// Every id the library posts to the receiver window, in table order.
const uint32_t AllMessages[] = {
    DLLMSG_CLNT_COMMAND,          DLLMSG_CLNT_UI_NOTIFICATION,  DLLMSG_ENTITY_DELETED,
    DLLMSG_CLNT_CMD_RESPONSE,     DLLMSG_ADDRESS_BOOK_UPDATE,   DLLMSG_VM_INIT_RESPONSE,
    DLLMSG_PRESENCE_UPDATE,       DLLMSG_PARK_NOTIFICATION,     0x83F1,
    DLLMSG_ACD_GROUP_NOTIFICATION, DLLMSG_BUDDY_OBSERVER_UPDATE, 0x83F4,
    DLLMSG_EMERGENCY_NOTIFY,      DLLMSG_IMS_MESSAGE,           DLLMSG_IMS_ACK,
    DLLMSG_CDR_RECORDS,           DLLMSG_CLIENT_NOTIFY,         DLLMSG_SPEED_DIAL_UPDATE,
    DLLMSG_QV_GROUPS_UPDATE,      DLLMSG_USER_PROFILE_UPDATE,   DLLMSG_FORCED_LOGOUT,
    DLLMSG_CALL_NOTES_CHANGED,    DLLMSG_ADDRESS_BOOK_LIST_UPDATE, DLLMSG_CONNECTION_LOST,
    DLLMSG_CONNECTION_RESTORED,   DLLMSG_DCX_REQUEST,
};

// The library's clones stand in as zeroed blocks big enough for any
// record: every count zero, every pointer null, every kind 0.
constexpr size_t RecordBytes = 64 * 1024;
std::map<LPARAM, int> GFreed;

void CountFree(void* record)
{
    ++GFreed[reinterpret_cast<LPARAM>(record)];
    delete[] static_cast<std::max_align_t*>(record);
}

TRecordFree CountingLookup(uint32_t message)
{
    return DLLMessageRecordFree(message) != nullptr ? &CountFree : nullptr;
}

// Records the thread and order of each message, then routes it; raises
// after routing for the ids in Raising.
class TObservedRouting final : public IDLLMessageHandler
{
public:
    void HandleDLLMessage(const TMessage& message) override
    {
        Handled.push_back(message.Msg);
        OnGuiThread = OnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        Routing.HandleDLLMessage(message);
        for (uint32_t id : Raising)
            if (id == message.Msg)
                throw std::runtime_error("handler failed");
    }

    TReceiverRouting Routing;
    std::vector<uint32_t> Handled;
    std::vector<uint32_t> Raising;
    bool OnGuiThread = true;
};

class TReceiverRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        GFreed.clear();
    }
    void TearDown() override { SingletonRegistryFinalize(); }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TQVORInstanceIdentificationWindowClass FIdentification;
};
} // namespace

TEST_F(TReceiverRoutingTest, EveryMessageFromAWorkerThreadIsRoutedOnTheGuiThreadInOrderAndFreedOnce)
{
    TDLLMessageReceiver receiver(&CountingLookup);
    TObservedRouting routing;
    // One handler in the middle and the last one raise: neither stops the
    // others nor keeps its record.
    routing.Raising = {DLLMSG_CDR_RECORDS, DLLMSG_DCX_REQUEST};
    receiver.SetHandler(&routing);
    receiver.RegisterReceiver(FIdentification.Handle());
    const HWND window = receiver.Handle();

    std::vector<LPARAM> records;
    std::thread worker([&] {
        for (uint32_t id : AllMessages)
        {
            LPARAM record = 0;
            if (DLLMessageRecordFree(id) != nullptr)
                record = reinterpret_cast<LPARAM>(new std::max_align_t[RecordBytes / sizeof(std::max_align_t)]{});
            else if (id == DLLMSG_ENTITY_DELETED)
                record = 2;
            records.push_back(record);
            PostMessageA(window, id, 0, record);
        }
    });
    worker.join();

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (routing.Handled.size() >= std::size(AllMessages))
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_EQ(routing.Handled, std::vector<uint32_t>(std::begin(AllMessages), std::end(AllMessages)));
    EXPECT_TRUE(routing.OnGuiThread);
    for (size_t index = 0; index < records.size(); ++index)
    {
        if (DLLMessageRecordFree(AllMessages[index]) != nullptr)
        {
            EXPECT_EQ(GFreed[records[index]], 1) << std::hex << AllMessages[index];
        }
    }
    // Nothing reached a model: the client state was never loaded.
    EXPECT_FALSE(TClientState::Instance().Loaded());
    receiver.SetHandler(nullptr);
}

// A companion request has no handler yet: the routing signals its event at
// once, as the library's serving thread waits for it (here with the state
// not loaded, when every other record is dropped).
TEST_F(TReceiverRoutingTest, ACompanionRequestIsCompletedAtOnceWithTheLibrarysDefaultsKept)
{
    TDLLMessageReceiver receiver(&CountingLookup);
    TReceiverRouting routing;
    receiver.SetHandler(&routing);
    receiver.RegisterReceiver(FIdentification.Handle());
    const HWND window = receiver.Handle();

    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    DCX_Request_Block block{};
    block.kind = 2;
    block.number = -1;
    block.event = static_cast<ESL_UINT32>(reinterpret_cast<uintptr_t>(event));
    std::atomic<DWORD> waited{WAIT_FAILED};
    std::thread library([&] {
        if (PostMessageA(window, DLLMSG_DCX_REQUEST, 0, reinterpret_cast<LPARAM>(&block)))
            waited = WaitForSingleObject(event, 10000);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (waited != WAIT_FAILED)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    library.join();
    EXPECT_EQ(waited.load(), WAIT_OBJECT_0);
    EXPECT_EQ(block.number, -1);
    EXPECT_EQ(block.yes_no, 0);
    EXPECT_EQ(block.text[0], '\0');
    CloseHandle(event);
    receiver.SetHandler(nullptr);
}
