// The stand-in PBX: serves the applications of a fixture file on loopback
// ports until standard input ends or says "quit". Usage and the line
// protocols are in README.md.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "IPC_SC.h"
#include "IPC_UI_Update.h"
#include "Pbx_Application.h"
#include "Pbx_Control.h"
#include "Pbx_File_Servants.h"
#include "Pbx_Files.h"
#include "Pbx_Update.h"
#include "Pbx_Fixture.h"
#include "Pbx_Gate.h"
#include "Pbx_Gate_Servant.h"
#include "Pbx_Script.h"
#include "Peer_Journal.h"
#include "Pbx_SC_Servant.h"
#include "Pbx_Services.h"
#include "Pbx_State.h"
#include "Pbx_Update_Servant.h"
#include "Stand_In_Main.h"
#include "qvplatform/win_socket.h"

namespace
{

struct Options
{
    std::string fixture;
    std::string journal;
    std::string script;
    long base_port = 7100;
    std::string address = "127.0.0.1";
    Pbx_Connection_Limits limits;
    long max_files = 0; // 0: the inherited descriptor limit
};

int usage()
{
    std::fputs("usage: pbx --fixture FILE [--journal FILE] [--base-port N] [--address A]\n"
               "           [--max-connections N] [--idle-seconds N] [--max-files N] [--script FILE]\n"
               "  --base-port 0 lets the system choose every application's port\n",
               stderr);
    return 2;
}

bool parse_options(int argc, char** argv, Options* options)
{
    return Stand_In_Parse_Options(argc, argv, [&](const std::string& name, const std::string& value)
    {
        if (name == "--fixture")
            options->fixture = value;
        else if (name == "--journal")
            options->journal = value;
        else if (name == "--script")
            options->script = value;
        else if (name == "--address")
            options->address = value;
        else if (name == "--max-connections" || name == "--idle-seconds" || name == "--max-files")
        {
            long n = 0;
            if (!Stand_In_Parse_Number(value, 1, 1000000, &n))
                return false;
            if (name == "--max-connections")
                options->limits.max_connections = static_cast<size_t>(n);
            else if (name == "--idle-seconds")
                options->limits.idle_seconds = static_cast<unsigned>(n);
            else
                options->max_files = n;
        }
        else if (name == "--base-port")
        {
            char* end = nullptr;
            options->base_port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || options->base_port < 0 || options->base_port + AT_TOTAL > 65536)
                return false;
        }
        else
            return false;
        return true;
    }) && !options->fixture.empty();
}

// The modules each application serves; the others only accept connections.
std::vector<const XRPC_Module_Def*> modules_of(t_app_type app, const Pbx_Fixture& fixture)
{
    switch (app)
    {
    case AT_SC:
        return {&IPC_SC::SC_Module<&Pbx_SC_Servant::create>::definition};
    case AT_FILE_MANAGER:
    {
        std::vector<const XRPC_Module_Def*> modules = {&UI_Update_Module<&Pbx_Update_Servant::create>::definition};
        for (const XRPC_Module_Def* files : Pbx_File_Modules(app))
            modules.push_back(files);
        return modules;
    }
    case AT_STREAMER:
        return Pbx_File_Modules(app);
    case AT_CLIENT_GATE:
        if (fixture.gate.serve)
            return Pbx_Gate_Modules();
        return {};
    default:
        return {};
    }
}

