/*
 * Keeps a table of challenged requests under one lock. Admit counts an answer or refuses it, a
 * refusal or Forget drops the entry, and a running number shows which entry was touched longest
 * ago when the full table must give one up.
 */
#include "SipChallengeGuard.h"

SipChallengeGuard& SipChallengeGuard::instance()
{
    static SipChallengeGuard guard;
    return guard;
}

bool SipChallengeGuard::Admit(const std::string& request, const std::string& nonce)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(request);
    if (found != entries_.end())
    {
        Entry& entry = found->second;
        // The first Admit stores a count of 1, the second raises it to 2 and the third is refused.
        // An empty nonce is never taken as repeated.
        if (entry.retries >= kMaxRetries || (!nonce.empty() && nonce == entry.nonce))
        {
            entries_.erase(found);
            return false;
        }
        ++entry.retries;
        entry.nonce = nonce;
        entry.order = ++next_;
        return true;
    }
    if (entries_.size() >= kMaxTracked)
    {
        // Requests that never got their answer (timed out) go first.
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.order < oldest->second.order)
                oldest = it;
        entries_.erase(oldest);
    }
    entries_[request] = Entry{1, nonce, ++next_};
    return true;
}

void SipChallengeGuard::Forget(const std::string& request)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.erase(request);
}

int SipChallengeGuard::Retries(const std::string& request)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto found = entries_.find(request);
    return found == entries_.end() ? 0 : found->second.retries;
}

size_t SipChallengeGuard::Tracked()
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}
