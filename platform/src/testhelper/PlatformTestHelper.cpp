// A child process for the system library's tests: does one thing that must
// be seen from another process, then ends.
//
//   set-event NAME              opens the named event and sets it
//   die-owning-mutex NAME       opens the named mutex, takes it and ends
//                               without releasing it
//   reg-write KEY VALUE TEXT    writes TEXT as REG_SZ below HKEY_CURRENT_USER
//   reg-burst WRITER            writes without pause below HKEY_CURRENT_USER\Burst
//                               until killed (at most 60 s): values whose
//                               text reg_burst_text gives, and now and then a
//                               new sub-key, so a kill hits every step
//   identity-window CLASS CAPTION READY POSTED FORWARD GATE
//                               creates a top-level window of CLASS, gives it
//                               CAPTION, sets the named event READY and runs
//                               its message loop until the window is
//                               destroyed. The window answers WM_USER + 1
//                               with wParam * 10 + lParam, sets POSTED on a
//                               posted WM_USER + 2 carrying 7, -5, and holds
//                               WM_USER + 3 until GATE is set. A
//                               SetForegroundWindow request sets FORWARD.

#include "qvplatform/win32.h"

#include "RegBurstText.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace
{
HANDLE g_posted = nullptr;
HANDLE g_forward = nullptr;
HANDLE g_gate = nullptr;

LRESULT identity_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_USER + 1:
        return static_cast<LRESULT>(wParam) * 10 + lParam;
    case WM_USER + 2:
        if (wParam == 7 && lParam == -5)
            SetEvent(g_posted);
        return 0;
    case WM_USER + 3:
        return WaitForSingleObject(g_gate, 10000) == WAIT_OBJECT_0 ? 1 : 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void bring_forward(HWND, int command, void*)
{
    if (command == QV_SHOW_FOREGROUND)
        SetEvent(g_forward);
}

HANDLE open_event(const char* name)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name);
    return event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS ? event : nullptr;
}

int identity_window(char** argv)
{
    HANDLE ready = open_event(argv[4]);
    g_posted = open_event(argv[5]);
    g_forward = open_event(argv[6]);
    g_gate = open_event(argv[7]);
    if (ready == nullptr || g_posted == nullptr || g_forward == nullptr || g_gate == nullptr)
        return 2;
    QvSetBringForwardHandler(bring_forward, nullptr);
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = identity_procedure;
    window_class.lpszClassName = argv[2];
    if (RegisterClassA(&window_class) == 0)
        return 3;
    // Captioned afterwards, as the program's identification window is.
    HWND window = CreateWindowExA(0, argv[2], "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr || !SetWindowTextA(window, argv[3]))
        return 4;
    SetEvent(ready);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
int reg_burst(const char* writer)
{
    const ULONGLONG end = GetTickCount64() + 60000;
    HKEY keys[3] = {};
    for (int k = 0; k < 3; ++k)
    {
        const std::string name = "Burst\\K" + std::to_string(k);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &keys[k], nullptr) != ERROR_SUCCESS)
            return 2;
    }
    for (unsigned long sequence = 0; GetTickCount64() < end; ++sequence)
    {
        const std::string text = reg_burst_text(writer, sequence);
        const std::string name = std::string("w") + writer + "-" + std::to_string(sequence % 5);
        if (RegSetValueExA(keys[sequence % 3], name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS)
            return 3;
        if (sequence % 16 == 0)
        {
            const std::string sub = std::string("S") + writer + "-" + std::to_string(sequence);
            HKEY key = nullptr;
            if (RegCreateKeyExA(keys[sequence % 3], sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr) != ERROR_SUCCESS)
                return 4;
            RegSetValueExA(key, "made", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>(text.size() + 1));
            RegCloseKey(key);
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "reg-burst") == 0)
        return reg_burst(argv[2]);
    if (argc == 8 && strcmp(argv[1], "identity-window") == 0)
        return identity_window(argv);
    if (argc == 3 && strcmp(argv[1], "set-event") == 0)
    {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, argv[2]);
        if (event == nullptr || GetLastError() != ERROR_ALREADY_EXISTS)
            return 2;
        return SetEvent(event) ? 0 : 3;
    }
    if (argc == 4 && strcmp(argv[1], "write-mapping") == 0)
    {
        // Writes a 32-bit value into a 4-byte named mapping and ends.
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, argv[2]);
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
        if (view == nullptr)
            return 1;
        *static_cast<volatile unsigned*>(view) = static_cast<unsigned>(strtoul(argv[3], nullptr, 10));
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return 0;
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
    fprintf(stderr, "usage: %s set-event NAME | die-owning-mutex NAME | reg-write KEY VALUE TEXT | reg-burst WRITER | identity-window CLASS CAPTION READY POSTED FORWARD GATE\n", argv[0]);
    return 1;
}
