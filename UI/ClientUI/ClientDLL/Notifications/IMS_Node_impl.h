#pragma once

// The servant of IMS_Node on the notification channel: delivered messages
// and acknowledgements are posted to the client program's receiver window
// (DLLMSG_IMS_MESSAGE, DLLMSG_IMS_ACK) with a clone of the record;
// ReqAccepted is accepted and ignored. Nothing is passed on to the
// telephony provider.
//
// One object per process (ESL_Singleton<IMS_Node_impl>), returned by the
// module's factory for every connection; on_release does nothing. The
// members run on the channel's thread.

#include "ESL_Thread_Mutex.h"
#include "IPC_Client2UI.h"

template <class T> class ESL_Singleton;

class IMS_Node_impl final : public IMS_Node
{
public:
    void on_release() override {}
    ~IMS_Node_impl() override = default;

    void DeliverMsg(::IPC_IMS_Node::ims_msg_wrapper* argument) override;
    void SendAck(::IPC_IMS_Node::ims_msg_ack* argument) override;
    void ReqAccepted(::IPC_IMS_Node::ims_req_accepted* argument) override;

    IMS_Node_impl(const IMS_Node_impl&) = delete;
    IMS_Node_impl& operator=(const IMS_Node_impl&) = delete;

private:
    friend class ESL_Singleton<IMS_Node_impl>;
    IMS_Node_impl() = default;

    ESL_Thread_Mutex lock_; // kept with the servant; no member takes it
};
