#include "Peer_Connection.h"

Peer_Connection::Peer_Connection(ESL_UINT32 address, ESL_UINT16 port)
    : socket_(0, 0, false), adapter_(&socket_), client_(&adapter_)
{
    socket_.open(address, port);
}

int Peer_Connection::call(ESL_UINT32 id, ESL_UINT32 hash, void* result, xdrproc result_routine, void* args,
                          xdrproc args_routine, ESL_UINT32 flags)
{
    return client_.call(id, hash, result, result_routine, args, args_routine, flags);
}
