#pragma once

// The serving side of one XRPC connection: module definitions (constant
// data that says which interfaces and members a server offers), the call
// context that skeletons see, and the dispatcher that reads one call record,
// finds the member, creates the interface's servant on first use and runs
// the skeleton.
//
// A dispatcher belongs to one connection thread and is used only there;
// its servants live as long as it does.

#include "ESL_Config.h"
#include "XDR_Stream.h"
#include "XRPC_Interface.h"
#include "xrpc_header.h"

const ESL_UINT32 XRPC_MODULE_DEF_MAGIC = 0x445156;

class XRPC_Dispatcher;

// What a skeleton sees of the call being served.
class XRPC_Call_Context
{
public:
    // Virtual slots in this order.
    // Decodes the call's arguments into *args with routine.
    virtual void get_args(void* args, xdrproc routine) = 0;
    // Sends the reply with status SUCCESS and the result encoded by routine.
    virtual void reply(void* result, xdrproc routine) = 0;
    virtual ~XRPC_Call_Context() {}
};

// Creates (or returns) the servant of an interface for a connection, on the
// interface's first call there; null means the interface has no servant.
typedef XRPC_Interface* (*XRPC_Factory)(XRPC_Dispatcher* dispatcher);
typedef void (*XRPC_Skeleton)(XRPC_Call_Context* context, XRPC_Interface* servant);

// Indexed by member number; holes are all zero.
struct XRPC_Member_Def
{
    XRPC_Skeleton skeleton;
    ESL_UINT32 flags; // bit 0: one-way (documentation; the call id decides)
};

// Indexed by interface number; entry 0 and holes are all zero.
struct XRPC_Interface_Def
{
    ESL_UINT32 member_count_; // highest member number + 1, 0 for a hole
    XRPC_Factory factory_;
    const XRPC_Member_Def* members_;
    ESL_UINT32 hash_;
};

struct XRPC_Module_Def
{
    ESL_UINT32 magic_;           // XRPC_MODULE_DEF_MAGIC
    ESL_UINT32 id_;              // 0..255, the top byte of the member ids
    ESL_UINT32 interface_count_; // highest interface number + 1
    const XRPC_Interface_Def* interfaces_;
};

class XRPC_Dispatcher final : public XRPC_Call_Context
{
public:
    XRPC_Dispatcher();
    // Calls on_release() on every servant it created.
    ~XRPC_Dispatcher() override;

    XRPC_Dispatcher(const XRPC_Dispatcher&) = delete;
    XRPC_Dispatcher& operator=(const XRPC_Dispatcher&) = delete;

    // Registering the same module id twice is a caller error.
    void register_module(const XRPC_Module_Def* def);

    // Reads one call record from stream and answers it: a missing module,
    // interface or member and a wrong hash with their reply status,
    // malformed arguments with GARBAGE_ARG (one-way calls get no answer);
    // the connection goes on. Raises XRPC_Error("invalid XRPC packet type")
    // for a record that is no call, and passes transport failures and
    // servant exceptions on: they end the connection.
    void dispatch(XDR_Stream* stream);

    void get_args(void* args, xdrproc routine) override;
    void reply(void* result, xdrproc routine) override;

private:
    struct Module_Slot
    {
        const XRPC_Module_Def* def;    // null: not registered
        XRPC_Interface** servants;     // one per interface number, XRPC block
    };

    void send_reply(reply_status status, void* result, xdrproc routine);
    // Logs nothing; replies with status unless the call is one-way.
    void refuse(reply_status status, bool one_way);

    Module_Slot* slots_ = nullptr;     // XRPC block of slot_count_ slots
    ESL_UINT32 slot_count_ = 0;
    XDR_Stream* stream_ = nullptr;     // only while a record is dispatched
    xrpc_header header_{};
    bool replied_ = false;
};
