#include "Local_Host_Address.h"

#include <vector>

#include "qvplatform/win_socket.h"

bool Is_Local_Host_Address(ESL_UINT32 address)
{
    if ((address >> 24) == 127)
        return true;
    if (address == 0)
        return false;
    std::vector<DWORD> addresses(16);
    int count = QvGetInterfaceIPv4Addresses(addresses.data(), static_cast<int>(addresses.size()));
    if (count > static_cast<int>(addresses.size()))
    {
        addresses.resize(static_cast<size_t>(count));
        count = QvGetInterfaceIPv4Addresses(addresses.data(), count);
    }
    for (int i = 0; i < count && i < static_cast<int>(addresses.size()); ++i)
        if (addresses[static_cast<size_t>(i)] == address)
            return true;
    return false;
}
