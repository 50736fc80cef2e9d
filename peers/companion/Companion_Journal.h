#pragma once

// The journal of the stand-in companion: one line per event, flushed at
// once so that a test can read the file while the stand-in runs. Any
// thread may write; lines never interleave. Without a path nothing is
// written.

#include <cstdio>
#include <mutex>
#include <string>

class Companion_Journal final
{
public:
    // Appends to path (created when missing); an empty path journals
    // nothing. False when the file cannot be opened.
    bool open(const std::string& path);
    ~Companion_Journal();

    void write(const std::string& line);

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};
