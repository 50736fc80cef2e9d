// The companion server against a companion stand-in in the test: requests
// posted to a receiver window and answered (or not) by it, member 9, a late
// answer, and a connection from an address that is not the companion's.

#include "DCX2UI_Server.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "testing/ClientDLL_Test_Support.h"
#include "DCX_Request.h"
#include "IPC_DCX.h"
#include "testing/Notification_Test_Support.h"
#include "QVUILibU.h"
#include "Socket_Timeout.h"
#include "WinTCPClientConnection.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"
#include "qvplatform/win_kernel.h"

namespace
{

using notification_test::Received;
using notification_test::Receiver_Thread;

const ESL_UINT32 LOOPBACK = 0x7F000001;

DCX_Request_Block* Block_Of(LPARAM lParam)
{
    return reinterpret_cast<DCX_Request_Block*>(lParam);
}

void Set_Event_Of(const DCX_Request_Block* block)
{
    SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(block->event)));
}

// How the fake client program answers a request; null: it does not.
typedef std::function<void(DCX_Request_Block*)> Answer;

class DCX2UIServerTest : public clientdll_test::Running_Library
{
protected:
    void SetUp() override
    {
        Running_Library::SetUp();
        receiver_.reset(new Receiver_Thread({{DLLMSG_DCX_REQUEST,
                                              {[this](LPARAM lParam)
                                               {
                                                   std::lock_guard<std::mutex> lock(answer_mutex_);
                                                   if (answer_)
                                                       answer_(Block_Of(lParam));
                                                   return notification_test::Wire{};
                                               },
                                               [](LPARAM) {}}}}));
        ASSERT_NE(receiver_->window(), nullptr);
        UDLL_SetMessageReceiver(receiver_->window());
        DCX2UI_Server::set_companion_address(LOOPBACK);
        // Answered requests must never run into the wait, however slow the
        // receiver thread is under a loaded sanitizer build; the tests of
        // unanswered requests shorten it.
        setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "15000", 1);
        Socket_Timeout::set(20000);
    }
    void TearDown() override
    {
        drop_connection();
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        unsetenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS");
        Running_Library::TearDown();
        DCX2UI_Server::set_companion_address(0);
    }

    // The proxy tells its connection when it goes, so it goes first.
    void drop_connection()
    {
        proxy_.reset();
        connection_.reset();
    }

    // The wait of the requests the program does not answer.
    static void shorten_the_wait() { setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "300", 1); }
    static void lengthen_the_wait() { setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "15000", 1); }

    void answer_with(Answer answer)
    {
        std::lock_guard<std::mutex> lock(answer_mutex_);
        answer_ = std::move(answer);
    }

    DCX2UI_Proxy& companion()
    {
        if (!connection_)
        {
            connection_.reset(
                new WinTCPClientConnection(LOOPBACK, DCX2UI_Server::instance()->port(), false));
            proxy_.reset(new DCX2UI_Proxy(connection_.get()));
        }
        return *proxy_;
    }

    static IPC_DCX2UI::cparm Argument(const char* command)
    {
        IPC_DCX2UI::cparm argument{};
        argument.code = 77;
        argument.text_1 = const_cast<char*>(command);
        argument.text_2 = const_cast<char*>("two");
        argument.text_3 = nullptr;
        return argument;
    }

    std::unique_ptr<Receiver_Thread> receiver_;
    std::mutex answer_mutex_;
    Answer answer_;
    std::unique_ptr<WinTCPClientConnection> connection_;
    std::unique_ptr<DCX2UI_Proxy> proxy_;
};

std::string Take(char* text)
{
    std::string out = text ? text : "(null)";
    XRPC_MemFree(text);
    return out;
}

TEST_F(DCX2UIServerTest, AnsweredRequestsReturnWhatTheProgramWrote)
{
    answer_with(
        [](DCX_Request_Block* block)
        {
            block->number = 4711;
            block->yes_no = 1;
            strcpy(block->text, "from the program");
            Set_Event_Of(block);
        });
    IPC_DCX2UI::cparm argument = Argument("open");
    EXPECT_EQ(companion().Request1(&argument), 4711);
    EXPECT_EQ(companion().Request2(&argument), 1);
    EXPECT_EQ(Take(companion().Request3(&argument)), "from the program");
    EXPECT_TRUE(companion().Request4(&argument));
    EXPECT_TRUE(companion().Request5(&argument));
    EXPECT_TRUE(companion().Request6(&argument));
    EXPECT_EQ(Take(companion().Request7(&argument)), "from the program");
    EXPECT_EQ(Take(companion().Request8(&argument)), "from the program");

    const std::vector<Received> received = receiver_->wait_for(8);
    ASSERT_EQ(received.size(), 8u);
    for (const Received& r : received)
    {
        EXPECT_EQ(r.message, static_cast<UINT>(DLLMSG_DCX_REQUEST));
        EXPECT_NE(r.wParam, 0u);
    }
}

