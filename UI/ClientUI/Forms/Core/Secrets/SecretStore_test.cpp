#include "SecretStore.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace
{
const char kRecordName[] = "Software\\Kovrin\\QVUser\\test-record";

// What secret-tool, a client of the Secret Service of its own, finds under
// the record's attribute: the value, or nothing with a failed exit.
struct ToolLookup
{
    int status = -1;
    std::string value;
};
ToolLookup LookUpWithSecretTool(const std::string& name)
{
    // The name holds backslashes, no quote: single quotes keep it whole.
    ChildProcess tool("secret-tool lookup xdg:schema org.kovrin.QVUser.Record record '" + name + "' 2>/dev/null");
    ToolLookup found;
    found.status = tool.Wait();
    for (const std::string& line : tool.Lines())
        found.value += line;
    return found;
}
} // namespace

// Against the session's Secret Service (scripts/test.sh runs this under
// dbus-run-session with gnome-keyring-daemon unlocked): a record is
// stored, replaced, read back by another client, and removed for real.
TEST(LibSecretStore, StoresLooksUpAndRemovesInTheSecretService)
{
    TLibSecretStore store;
    if (!store.IsAvailable())
        GTEST_SKIP() << "no Secret Service answers on this session bus (run the test under dbus-run-session "
                        "with gnome-keyring-daemon --unlock)";
    if (!ProgramInstalled("secret-tool"))
        GTEST_SKIP() << "secret-tool (libsecret-tools) is not installed";
    const QString name = QString::fromLatin1(kRecordName);
    QByteArray found;
    store.Remove(name); // what an earlier failed run left
    EXPECT_FALSE(store.Lookup(name, found));

    ASSERT_TRUE(store.Store(name, QByteArray("{\"p\":\"s3cret\"}")));
    ASSERT_TRUE(store.Lookup(name, found));
    EXPECT_EQ(QByteArray("{\"p\":\"s3cret\"}"), found);
    const ToolLookup first = LookUpWithSecretTool(kRecordName);
    EXPECT_EQ(0, first.status);
    EXPECT_EQ("{\"p\":\"s3cret\"}", first.value);

    // Another record's secret stays apart.
    const QString other = name + QStringLiteral("-other");
    ASSERT_TRUE(store.Store(other, QByteArray("other")));

    ASSERT_TRUE(store.Store(name, QByteArray("second")));
    ASSERT_TRUE(store.Lookup(name, found));
    EXPECT_EQ(QByteArray("second"), found);
    EXPECT_EQ("second", LookUpWithSecretTool(kRecordName).value);
    ASSERT_TRUE(store.Lookup(other, found));
    EXPECT_EQ(QByteArray("other"), found);

    store.Remove(name);
    EXPECT_FALSE(store.Lookup(name, found));
    EXPECT_TRUE(found.isEmpty());
    const ToolLookup gone = LookUpWithSecretTool(kRecordName);
    EXPECT_NE(0, gone.status);
    EXPECT_EQ("", gone.value);
    ASSERT_TRUE(store.Lookup(other, found)) << "Remove takes only its own record";
    store.Remove(other);
    EXPECT_FALSE(store.Lookup(other, found));
}

// Without a Secret Service the store refuses everything. The session bus
// named here does not exist; a process that already reached a real bus
// keeps its connection, so there the test cannot run.
TEST(LibSecretStore, RefusesEverythingWithoutAService)
{
    const std::string bus = "unix:path=" + ::testing::TempDir() + "/no-session-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    TLibSecretStore store;
    if (store.IsAvailable())
        GTEST_SKIP() << "this process reached a Secret Service before (run the test in a process of its own)";
    const QString name = QString::fromLatin1(kRecordName);
    QByteArray found("left over");
    EXPECT_FALSE(store.Store(name, QByteArray("secret")));
    EXPECT_FALSE(store.Lookup(name, found));
    EXPECT_TRUE(found.isEmpty());
    store.Remove(name);
}

TEST(SecretStore, WipeClearsTheBuffer)
{
    QByteArray bytes("password");
    WipeSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    QString text = QStringLiteral("password");
    const QString copy = text;
    WipeSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(QStringLiteral("password"), copy) << "a shared copy is left alone";
}
