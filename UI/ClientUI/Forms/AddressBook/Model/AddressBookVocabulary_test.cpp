/*
 * Pins how element names of an address book file become short codes such as p0 and turn back into
 * names. A vocabulary collects names first, a new one taking the next index; WriteVocabulary then
 * puts them under a vocabulary element, and ReadVocabulary fills another vocabulary from it before
 * the contents are read. The save and load contexts are given a vocabulary and translate element
 * names through it, leaving texts alone, so writer and reader need the same names at the same
 * indexes. A collector used like a save context finds the names by a walk that writes nothing.
 */
#include "AddressBookContexts.h"
#include "testing/AddressBookTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace
{
// A vocabulary element with the given children, each name with its text.
QDomElement VocabularyElement(QDomDocument& document, const std::vector<std::pair<QString, QString>>& children)
{
    QDomElement element = document.createElement(QStringLiteral("Vocabluary"));
    document.appendChild(element);
    for (const auto& [name, text] : children)
    {
        QDomElement child = document.createElement(name);
        if (!text.isEmpty())
            child.appendChild(document.createTextNode(text));
        element.appendChild(child);
        // A reader that stepped through child nodes of any kind, and not just the elements, would
        // stumble over these blanks.
        element.appendChild(document.createTextNode(QStringLiteral(" "))); // text between codes
    }
    return element;
}

TEST(TAddressBookVocabulary, NamesGetCodesInTheOrderFirstMetAndDecodeBack)
{
    auto vocabulary = NewFileVocabulary();
    EXPECT_EQ(vocabulary->ReservedNames(), (QStringList{"Book", "Entry", "Entries"}));
    // Three of the seven get a code: "FIRST name" is First Name again in another case, the empty
    // name is passed over, and "book" and "Entries" match reserved names.
    for (const char* name : {"First Name", "Company Name", "FIRST name", "", "book", "Entries", "Business Phone"})
        vocabulary->Collect(name);
    EXPECT_EQ(vocabulary->Names(), (QStringList{"First Name", "Company Name", "Business Phone"}));

    // A name without a code, be it reserved or just not collected like Home Phone, comes back as
    // it is, so coded and plain names can stand side by side.
    const std::pair<const char*, const char*> encoded[] = {
        {"First Name", "p0"}, {"first NAME", "p0"}, {"Business Phone", "p2"},
        {"Book", "Book"},     {"Entry", "Entry"},   {"Home Phone", "Home Phone"},
    };
    for (const auto& [name, code] : encoded)
        EXPECT_EQ(vocabulary->Encode(name), code) << name;

    // The first character is skipped and the rest is read as an index. With three names p2 is the
    // last valid code; p3, p99, the negative p-1 and codes without a number come back unchanged.
    const std::pair<const char*, const char*> decoded[] = {
        {"p0", "First Name"}, {"p2", "Business Phone"}, {"x1", "Company Name"}, // any first character
        {"p3", "p3"},         {"p99", "p99"},           {"p-1", "p-1"},
        {"p", "p"},           {"pabc", "pabc"},         {"Book", "Book"},
        {"", ""},             {"Entries", "Entries"},
    };
    for (const auto& [code, name] : decoded)
        EXPECT_EQ(vocabulary->Decode(code), name) << code;
}

TEST(TAddressBookVocabulary, AReservedNameLosesItsCodeButTheCodeStaysTaken)
{
    TAB_Vocabluary_XML vocabulary;
    vocabulary.Collect("A");
    vocabulary.Collect("B");
    vocabulary.AddReserved("");
    // Matches the collected B at index 1 in spite of the case. The slot is emptied and not taken
    // out, so C, collected later, gets p2 and not p1.
    vocabulary.AddReserved("b");
    vocabulary.AddReserved("B"); // once
    vocabulary.Collect("B");
    vocabulary.Collect("C");
    EXPECT_EQ(vocabulary.Names(), (QStringList{"A", "", "C"}));
    EXPECT_EQ(vocabulary.ReservedNames(), (QStringList{"b"}));
    EXPECT_EQ(vocabulary.Encode("B"), "B");
    EXPECT_EQ(vocabulary.Encode("C"), "p2");
    // The emptied slot is still in range, so p1 decodes to an empty name instead of coming back as
    // an unknown code.
    EXPECT_EQ(vocabulary.Decode("p1"), "");

    QDomDocument document;
    QDomElement element = VocabularyElement(document, {});
    WriteVocabulary(vocabulary, element);
    EXPECT_EQ(document.toString(-1), "<Vocabluary><p0>A</p0><p1/><p2>C</p2></Vocabluary>");
}

TEST(TAddressBookVocabulary, CollectingStopsAtTheMostNamesAFileHolds)
{
    TAB_Vocabluary_XML vocabulary;
    // Runs up to and including MaxNames and so offers one name more than fits: 65535 are held, the
    // highest code is p65534, and the name after it stays uncoded without an error.
    for (int i = 0; i <= TAB_Vocabluary_XML::MaxNames; ++i)
        vocabulary.Collect(QStringLiteral("Name %1").arg(i));
    ASSERT_EQ(vocabulary.Names().size(), 65535);
    EXPECT_EQ(vocabulary.Encode("Name 65534"), "p65534");
    EXPECT_EQ(vocabulary.Encode("Name 65535"), "Name 65535");
    EXPECT_EQ(vocabulary.Decode("p65534"), "Name 65534");
}

TEST(TAddressBookVocabulary, ReadingTakesCodedChildrenAndFillsTheGaps)
{
    // The number in the element name sets the index, not the position of the element: p3 alone
    // makes a list of four with three empty names before it. A later element of the same code
    // wins, and p65535 lies just past the highest index.
    const struct
    {
        const char* what;
        std::vector<std::pair<QString, QString>> children;
        QStringList names;
    } cases[] = {
        {"in order", {{"p0", "First Name"}, {"p1", "Email 1"}}, {"First Name", "Email 1"}},
        {"p3 alone", {{"p3", "Email 1"}}, {"", "", "", "Email 1"}},
        {"out of order", {{"p2", "C"}, {"p0", "A"}}, {"A", "", "C"}},
        {"an empty code", {{"p0", ""}, {"p1", "B"}}, {"", "B"}},
        {"others ignored", {{"Other", "x"}, {"p-2", "y"}, {"p65535", "too far"}, {"p0", "A"}}, {"A"}},
        {"the same code twice", {{"p0", "A"}, {"p0", "B"}}, {"B"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        QDomElement element = VocabularyElement(document, c.children);
        auto vocabulary = NewFileVocabulary();
        // Reading has to replace what the vocabulary held. If it only added, this name would sit
        // at index 0 and push the expected ones back.
        vocabulary->Collect("Left from before");
        ReadVocabulary(*vocabulary, element);
        EXPECT_EQ(vocabulary->Names(), c.names);
        for (int code = 0; code < c.names.size(); ++code)
        {
            // An empty name marks a gap, so there is no code to ask for.
            if (!c.names.at(code).isEmpty())
            {
                EXPECT_EQ(vocabulary->Encode(c.names.at(code)), QStringLiteral("p%1").arg(code));
            }
        }
    }
}

TEST(TAddressBookVocabulary, TenNamesLeaveP99AnUnknownElementName)
{
    std::vector<std::pair<QString, QString>> children;
    for (int code = 0; code < 10; ++code)
        children.emplace_back(QStringLiteral("p%1").arg(code), QStringLiteral("Name %1").arg(code));
    QDomDocument document;
    QDomElement element = VocabularyElement(document, children);
    auto vocabulary = NewFileVocabulary();
    ReadVocabulary(*vocabulary, element);
    ASSERT_EQ(vocabulary->Names().size(), 10);

    QDomDocument entries;
    QDomElement entry = entries.createElement("Entry");
    entries.appendChild(entry);
    // With ten names the valid indexes are 0 to 9, so p99 stays an element name while p9 turns
    // into Name 9. The texts equal the codes to show that values are not decoded.
    for (const char* name : {"p99", "p9"})
    {
        QDomElement child = entries.createElement(name);
        child.appendChild(entries.createTextNode(name));
        entry.appendChild(child);
    }
    TAB_LoadContext_XML context(entry, *vocabulary);
    auto first = context.FirstChild();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "p99");
    auto second = context.NextChild();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "Name 9");
    EXPECT_EQ(second->GetValue(), "p9");
    EXPECT_EQ(context.FindChild("Name 9")->GetValue(), "p9");
}

TEST(TAddressBookVocabulary, TheCollectorWritesNothingAndCollectsEveryElementName)
{
    auto vocabulary = NewFileVocabulary();
    TAB_VocabluaryCollector collector(*vocabulary);
    collector.WriteAttribute("title", "Address Book");
    auto book = collector.AddChild("Book");
    auto entry = book->AddChild("Entries")->AddChild("Entry");
    auto name = entry->AddChild("First Name");
    name->SetValue("Ann");
    // Parent leads from the name back to the entry, so Last Name is a sibling of First Name while
    // Name Nick is its child. The order of the walk sets the codes, not the depth.
    name->Parent()->AddChild("Last Name")->SetValue("Lee");
    name->AddChild("Name Nick");
    // Adds nothing, as it differs from First Name only in case. Book, Entries and Entry are
    // reserved and get no code at any depth.
    entry->AddChild("first name");
    book->AddChild("Book")->AddChild("Entries")->AddChild("Entry")->AddChild("Business Phone");
    EXPECT_EQ(vocabulary->Names(), (QStringList{"First Name", "Last Name", "Name Nick", "Business Phone"}));
}

TEST(TAddressBookVocabulary, CodedElementsAreWrittenAndReadThroughTheContexts)
{
    auto vocabulary = NewFileVocabulary();
    for (const char* name : {"First Name", "Last Name"})
        vocabulary->Collect(name);
    QDomDocument document;
    QDomElement root = document.createElement("AddressBook");
    document.appendChild(root);
    QDomElement element = document.createElement("Vocabluary");
    root.appendChild(element);
    // The names have to be collected by now: one that came up only while saving would stand in the
    // contents uncoded.
    WriteVocabulary(*vocabulary, element);
    {
        TAB_SaveContext_XML save(root, *vocabulary);
        auto entry = save.AddChild("Book")->AddChild("Entries")->AddChild("Entry");
        entry->AddChild("First Name")->SetValue("Ann");
        entry->AddChild("Last Name")->SetValue("Lee");
    }
    EXPECT_EQ(document.toString(-1), "<AddressBook><Vocabluary><p0>First Name</p0><p1>Last Name</p1></Vocabluary>"
                                     "<Book><Entries><Entry><p0>Ann</p0><p1>Lee</p1></Entry></Entries></Book>"
                                     "</AddressBook>");

    // A vocabulary of its own, so that decoding rests on the document and not on what the writer
    // still holds.
    auto read = NewFileVocabulary();
    ReadVocabulary(*read, document.documentElement().firstChildElement("Vocabluary"));
    EXPECT_EQ(read->Names(), vocabulary->Names());
    TAB_LoadContext_XML load(document.documentElement().firstChildElement("Book"), *read);
    auto entry = load.FindChild("Entries")->FindChild("Entry");
    EXPECT_EQ(entry->FindChild("Last Name")->GetValue(), "Lee");
    EXPECT_EQ(entry->FirstChild()->GetName(), "First Name");
}
} // namespace