int serve(const Options& options, const Pbx_Fixture& fixture, std::vector<Pbx_Script::Step> script_steps)
{
    Peer_Journal journal;
    if (!journal.open(options.journal))
    {
        std::fprintf(stderr, "pbx: cannot open journal %s\n", options.journal.c_str());
        return 2;
    }
    const ESL_UINT32 address = QvInetAddr(options.address.c_str());
    if (address == INADDR_NONE_HOST)
    {
        std::fprintf(stderr, "pbx: --address wants a dotted IPv4 address\n");
        return 2;
    }

    Pbx_State state(fixture);
    // Outlives every listener: connection threads hand sockets to it.
    std::unique_ptr<Pbx_Gate> gate;
    if (fixture.gate.serve)
        gate = std::make_unique<Pbx_Gate>(fixture.gate, &journal);
    Pbx_Files files(fixture.file_root);
    Pbx_Update update(fixture.accepted_versions);
    Pbx_Services services{&state, &journal, gate.get(), &files, &update};
    Pbx_Services::install(&services);

    int rc = 0;
    {
        std::vector<std::unique_ptr<Pbx_Application>> applications;
        std::map<t_app_type, Pbx_Application*> by_type;
        try
        {
            for (const Pbx_Application_Fixture& a : fixture.applications)
            {
                if (!a.listen)
                    continue;
                const ESL_UINT16 port =
                    options.base_port == 0 ? 0 : static_cast<ESL_UINT16>(options.base_port + a.app);
                applications.emplace_back(new Pbx_Application(a.app, address, port, modules_of(a.app, fixture), &journal,
                                                           options.limits));
                Pbx_Application* listener = applications.back().get();
                by_type[a.app] = listener;
                if (a.app == AT_CLIENT_GATE && gate)
                    gate->set_application(listener);
                state.set_port(a.app, listener->port());
                std::printf("listening %d %s %u\n", static_cast<int>(a.app), __E2S_t_app_type(a.app),
                            static_cast<unsigned>(listener->port()));
            }
        }
        catch (const ESL_Exception& e)
        {
            std::fprintf(stderr, "pbx: cannot listen: %s\n", e.what());
            rc = 3;
        }
        if (rc == 0)
        {
            for (auto& a : applications)
                a->start();
            std::printf("ready\n");
            std::fflush(stdout);

            Pbx_Control control(&state, by_type, gate.get());
            control.set_files(&files);
            control.set_update(&update);
            // The script's commands and the control channel's take turns.
            std::mutex control_lock;
            std::unique_ptr<Pbx_Script> script;
            if (!script_steps.empty())
            {
                script = std::make_unique<Pbx_Script>(
                    std::move(script_steps),
                    [&](const std::string& line) {
                        std::lock_guard<std::mutex> guard(control_lock);
                        bool ignored = false;
                        return control.handle(line, &ignored);
                    },
                    [&](const std::string& login) {
                        const int user = gate->find_user(login);
                        if (user < 0 || fixture.gate.users[static_cast<size_t>(user)].login != login)
                            return -1;
                        return gate->has_channel(user) ? 1 : 0;
                    },
                    &journal);
                script->start();
            }
            Stand_In_Serve_Lines([&](const std::string& line, bool* quit) {
                std::lock_guard<std::mutex> guard(control_lock);
                return control.handle(line, quit);
            });
            if (script)
                script->stop();
        }
        applications.clear(); // stops every listener and connection
    }
    Pbx_Services::install(nullptr);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, &options))
        return usage();
    Pbx_Fixture fixture;
    std::string error;
    if (!Pbx_Load_Fixture(options.fixture, &fixture, &error))
    {
        std::fprintf(stderr, "pbx: %s\n", error.c_str());
        return 2;
    }

    if (options.max_files)
    {
        // Tests of a descriptor shortage: only the soft limit moves.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(options.max_files);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        {
            std::fprintf(stderr, "pbx: cannot set --max-files\n");
            return 2;
        }
    }
    std::vector<Pbx_Script::Step> script;
    if (!options.script.empty())
    {
        if (!fixture.gate.serve)
        {
            std::fprintf(stderr, "pbx: a script needs a fixture with a client gate\n");
            return 2;
        }
        if (!Pbx_Script::load(options.script, &script, &error))
        {
            std::fprintf(stderr, "pbx: %s\n", error.c_str());
            return 2;
        }
    }
    return Stand_In_Run([&] { return serve(options, fixture, std::move(script)); });
}
