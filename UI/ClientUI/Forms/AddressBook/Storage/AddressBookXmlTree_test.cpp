/*
 * Checks that the stream-read tree behaves as QDomDocument does on the same bytes. A shared table
 * of texts, well-formed and not, goes through both parsers, and the results are compared as
 * written text, as a walk through the load contexts and as a filled book. Further tests load and
 * save through a real file, try nesting at the limit and one beyond it, and check that a refused
 * load leaves the caller's tree alone. The last one checks that a cleared tree or a failed parse
 * holds no memory and that the tree can be used again.
 */
#include "AddressBookXmlTree.h"

#include "AddressBookFile.h"
#include "testing/AddressBookTestSupport.h"

#include <QBuffer>
#include <QDomDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

// The tree must read every file as the DOM the load thread used before:
// each case is parsed both ways and everything the load and the
// write-back see is compared.
namespace
{
// Writes the little-endian mark and then the string's units as they lie in memory, so the two
// agree only on a little-endian machine. Each unit takes two bytes, hence the doubled size.
QByteArray Utf16WithMark(const QString& text)
{
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// Leaves AddressBook, two Book elements and Entries open for BookEnd to close. Used without
// BookEnd it makes a text that is cut short.
const QByteArray BookStart = "<AddressBook title=\"Address Book\"><Vocabluary><p0>First Name</p0><p1>Last Name</p1>"
                             "<p2>Mobile Phone</p2><p3>Company Name</p3><p4>Title</p4></Vocabluary>"
                             "<Book title=\"Address Book\"><Book title=\"Local Address Book\"><Entries>";
const QByteArray BookEnd = "</Entries></Book></Book></AddressBook>";

QByteArray Book(const QByteArray& entries)
{
    return BookStart + entries + BookEnd;
}

struct TTreeCase
{
    const char* What;
    QByteArray Text;
};

// No expected result is given here: the DOM's answer for the same bytes is the measure, and What
// only names the case in a failure message. A new case therefore needs just a label and a text.
const TTreeCase Cases[] = {
    {"a book as the program writes it", Book("<Entry><p0>Ann</p0><p1>Lee</p1><p2 C=\"49\" A=\"30\">555</p2></Entry>"
                                             "<Entry id=\"1001\"/><Entry group_id=\"3\"/><Entry speed_dial=\"7\"/>")},
    {"indented, with a declaration",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AddressBook title=\"A\">\n  <Vocabluary>\n    <p0>First Name</p0>\n"
     "  </Vocabluary>\n  <Book title=\"Address Book\">\n    <Book title=\"Local Address Book\">\n      <Entries>\n"
     "        <Entry>\n          <p0> Ann </p0>\n        </Entry>\n      </Entries>\n    </Book>\n  </Book>\n"
     "</AddressBook>\n"},
    {"a standalone declaration in another encoding",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>" + Book("<Entry><p0>J\xfcrgen</p0></Entry>")},
    {"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + Book("<Entry><p0>J\xc3\xbcrgen</p0></Entry>")},
    {"UTF-16 with a byte-order mark", Utf16WithMark(QString::fromUtf8(Book("<Entry><p0>\xe2\x82\xac</p0></Entry>")))},
    {"text beside elements", Book("<Entry><p0>Ann<p4>Dr</p4> Marie</p0>tail</Entry>")},
    {"CDATA sections", Book("<Entry><p0><![CDATA[a<b & ]]>c]]&gt;<![CDATA[   ]]></p0></Entry>")},
    {"comments and instructions everywhere",
     "<!--before--><?tool run?>" + Book("<!--in entries--><Entry><?Entry x?><p0>Ann<!--c-->Lee</p0></Entry>") +
         "<!--after--><?after a?>"},
    {"a document type with entities",
     "<!DOCTYPE AddressBook [<!ENTITY co \"Company &amp; Co\"><!ENTITY ext SYSTEM \"ext.xml\">"
     "<!ATTLIST Entry kind CDATA \"plain\">]>" +
         Book("<Entry><p3>&co;</p3><p0>&#x41;&#66;&lt;&gt;&quot;&apos;</p0></Entry>")},
    {"an unresolved external entity",
     "<!DOCTYPE AddressBook SYSTEM \"ab.dtd\">" + Book("<Entry><p0>a&ext;b</p0></Entry>")},
    {"escapes in attributes and texts",
     Book("<Entry><p2 C=\"a&quot;b&#10;c&#9;d&#13;\" A=\"&lt;&amp;\">x&#13;y]]&gt;</p2><p0>\r\nline\r</p0></Entry>")},
    {"names with prefixes, never declared", Book("<Entry xmlns:q=\"urn:q\" q:id=\"5\"><q:p0>Ann</q:p0></Entry>")},
    {"empty elements and white space only", Book("<Entry><p0></p0><p1>   </p1><p2/></Entry><Entry> </Entry>")},
    {"blanks that are no XML white space", Book("<Entry><p0>&#160;</p0><p1>\xe2\x80\x83\n</p1><p3>&#x85;</p3></Entry>")},
    {"unknown elements and codes", Book("<Entry><p99>x</p99><zz>y</zz><p>z</p><Entry><p0>inner</p0></Entry></Entry>")},
    {"a root that is no address book", "<Other><Vocabluary/><Book title=\"x\"/></Other>"},
    {"no vocabulary and no book", "<AddressBook/>"},
    {"not well-formed: tags crossed", Book("<Entry><p0>a</p1></Entry>")},
    {"not well-formed: two roots", Book("") + "<AddressBook/>"},
    {"not well-formed: text after the root", Book("") + "tail"},
    {"not well-formed: cut short", BookStart + "<Entry><p0>An"},
    {"not well-formed: an undeclared entity", Book("<Entry><p0>&nope;</p0></Entry>")},
    {"not well-formed: an attribute twice", Book("<Entry id=\"1\" id=\"2\"/>")},
    {"not well-formed: two document types", "<!DOCTYPE a><!DOCTYPE b><AddressBook/>"},
    {"not well-formed: a declaration not first", " <?xml version=\"1.0\"?><AddressBook/>"},
    {"empty", ""},
    {"only a declaration", "<?xml version=\"1.0\"?>"},
    {"not XML", "old contents"},
};

// Everything a reader can ask of a context, and of its children in turn.
void Describe(IAB_LoadContext& context, QString& out, int depth)
{
    // Two blanks for each level, so a context at depth 2 starts after four. Differences in nesting
    // show up in the compared text as well as differences in content.
    out += QString(depth * 2, u' ') + context.GetName() + u'=' + context.GetValue();
    // Asking HasAttribute first keeps an empty attribute, written as "title=", apart from a
    // missing one, which writes nothing.
    for (const char* attribute : {"title", "id", "group_id", "speed_dial", "C", "A", "kind", "q:id", "xmlns:q"})
        if (context.HasAttribute(QString::fromLatin1(attribute)))
            out += u' ' + QString::fromLatin1(attribute) + u'=' + context.ReadAttribute(QString::fromLatin1(attribute));
    // The list mixes decoded names, raw tags and the empty name, so that lookups which succeed and
    // lookups which fail are both compared.
    for (const char* child : {"First Name", "Last Name", "Entry", "p0", "zz", ""})
        if (std::unique_ptr<IAB_LoadContext> found = context.FindChild(QString::fromLatin1(child)))
            out += QLatin1String(" [") + QString::fromLatin1(child) + QLatin1String("]=") + found->GetValue();
    if (std::unique_ptr<IAB_LoadContext> parent = context.Parent())
        out += QLatin1String(" ^") + parent->GetName();
    out += u'\n';
    // The walk takes in text and comment nodes too, so a node that only one of the two trees has
    // changes the result.
    for (std::unique_ptr<IAB_LoadContext> child = context.FirstChild(); child; child = context.NextChild())
        Describe(*child, out, depth + 1);
}

class TAddressBookXmlTreeTest : public TAddressBookModelTest
{
protected:
    // The book written as the save thread writes it.
    static QString BookText(TGenericAddressBook& book)
    {
        // Two books are compared by the text they would be saved as, which spares the tests a
        // comparison field by field.
        QDomDocument document;
        document.appendChild(document.createElement(QStringLiteral("AddressBook")));
        SaveBookToDocument(book, document);
        return DocumentText(document, 2);
    }
};

TEST_F(TAddressBookXmlTreeTest, ReadsEveryFileAsTheDocumentObjectModelReadsIt)
{
    for (const TTreeCase& c : Cases)
    {
        SCOPED_TRACE(c.What);
        // QBuffer needs an array it may change, and the table is const. Both buffers share this
        // copy, but each has its own read position.
        QByteArray bytes = c.Text;
        QBuffer domInput(&bytes);
        domInput.open(QIODevice::ReadOnly);
        QDomDocument dom;
        const bool domRead = dom.setContent(&domInput);
        QBuffer treeInput(&bytes);
        treeInput.open(QIODevice::ReadOnly);
        TAB_XmlTree tree;
        // Both must accept the text or both refuse it. A mismatch ends the whole test, since the
        // comparisons below would mean nothing.
        ASSERT_EQ(tree.Parse(treeInput), domRead);
        if (!domRead)
        {
            // A refused text must leave no nodes, not even those made before the error was met.
            EXPECT_EQ(tree.Document(), TAB_XmlTree::NoNode);
            EXPECT_EQ(DocumentText(tree, 2), QString());
            continue;
        }

        // The write-back after the load, and the text on one line.
        EXPECT_EQ(DocumentText(tree, 2), DocumentText(dom, 2));
        // An indent of -1 adds no line breaks or blanks, so white space that belongs to the
        // content is not hidden by the layout.
        EXPECT_EQ(DocumentText(tree, -1), DocumentText(dom, -1));
        EXPECT_EQ(tree.Name(tree.DocumentElement()), dom.documentElement().tagName());

        // The walk through the load contexts, names decoded by the file's
        // vocabulary, from the document element and from the document.
        const auto domVocabulary = NewFileVocabulary();
        ReadVocabulary(*domVocabulary, dom.documentElement().firstChildElement(QStringLiteral("Vocabluary")));
        const auto treeVocabulary = NewFileVocabulary();
        ReadVocabulary(*treeVocabulary, tree,
                       tree.FirstChildElement(tree.DocumentElement(), QStringLiteral("Vocabluary")));
        // Compared before the walks, because these decode their names with it: a difference here
        // explains any that follow.
        EXPECT_EQ(treeVocabulary->Names(), domVocabulary->Names());
        QString domWalk, treeWalk;
        TAB_LoadContext_XML domRoot(dom.documentElement(), *domVocabulary);
        TAB_LoadContext_Tree treeRoot(tree, tree.DocumentElement(), *treeVocabulary);
        Describe(domRoot, domWalk, 0);
        Describe(treeRoot, treeWalk, 0);
        // The second walk starts at the document node, which is no element, and so also covers
        // comments and instructions outside the root. It adds to the same strings, and one
        // comparison covers both walks.
        TAB_LoadContext_XML domDocument(dom, *domVocabulary);
        TAB_LoadContext_Tree treeDocument(tree, tree.Document(), *treeVocabulary);
        Describe(domDocument, domWalk, 0);
        Describe(treeDocument, treeWalk, 0);
        EXPECT_EQ(treeWalk, domWalk);

        // The book filled from each, as the load thread fills it.
        TAddressBook fromDom(nullptr), fromTree(nullptr);
        // A root without a Book child gives a null DOM element here, so the case of an empty
        // AddressBook compares two books loaded from nothing.
        LoadBook(&fromDom, std::make_unique<TAB_LoadContext_XML>(
                               dom.documentElement().firstChildElement(QStringLiteral("Book")), *domVocabulary));
        LoadBookFromTree(fromTree, tree);
        EXPECT_EQ(BookText(fromTree), BookText(fromDom));
    }
}

TEST_F(TAddressBookXmlTreeTest, ANodeThatIsNotThereReadsAsAnEmptyElement)
{
    // This tree has never parsed anything and has no nodes at all, so an accessor that used NoNode
    // as an index would read outside an empty array.
    TAB_XmlTree tree;
    const TAB_VocabluaryNoTranslation asTheyAre;
    TAB_LoadContext_Tree none(tree, TAB_XmlTree::NoNode, asTheyAre);
    EXPECT_EQ(none.GetName(), QString());
    EXPECT_EQ(none.GetValue(), QString());
    EXPECT_FALSE(none.HasAttribute(QStringLiteral("title")));
    EXPECT_EQ(none.ReadAttribute(QStringLiteral("title")), QString());
    EXPECT_EQ(none.FindChild(QStringLiteral("Book")), nullptr);
    EXPECT_EQ(none.FirstChild(), nullptr);
    EXPECT_EQ(none.Parent(), nullptr);
}

TEST_F(TAddressBookXmlTreeTest, AFileIsLoadedAndWrittenBackAsTheDocumentObjectModelDid)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-tree-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("address_book.xml");
    // The write-back goes to the file in pieces: a book far larger than
    // one, its names beyond the basic plane (two UTF-16 units each).
    QByteArray entries;
    // An entry takes 46 to 54 bytes, depending on the digits of i, which makes about a megabyte in
    // all. The four bytes before the number are one character that becomes a surrogate pair in
    // UTF-16, so a piece that ends between its two units would show in the result.
    for (int i = 0; i < 20000; ++i)
        entries += "<Entry><p0>J\xc3\xbcrgen \xf0\x9f\x98\x80 " + QByteArray::number(i) + "</p0><!--" +
                   QByteArray::number(i) + "--></Entry>";
    // The shared table is const and of fixed size, so it is copied to take the large book for this
    // test alone.
    std::vector<TTreeCase> cases(std::begin(Cases), std::end(Cases));
    cases.push_back({"a large book", Book(entries)});
    for (const TTreeCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Text);
        file.close();
        QDomDocument dom;
        TAB_XmlTree tree;
        // A failed load is tried again: only well-formed files are read here.
        if (!QDomDocument().setContent(c.Text))
            continue;
        // Both loads must come before the save, which overwrites the file they read.
        ASSERT_TRUE(LoadDocument(dom, path));
        ASSERT_TRUE(LoadDocument(tree, path));
        ASSERT_TRUE(SaveDocument(tree, path));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The DOM still holds the original content, so its text is what the file should now
        // contain. The bytes are expected in UTF-8 even for the cases that came in another
        // encoding.
        EXPECT_EQ(written.readAll(), DocumentText(dom, 2).toUtf8());
    }
}

// Nested("<a>", "</a>", 2) gives <a><a></a></a>. The opening tags all come first, so the elements
// lie inside each other and not side by side.
QByteArray Nested(const QByteArray& open, const QByteArray& close, int times)
{
    QByteArray text;
    for (int i = 0; i < times; ++i)
        text += open;
    for (int i = 0; i < times; ++i)
        text += close;
    return text;
}

// The tree checks the nesting while it is built; the DOM's load checked it
// first with a reader of its own that processes namespaces. Both refuse
// the same files.
TEST_F(TAddressBookXmlTreeTest, TheNestingLimitRefusesTheFilesTheDocumentObjectModelRefused)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-tree-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("address_book.xml");
    const int books = AddressBookMaxBookNesting;
    // The root takes one level itself: were the limit 10, nine elements below it would be the most
    // allowed. The books need no such correction, as the root is not named Book.
    const int elements = AddressBookMaxElementDepth - 1; // below the root
    // Read is what both loads must answer. The cases come in pairs around each limit, then turn to
    // prefixes, a default namespace and a document type, which the tree's own count leaves
    // undecided. Both cases with an undeclared prefix expect the file to be read, although the
    // nesting behind the prefix goes past the limit.
    const struct
    {
        const char* What;
        QByteArray Text;
        bool Read;
    } cases[] = {
        {"books as deep as allowed", "<AddressBook>" + Nested("<Book>", "</Book>", books) + "</AddressBook>", true},
        {"one book deeper", "<AddressBook>" + Nested("<Book>", "</Book>", books + 1) + "</AddressBook>", false},
        {"elements as deep as allowed", "<AddressBook>" + Nested("<a>", "</a>", elements) + "</AddressBook>", true},
        {"one element deeper", "<AddressBook>" + Nested("<a>", "</a>", elements + 1) + "</AddressBook>", false},
        {"prefixed books, the prefix declared",
         "<AddressBook xmlns:x=\"urn:x\">" + Nested("<x:Book>", "</x:Book>", books + 1) + "</AddressBook>", false},
        {"prefixed books, the prefix never declared",
         "<AddressBook>" + Nested("<x:Book>", "</x:Book>", books + 1) + "</AddressBook>", true},
        {"an undeclared prefix before books too deep",
         "<AddressBook><y:z/>" + Nested("<Book>", "</Book>", books + 1) + "</AddressBook>", true},
        {"books too deep after a default namespace",
         "<AddressBook xmlns=\"urn:a\">" + Nested("<Book>", "</Book>", books + 1) + "</AddressBook>", false},
        {"books too deep after a document type",
         "<!DOCTYPE AddressBook>" "<AddressBook>" + Nested("<Book>", "</Book>", books + 1) + "</AddressBook>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Text);
        // Closed before the loads, which open the file by its path and would otherwise miss what
        // is still buffered.
        file.close();
        QDomDocument dom;
        TAB_XmlTree tree;
        // The two loads are checked separately, and a failure does not stop the loop, so one run
        // shows which side differs and in which cases.
        EXPECT_EQ(LoadDocument(dom, path), c.Read);
        EXPECT_EQ(LoadDocument(tree, path), c.Read);
        if (c.Read)
        {
            EXPECT_EQ(DocumentText(tree, 2), DocumentText(dom, 2));
        }
    }
}

TEST_F(TAddressBookXmlTreeTest, AFileTooDeepOrACancelledLoadIsRefusedAndTheTreeStaysAsItWas)
{
    QTemporaryDir folder(TestTempRoot() + "/ab-tree-XXXXXX");
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("address_book.xml");
    QByteArray deep;
    // Running up to and including the limit gives one Book more than is allowed, the smallest
    // excess that must be refused.
    for (int i = 0; i <= AddressBookMaxBookNesting; ++i)
        deep += "<Book>";
    for (int i = 0; i <= AddressBookMaxBookNesting; ++i)
        deep += "</Book>";
    // The second text is well-formed and within the limits, so only the callback's answer can make
    // its load fail.
    const struct
    {
        const char* What;
        QByteArray Text;
        bool Cancelled;
    } cases[] = {
        {"books nested too deep", "<AddressBook>" + deep + "</AddressBook>", false},
        {"the program ends", Book("<Entry><p0>Ann</p0></Entry>"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Text);
        file.close();
        TAB_XmlTree tree;
        // Gives the tree content that can be recognised, so that the last check can tell an
        // untouched tree from an emptied or refilled one.
        QByteArray previous = "<Kept/>";
        QBuffer input(&previous);
        input.open(QIODevice::ReadOnly);
        ASSERT_TRUE(tree.Parse(input));
        EXPECT_FALSE(LoadDocument(tree, path, [&c] { return c.Cancelled; }));
        // Parse empties the tree it is called on when it fails. For the nested books this can
        // therefore hold only if LoadDocument does not leave the caller's tree to such a parse.
        EXPECT_EQ(tree.Name(tree.DocumentElement()), QStringLiteral("Kept"));
    }
}
// The load thread frees the tree once the write-back is done; a parse that
// fails or is refused leaves nothing behind either. Each case starts from a
// tree holding a large book.
TEST_F(TAddressBookXmlTreeTest, AClearedTreeAndAFailedParseHoldNoMemory)
{
    QByteArray entries;
    for (int i = 0; i < 5000; ++i)
        entries += "<Entry><p0>Given" + QByteArray::number(i) + "</p0><p2 C=\"49\">" + QByteArray::number(i) +
                   "</p2><!--c--></Entry>";
    const QByteArray large = Book(entries);
    // BookStart already opens two elements named Book, which is all this limit allows. The three
    // that one case adds go past it at the first, while the depth of 64 is never reached.
    const TAB_XmlTree::TNestingLimit limit{64, QStringLiteral("Book"), 2};
    // The cases that cut the large book in half have thousands of entries in the arrays when the
    // parse stops, so there is memory to give back. Limited selects the overload that takes the
    // limit.
    const struct
    {
        const char* What;
        QByteArray Text; // parsed after the large book; empty: Clear instead
        bool Limited;
    } cases[] = {
        {"cleared", QByteArray(), false},
        {"a text cut short", large.left(large.size() / 2), false},
        {"a second root", large + "<AddressBook/>", false},
        {"books nested beyond the limit", large.left(large.size() / 2) + Nested("<Book>", "</Book>", 3), true},
        {"an undecided prefix", large.left(large.size() / 2) + "<x:Entry/>", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        TAB_XmlTree tree;
        QByteArray first = large;
        QBuffer firstInput(&first);
        firstInput.open(QIODevice::ReadOnly);
        ASSERT_TRUE(tree.Parse(firstInput));
        // Makes sure there is something to release: without it, the check for zero bytes could
        // pass on a tree that never held much.
        ASSERT_GT(tree.HeldBytes(), size_t(large.size()));
        if (c.Text.isEmpty())
            tree.Clear();
        else
        {
            QByteArray text = c.Text;
            QBuffer input(&text);
            input.open(QIODevice::ReadOnly);
            // Any refusal will do, whichever it is, since the matter here is what the tree holds
            // afterwards.
            if (c.Limited)
                EXPECT_NE(tree.Parse(input, limit), TAB_XmlTree::TParseResult::Parsed);
            else
                EXPECT_FALSE(tree.Parse(input));
        }
        EXPECT_EQ(tree.Document(), TAB_XmlTree::NoNode);
        // Emptying the vectors would not be enough, because they keep their capacity and HeldBytes
        // counts it. Only giving the arrays up brings this to zero.
        EXPECT_EQ(tree.HeldBytes(), 0u);
        // And it parses again.
        QByteArray again = Book("<Entry><p0>Ann</p0></Entry>");
        // The name table and the document node are gone as well, so this parse has to build both
        // anew on the same object.
        QBuffer againInput(&again);
        againInput.open(QIODevice::ReadOnly);
        ASSERT_TRUE(tree.Parse(againInput));
        EXPECT_EQ(tree.Name(tree.DocumentElement()), QStringLiteral("AddressBook"));
    }
}
} // namespace
