#pragma once

// A check left out because a tool it needs (tshark, text2pcap) is missing or
// cannot capture here. Under CI (CI set, and neither "false" nor "0", as the
// test script reads it) every such tool is installed, so a check that did not
// run is a failure; elsewhere the test is skipped with the reason, never
// reported as passed without its checks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// Ends the test body: FAIL under CI, GTEST_SKIP elsewhere.
#define QV_MISSING_TOOL(reason)                                                   \
    do                                                                            \
    {                                                                             \
        if (UnderCi())                                                            \
            FAIL() << (reason) << " (under CI every check must run)";             \
        else                                                                      \
            GTEST_SKIP() << (reason);                                             \
    } while (0)
