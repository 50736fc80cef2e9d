/*
 * Passes the PBX requests on to the one client connection and hands back its answers; only the
 * services list is first unpacked from its IPC result record. The adapter holds no state of its
 * own, so a single shared object can serve all callers.
 */
#include "CallsPbx.h"

#include "UI_Client_Interface.h"

namespace
{
class TConnectionCallsPbx final : public ICallsPbx
{
public:
    bool IsLoggedIn() const override { return Connection().IsLoggedIn(); }
    bool GetServicesList(ServicesList& list) override
    {
        IPC_UI_UILib::t_ServicesList_res result{};
        const bool done = Connection().GetServicesList(result);
        // Assigned after a failed request too, so what the record holds reaches the caller, who
        // frees it in both cases.
        list = result.value;
        return done;
    }
    bool Bind(const t_bind_req& request, t_bind_result& result) override
    {
        return Connection().Bind(request, result);
    }
    bool Unbind() override { return Connection().Unbind(); }
    bool GetContactList(t_user_contact_list& list) override { return Connection().GetContactList(list); }
    bool BindByCall(TBindByCallRequest& request) override { return Connection().BindByCall(request); }
    bool CancelBindByCall(const QString& number) override { return Connection().CancelBindByCall(number); }

private:
    static TClientConnection& Connection() { return TClientConnection::Instance(); }
};
} // namespace

ICallsPbx& ConnectionCallsPbx()
{
    static TConnectionCallsPbx pbx;
    return pbx;
}
