/*
 * Writes time-stamped lines to one shared file, filtered by a level mask per log name. A lookup
 * goes through the current factory, which finds the log in a process-wide table or makes it with a
 * mask read from the environment. A line then passes the mask test, is formatted without a lock
 * and is written under the file mutex. Locks are taken in the order factory, then log table, then
 * mask table; a writing log takes its own monitor before the file mutex.
 */
#include "KP_Named_Log.h"

#include <strings.h>
#include <time.h>

#include "ESL_Guard.h"
#include "ESL_Singleton.h"
#include "ESL_String_List.h"
#include "ESL_Thread_Mutex.h"
#include "KP_Utils.h"

namespace KP
{
namespace
{

// Not owned. Null means that the next GetLog installs the default factory.
std::atomic<LogFactory*> current_factory{nullptr};
std::atomic<FILE*> log_file{nullptr};

// Serialises the use of the file with its clearing; never destroyed, so
// lines written while the process ends still find it.
ESL_Thread_Mutex& file_mutex()
{
    static ESL_Thread_Mutex* mutex = new ESL_Thread_Mutex;
    return *mutex;
}

// The mask of the level named by KP_Log_<name>, else fallback.
ESL_UINT32 level_of(const char* name, ESL_UINT32 fallback)
{
    // A value that matches none of the five level names gives the fallback.
    ESL_String variable("KP_Log_");
    variable += name;
    const ESL_String value = GetEnv(variable.c_str(), nullptr);
    static const struct
    {
        const char* name;
        ESL_UINT32 mask;
    } levels[] = {{"ERROR", LogMaskError},
                  {"WARNING", LogMaskWarning},
                  {"INFO", LogMaskInfo},
                  {"DIAG", LogMaskDiag},
                  {"DEBUG", LogMaskDebug}};
    for (const auto& level : levels)
        if (strcasecmp(value.c_str(), level.name) == 0)
            return level.mask;
    return fallback;
}

} // namespace

// ---- DefLog -------------------------------------------------------------

DefLog::DefLog(const char* name) : name_(name)
{
}

void DefLog::error(const char* format, va_list args)
{
    // The mask is tested here and not in write, so a direct call of write prints whatever the mask
    // is.
    if (isError())
        write("ERR ", format, args);
}

void DefLog::warning(const char* format, va_list args)
{
    if (isWarning())
        write("WARN", format, args);
}

void DefLog::info(const char* format, va_list args)
{
    if (isInfo())
        write("INFO", format, args);
}

void DefLog::diag(const char* format, va_list args)
{
    if (isDiag())
        write("DIAG", format, args);
}

void DefLog::debug(const char* format, va_list args)
{
    if (isDebug())
        write("DEBG", format, args);
}

void DefLog::write(const char* tag, const char* format, va_list args)
{
    // A cheap first test that saves the formatting when there is no file. It is repeated under the
    // mutex, because the file may be cleared in between.
    if (!log_file.load())
        return;
    TimeValue now;
    GetTimeOfDay(&now);
    const time_t seconds = (time_t)now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);

    ESL_String line;
    // tm_mon counts from 0, hence the + 1. 42000 microseconds become 042, and a name shorter than
    // four characters is padded with spaces.
    line.format("%s|%2.2d.%2.2d|%2.2d:%2.2d:%2.2d.%3.3d|%-4s|", tag, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, (int)(now.tv_usec / 1000), name_.c_str());
    ESL_String message;
    message.vformat(format, args);
    line += message;
    line += '\n';

    // The mutex is held through the flush, so once ClearLogFile has returned no write still uses
    // the old file.
    Guard guard(*this);
    ESL_Guard<ESL_Thread_Mutex> file_guard(file_mutex());
    FILE* file = log_file.load();
    if (!file)
        return;
    // The line is data now: a percent sign in the message stays as it is.
    fputs(line.c_str(), file);
    fflush(file);
}

// ---- DefLogFactory ------------------------------------------------------

DefLogFactory::LogTable::~LogTable()
{
    // The table owns the logs, so pointers handed out by GetLog are valid only as long as it
    // lives.
    for (auto& entry : logs)
        delete entry.second;
}

DefLogFactory::DefLogFactory() : log_table_(ESL_Singleton<LogTable>::instance())
{
    Configure();
}

DefLogFactory::~DefLogFactory()
{
    // Withdraws this factory only if it is still the current one; another that has been installed
    // since stays. A failed exchange overwrites the expected value, hence the local copy.
    LogFactory* self = this;
    current_factory.compare_exchange_strong(self, nullptr);
}

DefLogFactory* DefLogFactory::instance()
{
    return ESL_Singleton<DefLogFactory>::instance();
}

