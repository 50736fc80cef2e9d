#include "AddressBookFile.h"

#include "AddressBook.h"
#include "AssertionFailed.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>

#include <chrono>
#include <thread>

namespace
{
constexpr const char* Module = "AddressBookPersistency";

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

std::unique_ptr<TAB_Vocabluary_XML> CollectVocabulary(TGenericAddressBook& book, const QDomElement& vocabularyElement)
{
    std::unique_ptr<TAB_Vocabluary_XML> vocabulary = NewFileVocabulary();
    TAB_VocabluaryCollector collector(*vocabulary);
    book.SaveToXML(collector);
    WriteVocabulary(*vocabulary, vocabularyElement);
    return vocabulary;
}

void WriteBookElement(TGenericAddressBook& book, const QDomElement& element, const IAB_Vocabluary& vocabulary)
{
    TAB_SaveContext_XML context(element, vocabulary);
    context.WriteAttribute(QStringLiteral("title"), book.StoredName());
    SaveItem(&book, context.AddChild(QStringLiteral("Book")));
}

void LoadBook(TAddressBookItem* book, std::unique_ptr<IAB_LoadContext> context)
{
    if (!context)
        return;
    QV_ASSERT(book != nullptr, Module);
    book->LoadFromXML(*context);
}

void SaveItem(TAddressBookItem* item, std::unique_ptr<IAB_SaveContext> context)
{
    if (!context)
        return;
    QV_ASSERT(item != nullptr, Module);
    item->SaveToXML(*context);
}

void SaveBookToDocument(TGenericAddressBook& book, QDomDocument& document)
{
    QDomElement root = document.documentElement();
    QV_ASSERT(!root.isNull(), Module);
    QDomElement vocabularyElement = document.createElement(QStringLiteral("Vocabluary"));
    root.appendChild(vocabularyElement);
    const std::unique_ptr<TAB_Vocabluary_XML> vocabulary = CollectVocabulary(book, vocabularyElement);
    WriteBookElement(book, root, *vocabulary);
}

void LoadBookFromDocument(TGenericAddressBook& book, const QDomDocument& document)
{
    if (!document.hasChildNodes())
        return;
    const QDomElement root = document.firstChild().toElement();
    const std::unique_ptr<TAB_Vocabluary_XML> vocabulary = NewFileVocabulary();
    ReadVocabulary(*vocabulary, root.firstChildElement(QStringLiteral("Vocabluary")));
    LoadBook(&book, std::make_unique<TAB_LoadContext_XML>(root.firstChildElement(QStringLiteral("Book")), *vocabulary));
}
