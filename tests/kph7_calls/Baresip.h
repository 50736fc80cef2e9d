#pragma once

// baresip on loopback as a desktop softphone a PBX user calls: one account
// (user@127.0.0.1, no registration) that answers every call at once, G.711
// only, sending a 440 Hz tone, playing on the ALSA configuration given
// (the null device in the tests). Its output, where it says what became of a call,
// goes to a file of the test's. Bounded by -t; stopped by its process
// number.

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "ReadTextFile.h"
#include "UdpPortHeld.h"

class Baresip
{
public:
    // Listening on 127.0.0.1:sip_port, its RTP on rtp_port and the one
    // above it, its files in dir.
    Baresip(const std::string& dir, unsigned sip_port, unsigned rtp_port, const std::string& user,
            const std::string& alsa_config, int seconds = 60)
        : output_(dir + "/baresip.out")
    {
        if (!ProgramInstalled("baresip"))
            return;
        const std::string folder = dir + "/baresip";
        std::filesystem::create_directories(folder);
        // The address family and interface are pinned to loopback: baresip
        // would otherwise name the host's first address in its SDP.
        std::ofstream(folder + "/config") << "sip_listen 127.0.0.1:" << sip_port << "\n"
                                          << "net_interface 127.0.0.1\n"
                                          << "rtp_ports " << rtp_port << "-" << rtp_port + 1 << "\n"
                                          << "audio_player alsa,default\n"
                                          // A tone paced by a timer: ALSA's null
                                          // device gives capture without
                                          // waiting, a flood of RTP.
                                          << "audio_source ausine,440\n"
                                          << "ausrc_srate 48000\n"
                                          << "ausrc_channels 2\n"
                                          << "audio_alert alsa,default\n"
                                          << "module_path /usr/lib/baresip/modules\n"
                                          << "module g711.so\n"
                                          << "module alsa.so\n"
                                          << "module ausine.so\n"
                                          << "module_app account.so\n"
                                          << "module_app menu.so\n";
        std::ofstream(folder + "/accounts") << "<sip:" << user
                                            << "@127.0.0.1>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA\n";
        // The shell's first line is its process number, which baresip
        // takes over.
        process_ = std::make_unique<ChildProcess>("echo $$; ALSA_CONFIG_PATH='" + alsa_config +
                                                  "' exec baresip -4 -f '" + folder + "' -t " +
                                                  std::to_string(seconds) + " < /dev/null > '" + output_ + "' 2>&1");
        pid_ = atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        running_ = pid_ > 0 && WaitUdpPortHeld(sip_port);
    }
    ~Baresip() { Stop(); }
    Baresip(const Baresip&) = delete;
    Baresip& operator=(const Baresip&) = delete;

    bool Running() const { return running_; }

    void Stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        pid_ = 0;
        if (process_)
            process_->Wait();
        process_.reset();
    }

    std::string Output() const { return ReadTextFile(output_); }

private:
    std::string output_;
    std::unique_ptr<ChildProcess> process_;
    pid_t pid_ = 0;
    bool running_ = false;
};
