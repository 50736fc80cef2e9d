/*
 * Checks the autostart shortcuts on real files and the Exec line functions on plain strings. The
 * fixture empties the autostart folder around each of its tests, which then create entries and
 * look them up by target. The Exec line test needs no folder: it builds a line, parses it and
 * compares the vectors.
 */
#include "ShellUtils.h"

#include "QtTestApplication.h"
#include "Tools.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
class TAutostartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestTempRoot();
        QDir(GetStartupFolder()).removeRecursively();
    }
    void TearDown() override { QDir(GetStartupFolder()).removeRecursively(); }
};

TEST_F(TAutostartTest, AddFindAndRemoveUnderTheXdgConfigFolder)
{
    const QString xdg = QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_TRUE(GetStartupFolder().startsWith(xdg)) << GetStartupFolder().toStdString();
    EXPECT_FALSE(IsInStartupFolder());
    EXPECT_TRUE(RemoveFromStartupFolder()); // nothing to remove

    // The two password arguments differ in case, and the search for "secret" below ignores case,
    // so it would find either value.
    ASSERT_TRUE(AddToStartupFolder("QVOR User", {"u=pbx.example", "n=jo smith", "p=secret", "P=Secret2"},
                                   "QVOR User"));
    EXPECT_TRUE(IsInStartupFolder());
    const QString entry = FindStartupShortcut(GetProgramFileName());
    EXPECT_EQ(entry, GetStartupFolder() + "QVOR User.desktop");

    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains("secret", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.contains("Name=QVOR User"));
    file.close();

    EXPECT_TRUE(RemoveFromStartupFolder());
    EXPECT_FALSE(IsInStartupFolder());
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(TAutostartTest, FindsOnlyEntriesForTheSameFileIncludingHiddenOnes)
{
    ASSERT_EQ(CreateShortcut(GetStartupFolder(), "/usr/bin/other", "Other", {}, "", ""), 0);
    EXPECT_FALSE(IsInStartupFolder());
    // The leading dot makes this a hidden file, which a default directory listing passes over.
    ASSERT_EQ(CreateShortcut(GetStartupFolder(), GetProgramFileName(), ".hidden", {"a b"}, "", "d"), 0);
    EXPECT_EQ(FindStartupShortcut(GetProgramFileName()), GetStartupFolder() + ".hidden.desktop");
}

TEST(DesktopExecLine, ArgumentVectorsRoundTrip)
{
    // The last vector holds an empty argument, which must come back as an element of its own.
    const QStringList vectors[] = {
        {"/opt/qv/QVUser"},
        {"/opt/my dir/QVUser", "u=10.0.0.1", "n=Jo Smith"},
        {"/bin/x", "100%", "$HOME", "a\"b", "back\\slash", "`cmd`", "", "semi;colon"},
    };
    for (const QStringList& v : vectors)
    {
        const QString line = DesktopExecLine(v.first(), v.mid(1));
        EXPECT_EQ(ParseDesktopExecLine(line), v) << line.toStdString();
    }
    EXPECT_EQ(DesktopExecLine("/bin/x", {"100%", "a b"}), "/bin/x 100%% \"a b\"");
    // Two escapes follow each other: quoting turns $v into \$v, then the string escape doubles the
    // backslash.
    EXPECT_EQ(DesktopExecLine("/bin/x", {"$v"}), "/bin/x \"\\\\$v\"");
}
} // namespace
