/*
 * Checks who frees a posted record and when: once, after the handler, also when there is no
 * handler, when it raises, or when the window goes with messages still queued. The fixture puts a
 * fake client library in place and the receivers mostly get a counting free function, so records
 * can be plain numbers such as 101 that nobody dereferences. Messages are either posted, which
 * needs the event loop to run, or passed straight to Receive. The last tests cover the table of
 * free functions and the single forwarding of a close request.
 */
#include "MessageReciever.h"

#include "testing/ClientLibraryTestSupport.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"

#include "DCX_Request_Block.h"
#include "IPC_NotifyTypes.h"
#include "QVUILibU.h"
#include "qvplatform/win_kernel.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

namespace
{
// Keyed by LParam. Reading with operator[] inserts a zero entry, so a key being present does not
// mean that something was freed; only its count does.
std::map<LPARAM, int> GReceiverFreed;

void CountReceiverFree(void* record)
{
    ++GReceiverFreed[reinterpret_cast<LPARAM>(record)];
}

// Every record message frees through the counter; the others carry none.
TRecordFree CountingReceiverLookup(uint32_t message)
{
    // Follows the real table in which messages have a free function and replaces only the
    // function, so the receiver takes the same path as in the program.
    return DLLMessageRecordFree(message) != nullptr ? &CountReceiverFree : nullptr;
}

class TRecordingHandler final : public IDLLMessageHandler
{
public:
    void HandleDLLMessage(const TMessage& message) override
    {
        Handled.push_back(message.Msg);
        // Holds only while a test uses each LParam for a single record, because the count is kept
        // per value and not per message.
        EXPECT_EQ(GReceiverFreed[message.LParam], 0) << "freed before the handler ran";
        // Raises after the message was recorded, so DrainUntilHandled still sees the count go up
        // for a handler that fails.
        if (Raise)
            throw std::runtime_error("handler failed");
    }
    std::vector<uint32_t> Handled;
    bool Raise = false;
};

class TMessageRecieverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // The map outlives the fixture object, so counts from an earlier test would otherwise leak
        // into this one.
        GReceiverFreed.clear();
    }

    // Runs a nested event loop until the handler has seen count messages in its whole life, not
    // since this call: the second call in a test asks for 2, not 1. After ten seconds it gives up
    // and returns false.
    bool DrainUntilHandled(TRecordingHandler& handler, size_t count)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
            if (handler.Handled.size() >= count)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return handler.Handled.size() >= count;
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TQVORInstanceIdentificationWindowClass FIdentification;
};
} // namespace

TEST_F(TMessageRecieverTest, RegisteringHandsTheLibraryTheWindowAndUnregisteringTakesItBack)
{
    TDLLMessageReceiver receiver(&CountingReceiverLookup);
    receiver.RegisterReceiver(FIdentification.Handle());
    EXPECT_EQ(FLibrary.Receiver, receiver.Handle());
    EXPECT_NE(receiver.Handle(), nullptr);
    receiver.UnregisterReceiver();
    EXPECT_EQ(FLibrary.Receiver, nullptr);
}

TEST_F(TMessageRecieverTest, RecordIsFreedOnceAfterTheHandlerOnEveryPath)
{
    TRecordingHandler handler;
    TDLLMessageReceiver receiver(&CountingReceiverLookup);
    receiver.RegisterReceiver(FIdentification.Handle());
    const HWND window = receiver.Handle();

    // No handler yet, a handler, a raising handler; posted from the
    // library's side of the world.
    std::thread poster([window]() { EXPECT_TRUE(PostMessageA(window, DLLMSG_CLNT_COMMAND, 0, 101)); });
    // Joining first means record 101 is in the queue before the two processEvents passes, which
    // run while no handler is set.
    poster.join();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    receiver.SetHandler(&handler);
    EXPECT_TRUE(PostMessageA(window, DLLMSG_CALL_NOTES_CHANGED, 0, 102));
    ASSERT_TRUE(DrainUntilHandled(handler, 1));
    // This handler raises inside the event loop, so the test only gets to its counts if the
    // receiver keeps the exception from leaving the loop.
    handler.Raise = true;
    EXPECT_TRUE(PostMessageA(window, DLLMSG_IMS_MESSAGE, 0, 103));
    ASSERT_TRUE(DrainUntilHandled(handler, 2));

    EXPECT_EQ(GReceiverFreed[101], 1);
    EXPECT_EQ(GReceiverFreed[102], 1);
    EXPECT_EQ(GReceiverFreed[103], 1);
}

