#include "SaveCfgThread.h"

#include "KPConfigManager.h"
#include "KP_Debug_Groups.h"

namespace KP
{

namespace
{

// Leaves a held monitor for its scope.
class Unlocked final
{
public:
    explicit Unlocked(Monitor& monitor) : monitor_(monitor) { monitor_.leave(); }
    ~Unlocked() { monitor_.enter(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    Monitor& monitor_;
};

} // namespace

std::string SaveCfgThread::thread_name(int index)
{
    return "SaveCfg" + std::to_string(index);
}

SaveCfgThread::SaveCfgThread(KPConfigManager& manager, int index)
    : Thread(thread_name(index).c_str()), KLog(GetDebugGroup(DG_CfgMgr)), manager_(manager),
      index_(index)
{
}

SaveCfgThread::~SaveCfgThread() = default;

void SaveCfgThread::BeginUpdate()
{
    Monitor::Guard guard(monitor_);
    ++update_count_;
}

void SaveCfgThread::EndUpdate()
{
    Monitor::Guard guard(monitor_);
    if (update_count_ <= 0)
        return;
    if (--update_count_ == 0)
    {
        wake_pending_ = true;
        guard.notify();
    }
}

void SaveCfgThread::Wake()
{
    Monitor::Guard guard(monitor_);
    wake_pending_ = true;
    guard.notify();
}

ESL_INT32 SaveCfgThread::UpdateCount()
{
    Monitor::Guard guard(monitor_);
    return update_count_;
}

void SaveCfgThread::execute()
{
    Monitor::Guard guard(monitor_);
    for (;;)
    {
        diag("SaveCfgThread[%d] waiting...", index_);
        // A wake-up is remembered, so that one given while the thread was
        // writing (or before it first waited) is not lost.
        for (;;)
        {
            while (!wake_pending_ && !is_stopping())
                guard.wait(0);
            wake_pending_ = false;
            if (is_stopping() || update_count_ <= 0)
                break;
        }
        diag("SaveCfgThread[%d] activated", index_);
        // The write takes the manager's lock, under which readers of the
        // file begin and end updates here: it runs outside this monitor,
        // or the two locks would be taken in both orders.
        {
            Unlocked unlocked(monitor_);
            if (manager_.IsChanged(index_))
            {
                manager_.SetChanged(false, index_);
                // Kept pending when the file cannot be written: the next
                // wake-up or the stop tries again.
                if (!manager_.WriteConfig(index_))
                    manager_.SetChanged(true, index_);
            }
        }
        if (is_stopping())
        {
            info("SaveCfgThread %d stopped", index_);
            return;
        }
    }
}

} // namespace KP
