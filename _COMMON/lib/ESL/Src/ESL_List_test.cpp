/*
 * Checks the intrusive list ESL_List, whose elements derive from ESL_List_Link. A plain list
 * leaves its elements alone, while one built with true disposes of what leaves it: through
 * release() if the element type has one, else with delete. The values helper walks a list with its
 * iterator so that tests can compare the order of the contents.
 */
#include "ESL_List.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Item : ESL_List_Link
{
    explicit Item(int v) : value(v) {}
    int value;
};

struct Released : ESL_List_Link
{
    explicit Released(std::vector<int>* log, int v) : log_(log), value(v) {}
    // Logs instead of deleting, because these elements live inside a std::vector and must not be
    // deleted one by one.
    void release() { log_->push_back(value); }
    std::vector<int>* log_;
    int value;
};

std::vector<int> values(const ESL_List<Item>& list)
{
    std::vector<int> out;
    for (ESL_List<Item>::Iterator it = list.begin(); it.valid(); it.next())
        out.push_back(it->value);
    return out;
}

} // namespace

TEST(EslList, PushBackLinksAtTheTail)
{
    ESL_List<Item> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.front(), nullptr);
    Item one(1), two(2), three(3);
    list.push_back(&one);
    list.push_back(&two);
    list.push_back(&three);
    EXPECT_EQ(values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.front(), &one);
    list.remove(&two);
    EXPECT_EQ(values(list), (std::vector<int>{1, 3}));
    list.remove(&one);
    list.remove(&three);
    EXPECT_TRUE(list.empty());
}

TEST(EslList, IterationSurvivesRemovalOfTheCurrentElement)
{
    ESL_List<Item> list;
    Item items[] = {Item(1), Item(2), Item(3), Item(4), Item(5)};
    for (Item& item : items)
        list.push_back(&item);
    std::vector<int> visited;
    // Removing 1, 3 and 5 covers the head, the middle and the tail; next() must still find the
    // following element after each removal.
    for (ESL_List<Item>::Iterator it = list.begin(); it.valid(); it.next())
    {
        visited.push_back(it->value);
        if (it->value % 2 == 1)
            list.remove(it);
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(values(list), (std::vector<int>{2, 4}));
    // The items are destroyed before the list, which was declared first, so it is emptied while
    // they still exist.
    while (!list.empty())
        list.remove(list.front());
}

TEST(EslList, OwningListReleasesEveryElementThatLeaves)
{
    std::vector<int> log;
    std::vector<Released> storage;
    storage.reserve(3);
    for (int i = 1; i <= 3; ++i)
        storage.emplace_back(&log, i);
    {
        ESL_List<Released> list(true);
        for (Released& r : storage)
            list.push_back(&r);
        list.remove(&storage[1]);
        EXPECT_EQ(log, (std::vector<int>{2}));
    }
    // 2 was released by remove; the list's destructor then released the rest from front to back.
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
}

TEST(EslList, OwningListDeletesElementsWithoutRelease)
{
    struct Counted : ESL_List_Link
    {
        explicit Counted(int* n) : deletions(n) {}
        ~Counted() { ++*deletions; }
        int* deletions;
    };
    int deletions = 0;
    {
        ESL_List<Counted> list(true);
        list.push_back(new Counted(&deletions));
        list.push_back(new Counted(&deletions));
    }
    EXPECT_EQ(deletions, 2);
}
