#pragma once

// Bounded polling for end-to-end tests, whose far side runs on another
// thread or in another process: true as soon as the condition holds, false
// when it still does not after the time.

#include <chrono>
#include <thread>

template <class Condition> bool Eventually(Condition condition, int seconds = 30, int pollMs = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return condition();
}
