#pragma once

// A UDP socket on loopback that sends SIP datagrams to the engine and
// reads its answers, every wait bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

class SipDatagrams
{
public:
    // From a port of its own on local_address (host order, 127.0.0.1 unless
    // given) to 127.0.0.1:target_port.
    explicit SipDatagrams(unsigned target_port, in_addr_t local_address = INADDR_LOOPBACK)
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(local_address);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        {
            socklen_t length = sizeof local;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
            port_ = ntohs(local.sin_port);
        }
        target_.sin_family = AF_INET;
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target_.sin_port = htons(static_cast<uint16_t>(target_port));
    }
    ~SipDatagrams()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    SipDatagrams(const SipDatagrams&) = delete;
    SipDatagrams& operator=(const SipDatagrams&) = delete;

    unsigned Port() const { return port_; }

    bool Send(const std::string& datagram)
    {
        return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target_),
                      sizeof target_) == static_cast<ssize_t>(datagram.size());
    }

    // The next datagram within the milliseconds; empty when none came.
    std::string Receive(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return std::string();
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            std::string buffer(65536, '\0');
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
            if (n > 0)
                return buffer.substr(0, static_cast<size_t>(n));
        }
    }

    // The response to the request of the Call-ID, skipping provisional
    // ones and answers of other requests; empty when none came in time.
    std::string FinalResponse(const std::string& call_id, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return std::string();
            const std::string message = Receive(static_cast<int>(left));
            if (message.rfind("SIP/2.0 ", 0) != 0 || message.find(call_id) == std::string::npos)
                continue;
            if (message.size() > 8 && message[8] == '1')
                continue;
            return message;
        }
    }

private:
    int fd_;
    unsigned port_ = 0;
    sockaddr_in target_{};
};
