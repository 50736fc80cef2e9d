/*
 * Puts a level tag and a line end around the caller's format and passes the result, with the
 * untouched argument list, to the debug group. The five level methods differ only in number and
 * tag.
 */
#include "KP_Log.h"

#include "ESL_Singleton.h"
#include "ESL_String.h"
#include "KP_Debug_Groups.h"

namespace KP
{

void KLog::print(int level, const char* tag, const char* format, va_list args)
{
    // Tested before the string is built, so a suppressed line costs no formatting.
    if (!group_ || !group_->accepts(level))
        return;
    // The level's wrapper ("[ERR] %s\n" ...) formatted with the caller's
    // format gives the format of the line.
    ESL_String line_format(tag);
    // The tags hold no percent sign, so the arguments still match the caller's format. A null
    // format prints the tag alone.
    line_format += format ? format : "";
    line_format += '\n';
    ESL_Debug_VPrint(*group_, level, line_format.c_str(), args);
}

#define KP_KLOG_LEVEL(method, level, tag)                                        \
    void KLog::method(const char* format, ...)                                   \
    {                                                                            \
        va_list args;                                                            \
        va_start(args, format);                                                  \
        print(level, tag, format, args);                                         \
        va_end(args);                                                            \
    }

// A higher number is less urgent: a group whose maximum level is 1 accepts the first two.
KP_KLOG_LEVEL(error, 0, "[ERR] ")
KP_KLOG_LEVEL(warning, 1, "[WARN] ")
KP_KLOG_LEVEL(info, 2, "[INFO] ")
KP_KLOG_LEVEL(diag, 3, "[DIAG] ")
KP_KLOG_LEVEL(debug, 4, "[DEBG] ")

#undef KP_KLOG_LEVEL

GlobalLog::GlobalLog() : KLog(GetDebugGroup(DG_KPH7))
{
}

GlobalLog* GlobalLog::instance()
{
    return ESL_Singleton<GlobalLog>::instance();
}

} // namespace KP
