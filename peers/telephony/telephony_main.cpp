// telephony: the host that loads the telephony provider and drives its one
// line as the telephony service would (README.md). Test peer only.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "TspiExports.h"
#include "qvplatform/win_kernel.h"

namespace {

std::mutex g_eventsLock;
std::deque<std::string> g_events;
uintptr_t g_nextHtCall = 0x7000;

std::string Hex(uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lx", (unsigned long)value);
    return text;
}

void Note(const std::string& event)
{
    std::lock_guard<std::mutex> guard(g_eventsLock);
    g_events.push_back(event);
}

void Completion(DRV_REQUESTID requestId, LONG result)
{
    Note("completion " + std::to_string(requestId) + " " + Hex((uint32_t)result));
}

const char* CallStateName(DWORD state)
{
    switch (state)
    {
    case LINECALLSTATE_IDLE: return "IDLE";
    case LINECALLSTATE_OFFERING: return "OFFERING";
    case LINECALLSTATE_ACCEPTED: return "ACCEPTED";
    case LINECALLSTATE_DIALTONE: return "DIALTONE";
    case LINECALLSTATE_DIALING: return "DIALING";
    case LINECALLSTATE_RINGBACK: return "RINGBACK";
    case LINECALLSTATE_BUSY: return "BUSY";
    case LINECALLSTATE_CONNECTED: return "CONNECTED";
    case LINECALLSTATE_PROCEEDING: return "PROCEEDING";
    case LINECALLSTATE_ONHOLD: return "ONHOLD";
    case LINECALLSTATE_ONHOLDPENDTRANSFER: return "ONHOLDPENDTRANSFER";
    case LINECALLSTATE_DISCONNECTED: return "DISCONNECTED";
    default: return "UNKNOWN";
    }
}

void LineEvent(HTAPILINE, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3)
{
    switch (message)
    {
    case LINE_NEWCALL: {
        // TAPI's handle of the new call goes where param2 points.
        const uintptr_t handle = ++g_nextHtCall;
        *reinterpret_cast<HTAPICALL*>(param2) = reinterpret_cast<HTAPICALL>(handle);
        Note("newcall " + Hex(param1) + " " + Hex(handle));
        break;
    }
    case LINE_CALLSTATE:
        Note("callstate " + Hex((uintptr_t)htCall) + " " + CallStateName((DWORD)param1) + " " + Hex(param2));
        break;
    case LINE_CALLINFO:
        Note("callinfo " + Hex((uintptr_t)htCall) + " " + Hex(param1));
        break;
    case LINE_LINEDEVSTATE:
        Note("linedevstate " + Hex(param1));
        break;
    default:
        Note("event " + Hex(message) + " " + Hex(param1) + " " + Hex(param2) + " " + Hex(param3));
        break;
    }
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The entry points the host resolves by name.
struct Provider
{
    decltype(&TSPI_providerInit) providerInit;
    decltype(&TSPI_providerShutdown) providerShutdown;
    decltype(&TSPI_providerEnumDevices) providerEnumDevices;
    decltype(&TUISPI_providerInstall) uiProviderInstall;
    decltype(&TUISPI_providerRemove) uiProviderRemove;
    decltype(&TSPI_lineNegotiateTSPIVersion) lineNegotiateTSPIVersion;
    decltype(&TSPI_lineOpen) lineOpen;
    decltype(&TSPI_lineClose) lineClose;
    decltype(&TSPI_lineMakeCall) lineMakeCall;
    decltype(&TSPI_lineSetStatusMessages) lineSetStatusMessages;
    decltype(&TSPI_lineAnswer) lineAnswer;
    decltype(&TSPI_lineAccept) lineAccept;
    decltype(&TSPI_lineDrop) lineDrop;
    decltype(&TSPI_lineHold) lineHold;
    decltype(&TSPI_lineUnhold) lineUnhold;
    decltype(&TSPI_lineSwapHold) lineSwapHold;
    decltype(&TSPI_lineBlindTransfer) lineBlindTransfer;
    decltype(&TSPI_lineRedirect) lineRedirect;
    decltype(&TSPI_lineCloseCall) lineCloseCall;
    decltype(&TSPI_lineGetDevCaps) lineGetDevCaps;
    decltype(&TSPI_lineGetAddressCaps) lineGetAddressCaps;
    decltype(&TSPI_lineGetCallInfo) lineGetCallInfo;
    decltype(&TSPI_lineGetCallStatus) lineGetCallStatus;
    decltype(&TSPI_lineGetID) lineGetID;
    decltype(&TSPI_lineGetLineDevStatus) lineGetLineDevStatus;
    decltype(&TSPI_lineGetAddressStatus) lineGetAddressStatus;
};

// 1 when found, 0 (reported) when not: every missing name is reported.
template <class F> int Resolve(HMODULE module, const char* name, F& function)
{
    function = reinterpret_cast<F>(GetProcAddress(module, name));
    if (!function)
        std::fprintf(stderr, "telephony: %s is not exported\n", name);
    return function != nullptr ? 1 : 0;
}

bool ResolveAll(HMODULE m, Provider& p)
{
    return (Resolve(m, "TSPI_providerInit", p.providerInit) & Resolve(m, "TSPI_providerShutdown", p.providerShutdown) &
           Resolve(m, "TSPI_providerEnumDevices", p.providerEnumDevices) &
           Resolve(m, "TUISPI_providerInstall", p.uiProviderInstall) &
           Resolve(m, "TUISPI_providerRemove", p.uiProviderRemove) &
           Resolve(m, "TSPI_lineNegotiateTSPIVersion", p.lineNegotiateTSPIVersion) &
           Resolve(m, "TSPI_lineOpen", p.lineOpen) & Resolve(m, "TSPI_lineClose", p.lineClose) &
           Resolve(m, "TSPI_lineMakeCall", p.lineMakeCall) &
           Resolve(m, "TSPI_lineSetStatusMessages", p.lineSetStatusMessages) & Resolve(m, "TSPI_lineAnswer", p.lineAnswer) &
           Resolve(m, "TSPI_lineAccept", p.lineAccept) & Resolve(m, "TSPI_lineDrop", p.lineDrop) &
           Resolve(m, "TSPI_lineHold", p.lineHold) & Resolve(m, "TSPI_lineUnhold", p.lineUnhold) &
           Resolve(m, "TSPI_lineSwapHold", p.lineSwapHold) &
           Resolve(m, "TSPI_lineBlindTransfer", p.lineBlindTransfer) &
           Resolve(m, "TSPI_lineRedirect", p.lineRedirect) & Resolve(m, "TSPI_lineCloseCall", p.lineCloseCall) &
           Resolve(m, "TSPI_lineGetDevCaps", p.lineGetDevCaps) &
           Resolve(m, "TSPI_lineGetAddressCaps", p.lineGetAddressCaps) &
           Resolve(m, "TSPI_lineGetCallInfo", p.lineGetCallInfo) &
           Resolve(m, "TSPI_lineGetCallStatus", p.lineGetCallStatus) & Resolve(m, "TSPI_lineGetID", p.lineGetID) &
           Resolve(m, "TSPI_lineGetLineDevStatus", p.lineGetLineDevStatus) &
           Resolve(m, "TSPI_lineGetAddressStatus", p.lineGetAddressStatus)) != 0;
}

HDRVCALL CallArg(std::istringstream& in)
{
    std::string text;
    in >> text;
    return reinterpret_cast<HDRVCALL>(std::strtoull(text.c_str(), nullptr, 16));
}

std::string Rest(std::istringstream& in)
{
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// The three words of a structure's fixed start and its result.
std::string Sizes(LONG result, const void* structure)
{
    DWORD words[3];
    std::memcpy(words, structure, sizeof words);
    return "result " + Hex((uint32_t)result) + " total " + std::to_string(words[0]) + " needed " +
           std::to_string(words[1]) + " used " + std::to_string(words[2]);
}

// The host's own threads and open sockets, from /proc (Linux).
std::string Resources()
{
    namespace fs = std::filesystem;
    size_t threads = 0, sockets = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error))
        threads += entry.is_directory(error);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error))
    {
        const fs::path target = fs::read_symlink(entry.path(), error);
        sockets += !error && target.string().rfind("socket:", 0) == 0;
    }
    return "threads " + std::to_string(threads) + " sockets " + std::to_string(sockets);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: telephony <provider file>\n");
        return 2;
    }
    HMODULE module = LoadLibraryA(argv[1]);
    Provider p{};
    if (!module || !ResolveAll(module, p))
    {
        std::fprintf(stderr, "telephony: cannot load the provider %s\n", argv[1]);
        return 3;
    }
    const DWORD permanentId = 1;
    DWORD options = 0;
    DWORD lines = 0, phones = 0, version = 0;
    HDRVLINE hdLine = nullptr;
    const HTAPILINE htLine = reinterpret_cast<HTAPILINE>(0x51);
    LONG result = p.providerInit(0x20002, permanentId, 0, 0, 1, 0, &Completion, &options);
    if (result == 0)
        result = p.providerEnumDevices(permanentId, &lines, &phones, nullptr, &LineEvent, nullptr);
    if (result == 0)
        result = p.lineNegotiateTSPIVersion(0, 0x20000, 0x20002, &version);
    if (result == 0)
        result = p.lineOpen(0, htLine, &hdLine, version, &LineEvent);
    if (result != 0)
    {
        std::fprintf(stderr, "telephony: the line did not open: %lx\n", (unsigned long)(uint32_t)result);
        return 4;
    }
    std::printf("open lines %u phones %u version %lx options %u\nready\n", (unsigned)lines, (unsigned)phones,
                (unsigned long)version, (unsigned)options);
    std::fflush(stdout);

    bool open = true;
    bool initialised = true;
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string reply;
        DRV_REQUESTID request = 0;
        if (command == "make-call")
        {
            in >> request;
            const std::u16string to = Wide(Rest(in));
            HDRVCALL hdCall = nullptr;
            const HTAPICALL htCall = reinterpret_cast<HTAPICALL>(++g_nextHtCall);
            const LONG r = p.lineMakeCall(request, hdLine, htCall, &hdCall, to.c_str(), 0, nullptr);
            reply = "request " + std::to_string(r) + " call " + Hex((uintptr_t)hdCall) + " htcall " +
                    Hex((uintptr_t)htCall);
        }
        else if (command == "answer" || command == "accept" || command == "drop" || command == "hold" ||
                 command == "unhold")
        {
            in >> request;
            const HDRVCALL hdCall = CallArg(in);
            LONG r = 0;
            if (command == "answer")
                r = p.lineAnswer(request, hdCall, nullptr, 0);
            else if (command == "accept")
                r = p.lineAccept(request, hdCall, nullptr, 0);
            else if (command == "drop")
                r = p.lineDrop(request, hdCall, nullptr, 0);
            else if (command == "hold")
                r = p.lineHold(request, hdCall);
            else
                r = p.lineUnhold(request, hdCall);
            reply = "request " + std::to_string(r);
        }
        else if (command == "swap-hold")
        {
            in >> request;
            const HDRVCALL active = CallArg(in);
            const HDRVCALL held = CallArg(in);
            reply = "request " + std::to_string(p.lineSwapHold(request, active, held));
        }
        else if (command == "blind-transfer" || command == "redirect")
        {
            in >> request;
            const HDRVCALL hdCall = CallArg(in);
            const std::u16string to = Wide(Rest(in));
            const LONG r = command == "redirect" ? p.lineRedirect(request, hdCall, to.c_str(), 0)
                                                 : p.lineBlindTransfer(request, hdCall, to.c_str(), 0);
            reply = "request " + std::to_string(r);
        }
        else if (command == "status-messages")
        {
            std::string lineStates, addressStates;
            in >> lineStates >> addressStates;
            const LONG r = p.lineSetStatusMessages(hdLine, (DWORD)std::strtoul(lineStates.c_str(), nullptr, 16),
                                                   (DWORD)std::strtoul(addressStates.c_str(), nullptr, 16));
            reply = "result " + Hex((uint32_t)r);
        }
        else if (command == "close-call")
        {
            reply = "result " + Hex((uint32_t)p.lineCloseCall(CallArg(in)));
        }
        else if (command == "get-dev-caps" || command == "get-address-caps" || command == "get-call-info" ||
                 command == "get-call-status" || command == "get-id" || command == "get-line-dev-status" ||
                 command == "get-address-status")
        {
            HDRVCALL hdCall = nullptr;
            DWORD address = 0;
            if (command == "get-call-info" || command == "get-call-status")
                hdCall = CallArg(in);
            if (command == "get-address-caps" || command == "get-address-status")
                in >> address;
            DWORD size = 0;
            in >> size;
            // Room for the fixed part the provider may look at, whatever
            // the size given.
            std::vector<unsigned char> buffer(size + 512, 0);
            std::memcpy(buffer.data(), &size, sizeof size);
            LONG r = 0;
            if (command == "get-dev-caps")
                r = p.lineGetDevCaps(0, version, 0, reinterpret_cast<LPLINEDEVCAPS>(buffer.data()));
            else if (command == "get-address-caps")
                r = p.lineGetAddressCaps(0, address, version, 0, reinterpret_cast<LPLINEADDRESSCAPS>(buffer.data()));
            else if (command == "get-call-info")
                r = p.lineGetCallInfo(hdCall, reinterpret_cast<LPLINECALLINFO>(buffer.data()));
            else if (command == "get-call-status")
                r = p.lineGetCallStatus(hdCall, reinterpret_cast<LPLINECALLSTATUS>(buffer.data()));
            else if (command == "get-id")   // the line's identifier in class "tapi/line"
                r = p.lineGetID(hdLine, 0, nullptr, LINECALLSELECT_LINE, reinterpret_cast<LPVARSTRING>(buffer.data()),
                                u"tapi/line", nullptr);
            else if (command == "get-line-dev-status")
                r = p.lineGetLineDevStatus(hdLine, reinterpret_cast<LPLINEDEVSTATUS>(buffer.data()));
            else
                r = p.lineGetAddressStatus(hdLine, address, reinterpret_cast<LPLINEADDRESSSTATUS>(buffer.data()));
            reply = Sizes(r, buffer.data());
        }
        else if (command == "install")
        {
            reply = "result " + Hex((uint32_t)p.uiProviderInstall(nullptr, nullptr, permanentId));
        }
        else if (command == "remove")
        {
            reply = "result " + Hex((uint32_t)p.uiProviderRemove(nullptr, nullptr, permanentId));
        }
        else if (command == "resources")
        {
            reply = Resources();
        }
        else if (command == "events")
        {
            std::lock_guard<std::mutex> guard(g_eventsLock);
            reply = "events";
            for (const std::string& event : g_events)
                reply += " | " + event;
            g_events.clear();
        }
        else if (command == "close")
        {
            reply = open ? "result " + Hex((uint32_t)p.lineClose(hdLine)) : "error closed";
            open = false;
        }
        else if (command == "shutdown")
        {
            if (open)
                p.lineClose(hdLine);
            open = false;
            reply = initialised ? "result " + Hex((uint32_t)p.providerShutdown(0x20002, permanentId))
                                : "error shut down";
            initialised = false;
        }
        else if (command == "quit")
        {
            std::printf("bye\n");
            std::fflush(stdout);
            break;
        }
        else
        {
            reply = "error unknown command";
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
    }
    if (open)
        p.lineClose(hdLine);
    if (initialised)
        p.providerShutdown(0x20002, permanentId);
    return 0;
}
