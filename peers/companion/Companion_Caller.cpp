#include "Companion_Caller.h"

#include "Peer_Journal.h"
#include "Companion_Server.h"
#include "ESL_Exception.h"
#include "IPC_DCX.h"
#include "Peer_Connection.h"
#include "XRPC_Memory.h"

namespace
{

std::string Text_Answer(char* text)
{
    std::string out = text ? text : "";
    XRPC_MemFree(text);
    return out;
}

std::string Yes_No(bool answer)
{
    return answer ? "true" : "false";
}

} // namespace

Companion_Caller::Companion_Caller(Peer_Journal* journal) : journal_(journal) {}

Companion_Caller::~Companion_Caller() = default;

std::string Companion_Caller::fail(const std::string& why)
{
    journal_->write("error " + why);
    connection_.reset();
    return "error " + why;
}

std::string Companion_Caller::connect(ESL_UINT32 address, ESL_UINT16 port)
{
    disconnect();
    try
    {
        journal_->write("connect " + Dotted(address) + ":" + std::to_string(port));
        connection_ = std::make_unique<Peer_Connection>(address, port);
        return "connected " + std::to_string(port);
    }
    catch (const ESL_Exception& error)
    {
        return fail(error.what());
    }
}

void Companion_Caller::disconnect()
{
    if (connection_)
        journal_->write("disconnect");
    connection_.reset();
}

std::string Companion_Caller::call(unsigned member, ESL_INT32 code, const std::string& text_1,
                                   const std::string& text_2, const std::string& text_3)
{
    if (!connection_)
        return fail("not connected");
    const std::string name = "DCX2UI.Request" + std::to_string(member);
    IPC_DCX2UI::cparm argument;
    argument.code = code;
    // Encoding only reads the texts.
    argument.text_1 = const_cast<char*>(text_1.c_str());
    argument.text_2 = const_cast<char*>(text_2.c_str());
    argument.text_3 = const_cast<char*>(text_3.c_str());
    std::string answer;
    try
    {
        DCX2UI_Proxy client(connection_.get());
        switch (member)
        {
        case 1:
            answer = std::to_string(client.Request1(&argument));
            break;
        case 2:
            answer = std::to_string(client.Request2(&argument));
            break;
        case 3:
            answer = Text_Answer(client.Request3(&argument));
            break;
        case 4:
            answer = Yes_No(client.Request4(&argument));
            break;
        case 5:
            answer = Yes_No(client.Request5(&argument));
            break;
        case 6:
            answer = Yes_No(client.Request6(&argument));
            break;
        case 7:
            answer = Text_Answer(client.Request7(&argument));
            break;
        case 8:
            answer = Text_Answer(client.Request8(&argument));
            break;
        case 9:
            answer = Yes_No(client.Request9());
            break;
        default:
            return "error no such member";
        }
    }
    catch (const ESL_Exception& error)
    {
        journal_->write("call " + name + " failed");
        return fail(error.what());
    }
    journal_->write("call " + name + " -> " + answer);
    return "result " + answer;
}
