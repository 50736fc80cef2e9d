#include "IMS_Node_impl.h"

#include "Notification_Post.h"
#include "QVUILibU.h"

void IMS_Node_impl::DeliverMsg(::IPC_IMS_Node::ims_msg_wrapper* argument)
{
    Post_Clone(DLLMSG_IMS_MESSAGE, argument, &::IPC_IMS_Node::ims_msg_wrapper_Free_Clone);
}

void IMS_Node_impl::SendAck(::IPC_IMS_Node::ims_msg_ack* argument)
{
    Post_Clone(DLLMSG_IMS_ACK, argument, &::IPC_IMS_Node::ims_msg_ack_Free_Clone);
}

void IMS_Node_impl::ReqAccepted(::IPC_IMS_Node::ims_req_accepted* argument)
{
    (void)argument;
}
