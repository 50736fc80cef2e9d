#pragma once

// The journal every stand-in keeps: one line per event, written and flushed
// at once so that a test can read the file while the stand-in runs. Each
// stand-in's README gives its line format. Any thread may write; lines never
// interleave. Without a path nothing is written.

#include <cstdio>
#include <mutex>
#include <string>

class Peer_Journal final
{
public:
    // Appends to path (created when missing); an empty path journals nothing.
    // False when the file cannot be opened.
    bool open(const std::string& path);
    ~Peer_Journal();

    void write(const std::string& line);

    // Text from outside, made safe for one journal line: printable ASCII is
    // kept, anything else (line breaks included) becomes '?'.
    static std::string printable(const char* text);

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};
