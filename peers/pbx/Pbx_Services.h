#pragma once

// What every servant of the stand-in PBX answers from and journals to. The
// XRPC factories take no context, so the program installs one set of
// services before its first listener starts and removes it after the last
// one stopped; servants read it on their connection threads.

class Pbx_Files;
class Pbx_Gate;
class Peer_Journal;
class Pbx_State;
class Pbx_Update;

struct Pbx_Services
{
    Pbx_State* state;
    Peer_Journal* journal;
    Pbx_Gate* gate; // the client gate's side; null when the fixture has no gate
    Pbx_Files* files; // the file areas of the file manager and the streamer
    Pbx_Update* update; // the update service's settings

    static void install(Pbx_Services* services); // null removes
    static Pbx_Services& get();                  // only while installed
};
