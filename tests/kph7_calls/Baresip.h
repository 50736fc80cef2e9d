#pragma once

// baresip on loopback as a desktop softphone a PBX user calls: one account
// (user@127.0.0.1, no registration) that answers every call at once, G.711
// only, sending a tone (440 Hz unless told), playing on the ALSA configuration given
// (the null device in the tests). Its output, where it says what became of a call,
// goes to a file of the test's. Bounded by -t; stopped by its process
// number.
//
// With a registrar in its options it registers there as user with Digest
// and is called through it; it may record what it hears of each call (one
// WAV file a direction and call, "dump-<call>-dec.wav" for the far end's
// sound) and take commands over TCP (netstrings of JSON, as its ctrl_tcp
// module reads them): "dial <uri>", "accept", "hangup".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "FreePorts.h"
#include "ReadTextFile.h"
#include "UdpPortHeld.h"

struct BaresipOptions
{
    unsigned registrar_port = 0; // on 127.0.0.1; 0: no registration
    std::string password;        // the user's at the registrar
    std::string record_dir;      // where the calls' sound goes; empty: nowhere
    unsigned control_port = 0;   // TCP on 127.0.0.1 for commands; 0: none
    unsigned rtp_ports = 2;      // from rtp_port on
    unsigned tone_hz = 440;      // what it sends
    bool answer_at_once = true;  // or on the command "accept"
};

class Baresip
{
public:
    using Options = BaresipOptions;

    // A SIP port for baresip: it listens on UDP and TCP there and on TCP
    // one above (TLS) and gives up when any of them is taken, also by a
    // connection's end that happened to get the number.
    static unsigned FreeSipPort()
    {
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            const unsigned port = FreeUdpPorts(2);
            if (port != 0 && !TcpPortHeld(port) && !TcpPortHeld(port + 1))
                return port;
        }
        return 0;
    }

    // Listening on 127.0.0.1:sip_port, its RTP on rtp_port and the one
    // above it, its files in dir.
    Baresip(const std::string& dir, unsigned sip_port, unsigned rtp_port, const std::string& user,
            const std::string& alsa_config, int seconds = 60, const Options& options = Options())
        : output_(dir + "/baresip.out"), control_port_(options.control_port)
    {
        if (!ProgramInstalled("baresip"))
            return;
        const std::string folder = dir + "/baresip";
        std::filesystem::create_directories(folder);
        // The address family and interface are pinned to loopback: baresip
        // would otherwise name the host's first address in its SDP.
        std::ofstream config(folder + "/config");
        config << "sip_listen 127.0.0.1:" << sip_port << "\n"
               << "net_interface 127.0.0.1\n"
               << "rtp_ports " << rtp_port << "-" << rtp_port + options.rtp_ports - 1 << "\n"
               << "audio_player alsa,default\n"
               // A tone paced by a timer: ALSA's null
               // device gives capture without
               // waiting, a flood of RTP.
               << "audio_source ausine," << options.tone_hz << "\n"
               << "ausrc_srate 48000\n"
               << "ausrc_channels 2\n"
               << "audio_alert alsa,default\n"
               << "module_path /usr/lib/baresip/modules\n"
               << "module g711.so\n"
               << "module alsa.so\n"
               << "module ausine.so\n"
               << "module_app account.so\n"
               << "module_app menu.so\n";
        if (!options.record_dir.empty())
            config << "module sndfile.so\nsnd_path " << options.record_dir << "\n";
        if (options.control_port != 0)
            config << "module_app ctrl_tcp.so\nctrl_tcp_listen 127.0.0.1:" << options.control_port << "\n";
        config.close();
        if (options.registrar_port == 0)
            std::ofstream(folder + "/accounts") << "<sip:" << user
                                                << "@127.0.0.1>;regint=0;answermode=auto;audio_codecs=PCMU,PCMA\n";
        else
            std::ofstream(folder + "/accounts") << "<sip:" << user << "@127.0.0.1:" << options.registrar_port
                                                << ">;auth_pass=" << options.password
                                                << ";regint=600;answermode="
                                                << (options.answer_at_once ? "auto" : "manual")
                                                << ";audio_codecs=PCMU,PCMA\n";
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

    // A command over the control port ("dial", "accept", "hangup"), with its
    // parameters; baresip's answer (a JSON object), empty when none came
    // within the seconds.
    std::string Command(const std::string& command, const std::string& params = "", int seconds = 20) const
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return std::string();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(control_port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        {
            const std::string json =
                "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"t\"}";
            const std::string message = std::to_string(json.size()) + ":" + json + ",";
            if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()))
            {
                // Events may come first; the answer is the object that says
                // it is one.
                std::string got;
                pollfd wait{fd, POLLIN, 0};
                while (got.find("\"response\":true") == std::string::npos && poll(&wait, 1, seconds * 1000) == 1)
                {
                    char buffer[4096];
                    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    got.append(buffer, static_cast<size_t>(n));
                }
                const size_t at = got.find("\"response\":true");
                if (at != std::string::npos)
                {
                    const size_t start = got.rfind('{', at);
                    answer = got.substr(start == std::string::npos ? 0 : start);
                }
            }
        }
        close(fd);
        return answer;
    }

private:
    std::string output_;
    unsigned control_port_ = 0;
    std::unique_ptr<ChildProcess> process_;
    pid_t pid_ = 0;
    bool running_ = false;
};
