#pragma once

// A program run through the shell in the background, for end-to-end tests:
// a thread of its own reads the program's standard output line by line,
// which the test waits for or reads whole. The destructor waits for the
// program to end. Not for a program that reads its standard input.

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Whether the shell finds the program.
inline bool ProgramInstalled(const std::string& program)
{
    return system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

class ChildProcess
{
public:
    explicit ChildProcess(const std::string& command)
    {
        pipe_ = popen(command.c_str(), "r");
        if (pipe_)
            reader_ = std::thread([this] { read(); });
        else
            ended_ = true;
    }
    ~ChildProcess() { Wait(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line for which matches holds, waiting up to the seconds for
    // it; empty when none came in that time or the program ended first.
    std::string WaitForLine(const std::function<bool(const std::string&)>& matches, int seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock_);
        std::string found;
        changed_.wait_for(guard, std::chrono::seconds(seconds), [&] {
            for (const std::string& line : lines_)
                if (matches(line))
                {
                    found = line;
                    return true;
                }
            return ended_;
        });
        return found;
    }
    // The first line holding text anywhere.
    std::string WaitFor(const std::string& text, int seconds = 30)
    {
        return WaitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, seconds);
    }
    // The first line starting with prefix.
    std::string WaitForStart(const std::string& prefix, int seconds = 30)
    {
        return WaitForLine([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, seconds);
    }

    // Waits for the program to end: its exit status, -1 when it did not
    // start or did not end normally.
    int Wait()
    {
        if (!pipe_)
            return status_;
        reader_.join();
        const int raw = pclose(pipe_);
        pipe_ = nullptr;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }

    // The lines so far, without their line ends.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    void read()
    {
        char buffer[4096];
        std::string line;
        while (fgets(buffer, sizeof buffer, pipe_))
        {
            line += buffer;
            // A line longer than the buffer comes in parts.
            if (line.back() != '\n' && !feof(pipe_))
                continue;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
            line.clear();
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (!line.empty())
            lines_.push_back(line);
        ended_ = true;
        changed_.notify_all();
    }

    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    int status_ = -1;
};
