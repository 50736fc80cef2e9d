#pragma once

// The provider's log: every line begins "QVTSP: " and goes to the debugger
// output (OutputDebugStringA). Any thread; there is no lock, each line is
// written by one call.

#include <cstdarg>

// "QVTSP: <text>\n"; the text is formatted printf style (at most 2047
// characters) and the line cut to 1023 characters.
void TspLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "QVTSP: <tag>: <text>\n".
void TspLogTagged(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Three lines: "*********", the text tagged "*** ERROR: ", "*********".
void TspLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs "<<begin  name  begin>>" now and "<<_end_  name  _end_>>" when the
// scope ends.
class TspTrace final
{
public:
    explicit TspTrace(const char* name);
    ~TspTrace();
    TspTrace(const TspTrace&) = delete;
    TspTrace& operator=(const TspTrace&) = delete;

private:
    const char* name_;
};
