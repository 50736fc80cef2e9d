#include "AddressBookFile.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <thread>

namespace
{
bool TryLoad(QDomDocument& document, const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QDomDocument parsed;
    if (!parsed.setContent(bytes))
        return false;
    document = parsed;
    return true;
}

bool TrySave(const QByteArray& text, const QString& fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text) != text.size())
    {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

template <class TAttempt> bool Attempt(TAttempt attempt)
{
    for (int round = 0; round < AddressBookFileAttempts; ++round)
    {
        if (attempt())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(AddressBookFileRetryPauseMs));
    }
    return false;
}
} // namespace

bool LoadDocument(QDomDocument& document, const QString& fileName)
{
    return Attempt([&]() { return TryLoad(document, fileName); });
}

bool SaveDocument(const QDomDocument& document, const QString& fileName)
{
    // toString writes no declaration unless the document holds one.
    const QByteArray text = document.toString(2).toUtf8();
    return Attempt([&]() { return TrySave(text, fileName); });
}
