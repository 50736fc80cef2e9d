#pragma once

// The PBX requests of the services list and the bound state, behind one
// small interface so both can be tried against a fake. The default one is
// the client connection's. Records filled here belong to the caller, who
// frees them with their _Free routine. User-interface thread only.

#include "ClientConnect.h"

struct ServicesList;
struct t_bind_req;
struct t_bind_result;
struct t_user_contact_list;

class ICallsPbx
{
public:
    virtual bool IsLoggedIn() const = 0;
    virtual bool GetServicesList(ServicesList& list) = 0;
    virtual bool Bind(const t_bind_req& request, t_bind_result& result) = 0;
    virtual bool Unbind() = 0;
    virtual bool GetContactList(t_user_contact_list& list) = 0;
    virtual bool BindByCall(TBindByCallRequest& request) = 0;
    virtual bool CancelBindByCall(const QString& number) = 0;

protected:
    ~ICallsPbx() = default;
};

// The requests through TClientConnection.
ICallsPbx& ConnectionCallsPbx();
