// Registered clipboard format names: one id per name, from 0xC000 up.

#include "qvplatform/win_clipboard.h"

#include "qvplatform/win_errors.h"
#include "qvplatform/win_kernel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr UINT k_first_id = 0xC000;
constexpr size_t k_max_ids = 0x10000 - k_first_id;
constexpr size_t k_max_name = 255;

struct FormatNames
{
    std::mutex lock;
    std::vector<std::string> names; // id k_first_id + i
};

FormatNames& Names()
{
    static FormatNames* names = new FormatNames; // lives to the end of the process
    return *names;
}

bool SameName(const std::string& a, const char* b, size_t length)
{
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

UINT RegisterClipboardFormatA(LPCSTR name)
{
    const size_t length = name ? std::strlen(name) : 0;
    if (length == 0 || length > k_max_name)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FormatNames& table = Names();
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < table.names.size(); ++i)
        if (SameName(table.names[i], name, length))
            return k_first_id + static_cast<UINT>(i);
    if (table.names.size() >= k_max_ids)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.names.emplace_back(name, length);
    return k_first_id + static_cast<UINT>(table.names.size() - 1);
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int size)
{
    const UINT id = format & 0xFFFFu;
    if (name == nullptr || size < 1 || id < k_first_id)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FormatNames& table = Names();
    std::lock_guard<std::mutex> guard(table.lock);
    const size_t index = id - k_first_id;
    if (index >= table.names.size())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string& registered = table.names[index];
    const size_t copied = std::min(registered.size(), static_cast<size_t>(size - 1));
    std::memcpy(name, registered.data(), copied);
    name[copied] = '\0';
    return static_cast<int>(copied);
}
