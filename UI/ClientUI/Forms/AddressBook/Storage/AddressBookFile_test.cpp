/*
 * Checks that the address book survives the way from the model into an XML document, into a file
 * and back. The first tests use a small hand-built document and look at the file itself, including
 * what is left when reading or writing fails. The fixture's tests fill the model's books or take a
 * hand-written document, load it and compare texts, entry views or single properties. Where a test
 * clears the model, it puts the standard books back before loading, because stored built-in books
 * are read into those already there.
 */
#include "AddressBookFile.h"

#include "AddressBookPropertyName.h"
#include "testing/AddressBookTestSupport.h"
#include "QtTestApplication.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// and an empty one compare as different. The failing cases below rely on this.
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

// The text of p0 has a letter outside ASCII and the characters &, < and >, so encoding and
// escaping both show in the bytes; p1 is empty to show the self-closing form. A new document is
// built at each call, since copies of a QDomDocument share their contents and could not serve as
// an independent expected value.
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
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);

    ASSERT_TRUE(SaveDocument(SmallBook(), path));
    // The ü becomes the two bytes C3 BC, & and < are escaped, and > stays as it is. No declaration
    // comes before the root, and the text ends with a line break.
    const QByteArray expected = "<AddressBook title=\"Address Book\">\n"
                                "  <Vocabluary>\n"
                                "    <p0>J\xc3\xbcrgen &amp; Co &lt;1></p0>\n"
                                "    <p1/>\n"
                                "  </Vocabluary>\n"
                                "  <Book title=\"Local Address Book\"/>\n"
                                "</AddressBook>\n";
    EXPECT_EQ(FileBytes(path), expected);
    // Hidden files are listed too, so a temporary file left beside the replaced one would show up
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"address_book.xml"});
    // For the user alone, though the file it replaced was readable by all.
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QDomDocument read;
    ASSERT_TRUE(LoadDocument(read, path));
    // Compared as indented text, since == on QDomDocument asks whether both are the same node, not
    // whether their contents match.
    EXPECT_EQ(read.toString(2), SmallBook().toString(2));
    EXPECT_EQ(read.documentElement().firstChildElement("Vocabluary").firstChildElement("p0").text(),
              QString::fromUtf8("Jürgen & Co <1>"));
}

TEST(TAddressBookFile, AFileThatCannotBeReadOrWrittenFailsAfterItsAttemptsAndIsLeftAsItWas)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-file-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    // Three ways to fail: no file at all, a Book element that is not closed before its parent, and
    // a file of zero bytes, which has no document element. The first has no contents, so nothing
    // is created for it.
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
        // Starts out filled, so the test can tell a load that failed without touching the document
        // from one that cleared it first or left a half-parsed result.
        QDomDocument document = SmallBook();
        EXPECT_FALSE(LoadDocument(document, path));
        EXPECT_EQ(document.toString(2), SmallBook().toString(2)); // untouched
        // In the missing case both sides are the marker of FileBytes, which shows that the failed
        // load did not create the file.
        EXPECT_EQ(FileBytes(path), c.contents.value_or("<missing>"));
    }

    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(SaveDocument(SmallBook(), folder.filePath("no such folder/address_book.xml")));
    EXPECT_FALSE(QFile::exists(folder.filePath("no such folder")));
}
} // namespace

