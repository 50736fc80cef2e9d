#pragma once

// Where the log-on keeps its secrets (the remembered password and the
// relaunch hand-over record): the platform's secret store, never a file,
// the registry or a log. A secret is named by the registry key path the
// record belongs to. The program uses the Secret Service (libsecret);
// where none runs, IsAvailable is false, nothing is stored and every
// lookup finds nothing, and the features that need a secret say so.
// Tests install a fake (testing/SecretStoreFake.h).
//
// User-interface thread. Calls to the Secret Service block until it
// answers (it is local and quick).

#include <QByteArray>
#include <QString>

class QLineEdit;

class ISecretStore
{
public:
    // A secret service answers now.
    virtual bool IsAvailable() = 0;
    // Replaces the secret of that name; false when nothing was stored.
    virtual bool Store(const QString& name, const QByteArray& secret) = 0;
    // False when there is none or the store cannot be asked.
    virtual bool Lookup(const QString& name, QByteArray& secret) = 0;
    // Removes it; errors are ignored.
    virtual void Remove(const QString& name) = 0;

protected:
    ~ISecretStore() = default;
};

// The Secret Service of the user's session through libsecret. The items
// carry the schema "org.kovrin.QVUser.Record" and the attribute "record"
// (the name), and go into the default collection.
class TLibSecretStore final : public ISecretStore
{
public:
    bool IsAvailable() override;
    bool Store(const QString& name, const QByteArray& secret) override;
    bool Lookup(const QString& name, QByteArray& secret) override;
    void Remove(const QString& name) override;
};

// The installed store (the Secret Service unless one was set).
ISecretStore& SecretStore();
// Installs the store (null restores the Secret Service) and returns the
// previous one (null when it was the default).
ISecretStore* SetSecretStore(ISecretStore* store);

// Overwrites the bytes before the buffer is released, so a password does
// not linger in freed memory.
void WipeSecret(QByteArray& secret);
void WipeSecret(QString& secret);
// Empties a password field so its characters are overwritten, not just
// freed: the field's own buffer (shared with a copy taken first, which
// becomes its only owner once the field lets go) and its undo history,
// which holds one entry per typed character (a filler typed over it
// takes the same memory before the history is dropped again).
void WipeSecret(QLineEdit& edit);
