#pragma once

// KPProxyList: the SIP proxy candidates the primary registration walks
// through, in the order found, with a current position (a candidate or the
// end). The configuration manager owns one; the main phone thread and the
// registration handlers use it one attempt at a time. Every operation takes
// the list's own lock, so a reader on another thread sees a whole list.

#include <mutex>
#include <optional>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"

namespace KP
{

class KPConfigManager;

struct KPProxyCandidate
{
    ESL_String address;
    ESL_UINT16 port = 0;
};

class KPProxyList
{
public:
    explicit KPProxyList(KPConfigManager& config) : config_(config) {}
    KPProxyList(const KPProxyList&) = delete;
    KPProxyList& operator=(const KPProxyList&) = delete;

    // Clears the list; adds PROXY_ADDR:PROXY_PORT when PROXY_ADDR is set;
    // positions at the first candidate. Returns whether it added one.
    bool Reset();
    // Positions at the first candidate (the end when the list is empty).
    void First();
    // Moves on by one; whether a candidate is current then.
    bool Next();
    void Clear();
    // The current candidate; none at the end.
    std::optional<KPProxyCandidate> Current() const;
    void Add(const char* address, ESL_UINT16 port);
    size_t Count() const;
    bool Empty() const { return Count() == 0; }

private:
    KPConfigManager& config_;
    mutable std::mutex lock_;
    std::vector<KPProxyCandidate> candidates_;
    size_t position_ = 0; // candidates_.size(): the end
};

} // namespace KP
