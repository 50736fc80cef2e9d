#pragma once

// The live state of the stand-in PBX that servants answer from and the
// control channel changes: where each application listens, which are
// registered, the lists' status. Built from the fixture; any thread may
// call (one lock around everything).

#include <mutex>

#include "IPC_SC.h"
#include "Pbx_Fixture.h"

class Pbx_State final
{
public:
    // The fixture outlives the state (the stand-in's main holds it): kept
    // by reference, since a fixture of many users is costly to copy.
    explicit Pbx_State(const Pbx_Fixture& fixture);

    const Pbx_Fixture& fixture() const { return fixture_; }

    // The port an application listens on (0: none); set once its listener stands.
    void set_port(t_app_type app, ESL_UINT16 port);
    ESL_UINT16 port(t_app_type app);
    // Registered applications appear in the registration table with the
    // fixture's address and their port; the others have an all-zero entry.
    void set_registered(t_app_type app, bool registered);

    IPC_SC::t_app_reg_list registration_table();
    IPC_SC::t_app_status_list status_list();

private:
    struct Application
    {
        bool known = false; // named in the fixture (or the system controller)
        bool registered = false;
        int state = 0;
        ESL_UINT16 port = 0;
    };

    const Pbx_Fixture& fixture_;
    std::mutex lock_;
    Application applications_[AT_TOTAL]; // guarded by lock_
};
