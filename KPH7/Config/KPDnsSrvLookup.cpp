#include "KPDnsSrvLookup.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>

#include "KPConfigManager.h"
#include "KP_Debug_Groups.h"
#include "KP_Log.h"
#include "KP_Utils.h"
#include "qvplatform/dns_srv.h"
#include "qvplatform/win_socket.h"

namespace KP
{

namespace
{
std::atomic<DnsSrvLookupFunction> g_lookup{&DnsSrvLookup};

// More records than candidates are read, so that the weighted choice sees
// every record of the first priorities.
constexpr int kMaxSrvRecords = 64;

ESL_UINT32 random_up_to(ESL_UINT32 bound)
{
    ESL_UINT32 value = 0;
    RandomBytes(&value, sizeof value);
    return bound == 0xFFFFFFFFu ? value : value % (bound + 1);
}

} // namespace

void OrderSrvRecords(std::vector<KPSrvRecord>& records, const std::function<ESL_UINT32(ESL_UINT32)>& random)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const KPSrvRecord& a, const KPSrvRecord& b) { return a.priority < b.priority; });
    std::vector<KPSrvRecord> ordered;
    ordered.reserve(records.size());
    size_t begin = 0;
    while (begin < records.size())
    {
        size_t end = begin;
        while (end < records.size() && records[end].priority == records[begin].priority)
            ++end;
        std::vector<KPSrvRecord> group(records.begin() + static_cast<long>(begin), records.begin() + static_cast<long>(end));
        std::stable_partition(group.begin(), group.end(), [](const KPSrvRecord& r) { return r.weight == 0; });
        while (!group.empty())
        {
            ESL_UINT32 sum = 0;
            for (const KPSrvRecord& r : group)
                sum += r.weight;
            const ESL_UINT32 pick = random(sum);
            ESL_UINT32 running = 0;
            size_t chosen = group.size() - 1;
            for (size_t i = 0; i < group.size(); ++i)
            {
                running += group[i].weight;
                if (running >= pick)
                {
                    chosen = i;
                    break;
                }
            }
            ordered.push_back(group[chosen]);
            group.erase(group.begin() + static_cast<long>(chosen));
        }
        begin = end;
    }
    records.swap(ordered);
}

int DnsSrvLookup(const char* service, const char* protocol, const char* name)
{
    return DnsSrvLookupInto(KPConfigManager::Instance().ProxyList(), service, protocol, name);
}

int DnsSrvLookupInto(KPProxyList& list, const char* service, const char* protocol, const char* name)
{
    KLog log(GetDebugGroup(DG_KPH7phone));
    if (!service || !protocol || !name || !*name || QvInetAddr(name) != INADDR_NONE_HOST)
        return 0;
    ESL_String query;
    query.format("_%s._%s.%s", service, protocol, name);
    QvSrvRecord found[kMaxSrvRecords];
    const int count = QvDnsQuerySrv(query.c_str(), found, kMaxSrvRecords);
    if (count == SOCKET_ERROR)
    {
        log.warning("SRV query of %s failed (%d)", query.c_str(), WSAGetLastError());
        return 0;
    }
    std::vector<KPSrvRecord> records;
    for (int i = 0; i < count; ++i)
    {
        KPSrvRecord record;
        record.priority = found[i].priority;
        record.weight = found[i].weight;
        record.port = found[i].port;
        record.target = found[i].target;
        record.address = found[i].address;
        records.push_back(record);
    }
    OrderSrvRecords(records, &random_up_to);

    int added = 0;
    for (const KPSrvRecord& record : records)
    {
        if (added == kMaxSrvCandidates)
            break;
        DWORD address = record.address;
        if (address == 0 && QvResolveHostIPv4(record.target.c_str(), &address) != 0)
        {
            log.warning("SRV target %s does not resolve", record.target.c_str());
            continue;
        }
        char dotted[16];
        snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                 (address >> 8) & 0xFFu, address & 0xFFu);
        list.Add(dotted, record.port);
        ++added;
    }
    return added;
}

DnsSrvLookupFunction SetDnsSrvLookup(DnsSrvLookupFunction lookup)
{
    return g_lookup.exchange(lookup ? lookup : &DnsSrvLookup);
}

DnsSrvLookupFunction GetDnsSrvLookup()
{
    return g_lookup.load();
}

} // namespace KP
