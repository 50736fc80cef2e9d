#include "Stand_In_Provider.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace
{
const int START_TIMEOUT_MS = 10000;
const int EXIT_TIMEOUT_MS = 5000;
} // namespace

Stand_In_Provider::Stand_In_Provider(const Options& options, const std::vector<std::string>& arguments)
    : options_(options)
{
    // A stand-in that died must not take the test with it on the next write.
    signal(SIGPIPE, SIG_IGN);

    int in_pipe[2];
    int out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
    {
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

    std::vector<std::string> args = {options.program};
    if (!options.journal.empty())
    {
        args.push_back("--journal");
        args.push_back(options.journal);
    }
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, options.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    if (rc != 0)
    {
        pid_ = -1;
        finish();
        throw std::runtime_error("cannot start " + options.program + ": " + std::strerror(rc));
    }

    try
    {
        for (;;)
        {
            const std::string line = read_line(START_TIMEOUT_MS);
            if (line == "ready")
                break;
            std::istringstream words(line);
            std::string listening, name;
            unsigned port = 0;
            if (!(words >> listening >> name >> port) || listening != "listening" || name != "QVOR_Back_Adapter" ||
                port == 0 || port > 65535)
                throw std::runtime_error("unexpected line from the stand-in provider: " + line);
            back_port_ = static_cast<unsigned short>(port);
        }
    }
    catch (...)
    {
        finish();
        throw;
    }
}

Stand_In_Provider::~Stand_In_Provider()
{
    stop();
}

int Stand_In_Provider::stop()
{
    if (to_child_ >= 0)
    {
        static const char quit[] = "quit\n";
        (void)!write(to_child_, quit, sizeof(quit) - 1);
    }
    return finish();
}

int Stand_In_Provider::finish()
{
    int exit_code = -1;
    if (to_child_ >= 0)
        close(to_child_);
    to_child_ = -1;
    if (pid_ > 0)
    {
        // The child's end of the output pipe closes when it exits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EXIT_TIMEOUT_MS);
        bool ended = false;
        char scratch[256];
        while (!ended && from_child_ >= 0)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p = {from_child_, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            const ssize_t n = read(from_child_, scratch, sizeof(scratch));
            if (n <= 0)
                ended = true;
        }
        if (!ended)
            kill(pid_, SIGKILL);
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR)
        {
        }
        if (ended && reaped == pid_ && WIFEXITED(status))
            exit_code = WEXITSTATUS(status);
        pid_ = -1;
    }
    if (from_child_ >= 0)
        close(from_child_);
    from_child_ = -1;
    return exit_code;
}

std::string Stand_In_Provider::read_line(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;)
    {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos)
        {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("the stand-in provider did not answer in time");
        pollfd p = {from_child_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error("the stand-in provider did not answer in time");
        char chunk[512];
        const ssize_t n = read(from_child_, chunk, sizeof(chunk));
        if (n <= 0)
            throw std::runtime_error("the stand-in provider ended");
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string Stand_In_Provider::command(const std::string& line, int timeout_ms)
{
    const std::string text = line + "\n";
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the stand-in provider");
    return read_line(timeout_ms);
}

std::vector<std::string> Stand_In_Provider::journal() const
{
    std::vector<std::string> lines;
    std::ifstream in(options_.journal);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
