#include "Pbx_Application.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Peer_Journal.h"
#include "TCP_Socket.h"
#include "Winsock.h"

namespace
{

const ESL_UINT32 LOOPBACK = 0x7F000001;
const unsigned BOUND_MS = 10000; // only a failing test waits this long

class PbxApplication : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Winsock_Startup());
        app_ = std::make_unique<Pbx_Application>(AT_CLIENT_GATE, LOOPBACK, 0,
                                                 std::vector<const XRPC_Module_Def*>(), &journal_);
    }
    void TearDown() override
    {
        app_.reset();
        Winsock_Cleanup();
    }

    std::unique_ptr<TCP_Socket> connect()
    {
        auto client = std::make_unique<TCP_Socket>(0, 0, false);
        client->open(LOOPBACK, app_->port(), BOUND_MS);
        return client;
    }

    Peer_Journal journal_; // no file: nothing written
    std::unique_ptr<Pbx_Application> app_;
};

// The listener has not run at all here, so only the count itself can have
// taken the connection: a connection the system completed is open from
// then on, whenever the listener gets to it.
TEST_F(PbxApplication, CountsAConnectionTheListenerHasNotAcceptedYet)
{
    auto client = connect();
    EXPECT_EQ(app_->open_connections(), 1u);
    app_->start();
    client.reset();
    EXPECT_TRUE(app_->wait_closed(BOUND_MS));
    EXPECT_EQ(app_->open_connections(), 0u);
}

// Clients that connect and close at once, faster than the listener
// accepts: the close wait and the count answer alike, whatever the
// listener's pace.
TEST_F(PbxApplication, CloseWaitAndCountAgreeOnClientsThatLeftAtOnce)
{
    app_->start();
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::unique_ptr<TCP_Socket>> clients;
        for (int i = 0; i < 5; ++i)
            clients.push_back(connect());
        clients.clear();
        ASSERT_TRUE(app_->wait_closed(BOUND_MS)) << "round " << round;
        ASSERT_EQ(app_->open_connections(), 0u) << "round " << round;
    }
}

// Whether the listener or the drop itself accepts it, a connection made
// before the drop is dropped and waited for.
TEST_F(PbxApplication, DropClosesAConnectionMadeJustBefore)
{
    app_->start();
    auto client = connect();
    size_t left = 99;
    EXPECT_EQ(app_->drop(BOUND_MS, &left), 1u);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(app_->open_connections(), 0u);
    char byte = 0;
    EXPECT_THROW(client->recv(&byte, 1, BOUND_MS), ESL_Exception);
}

TEST_F(PbxApplication, RefusesWaitingConnectionsWhileRefusing)
{
    app_->set_refusing(true);
    auto client = connect();
    EXPECT_EQ(app_->open_connections(), 0u);
    char byte = 0;
    // The refused connection is closed: the client reads its end.
    EXPECT_THROW(client->recv(&byte, 1, BOUND_MS), ESL_Exception);
}

} // namespace
