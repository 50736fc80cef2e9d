#include "Tirpc_Echo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
const unsigned long echo_program = 0x20000F16;
const unsigned long echo_version = 1;
const unsigned long echo_procedure = 1;
const unsigned echo_max = 32768;

// libtirpc declares xdr_void without parameters; a routine of the right
// shape avoids a cast between unrelated function types.
bool_t xdr_nothing(XDR*, void*)
{
    return TRUE;
}

bool_t xdr_echo_text(XDR* x, char** text)
{
    return xdr_string(x, text, echo_max);
}

void echo_dispatch(struct svc_req* request, SVCXPRT* transport)
{
    if (request->rq_proc == NULLPROC)
    {
        svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_nothing), nullptr);
        return;
    }
    if (request->rq_proc != echo_procedure)
    {
        svcerr_noproc(transport);
        return;
    }
    char* text = nullptr;
    if (!svc_getargs(transport, reinterpret_cast<xdrproc_t>(xdr_echo_text), reinterpret_cast<caddr_t>(&text)))
    {
        svcerr_decode(transport);
        return;
    }
    svc_sendreply(transport, reinterpret_cast<xdrproc_t>(xdr_echo_text), reinterpret_cast<caddr_t>(&text));
    svc_freeargs(transport, reinterpret_cast<xdrproc_t>(xdr_echo_text), reinterpret_cast<caddr_t>(&text));
}
} // namespace

struct Tirpc_Echo_Server::State
{
    int listener = -1;
    unsigned short port = 0;
    SVCXPRT* transport = nullptr;
    std::atomic<bool> stop{false};
    std::thread thread;
};

Tirpc_Echo_Server::Tirpc_Echo_Server() : state_(new State)
{
    State& s = *state_;
    s.listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(s.listener, SOMAXCONN) != 0)
        throw std::runtime_error("libtirpc echo: no listening socket");
    s.port = ntohs(address.sin_port);
    s.transport = svctcp_create(s.listener, 0, 0);
    // Protocol 0: not announced to a port mapper; clients are given the port.
    if (s.transport == nullptr || !svc_register(s.transport, echo_program, echo_version, echo_dispatch, 0))
        throw std::runtime_error("libtirpc echo: no server");
    // svc_run's loop, with a way out.
    s.thread = std::thread([&s] {
        std::vector<int> tuned;
        while (!s.stop.load())
        {
            std::vector<pollfd> fds(svc_pollfd, svc_pollfd + svc_max_pollfd);
            // Accepted connections get TCP_NODELAY as ours do, so that
            // neither side waits on a delayed acknowledgement.
            for (const pollfd& f : fds)
                if (f.fd >= 0 && f.fd != s.listener && std::find(tuned.begin(), tuned.end(), f.fd) == tuned.end())
                {
                    int one = 1;
                    setsockopt(f.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    tuned.push_back(f.fd);
                }
            const int n = poll(fds.data(), fds.size(), 100);
            if (n > 0)
                svc_getreq_poll(fds.data(), n);
        }
    });
}

Tirpc_Echo_Server::~Tirpc_Echo_Server()
{
    state_->stop = true;
    state_->thread.join();
    svc_unregister(echo_program, echo_version);
    svc_destroy(state_->transport);
}

unsigned short Tirpc_Echo_Server::port() const
{
    return state_->port;
}

struct Tirpc_Echo_Client::State
{
    CLIENT* client = nullptr;
};

Tirpc_Echo_Client::Tirpc_Echo_Client(unsigned short port) : state_(new State)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int sock = RPC_ANYSOCK;
    state_->client = clnttcp_create(&address, echo_program, echo_version, &sock, 0, 0);
    if (state_->client == nullptr)
        throw std::runtime_error(std::string("libtirpc echo: no client: ") + clnt_spcreateerror("clnttcp_create"));
    // Same as ours: no Nagle delay on the last bytes of a record.
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Tirpc_Echo_Client::~Tirpc_Echo_Client()
{
    clnt_destroy(state_->client);
}

long Tirpc_Echo_Client::echo(const char* text)
{
    char* argument = const_cast<char*>(text);
    char* result = nullptr;
    timeval timeout{25, 0};
    if (clnt_call(state_->client, echo_procedure, reinterpret_cast<xdrproc_t>(xdr_echo_text),
                  reinterpret_cast<caddr_t>(&argument), reinterpret_cast<xdrproc_t>(xdr_echo_text),
                  reinterpret_cast<caddr_t>(&result), timeout) != RPC_SUCCESS)
        return -1;
    const long length = static_cast<long>(strlen(result));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_echo_text), reinterpret_cast<char*>(&result));
    return length;
}
