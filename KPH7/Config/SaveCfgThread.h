#pragma once

// The thread that writes the configuration file after each burst of
// changes ("SaveCfg" and its index). Every write accessor of a file
// section holds an update open (BeginUpdate ... EndUpdate); the last
// EndUpdate of a burst wakes the thread, which writes the file once when
// its changed flag is set. A failed write leaves the flag set, so the next
// wake-up or the stop tries again. A stop wakes it too and it saves a
// pending change before it ends. The thread writes while it holds its
// monitor, so an accessor opened meanwhile waits in BeginUpdate.

#include <string>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"

namespace KP
{

class KPConfigManager;

class SaveCfgThread final : public Thread, public KLog
{
public:
    // manager: must outlive the thread.
    SaveCfgThread(KPConfigManager& manager, int index);
    ~SaveCfgThread() override;

    void BeginUpdate();
    // At 0 it stays 0; reaching 0 wakes the thread.
    void EndUpdate();
    void Wake();

    ESL_INT32 UpdateCount();

protected:
    void execute() override;
    void on_stop() override { Wake(); }

private:
    static std::string thread_name(int index);

    KPConfigManager& manager_;
    Monitor monitor_;
    ESL_INT32 update_count_ = 0; // guarded by monitor_
    bool wake_pending_ = false;  // guarded by monitor_: a wake-up not yet seen by the thread
    int index_;
};

} // namespace KP
