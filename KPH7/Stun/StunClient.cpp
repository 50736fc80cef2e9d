#include "StunClient.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ESL_Utils.h"
#include "KP_Clock.h"
#include "KP_Debug_Groups.h"
#include "KP_Utils.h"

namespace KP
{

namespace
{

constexpr int kRequestBufferSize = 2048;
constexpr int kReceiveBufferSize = 16384;
constexpr uint32_t kOddLoopback = 0x0100007F; // 1.0.0.127, taken as every interface
// A wait of the engine's clock other than the system's is asked again at
// short intervals (a socket wait cannot follow it).
constexpr DWORD kFakeClockSliceMs = 1;

ESL_INT64 stun_now_ms()
{
    ESL_Time_Value now;
    GetClock().Now(now);
    return static_cast<ESL_INT64>(now.seconds) * 1000 + now.nanoseconds / 1000000;
}

// The first 64 octets as hexadecimal, for the send and receive lines.
std::string stun_hex(const char* bytes, int length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const int shown = std::min(length, 64);
    for (int i = 0; i < shown; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    if (shown < length)
        text += "...";
    return text;
}

void put16(char*& at, uint16_t value)
{
    at[0] = static_cast<char>(value >> 8);
    at[1] = static_cast<char>(value);
    at += 2;
}

void put32(char*& at, uint32_t value)
{
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at, static_cast<uint16_t>(value));
}

uint16_t get16(const char* at)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(at[0]) << 8) | static_cast<unsigned char>(at[1]));
}

uint32_t get32(const char* at)
{
    return (static_cast<uint32_t>(get16(at)) << 16) | get16(at + 2);
}

// Room for a whole attribute of the value length from at.
bool stun_room(const char* at, const char* end, int value_length)
{
    return end - at >= 4 + value_length;
}

void put_address(char*& at, uint16_t type, const StunAddressAttribute& value)
{
    put16(at, type);
    put16(at, 8);
    *at++ = static_cast<char>(value.pad);
    *at++ = 0x01;
    put16(at, value.ipv4.port);
    put32(at, value.ipv4.address);
}

} // namespace

