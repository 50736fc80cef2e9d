#pragma once

// How often each text occurs in a file, read a block at a time: a core of
// a logged-on program is hundreds of megabytes, more than a test should
// copy into one string (under load that copy alone outlasted a test's
// time). The texts are only looked at, so one may stay in memory that a
// core leaves out. Every count is -1 when the file cannot be read.

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

inline std::vector<int> CountInFile(const std::filesystem::path& file, const std::vector<std::string_view>& texts)
{
    std::vector<int> counts(texts.size(), 0);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::vector<int>(texts.size(), -1);
    size_t longest = 1;
    for (std::string_view text : texts)
        longest = std::max(longest, text.size());
    // A match that ends in the part kept from the last block was counted then.
    const size_t overlap = longest - 1;
    std::vector<char> buffer(overlap + (size_t{1} << 20));
    size_t kept = 0;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (n < 0)
        {
            ::close(fd);
            return std::vector<int>(texts.size(), -1);
        }
        if (n == 0)
            break;
        const size_t filled = kept + static_cast<size_t>(n);
        for (size_t i = 0; i < texts.size(); ++i)
        {
            const std::string_view text = texts[i];
            if (text.empty())
                continue;
            const char* from = buffer.data() + (kept >= text.size() ? kept - text.size() + 1 : 0);
            const char* end = buffer.data() + filled;
            while (from < end)
            {
                const void* hit = memmem(from, static_cast<size_t>(end - from), text.data(), text.size());
                if (hit == nullptr)
                    break;
                ++counts[i];
                from = static_cast<const char*>(hit) + 1;
            }
        }
        kept = std::min(overlap, filled);
        memmove(buffer.data(), buffer.data() + filled - kept, kept);
    }
    ::close(fd);
    return counts;
}
