#include "TspLog.h"

#include <cstdio>

#include "qvplatform/win_debug.h"

namespace {

constexpr int kFormattedMax = 2047;
constexpr int kLineMax = 1023;

void WriteLine(const char* tag, const char* format, va_list args)
{
    char text[kFormattedMax + 1];
    vsnprintf(text, sizeof text, format, args);
    // One extra byte so that a cut line still ends in its newline.
    char line[kLineMax + 2];
    int length = tag ? snprintf(line, kLineMax + 1, "QVTSP: %s: %s", tag, text)
                     : snprintf(line, kLineMax + 1, "QVTSP: %s", text);
    if (length < 0)
        return;
    if (length > kLineMax)
        length = kLineMax;
    line[length] = '\n';
    line[length + 1] = '\0';
    OutputDebugStringA(line);
}

}  // namespace

void TspLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(nullptr, format, args);
    va_end(args);
}

void TspLogTagged(const char* tag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine(tag, format, args);
    va_end(args);
}

void TspLogError(const char* format, ...)
{
    TspLog("*********");
    va_list args;
    va_start(args, format);
    WriteLine("*** ERROR: ", format, args);
    va_end(args);
    TspLog("*********");
}

TspTrace::TspTrace(const char* name) : name_(name)
{
    TspLog("<<begin  %s  begin>>", name_);
}

TspTrace::~TspTrace()
{
    TspLog("<<_end_  %s  _end_>>", name_);
}
