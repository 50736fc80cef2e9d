#pragma once

// SipChallengeGuard: bounds the answers to challenges of one request of the
// phone (its Call-ID and method). A registrar or proxy that refuses the
// credentials, or challenges forever, gets at most kMaxRetries requests
// with credentials in a row and never one for the nonce it just refused;
// then the request fails. Any thread; one lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class SipChallengeGuard final
{
public:
    static constexpr int kMaxRetries = 2;
    // Requests whose last response was a challenge, at most.
    static constexpr size_t kMaxTracked = 64;

    // The engine's one guard.
    static SipChallengeGuard& instance();

    // The challenge (its nonces, "" without) of the request may be
    // answered: counts the retry. False: the bound is reached or the nonce
    // is the one answered last; the request is forgotten.
    bool Admit(const std::string& request, const std::string& nonce);
    // The request got another final answer, or failed.
    void Forget(const std::string& request);
    // The challenges of the request answered so far (0: its last attempt
    // carried no credentials).
    int Retries(const std::string& request);
    size_t Tracked();

private:
    struct Entry
    {
        int retries = 0;
        std::string nonce;
        uint64_t order = 0;
    };
    std::mutex lock_;
    std::map<std::string, Entry> entries_;
    uint64_t next_ = 0;
};
