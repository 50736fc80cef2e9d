#pragma once

// The debug groups of the telephony-provider link: "tsp_adapter" (the
// provider thread, the adapter and the back connection) and "tsp_client"
// (the provider's gate servant). Singletons, enabled with maximum level 1
// and prefix flags 35.

#include "ESL_Debug_Group.h"

const ESL_Debug_Group& TSP_Adapter_Debug();
const ESL_Debug_Group& TSP_Client_Debug();
