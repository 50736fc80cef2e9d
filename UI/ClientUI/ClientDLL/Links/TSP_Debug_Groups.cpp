#include "TSP_Debug_Groups.h"

#include "ESL_Singleton.h"

namespace
{

struct Group_tsp_adapter final
{
    ESL_Debug_Group group{"tsp_adapter", true, 1, 35};
};

struct Group_tsp_client final
{
    ESL_Debug_Group group{"tsp_client", true, 1, 35};
};

} // namespace

const ESL_Debug_Group& TSP_Adapter_Debug()
{
    return ESL_Singleton<Group_tsp_adapter>::instance()->group;
}

const ESL_Debug_Group& TSP_Client_Debug()
{
    return ESL_Singleton<Group_tsp_client>::instance()->group;
}
