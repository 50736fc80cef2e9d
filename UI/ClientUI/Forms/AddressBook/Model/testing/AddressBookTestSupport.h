#pragma once

// What the address-book tests share: an in-memory document to write into
// and read from through the XML contexts (element names as they are), and
// a fixture with the property classes registered and the root made.

#include "AddressBook.h"
#include "AddressBookContexts.h"
#include "AddressBookProperties.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <ostream>

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A document whose root element is "Doc"; contexts over it translate no
// name.
class TAddressBookTestDocument
{
public:
    TAddressBookTestDocument()
    {
        Root = Document.createElement(QStringLiteral("Doc"));
        Document.appendChild(Root);
    }
    // A save context on the root element.
    std::unique_ptr<TAB_SaveContext_XML> Save() { return std::make_unique<TAB_SaveContext_XML>(Root, Vocabulary); }
    TAB_LoadContext_XML Load(const QDomNode& node) { return TAB_LoadContext_XML(node, Vocabulary); }
    // An element with text, appended to the parent.
    QDomElement Add(QDomElement parent, const QString& name, const QString& text = QString())
    {
        QDomElement element = Document.createElement(name);
        if (!text.isEmpty())
            element.appendChild(Document.createTextNode(text));
        parent.appendChild(element);
        return element;
    }
    QString Text() const { return Document.toString(-1); }

    QDomDocument Document;
    QDomElement Root;
    TAB_VocabluaryNoTranslation Vocabulary;
};

class TAddressBookModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        InitPropertyClasses();
        InitAddressBookRoot();
    }
    void TearDown() override
    {
        FreeAddressBookRoot();
        FreePropertyClasses();
        SingletonRegistryFinalize();
    }
    TAddressBook& Root() { return AddressBook::Instance(); }
    TGenericAddressBook& Local() { return *FindBuiltIn(QStringLiteral("Local Address Book")); }
    TGenericAddressBook* FindBuiltIn(const QString& storedName)
    {
        for (int i = 0; i < Root().GetBookCount(); ++i)
            if (Root().GetBook(i)->StoredName() == storedName)
                return Root().GetBook(i);
        return nullptr;
    }
};
