#include "AddressBookFile.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace
{
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QDomDocument SmallBook()
{
    QDomDocument document;
    QDomElement root = document.createElement("AddressBook");
    root.setAttribute("title", "Address Book");
    document.appendChild(root);
    QDomElement vocabulary = document.createElement("Vocabluary");
    root.appendChild(vocabulary);
    QDomElement p0 = document.createElement("p0");
    p0.appendChild(document.createTextNode(QString::fromUtf8("Jürgen & Co <1>")));
    vocabulary.appendChild(p0);
    vocabulary.appendChild(document.createElement("p1"));
    root.appendChild(document.createElement("Book")).toElement().setAttribute("title", "Local Address Book");
    return document;
}

TEST(TAddressBookFile, IsWrittenInUtf8WithTwoBlanksAndNoDeclarationAndReadBack)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-file-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("address_book.xml");
    PutFile(path, "old contents");

    ASSERT_TRUE(SaveDocument(SmallBook(), path));
    const QByteArray expected = "<AddressBook title=\"Address Book\">\n"
                                "  <Vocabluary>\n"
                                "    <p0>J\xc3\xbcrgen &amp; Co &lt;1></p0>\n"
                                "    <p1/>\n"
                                "  </Vocabluary>\n"
                                "  <Book title=\"Local Address Book\"/>\n"
                                "</AddressBook>\n";
    EXPECT_EQ(FileBytes(path), expected);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"address_book.xml"});

    QDomDocument read;
    ASSERT_TRUE(LoadDocument(read, path));
    EXPECT_EQ(read.toString(2), SmallBook().toString(2));
    EXPECT_EQ(read.documentElement().firstChildElement("Vocabluary").firstChildElement("p0").text(),
              QString::fromUtf8("Jürgen & Co <1>"));
}

TEST(TAddressBookFile, AFileThatCannotBeReadOrWrittenFailsAfterItsAttemptsAndIsLeftAsItWas)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-file-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        const char* what;
        QString name;
        std::optional<QByteArray> contents;
    } cases[] = {
        {"missing", "missing.xml", std::nullopt},
        {"not well-formed", "broken.xml", QByteArray("<AddressBook><Book></AddressBook>")},
        {"empty", "empty.xml", QByteArray()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(c.name);
        if (c.contents)
            PutFile(path, *c.contents);
        QDomDocument document = SmallBook();
        EXPECT_FALSE(LoadDocument(document, path));
        EXPECT_EQ(document.toString(2), SmallBook().toString(2)); // untouched
        EXPECT_EQ(FileBytes(path), c.contents.value_or("<missing>"));
    }

    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(SaveDocument(SmallBook(), folder.filePath("no such folder/address_book.xml")));
    EXPECT_FALSE(QFile::exists(folder.filePath("no such folder")));
}
} // namespace
