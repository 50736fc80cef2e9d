#pragma once

// How the link's CLC_* exports reach the client library: each request runs
// under the link lock on the current connection (made again when there is
// none) and answers whether the link is alive afterwards. Internal to the
// provider.

#include <cstddef>
#include <functional>

class ClientGate_Proxy;

// name: the trace logged around the request (none when null). answered,
// when given, receives whether the call was made and answered, so that
// the caller stores a result only then.
bool ClcRequest(const char* name, const std::function<void(ClientGate_Proxy&)>& call, bool* answered = nullptr);

// Copies at most size - 1 bytes of from (empty when null) and ends the text.
void CopyText(char* to, size_t size, const char* from);