TEST_F(TMessageRecieverTest, MessagesWithoutARecordFreeNothing)
{
    TRecordingHandler handler;
    TDLLMessageReceiver receiver(&CountingReceiverLookup);
    receiver.SetHandler(&handler);
    const uint32_t messages[] = {DLLMSG_ENTITY_DELETED,      DLLMSG_FORCED_LOGOUT, DLLMSG_CONNECTION_LOST,
                                 DLLMSG_CONNECTION_RESTORED, DLLMSG_DCX_REQUEST,   0x83F1u};
    // Receive is called directly, without a window or queue. The shared LParam 1 would show a
    // wrong free as a count on key 1.
    for (uint32_t message : messages)
        receiver.Receive(TMessage{message, 0, 1});
    EXPECT_EQ(handler.Handled.size(), 6u);
    // Looks at the counts and not at the map's size, since the handler's own check has already
    // inserted key 1 with 0.
    for (const auto& [record, count] : GReceiverFreed)
        EXPECT_EQ(count, 0) << record;
}

TEST_F(TMessageRecieverTest, RecordsStillQueuedWhenTheWindowGoesAreFreedOnce)
{
    {
        TDLLMessageReceiver receiver(&CountingReceiverLookup);
        receiver.RegisterReceiver(FIdentification.Handle());
        // No events are processed inside this block, so both messages are still waiting when the
        // receiver is destroyed.
        EXPECT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_PRESENCE_UPDATE, 0, 201));
        EXPECT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_FORCED_LOGOUT, 0, 0));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(GReceiverFreed[201], 1);
    // Only key 201 may exist: a free for the logout message, which has no record, would have added
    // key 0.
    EXPECT_EQ(GReceiverFreed.size(), 1u);
}

// The library's thread waits on a companion request's event for five
// minutes: a request the window never handles still ends the wait.
TEST_F(TMessageRecieverTest, ACompanionRequestStillQueuedWhenTheWindowGoesIsCompleted)
{
    // Auto-reset and not signalled at first, so the later wait succeeds only if something
    // signalled it in between.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // Declared outside the inner block, because the receiver's destructor still has to read it
    // through the queued message.
    DCX_Request_Block block{};
    block.event = static_cast<ESL_UINT32>(reinterpret_cast<uintptr_t>(event));
    {
        TDLLMessageReceiver receiver(&CountingReceiverLookup);
        receiver.RegisterReceiver(FIdentification.Handle());
        EXPECT_TRUE(PostMessageA(receiver.Handle(), DLLMSG_DCX_REQUEST, 0, reinterpret_cast<LPARAM>(&block)));
    }
    // A timeout of 0 does not wait: the event must be signalled by the time the destructor has
    // returned.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST_F(TMessageRecieverTest, LibraryCloneIsFreedWithTheLibrarysFunctionWhenTheHandlerRaises)
{
    // A clone as the library makes it: a block of its heap (the sanitizers
    // see a leak or a second free).
    auto* clone = static_cast<CallNotesChanged*>(::UDLL_XRPC_MemAlloc(sizeof(CallNotesChanged)));
    ASSERT_NE(clone, nullptr);
    clone->notableCallId = 5;
    TRecordingHandler handler;
    handler.Raise = true;
    // Uses the default lookup, not the counting one, so the library's real free function gets the
    // clone.
    TDLLMessageReceiver receiver;
    receiver.SetHandler(&handler);
    EXPECT_THROW(receiver.Receive(TMessage{DLLMSG_CALL_NOTES_CHANGED, 0, reinterpret_cast<LPARAM>(clone)}),
                 std::runtime_error);
}

TEST(DLLMessageRecordFree, EveryRecordMessageHasItsFreeFunction)
{
    // Both ends are included, which makes 23 ids.
    for (uint32_t message = 0x83E9; message <= 0x83FF; ++message)
    {
        const bool carriesRecord = message != DLLMSG_ENTITY_DELETED && message != DLLMSG_FORCED_LOGOUT &&
                                   message != 0x83F1 && message != 0x83F4;
        EXPECT_EQ(DLLMessageRecordFree(message) != nullptr, carriesRecord) << std::hex << message;
    }
    EXPECT_EQ(DLLMessageRecordFree(DLLMSG_DCX_REQUEST), nullptr);
}

TEST_F(TMessageRecieverTest, OnlyTheFirstCloseRequestIsPassedToTheMainWindow)
{
    TQtWindowHost main(TQtWindowHost::TOptions{"TMessageRecieverTestMain", "main", nullptr, nullptr});
    std::vector<TMessage> received;
    main.SetHandler([&received](TMessage& message) -> LRESULT { return received.push_back(message), 0; });
    QWidget mainWidget;
    SetMainWindow(&mainWidget, main.Handle());
    EXPECT_EQ(SendMessageA(FIdentification.Handle(), DLLMSG_CLOSE_INSTANCE, 3, 4), 0);
    EXPECT_EQ(SendMessageA(FIdentification.Handle(), DLLMSG_CLOSE_INSTANCE, 3, 4), 0);
    // Pumping before the count is read also catches a second request that was posted and not sent
    // directly.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Done before the ASSERT, which can leave the function early while the main window still
    // points at these locals.
    SetMainWindow(nullptr);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Msg, DLLMSG_CLOSE_INSTANCE);
    EXPECT_EQ(received[0].WParam, 3u);
    EXPECT_EQ(received[0].LParam, 4);
    EXPECT_TRUE(FIdentification.Handled());
}
