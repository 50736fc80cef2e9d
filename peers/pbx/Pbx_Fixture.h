#pragma once

// What the stand-in PBX serves, read from a fixture file (format in
// README.md): the system controller's list status, the address written
// into registration entries, the applications that listen or are listed,
// the client versions the update service accepts and the files it hands
// out, and what the client gate answers from (users, devices, groups,
// services, locations, speed dials, profiles, records to push). Plain
// data, built once before any server starts.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "IPC_SystemTypes.h"

struct Pbx_Application_Fixture
{
    t_app_type app = AT_SC;
    bool listen = true;      // the stand-in accepts connections for it
    bool registered = true;  // listed in the registration table from the start
    int state = 7;           // its state in the status and registration lists
};

// Ids are the dbID of a DB_ID whose boxID is the gate's system number.
struct Pbx_Gate_User
{
    std::string login; // the section's name
    std::string password;
    int id = 0;
    std::string first, last, extension, sip;
    std::string profile;  // a [profile] name; empty: none
    int voicemail = -1;   // the mailbox number; -1: no mailbox
    int group = 0;        // the id of the user's own group (my_id of the groups list)
    // The role profiles GetUserProfiles answers: the operator/agent
    // profile (empty: none) with the services it lists (names of
    // [service] sections, at most 16 are answered), and the administrator
    // profile (empty: none).
    std::string operator_profile;
    std::vector<std::string> operator_services;
    std::string admin_profile;
    // The services the user is logged in to when the stand-in starts;
    // SwitchToMode changes them from then on.
    std::vector<std::string> logged_in;
    // The user's buddy and observer lists at the start (logins of other
    // users).
    std::vector<std::string> buddies;
    std::vector<std::string> observers;
    // The directory tells everybody may see the user's presence.
    bool presence_visible = false;
    // The presence (a Client_Presence) the PBX has for the user while no
    // client of theirs is logged on: a colleague the stand-in plays.
    int presence = 0;
};

struct Pbx_Gate_Device
{
    std::string name; // the device id text (t_device_id)
    int id = 0;
    std::string user; // the login of its owner; empty: nobody's
    // The simulated desk phone at the start: in service, off hook.
    bool active = true;
    bool off_hook = false;
};

struct Pbx_Gate_Item // groups, profiles
{
    std::string name;
    int id = 0;
};

struct Pbx_Gate_Service
{
    std::string name;
    int id = 0;
    int type = 0; // SystemServiceType
    std::string extension;
};

struct Pbx_Gate_Location
{
    std::string name;
    int id = 0;
    std::string timezone;
    bool is_default = false;
};

struct Pbx_Gate_Speed_Dial
{
    int number = 0; // the section's name
    int id = 0;
    std::string name, phone, sip;
};

// A call-handling rule the PBX holds from the start, as a client stored it.
struct Pbx_Gate_Rule
{
    std::string name;    // the section's name
    std::string user;    // the owner's login
    int number = 0;
    bool enabled = true;
    int addressee = -1;  // dbID; -1 with boxID 0: the null id
    std::string address;
    int command = 2;     // CallHandlingRuleCommand
    std::string text;    // the rule text, '#' and ';' included
};

// A call of a user's call log. Times are seconds relative to the moment the
// record is pushed (negative: before).
struct Pbx_Gate_Cdr
{
    std::string name;    // the section's name
    std::string user;    // whose log it is
    int id = 0;
    bool connected = false;
    int connect = 0;     // relative; only when connected
    int end = 0;         // relative
    std::string caller, callee;
    int party = -1;      // dbID of the far party when it is a user; -1: none
    std::string first, last, extension;
    int direction = 2;   // CdrUserCallDirectionEnum
    int type = 1;        // CdrCallTypeEnum
    std::string redirect; // the service the call came through
    std::string service;
    int notable = -1;    // the notable-call id; -1: no notes
    bool later = false;  // only pushed by the control channel, not on the client's request
};

// A mail waiting in a mailbox at the start ([mail <name>]): in a user's
// box (user = <login>, who has a mailbox) or a service's (service =
// <name>). time is seconds relative to the stand-in's first look at the
// box (negative: before); file names the body in the IO_VM area.
struct Pbx_Gate_Mail
{
    std::string name;
    std::string box; // "user <login>" or "service <name>"
    int number = 0;  // the PBX's message number
    int type = 0;    // VoiceMailType
    std::string file;
    int size = 0;
    int duration = 0;
    int time = 0;
    std::string source, first, last, callback;
};

struct Pbx_Gate_Fixture
{
    bool serve = false;             // any gate section turns the client gate on
    unsigned system = 1;            // boxID of every id, HomeSystem, SystemID
    unsigned page_server = 0;       // host order
    std::vector<Pbx_Gate_User> users;
    std::vector<Pbx_Gate_Device> devices;
    std::vector<Pbx_Gate_Item> groups;
    std::vector<Pbx_Gate_Service> services;
    std::vector<Pbx_Gate_Location> locations;
    std::vector<Pbx_Gate_Speed_Dial> speed_dials;
    std::vector<Pbx_Gate_Item> profiles;
    std::vector<Pbx_Gate_Rule> rules;
    std::vector<Pbx_Gate_Cdr> cdrs;
    std::vector<Pbx_Gate_Mail> mails;
    std::map<std::string, std::vector<unsigned char>> records; // name -> XDR bytes to push

    // Look-ups by login through user_index, which add_user keeps, so that a
    // fixture of many users is read in time linear in its size.
    const Pbx_Gate_User* user(const std::string& login) const;
    const Pbx_Gate_Service* service(const std::string& name) const; // null: unknown
    int user_index(const std::string& login) const; // -1: unknown
    // A new user with that login; false when the login is taken.
    bool add_user(const std::string& login);
    // Room for that many users, so that adding them moves none.
    void reserve_users(size_t count);

private:
    std::unordered_map<std::string, size_t> user_by_login_;
};

struct Pbx_Fixture
{
    int status = 7;                      // list status of both lists (7: ready)
    unsigned address = 0x7F000001;       // host order; the entries' address field
    std::vector<Pbx_Application_Fixture> applications; // always holds AT_SC, first
    std::set<std::string> accepted_versions;
    std::map<std::string, std::string> files; // name on the PBX -> path of the bytes
    Pbx_Gate_Fixture gate;
    std::string file_root; // the file areas' folder ([files] root); empty: none

    const Pbx_Application_Fixture* find(t_app_type app) const;
};

// An application type by number ("20") or enum name ("AT_CLIENT_GATE").
std::optional<t_app_type> Pbx_Parse_App_Type(std::string_view text);

// Parses fixture text; relative file paths are taken relative to base_dir.
// Returns false with a message naming the line for anything it does not
// understand, so that a mistyped fixture never runs half-read.
bool Pbx_Parse_Fixture(const std::string& text, const std::string& base_dir, Pbx_Fixture* out,
                       std::string* error);

// Reads and parses the file at path.
bool Pbx_Load_Fixture(const std::string& path, Pbx_Fixture* out, std::string* error);
