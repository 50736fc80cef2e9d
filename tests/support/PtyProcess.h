#pragma once

// A program run through the shell on a pseudo-terminal, for end-to-end
// tests of what reads a terminal: the test types keys into it and reads
// everything the program writes to it. A thread of its own reads the
// terminal. The destructor waits a bounded time for the program and then
// kills it by its process id.
//
// The command should "exec" the program, so that the process on the
// terminal is the program itself (Ctrl+C then reaches it).

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PtyProcess
{
public:
    // extra_environment: "NAME=value" entries added to this process's.
    explicit PtyProcess(const std::string& command, const std::vector<std::string>& extra_environment = {})
    {
        // Everything the child needs is made before the fork: a threaded
        // process's child may only exec.
        std::vector<std::string> environment(extra_environment);
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string shell = "/bin/sh", dash_c = "-c", text = command;
        char* argv[] = {shell.data(), dash_c.data(), text.data(), nullptr};

        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0)
        {
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        if (pid_ > 0)
            reader_ = std::thread([this] { read(); });
    }
    ~PtyProcess()
    {
        if (Wait(20) == kStillRunning)
        {
            kill(pid_, SIGKILL);
            Wait(20);
        }
        if (reader_.joinable())
            reader_.join();
        if (master_ >= 0)
            close(master_);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    static constexpr int kStillRunning = -2;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The keys as bytes: "\r" is Enter, "\x1b[A" Up, "\x03" Ctrl+C.
    void Type(const std::string& keys)
    {
        size_t done = 0;
        while (done < keys.size())
        {
            const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // All the program wrote so far, line ends as the terminal sent them.
    std::string Output()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return output_;
    }
    size_t Mark()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return output_.size();
    }
    // The output from mark up to and including the first text after it,
    // waiting up to the seconds; empty when it did not come.
    std::string WaitFor(const std::string& text, size_t mark = 0, int seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock_);
        size_t at = std::string::npos;
        changed_.wait_for(guard, std::chrono::seconds(seconds), [&] {
            at = output_.size() > mark ? output_.find(text, mark) : std::string::npos;
            return at != std::string::npos || ended_;
        });
        if (at == std::string::npos)
            at = output_.find(text, mark);
        return at == std::string::npos ? std::string() : output_.substr(mark, at + text.size() - mark);
    }

    // The terminal's mode as the program left it.
    bool Mode(termios& mode) const { return tcgetattr(master_, &mode) == 0; }

    // The raw wait status, or kStillRunning after the seconds.
    int Wait(int seconds)
    {
        if (pid_ <= 0)
            return -1;
        if (reaped_)
            return status_;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;)
        {
            int status = 0;
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_)
            {
                reaped_ = true;
                status_ = status;
                return status_;
            }
            if (got < 0 || std::chrono::steady_clock::now() >= give_up)
                return got < 0 ? -1 : kStillRunning;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    void read()
    {
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break; // EIO once the program and its children closed the terminal
            std::lock_guard<std::mutex> guard(lock_);
            output_.append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};
