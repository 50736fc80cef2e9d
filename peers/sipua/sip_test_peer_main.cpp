// The SIP test peer's command line (README.md).

#include "Peer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
int usage()
{
    std::fputs("usage: sip_test_peer --uac HOST:PORT | --uas | --register HOST:PORT\n"
               "       [--flow basic|cancel|reinvite|notify] [--user NAME] [--answer-from-profile]\n"
               "       [--local IP[:PORT]] [--calls N] [--timeout-ms N] [--trace FILE]\n"
               "       (the registrant's password: environment SIP_TEST_PEER_PASSWORD)\n",
               stderr);
    return 2;
}

bool hostPort(const std::string& text, std::string* host, unsigned* port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
    {
        *host = text;
        return !text.empty();
    }
    *host = text.substr(0, colon);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (!end || *end || value > 65535)
        return false;
    *port = static_cast<unsigned>(value);
    return !host->empty();
}
} // namespace

int main(int argc, char** argv)
{
    Peer::Options options;
    bool roleGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--uas")
        {
            options.role = Peer::Role::Uas;
            roleGiven = true;
        }
        else if (arg == "--uac" && hasValue)
        {
            options.role = Peer::Role::Uac;
            roleGiven = true;
            if (!hostPort(argv[++i], &options.remoteIp, &options.remotePort))
                return usage();
        }
        else if (arg == "--register" && hasValue)
        {
            options.role = Peer::Role::Registrant;
            roleGiven = true;
            if (!hostPort(argv[++i], &options.remoteIp, &options.remotePort))
                return usage();
        }
        else if (arg == "--answer-from-profile")
            options.answerFromProfile = true;
        else if (arg == "--user" && hasValue)
            options.user = argv[++i];
        else if (arg == "--flow" && hasValue)
        {
            const std::string flow = argv[++i];
            if (flow == "basic")
                options.flow = Peer::Flow::Basic;
            else if (flow == "cancel")
                options.flow = Peer::Flow::Cancel;
            else if (flow == "reinvite")
                options.flow = Peer::Flow::Reinvite;
            else if (flow == "notify")
                options.flow = Peer::Flow::Notify;
            else
                return usage();
        }
        else if (arg == "--local" && hasValue)
        {
            if (!hostPort(argv[++i], &options.localIp, &options.localPort))
                return usage();
        }
        else if (arg == "--calls" && hasValue)
            options.calls = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--timeout-ms" && hasValue)
            options.timeoutMs = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--trace" && hasValue)
            options.trace = argv[++i];
        else
            return usage();
    }
    if (!roleGiven || options.calls == 0)
        return usage();
    // From the environment, so that no process listing shows it.
    if (const char* password = std::getenv("SIP_TEST_PEER_PASSWORD"))
        options.password = password;
    Peer peer(options);
    return peer.run();
}
