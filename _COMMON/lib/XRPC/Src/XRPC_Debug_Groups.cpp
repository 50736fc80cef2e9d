#include "XRPC_Debug_Groups.h"

#include "ESL_Singleton.h"

namespace
{

const int default_max_level = 1;
const ESL_UINT32 default_print_flags = 35; // thread id, milliseconds, group name

struct Group_xrpc final
{
    ESL_Debug_Group group{"xrpc", true, default_max_level, default_print_flags};
};
struct Group_wsock final
{
    ESL_Debug_Group group{"wsock", true, default_max_level, default_print_flags};
};
struct Group_xrpc_tcp_srv final
{
    ESL_Debug_Group group{"xrpc_tcp_srv", true, default_max_level, default_print_flags};
};
struct Group_win_tcp_client final
{
    ESL_Debug_Group group{"win_tcp_client", true, default_max_level, default_print_flags};
};
struct Group_wconn final
{
    ESL_Debug_Group group{"wconn", true, default_max_level, default_print_flags};
};

} // namespace

const ESL_Debug_Group& XRPC_Debug_xrpc()
{
    return ESL_Singleton<Group_xrpc>::instance()->group;
}
const ESL_Debug_Group& XRPC_Debug_wsock()
{
    return ESL_Singleton<Group_wsock>::instance()->group;
}
const ESL_Debug_Group& XRPC_Debug_xrpc_tcp_srv()
{
    return ESL_Singleton<Group_xrpc_tcp_srv>::instance()->group;
}
const ESL_Debug_Group& XRPC_Debug_win_tcp_client()
{
    return ESL_Singleton<Group_win_tcp_client>::instance()->group;
}
const ESL_Debug_Group& XRPC_Debug_wconn()
{
    return ESL_Singleton<Group_wconn>::instance()->group;
}

