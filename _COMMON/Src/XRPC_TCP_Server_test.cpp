#include "XRPC_TCP_Server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "ESL_Event.h"
#include "Loopback_Client.h"
#include "Loopback_Pair.h"
#include "Memory_Transport.h"
#include "SanitizerBuild.h"
#include "Socket_Error.h"
#include "Socket_Timeout.h"
#include "XDR.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Socket_Adapter.h"
#include "XRPC_TCP_Stream.h"
#include "XRPC_Test_Interface.h"
#include "xrpc_header.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_socket.h"

namespace
{

class XrpcServer : public testing::Test
{
protected:
    void SetUp() override
    {
        const XRPC_Module_Def* defs[] = {&Test_Module_Def};
        server = XRPC_Create_TCP_Server(0, defs, 1);
        connection = std::make_unique<Loopback_Client>(server->port());
    }
    void TearDown() override
    {
        connection.reset();
        if (server)
            server->destroy();
    }

    std::string echo(const std::string& text)
    {
        Test_Interface_Proxy proxy(connection.get());
        char* result = proxy.echo(text.c_str());
        std::string s = result;
        XRPC_MemFree(result);
        return s;
    }

    std::string error_of_call(ESL_UINT32 id, ESL_UINT32 hash)
    {
        try
        {
            char* argument = const_cast<char*>("x");
            char* result = nullptr;
            connection->call(id, hash, &result, XDR_Proc<char*, XDR_wrapstring>, &argument,
                             XDR_Proc<char*, XDR_wrapstring>, 0);
            XRPC_MemFree(result);
        }
        catch (const XRPC_Error& e)
        {
            return e.what();
        }
        return "";
    }

    Socket_Timeout_Guard bounded{5}; // no call of a broken test waits for ever
    XRPC_Server_Handle* server = nullptr;
    std::unique_ptr<Loopback_Client> connection;
};

// Writes records by hand and reads the replies, to see exactly what a
// server answers (and that it answers nothing).
struct Raw_Peer
{
    explicit Raw_Peer(ESL_UINT16 port) : socket(0, 0, false), adapter(&socket), stream(&adapter)
    {
        socket.open(LOOPBACK, port, TEST_WAIT_MS);
    }
    void send_call(ESL_UINT32 xid, ESL_INT32 type, ESL_UINT32 id, const char* text)
    {
        xrpc_header h{};
        h.xid = xid;
        h.type = type;
        h.id = id;
        h.hash = TEST_HASH;
        char* p = const_cast<char*>(text);
        stream.set_op(XDR_Stream::ENCODE);
        XDR_xrpc_header(&stream, &h);
        XDR_wrapstring(&stream, &p);
        stream.end_of_output();
    }
    xrpc_header read_reply()
    {
        xrpc_header h{};
        stream.set_op(XDR_Stream::DECODE);
        stream.end_of_input();
        XDR_xrpc_header(&stream, &h);
        return h;
    }
    TCP_Socket socket;
    XRPC_TCP_Socket_Adapter adapter;
    XRPC_TCP_Stream stream;
};

} // namespace

TEST_F(XrpcServer, EchoRoundTripAndOneServantPerConnection)
{
    const int created = Test_Servant::created;
    EXPECT_NE(server->port(), 0);
    EXPECT_EQ(echo("hello"), "hello");
    EXPECT_EQ(echo(std::string(9000, 'w')), std::string(9000, 'w'));
    EXPECT_EQ(Test_Servant::created - created, 1);
}

TEST_F(XrpcServer, OneWayCallReachesTheServant)
{
    ESL_Event notified(true);
    Test_Servant::notified = &notified;
    Test_Interface_Proxy proxy(connection.get());
    proxy.notify(42);
    EXPECT_TRUE(notified.wait(TEST_WAIT_MS));
    Test_Servant::notified = nullptr;
    EXPECT_EQ(Test_Servant::last_notify.load(), 42u);
}

