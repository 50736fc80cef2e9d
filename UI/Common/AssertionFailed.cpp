/*
 * Formats the message first, because std::logic_error takes it at construction, and keeps module
 * and line apart for handlers to read.
 */
#include "AssertionFailed.h"

namespace
{
std::string AssertionText(const char* module, int line)
{
    return "Assertion failure (" + std::string(module) + ", line " + std::to_string(line) + ")";
}
} // namespace

EAssertionFailed::EAssertionFailed(const char* module, int line)
    : std::logic_error(AssertionText(module, line)), FModule(module), FLine(line)
{
}

void RaiseAssertionFailed(const char* module, int line)
{
    throw EAssertionFailed(module, line);
}