const char* IpAddrToString(uint32_t address, char* buffer, int size)
{
    snprintf(buffer, static_cast<size_t>(size), "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
    return buffer;
}

StunClient::StunClient() : KLog(GetDebugGroup(DG_stun)) {}

const char* StunClient::AttributeName(int type)
{
    static const char* const names[] = {"MappedAddress",  "ResponseAddress",  "ChangeRequest", "SourceAddress",
                                        "ChangedAddress", "Username",         "Password",      "MessageIntegrity",
                                        "ErrorCode",      "UnknownAttribute", "ReflectedFrom"};
    if (type == kStunXorMappedAddress)
        return "XorMappedAddress";
    return type >= 1 && type <= 11 ? names[type - 1] : "Unknown";
}

const char* StunClient::MessageTypeName(int type)
{
    switch (type)
    {
    case kStunBindRequest:
        return "BindRequestMsg";
    case kStunBindResponse:
        return "BindResponseMsg";
    case kStunBindErrorResponse:
        return "BindErrorResponseMsg";
    case kStunSharedSecretRequest:
        return "SharedSecretRequestMsg";
    case kStunSharedSecretResponse:
        return "SharedSecretResponseMsg";
    case kStunSharedSecretErrorResponse:
        return "SharedSecretErrorResponseMsg";
    default:
        return "Unknown";
    }
}

const char* StunClient::NatTypeName(int type)
{
    static const char* const names[] = {"StunTypeUnknown",           "StunTypeOpen",   "StunTypeConeNat",
                                        "StunTypeRestrictedNat",     "StunTypePortRestrictedNat",
                                        "StunTypeSymNat",            "StunTypeSymFirewall", "StunTypeBlocked"};
    return type >= 0 && type <= 7 ? names[type] : "StunTypeUnknown";
}

SOCKET StunClient::OpenPort(uint16_t port, uint32_t interface_address)
{
    const SOCKET socket = QvSocketCreateUdp();
    if (socket == INVALID_SOCKET)
    {
        error("Could not create a UDP socket: %d", WSAGetLastError());
        return INVALID_SOCKET;
    }
    if (QvSocketSetBlocking(socket, FALSE) != 0)
    {
        error("ioctlsocket() failed, error code %d", WSAGetLastError());
        QvSocketClose(socket);
        return INVALID_SOCKET;
    }
    uint32_t bound = 0;
    char text[32];
    if (interface_address != 0 && interface_address != kOddLoopback)
    {
        bound = interface_address;
        debug("Binding to interface %s", IpAddrToString(bound, text, sizeof text));
    }
    if (QvSocketBind(socket, bound, port) != 0)
    {
        error("Socket bind error on port %d (error: %d)", port, WSAGetLastError());
        QvSocketClose(socket);
        return INVALID_SOCKET;
    }
    debug("Opened port port %d on %s", port, IpAddrToString(bound, text, sizeof text));
    return socket;
}

bool StunClient::SendMessage(SOCKET socket, const char* bytes, int length, uint32_t address, uint16_t port)
{
    int sent = 0;
    if (port == 0)
        sent = QvSocketSend(socket, bytes, static_cast<DWORD>(length));
    else
    {
        char text[32];
        debug("sent to %s(%d) %d bytes: %s", IpAddrToString(address, text, sizeof text), port, length,
              stun_hex(bytes, length).c_str());
        sent = QvSocketSendTo(socket, bytes, static_cast<DWORD>(length), address, port);
    }
    if (sent <= 0)
    {
        error("failed to send message");
        return false;
    }
    if (sent != length)
    {
        error("only %d out of %d bytes sent", sent, length);
        return false;
    }
    return true;
}

bool StunClient::ReceiveMessage(SOCKET socket, char* buffer, int* length, uint32_t* source_address,
                                uint16_t* source_port)
{
    DWORD from = 0;
    WORD port = 0;
    const int capacity = *length;
    const int received = QvSocketRecvFrom(socket, buffer, static_cast<DWORD>(capacity), &from, &port);
    if (received == SOCKET_ERROR)
    {
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return false;
        if (WSAGetLastError() == WSAEMSGSIZE)
        {
            error("Received a message that was too large");
            return false;
        }
        error("error receiving message");
        return false;
    }
    if (received + 1 >= capacity)
    {
        error("Received a message that was too large");
        return false;
    }
    buffer[received] = 0;
    *length = received;
    *source_address = from;
    *source_port = port;
    char text[32];
    debug("received from %s(%d) %d bytes: %s", IpAddrToString(from, text, sizeof text), port, received,
          stun_hex(buffer, received).c_str());
    return true;
}

int StunClient::EncodeMessage(const StunMessage& message, char* buffer, int size)
{
    // The largest message: header, five addresses, CHANGE-REQUEST, two texts,
    // ERROR-CODE and UNKNOWN-ATTRIBUTES.
    if (size < 20 + 6 * 12 + 8 + 2 * (4 + 255) + (8 + 255) + (4 + 8))
        return 0;
    debug("Encoding stun message...");
    char* at = buffer;
    put16(at, message.header.type);
    put16(at, 0);
    memcpy(at, message.header.id, 16);
    at += 16;
    if (message.has_mapped_address)
    {
        debug("Encoding MappedAddress: %d", message.mapped_address.ipv4.port);
        put_address(at, kStunMappedAddress, message.mapped_address);
    }
    if (message.has_response_address)
    {
        debug("Encoding ResponseAddress: %d", message.response_address.ipv4.port);
        put_address(at, kStunResponseAddress, message.response_address);
    }
    if (message.has_change_request)
    {
        debug("Encoding ChangeRequest: %d", static_cast<int>(message.change_request));
        put16(at, kStunChangeRequest);
        put16(at, 4);
        put32(at, message.change_request);
    }
    if (message.has_source_address)
    {
        debug("Encoding SourceAddress: %d", message.source_address.ipv4.port);
        put_address(at, kStunSourceAddress, message.source_address);
    }
    if (message.has_changed_address)
    {
        debug("Encoding ChangedAddress: %d", message.changed_address.ipv4.port);
        put_address(at, kStunChangedAddress, message.changed_address);
    }
    if (message.has_username)
    {
        const uint16_t length = std::min<uint16_t>(message.username.length, 255);
        debug("Encoding Username: %*.*s", length, length, message.username.value);
        put16(at, kStunUsername);
        put16(at, length);
        memcpy(at, message.username.value, length);
        at += length;
    }
    if (message.has_password)
    {
        const uint16_t length = std::min<uint16_t>(message.password.length, 255);
        put16(at, kStunPassword);
        put16(at, length);
        memcpy(at, message.password.value, length);
        at += length;
    }
    if (message.has_error_code)
    {
        const uint16_t length = std::min<uint16_t>(message.error_code.reason_length, 255);
        debug("Encoding ErrorCode: class=%d number=%d reason=%*.*s", message.error_code.error_class,
              message.error_code.number, length, length, message.error_code.reason);
        put16(at, kStunErrorCode);
        put16(at, static_cast<uint16_t>(4 + length));
        put16(at, message.error_code.pad);
        *at++ = static_cast<char>(message.error_code.error_class);
        *at++ = static_cast<char>(message.error_code.number);
        memcpy(at, message.error_code.reason, length);
        at += length;
    }
    if (message.has_unknown_attributes)
    {
        debug("Encoding UnknownAttribute: ???");
        const uint16_t count = std::min<uint16_t>(message.unknown_attributes.count, 4);
        put16(at, kStunUnknownAttributes);
        put16(at, static_cast<uint16_t>(2 * count));
        for (uint16_t i = 0; i < count; ++i)
            put16(at, message.unknown_attributes.types[i]);
    }
    if (message.has_reflected_from)
    {
        debug("Encoding ReflectedFrom: %d", message.reflected_from.ipv4.port);
        put_address(at, kStunReflectedFrom, message.reflected_from);
    }
    const int length = static_cast<int>(at - buffer);
    char* length_field = buffer + 2;
    put16(length_field, static_cast<uint16_t>(length - 20));
    return length;
}

bool StunClient::ParseMessage(const char* bytes, int length, StunMessage* message)
{
    memset(message, 0, sizeof *message);
    if (length < 20)
    {
        error("Bad message");
        return false;
    }
    message->header.type = get16(bytes);
    message->header.length = get16(bytes + 2);
    memcpy(message->header.id, bytes + 4, 16);
    if (message->header.length + 20 > length)
    {
        error("Message header length doesn't match message size (len=%d size=%d)", message->header.length, length);
        return false;
    }
    const char* at = bytes + 20;
    const char* const end = at + message->header.length;
    char text[32];
    const auto address = [&](StunAddressAttribute& value, int value_length, const char* value_at) {
        if (value_length != 8)
        {
            error("hdrLen wrong for Address");
            return false;
        }
        value.pad = static_cast<uint8_t>(value_at[0]);
        value.family = static_cast<uint8_t>(value_at[1]);
        if (value.family != 1)
        {
            error("bad address family: %d", value.family);
            return false;
        }
        value.ipv4.port = get16(value_at + 2);
        value.ipv4.address = get32(value_at + 4);
        return true;
    };
    const auto string = [&](StunText& value, int value_length, const char* value_at) {
        if (value_length >= 256)
        {
            error("string is too large");
            return false;
        }
        if (value_length % 4 != 0)
        {
            error("Bad length string %d", value_length);
            return false;
        }
        memcpy(value.value, value_at, static_cast<size_t>(value_length));
        value.value[value_length] = 0;
        value.length = static_cast<uint16_t>(value_length);
        return true;
    };
    while (at < end)
    {
        if (end - at < 4)
        {
            error("claims attribute is larger than size of message (type:%s)", "Unknown");
            return false;
        }
        const uint16_t type = get16(at);
        const int value_length = get16(at + 2);
        debug("Found attribute type: %s length: %d", AttributeName(type), value_length);
        if (!stun_room(at, end, value_length))
        {
            error("claims attribute is larger than size of message (type:%s)", AttributeName(type));
            return false;
        }
        const char* value = at + 4;
        switch (type)
        {
        case kStunMappedAddress:
            message->has_mapped_address = true;
            if (!address(message->mapped_address, value_length, value))
            {
                error("error parsing MappedAddress");
                return false;
            }
            debug("MappedAddress = %s(%d)", IpAddrToString(message->mapped_address.ipv4.address, text, sizeof text),
                  message->mapped_address.ipv4.port);
            break;
        case kStunResponseAddress:
            message->has_response_address = true;
            if (!address(message->response_address, value_length, value))
            {
                error("problem parsing ResponseAddress");
                return false;
            }
            debug("ResponseAddress = %s(%d)",
                  IpAddrToString(message->response_address.ipv4.address, text, sizeof text),
                  message->response_address.ipv4.port);
            break;
        case kStunChangeRequest:
            message->has_change_request = true;
            if (value_length != 4)
            {
                error("Incorrect size for ChangeRequest");
                error("problem parsing ChangeRequest");
                return false;
            }
            message->change_request = get32(value);
            debug("ChangeRequest = %d", static_cast<int>(message->change_request));
            break;
        case kStunSourceAddress:
            message->has_source_address = true;
            if (!address(message->source_address, value_length, value))
            {
                error("problem parsing SourceAddress");
                return false;
            }
            debug("SourceAddress = %s(%d)", IpAddrToString(message->source_address.ipv4.address, text, sizeof text),
                  message->source_address.ipv4.port);
            break;
        case kStunChangedAddress:
            message->has_changed_address = true;
            if (!address(message->changed_address, value_length, value))
            {
                error("problem parsing ChangedAddress");
                return false;
            }
            debug("ChangedAddress = %s(%d)",
                  IpAddrToString(message->changed_address.ipv4.address, text, sizeof text),
                  message->changed_address.ipv4.port);
            break;
        case kStunUsername:
            message->has_username = true;
            if (!string(message->username, value_length, value))
            {
                error("problem parsing Username");
                return false;
            }
            debug("Username = %s", message->username.value);
            break;
        case kStunPassword:
            message->has_password = true;
            if (!string(message->password, value_length, value))
            {
                error("problem parsing Password");
                return false;
            }
            break;
        case kStunMessageIntegrity:
            error("unsupported attribute MessageIntegrity");
            return false;
        case kStunErrorCode:
        {
            message->has_error_code = true;
            bool valid = true;
            if (value_length >= 262)
            {
                error("header on error attribute too large");
                valid = false;
            }
            else if (value_length < 4 || value_length - 4 > 255)
                valid = false;
            if (!valid)
            {
                error("problem parsing ErrorCode");
                return false;
            }
            StunErrorCodeAttribute& e = message->error_code;
            e.pad = get16(value);
            e.error_class = static_cast<uint8_t>(value[2]);
            e.number = static_cast<uint8_t>(value[3]);
            e.reason_length = static_cast<uint16_t>(value_length - 4);
            memcpy(e.reason, value + 4, e.reason_length);
            e.reason[e.reason_length] = 0;
            debug("ErrorCode = %d %d %s", e.error_class, e.number, e.reason);
            break;
        }
        case kStunUnknownAttributes:
            message->has_unknown_attributes = true;
            if (value_length >= 10)
            {
                error("header on unknown attribute too large");
                error("problem parsing UnknownAttribute");
                return false;
            }
            if (value_length % 4 != 0)
            {
                error("problem parsing UnknownAttribute");
                return false;
            }
            message->unknown_attributes.count = static_cast<uint16_t>(value_length / 2);
            for (int i = 0; i < value_length / 2; ++i)
                message->unknown_attributes.types[i] = get16(value + 2 * i);
            break;
        case kStunReflectedFrom:
            message->has_reflected_from = true;
            if (!address(message->reflected_from, value_length, value))
            {
                error("problem parsing ReflectedFrom");
                return false;
            }
            break;
        case kStunXorMappedAddress:
        {
            message->has_xor_mapped_address = true;
            StunAddressAttribute& x = message->xor_mapped_address;
            if (!address(x, value_length, value))
            {
                error("problem parsing XorMappedAddress");
                return false;
            }
            const uint32_t key = get32(reinterpret_cast<const char*>(message->header.id));
            x.ipv4.port = static_cast<uint16_t>(x.ipv4.port ^ (key >> 16));
            x.ipv4.address ^= key;
            debug("XorMappedAddress = %s(%d)", IpAddrToString(x.ipv4.address, text, sizeof text), x.ipv4.port);
            break;
        }
        default:
            warning("Unknown attribute type: %d", type);
            // Comprehension-required (RFC 3489 11.2): the message cannot be
            // understood.
            if (type <= 0x7FFF)
                return false;
            break;
        }
        // RFC 5389 15: a value is padded to a multiple of four octets (every
        // RFC 3489 value is one already); padding the message lacks at its
        // end is no fault.
        const int padded = (value_length + 3) & ~3;
        at = end - value >= padded ? value + padded : end;
    }
    return true;
}

void StunClient::BuildSimpleRequest(StunMessage* message, bool change_ip, bool change_port, int test)
{
    memset(message, 0, sizeof *message);
    message->header.type = kStunBindRequest;
    for (int i = 0; i < 16; i += 4)
        RandomBytes(message->header.id + i, 4);
    message->header.id[0] = static_cast<uint8_t>(test);
    message->has_change_request = true;
    message->change_request = (change_ip ? kStunChangeIp : 0) | (change_port ? kStunChangePort : 0);
}

StunMessage* StunClient::CreateTest(int test)
{
    debug("creating test %d", test);
    bool change_ip = false;
    bool change_port = false;
    switch (test)
    {
    case 1:
    case 5:
    case 10:
        break;
    case 2:
        change_ip = change_port = true;
        break;
    case 3:
        change_port = true;
        break;
    case 4:
        change_ip = true;
        break;
    default:
        warning("Unknow stun test. Assuming test 1.");
        break;
    }
    auto* message = new StunMessage;
    BuildSimpleRequest(message, change_ip, change_port, test);
    return message;
}

bool StunClient::SendTest(SOCKET socket, const StunAddress& destination, const StunMessage& message)
{
    diag("sending test");
    char buffer[kRequestBufferSize];
    const int length = EncodeMessage(message, buffer, sizeof buffer);
    return length > 0 && SendMessage(socket, buffer, length, destination.address, destination.port);
}

bool StunClient::RunTest(const StunMessage& request, StunMessage* response, const StunAddress& destination,
                         SOCKET socket)
{
    SendTest(socket, destination, request);
    ESL_INT64 wait_ms = 100;
    ESL_INT64 interval_ms = 100;
    std::unique_ptr<char[]> buffer(new char[kReceiveBufferSize]);
    for (int wait = 1; wait <= 10; ++wait)
    {
        const ESL_INT64 deadline = stun_now_ms() + wait_ms;
        bool timed_out = false;
        for (;;)
        {
            const ESL_INT64 left = deadline - stun_now_ms();
            if (left <= 0)
            {
                timed_out = true;
                break;
            }
            const DWORD slice =
                UsesSystemClock() ? static_cast<DWORD>(left) : std::min<DWORD>(kFakeClockSliceMs, static_cast<DWORD>(left));
            const DWORD ready = QvSocketWait(socket, QV_SOCKET_READABLE, 0, nullptr, slice);
            if (ready == WAIT_TIMEOUT)
                continue;
            if (ready == WAIT_FAILED)
            {
                error("Error in select %d", WSAGetLastError());
                return false;
            }
            int length = kReceiveBufferSize;
            uint32_t from = 0;
            uint16_t from_port = 0;
            if (!ReceiveMessage(socket, buffer.get(), &length, &from, &from_port))
                break; // this wait ends, no retransmission
            if (!ParseMessage(buffer.get(), length, response))
            {
                error("parse message failed");
                return false;
            }
            debug("received message of type %d (test %d)", response->header.type, response->header.id[0]);
            if (memcmp(response->header.id, request.header.id, 16) != 0)
            {
                info("ignoring message as a retransmission or incorrect response");
                continue;
            }
            return true;
        }
        if (timed_out)
        {
            if (wait <= 8)
            {
                diag("retransmitting request");
                SendTest(socket, destination, request);
            }
            else if (wait == 9)
            {
                warning("request timed out");
                return false;
            }
        }
        interval_ms *= 2;
        wait_ms = std::min<ESL_INT64>(wait_ms + interval_ms, 1600);
    }
    return false;
}

StunNatType StunClient::GetNatType(uint32_t local_address, uint16_t local_port, uint32_t server_address,
                                   uint16_t server_port)
{
    return DetermineNatType({server_port, ntohl(server_address)}, {local_port, ntohl(local_address)});
}

StunNatType StunClient::DetermineNatType(const StunAddress& server, const StunAddress& local)
{
    if (server.address == 0 || server.port == 0)
        return StunTypeUnknown;
    const SOCKET socket = OpenPort(local.port, local.address);
    if (socket == INVALID_SOCKET)
        return StunTypeUnknown;
    const auto run = [&](int test, const StunAddress& to, StunMessage& response) {
        std::unique_ptr<StunMessage> request(CreateTest(test));
        return RunTest(*request, &response, to, socket);
    };
    const auto result = [&](StunNatType type) {
        QvSocketClose(socket);
        return type;
    };
    StunMessage response;
    if (!run(1, server, response))
    {
        warning("test 1 failed, assuming udp is blocked");
        return result(StunTypeUnknown);
    }
    const StunAddress mapped = MappedAddressOf(response);
    const bool nat = mapped.address != local.address || mapped.port != local.port;
    diag("test 1: nat determined: %s", nat ? "yes" : "no");
    const StunAddress changed =
        response.has_changed_address ? response.changed_address.ipv4 : StunAddress{0, 0};

    const bool test2 = run(2, changed, response);
    if (test2 && !nat)
    {
        info("detected open internet, no stun services are required");
        return result(StunTypeOpen);
    }
    if (test2)
    {
        info("detected full cone nat");
        return result(StunTypeConeNat);
    }
    if (!nat)
    {
        warning("test 2 failed, assuming symmetric firewall");
        return result(StunTypeSymFirewall);
    }
    if (!run(10, changed, response))
    {
        warning("second test 1 failed! something is really wrong on the network!");
        return result(StunTypeUnknown);
    }
    const StunAddress mapped_again = MappedAddressOf(response);
    if (mapped_again.address != mapped.address || mapped_again.port != mapped.port)
    {
        info("detected symmetric nat");
        return result(StunTypeSymNat);
    }
    if (!run(3, {changed.port, server.address}, response))
    {
        info("detected port restricted nat");
        return result(StunTypePortRestrictedNat);
    }
    info("detected restricted nat");
    return result(StunTypeRestrictedNat);
}

sockaddr_in* StunClient::GetMappedAddressOnSocket(SOCKET socket, uint32_t server_address, uint16_t server_port)
{
    std::unique_ptr<StunMessage> request(CreateTest(1));
    StunMessage response;
    if (!RunTest(*request, &response, {server_port, ntohl(server_address)}, socket))
    {
        warning("binding failed for test 1");
        return nullptr;
    }
    const StunAddress mapped = MappedAddressOf(response);
    if (mapped.address == 0 && mapped.port == 0)
        return nullptr;
    auto* result = new sockaddr_in;
    memset(result, 0, sizeof *result);
    result->sin_port = htons(mapped.port);
    result->sin_addr.s_addr = htonl(mapped.address);
    return result;
}

sockaddr_in* StunClient::GetMappedAddress(uint32_t local_address, uint16_t local_port, uint32_t server_address,
                                          uint16_t server_port)
{
    const SOCKET socket = OpenPort(local_port, local_address);
    if (socket == INVALID_SOCKET)
        return nullptr;
    sockaddr_in* result = GetMappedAddressOnSocket(socket, server_address, server_port);
    QvSocketClose(socket);
    return result;
}

void StunClient::SendBindingRequest(SOCKET socket, uint32_t server_address, uint16_t server_port)
{
    std::unique_ptr<StunMessage> request(CreateTest(1));
    SendTest(socket, {server_port, ntohl(server_address)}, *request);
}

void StunClient::RefreshBinding(uint32_t local_address, uint16_t local_port, uint32_t server_address,
                                uint16_t server_port)
{
    const SOCKET socket = OpenPort(local_port, local_address);
    if (socket == INVALID_SOCKET)
        return;
    SendBindingRequest(socket, server_address, server_port);
    QvSocketClose(socket);
}

} // namespace KP