namespace
{
class TAddressBookDocumentTest : public TAddressBookModelTest
{
protected:
    TGenericAddressBook* Directory() { return FindBuiltIn(QStringLiteral("QV Directory")); }
};

TEST_F(TAddressBookDocumentTest, ABookIsWrittenWithItsVocabularyAndReadBackTheSame)
{
    // The same user goes into two books. In the expected text the directory's entry with id 4
    // carries the name in p0 and p1, while the one in the local book is a bare id without
    // children.
    const TQVEntity user = ClientIdToEntity(TClientId{4, 0});
    TAddressBookEntry* directoryUser = Directory()->AddSystemEntry(user, false);
    directoryUser->SetPropertyText("FullName", "Bob Hill");
    TAddressBookEntry* contact = Local().AppendEntry(Local().NewEntry());
    contact->SetPropertyText("FullName", "Ann Marie Lee");
    contact->SetPropertyText("Company Name", "Kovrin");
    Local().AppendEntry(Local().NewEntry()); // empty: not written
    Local().AddSystemEntry(user, true);
    TGenericAddressBook* friends = Root().AddSubBook();
    friends->SetCaption("Friends");
    TGenericAddressBook* school = friends->AddSubBook();
    school->SetCaption("School");
    school->AppendEntry(school->NewEntry())->SetPropertyText("FullName", "Cy");

    QDomDocument document;
    document.appendChild(document.createElement("AddressBook"));
    SaveBookToDocument(Root(), document);
    const QString written = document.toString(2);
    // Codes follow the order in which the walk first meets a name. The directory comes first and
    // brings p0 to p12; Middle Name turns up with Ann Marie Lee in the local book and gets p13,
    // though it is written between p0 and p1 there. FullName has no code of its own because it is
    // stored in parts: Bob Hill gives First Name and Last Name, Cy just First Name.
    EXPECT_EQ(written, "<AddressBook title=\"Address Book\">\n"
                       "  <Vocabluary>\n"
                       "    <p0>First Name</p0>\n"
                       "    <p1>Last Name</p1>\n"
                       // every property the walk meets gets a code, written or not
                       "    <p2>Name Title</p2>\n"
                       "    <p3>Name Suffix</p3>\n"
                       "    <p4>Name Nick</p4>\n"
                       "    <p5>Company Name</p5>\n"
                       "    <p6>Business Phone</p6>\n"
                       "    <p7>Mobile Phone</p7>\n"
                       "    <p8>Home Phone</p8>\n"
                       "    <p9>SIP Address</p9>\n"
                       "    <p10>Fax Number</p10>\n"
                       "    <p11>Email 1</p11>\n"
                       "    <p12>Email 2</p12>\n"
                       "    <p13>Middle Name</p13>\n"
                       "  </Vocabluary>\n"
                       "  <Book title=\"Address Book\">\n"
                       "    <Book title=\"QV Directory\">\n"
                       "      <Entries>\n"
                       "        <Entry id=\"4\">\n"
                       "          <p0>Bob</p0>\n"
                       "          <p1>Hill</p1>\n"
                       "        </Entry>\n"
                       "      </Entries>\n"
                       "    </Book>\n"
                       "    <Book title=\"Local Address Book\">\n"
                       "      <Entries>\n"
                       "        <Entry>\n"
                       "          <p0>Ann</p0>\n"
                       "          <p13>Marie</p13>\n"
                       "          <p1>Lee</p1>\n"
                       "          <p5>Kovrin</p5>\n"
                       "        </Entry>\n"
                       "        <Entry id=\"4\"/>\n"
                       "      </Entries>\n"
                       "    </Book>\n"
                       "    <Book title=\"Friends\">\n"
                       "      <Book title=\"School\">\n"
                       "        <Entries>\n"
                       "          <Entry>\n"
                       "            <p0>Cy</p0>\n"
                       "          </Entry>\n"
                       "        </Entries>\n"
                       "      </Book>\n"
                       "    </Book>\n"
                       "  </Book>\n"
                       "</AddressBook>\n");
    // Writing into a document already counts as a save, so the modified mark is off although no
    // file was written.
    EXPECT_FALSE(Root().IsModified());

    // The same order as in a program load: clear, standard books, then the document. The load must
    // not leave the book modified, or the next save would write it without a change.
    Root().Clear();
    EnsureStandardBooks();
    LoadBookFromDocument(Root(), document);
    EXPECT_FALSE(Root().IsModified());
    EXPECT_EQ(Local().GetEntryCount(), 2); // the empty contact is gone
    QDomDocument again;
    again.appendChild(again.createElement("AddressBook"));
    SaveBookToDocument(Root(), again);
    EXPECT_EQ(again.toString(2), written);

    // An empty document reads as nothing.
    LoadBookFromDocument(Root(), QDomDocument());
    EXPECT_EQ(Local().GetEntryCount(), 2);
}
} // namespace

