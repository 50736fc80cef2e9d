#include "ClientDLL.h"

#include "ESL_Assert.h"

BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reserved;
    switch (reason)
    {
    case DLL_PROCESS_ATTACH:
        ESL_Debug_Printf("ClientDLL, DLL_PROCESS_ATTACH\n");
        // Windows would be told here to stop the thread notifications of
        // this library; the loader here never sends any.
        break;
    case DLL_PROCESS_DETACH:
        ESL_Debug_Printf("ClientDLL, DLL_PROCESS_DETACH\n");
        break;
    case DLL_THREAD_ATTACH:
        ESL_Debug_Printf("ClientDLL, DLL_THREAD_ATTACH\n");
        break;
    case DLL_THREAD_DETACH:
        ESL_Debug_Printf("ClientDLL, DLL_THREAD_DETACH\n");
        break;
    }
    return TRUE;
}
