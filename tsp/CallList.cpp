#include "CallList.h"

#include <algorithm>
#include <cstring>

#include "Call.h"
#include "TspLog.h"

void Call_List::Add(CCall* call)
{
    if (!Contains(call))
        calls_.push_back(call);
}

bool Call_List::Remove(CCall* call)
{
    auto it = std::find(calls_.begin(), calls_.end(), call);
    if (it == calls_.end())
        return false;
    calls_.erase(it);
    if (owns_)
        Delete(call);
    return true;
}

bool Call_List::Contains(const CCall* call) const
{
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
}

void Call_List::DeleteAll()
{
    if (calls_.empty())
        return;
    TspLog("Call_List::DeleteAll(), size=%d", (int)calls_.size());
    std::vector<CCall*> calls;
    calls.swap(calls_);
    if (owns_)
        for (CCall* call : calls)
            Delete(call);
}

void Call_List::Delete(CCall* call)
{
    call->Lock();
    call->Unlock();
    delete call;
}

CCall* Call_List::Find(const void* call) const
{
    for (CCall* listed : calls_)
        if (listed == call)
            return listed;
    return nullptr;
}

CCall* Call_List::FindByHtCall(HTAPICALL htCall) const
{
    for (CCall* call : calls_)
        if (call->m_htCall == htCall)
            return call;
    return nullptr;
}

CCall* Call_List::FindByCallHandle(const QVUID& handle) const
{
    static const QVUID none{};
    if (std::memcmp(handle.Data, none.Data, sizeof none.Data) == 0)
        return nullptr;
    for (CCall* call : calls_)
        if (std::memcmp(call->CallHandle.Data, handle.Data, sizeof handle.Data) == 0)
            return call;
    return nullptr;
}

CCall* Call_List::FindByLegID(const TID& leg) const
{
    for (CCall* call : calls_)
        if (call->LegID.idx == leg.idx && call->LegID.hash == leg.hash)
            return call;
    return nullptr;
}
