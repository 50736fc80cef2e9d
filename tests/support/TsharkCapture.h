#pragma once

// tshark capturing on lo, printing chosen fields one line a packet, for
// tests that check what went over the wire. The capture ends after count
// packets, after the seconds, or at Stop; Rows then reads what it saw. Not
// capturing where tshark is missing or may not capture here (tests skip
// their wire checks then).

#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

struct TsharkFields
{
    std::string filter;  // the capture filter, e.g. "udp port 5004"
    std::string options; // tshark's other options: decode as, occurrence
    std::string fields;  // "-e rtp.seq -e rtp.ssrc ..."
    char separator = ','; // between the fields of a row
};

class TsharkCapture
{
public:
    TsharkCapture(const TsharkFields& what, int count, int seconds = 30) : separator_(what.separator)
    {
        if (!ProgramInstalled("tshark"))
            return;
        // Quoted for the shell: "|" would end the command there.
        const std::string separator = what.separator == ' ' ? "/s" : std::string(1, what.separator);
        // The shell's first line is its process number, which tshark takes
        // over, for Stop.
        tshark_ = std::make_unique<ChildProcess>("echo $$; exec tshark -l -n -i lo -c " + std::to_string(count) +
                                                 " -a duration:" + std::to_string(seconds) + " " + what.options +
                                                 " -f '" + what.filter + "' -T fields -E 'separator=" + separator +
                                                 "' " + what.fields + " 2>&1");
        const std::string pid = tshark_->WaitForLine([](const std::string&) { return true; });
        pid_ = atoi(pid.c_str());
        // "Capturing on" comes a little before the capture runs; tshark
        // reports "Capture started." once it does.
        capturing_ = !tshark_->WaitFor("Capture started", 60).empty();
    }
    ~TsharkCapture() { Stop(); }
    TsharkCapture(const TsharkCapture&) = delete;
    TsharkCapture& operator=(const TsharkCapture&) = delete;

    bool Capturing() const { return capturing_; }

    // Ends the capture; the packets so far stay to be read.
    void Stop()
    {
        if (pid_ > 0)
            kill(pid_, SIGINT);
        pid_ = 0;
    }

    // The field rows, once the capture has ended (this waits for that).
    std::vector<std::vector<std::string>> Rows()
    {
        std::vector<std::vector<std::string>> rows;
        if (!tshark_)
            return rows;
        tshark_->Wait();
        pid_ = 0;
        const std::vector<std::string> lines = tshark_->Lines();
        for (size_t i = 1; i < lines.size(); ++i) // after the process number
        {
            const std::string& line = lines[i];
            // Field lines start with a number; the rest is tshark's talk.
            if (line.empty() || line[0] < '0' || line[0] > '9' || line.find("captured") != std::string::npos)
                continue;
            std::vector<std::string> row;
            std::istringstream in(line);
            for (std::string cell; std::getline(in, cell, separator_);)
                row.push_back(cell);
            rows.push_back(row);
        }
        return rows;
    }

private:
    std::unique_ptr<ChildProcess> tshark_;
    char separator_;
    bool capturing_ = false;
    pid_t pid_ = 0;
};
