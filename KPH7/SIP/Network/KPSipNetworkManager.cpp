/*
 * Owns the SIP UDP socket and turns received datagrams into events for the session manager. The
 * constructor opens the socket at the port of profile 0 and, where STUN is used, asks for a kept
 * binding. NetworkLoop then waits for the socket and the stop event together and calls ReceiveOne,
 * which drops STUN packets while STUN is active and posts the rest. The engine is reached through
 * the host interface, implemented here over KPSessionManager. The loop must have ended before the
 * object is destroyed, since the destructor closes the socket and the event it waits on.
 */
#include "KPSipNetworkManager.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KPSessionManager.h"
#include "KP_Debug_Groups.h"
#include "NetworkEvent.h"
#include "SipLogText.h"
#include "profile_manager.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"
#include "sdf/sdf_toolkit.h"

namespace
{
// Between two STUN binding attempts (each may wait inside as well).
constexpr ESL_UINT32 kNetworkStunRetryMs = 1000;
// No pause follows the last attempt, so three attempts add at most two seconds of pauses to their
// own waits.
constexpr int kNetworkStunAttempts = 3;

std::string Dotted(ESL_UINT32 address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// Waits on the engine clock (a test's fake clock moves it).
void NetworkEngineSleep(ESL_UINT32 milliseconds)
{
    // A monitor of its own, which no other code can notify, so nothing cuts the wait short.
    KP::Monitor monitor;
    KP::Monitor::Guard guard(monitor);
    guard.wait(milliseconds);
}

// Keeps a reference to the session manager, which must therefore outlive it. Without a host the
// STUN questions are answered with false.
class SessionManagerNetworkHost final : public KP::ISipNetworkHost
{
public:
    explicit SessionManagerNetworkHost(KPSessionManager& manager) : manager_(manager) {}
    bool IsInitialized() override { return manager_.IsInitialized(); }
    void PostEvent(KPEvent* event) override { manager_.PostEvent(event, false); }
    bool UseStunForSip() override { return manager_.UseStunForSip(); }
    bool IsStunActive() override { return manager_.GetHost() && manager_.GetHost()->IsStunActive(); }
    bool AddStunBinding(ESL_UINT16 port, ESL_UINT32 address, int socket) override
    {
        if (!manager_.GetHost())
            return false;
        return manager_.GetHost()->AddKeptStunBinding(port, address, socket);
    }
    KPProfileManager* GetProfileManager() override { return manager_.GetProfileManager(); }

private:
    KPSessionManager& manager_;
};
} // namespace

namespace KP
{
bool IsStunMessage(const void* data, size_t length)
{
    // A STUN header alone takes 20 bytes, so anything shorter cannot be STUN and its type is not
    // read.
    if (!data || length < 20)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The type is read high byte first, so the bytes 01 11 give 0x0111. The accepted types begin
    // with byte 0 or 1, while SIP text begins with a printable character such as 'S' (0x53), so
    // the two are not confused.
    const unsigned type = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
    switch (type)
    {
    case 0x0001:
    case 0x0002:
    case 0x0101:
    case 0x0102:
    case 0x0111:
    case 0x0112:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<ISipNetworkHost> MakeSessionManagerNetworkHost(KPSessionManager& manager)
{
    return std::make_unique<SessionManagerNetworkHost>(manager);
}
} // namespace KP

// The stop event is manual-reset and starts unsignalled: once set it stays set, so a StopLoop that
// comes before NetworkLoop is not lost. The host is kept by reference and must outlive this
// object.
KPSipNetworkManager::KPSipNetworkManager(ESL_UINT32 local_address, KP::ISipNetworkHost& host)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), host_(host), stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      local_address_(local_address), buffer_(new char[kReceiveBufferSize])
{
    InitSocket();
}

KPSipNetworkManager::~KPSipNetworkManager()
{
    CloseSocket();
    if (stop_)
        CloseHandle(stop_);
}

void KPSipNetworkManager::StopLoop()
{
    // The flag is set before the event, so that the loop finds it true when the event wakes it.
    stopping_ = true;
    if (stop_)
        SetEvent(stop_);
}

// Failures to open the socket are logged, not thrown, so the constructor completes without one. A
// failed STUN binding leaves the socket open and in use.
void KPSipNetworkManager::InitSocket()
{
    ESL_UINT16 port = 0;
    {
        KPProfileManager* profiles = host_.GetProfileManager();
        if (!profiles)
        {
            error("sdf_ivk_uaGetTransportInfoFromInitData: Failed to get Transport Info.");
            return;
        }
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_initData* profile = profiles->GetProfile(0);
        Sdf_st_transportInfo* transport = nullptr;
        Sdf_st_error err{};
        if (!profile || !sdf_ivk_uaGetTransportInfoFromInitData(profile, &transport, &err) || !transport)
        {
            error("sdf_ivk_uaGetTransportInfoFromInitData: Failed to get Transport Info.");
            return;
        }
        port = transport->dPort;
        sdf_ivk_uaFreeTransportInfo(transport);

        Sdf_ty_slist options{};
        if (!sdf_listInit(&options, [](Sdf_ty_pvoid option) { std::free(option); }, &err))
        {
            error("sdf_listInit: UDP socket initialization failed.");
            return;
        }
        const std::string address = Dotted(local_address_);
        // The description only borrows the address text, which must live until the socket is made.
        // A local address of 0 is passed as null.
        const Sdf_st_socketDescription description{local_address_ ? address.c_str() : nullptr, port,
                                                   Sdf_en_protoUdp, &options};
        Sdf_st_socket created{-1, Sdf_en_protoUdp};
        const bool bound = sdf_ivk_uaInitSocket(&description, &created, &err);
        // Emptied before the result is looked at, so that both outcomes release the options.
        sdf_listDeleteAll(&options, nullptr);
        if (!bound)
        {
            error("sdf_ivk_uaInitSocket: Udp socket initialization failed.");
            return;
        }
        info("UDP <s:%d> is listening to port %d", created.dSockfd, static_cast<int>(port));
        socket_ = created.dSockfd;
        highest_descriptor_ = created.dSockfd;
    }
    // Without the profile lock: every profile user would wait while STUN
    // gets no answer.
    // A few attempts, a second apart: a dead STUN server must not keep the
    // engine from starting.
    if (host_.UseStunForSip())
    {
        bool bound = false;
        // The engine's state is tested before each attempt, so a shutdown ends the retries early.
        for (int attempt = 1; attempt <= kNetworkStunAttempts && host_.IsInitialized(); ++attempt)
        {
            if ((bound = host_.AddStunBinding(port, local_address_, socket_)))
                break;
            if (attempt < kNetworkStunAttempts)
                NetworkEngineSleep(kNetworkStunRetryMs);
        }
        if (!bound)
            warning("No STUN binding of the SIP socket: its bindings are not kept alive.");
    }
}

void KPSipNetworkManager::CloseSocket()
{
    if (socket_ >= 0)
    {
        Sdf_st_socket socket{socket_, Sdf_en_protoUdp};
        Sdf_st_error err{};
        sdf_ivk_uaCloseSocket(&socket, &err);
    }
    // With -1 a second call closes nothing, so closing before the destructor does is allowed.
    socket_ = -1;
    highest_descriptor_ = 0;
}

// Returns 0 for a negative socket or when the system cannot tell the port.
ESL_UINT16 KPSipNetworkManager::GetLocalPort(int socket)
{
    WORD port = 0;
    if (socket < 0 || QvSocketLocalAddress(static_cast<SOCKET>(socket), nullptr, &port) != 0)
        return 0;
    return port;
}

void KPSipNetworkManager::NetworkLoop()
{
    // Without the stop event (never made), a pass every half second.
    const DWORD objects = stop_ ? 1 : 0;
    const DWORD timeout = stop_ ? INFINITE : kRetryMs;
    while (host_.IsInitialized() && !stopping_)
    {
        DWORD ready = WAIT_TIMEOUT;
        if (socket_ >= 0)
            ready = QvSocketWait(static_cast<SOCKET>(socket_), QV_SOCKET_READABLE, objects, &stop_, timeout);
        else if (stop_)
            ready = WaitForSingleObject(stop_, INFINITE); // nothing to read: only the stop
        // The socket's index follows those of the waited objects: with the stop event it reports
        // WAIT_OBJECT_0 + 1, without it WAIT_OBJECT_0.
        if (ready == WAIT_OBJECT_0 + objects && socket_ >= 0)
        {
            ReceiveOne();
            continue;
        }
        // A failed wait returns at once, and with neither socket nor event nothing waits at all;
        // the pause keeps the loop from spinning.
        if (ready == WAIT_FAILED || (socket_ < 0 && !stop_))
        {
            KP::Monitor::Guard guard(*this);
            guard.wait(kRetryMs);
        }
    }
    info("Exit from SIP network loop.");
}

void KPSipNetworkManager::ReceiveOne()
{
    DWORD address = 0;
    WORD port = 0;
    // A longer datagram fails with WSAEMSGSIZE and is consumed.
    const int length = QvSocketRecvFrom(static_cast<SOCKET>(socket_), buffer_.get(), kReceiveBufferSize,
                                        &address, &port);
    // A failed read costs only this datagram: the loop goes on with the next wait.
    if (length == SOCKET_ERROR)
    {
        error("Failed to receiving message from UDP socket. Error: %d", WSAGetLastError());
        return;
    }
    const std::string sender = Dotted(address);
    const std::string text = SipLogText(buffer_.get(), static_cast<size_t>(length));
    diag("Got a message on UDP from %s:%d\n%.*s", sender.c_str(), static_cast<int>(port),
         static_cast<int>(text.size()), text.c_str());
    // Tested after the log line above, so ignored packets appear in the log too. While STUN is not
    // active, such a packet is posted like any other.
    if (host_.IsStunActive() && KP::IsStunMessage(buffer_.get(), static_cast<size_t>(length)))
    {
        info("Ignore Stun binding response packet");
        return;
    }
    // The event wants the sender's address in network byte order.
    const unsigned char bytes[4] = {static_cast<unsigned char>(address >> 24),
                                    static_cast<unsigned char>(address >> 16),
                                    static_cast<unsigned char>(address >> 8),
                                    static_cast<unsigned char>(address)};
    ESL_UINT32 network_address = 0;
    // Copying the bytes keeps their order in memory on any processor: 0x01020304 is stored as 01
    // 02 03 04.
    std::memcpy(&network_address, bytes, sizeof bytes);
    host_.PostEvent(new NetworkEvent(buffer_.get(), length, -1, network_address,
                                     GetLocalPort(socket_), port, 0));
}
