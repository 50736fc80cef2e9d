#include "XRPC_Dispatcher.h"

#include <string.h>

#include "ESL_Assert.h"
#include "XDR.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"

namespace
{

unsigned log_id(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

XRPC_Dispatcher::XRPC_Dispatcher()
{
    ESL_Debug_Print(XRPC_Debug_xrpc(), 2, "SrvDisp.0x%x created\n", log_id(this));
}

XRPC_Dispatcher::~XRPC_Dispatcher()
{
    for (ESL_UINT32 m = 0; m < slot_count_; ++m)
    {
        const Module_Slot& slot = slots_[m];
        if (!slot.def)
            continue;
        for (ESL_UINT32 i = 0; i < slot.def->interface_count_; ++i)
            if (slot.servants[i])
                slot.servants[i]->on_release();
        XRPC_MemFree(slot.servants);
    }
    XRPC_MemFree(slots_);
    ESL_Debug_Print(XRPC_Debug_xrpc(), 2, "SrvDisp.0x%x destroyed\n", log_id(this));
}

void XRPC_Dispatcher::register_module(const XRPC_Module_Def* def)
{
    ESL_ASSERT_MEM(def && def->magic_ == XRPC_MODULE_DEF_MAGIC);
    ESL_ASSERT_MEM(def->id_ <= 255);
    ESL_Debug_Print(XRPC_Debug_xrpc(), 2, "SrvDisp.0x%x, register_module(0x%x) id = %d, count = %u\n",
                    log_id(this), log_id(def), (int)def->id_, def->interface_count_);
    if (def->id_ >= slot_count_)
    {
        const ESL_UINT32 count = def->id_ + 1;
        Module_Slot* slots = static_cast<Module_Slot*>(XRPC_MemAlloc(count * sizeof(Module_Slot)));
        memset(slots, 0, count * sizeof(Module_Slot));
        if (slot_count_)
            memcpy(slots, slots_, slot_count_ * sizeof(Module_Slot));
        XRPC_MemFree(slots_);
        slots_ = slots;
        slot_count_ = count;
    }
    Module_Slot& slot = slots_[def->id_];
    if (slot.def)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x, module %d has been already registered\n",
                        log_id(this), (int)def->id_);
        ESL_ASSERT(0);
        return;
    }
    const size_t bytes = def->interface_count_ * sizeof(XRPC_Interface*);
    slot.servants = static_cast<XRPC_Interface**>(XRPC_MemAlloc(bytes));
    memset(slot.servants, 0, bytes);
    slot.def = def;
}

void XRPC_Dispatcher::get_args(void* args, xdrproc routine)
{
    stream_->set_op(XDR_Stream::DECODE);
    routine(stream_, args);
}

void XRPC_Dispatcher::reply(void* result, xdrproc routine)
{
    send_reply(SUCCESS, result, routine);
}

void XRPC_Dispatcher::send_reply(reply_status status, void* result, xdrproc routine)
{
    replied_ = true;
    xrpc_header header;
    header.xid = header_.xid;
    header.type = XRPC_REPLY;
    header.status = status;
    header.hash = 0;
    stream_->set_op(XDR_Stream::ENCODE);
    XDR_xrpc_header(stream_, &header);
    routine(stream_, result);
    stream_->end_of_output();
}

void XRPC_Dispatcher::refuse(reply_status status, bool one_way)
{
    if (!one_way)
        send_reply(status, nullptr, XDR_void);
}

void XRPC_Dispatcher::dispatch(XDR_Stream* stream)
{
    stream_ = stream;
    const ESL_Debug_Group& log = XRPC_Debug_xrpc();
    if (log.accepts(3))
        ESL_Debug_Print(log, 3, "SrvDisp.0x%x, dispatch(0x%x) enter\n", log_id(this), log_id(stream));
    stream_->end_of_input();
    stream_->set_op(XDR_Stream::DECODE);
    header_ = xrpc_header{};
    XDR_xrpc_header(stream_, &header_);
    if (header_.type != XRPC_CALL && header_.type != XRPC_CALL_WITHOUT_HASH)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x, invalid packet type %d\n", log_id(this),
                        (int)header_.type);
        stream_ = nullptr;
        throw XRPC_Error("invalid XRPC packet type");
    }
    const ESL_UINT32 id = header_.id;
    const ESL_UINT32 module = id >> 24;
    const ESL_UINT32 interface_number = (id >> 16) & 0xFF;
    const ESL_UINT32 flags = (id >> 8) & 0xFF;
    const ESL_UINT32 member = id & 0xFF;
    const bool one_way = (flags & XRPC_ONE_WAY) != 0;
    if (log.accepts(3))
        ESL_Debug_Print(log, 3, "SrvDisp.0x%x, xid = 0x%x, mod_id = %d, if_id = %d, m_id = %d, flags = 0x%x\n",
                        log_id(this), header_.xid, (int)module, (int)interface_number, (int)member, flags);

    struct Forget_Stream
    {
        XDR_Stream*& stream;
        ~Forget_Stream() { stream = nullptr; }
    } forget{stream_};

    if (module >= slot_count_ || !slots_[module].def)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x invalid module %d, call_id = 0x%x\n", log_id(this),
                        (int)module, id);
        refuse(INVALID_MODULE, one_way);
        return;
    }
    Module_Slot& slot = slots_[module];
    const XRPC_Module_Def* def = slot.def;
    if (interface_number >= def->interface_count_ || !def->interfaces_[interface_number].member_count_)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x invalid interface %d, call_id = 0x%x\n",
                        log_id(this), (int)interface_number, id);
        refuse(INVALID_INTERFACE, one_way);
        return;
    }
    const XRPC_Interface_Def& entry = def->interfaces_[interface_number];
    if (header_.type == XRPC_CALL && header_.hash != entry.hash_)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x invalid hash 0x%x, expected 0x%x, call_id = 0x%x\n",
                        log_id(this), header_.hash, entry.hash_, id);
        refuse(INVALID_HASH, one_way);
        return;
    }
    if (member >= entry.member_count_ || !entry.members_[member].skeleton)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x invalid member %d, call_id = 0x%x\n", log_id(this),
                        (int)member, id);
        refuse(INVALID_MEMBER, one_way);
        return;
    }
    XRPC_Interface*& servant = slot.servants[interface_number];
    if (!servant)
    {
        servant = entry.factory_ ? entry.factory_(this) : nullptr;
        if (!servant)
        {
            // An interface the server defines but does not implement.
            ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x invalid interface %d, call_id = 0x%x\n",
                            log_id(this), (int)interface_number, id);
            refuse(INVALID_INTERFACE, one_way);
            return;
        }
        ESL_Debug_Print(XRPC_Debug_xrpc(), 2, "SrvDisp.0x%x servant 0x%x created for mod_id = %d, if_id = %d\n",
                        log_id(this), log_id(servant), (int)module, (int)interface_number);
    }
    replied_ = false;
    try
    {
        entry.members_[member].skeleton(this, servant);
    }
    catch (const XRPC_XDR_Error& e)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "SrvDisp.0x%x xdr error '%s' in stub, call_id = 0x%x\n",
                        log_id(this), e.what(), id);
        if (replied_)
            throw;
        refuse(GARBAGE_ARG, one_way);
    }
    if (log.accepts(3))
        ESL_Debug_Print(log, 3, "SrvDisp.0x%x, dispatch(0x%x) exit\n", log_id(this), log_id(stream));
}