namespace
{
// What a reader sees of an entry: every standard property's text, the
// phones' country and area, the name's parts.
QStringList EntryView(const TAddressBookEntry& entry)
{
    QStringList view;
    for (int index = 0; index < StdPropCount(); ++index)
        view.push_back(entry.GetPropertyText(StdPropName(index)));
    const IAB_PropertyComposite& properties = entry.GetProperties();
    for (int index = 0; index < properties.GetCount(); ++index)
        if (const auto* phone = dynamic_cast<const TAB_PropertyPhone*>(properties.GetItem(index)))
            view << phone->GetCountry() << phone->GetArea();
    if (const auto* name = properties.FindByClass<TAB_PropertyName>())
        view << name->GetTitle() << name->GetSuffix() << name->GetNick();
    return view;
}

TEST_F(TAddressBookDocumentTest, FiveHundredEntriesWithEveryPropertyKindSurviveTheFile)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-file-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("address_book.xml");
    std::vector<QStringList> views;
    for (int i = 0; i < 500; ++i)
    {
        TAddressBookEntry* entry = Local().AppendEntry(Local().NewEntry());
        const QString n = QString::number(i);
        entry->SetPropertyText("FullName", QStringLiteral("First%1 Mid%1 Last%1 & <Co>").arg(n));
        for (const char* text : {"Company Name", "SIP Address", "Email 1", "Email 2"})
            entry->SetPropertyText(text, QString::fromUtf8("%1 \u00e4 %2").arg(QLatin1String(text), n));
        IAB_PropertyComposite& properties = entry->GetProperties();
        int phones = 0;
        for (int index = 0; index < properties.GetCount(); ++index)
            if (auto* phone = dynamic_cast<TAB_PropertyPhone*>(properties.GetItem(index)))
            {
                ++phones;
                // The digits name both phone and entry: phone 2 of entry 7 gets 27. The country is
                // empty for multiples of three and the area for even numbers, so entries 0 to 3
                // already cover neither, both, country alone and area alone.
                phone->SetText(QStringLiteral("%1%2").arg(phones).arg(i));
                phone->SetCountry(i % 3 == 0 ? QString() : QStringLiteral("4%1").arg(phones));
                phone->SetArea(i % 2 == 0 ? QString() : QStringLiteral("30%1").arg(i));
            }
        // Guards the loop above: if it found no phones it would set nothing, and the comparison at
        // the end would pass without testing them.
        ASSERT_EQ(phones, 4);
        if (auto* name = properties.FindByClass<TAB_PropertyName>(); name && i % 5 == 0)
        {
            name->SetTitle("Dr.");
            name->SetSuffix("Jr.");
            name->SetNick(QStringLiteral("Nick%1").arg(n));
        }
        views.push_back(EntryView(*entry));
    }

    QDomDocument document;
    document.appendChild(document.createElement("AddressBook"));
    SaveBookToDocument(Root(), document);
    ASSERT_TRUE(SaveDocument(document, path));

    Root().Clear();
    EnsureStandardBooks();
    QDomDocument read;
    ASSERT_TRUE(LoadDocument(read, path));
    LoadBookFromDocument(Root(), read);
    ASSERT_EQ(Local().GetEntryCount(), 500);
    std::vector<QStringList> readViews;
    for (int i = 0; i < Local().GetEntryCount(); ++i)
        readViews.push_back(EntryView(*Local().GetEntry(i)));
    // Positions may differ after the load, so both lists are put into the same order first. Equal
    // lists then mean the same entries, wherever the book keeps them.
    std::sort(views.begin(), views.end());
    std::sort(readViews.begin(), readViews.end()); // the book sorts its entries
    EXPECT_EQ(readViews, views);
    EXPECT_EQ(readViews.front().size(), views.front().size());
}
} // namespace

namespace
{
TEST_F(TAddressBookDocumentTest, AHandWrittenFileWithGapsAndUnknownCodesLoadsWhatItNames)
{
    // The codes begin at p3, so p0 to p2 have no name. Texts under p0 and p99 are expected to be
    // skipped, as is the element Other. First Name is p4 here and p0 in the saved text above: the
    // file's own vocabulary decides what a code means.
    const char* text = R"(<AddressBook title="Address Book">
  <Vocabluary>
    <p3>Company Name</p3>
    <p4>First Name</p4>
    <p5>Last Name</p5>
  </Vocabluary>
  <Book title="Address Book">
    <Book title="Local Address Book">
      <Entries>
        <Entry>
          <p4>Ann</p4>
          <p5>Lee</p5>
          <p3>Kovrin</p3>
          <p99>matches nothing</p99>
          <p0>an empty name</p0>
        </Entry>
        <Other/>
      </Entries>
    </Book>
    <Book title="Work"/>
  </Book>
</AddressBook>
)";
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QByteArray(text)));
    const int books = Root().GetBookCount();
    LoadBookFromDocument(Root(), document);
    ASSERT_EQ(Local().GetEntryCount(), 1);
    const TAddressBookEntry& entry = *Local().GetEntry(0);
    EXPECT_EQ(entry.GetPropertyText("First Name"), "Ann");
    EXPECT_EQ(entry.GetPropertyText("Last Name"), "Lee");
    EXPECT_EQ(entry.GetPropertyText("Company Name"), "Kovrin");
    // Local Address Book is read into the existing book of that title, so Work is the one new book
    // and comes last.
    ASSERT_EQ(Root().GetBookCount(), books + 1);
    EXPECT_EQ(Root().GetBook(Root().GetBookCount() - 1)->GetDisplayName(), "Work");
}
} // namespace
