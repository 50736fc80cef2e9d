#pragma once

// The telephony-provider server of the process that holds the provider
// role: exists exactly while this process holds it, owned by
// Library_Globals. Created and destroyed by the provider thread.
//
// Not yet built: for now the role is never taken, so no adapter exists.

class TSP_Adapter final
{
public:
    TSP_Adapter() = default;

    TSP_Adapter(const TSP_Adapter&) = delete;
    TSP_Adapter& operator=(const TSP_Adapter&) = delete;
};
