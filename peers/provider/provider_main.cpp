// The stand-in telephony provider: finds the running client library by its
// shared objects, logs on to it and makes the calls a test asks for on
// standard input, while its notification server journals what the library
// passes on. Usage and the line protocols are in README.md.

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "ESL_Exception.h"
#include "Pbx_Xdr.h"
#include "Provider_Back_Adapter.h"
#include "Peer_Journal.h"
#include "Provider_Link.h"
#include "Stand_In_Main.h"
#include "qvplatform/win_socket.h"

namespace
{

struct Options
{
    std::string journal;
    std::string version = QV_PRODUCT_VERSION;
    std::string address = "127.0.0.1";
    unsigned keep_alive_ms = 10000;
};

int usage()
{
    std::fputs("usage: provider [--journal FILE] [--version V] [--address A] [--keep-alive-ms N]\n", stderr);
    return 2;
}

bool parse_options(int argc, char** argv, Options* options)
{
    return Stand_In_Parse_Options(argc, argv, [&](const std::string& name, const std::string& value)
    {
        if (name == "--journal")
            options->journal = value;
        else if (name == "--version")
            options->version = value;
        else if (name == "--address")
            options->address = value;
        else if (name == "--keep-alive-ms")
        {
            long n = 0;
            if (!Stand_In_Parse_Number(value, 1, 3600000, &n))
                return false;
            options->keep_alive_ms = static_cast<unsigned>(n);
        }
        else
            return false;
        return true;
    });
}

std::string handle(const std::string& line, Provider_Link& link, Provider_Back_Adapter& back,
                   ESL_UINT32 own_address, bool* quit)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string a, b, c;
    words >> a >> b >> c;
    if (command == "connect")
    {
        if (a.empty())
            return link.connect();
        long port = 0;
        if (!Stand_In_Parse_Number(a, 1, 65535, &port))
            return "error connect wants a port";
        return link.connect_port(static_cast<ESL_UINT16>(port));
    }
    if (command == "login")
    {
        if (a.empty())
            return link.login(own_address, back.port());
        const ESL_UINT32 address = QvInetAddr(a.c_str());
        long port = 0;
        if (address == INADDR_NONE_HOST || !Stand_In_Parse_Number(b, 0, 65535, &port))
            return "error login wants an address and a port";
        return link.login(address, static_cast<ESL_UINT16>(port));
    }
    if (command == "call" || command == "send")
    {
        long member = 0, result_bytes = 0;
        Pbx_Bytes argument;
        if (!Stand_In_Parse_Number(a, 0, 255, &member) || (b != "-" && !Pbx_Unhex(b, &argument)) ||
            (command == "call" && !Stand_In_Parse_Number(c, 0, 1 << 20, &result_bytes)))
            return "error call wants <member> <hex|-> <result bytes>, send <member> <hex|->";
        return link.call(static_cast<unsigned>(member), argument, static_cast<unsigned>(result_bytes),
                         command == "send");
    }
    if (command == "ping")
        return link.ping();
    if (command == "disconnect")
    {
        link.disconnect();
        return "ok";
    }
    if (command == "notifications")
        return "notifications " + std::to_string(back.notifications());
    if (command == "back-connections")
        return "back-connections " + std::to_string(back.connections());
    if (command == "quit")
    {
        *quit = true;
        return "bye";
    }
    return "error unknown command";
}

int serve(const Options& options)
{
    Peer_Journal journal;
    if (!journal.open(options.journal))
    {
        std::fprintf(stderr, "provider: cannot open journal %s\n", options.journal.c_str());
        return 2;
    }
    const ESL_UINT32 address = QvInetAddr(options.address.c_str());
    if (address == INADDR_NONE_HOST)
    {
        std::fprintf(stderr, "provider: --address wants a dotted IPv4 address\n");
        return 2;
    }
    std::unique_ptr<Provider_Back_Adapter> back;
    try
    {
        back = std::make_unique<Provider_Back_Adapter>(&journal);
    }
    catch (const ESL_Exception& e)
    {
        std::fprintf(stderr, "provider: cannot listen: %s\n", e.what());
        return 3;
    }
    std::printf("listening QVOR_Back_Adapter %u\n", static_cast<unsigned>(back->port()));
    std::printf("ready\n");
    std::fflush(stdout);
    {
        Provider_Link link(&journal, options.version, address, options.keep_alive_ms);
        Stand_In_Serve_Lines([&](const std::string& line, bool* quit)
                             { return handle(line, link, *back, address, quit); });
    }
    back.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, &options))
        return usage();
    return Stand_In_Run([&] { return serve(options); });
}