TEST_F(XrpcServer, EveryRefusalHasItsStatusAndTheConnectionGoesOn)
{
    const struct
    {
        ESL_UINT32 id, hash;
        const char* text;
    } cases[] = {
        {0x47010001u, TEST_HASH, "XRPC reply error: Invalid module"},
        {0x10050001u, TEST_HASH, "XRPC reply error: Invalid interface"},
        {0x10000001u, TEST_HASH, "XRPC reply error: Invalid interface"},
        {0x10010009u, TEST_HASH, "XRPC reply error: Invalid member"},
        {0x10010000u, TEST_HASH, "XRPC reply error: Invalid member"},
        {TEST_ECHO_ID, 0x1234u, "XRPC reply error: Invalid hash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of_call(c.id, c.hash), c.text) << std::hex << c.id;
    EXPECT_EQ(echo("still here"), "still here");
}

TEST_F(XrpcServer, OverlongArgumentIsGarbageAndTheConnectionStays)
{
    Test_Interface_Proxy proxy(connection.get());
    const std::string too_long(TEST_ECHO_MAX + 1, 'g');
    try
    {
        proxy.echo(too_long.c_str());
        FAIL() << "no error";
    }
    catch (const XRPC_Error& e)
    {
        // Our own proxy refuses to encode it first; the server never sees it.
        EXPECT_STREQ(e.what(), "invalid_size");
    }
    Raw_Peer peer(server->port());
    peer.send_call(1, XRPC_CALL, TEST_ECHO_ID, too_long.c_str());
    const xrpc_header h = peer.read_reply();
    EXPECT_EQ(h.xid, 1u);
    EXPECT_EQ(h.status, GARBAGE_ARG);
    peer.send_call(2, XRPC_CALL, TEST_ECHO_ID, "ok");
    EXPECT_EQ(peer.read_reply().status, SUCCESS);
    EXPECT_EQ(echo("after"), "after");
}

TEST_F(XrpcServer, OneWayRefusalsAreSilentAndHashlessCallsAreServed)
{
    Raw_Peer peer(server->port());
    peer.send_call(1, XRPC_CALL, 0x47010101u, "one-way, unknown module");
    peer.send_call(2, XRPC_CALL, 0x10010109u, "one-way, unknown member");
    peer.send_call(3, XRPC_CALL_WITHOUT_HASH, TEST_ECHO_ID, "no hash");
    const xrpc_header h = peer.read_reply();
    EXPECT_EQ(h.xid, 3u); // nothing came for 1 and 2
    EXPECT_EQ(h.type, XRPC_REPLY);
    EXPECT_EQ(h.status, SUCCESS);
    char* text = nullptr;
    XDR_wrapstring(&peer.stream, &text);
    EXPECT_STREQ(text, "no hash");
    XRPC_MemFree(text);
}

TEST_F(XrpcServer, RecordThatIsNoCallEndsTheConnection)
{
    Raw_Peer peer(server->port());
    peer.send_call(1, XRPC_REPLY, 0, "");
    char b;
    EXPECT_THROW(peer.socket.recv(&b, 1, TEST_WAIT_MS), Socket_Error);
    EXPECT_EQ(echo("others go on"), "others go on");
}

TEST_F(XrpcServer, DestroyingTheServerStopsItsConnections)
{
    EXPECT_EQ(echo("before"), "before");
    const int released = Test_Servant::released;
    server->destroy(); // the connection thread waits in a receive without limit
    server = nullptr;
    EXPECT_EQ(Test_Servant::released - released, 1);
    EXPECT_THROW(echo("after"), XRPC_Communication_Error);
}

bool Refuse_Every_Peer(TCP_Socket&)
{
    return false;
}

bool Accept_Every_Peer(TCP_Socket& accepted)
{
    return accepted.peer_address() == LOOPBACK;
}

TEST(XrpcServerFilter, RefusedPeerIsClosedUnservedAndAcceptedOneServed)
{
    Socket_Timeout_Guard bounded(5);
    const XRPC_Module_Def* defs[] = {&Test_Module_Def};
    for (bool refuse : {true, false})
    {
        XRPC_TCP_Server server(0, defs, 1, refuse ? &Refuse_Every_Peer : &Accept_Every_Peer);
        Loopback_Client connection(server.port());
        Test_Interface_Proxy proxy(&connection);
        if (refuse)
        {
            EXPECT_THROW(proxy.echo("unserved"), XRPC_Communication_Error);
            continue;
        }
        char* result = proxy.echo("served");
        EXPECT_STREQ(result, "served");
        XRPC_MemFree(result);
    }
}

TEST(XrpcConnection, ServesAnExistingSocket)
{
    Socket_Timeout_Guard bounded(5);
    Loopback_Pair pair;
    const int released = Test_Servant::released;
    auto* served = new XRPC_TCP_Connection(pair.server.release(), &Test_Module_Def, nullptr);
    {
        XRPC_TCP_Socket_Adapter adapter(pair.client.get());
        XRPC_TCP_Client client(&adapter);
        Test_Interface_Proxy proxy(&client);
        char* result = proxy.echo("over the channel");
        EXPECT_STREQ(result, "over the channel");
        XRPC_MemFree(result);
    }
    delete served;
    EXPECT_EQ(Test_Servant::released - released, 1);
}

TEST(XrpcConnection, SocketHandedOverWithWhatWasReadAheadLosesNoPushedCall)
{
    Socket_Timeout_Guard bounded(5);
    Loopback_Pair pair;
    // The peer answers the first call and pushes a call of its own right
    // behind the reply, in one write, so both arrive in one read.
    Memory_Transport wire;
    {
        XRPC_TCP_Stream records(&wire);
        xrpc_header reply{};
        reply.xid = 1;
        reply.type = XRPC_REPLY;
        reply.status = SUCCESS;
        char* cookie = const_cast<char*>("cookie");
        XDR_xrpc_header(&records, &reply);
        XDR_wrapstring(&records, &cookie);
        records.end_of_output();
        xrpc_header push{};
        push.xid = 1;
        push.type = XRPC_CALL;
        push.id = TEST_NOTIFY_ID;
        push.hash = TEST_HASH;
        ESL_UINT32 value = 4242;
        records.set_op(XDR_Stream::ENCODE);
        XDR_xrpc_header(&records, &push);
        XDR_u_int(&records, &value);
        records.end_of_output();
    }
    const std::vector<unsigned char> bytes = wire.written();
    XRPC_TCP_Socket_Adapter peer(pair.server.get());
    peer.write(bytes.data(), static_cast<ESL_UINT32>(bytes.size()));

    std::vector<unsigned char> read_ahead;
    {
        XRPC_TCP_Socket_Adapter adapter(pair.client.get());
        XRPC_TCP_Client client(&adapter);
        Test_Interface_Proxy proxy(&client);
        char* result = proxy.echo("give me a cookie");
        EXPECT_STREQ(result, "cookie");
        XRPC_MemFree(result);
        read_ahead = client.take_read_ahead();
    }
    EXPECT_FALSE(read_ahead.empty()) << "the push came in the reply's read";

    ESL_Event notified(true);
    Test_Servant::notified = &notified;
    XRPC_Module_List modules;
    modules.push_back(&Test_Module_Def);
    ESL_Event finished(false);
    auto* served = new XRPC_TCP_Connection(pair.client.release(), &modules, &finished, read_ahead);
    EXPECT_TRUE(notified.wait(TEST_WAIT_MS));
    EXPECT_EQ(Test_Servant::last_notify.load(), 4242u);
    Test_Servant::notified = nullptr;
    delete served;
}

// Every debugger line while it lives.
class Debug_Text final
{
public:
    Debug_Text() { QvSetDebugOutputSink(&Debug_Text::on_output, this, FALSE); }
    ~Debug_Text() { QvSetDebugOutputSink(nullptr, nullptr, TRUE); }
    Debug_Text(const Debug_Text&) = delete;
    Debug_Text& operator=(const Debug_Text&) = delete;

    // Waits up to 5 s for a line holding part.
    bool wait_for(const std::string& part)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return text_.find(part) != std::string::npos; });
    }

