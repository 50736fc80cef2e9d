#include "Companion_Journal.h"

bool Companion_Journal::open(const std::string& path)
{
    if (path.empty())
        return true;
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

Companion_Journal::~Companion_Journal()
{
    if (file_)
        std::fclose(file_);
}

void Companion_Journal::write(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_)
        return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}
