#pragma once

// Engine logging at five levels: 0 error, 1 warning, 2 info, 3 diagnostic,
// 4 debug. Every engine class that logs carries the KP::KLog mix-in bound to
// one debug group (KP_Debug_Groups.h); the debug manager's configuration
// decides what is printed and where.
//
// A line reads "[ERR] ", "[WARN] ", "[INFO] ", "[DIAG] " or "[DEBG] ", the
// formatted message and a line end. The caller's format is folded into that
// wrapper and applied to the arguments: pass only literal formats and print
// outside text with "%s" (the compiler checks the formats). KLog takes no
// lock; the debug manager serialises output. Any thread.

#include <stdarg.h>

#include "ESL_Config.h"
#include "ESL_Debug_Group.h"

namespace KP
{

class ILog
{
public:
    virtual void error(const char* format, ...) ESL_PRINTF_FORMAT(2, 3) = 0;
    virtual void warning(const char* format, ...) ESL_PRINTF_FORMAT(2, 3) = 0;
    virtual void info(const char* format, ...) ESL_PRINTF_FORMAT(2, 3) = 0;
    virtual void diag(const char* format, ...) ESL_PRINTF_FORMAT(2, 3) = 0;
    virtual void debug(const char* format, ...) ESL_PRINTF_FORMAT(2, 3) = 0;

protected:
    ~ILog() = default;
};

class KLog : public ILog
{
public:
    // group: not owned, may be null (then nothing is ever printed).
    explicit KLog(ESL_Debug_Group* group) : group_(group) {}
    virtual ~KLog() = default;

    void error(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void warning(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void info(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void diag(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void debug(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);

    ESL_Debug_Group* group() const { return group_; }

private:
    void print(int level, const char* tag, const char* format, va_list args);

    ESL_Debug_Group* group_;
};

// The log of code without a class of its own (start-up, the media self
// tests), on the debug group "KPH7".
class GlobalLog final : public KLog
{
public:
    GlobalLog();
    static GlobalLog* instance();
};

} // namespace KP
