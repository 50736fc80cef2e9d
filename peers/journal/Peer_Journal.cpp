#include "Peer_Journal.h"

bool Peer_Journal::open(const std::string& path)
{
    if (path.empty())
        return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

Peer_Journal::~Peer_Journal()
{
    if (file_)
        std::fclose(file_);
}

void Peer_Journal::write(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_)
        return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

std::string Peer_Journal::printable(const char* text)
{
    if (text == nullptr)
        return std::string();
    std::string out;
    for (const char* p = text; *p; ++p)
        out += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    return out;
}
