// A second process for the monitor's tests: loads the library by its path,
// as a program does, prints the shared word ("activity <n>") and ends; or
// takes the word's mutex, says "holding" and ends without releasing it, as
// a process that dies holding it.
//   idlewatch_test_reader <library>
//   idlewatch_test_reader --hold-and-die

#include "KeyboardActivityWord.h"

#include "qvplatform/win_kernel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--hold-and-die") == 0)
    {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, TKeyboardActivityWord::MutexName);
        if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
            return 2;
        std::printf("holding\n");
        std::fflush(stdout);
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: idlewatch_test_reader <library> | --hold-and-die\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr)
    {
        std::fprintf(stderr, "idlewatch_test_reader: cannot load %s\n", argv[1]);
        return 2;
    }
    using TRead = uint32_t (*)();
    auto read = reinterpret_cast<TRead>(GetProcAddress(library, "MDLL_GetLastKeyboardActivity"));
    if (read == nullptr)
    {
        std::fprintf(stderr, "idlewatch_test_reader: no MDLL_GetLastKeyboardActivity\n");
        return 2;
    }
    std::printf("activity %u\n", static_cast<unsigned>(read()));
    std::fflush(stdout);
    FreeLibrary(library);
    return 0;
}
