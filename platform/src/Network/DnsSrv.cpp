#include "qvplatform/dns_srv.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "qvplatform/win_socket.h"

namespace
{

// The largest answer taken; longer ones are cut by the resolver.
constexpr int kAnswerSize = 8192;

// A resolver state of this thread's own, pointed at QV_DNS_SERVER when set.
class Resolver final
{
public:
    Resolver()
    {
        memset(&state_, 0, sizeof state_);
        ready_ = res_ninit(&state_) == 0;
        const char* server = getenv("QV_DNS_SERVER");
        if (ready_ && server && *server)
            ready_ = use_server(server);
    }
    ~Resolver()
    {
        res_nclose(&state_);
    }
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    bool Ready() const { return ready_; }

    // The answer's length, or -1 with h_errno's reason in the state.
    int Query(const char* name, int type, unsigned char* answer, int size)
    {
        return res_nquery(&state_, name, ns_c_in, type, answer, size);
    }
    int Failure() const { return state_.res_h_errno; }

private:
    bool use_server(const char* text)
    {
        char host[64];
        const char* colon = strrchr(text, ':');
        const size_t length = colon ? static_cast<size_t>(colon - text) : strlen(text);
        if (length == 0 || length >= sizeof host)
            return false;
        memcpy(host, text, length);
        host[length] = 0;
        const long port = colon ? strtol(colon + 1, nullptr, 10) : 53;
        sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        if (port <= 0 || port > 65535 || inet_pton(AF_INET, host, &address.sin_addr) != 1)
            return false;
        address.sin_port = htons(static_cast<uint16_t>(port));
        state_.nsaddr_list[0] = address;
        state_.nscount = 1;
        return true;
    }

    struct __res_state state_;
    bool ready_ = false;
};

bool same_name(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// The first A record for target among the sections' records.
DWORD address_in(ns_msg& message, ns_sect section, const char* target)
{
    const int count = ns_msg_count(message, section);
    for (int i = 0; i < count; ++i)
    {
        ns_rr record;
        if (ns_parserr(&message, section, i, &record) != 0)
            return 0;
        if (ns_rr_type(record) == ns_t_a && ns_rr_rdlen(record) == 4 && same_name(ns_rr_name(record), target))
        {
            uint32_t value;
            memcpy(&value, ns_rr_rdata(record), 4);
            return ntohl(value);
        }
    }
    return 0;
}

DWORD query_address(Resolver& resolver, const char* target)
{
    std::vector<unsigned char> answer(kAnswerSize);
    const int length = resolver.Query(target, ns_t_a, answer.data(), kAnswerSize);
    if (length <= 0)
        return 0;
    ns_msg message;
    if (ns_initparse(answer.data(), length < kAnswerSize ? length : kAnswerSize, &message) != 0)
        return 0;
    return address_in(message, ns_s_an, target);
}

} // namespace

int QvDnsQuerySrv(const char* name, QvSrvRecord* records, int capacity)
{
    if (!name || (!records && capacity > 0) || capacity < 0)
    {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    Resolver resolver;
    if (!resolver.Ready())
    {
        WSASetLastError(WSANO_RECOVERY);
        return SOCKET_ERROR;
    }
    std::vector<unsigned char> answer(kAnswerSize);
    const int length = resolver.Query(name, ns_t_srv, answer.data(), kAnswerSize);
    if (length < 0)
    {
        switch (resolver.Failure())
        {
        case HOST_NOT_FOUND:
        case NO_DATA: return 0;
        case TRY_AGAIN: WSASetLastError(WSATRY_AGAIN); break;
        default: WSASetLastError(WSANO_RECOVERY); break;
        }
        return SOCKET_ERROR;
    }
    ns_msg message;
    // A truncated answer reports its full length; only what arrived is read.
    if (ns_initparse(answer.data(), length < kAnswerSize ? length : kAnswerSize, &message) != 0)
    {
        WSASetLastError(WSANO_RECOVERY);
        return SOCKET_ERROR;
    }
    int written = 0;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count && written < capacity; ++i)
    {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0)
            break;
        // Six octets of numbers, then the target's (compressed) name.
        if (ns_rr_type(record) != ns_t_srv || ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        QvSrvRecord& out = records[written];
        memset(&out, 0, sizeof out);
        out.priority = static_cast<WORD>(ns_get16(data));
        out.weight = static_cast<WORD>(ns_get16(data + 2));
        out.port = static_cast<WORD>(ns_get16(data + 4));
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, out.target, sizeof out.target) < 0)
            continue;
        // "." is the RFC's "service not available here".
        if (out.target[0] == 0 || strcmp(out.target, ".") == 0)
            continue;
        out.address = address_in(message, ns_s_ar, out.target);
        ++written;
    }
    for (int i = 0; i < written; ++i)
        if (records[i].address == 0)
            records[i].address = query_address(resolver, records[i].target);
    return written;
}
