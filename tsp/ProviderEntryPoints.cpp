// The provider-level entry points: start and shut-down, device
// enumeration, installation checks and removal, and the user-interface
// entry points (the provider is its own user-interface library).

#include "TspiExports.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "RegUserConfig.h"
#include "TspLog.h"
#include "TspiGlobals.h"

#include "ESL_Object_Manager.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_registry.h"

TSPI_API LONG TSPI_providerInit(DWORD tspiVersion, DWORD permanentProviderId, DWORD lineDeviceIdBase,
                                DWORD /*phoneDeviceIdBase*/, DWORD_PTR numLines, DWORD_PTR numPhones,
                                ASYNC_COMPLETION completionProc, LPDWORD tspiOptions)
{
    TspLog("TSPI_providerInit: PermPvdrID=0x%X, TSPIver=0x%X, lineIdBase=%d, NumLines=%d, NumPhones=%d",
           (unsigned)permanentProviderId, (unsigned)tspiVersion, (int)lineDeviceIdBase, (int)numLines,
           (int)numPhones);
    ESL_Object_Manager::start();
    TspiGlobals.fnCompletionProc = completionProc;
    TspiGlobals.dwPermanentProviderID = permanentProviderId;
    TspiGlobals.dwLineDeviceIDBase = lineDeviceIdBase;
    if (tspiOptions)
        *tspiOptions = LINETSPIOPTION_NONREENTRANT;
    return 0;
}

TSPI_API LONG TSPI_providerShutdown(DWORD /*tspiVersion*/, DWORD /*permanentProviderId*/)
{
    TspLog("TSPI_providerShutdown");
    // The last stop destroys the singletons, the line among them.
    ESL_Object_Manager::stop();
    return 0;
}

TSPI_API LONG TSPI_providerEnumDevices(DWORD permanentProviderId, LPDWORD numLines, LPDWORD numPhones,
                                       HPROVIDER /*provider*/, LINEEVENT lineCreateProc, LINEEVENT phoneCreateProc)
{
    TspLog("TSPI_providerEnumDevices: permPvdrID=0x%X lnEvtF 0x%X, phnEvtF 0x%X", (unsigned)permanentProviderId,
           (unsigned)(uintptr_t)lineCreateProc, (unsigned)(uintptr_t)phoneCreateProc);
    if (numLines)
        *numLines = 1;
    if (numPhones)
        *numPhones = 0;
    TspiGlobals.fnLineCreateProc = lineCreateProc;
    return 0;
}

TSPI_API LONG TSPI_providerUIIdentify(LPWSTR uiDllName)
{
    TspLog("TSPI_providerUIIdentify");
    if (uiDllName)
    {
        const char16_t name[] = u"QVTSP.TSP";
        std::memcpy(uiDllName, name, sizeof name);
    }
    return 0;
}

LONG CheckProviderInstalled(const char* fileName, bool check)
{
    if (!check)
        return 0;
    HMODULE tapi = LoadLibraryA("tapi32.dll");
    auto getProviderList = tapi ? (LINEGETPROVIDERLIST)GetProcAddress(tapi, "lineGetProviderList") : nullptr;
    if (!getProviderList)
    {
        if (tapi)
            FreeLibrary(tapi);
        return LINEERR_OPERATIONFAILED;
    }
    LONG result = 0;
    auto* list = (LPLINEPROVIDERLIST)std::calloc(1, sizeof(LINEPROVIDERLIST));
    if (!list)
    {
        FreeLibrary(tapi);
        return LINEERR_NOMEM;
    }
    list->dwTotalSize = sizeof(LINEPROVIDERLIST);
    result = getProviderList(0x20000, list);
    while (result == 0 && list->dwNeededSize > list->dwTotalSize)
    {
        const DWORD needed = list->dwNeededSize;
        std::free(list);
        list = (LPLINEPROVIDERLIST)std::calloc(1, needed);
        if (!list)
        {
            FreeLibrary(tapi);
            return LINEERR_NOMEM;
        }
        list->dwTotalSize = needed;
        result = getProviderList(0x20000, list);
    }
    if (result == 0)
    {
        const char* base = (const char*)list;
        const DWORD used = list->dwUsedSize < list->dwTotalSize ? list->dwUsedSize : list->dwTotalSize;
        for (DWORD i = 0; i < list->dwNumProviders; ++i)
        {
            const DWORD at = list->dwProviderListOffset + i * (DWORD)sizeof(LINEPROVIDERENTRY);
            // Entries and names outside what TAPI filled are not read.
            if (at + sizeof(LINEPROVIDERENTRY) > used)
                break;
            LINEPROVIDERENTRY entry;
            std::memcpy(&entry, base + at, sizeof entry);
            if (entry.dwProviderFilenameSize == 0 || entry.dwProviderFilenameOffset >= used ||
                entry.dwProviderFilenameSize > used - entry.dwProviderFilenameOffset)
                continue;
            std::string name(base + entry.dwProviderFilenameOffset,
                             strnlen(base + entry.dwProviderFilenameOffset, entry.dwProviderFilenameSize));
            const size_t slash = name.find_last_of('\\');
            if (slash != std::string::npos)
                name.erase(0, slash + 1);
            if (strcasecmp(name.c_str(), fileName) == 0)
            {
                result = LINEERR_NOMULTIPLEINSTANCE;
                break;
            }
        }
    }
    std::free(list);
    FreeLibrary(tapi);
    return result;
}

TSPI_API LONG TUISPI_providerInstall(TUISPIDLLCALLBACK /*callback*/, HWND /*owner*/, DWORD /*permanentProviderId*/)
{
    ESL_Object_Manager::start();
    LONG result = 0;
    {
        TspTrace trace("TUISPI_providerInstall");
        theConfig().Initialize();
        result = CheckProviderInstalled("QVTSP.TSP", true);
    }
    ESL_Object_Manager::stop();
    return result;
}

TSPI_API LONG TUISPI_providerRemove(TUISPIDLLCALLBACK /*callback*/, HWND /*owner*/, DWORD /*permanentProviderId*/)
{
    ESL_Object_Manager::start();
    {
        TspTrace trace("TUISPI_providerRemove");
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kovrin", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS)
        {
            RegDeleteKeyA(key, "QVTSP");
            RegCloseKey(key);
        }
    }
    ESL_Object_Manager::stop();
    return 0;
}

TSPI_API LONG TSPI_providerInstall(HWND, DWORD)
{
    TspLog("TSPI_providerInstall OBSOLETE");
    return 0;
}

TSPI_API LONG TSPI_providerRemove(HWND, DWORD)
{
    TspLog("TSPI_providerRemove OBSOLETE");
    return 0;
}

TSPI_API LONG TSPI_providerGenericDialog(TUISPIDLLCALLBACK, HTAPIDIALOGINSTANCE, LPVOID, DWORD, HANDLE event)
{
    TspLog("TSPI_providerGenericDialog");
    if (event)
        SetEvent(event);
    // Dialog 102: "Hello, world!" with OK (1) and Cancel (0); headless the
    // platform's message-box handler answers 1.
    const int answer = MessageBoxA(nullptr, "Hello, world!", "Dialog", MB_OKCANCEL);
    TspLog("TSPI_providerGenericDialog: dialog ended with %d", answer == 1 ? 1 : 0);
    return 0;
}

TSPI_API LONG TSPI_providerGenericDialogData(DWORD_PTR, DWORD, LPVOID, DWORD)
{
    TspLog("TSPI_providerGenericDialogData");
    return 0;
}

TSPI_API LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE)
{
    TspLog("TSPI_providerFreeDialogInstance");
    return 0;
}
