#include "Stand_In_Main.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "ESL_Object_Manager.h"
#include "Winsock.h"

int Stand_In_Run(const std::function<int()>& serve)
{
    ESL_Object_Manager::start();
    if (!Winsock_Startup())
    {
        ESL_Object_Manager::stop();
        return 3;
    }
    const int rc = serve();
    Winsock_Cleanup();
    ESL_Object_Manager::stop();
    return rc;
}

void Stand_In_Serve_Lines(const Stand_In_Handler& handle)
{
    bool quit = false;
    for (std::string line; !quit && std::getline(std::cin, line);)
    {
        if (line.empty())
            continue;
        std::printf("%s\n", handle(line, &quit).c_str());
        std::fflush(stdout);
    }
}

bool Stand_In_Parse_Options(int argc, char** argv, const Stand_In_Option& option)
{
    // Name and value pairs; a name without its value is refused.
    for (int i = 1; i < argc; i += 2)
    {
        if (i + 1 >= argc || !option(argv[i], argv[i + 1]))
            return false;
    }
    return true;
}

bool Stand_In_Parse_Number(const std::string& text, long low, long high, long* out)
{
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < low || n > high)
        return false;
    *out = n;
    return true;
}
