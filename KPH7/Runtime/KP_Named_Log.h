#pragma once

// The named-log service: time-stamped lines in one log file, with a level
// mask per log name taken from the environment.
//
//   KP_Log_DefaultLevel   level of names without a setting of their own (INFO)
//   KP_Log_DebugGroups    names, separated by ",", that log everything
//                         (DEBUG) unless their own variable says otherwise;
//                         "All" in any case anywhere: every name
//   KP_Log_<name>         level of that name
// Levels: ERROR (mask 1), WARNING (3), INFO (7), DIAG (15), DEBUG (31), in
// any case.
//
// A line reads "INFO|03.07|14:05:09.042|Main|text" (tag, local month and
// day, time with milliseconds, name). Until a log file is set, lines are
// dropped; the engine itself sets none. The factory and log table are
// singletons, so the object manager must run. Any thread.

#include <stdarg.h>
#include <stdio.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KP_Log.h"
#include "KP_Monitor.h"

namespace KP
{

// Level masks: bit n enables level n.
enum : ESL_UINT32
{
    LogMaskError = 1,
    LogMaskWarning = 3,
    LogMaskInfo = 7,
    LogMaskDiag = 15,
    LogMaskDebug = 31
};

class Log
{
public:
    Log() = default;
    virtual ~Log() = default;

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    virtual void error(const char* format, va_list args) = 0;
    virtual void warning(const char* format, va_list args) = 0;
    virtual void info(const char* format, va_list args) = 0;
    virtual void diag(const char* format, va_list args) = 0;
    virtual void debug(const char* format, va_list args) = 0;
    virtual bool isError() const { return (mask() & 0x01) != 0; }
    virtual bool isWarning() const { return (mask() & 0x02) != 0; }
    virtual bool isInfo() const { return (mask() & 0x04) != 0; }
    virtual bool isDiag() const { return (mask() & 0x08) != 0; }
    virtual bool isDebug() const { return (mask() & 0x10) != 0; }
    // tag: four characters ("ERR ", "WARN" ...).
    virtual void write(const char* tag, const char* format, va_list args) = 0;

    ESL_UINT32 mask() const { return mask_.load(std::memory_order_relaxed); }
    void setMask(ESL_UINT32 mask) { mask_.store(mask, std::memory_order_relaxed); }

private:
    std::atomic<ESL_UINT32> mask_{LogMaskDebug};
};

// A log of the log file; its monitor keeps its lines whole.
class DefLog final : public Log, public Monitor
{
public:
    explicit DefLog(const char* name);

    void error(const char* format, va_list args) override;
    void warning(const char* format, va_list args) override;
    void info(const char* format, va_list args) override;
    void diag(const char* format, va_list args) override;
    void debug(const char* format, va_list args) override;
    void write(const char* tag, const char* format, va_list args) override;

    const ESL_String& name() const { return name_; }

private:
    ESL_String name_;
};

class LogFactory
{
public:
    virtual Log* GetLog(const char* name) = 0;

protected:
    ~LogFactory() = default;
};

class DefLogFactory final : public LogFactory, public Monitor
{
public:
    // Reads its configuration from the environment (Configure).
    DefLogFactory();
    ~DefLogFactory() override;

    // The log of that name from the process-wide log table; made there, with
    // this factory's mask for the name, when there is none yet.
    Log* GetLog(const char* name) override;

    // Reads the environment again and gives every log made by this factory
    // its mask.
    void Configure();

    ESL_UINT32 DefaultMask();
    bool AllGroups();
    // The mask a log of that name gets.
    ESL_UINT32 MaskOf(const char* name);

    static DefLogFactory* instance();

    // Log names and their masks, from KP_Log_DebugGroups.
    class MaskTable final : public Monitor
    {
    public:
        std::map<std::string, ESL_UINT32> masks;
    };

    // Every named log of the process, once; owns them.
    class LogTable final : public Monitor
    {
    public:
        ~LogTable() override;
        std::map<std::string, Log*> logs;
    };

private:
    ESL_UINT32 mask_of_locked(const char* name);

    ESL_UINT32 default_mask_ = LogMaskInfo;
    bool all_groups_ = false;
    std::vector<Log*> created_;   // not owned: the log table owns them
    MaskTable mask_table_;
    LogTable* log_table_;
};

// Installs a factory (not owned; null: the default factory when next
// needed) and returns the previous one.
LogFactory* SetLogFactory(LogFactory* factory);
// The log of that name from the current factory, made the default factory
// (DefLogFactory) on first use.
Log* GetLog(const char* name);

// The file every DefLog writes to (not owned; not closed here). Takes
// effect only when no file is set.
void SetLogFile(FILE* file);
void ClearLogFile();

// An ILog over the named log of the current factory.
class IDLog final : public ILog
{
public:
    explicit IDLog(const char* name);

    void error(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void warning(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void info(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void diag(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);
    void debug(const char* format, ...) override ESL_PRINTF_FORMAT(2, 3);

    Log* log() const { return log_; }

private:
    Log* log_;
};

} // namespace KP
