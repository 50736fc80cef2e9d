/*
 * Starts the engine from a configuration written on the spot, then places calls and measures the
 * CPU time they cost. Engine callbacks enter through the static OnCallback, which hands type and
 * result to Took; that counts them under the lock and wakes AwaitCallback, where Run waits for its
 * verdict. The target object and two of the engine's functions are kept in file-wide pointers, so
 * only one Engine_Call may exist at a time. A failed start is kept in failure_, and Run then
 * returns it without touching the engine.
 */
#include "Engine_Call.h"

#include <fstream>
#include <thread>

#include "FreePorts.h"
#include "Sipp_Echo.h"
#include "UI_To_SoftPhone.h"
#include "qvplatform/win_kernel.h"

namespace
{

Engine_Call* running_engine = nullptr; // the one the callback reports to
KSP_CloneKspParams_Function clone_params = nullptr;
Ksp_cbParams_Free_Clone_Function free_clone = nullptr;

// Callbacks of other types yield 0 here, but they are still passed on and counted.
int result_of(const Ksp_cbParams& p)
{
    switch (p.Type)
    {
    case KSP_CB_REGISTRATIONRESULT:
        return p.RegistrationResult().result;
    case KSP_CB_MAKECALLRESULT:
        return p.MakeCallResult().result;
    default:
        return 0;
    }
}

} // namespace

Engine_Call::Engine_Call(const std::string& library, const std::string& folder, unsigned proxy_port)
{
    const unsigned sip_port = FreeUdpPorts(1);
    const unsigned rtp_ports = FreeUdpPorts(8);
    if (sip_port == 0 || rtp_ports == 0)
    {
        failure_ = "no free ports";
        return;
    }
    const std::string cfg = folder + "/kph7_call_bench.cfg";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before InitToolkit is given its name.
    std::ofstream(cfg) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                       << "[SIP_CONFIG]\nREGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n"
                       << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << proxy_port << "\n"
                       << "PHONE_SIP_PORT=" << sip_port << "\nRTP_START_PORT=" << rtp_ports << "\n"
                       << "[AUDIO_INFO]\nCODEC=0\n";

    HMODULE engine = LoadLibraryA(library.c_str());
    if (!engine)
    {
        failure_ = "cannot load " + library;
        return;
    }
    // Stored before the exports are looked up, so the destructor unloads the library even when one
    // of them is missing.
    library_ = engine;
    auto get_stub = reinterpret_cast<KSP_GetInterfaceStub_Function>(GetProcAddress(engine, "KSP_GetInterfaceStub"));
    clone_params = reinterpret_cast<KSP_CloneKspParams_Function>(GetProcAddress(engine, "KSP_CloneKspParams"));
    free_clone = reinterpret_cast<Ksp_cbParams_Free_Clone_Function>(GetProcAddress(engine, "Ksp_cbParams_Free_Clone"));
    if (!get_stub || !clone_params || !free_clone)
    {
        failure_ = "the engine's exports are missing";
        return;
    }
    phone_ = get_stub();
    // Set before InitToolkit, so that a callback arriving during the start already finds its
    // object.
    running_engine = this;

    IPC_SoftPhone_UI::InitInfo info;
    // The callback's address travels as a 64-bit integer with no object beside it, which is why
    // OnCallback is static and goes through running_engine.
    info.cbk = static_cast<ESL_INT64>(reinterpret_cast<intptr_t>(&OnCallback));
    info.cfgfile = const_cast<char*>(cfg.c_str());
    info.auth_pwd = const_cast<char*>("bench-password");
    info.use_AEC = false;
    const Ksp_Ty_InitResult verdict = phone_->InitToolkit(&info);
    // Started and failed are not opposites: a verdict other than KSP_IR_OK and KSP_INTERNAL_ERROR
    // sets failure_ and still has the destructor call CloseToolkit.
    started_ = verdict != KSP_INTERNAL_ERROR;
    if (verdict != KSP_IR_OK)
        failure_ = "the engine did not start (verdict " + std::to_string(static_cast<int>(verdict)) + ")";
}

Engine_Call::~Engine_Call()
{
    // The toolkit is closed while the callback target and the library are still there; the library
    // goes last because its code runs in CloseToolkit.
    if (started_)
        phone_->CloseToolkit();
    running_engine = nullptr;
    if (library_)
        FreeLibrary(static_cast<HMODULE>(library_));
}

int Engine_Call::OnCallback(Ksp_cbParams* params)
{
    // The record is the engine's: taken over and freed, as the client
    // program does.
    Ksp_cbParams* clone = clone_params(params);
    if (!clone)
        return 0;
    // Both values are copied out before the clone is freed; nothing may read it afterwards.
    const int type = static_cast<int>(clone->Type);
    const int result = result_of(*clone);
    free_clone(clone);
    if (running_engine)
        running_engine->Took(type, result);
    return 0;
}

void Engine_Call::Took(int type, int result)
{
    // The type indexes two arrays of 64, so anything outside 0 to 63 is dropped.
    if (type < 0 || type >= 64)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    ++counts_[type];
    results_[type] = result;
    came_.notify_all();
}

int Engine_Call::AwaitCallback(int type, int after, std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> guard(lock_);
    // Counting rather than flagging catches a callback that came before the wait began: with after
    // at 2, a third one makes the count 3 and the wait ends at once. The result returned is the
    // latest of that type.
    if (!came_.wait_for(guard, limit, [&] { return counts_[type] > after; }))
        return -1;
    return results_[type];
}

bool Engine_Call::AwaitIdleLine(std::chrono::seconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (phone_->GetLineState(1) != KSP_LS_IDLE)
    {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Engine_Call::Result Engine_Call::Run(std::chrono::milliseconds length)
{
    Result result;
    if (!failure_.empty())
    {
        result.failure = failure_;
        return result;
    }
    int results_before = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Read before MakeCall, because the verdict may arrive before AwaitCallback is entered.
        results_before = counts_[KSP_CB_MAKECALLRESULT];
    }
    phone_->MakeCall("201");
    // The first call result is the verdict: connected, or why not.
    const int verdict = AwaitCallback(KSP_CB_MAKECALLRESULT, results_before, std::chrono::seconds(15));
    if (verdict != KSP_SCR_CONNECTED)
    {
        result.failure = verdict < 0 ? "the call did not connect within 15 s"
                                     : "the call ended with result " + std::to_string(verdict);
        // A failed call is cleared too, so that the next Run has an idle line to start from; the
        // outcome of this wait does not change the failure reported.
        phone_->SelectHook(KSP_HT_LINE1);
        AwaitIdleLine(std::chrono::seconds(20));
        return result;
    }

    // The thread snapshot is taken outside the process measurement, so reading /proc does not
    // count in it. This thread's own share is then subtracted: 1.50 s for the process and 0.02 s
    // here leave 1.48 s.
    const Thread_Times threads_before = Thread_Times::Now();
    const double process_before = Process_Cpu_Seconds();
    const double waiting_before = Thread_Cpu_Seconds();
    std::this_thread::sleep_for(length); // the established call runs
    const double waiting = Thread_Cpu_Seconds() - waiting_before;
    result.cpu_seconds = Process_Cpu_Seconds() - process_before - waiting;
    result.threads = Thread_Times::Now().Since(threads_before);

    // The line's key hangs the active call up.
    phone_->SelectHook(KSP_HT_LINE1);
    // The figures above stay in the result even when the line does not go idle and ok is false.
    result.ok = AwaitIdleLine(std::chrono::seconds(20));
    if (!result.ok)
        result.failure = "the line did not go idle after the hang-up";
    return result;
}
