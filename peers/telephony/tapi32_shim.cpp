// tapi32 shim: the one routine of the telephony service that the provider's
// installation check calls, lineGetProviderList, over the host's provider
// list. Built as a library named tapi32.dll, found where the dynamic loader
// looks (the host is started with its folder on LD_LIBRARY_PATH).
//
// The list is the environment variable QV_TAPI_PROVIDERS: provider file
// names separated by ';'. Each entry's file name is an ANSI text with its
// terminator, as TAPI gives it.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tspi.h"

extern "C" __attribute__((visibility("default"))) LONG lineGetProviderList(DWORD, LPLINEPROVIDERLIST list)
{
    if (!list || list->dwTotalSize < sizeof(LINEPROVIDERLIST))
        return LINEERR_STRUCTURETOOSMALL;
    std::vector<std::string> names;
    const char* text = std::getenv("QV_TAPI_PROVIDERS");
    for (std::string rest = text ? text : ""; !rest.empty();)
    {
        const size_t end = rest.find(';');
        names.push_back(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    DWORD needed = sizeof(LINEPROVIDERLIST) + (DWORD)(names.size() * sizeof(LINEPROVIDERENTRY));
    for (const std::string& name : names)
        needed += (DWORD)name.size() + 1;
    list->dwNeededSize = needed;
    if (list->dwTotalSize < needed)
    {
        list->dwUsedSize = sizeof(LINEPROVIDERLIST);
        list->dwNumProviders = 0;
        return 0;
    }
    char* base = reinterpret_cast<char*>(list);
    list->dwNumProviders = (DWORD)names.size();
    list->dwProviderListOffset = sizeof(LINEPROVIDERLIST);
    list->dwProviderListSize = (DWORD)(names.size() * sizeof(LINEPROVIDERENTRY));
    DWORD at = list->dwProviderListOffset + list->dwProviderListSize;
    for (size_t i = 0; i < names.size(); ++i)
    {
        LINEPROVIDERENTRY entry{(DWORD)i + 1, (DWORD)names[i].size() + 1, at};
        std::memcpy(base + list->dwProviderListOffset + i * sizeof entry, &entry, sizeof entry);
        std::memcpy(base + at, names[i].c_str(), names[i].size() + 1);
        at += entry.dwProviderFilenameSize;
    }
    list->dwUsedSize = at;
    return 0;
}
