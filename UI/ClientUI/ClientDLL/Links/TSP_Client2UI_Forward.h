#pragma once

// The forward of the process's notifications to the telephony provider
// that this process serves: through the process's provider adapter
// (TSP_Adapter_Slot) and its back connection, while the adapter exists.
// The library's globals install it as the notification servant's forward.
//
// One object per process, a foundation-library singleton; stateless, so any
// thread may call.
//
//   ESL_Singleton<TSP_Client2UI_Forward>::instance()->forward(call);

#include "Client2UI_Forward.h"

template <class T> class ESL_Singleton;

class TSP_Client2UI_Forward final : public Client2UI_Forward
{
public:
    // Nothing happens without the adapter's slot, without an adapter, or while
    // the adapter holds no back connection.
    void forward(const std::function<void(Client2UI&)>& call) override;
    void drop_broken() override;

    TSP_Client2UI_Forward(const TSP_Client2UI_Forward&) = delete;
    TSP_Client2UI_Forward& operator=(const TSP_Client2UI_Forward&) = delete;

private:
    friend class ESL_Singleton<TSP_Client2UI_Forward>;
    TSP_Client2UI_Forward() = default;
    ~TSP_Client2UI_Forward() = default;
};
