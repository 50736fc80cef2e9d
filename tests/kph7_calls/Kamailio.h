#pragma once

// kamailio on loopback as the registrar and proxy a PBX user meets: Digest
// registration of one user (or a few) with a password of the test's, its location
// table in memory, and calls to a registered user (or to an address the
// test names) relayed with Record-Route. It answers an un-registration
// (Expires: 0) 400 ms late, as a registrar some way off does. Every request it takes is logged
// as "request <method> from <address>:<port>" to its log file; the
// location table is read through its control socket. Stopped by its
// process number.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "ReadTextFile.h"
#include "UdpPortHeld.h"

class Kamailio
{
public:
    // The registrar of "user" with "password" on 127.0.0.1:port, its files
    // in dir.
    Kamailio(const std::string& dir, unsigned port, const std::string& user, const std::string& password)
        : Kamailio(dir, port, {{user, password}})
    {
    }
    // The registrar of each user with its password.
    Kamailio(const std::string& dir, unsigned port, const std::vector<std::pair<std::string, std::string>>& users)
        : dir_(dir), log_(dir + "/kamailio.log")
    {
        if (!ProgramInstalled("kamailio"))
            return;
        // A socket's path has room for about 100 bytes: a short folder of
        // its own.
        char folder[] = "/tmp/kamctl.XXXXXX";
        if (!mkdtemp(folder))
            return;
        control_folder_ = folder;
        control_ = control_folder_ + "/ctl";
        const std::string config = dir + "/kamailio.cfg";
        std::ofstream(config) << Config(port, users);
        // The shell's first line is its process number, which kamailio
        // takes over; -DD keeps it in the foreground, its children with it.
        process_ = std::make_unique<ChildProcess>("echo $$; exec kamailio -DD -E -f '" + config + "' -P '" + dir +
                                                  "/kamailio.pid' -Y '" + dir + "' > '" + log_ + "' 2>&1");
        pid_ = atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        running_ = pid_ > 0 && WaitUdpPortHeld(port);
    }
    ~Kamailio() { Stop(); }
    Kamailio(const Kamailio&) = delete;
    Kamailio& operator=(const Kamailio&) = delete;

    bool Running() const { return running_; }

    void Stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        pid_ = 0;
        if (process_)
            process_->Wait();
        process_.reset();
        if (!control_folder_.empty())
        {
            unlink(control_.c_str());
            rmdir(control_folder_.c_str());
        }
        control_folder_.clear();
    }

    // The contacts of the location table, as "ul.dump" prints them.
    std::string Location() const
    {
        const std::string out = dir_ + "/ul.dump";
        const std::string command = "kamcmd -s 'unix:" + control_ + "' ul.dump > '" + out + "' 2>&1";
        return system(command.c_str()) == 0 ? ReadTextFile(out) : "ul.dump failed: " + ReadTextFile(out);
    }

    // The requests kamailio took of one method, each as "from <address>:<port>".
    std::vector<std::string> Requests(const std::string& method) const
    {
        std::vector<std::string> found;
        std::ifstream in(log_);
        const std::string mark = "request " + method + " from ";
        for (std::string line; std::getline(in, line);)
        {
            const size_t at = line.find(mark);
            if (at != std::string::npos)
                found.push_back(line.substr(at + mark.size() - 5));
        }
        return found;
    }

    std::string Log() const { return ReadTextFile(log_); }

private:
    std::string Config(unsigned port, const std::vector<std::pair<std::string, std::string>>& users) const
    {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        // The password of the user the request names; an unknown user is
        // challenged all the same and then refused.
        std::string passwords = "    $var(password) = \"\";\n    $var(known) = 0;\n";
        for (const auto& [user, password] : users)
            passwords += "    if ($fU == \"" + user + "\") { $var(password) = \"" + password +
                         "\"; $var(known) = 1; }\n";
        return "#!KAMAILIO\n"
               "debug=2\nlog_stderror=yes\nchildren=2\nauto_aliases=no\n"
               "listen=udp:" + address + "\nalias=\"" + address + "\"\n"
               "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
               "loadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"rr.so\"\nloadmodule \"pv.so\"\n"
               "loadmodule \"maxfwd.so\"\nloadmodule \"textops.so\"\nloadmodule \"siputils.so\"\n"
               "loadmodule \"xlog.so\"\nloadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\n"
               "loadmodule \"auth.so\"\nloadmodule \"ctl.so\"\nloadmodule \"cfgutils.so\"\n"
               "modparam(\"ctl\", \"binrpc\", \"unix:" + control_ + "\")\n"
               "modparam(\"usrloc\", \"db_mode\", 0)\n"
               // No GRUUs: the one it would hand out names the user's domain
               // without this port, so a target that puts it in its Contact
               // (linphonec does) would have every request of the dialog
               // (ACK, BYE) relayed to port 5060.
               "modparam(\"registrar\", \"gruu_enabled\", 0)\n"
               "request_route {\n"
               "  xlog(\"L_NOTICE\", \"request $rm from $si:$sp\\n\");\n"
               "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
               "  if (has_totag()) {\n"
               "    if (loose_route() || is_method(\"ACK\")) { t_relay(); exit; }\n"
               "    sl_send_reply(\"404\", \"Not here\"); exit;\n"
               "  }\n"
               "  if (is_method(\"CANCEL\")) { if (t_check_trans()) t_relay(); exit; }\n"
               "  if (is_method(\"REGISTER\")) {\n"
               // A registrar some way off: an un-registration's answers take
               // their time, as they do over a wide-area network.
               "    if ($hdr(Expires) == \"0\") usleep(\"" + std::to_string(unregister_delay_ms_ * 1000) + "\");\n"
               + passwords +
               "    if (!pv_auth_check(\"$fd\", \"$var(password)\", \"0\", \"1\")) { auth_challenge(\"$fd\", \"0\"); exit; }\n"
               "    if ($var(known) == 0) { sl_send_reply(\"403\", \"Forbidden\"); exit; }\n"
               "    if (!save(\"location\")) sl_reply_error();\n"
               "    exit;\n"
               "  }\n"
               "  if (is_method(\"SUBSCRIBE|PUBLISH|OPTIONS\") && uri == myself && $rU == $null) {\n"
               "    sl_send_reply(\"200\", \"OK\"); exit;\n"
               "  }\n"
               "  if (is_method(\"SUBSCRIBE\")) { sl_send_reply(\"489\", \"Bad Event\"); exit; }\n"
               "  record_route();\n"
               "  if (uri == myself && !lookup(\"location\")) { sl_send_reply(\"404\", \"Not Found\"); exit; }\n"
               "  t_relay();\n"
               "}\n";
    }

    int unregister_delay_ms_ = 400;
    std::string dir_;
    std::string log_;
    std::string control_folder_;
    std::string control_;
    std::unique_ptr<ChildProcess> process_;
    int pid_ = 0;
    bool running_ = false;
};
