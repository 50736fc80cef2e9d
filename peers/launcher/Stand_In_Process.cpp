#include "Stand_In_Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace
{
const int EXIT_TIMEOUT_MS = 5000;
} // namespace

Stand_In_Process::Stand_In_Process(const std::string& who,
                                   const std::vector<std::string>& arguments)
    : who_(who)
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

    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = posix_spawn(&pid_, args.at(0).c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    if (rc != 0)
    {
        pid_ = -1;
        finish();
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
}

Stand_In_Process::~Stand_In_Process()
{
    stop();
}

int Stand_In_Process::stop()
{
    if (to_child_ >= 0)
    {
        static const char quit[] = "quit\n";
        (void)!write(to_child_, quit, sizeof(quit) - 1);
    }
    return finish();
}

void Stand_In_Process::kill_hard()
{
    if (pid_ > 0)
        kill(pid_, SIGKILL);
    finish();
}

int Stand_In_Process::finish()
{
    int exit_code = -1;
    if (to_child_ >= 0)
        close(to_child_);
    to_child_ = -1;
    if (pid_ > 0)
    {
        // The child's end of the output pipe closes when it exits.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(EXIT_TIMEOUT_MS);
        bool ended = false;
        char scratch[256];
        while (!ended && from_child_ >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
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

unsigned short Stand_In_Process::await_ready(const std::string& interface, int timeout_ms)
{
    unsigned short announced = 0;
    for (;;)
    {
        const std::string line = read_line(timeout_ms);
        if (line == "ready")
            return announced;
        std::istringstream words(line);
        std::string listening, name;
        unsigned port = 0;
        if (!(words >> listening >> name >> port) || listening != "listening" ||
            name != interface || port == 0 || port > 65535)
            throw std::runtime_error("unexpected line from " + who_ + ": " + line);
        announced = static_cast<unsigned short>(port);
    }
}

std::string Stand_In_Process::read_line(int timeout_ms)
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || from_child_ < 0)
            throw std::runtime_error(who_ + " did not answer in time");
        pollfd p = {from_child_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error(who_ + " did not answer in time");
        char chunk[512];
        const ssize_t n = read(from_child_, chunk, sizeof(chunk));
        if (n <= 0)
            throw std::runtime_error(who_ + " ended");
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::string Stand_In_Process::command(const std::string& line, int timeout_ms)
{
    const std::string text = line + "\n";
    if (to_child_ < 0 ||
        write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to " + who_);
    return read_line(timeout_ms);
}

std::vector<std::string> Stand_In_Command_Line(const std::string& program,
                                               const std::vector<std::string>& own,
                                               const std::string& journal,
                                               const std::vector<std::string>& arguments)
{
    std::vector<std::string> line = {program};
    line.insert(line.end(), own.begin(), own.end());
    if (!journal.empty())
    {
        line.push_back("--journal");
        line.push_back(journal);
    }
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

std::vector<std::string> Read_Journal(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
