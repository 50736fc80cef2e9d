/*
 * Keeps each secret as a libsecret item found by its record name, chooses which store the program
 * uses, and overwrites secrets in memory. Each store method makes one blocking libsecret call,
 * reduces its outcome to a plain result and releases the error through Forget. SecretStore returns
 * what SetSecretStore installed, or else the built-in store.
 */
#include "SecretStore.h"

// Qt's "signals" keyword would rename a member of GLib's D-Bus records.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QLineEdit>

#include <algorithm>
#include <cstring>

namespace
{
const SecretSchema* RecordSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "org.kovrin.QVUser.Record";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0].name = "record";
        value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return value; // attributes[1] stays zero: the end of the list
    }();
    return &schema;
}

// A name no record uses: looking it up tells whether a service answers.
const char* const ProbeName = "(availability probe)";

// Takes the pointer by reference to reset it, and accepts null, so callers need not test for an
// error first.
void Forget(GError*& error)
{
    if (error != nullptr)
        g_error_free(error);
    error = nullptr;
}

TLibSecretStore GSecretService;
ISecretStore* GInstalled = nullptr;
} // namespace

bool TLibSecretStore::IsAvailable()
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(RecordSchema(), nullptr, &error, "record", ProbeName, nullptr);
    if (found != nullptr)
        secret_password_free(found);
    // A missing item is not an error to libsecret: null with no error still means that a service
    // answered.
    const bool available = error == nullptr;
    Forget(error);
    return available;
}

bool TLibSecretStore::Store(const QString& name, const QByteArray& secret)
{
    // The Secret Service keeps text: the record is UTF-8 already.
    QByteArray text = secret;
    const QByteArray key = name.toUtf8();
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(RecordSchema(), SECRET_COLLECTION_DEFAULT, "QVOR User log-on record",
                                   text.constData(), nullptr, &error, "record", key.constData(), nullptr);
    WipeSecret(text);
    const bool done = stored && error == nullptr;
    Forget(error);
    return done;
}

bool TLibSecretStore::Lookup(const QString& name, QByteArray& secret)
{
    // Cleared first, so a failed lookup never leaves the caller with an old value.
    secret.clear();
    const QByteArray key = name.toUtf8();
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(RecordSchema(), nullptr, &error, "record", key.constData(), nullptr);
    Forget(error);
    // An error and a missing item both arrive here as null, and the caller cannot tell them apart.
    if (found == nullptr)
        return false;
    secret = QByteArray(found);
    secret_password_free(found); // clears the memory too
    return true;
}

void TLibSecretStore::Remove(const QString& name)
{
    const QByteArray key = name.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(RecordSchema(), nullptr, &error, "record", key.constData(), nullptr);
    Forget(error);
}

ISecretStore& SecretStore()
{
    return GInstalled != nullptr ? *GInstalled : GSecretService;
}

ISecretStore* SetSecretStore(ISecretStore* store)
{
    ISecretStore* previous = GInstalled;
    // Only the pointer is kept: the caller owns the store and must keep it alive until another is
    // set.
    GInstalled = store;
    return previous;
}

void WipeSecret(QByteArray& secret)
{
    if (!secret.isEmpty())
    {
        // detach() first: a shared buffer belongs to other copies too.
        secret.detach();
        // Volatile keeps the compiler from dropping writes to a buffer that is about to be
        // released.
        volatile char* bytes = secret.data();
        for (qsizetype i = 0; i < secret.size(); ++i)
            bytes[i] = 0;
    }
    secret.clear();
}

void WipeSecret(QString& secret)
{
    if (!secret.isEmpty())
    {
        secret.detach();
        volatile char16_t* chars = reinterpret_cast<char16_t*>(secret.data());
        for (qsizetype i = 0; i < secret.size(); ++i)
            chars[i] = 0;
    }
    secret.clear();
}

void WipeSecret(QLineEdit& edit)
{
    QString text = edit.text();
    // Taken before the field is emptied, as it sets the filler's length: 8 characters give 64, 20
    // give 80.
    const qsizetype typed = text.size();
    edit.setText(QString());
    if (typed > 0)
    {
        // Corrections leave more history entries than characters: the
        // filler is generous.
        edit.insert(QString(std::max<qsizetype>(4 * typed, 64), QLatin1Char('*')));
        edit.setText(QString());
    }
    WipeSecret(text);
}
