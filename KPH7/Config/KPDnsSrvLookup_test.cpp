#include "KPDnsSrvLookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dns_srv_order_test
{

struct SrvOrderCase
{
    const char* name;
    std::vector<KP::KPSrvRecord> records;
    std::vector<ESL_UINT32> draws; // what random() gives, in turn
    std::vector<std::string> order;
};

KP::KPSrvRecord srv(ESL_UINT16 priority, ESL_UINT16 weight, const char* target)
{
    KP::KPSrvRecord record;
    record.priority = priority;
    record.weight = weight;
    record.target = target;
    return record;
}

TEST(OrderSrvRecords, LowerPrioritiesComeFirstAndWeightsChooseWithinOne)
{
    const SrvOrderCase cases[] = {
        {"priorities ascending whatever the answer's order",
         {srv(20, 0, "b"), srv(10, 60, "a"), srv(30, 5, "c")}, {}, {"a", "b", "c"}},
        // Running sums: z 0, y 10, x 40 of a total of 40.
        {"a draw of 0 takes the weight-0 record", {srv(1, 10, "y"), srv(1, 0, "z"), srv(1, 30, "x")}, {0}, {"z", "y", "x"}},
        {"a draw within the first weight takes it", {srv(1, 10, "y"), srv(1, 0, "z"), srv(1, 30, "x")}, {7}, {"y", "z", "x"}},
        {"a draw past it takes the next", {srv(1, 10, "y"), srv(1, 0, "z"), srv(1, 30, "x"), srv(2, 0, "w")},
         {11, 10}, {"x", "y", "z", "w"}},
    };
    for (const SrvOrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<KP::KPSrvRecord> records = c.records;
        size_t next = 0;
        KP::OrderSrvRecords(records, [&](ESL_UINT32 bound) {
            const ESL_UINT32 draw = next < c.draws.size() ? c.draws[next++] : 0;
            EXPECT_LE(draw, bound);
            return draw;
        });
        std::vector<std::string> order;
        for (const KP::KPSrvRecord& record : records)
            order.push_back(record.target.c_str());
        EXPECT_EQ(order, c.order);
    }
}

} // namespace dns_srv_order_test
