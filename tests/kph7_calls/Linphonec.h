#pragma once

// linphonec on loopback as a second desktop softphone: SIP on
// 127.0.0.1:sip_port (UDP only), registered as user with Digest at the
// registrar on 127.0.0.1:registrar_port, its audio RTP on rtp_port, every
// call answered at once (-a), playing and recording on the ALSA configuration
// given (the null device in the tests). What it says of its calls goes to
// a file of the test's, its own log (SIP messages among it) to another.
// Its standard input is a FIFO it holds open itself, so that it waits for
// commands until it is stopped by its process number.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "ReadTextFile.h"
#include "UdpPortHeld.h"

class Linphonec
{
public:
    Linphonec(const std::string& dir, unsigned sip_port, unsigned rtp_port, const std::string& alsa_config,
              unsigned registrar_port, const std::string& user, const std::string& password)
        : output_(dir + "/linphonec.out"), log_(dir + "/linphonec.log")
    {
        if (!ProgramInstalled("linphonec"))
            return;
        const std::string home = dir + "/linphonec";
        // Its call history database goes there; without the folder it
        // stops short of listening.
        std::filesystem::create_directories(home + "/.local/share/linphone");
        std::ofstream(home + "/linphonerc") << "[sip]\nsip_port=" << sip_port
                                            << "\nsip_tcp_port=-1\nsip_tls_port=-1\n"
                                               "[rtp]\naudio_rtp_port="
                                            << rtp_port << "\n[net]\nfirewall_policy=0\n";
        const std::string registrar = "127.0.0.1:" + std::to_string(registrar_port);
        std::ofstream(home + "/linphonerc", std::ios::app)
            << "[proxy_0]\nreg_proxy=<sip:" << registrar << ">\nreg_identity=sip:" << user << "@" << registrar
            << "\nreg_expires=600\nreg_sendregister=1\n[auth_info_0]\nusername=" << user << "\npasswd=" << password
            << "\n";
        const std::string fifo = home + "/input";
        mkfifo(fifo.c_str(), 0600);
        process_ = std::make_unique<ChildProcess>("echo $$; HOME='" + home + "' ALSA_CONFIG_PATH='" + alsa_config +
                                                  "' exec linphonec -c '" + home + "/linphonerc' -a -d 5 -l '" +
                                                  log_ + "' 0<> '" + fifo + "' > '" + output_ + "' 2>&1");
        pid_ = atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        running_ = pid_ > 0 && WaitUdpPortHeld(sip_port);
    }
    ~Linphonec() { Stop(); }
    Linphonec(const Linphonec&) = delete;
    Linphonec& operator=(const Linphonec&) = delete;

    bool Running() const { return running_; }

    // SIGTERM, and SIGKILL when it has not ended 5 s later: on the null
    // sound device, which never blocks, linphonec's audio threads may go on
    // after it said "Terminating...", filling memory by gigabytes a minute.
    void Stop()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 50 && kill(pid_, 0) == 0 && !Exited(pid_); ++i)
                usleep(100 * 1000);
            if (kill(pid_, 0) == 0 && !Exited(pid_))
                kill(pid_, SIGKILL);
        }
        pid_ = 0;
        if (process_)
            process_->Wait();
        process_.reset();
    }

    std::string Output() const { return ReadTextFile(output_); }
    std::string Log() const { return ReadTextFile(log_); }

private:
    // A process that has ended but is not reaped yet still answers kill(0).
    static bool Exited(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        for (int i = 0; i < 3 && stat >> field; ++i)
        {
        }
        return !stat || field == "Z" || field == "X";
    }

    std::string output_;
    std::string log_;
    std::unique_ptr<ChildProcess> process_;
    pid_t pid_ = 0;
    bool running_ = false;
};
