/*
 * Runs the libsecret store against a live Secret Service or, without one, checks that it refuses,
 * then checks that wiping empties a buffer and spares a shared copy.
 */
#include "SecretStore.h"

#include <gtest/gtest.h>

// Against the user's Secret Service when one runs (for instance under
// dbus-run-session with gnome-keyring-daemon unlocked); without one the
// store must refuse everything.
TEST(LibSecretStore, StoresLooksUpAndRemovesOrRefusesWithoutService)
{
    TLibSecretStore store;
    const QString name = QStringLiteral("Software\\Kovrin\\QVUser\\test-record");
    QByteArray found;
    if (!store.IsAvailable())
    {
        EXPECT_FALSE(store.Store(name, QByteArray("secret")));
        EXPECT_FALSE(store.Lookup(name, found));
        // Has no result to check; it only has to return without a service.
        store.Remove(name);
        return;
    }
    ASSERT_TRUE(store.Store(name, QByteArray("{\"p\":\"s3cret\"}")));
    ASSERT_TRUE(store.Lookup(name, found));
    EXPECT_EQ(QByteArray("{\"p\":\"s3cret\"}"), found);
    // The same name again must replace the first value, not add a second.
    ASSERT_TRUE(store.Store(name, QByteArray("second")));
    ASSERT_TRUE(store.Lookup(name, found));
    EXPECT_EQ(QByteArray("second"), found);
    store.Remove(name);
    EXPECT_FALSE(store.Lookup(name, found));
}

TEST(SecretStore, WipeClearsTheBuffer)
{
    QByteArray bytes("password");
    WipeSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    QString text = QStringLiteral("password");
    // Qt strings share one buffer until one changes, so both start on the same memory.
    const QString copy = text;
    WipeSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(QStringLiteral("password"), copy) << "a shared copy is left alone";
}
