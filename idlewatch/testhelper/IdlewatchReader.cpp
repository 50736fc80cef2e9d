// A second process for the monitor's tests: loads the library by its path,
// as a program does, prints the shared word ("activity <n>") and ends.
//   idlewatch_test_reader <library>

#include "qvplatform/win_kernel.h"

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: idlewatch_test_reader <library>\n");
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
