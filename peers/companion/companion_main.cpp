// The stand-in companion application: serves DCX_Interface, journals the
// registrations it receives and calls DCX2UI members of the registered
// client as a test asks on standard input. Usage and the line protocols are
// in README.md.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Companion_Caller.h"
#include "Peer_Journal.h"
#include "Companion_Server.h"
#include "ESL_Exception.h"
#include "Socket_Timeout.h"
#include "Stand_In_Main.h"
#include "qvplatform/win_socket.h"

namespace
{

// A call may wait for the client program's answer as long as the client
// library lets it (tests shorten that).
const ESL_INT32 CALL_TIMEOUT_MS = 600000;

struct Options
{
    std::string journal;
    long port = 7121;
    std::string stat = "ready";
};

int usage()
{
    std::fputs("usage: companion [--journal FILE] [--port N] [--stat TEXT]\n", stderr);
    return 2;
}

bool parse_options(int argc, char** argv, Options* options)
{
    return Stand_In_Parse_Options(argc, argv, [&](const std::string& name, const std::string& value)
    {
        if (name == "--journal")
            options->journal = value;
        else if (name == "--port")
        {
            if (!Stand_In_Parse_Number(value, 0, 65535, &options->port))
                return false;
        }
        else if (name == "--stat")
            options->stat = value;
        else
            return false;
        return true;
    });
}

// A word of the control line.
struct Word
{
    std::string text;
    bool quoted = false;
};

// The words of a control line, separated by blanks. A word that begins
// with a double quote runs to the next one and may hold blanks; inside it
// \" stands for a double quote and \\ for a backslash.
std::vector<Word> Split_Words(const std::string& line)
{
    std::vector<Word> words;
    size_t i = 0;
    while (true)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        Word word;
        if (line[i] == '"')
        {
            word.quoted = true;
            for (++i; i < line.size() && line[i] != '"'; ++i)
            {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                word.text += line[i];
            }
            ++i;
        }
        else
            while (i < line.size() && line[i] != ' ' && line[i] != '\t')
                word.text += line[i++];
        words.push_back(word);
    }
    return words;
}

// A text of a call; a bare "-" stands for an empty text.
std::string Text_Word(const Word& word)
{
    return !word.quoted && word.text == "-" ? std::string() : word.text;
}

std::string handle(const std::string& line, Companion_Server& server, Companion_Caller& caller,
                   bool* quit)
{
    std::vector<Word> words = Split_Words(line);
    words.resize(6);
    const std::string &command = words[0].text, &a = words[1].text, &b = words[2].text;
    const std::string c = Text_Word(words[3]), d = Text_Word(words[4]), e = Text_Word(words[5]);
    if (command == "registrations")
        return "registrations " + std::to_string(server.registrations());
    if (command == "connect")
    {
        if (a.empty())
        {
            const Companion_Registration last = server.last_registration();
            if (last.port == 0)
                return "error no registration";
            return caller.connect(last.ip, last.port);
        }
        const ESL_UINT32 address = QvInetAddr(a.c_str());
        long port = 0;
        if (address == INADDR_NONE_HOST || !Stand_In_Parse_Number(b, 1, 65535, &port))
            return "error connect wants an address and a port";
        return caller.connect(address, static_cast<ESL_UINT16>(port));
    }
    if (command == "call")
    {
        long member = 0, code = 0;
        if (!Stand_In_Parse_Number(a, 1, 9, &member) ||
            (member != 9 && !Stand_In_Parse_Number(b, -2147483647L - 1, 2147483647L, &code)))
            return "error call wants <member 1-9> <code> [text_1 [text_2 [text_3]]]";
        return caller.call(static_cast<unsigned>(member), static_cast<ESL_INT32>(code), c, d, e);
    }
    if (command == "value")
    {
        long value = 0;
        if (!Stand_In_Parse_Number(a, 0, 4294967295L, &value))
            return "error value wants a number";
        server.set_value(static_cast<ESL_UINT32>(value));
        return "ok";
    }
    if (command == "disconnect")
    {
        caller.disconnect();
        return "ok";
    }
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
        std::fprintf(stderr, "companion: cannot open journal %s\n", options.journal.c_str());
        return 2;
    }
    std::unique_ptr<Companion_Server> server;
    try
    {
        server = std::make_unique<Companion_Server>(static_cast<ESL_UINT16>(options.port),
                                                    options.stat, &journal);
    }
    catch (const ESL_Exception& e)
    {
        std::fprintf(stderr, "companion: cannot listen: %s\n", e.what());
        return 3;
    }
    std::printf("listening DCX_Interface %u\n", static_cast<unsigned>(server->port()));
    std::printf("ready\n");
    std::fflush(stdout);
    Socket_Timeout::set(CALL_TIMEOUT_MS);
    {
        Companion_Caller caller(&journal);
        Stand_In_Serve_Lines([&](const std::string& line, bool* quit)
                             { return handle(line, *server, caller, quit); });
    }
    server.reset();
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
