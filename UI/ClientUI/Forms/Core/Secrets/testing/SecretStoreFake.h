/*
 * Keeps secrets in a map that a test can read and fill directly. The scope object puts the fake in
 * place of the current store for its own lifetime and then puts the previous one back; it holds no
 * store itself, so the fake must outlive it.
 */
#pragma once

// For unit tests: a secret store in memory that can be made unavailable.
// Install it with TFakeSecretStoreScope. Header only.

#include "SecretStore.h"

#include <QMap>

class TFakeSecretStore final : public ISecretStore
{
public:
    bool IsAvailable() override { return Available; }
    bool Store(const QString& name, const QByteArray& secret) override
    {
        if (!Available)
            return false;
        Items.insert(name, secret);
        return true;
    }
    bool Lookup(const QString& name, QByteArray& secret) override
    {
        // Cleared before the checks, so a failed lookup leaves no earlier secret in the caller's
        // buffer.
        secret.clear();
        if (!Available || !Items.contains(name))
            return false;
        secret = Items.value(name);
        return true;
    }
    void Remove(const QString& name) override
    {
        if (Available)
            Items.remove(name);
    }

    bool Available = true;
    QMap<QString, QByteArray> Items;
};

class TFakeSecretStoreScope final
{
public:
    explicit TFakeSecretStoreScope(TFakeSecretStore& store) : FPrevious(SetSecretStore(&store)) {}
    ~TFakeSecretStoreScope() { SetSecretStore(FPrevious); }
    TFakeSecretStoreScope(const TFakeSecretStoreScope&) = delete;
    TFakeSecretStoreScope& operator=(const TFakeSecretStoreScope&) = delete;

private:
    ISecretStore* FPrevious;
};
