#include "Pbx_Script.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Peer_Journal.h"

namespace
{
// How often a wait for a log-on looks again.
const auto LOGON_POLL = std::chrono::milliseconds(200);
// The longest pause one sleep may ask for (an hour).
const double MAX_SLEEP_SECONDS = 3600;

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

bool Pbx_Script::load(const std::string& path, std::vector<Step>* steps, std::string* error)
{
    std::ifstream in(path);
    if (!in)
    {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), steps, error);
}

bool Pbx_Script::parse(const std::string& text, std::vector<Step>* steps, std::string* error)
{
    std::istringstream in(text);
    steps->clear();
    bool looping = false, paused_in_loop = false;
    int number = 0;
    for (std::string raw; std::getline(in, raw);)
    {
        ++number;
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first, second, rest;
        words >> first >> second;
        std::getline(words, rest);
        const auto fail = [&](const std::string& why) {
            *error = "script line " + std::to_string(number) + ": " + why;
            return false;
        };
        Step step;
        step.line = number;
        if (first == "sleep")
        {
            char* end = nullptr;
            const double seconds = std::strtod(second.c_str(), &end);
            if (second.empty() || *end != '\0' || !trimmed(rest).empty() || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > MAX_SLEEP_SECONDS)
                return fail("sleep wants seconds (more than 0, at most 3600)");
            step.kind = Step::sleep;
            step.pause = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
            paused_in_loop = paused_in_loop || looping;
        }
        else if (first == "wait-logon")
        {
            if (second.empty() || !trimmed(rest).empty())
                return fail("wait-logon wants one login");
            step.kind = Step::wait_logon;
            step.text = second;
        }
        else if (first == "loop")
        {
            if (!second.empty())
                return fail("loop takes nothing");
            if (looping)
                return fail("a second loop");
            step.kind = Step::loop;
            looping = true;
        }
        else if (first == "quit")
            return fail("the script cannot end the stand-in");
        else
            step.text = line;
        steps->push_back(step);
    }
    // A loop without a pause would run the commands as fast as they go.
    if (looping && !paused_in_loop)
    {
        *error = "script: the loop has no sleep";
        return false;
    }
    return true;
}

Pbx_Script::Pbx_Script(std::vector<Step> steps, Run run, Logged_On logged_on, Peer_Journal* journal)
    : steps_(std::move(steps)), run_(std::move(run)), logged_on_(std::move(logged_on)), journal_(journal)
{
}

Pbx_Script::~Pbx_Script()
{
    stop();
}

void Pbx_Script::start()
{
    thread_ = std::thread([this] { play(); });
}

void Pbx_Script::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool Pbx_Script::pause(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> guard(lock_);
    return !wake_.wait_for(guard, time, [this] { return stopping_; });
}

void Pbx_Script::play()
{
    size_t loop_start = steps_.size();
    for (size_t i = 0; i <= steps_.size(); ++i)
    {
        if (i == steps_.size())
        {
            if (loop_start == steps_.size())
                break;
            i = loop_start;
        }
        const Step& step = steps_[i];
        switch (step.kind)
        {
        case Step::loop:
            loop_start = i + 1;
            break;
        case Step::sleep:
            if (!pause(step.pause))
                return;
            break;
        case Step::wait_logon:
            for (;;)
            {
                const int state = logged_on_(step.text);
                if (state < 0)
                {
                    journal_->write("script line " + std::to_string(step.line) + ": no user " + step.text +
                                    ", the script ends");
                    return;
                }
                if (state > 0)
                    break;
                if (!pause(LOGON_POLL))
                    return;
            }
            journal_->write("script " + step.text + " is logged on");
            break;
        case Step::command:
            journal_->write("script " + step.text + " -> " + run_(step.text));
            break;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_)
                return;
        }
    }
    journal_->write("script ended");
}
