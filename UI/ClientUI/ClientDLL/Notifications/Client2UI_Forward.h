#pragma once

// Where the Client2UI servant passes every notification on before it posts
// it to the client program: the notification server of a connected
// telephony provider, reached through the provider's back connection.
//
// Called on the notification channel's thread, one notification at a time.

#include <functional>

class Client2UI;

class Client2UI_Forward
{
public:
    // Runs call once with the provider's Client2UI proxy when a provider is
    // connected; does nothing otherwise. Whatever keeps the back connection
    // alive is held while call runs, so the connection is not destroyed
    // under it. An error of the call (ESL_Exception) reaches the caller.
    virtual void forward(const std::function<void(Client2UI&)>& call) = 0;

    // After a forward that failed: gives up the back connection that the
    // failed call went through (never a newer one), so that the following
    // notifications reach the client program only.
    virtual void drop_broken() = 0;

protected:
    ~Client2UI_Forward() = default;
};
