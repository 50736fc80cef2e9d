#pragma once

// The client program's assertion: a broken invariant raises
// EAssertionFailed with "Assertion failure" and the module's source name and
// line, the program's exception handling reports it, and the failed
// operation changes nothing. Any thread may raise it.

#include <stdexcept>
#include <string>

class EAssertionFailed final : public std::logic_error
{
public:
    EAssertionFailed(const char* module, int line);

    const std::string& Module() const { return FModule; }
    int Line() const { return FLine; }

private:
    std::string FModule;
    int FLine;
};

// Raises EAssertionFailed for module and line; never returns.
[[noreturn]] void RaiseAssertionFailed(const char* module, int line);

// QV_ASSERT(condition, "ModuleName"): raises when the condition is false.
#define QV_ASSERT(condition, module)                                                                \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
            RaiseAssertionFailed(module, __LINE__);                                                \
    } while (false)
