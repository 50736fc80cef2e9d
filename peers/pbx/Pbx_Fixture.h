#pragma once

// What the stand-in PBX serves, read from a fixture file (format in
// README.md): the system controller's list status, the address written
// into registration entries, the applications that listen or are listed,
// the client versions the update service accepts and the files it hands
// out. Plain data, built once before any server starts.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IPC_SystemTypes.h"

struct Pbx_Application_Fixture
{
    t_app_type app = AT_SC;
    bool listen = true;      // the stand-in accepts connections for it
    bool registered = true;  // listed in the registration table from the start
    int state = 7;           // its state in the status and registration lists
};

struct Pbx_Fixture
{
    int status = 7;                      // list status of both lists (7: ready)
    unsigned address = 0x7F000001;       // host order; the entries' address field
    std::vector<Pbx_Application_Fixture> applications; // always holds AT_SC, first
    std::set<std::string> accepted_versions;
    std::map<std::string, std::string> files; // name on the PBX -> path of the bytes

    const Pbx_Application_Fixture* find(t_app_type app) const;
};

// An application type by number ("20") or enum name ("AT_CLIENT_GATE").
std::optional<t_app_type> Pbx_Parse_App_Type(const std::string& text);

// Parses fixture text; relative file paths are taken relative to base_dir.
// Returns false with a message naming the line for anything it does not
// understand, so that a mistyped fixture never runs half-read.
bool Pbx_Parse_Fixture(const std::string& text, const std::string& base_dir, Pbx_Fixture* out,
                       std::string* error);

// Reads and parses the file at path.
bool Pbx_Load_Fixture(const std::string& path, Pbx_Fixture* out, std::string* error);
