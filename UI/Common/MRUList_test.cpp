#include "MRUList.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QStringList Entries(const TMRUList& mru) { return mru.Strings(); }

TEST(TMRUList, AddMovesToFrontAndKeepsTheMaximum)
{
    TMRUList mru(3);
    for (const char* s : {"c", "b", "a"})
        mru.Add(s);
    struct Step
    {
        const char* add;
        QStringList expected;
    } steps[] = {
        {"d", {"d", "a", "b"}},
        {"b", {"b", "d", "a"}},
        {"b", {"b", "d", "a"}},
        {"a", {"a", "b", "d"}},
        {"B", {"B", "a", "b"}}, // case-sensitive
    };
    for (const Step& step : steps)
    {
        mru.Add(step.add);
        EXPECT_EQ(Entries(mru), step.expected) << step.add;
    }
    EXPECT_EQ(mru.First(), "B");
    EXPECT_EQ(mru.IndexOf("b"), 2);
}

TEST(TMRUList, UnlimitedNeverDrops)
{
    TMRUList mru(-1);
    for (int i = 0; i < 100; ++i)
        mru.Add(QString::number(i));
    EXPECT_EQ(mru.Count(), 100);
    EXPECT_EQ(mru.First(), "99");
}

TEST(TMRUList, FirstOfEmptyListIsAnAssertionFailure)
{
    TMRUList mru(3);
    EXPECT_TRUE(mru.IsEmpty());
    EXPECT_THROW(mru.First(), EAssertionFailed);
}

TEST(TMRUList, IniRoundTripKeepsOrderAndMaximum)
{
    QTemporaryDir dir(TestTempRoot() + "/mru-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    QSettings ini(dir.filePath("QVUser.ini"), QSettings::IniFormat);
    TMRUList saved(-1);
    for (const char* s : {"old", "mid", "new"})
        saved.Add(s);
    SaveMRUList(saved, ini, "Login History", "name");
    EXPECT_EQ(ini.value("Login History/nameCount").toInt(), 3);
    EXPECT_EQ(ini.value("Login History/name0").toString(), "new");
    ini.setValue("Login History/name1", ""); // an empty entry is skipped

    TMRUList loaded(5);
    loaded.Add("stale");
    LoadMRUList(loaded, ini, "Login History", "name");
    EXPECT_EQ(Entries(loaded), (QStringList{"new", "old"}));

    TMRUList small(1);
    LoadMRUList(small, ini, "Login History", "name");
    EXPECT_EQ(Entries(small), (QStringList{"new"}));

    TMRUList missing(3);
    LoadMRUList(missing, ini, "Nothing", "url");
    EXPECT_TRUE(missing.IsEmpty());
}

TEST(TMRUList, NumberedMenuCaptionsAreHexadecimal)
{
    EnsureTestApplication();
    QMenu menu;
    QAction* before = menu.addAction("Before");
    QAction* anchor = menu.addAction("Recent");
    QAction* after = menu.addAction("After");
    QStringList strings;
    for (int i = 0; i < 12; ++i)
        strings << QStringLiteral("item%1").arg(i);
    int clicked = -1;
    FillMRUMenu(strings, &menu, true, anchor, [&](int index) { clicked = index; });
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 15);
    EXPECT_EQ(actions[0], before);
    EXPECT_EQ(actions[1], anchor);
    EXPECT_EQ(actions[2]->text(), "&1 item0");
    EXPECT_EQ(actions[10]->text(), "&9 item8");
    EXPECT_EQ(actions[11]->text(), "&a item9");
    EXPECT_EQ(actions[13]->text(), "&c item11");
    EXPECT_EQ(actions[14], after);
    EXPECT_TRUE(anchor->isVisible());
    actions[4]->trigger();
    EXPECT_EQ(clicked, 2);

    QMenu empty;
    QAction* hiddenAnchor = empty.addAction("Recent");
    FillMRUMenu({}, &empty, false, hiddenAnchor, nullptr);
    EXPECT_FALSE(hiddenAnchor->isVisible());
}
} // namespace
