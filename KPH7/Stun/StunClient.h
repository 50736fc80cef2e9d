#pragma once

// KP::StunClient: classic STUN (RFC 3489) over UDP for the engine's STUN
// service: message coding, the local sockets, one request/response
// transaction on its own retransmission schedule (waits of 100, 300, 700,
// 1500 ms, then 1600 ms, on the engine's clock: nine sends and 10.6 s in
// all), NAT discovery with the RFC 3489 tests, the mapped address of a local
// port, and keep-alive Binding Requests. It keeps no state between calls;
// its callers serialise the transactions.

#include <netinet/in.h>

#include "KP_Log.h"
#include "StunMessage.h"
#include "qvplatform/win_socket.h"

namespace KP
{

class StunClient final : public KLog
{
public:
    StunClient();

    // A non-blocking UDP socket on the port of the interface (host order;
    // 0 and 1.0.0.127 mean every interface); INVALID_SOCKET on failure.
    SOCKET OpenPort(uint16_t port, uint32_t interface_address);
    // Destination port 0: a connected socket and a plain send.
    bool SendMessage(SOCKET socket, const char* bytes, int length, uint32_t address, uint16_t port);
    // length: in the capacity, out the octets received; the source in host
    // order. The buffer is terminated after the data.
    bool ReceiveMessage(SOCKET socket, char* buffer, int* length, uint32_t* source_address, uint16_t* source_port);

    // The encoded length; 0 when the buffer is too small.
    int EncodeMessage(const StunMessage& message, char* buffer, int size);
    // Never reads beyond length octets.
    bool ParseMessage(const char* bytes, int length, StunMessage* message);

    // A new Binding Request for the RFC 3489 test (1 to 5, 10); the caller
    // frees it.
    StunMessage* CreateTest(int test);
    void BuildSimpleRequest(StunMessage* message, bool change_ip, bool change_port, int test);
    bool SendTest(SOCKET socket, const StunAddress& destination, const StunMessage& message);
    // True when a response of the request's transaction id was decoded.
    bool RunTest(const StunMessage& request, StunMessage* response, const StunAddress& destination, SOCKET socket);

    // Addresses in network order.
    StunNatType GetNatType(uint32_t local_address, uint16_t local_port, uint32_t server_address,
                           uint16_t server_port);
    // Host order.
    StunNatType DetermineNatType(const StunAddress& server, const StunAddress& local);

    // The mapped port and address (network order) of a new record the
    // caller frees, or null. Local address in host order, server address in
    // network order.
    sockaddr_in* GetMappedAddress(uint32_t local_address, uint16_t local_port, uint32_t server_address,
                                  uint16_t server_port);
    sockaddr_in* GetMappedAddressOnSocket(SOCKET socket, uint32_t server_address, uint16_t server_port);
    // One test 1 request, its answer not awaited.
    void RefreshBinding(uint32_t local_address, uint16_t local_port, uint32_t server_address, uint16_t server_port);
    void SendBindingRequest(SOCKET socket, uint32_t server_address, uint16_t server_port);

    static const char* AttributeName(int type);
    static const char* MessageTypeName(int type);
    static const char* NatTypeName(int type);
};

// Dotted text of a host-order address.
const char* IpAddrToString(uint32_t address, char* buffer, int size);

} // namespace KP
