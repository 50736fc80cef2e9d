#pragma once

// A virtual X server (Xvfb) of a test's own, on the display number it picks
// itself (-displayfd), so parallel tests never meet on one display. Its
// own pid is stopped by the destructor. Extra arguments go to the server
// (for example "-extension", "RECORD" to leave an extension out).
//
// -noreset: an X server resets itself when its last client goes and
// refuses connections meanwhile; a test whose only clients come and go
// (xdotool, a recorder started again) would meet a closed door.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Whether the shell finds the program.
inline bool VirtualDisplayProgramOnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class TVirtualDisplay final
{
public:
    explicit TVirtualDisplay(const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        FPid = fork();
        if (FPid == 0)
        {
            close(fds[0]);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number once it accepts clients.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && poll(&wait, 1, 1000) >= 0)
        {
            char c = 0;
            if ((wait.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            FName = ":" + number;
    }
    ~TVirtualDisplay()
    {
        if (FPid > 0)
        {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;
    // ":N", empty when the server did not start.
    const std::string& Name() const { return FName; }

private:
    pid_t FPid = -1;
    std::string FName;
};