TEST_F(DCX2UIServerTest, EveryMemberAsksItsOwnKindWithTheArgumentRecord)
{
    std::mutex seen_mutex;
    std::vector<ESL_UINT32> seen;
    answer_with(
        [&](DCX_Request_Block* block)
        {
            // The kind and event are the library's; the answer fields start zero.
            EXPECT_EQ(block->number, 0);
            EXPECT_EQ(block->yes_no, 0);
            EXPECT_EQ(block->text[0], '\0');
            EXPECT_NE(block->event, 0u);
            std::lock_guard<std::mutex> lock(seen_mutex);
            seen.push_back(block->kind);
            Set_Event_Of(block);
        });
    IPC_DCX2UI::cparm argument = Argument("kind");
    companion().Request1(&argument);
    companion().Request2(&argument);
    Take(companion().Request3(&argument));
    companion().Request4(&argument);
    companion().Request5(&argument);
    companion().Request6(&argument);
    Take(companion().Request7(&argument));
    Take(companion().Request8(&argument));
    receiver_->wait_for(8);
    std::lock_guard<std::mutex> lock(seen_mutex);
    ASSERT_EQ(seen.size(), 8u);
    const ESL_UINT32 kinds[] = {0, 1, 2, 3, 4, 6, 5, 5};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(seen[i], kinds[i]) << "member " << i + 1;
}

TEST_F(DCX2UIServerTest, UnansweredRequestsReturnTheFailureAnswers)
{
    shorten_the_wait();
    IPC_DCX2UI::cparm argument = Argument("silent");
    EXPECT_EQ(companion().Request1(&argument), -1);
    EXPECT_EQ(companion().Request2(&argument), 0);
    EXPECT_EQ(Take(companion().Request3(&argument)), "Error");
    EXPECT_FALSE(companion().Request4(&argument));
    EXPECT_EQ(Take(companion().Request7(&argument)), "Error");
    EXPECT_EQ(receiver_->wait_for(5).size(), 5u);
}

TEST_F(DCX2UIServerTest, TextAnswerIsCutAt255Characters)
{
    answer_with(
        [](DCX_Request_Block* block)
        {
            memset(block->text, 'x', sizeof block->text); // no terminating zero at all
            Set_Event_Of(block);
        });
    IPC_DCX2UI::cparm argument = Argument("long");
    EXPECT_EQ(Take(companion().Request3(&argument)), std::string(255, 'x'));
}

TEST_F(DCX2UIServerTest, Member9AnswersTrueWithoutAskingTheProgram)
{
    EXPECT_TRUE(companion().Request9());
    receiver_->stop(); // everything posted has been handled
    EXPECT_TRUE(receiver_->wait_for(0).empty());
}

TEST_F(DCX2UIServerTest, RequestWithoutReceiverFailsAtOnce)
{
    UDLL_SetMessageReceiver(nullptr);
    // Far longer than the test may take: the failed post must not wait.
    setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "86400000", 1);
    IPC_DCX2UI::cparm argument = Argument("nobody");
    EXPECT_EQ(Take(companion().Request8(&argument)), "Error");
    EXPECT_EQ(DCX_Late_Answers::instance()->count(), 0u);
}

TEST_F(DCX2UIServerTest, LateAnswerWritesIntoLiveMemoryAndIsDiscarded)
{
    shorten_the_wait();
    IPC_DCX2UI::cparm argument = Argument("late");
    EXPECT_EQ(Take(companion().Request3(&argument)), "Error");
    const std::vector<Received> received = receiver_->wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(DCX_Late_Answers::instance()->count(), 1u);

    // The program answers now: block and argument are still the request's.
    const IPC_DCX2UI::cparm* late_argument =
        reinterpret_cast<const IPC_DCX2UI::cparm*>(received[0].wParam);
    EXPECT_EQ(late_argument->code, 77);
    EXPECT_STREQ(late_argument->text_1, "late");
    EXPECT_STREQ(late_argument->text_2, "two");
    DCX_Request_Block* block = Block_Of(received[0].lParam);
    EXPECT_EQ(block->kind, 2u);
    strcpy(block->text, "too late");
    Set_Event_Of(block);
    EXPECT_EQ(DCX_Late_Answers::instance()->count(), 0u);

    // The next request is answered on its own.
    lengthen_the_wait();
    answer_with(
        [](DCX_Request_Block* b)
        {
            strcpy(b->text, "in time");
            Set_Event_Of(b);
        });
    EXPECT_EQ(Take(companion().Request3(&argument)), "in time");
}

TEST_F(DCX2UIServerTest, ConnectionFromAnotherAddressGetsNothing)
{
    DCX2UI_Server::set_companion_address(0x7F000002);
    IPC_DCX2UI::cparm argument = Argument("stranger");
    EXPECT_THROW(companion().Request9(), XRPC_Communication_Error);
    drop_connection();
    EXPECT_THROW(companion().Request1(&argument), XRPC_Communication_Error);
    receiver_->stop();
    EXPECT_TRUE(receiver_->wait_for(0).empty());
}

TEST(DCXRequestTimeout, FiveMinutesUnlessTheEnvironmentShortensIt)
{
    unsetenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS");
    EXPECT_EQ(DCX_Request_Timeout_Ms(), 300000u);
    const struct
    {
        const char* text;
        DWORD ms;
    } cases[] = {{"250", 250}, {"0", 300000}, {"-5", 300000}, {"12x", 300000}, {"", 300000}};
    for (const auto& c : cases)
    {
        setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", c.text, 1);
        EXPECT_EQ(DCX_Request_Timeout_Ms(), c.ms) << c.text;
    }
    unsetenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS");
}

TEST(DCXRequestBlock, LayoutIsFixedByPosition)
{
    EXPECT_EQ(sizeof(DCX_Request_Block), 269u);
    EXPECT_EQ(offsetof(DCX_Request_Block, kind), 0u);
    EXPECT_EQ(offsetof(DCX_Request_Block, event), 4u);
    EXPECT_EQ(offsetof(DCX_Request_Block, number), 8u);
    EXPECT_EQ(offsetof(DCX_Request_Block, yes_no), 12u);
    EXPECT_EQ(offsetof(DCX_Request_Block, text), 13u);
}

} // namespace
