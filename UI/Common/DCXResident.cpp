#include "DCXResident.h"

#include "DCX_Request_Block.h"

#include "qvplatform/win_kernel.h"

#include <cstdint>

void CompleteDCXRequest(LPARAM request)
{
    const auto* block = reinterpret_cast<const DCX_Request_Block*>(request);
    if (block == nullptr)
        return;
    // The block's handle field is 32 bits wide; the platform's handles fit.
    SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(block->event)));
}

void DispatchDCXRequest(LPARAM request, WPARAM)
{
    CompleteDCXRequest(request);
}
