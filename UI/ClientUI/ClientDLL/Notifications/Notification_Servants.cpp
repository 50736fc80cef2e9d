#include "Notification_Servants.h"

#include "CDR2Qvor_Client_impl.h"
#include "Client2UI_impl.h"
#include "ESL_Singleton.h"
#include "IMS_Node_impl.h"

namespace
{

struct Group_clientui_srv final
{
    ESL_Debug_Group group{"clientui_srv", true, 1, 35};
};

using Client2UI_Definition = Client2UI_Module<&Client2UI_create_server>;
using IMS_Node_Definition = IMS_Node_Module<&IMS_Node_create_server>;
using CDR2Qvor_Client_Definition = CDR2Qvor_Client_Module<&CDR2Qvor_Client_create_server>;

} // namespace

const ESL_Debug_Group& Client_UI_Server_Debug()
{
    return ESL_Singleton<Group_clientui_srv>::instance()->group;
}

XRPC_Interface* Client2UI_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    ESL_Debug_Print(Client_UI_Server_Debug(), 2, "Client2UI::create_server\n");
    return ESL_Singleton<Client2UI_impl>::instance();
}

XRPC_Interface* IMS_Node_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    return ESL_Singleton<IMS_Node_impl>::instance();
}

XRPC_Interface* CDR2Qvor_Client_create_server(XRPC_Dispatcher* dispatcher)
{
    (void)dispatcher;
    return ESL_Singleton<CDR2Qvor_Client_impl>::instance();
}

Notification_Channel_Modules notification_channel_modules()
{
    return {&Client2UI_Definition::definition, &IMS_Node_Definition::definition,
            &CDR2Qvor_Client_Definition::definition};
}
