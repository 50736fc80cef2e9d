#include "KPProxyList.h"

#include "KPConfigAccessors.h"

namespace KP
{

bool KPProxyList::Reset()
{
    KPProxyCandidate configured;
    {
        sip_configReadAccessor sip(config_);
        configured.address = sip->proxy_addr.c_str();
        configured.port = sip->proxy_port;
    }
    std::lock_guard<std::mutex> guard(lock_);
    candidates_.clear();
    if (configured.address.length() != 0)
        candidates_.push_back(configured);
    position_ = 0;
    return !candidates_.empty();
}

void KPProxyList::First()
{
    std::lock_guard<std::mutex> guard(lock_);
    position_ = 0;
}

bool KPProxyList::Next()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (position_ < candidates_.size())
        ++position_;
    return position_ < candidates_.size();
}

void KPProxyList::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    candidates_.clear();
    position_ = 0;
}

std::optional<KPProxyCandidate> KPProxyList::Current() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (position_ >= candidates_.size())
        return std::nullopt;
    return candidates_[position_];
}

void KPProxyList::Add(const char* address, ESL_UINT16 port)
{
    KPProxyCandidate candidate;
    candidate.address = address ? address : "";
    candidate.port = port;
    std::lock_guard<std::mutex> guard(lock_);
    candidates_.push_back(candidate);
}

size_t KPProxyList::Count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return candidates_.size();
}

} // namespace KP
