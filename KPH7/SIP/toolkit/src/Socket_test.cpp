#include "sdf/sdf_toolkit.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
Sdf_st_socketDescription udpOn(const char* ip, Sdf_ty_u16bit port)
{
    return Sdf_st_socketDescription{ip, port, Sdf_en_protoUdp, nullptr};
}
} // namespace

TEST(SdfSocket, BindsAUdpSocketThatReceivesDatagrams)
{
    Sdf_st_socket socket{-1, Sdf_en_protoUdp};
    Sdf_st_error err{};
    const Sdf_st_socketDescription description = udpOn("127.0.0.1", 0);
    ASSERT_TRUE(sdf_ivk_uaInitSocket(&description, &socket, &err));
    ASSERT_GE(socket.dSockfd, 0);
    WORD port = 0;
    // The description still says port 0 after the bind; the chosen port has to be asked from the
    // socket itself.
    ASSERT_EQ(QvSocketLocalAddress(static_cast<SOCKET>(socket.dSockfd), nullptr, &port), 0);
    SOCKET peer = QvSocketCreateUdp();
    // 0x7F000001 is the loopback address with the highest byte first, 0x7F being 127. The 7 bytes
    // sent are the letters without the closing zero.
    ASSERT_EQ(QvSocketSendTo(peer, "OPTIONS", 7, 0x7F000001u, port), 7);
    ASSERT_EQ(QvSocketWait(static_cast<SOCKET>(socket.dSockfd), QV_SOCKET_READABLE, 0, nullptr, 5000),
              WAIT_OBJECT_0);
    char buffer[16];
    EXPECT_EQ(QvSocketRecvFrom(static_cast<SOCKET>(socket.dSockfd), buffer, sizeof buffer, nullptr,
                               nullptr),
              7);
    QvSocketClose(peer);
    EXPECT_TRUE(sdf_ivk_uaCloseSocket(&socket, &err));
    EXPECT_EQ(socket.dSockfd, -1);
}

// A second engine on the same port must not share it silently.
TEST(SdfSocket, PortInUseFailsWithTheWinsockCode)
{
    Sdf_st_socket first{-1, Sdf_en_protoUdp};
    Sdf_st_error err{};
    Sdf_st_socketDescription description = udpOn(nullptr, 0);
    ASSERT_TRUE(sdf_ivk_uaInitSocket(&description, &first, &err));
    WORD port = 0;
    ASSERT_EQ(QvSocketLocalAddress(static_cast<SOCKET>(first.dSockfd), nullptr, &port), 0);
    description.dPort = port;
    Sdf_st_socket second{-1, Sdf_en_protoUdp};
    EXPECT_FALSE(sdf_ivk_uaInitSocket(&description, &second, &err));
    EXPECT_EQ(err.errCode, Sdf_en_socketError);
    EXPECT_EQ(err.stkErrCode, WSAEADDRINUSE);
    // A failed start leaves the caller's record untouched, so -1 still means that nothing is open.
    EXPECT_EQ(second.dSockfd, -1);
    sdf_ivk_uaCloseSocket(&first, &err);
}

TEST(SdfSocket, RefusesWhatItDoesNotMake)
{
    Sdf_st_socket socket{-1, Sdf_en_protoUdp};
    Sdf_st_error err{};
    Sdf_st_socketDescription tcp = udpOn(nullptr, 0);
    tcp.dProtocol = Sdf_en_protoTcp;
    EXPECT_FALSE(sdf_ivk_uaInitSocket(&tcp, &socket, &err));
    EXPECT_EQ(err.errCode, Sdf_en_notSupportedError);
    // A host name is not looked up: it fails to parse as an address and is refused as a bad
    // parameter.
    const Sdf_st_socketDescription name = udpOn("localhost", 0);
    EXPECT_FALSE(sdf_ivk_uaInitSocket(&name, &socket, &err));
    EXPECT_EQ(err.errCode, Sdf_en_invalidParamError);
    EXPECT_EQ(socket.dSockfd, -1);
}