void DefLogFactory::Configure()
{
    Guard guard(*this);
    // The name passed here makes the variable KP_Log_DefaultLevel.
    default_mask_ = level_of("DefaultLevel", LogMaskInfo);
    all_groups_ = false;
    {
        Guard table_guard(mask_table_);
        // Emptied first, so names dropped from the variable fall back to the default mask.
        mask_table_.masks.clear();
        ESL_String_List parts;
        Split(GetEnv("KP_Log_DebugGroups", nullptr).c_str(), parts, ",", -1);
        for (ESL_UINT32 i = 0; i < parts.size(); ++i)
        {
            // With KP_Log_DebugGroups=SIP,audio and KP_Log_audio=ERROR, SIP gets mask 31 and audio
            // mask 1, while a name not listed gets the default.
            const char* part = parts.at(i).c_str();
            if (strcasecmp(part, "All") == 0)
                all_groups_ = true;
            else
                mask_table_.masks[part] = level_of(part, LogMaskDebug);
        }
    }
    // The cast holds because GetLog puts only DefLog objects in this list. The masks are atomic,
    // so other threads may go on logging meanwhile.
    for (Log* log : created_)
        log->setMask(mask_of_locked(static_cast<DefLog*>(log)->name().c_str()));
}

// Call with the factory's monitor held, as it guards the two settings read here. When all groups
// are on, a name's own level is not looked at.
ESL_UINT32 DefLogFactory::mask_of_locked(const char* name)
{
    if (all_groups_)
        return LogMaskDebug;
    Guard table_guard(mask_table_);
    auto found = mask_table_.masks.find(name);
    return found != mask_table_.masks.end() ? found->second : default_mask_;
}

ESL_UINT32 DefLogFactory::MaskOf(const char* name)
{
    Guard guard(*this);
    return mask_of_locked(name);
}

ESL_UINT32 DefLogFactory::DefaultMask()
{
    Guard guard(*this);
    return default_mask_;
}

bool DefLogFactory::AllGroups()
{
    Guard guard(*this);
    return all_groups_;
}

Log* DefLogFactory::GetLog(const char* name)
{
    // A null name shares the log of the empty name.
    const std::string key(name ? name : "");
    // Lock order: the factory, then the log table.
    Guard guard(*this);
    Guard table_guard(*log_table_);
    auto found = log_table_->logs.find(key);
    // A log made by another factory keeps its mask and is not added to created_, so Configure here
    // leaves it alone.
    if (found != log_table_->logs.end())
        return found->second;
    DefLog* log = new DefLog(key.c_str());
    // Entered before its mask is set, but the table stays locked until both are done, so no other
    // lookup sees the log with its initial mask.
    log_table_->logs[key] = log;
    log->setMask(mask_of_locked(key.c_str()));
    created_.push_back(log);
    return log;
}

// ---- process-wide service -----------------------------------------------

LogFactory* SetLogFactory(LogFactory* factory)
{
    return current_factory.exchange(factory);
}

Log* GetLog(const char* name)
{
    LogFactory* factory = current_factory.load();
    if (!factory)
    {
        LogFactory* made = DefLogFactory::instance();
        // If another thread installs a factory first, the failed exchange loads that one into
        // factory, and the lookup below uses it.
        if (current_factory.compare_exchange_strong(factory, made))
            factory = made;
    }
    return factory->GetLog(name);
}

void SetLogFile(FILE* file)
{
    ESL_Guard<ESL_Thread_Mutex> guard(file_mutex());
    FILE* none = nullptr;
    // A second file is ignored until ClearLogFile has run.
    log_file.compare_exchange_strong(none, file);
}

void ClearLogFile()
{
    ESL_Guard<ESL_Thread_Mutex> guard(file_mutex());
    log_file.store(nullptr);
}

// ---- IDLog --------------------------------------------------------------

IDLog::IDLog(const char* name) : log_(KP::GetLog(name))
{
}

// The level is tested before the argument list is started, so a disabled line costs little. The
// log was looked up once in the constructor; a factory installed later does not change it.
#define KP_IDLOG_LEVEL(method, test)                                             \
    void IDLog::method(const char* format, ...)                                  \
    {                                                                            \
        if (!log_->test())                                                       \
            return;                                                              \
        va_list args;                                                            \
        va_start(args, format);                                                  \
        log_->method(format, args);                                              \
        va_end(args);                                                            \
    }

KP_IDLOG_LEVEL(error, isError)
KP_IDLOG_LEVEL(warning, isWarning)
KP_IDLOG_LEVEL(info, isInfo)
KP_IDLOG_LEVEL(diag, isDiag)
KP_IDLOG_LEVEL(debug, isDebug)

#undef KP_IDLOG_LEVEL

} // namespace KP
