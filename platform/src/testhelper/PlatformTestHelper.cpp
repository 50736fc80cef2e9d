// A child process for the system library's tests: does one thing that must
// be seen from another process, then ends.
//
//   set-event NAME              opens the named event and sets it
//   die-owning-mutex NAME       opens the named mutex, takes it and ends
//                               without releasing it
//   reg-write KEY VALUE TEXT    writes TEXT as REG_SZ below HKEY_CURRENT_USER

#include "qvplatform/win32.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "set-event") == 0)
    {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, argv[2]);
        if (event == nullptr || GetLastError() != ERROR_ALREADY_EXISTS)
            return 2;
        return SetEvent(event) ? 0 : 3;
    }
    if (argc == 3 && strcmp(argv[1], "die-owning-mutex") == 0)
    {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[2]);
        if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS)
            return 2;
        if (WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0)
            return 3;
        fflush(nullptr);
        _exit(0); // no release, no close, no exit handlers
    }
    if (argc == 5 && strcmp(argv[1], "reg-write") == 0)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return 2;
        const LSTATUS rc = RegSetValueExA(key, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[4]),
                                          static_cast<DWORD>(strlen(argv[4]) + 1));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 3;
    }
    fprintf(stderr, "usage: %s set-event NAME | die-owning-mutex NAME | reg-write KEY VALUE TEXT\n", argv[0]);
    return 1;
}
