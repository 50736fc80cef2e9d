/*
 * Maps the words typed at the debug console to handlers that share one signature: word count,
 * words and shell context. A handler checks its words first and prints the command's help line
 * when they do not fit, before anything is changed. The phone commands then call the KSP exports,
 * while the state commands gather their data, through RunOnDispatchThread where sessions or hooks
 * are involved, and print it afterwards. Results come back through locals captured by reference,
 * so these handlers depend on RunOnDispatchThread returning only after the lambda has run.
 */
#include "KPShellCommands.h"

#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include <atomic>
#include <vector>

#include "ESL_String.h"
#include "KPConfigAccessors.h"
#include "KPDispatchCall.h"
#include "KPH7phone.h"
#include "KPMediaHookController.h"
#include "KPRtpInfoPrint.h"
#include "KPSessionController.h"
#include "KPSessionManager.h"
#include "KPSessionParts.h"
#include "KPbaseSession.h"
#include "KSP_Exports.h"
#include "KP_RTP_Monitor.h"
#include "Shell.h"
#include "TAudioM.h"
#include "TTerminal.h"
#include "XRPC_Memory.h"
#include "ESL_Singleton.h"

namespace KP
{
namespace
{

// The echo-canceller and debug-recording switches: only these commands use
// them.
std::atomic<int> kpsh_aec_switch{1};
std::atomic<int> kpsh_debug_rec{0};

constexpr int kKtimeDefault = 10;
constexpr int kKtimeMost = 10000;

TTerminal& kpsh_terminal(Shell_Cmnd_Ctx* ctx)
{
    return ctx->shell->GetTerminal();
}

void kpsh_help(Shell_Cmnd_Ctx* ctx)
{
    ctx->shell->PrintCommandHelp(ctx->cmnd);
}

int kpsh_number(const char* word)
{
    return static_cast<int>(strtol(word, nullptr, 10));
}

bool kpsh_sip_running()
{
    return KPH7phone::Instance().GetSessionManager() != nullptr;
}

// The cast gives null both for a null controller and for one of another type, so callers test the
// result before use. It is called from inside the lambdas, on the dispatch thread.
KPSessionController* kpsh_controller()
{
    return dynamic_cast<KPSessionController*>(KPSessionManager::instance()->GetSessionController());
}

// ---- phone operations ----------------------------------------------------

void kpsh_kcall(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    // argc counts the command word itself: "kcall 201" has argc 2 and the URI is argv[1]. Further
    // words are ignored here, whereas commands without arguments insist on argc 1.
    if (argc < 2)
        return kpsh_help(ctx);
    KSP_MakeCall(argv[1]);
}

void kpsh_kconf(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    KSP_CreateConference();
}

void kpsh_kdtmf(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    // Just the first character is sent: "kdtmf 12" presses 1 and ignores the 2.
    KSP_SendDtmf(argv[1][0]);
}

void kpsh_kencr(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    KSP_SelectEncryption();
}

void kpsh_khook(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc > 2)
        return kpsh_help(ctx);
    // Without an argument the hook type is 0, the primary hook of the help text.
    KSP_SelectHook(static_cast<Ksp_Ty_HookType>(argc == 2 ? kpsh_number(argv[1]) : 0));
}

void kpsh_khold(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    KSP_SelectHold();
}

void kpsh_kdnd(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    KSP_SelectDND();
}

void kpsh_klstat(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    for (ESL_UINT8 line = 1; line <= 4; ++line)
        KSP_GetLineState(line);
}

void kpsh_ktrans(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    KSP_BlindTransfer(argv[1]);
}

void kpsh_ktran1(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    KSP_StartTwoStepTransfer(argv[1]);
}

// Second half of the transfer begun by ktran1, which is where the target URI was given; hence no
// argument here.
void kpsh_ktran2(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    KSP_CompleteTwoStepTransfer();
}

void kpsh_kreject(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    KSP_RejectCall(static_cast<ESL_UINT8>(kpsh_number(argv[1])));
}

void kpsh_kredir(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    // Exactly two arguments, the line and then the URI; "kredir 1" has argc 2 and gets the help
    // line.
    if (argc != 3)
        return kpsh_help(ctx);
    KSP_RedirectCall(static_cast<ESL_UINT8>(kpsh_number(argv[1])), argv[2]);
}

void kpsh_kid(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    // The string belongs to this handler once returned and must go back through XRPC_MemFree,
    // after the print that still reads it. A null result is printed as empty text.
    char* contact = KSP_GetContactString();
    kpsh_terminal(ctx).Printf("Contact/UA = <%s>\n", contact ? contact : "");
    if (contact)
        XRPC_MemFree(contact);
}

// ---- state and settings --------------------------------------------------

void kpsh_emode(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    // ENCRYPTION has the values 0 to 3; another would leave the calls with
    // no policy.
    const int mode = kpsh_number(argv[1]);
    if (mode < 0 || mode > 3)
        return kpsh_help(ctx);
    sip_configWriteAccessor sip;
    sip->encryption = mode;
}

void kpsh_estate(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    const int line = argc >= 2 ? kpsh_number(argv[1]) : 0;
    if (line < 1 || line > 4)
        return kpsh_help(ctx);
    // Stays false when the line has no session, so such a line is reported as not encrypted, for
    // instance "Encrypt:4:0".
    bool encrypted = false;
    RunOnDispatchThread([line, &encrypted] {
        if (KPbaseSession* session = GetSessionParts().lines->GetSession(line))
            encrypted = session->IsEncrypted();
    });
    kpsh_terminal(ctx).Printf("Encrypt:%d:%d\n", line, encrypted ? 1 : 0);
}

void kpsh_kaec(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
        return kpsh_help(ctx);
    // The number is stored as given, and anything but 0 reads as On.
    kpsh_aec_switch = kpsh_number(argv[1]);
    kpsh_terminal(ctx).Printf("AEC is %s\n", kpsh_aec_switch ? "On" : "Off");
}

void kpsh_kcodec(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    int codec;
    {
        // The inner block ends the accessor as soon as the codec is copied, so it is not held
        // during the terminal output.
        audio_infoReadAccessor audio;
        codec = audio->codec;
    }
    static const char* const names[] = {"u-Law", "A-Law", "G.729A", "G.729AB"};
    // The range test guards the array index: 3 gives "G.729AB", while 4 or a negative value gives
    // "UNKNWN".
    kpsh_terminal(ctx).Printf("Current codec is %s\n", codec >= 0 && codec <= 3 ? names[codec] : "UNKNWN");
}

void kpsh_krec(int argc, char**, Shell_Cmnd_Ctx* ctx)
{
    if (argc != 1)
        return kpsh_help(ctx);
    // Load and store are two separate steps, so the toggle relies on commands running one after
    // another on the shell thread.
    const int now = kpsh_debug_rec.load() ? 0 : 1;
    kpsh_debug_rec = now;
    kpsh_terminal(ctx).Printf("debug_rec is %s\n", now ? "On" : "Off");
}

// Idle needs both conditions: no call in the session manager and all hooks on. They are read
// within one lambda, in the same turn of the dispatch thread, and printed back on the calling
// thread.
void kpsh_print_idle(TTerminal& terminal)
{
    bool idle = true;
    RunOnDispatchThread([&idle] {
        idle = KPSessionManager::instance()->IsIdle() && KPMediaHookController::instance()->AllHooksOn();
    });
    terminal.Printf("SIP is %s\n", idle ? "Idle" : "Active");
}

void kpsh_s_check_idle(int, char**, Shell_Cmnd_Ctx* ctx)
{
    kpsh_print_idle(kpsh_terminal(ctx));
}

// Drops the calls, clears do-not-disturb, mute and forwarding in the configuration, then has the
// session manager apply the cleared settings. Without a session manager in the phone object all of
// this is skipped and just the idle state is printed.
void kpsh_s_force_idle(int, char**, Shell_Cmnd_Ctx* ctx)
{
    if (kpsh_sip_running())
        RunOnDispatchThread([] {
            if (KPSessionController* controller = kpsh_controller())
                controller->ReleaseAllCalls();
            {
                // These fields must be cleared before RestoreDndAndForward, which acts on what the
                // configuration says; called earlier, it would apply the old settings again. The
                // block also ends the write accessor before that call.
                sip_configWriteAccessor sip;
                sip->dnd_status = false;
                sip->mute_status = false;
                sip->fwd_condition = 0;
                sip->fwd_address = "";
            }
            KPSessionManager::instance()->RestoreDndAndForward();
        });
    // Asks for the state afresh instead of assuming success, so the line can still say Active.
    kpsh_print_idle(kpsh_terminal(ctx));
}

// ---- dumps -----------------------------------------------------------------

void kpsh_adprint(int, char**, Shell_Cmnd_Ctx* ctx)
{
    // PutString rather than Printf, because the dump is data and a percent sign in it must not be
    // taken as a format.
    kpsh_terminal(ctx).PutString(ESL_Singleton<TAudioM>::instance()->DumpConnections().c_str());
}

void kpsh_s_hook_print(int, char**, Shell_Cmnd_Ctx*)
{
    RunOnDispatchThread([] { KPMediaHookController::instance()->Dump(nullptr, true); });
}

void kpsh_s_sess_print(int, char**, Shell_Cmnd_Ctx*)
{
    RunOnDispatchThread([] {
        if (KPSessionController* controller = kpsh_controller())
            controller->DumpSessions(true);
    });
}

void kpsh_s_sctrl_print(int, char**, Shell_Cmnd_Ctx*)
{
    RunOnDispatchThread([] {
        if (KPSessionController* controller = kpsh_controller())
            controller->DumpState(true);
    });
}

// A rule goes before each record and one more after the last: two records give three rules, and an
// empty list gives a single one. The local address is fetched once and repeated for every record.
void kpsh_print_records(TTerminal& terminal, const std::vector<RtpInfo>& records)
{
    const ESL_UINT32 local = KPH7phone::Instance().GetLocalIpAddress();
    for (const RtpInfo& record : records)
    {
        terminal.PutString("---------------------------\n");
        PrintRtpInfo(terminal, record, local);
    }
    terminal.PutString("---------------------------\n");
}

void kpsh_rtp_current(int, char**, Shell_Cmnd_Ctx* ctx)
{
    std::vector<RtpInfo> records;
    // The records are copied out on the dispatch thread and printed afterwards, which keeps slow
    // terminal output off that thread.
    RunOnDispatchThread([&records] { RTP_Monitor::instance()->Snapshot(records); });
    kpsh_print_records(kpsh_terminal(ctx), records);
}

void kpsh_rtp_history(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    // The comparison is case-sensitive: "clear" empties the history, while "Clear" or another word
    // prints it.
    if (argc >= 2 && strcmp(argv[1], "clear") == 0)
    {
        RTP_Monitor::instance()->ClearRecords();
        kpsh_terminal(ctx).PutString("done\n");
        return;
    }
    std::vector<RtpInfo> records;
    RTP_Monitor::instance()->GetRecords(records);
    kpsh_print_records(kpsh_terminal(ctx), records);
}

// Measures how finely gettimeofday advances. Each sample spins until the clock shows a new value,
// then keeps the step in microseconds and the number of reads it took. A count below 1 means 10
// samples, and one above 10000 gets the help line.
void kpsh_ktime(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    int samples = argc >= 2 ? kpsh_number(argv[1]) : kKtimeDefault;
    if (samples < 1)
        samples = kKtimeDefault;
    // The sample block is bounded.
    if (samples > kKtimeMost)
        return kpsh_help(ctx);
    struct Sample
    {
        unsigned delta;
        int cycles;
    };
    // Allocated in full before the first clock read, so no allocation falls between two samples.
    std::vector<Sample> block(static_cast<size_t>(samples));
    timeval previous{};
    gettimeofday(&previous, nullptr);
    for (Sample& sample : block)
    {
        timeval now{};
        int cycles = 0;
        do
        {
            gettimeofday(&now, nullptr);
            ++cycles;
        } while (now.tv_sec == previous.tv_sec && now.tv_usec == previous.tv_usec);
        // The seconds difference carries over a second boundary: from 5 s 999999 to 6 s 1 it is
        // 1000000 - 999998 = 2 microseconds.
        sample.delta = static_cast<unsigned>((now.tv_sec - previous.tv_sec) * 1000000 + (now.tv_usec - previous.tv_usec));
        sample.cycles = cycles;
        // Each sample starts where the last one ended, so the deltas join without gaps.
        previous = now;
    }
    // Printed after the measuring, since output between samples would be counted into the next
    // delta.
    for (size_t i = 0; i < block.size(); ++i)
        kpsh_terminal(ctx).Printf("%2d: Delta t is %6u mks (%d cycles)\n", static_cast<int>(i), block[i].delta,
                                  block[i].cycles);
}

// Each row holds the word, its handler, the help text and a fourth field that is null throughout.
// The all-null row marks the end, so new commands go above it.
const Shell_Cmnd kpsh_table[] = {
    {"adprint", kpsh_adprint, "Connect audiostreams Src[codec,mixer,rtp,tone],Id,Dst[codec,mixer,rtp,tone],Id",
     nullptr},
    {"emode", kpsh_emode, "Set encryption mode: 0-norm on, 1-norm off, 2-always on, 3-never on", nullptr},
    {"estate", kpsh_estate, "Get encryption state of line. Usage enc [line - 1..4]", nullptr},
    {"rtp_current", kpsh_rtp_current, "Print active RTP sessions", nullptr},
    {"rtp_history", kpsh_rtp_history, "Print recent RTP sessions. Use option 'clear' to clear history.", nullptr},
    {"s_check_idle", kpsh_s_check_idle, "Prints if SIP is idle.", nullptr},
    {"s_force_idle", kpsh_s_force_idle, "Ensures all calls dropped; SIP idle.", nullptr},
    {"s_hook_print", kpsh_s_hook_print, "Prints media & hook controller information.", nullptr},
    {"s_sctrl_print", kpsh_s_sctrl_print, "Prints sip session controller information.", nullptr},
    {"s_sess_print", kpsh_s_sess_print, "Prints sip session information.", nullptr},
    {"kcall", kpsh_kcall, "kcall URI;      make call", nullptr},
    {"kconf", kpsh_kconf, "kconf;          CONF button", nullptr},
    {"kdtmf", kpsh_kdtmf, "kdtmf dig       Send a DTMF tone", nullptr},
    {"kencr", kpsh_kencr, "kencr;          ENCR button", nullptr},
    {"khook", kpsh_khook, "khook n;        n=0 - Primary, n=1:4 - lines", nullptr},
    {"khold", kpsh_khold, "khold;          HOLD button", nullptr},
    {"kdnd", kpsh_kdnd, "kdnd;           DND button", nullptr},
    {"klstat", kpsh_klstat, "klstat;         Prints current lines state", nullptr},
    {"ktrans", kpsh_ktrans, "ktrans URI      Blind transfer", nullptr},
    {"ktran1", kpsh_ktran1, "ktran1 URI      Consult call Transfer 1st step", nullptr},
    {"ktran2", kpsh_ktran2, "ktran2          Consult call Transfer 2nd step", nullptr},
    {"kreject", kpsh_kreject, "kreject n       Reject ringing call on line n", nullptr},
    {"kaec", kpsh_kaec, "kaec 0|1        Turn AEC off/on", nullptr},
    {"kcodec", kpsh_kcodec, "kcodec          Print current codec", nullptr},
    {"krec", kpsh_krec, "krec            Toggle debug recording", nullptr},
    {"ktime", kpsh_ktime, "ktime           Print hi-res timer value", nullptr},
    {"kredir", kpsh_kredir, "kredir line URI Redirect ringing line to URI", nullptr},
    {"kid", kpsh_kid, "kid             Prints Contact/UserAgent info", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

// Hands out a bare pointer without a count, so a reader has to stop at the null row. The table is
// static and the pointer stays valid for the whole run.
const Shell_Cmnd* KPShellCommandTable()
{
    return kpsh_table;
}

} // namespace KP