private:
    static void on_output(const char* line, void* context)
    {
        Debug_Text* self = static_cast<Debug_Text*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->text_ += line;
        self->changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
};

TEST(XrpcServerAccept, RunningOutOfDescriptorsPassesAndTheListenerAcceptsAgain)
{
#if QV_SANITIZER_BUILD
    // The sanitizers probe memory through a pipe of their own and report
    // false errors once no descriptor is left; the plain build runs this.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    Socket_Timeout_Guard bounded(5);
    Debug_Text debug;
    const XRPC_Module_Def* defs[] = {&Test_Module_Def};
    XRPC_Server_Handle* server = XRPC_Create_TCP_Server(0, defs, 1);

    // The client's socket and this thread's wake-up descriptor exist
    // before every other descriptor is taken: the server's accept then
    // fails with "too many open files".
    auto client = std::make_unique<TCP_Socket>(0, 0, false);
    QvSocketWait(client->handle(), QV_SOCKET_WRITABLE, 0, nullptr, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = saved.rlim_cur < 256 ? saved.rlim_cur : 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;)
        fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    try
    {
        client->open(LOOPBACK, server->port(), TEST_WAIT_MS);
    }
    catch (const Socket_Error& e)
    {
        ADD_FAILURE() << "client: " << e.what();
        client.reset();
    }
    const bool failed = debug.wait_for("accept failed, error 10024, accepting again");
    for (int fd : fillers)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(failed) << "the accept ran into the limit";

    // The flood is over: the listener is still there and serves the waiting peer.
    if (client)
    {
        XRPC_TCP_Socket_Adapter adapter(client.get());
        XRPC_TCP_Client connection(&adapter);
        Test_Interface_Proxy proxy(&connection);
        try
        {
            char* result = proxy.echo("after the flood");
            EXPECT_STREQ(result, "after the flood");
            XRPC_MemFree(result);
        }
        catch (const XRPC_Error& e)
        {
            ADD_FAILURE() << "no answer after the flood: " << e.what();
        }
    }
    client.reset();
    server->destroy();
}

TEST(XrpcServerPort, BusyPortIsAnAddressInUseError)
{
    const XRPC_Module_Def* defs[] = {&Test_Module_Def};
    XRPC_Server_Handle* first = XRPC_Create_TCP_Server(0, defs, 1);
    try
    {
        XRPC_Create_TCP_Server(first->port(), defs, 1)->destroy();
        ADD_FAILURE() << "second server on the same port";
    }
    catch (const Socket_Error& e)
    {
        EXPECT_EQ(e.code(), 10048u);
    }
    first->destroy();
}
