/*
 * Checks address book properties: their texts, assignment between kinds, change tracking, creation
 * through a registry, and reading and writing through XML contexts. The registry is shared state
 * that the fixture fills before each test and empties afterwards, since creating a property by id,
 * cloning one and loading or copying a composite all look classes up there. The XML tests build a
 * small document in memory, wrap a node in a load or save context, and compare either the property
 * or the document text with what is expected. Modified state links the two sides: it is measured
 * against the value last loaded or saved, so both operations reset it.
 */
#include "AddressBookProperties.h"

#include "AddressBookPropertyName.h"
#include "testing/AddressBookTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
class TAddressBookPropertiesTest : public testing::Test
{
protected:
    // The registry is global, so each test gets a newly filled one. GoogleTest also runs TearDown
    // after a failed ASSERT, which keeps a broken test from leaving its registrations to the next.
    void SetUp() override { InitPropertyClasses(); }
    void TearDown() override { FreePropertyClasses(); }
};

// A class of its own under an id the registry already holds.
class TOtherCompanyName final : public TAB_PropertyScalarString
{
public:
    static const TAB_PropertyClass& Class()
    {
        // A function-local static gives the class one descriptor with a fixed address, however
        // often Class() is called. The id differs from "Company Name" only in case, which is
        // enough to clash with it because ids are matched without regard to case.
        static const TAB_PropertyClass descriptor{QStringLiteral("company name"), false,
                                                  []() -> std::unique_ptr<IAB_Property> {
                                                      return std::make_unique<TOtherCompanyName>();
                                                  }};
        return descriptor;
    }
    const TAB_PropertyClass& PropertyClass() const override { return Class(); }
    QString GetCaption() const override { return QString(); }
    const char* ClassName() const override { return "TOtherCompanyName"; }
};
} // namespace

// The text is put together from whichever parts are set: a country gets a leading plus, an area
// gets parentheses, and single spaces join them. Country 1 with no area and number 333 gives "+1
// 333", with no empty parentheses and no doubled space.
TEST_F(TAddressBookPropertiesTest, PhoneTextShowsTheAreaAndCountryThatAreSet)
{
    const struct
    {
        const char* country;
        const char* area;
        const char* number;
        const char* text;
    } cases[] = {
        {"", "", "333", "333"},
        {"", "22", "333", "(22) 333"},
        {"1", "22", "333", "+1 (22) 333"},
        {"1", "", "333", "+1 333"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        TAB_PropertyBusinessPhone phone;
        phone.SetCountry(QString::fromLatin1(c.country));
        phone.SetArea(QString::fromLatin1(c.area));
        phone.SetNumber(QString::fromLatin1(c.number));
        EXPECT_EQ(phone.GetText(), QString::fromLatin1(c.text)) << c.country << "/" << c.area << "/" << c.number;
        // For a phone the address and the display text are both the composed text, so country and
        // area are part of what GetAddress returns.
        EXPECT_EQ(phone.GetAddress(), phone.GetText());
        EXPECT_EQ(phone.GetDisplayText(), phone.GetText());
    }
}

TEST_F(TAddressBookPropertiesTest, SettingAPhoneTextKeepsCountryAndAreaAndTrimsTheNumber)
{
    TAB_PropertyMobilePhone phone;
    phone.SetCountry(QStringLiteral(" 1 "));
    phone.SetArea(QStringLiteral("22"));
    // SetText on a phone replaces the number alone and does not parse a country or area out of the
    // string. Only the outer blanks go: "  444 5 " becomes "444 5", with its inner space kept.
    phone.SetText(QStringLiteral("  444 5 "));
    EXPECT_EQ(phone.GetCountry(), QStringLiteral("1"));
    EXPECT_EQ(phone.GetArea(), QStringLiteral("22"));
    EXPECT_EQ(phone.GetNumber(), QStringLiteral("444 5"));
    EXPECT_EQ(phone.GetText(), QStringLiteral("+1 (22) 444 5"));
}

// Addresses lose surrounding white space, tabs included, while a plain text such as the company
// name is kept exactly as given. Code that compares or stores company names must therefore expect
// leading and trailing blanks.
TEST_F(TAddressBookPropertiesTest, TextSettersTrimAddressesAndKeepScalarTexts)
{
    TAB_PropertySIPAddress sip;
    sip.SetText(QStringLiteral("  ann@pbx  "));
    EXPECT_EQ(sip.GetText(), QStringLiteral("ann@pbx"));
    TAB_PropertyEMail1 mail;
    mail.SetText(QStringLiteral(" ann@example.org\t"));
    EXPECT_EQ(mail.GetText(), QStringLiteral("ann@example.org"));
    TAB_PropertyCompanyName company;
    company.SetText(QStringLiteral("  Kovrin  "));
    EXPECT_EQ(company.GetText(), QStringLiteral("  Kovrin  "));
}

TEST_F(TAddressBookPropertiesTest, AssignCopiesWithinAFamilyOnly)
{
    TAB_PropertyMobilePhone mobile;
    mobile.SetCountry(QStringLiteral("49"));
    mobile.SetArea(QStringLiteral("30"));
    mobile.SetNumber(QStringLiteral("123"));
    TAB_PropertyBusinessPhone business;
    // Two different phone classes belong to one family, so all three parts are carried over, not
    // just the number.
    business.Assign(mobile);
    EXPECT_EQ(business.GetText(), QStringLiteral("+49 (30) 123"));

    TAB_PropertySIPAddress sip;
    sip.SetText(QStringLiteral("ann@pbx"));
    TAB_PropertyEMail1 mail;
    mail.SetText(QStringLiteral("ann@example.org"));
    // A SIP address and an e-mail address are both addresses with a text, yet they are separate
    // families. Assigning across families is silently ignored: nothing is thrown and the target
    // keeps its old value.
    mail.Assign(sip);
    EXPECT_EQ(mail.GetText(), QStringLiteral("ann@example.org"));

    TAB_PropertyEMail2 second;
    second.Assign(mail);
    EXPECT_EQ(second.GetText(), QStringLiteral("ann@example.org"));

    // The name's parts and the company name are one text family.
    TAB_PropertyNameNick nick;
    nick.SetText(QStringLiteral("Annie"));
    TAB_PropertyCompanyName company;
    company.Assign(nick);
    EXPECT_EQ(company.GetText(), QStringLiteral("Annie"));
    // The source holds "Annie", but a text is not a phone, so the number stays 123 and is neither
    // replaced nor cleared.
    business.Assign(company);
    EXPECT_EQ(business.GetText(), QStringLiteral("+49 (30) 123"));
}

TEST_F(TAddressBookPropertiesTest, TheTableOfClasses)
{
    // Each row gives the registered spelling of an id and the traits its class must report. The
    // caption is independent of the id: "First Name" is shown as "Full Name", and it is the one
    // name class here that has parts.
    const struct
    {
        const char* id;
        const char* caption;
        bool address;
        bool parts;
    } cases[] = {
        {"First Name", "Full Name", false, true},   {"Name Title", "Title", false, false},
        {"Name Suffix", "Suffix", false, false},    {"Name Nick", "Nick", false, false},
        {"Company Name", "Company", false, false},  {"Business Phone", "Business", true, true},
        {"Mobile Phone", "Mobile", true, true},     {"Home Phone", "Home", true, true},
        {"Fax Number", "Fax", true, true},          {"SIP Address", "SIP", true, false},
        {"Email 1", "E-mail", true, false},         {"Email 2", "E-mail 2", true, false},
    };
    for (const auto& c : cases)
    {
        // Looked up without regard to case.
        std::unique_ptr<IAB_Property> property = CreatePropertyByClassId(QString::fromLatin1(c.id).toUpper());
        ASSERT_NE(property, nullptr) << c.id;
        // The lookup used the upper-case form, so this shows that the property reports the id as
        // registered and not as it was asked for.
        EXPECT_EQ(property->GetClassId(), QString::fromLatin1(c.id));
        EXPECT_EQ(property->GetCaption(), QString::fromLatin1(c.caption)) << c.id;
        EXPECT_EQ(property->IsAddress(), c.address) << c.id;
        EXPECT_EQ(property->HasParts(), c.parts) << c.id;
        EXPECT_TRUE(property->IsTextual());
        // Any non-empty text will do. With "x" set, an address class returns a non-empty address,
        // while the others return an empty one even though their text is set.
        property->SetText(QStringLiteral("x"));
        EXPECT_EQ(property->GetAddress().isEmpty(), !c.address) << c.id;
    }
    // An unregistered id yields null and not an exception, so callers have to test the result.
    EXPECT_EQ(CreatePropertyByClassId(QStringLiteral("Pager")), nullptr);
}

TEST_F(TAddressBookPropertiesTest, RegisteringAnIdTwiceIsRefusedUnlessItIsTheSameClass)
{
    EXPECT_NO_THROW(RegisterPropertyClass(IAB_PropertyCompanyName::Class()));
    try
    {
        // The clash is found by id across two different descriptors. FAIL on the next line is
        // reached only if no exception was thrown.
        RegisterPropertyClass(TOtherCompanyName::Class());
        FAIL() << "a second class for the id was registered";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Duplicated property class Id");
    }
    // The refused registration leaves the first one in place: the id still creates the original
    // class. The cast pointer is only compared with null, because the temporary owner destroys the
    // object at the end of this statement.
    EXPECT_NE(dynamic_cast<TAB_PropertyCompanyName*>(CreatePropertyByClassId(QStringLiteral("Company Name")).get()),
              nullptr);
}

TEST_F(TAddressBookPropertiesTest, NothingIsCreatedOrClonedWithoutARegistration)
{
    // Emptying the registry in the middle of the test affects objects built directly as well: the
    // company property below works by itself, but cloning it needs its class to be registered and
    // returns null here.
    FreePropertyClasses();
    EXPECT_EQ(CreatePropertyByClassId(QStringLiteral("Company Name")), nullptr);
    TAB_PropertyCompanyName company;
    EXPECT_EQ(CloneProperty(company), nullptr);
    // Filling the registry again after freeing it is allowed, and cloning works at once for an
    // object that was created while it was empty.
    InitPropertyClasses();
    company.SetText(QStringLiteral("Kovrin"));
    std::unique_ptr<IAB_Property> clone = CloneProperty(company);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetText(), QStringLiteral("Kovrin"));
}

TEST_F(TAddressBookPropertiesTest, APhoneWritesOnlyItsPartsThatAreSetAndReadsThemBack)
{
    const struct
    {
        const char* country;
        const char* area;
        const char* number;
        // The number of attributes expected on the saved element, or -1 when no element may
        // appear. A country alone is enough to create one: {"1", "", ""} gives one attribute and
        // an empty text.
        int attributes;
    } cases[] = {
        {"1", "22", "333", 2},
        {"", "22", "333", 1},
        {"", "", "333", 0},
        {"1", "", "", 1},
        {"", "", "", -1}, // no element
    };
    for (const auto& c : cases)
    {
        TAddressBookTestDocument document;
        TAB_PropertyHomePhone phone;
        phone.SetCountry(QString::fromLatin1(c.country));
        phone.SetArea(QString::fromLatin1(c.area));
        phone.SetNumber(QString::fromLatin1(c.number));
        // A new phone compares with an empty value, so it is modified exactly when some part is
        // set, which is also when saving creates an element.
        EXPECT_EQ(phone.IsModified(), c.attributes >= 0);
        phone.SaveToXML(*document.Save()->AddChild(QStringLiteral("Phone")));
        // Saving takes the current value as the new reference even if it was empty and nothing was
        // written.
        EXPECT_FALSE(phone.IsModified());
        const QDomElement element = document.Root.firstChildElement(QStringLiteral("Phone"));
        ASSERT_EQ(element.isNull(), c.attributes < 0) << document.Text().toStdString();
        if (c.attributes >= 0)
        {
            // The count is needed because attribute() returns an empty string for a missing
            // attribute as well, so the next two checks alone could not tell an absent part from
            // one written as empty.
            EXPECT_EQ(element.attributes().count(), c.attributes) << document.Text().toStdString();
            EXPECT_EQ(element.attribute(QStringLiteral("C")), QString::fromLatin1(c.country));
            EXPECT_EQ(element.attribute(QStringLiteral("A")), QString::fromLatin1(c.area));
            EXPECT_EQ(element.text(), QString::fromLatin1(c.number));
        }

        // Reading into another phone class shows that the stored form is common to the family, and
        // that loading does not depend on the element's name. In the last row the element is null,
        // which loads as an empty phone.
        TAB_PropertyFax read;
        TAB_LoadContext_XML context = document.Load(element);
        read.LoadFromXML(context);
        EXPECT_EQ(read.GetText(), phone.GetText());
        EXPECT_FALSE(read.IsModified());
    }
}

TEST_F(TAddressBookPropertiesTest, ACompositeLoadsByClassIdSkippingUnknownElements)
{
    TAddressBookTestDocument document;
    QDomElement entry = document.Add(document.Root, QStringLiteral("Entry"));
    document.Add(entry, QStringLiteral("Business Phone"), QStringLiteral("100"));
    document.Add(entry, QStringLiteral("Pager"), QStringLiteral("7"));
    document.Add(entry, QStringLiteral("Email 1"), QStringLiteral("a@b"));
    // The later of two elements of one class id wins.
    document.Add(entry, QStringLiteral("business phone"), QStringLiteral("200"));

    TAB_PropertyComposite composite;
    // The composite already holds a business phone, so loading fills that item instead of adding a
    // second. "Pager" has no registered class and is skipped, and "Email 1" is created and
    // appended, which makes two items out of four elements.
    composite.Add(std::make_unique<TAB_PropertyBusinessPhone>());
    TAB_LoadContext_XML context = document.Load(entry);
    composite.LoadFromXML(context);

    ASSERT_EQ(composite.GetCount(), 2);
    EXPECT_EQ(composite.GetItem(0)->GetText(), QStringLiteral("200"));
    EXPECT_EQ(composite.GetItem(1)->GetClassId(), QStringLiteral("Email 1"));
    EXPECT_EQ(composite.GetItem(1)->GetText(), QStringLiteral("a@b"));
    EXPECT_FALSE(composite.IsModified());
    // The search accepts a family's base class and finds an item of a class derived from it.
    EXPECT_EQ(composite.FindByClass<TAB_PropertyPhone>(), composite.GetItem(0));
    EXPECT_EQ(composite.FindByClass<TAB_PropertyEMail>(), composite.GetItem(1));

    // The composite has no change of its own here; changing one item is enough to make the whole
    // count as modified.
    composite.GetItem(1)->SetText(QStringLiteral("c@d"));
    EXPECT_TRUE(composite.IsModified());

    // A copy is made through the registry, item by item.
    TAB_PropertyComposite copy;
    copy.Assign(composite);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetItem(1)->GetText(), QStringLiteral("c@d"));
    // The copied items are separate objects, so removing one from the copy does not take it out of
    // the source.
    EXPECT_NE(copy.GetItem(1), composite.GetItem(1));
    EXPECT_EQ(copy.Remove(copy.GetItem(0)), 0);
    EXPECT_EQ(copy.GetCount(), 1);
}

// A value counts as changed while it differs from the one last read or
// written, whatever was set in between, for every kind of property.
TEST_F(TAddressBookPropertiesTest, AValueIsChangedOnlyWhileItDiffersFromTheOneLastReadOrWritten)
{
    const struct
    {
        const char* id;
        const char* read; // the element's text
        const char* other;
    } cases[] = {
        {"Company Name", "Kovrin", "Acme"}, {"SIP Address", "ann@pbx", "bob@pbx"}, {"Email 2", "a@b", "c@d"},
        {"Mobile Phone", "555", "666"},     {"First Name", "Ann", "Bob"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        TAddressBookTestDocument document;
        QDomElement entry = document.Add(document.Root, QStringLiteral("Entry"));
        const QDomElement element = document.Add(entry, QString::fromLatin1(c.id), QString::fromLatin1(c.read));
        std::unique_ptr<IAB_Property> property = CreatePropertyByClassId(QString::fromLatin1(c.id));
        ASSERT_NE(property, nullptr);
        // A property fresh from the registry is empty and has the empty value as its reference, so
        // it starts unmodified.
        EXPECT_FALSE(property->IsModified());
        TAB_LoadContext_XML context = document.Load(element);
        property->LoadFromXML(context);
        EXPECT_EQ(property->GetText(), QString::fromLatin1(c.read));
        EXPECT_FALSE(property->IsModified());

        // The steps run in order on one property, and each result depends on the last save. For
        // the company name the reference is "Kovrin" until "Acme" is saved; then "Kovrin" counts
        // as changed and "Acme" does not. Saving the empty text makes empty the reference, so the
        // final "Kovrin" is a change again.
        const struct
        {
            const char* text;
            bool save;
            bool modified;
        } steps[] = {
            {c.read, false, false},  {c.other, false, true}, {c.read, false, false}, {"", false, true},
            {c.other, true, false},  {c.read, false, true},  {c.other, false, false}, {"", true, false},
            {"", false, false},      {c.read, false, true},
        };
        for (const auto& step : steps)
        {
            property->SetText(QString::fromLatin1(step.text));
            if (step.save)
            {
                // The written document is thrown away. Saving matters here only because it moves
                // the reference value.
                TAddressBookTestDocument written;
                property->SaveToXML(*written.Save()->AddChild(QString::fromLatin1(c.id)));
            }
            EXPECT_EQ(property->IsModified(), step.modified) << step.text << (step.save ? " saved" : "");
        }
        // A copy counts as changed from the empty value it started with.
        std::unique_ptr<IAB_Property> copy = CloneProperty(*property);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetText(), QString::fromLatin1(c.read));
        EXPECT_TRUE(copy->IsModified());
        copy->SetText(QString());
        EXPECT_FALSE(copy->IsModified());
    }
}

TEST_F(TAddressBookPropertiesTest, SaveContextsCreateElementsOnlyWhenWritten)
{
    TAddressBookTestDocument document;
    std::unique_ptr<TAB_SaveContext_XML> root = document.Save();
    std::unique_ptr<IAB_SaveContext> entries = root->AddChild(QStringLiteral("Entries"));
    // This entry is never written to and leaves no trace in the final document, although it was
    // added before the one that is.
    std::unique_ptr<IAB_SaveContext> empty = entries->AddChild(QStringLiteral("Entry"));
    std::unique_ptr<IAB_SaveContext> entry = entries->AddChild(QStringLiteral("Entry"));
    std::unique_ptr<IAB_SaveContext> property = entry->AddChild(QStringLiteral("First Name"));
    EXPECT_EQ(document.Text(), QStringLiteral("<Doc/>"));

    // A pending context's parent shares its state: the entry's element is
    // created once, whoever writes first.
    std::unique_ptr<IAB_SaveContext> parent = property->Parent();
    // Writing the attribute creates the pending ancestors too, Entries first and then Entry. The
    // first name's own element is still pending and appears with its SetValue on the next line.
    parent->WriteAttribute(QStringLiteral("id"), QStringLiteral("5"));
    property->SetValue(QStringLiteral("Ann"));
    entry->AddChild(QStringLiteral("Last Name"))->SetValue(QStringLiteral("Lee"));
    EXPECT_EQ(document.Text(),
              QStringLiteral("<Doc><Entries><Entry id=\"5\"><First Name>Ann</First Name>"
                             "<Last Name>Lee</Last Name></Entry></Entries></Doc>"));
}

TEST_F(TAddressBookPropertiesTest, LoadContextsReadTheOwnTextAndWalkEveryChildNode)
{
    TAddressBookTestDocument document;
    QDomElement name = document.Add(document.Root, QStringLiteral("First Name"), QStringLiteral("Ann"));
    document.Add(name, QStringLiteral("Name Nick"), QStringLiteral("Annie"));
    // This gives the element mixed content: a text node, a child element and a second text node.
    // Its value joins its own two texts into "Ann Marie" and leaves out the child's "Annie".
    name.appendChild(document.Document.createTextNode(QStringLiteral(" Marie")));

    TAB_LoadContext_XML context = document.Load(name);
    EXPECT_EQ(context.GetName(), QStringLiteral("First Name"));
    EXPECT_EQ(context.GetValue(), QStringLiteral("Ann Marie"));
    EXPECT_FALSE(context.HasAttribute(QStringLiteral("C")));
    EXPECT_EQ(context.ReadAttribute(QStringLiteral("C")), QString());
    std::vector<QString> names;
    // The walk returns text nodes as well, under the name "#text", so code looking for elements
    // must check names. NextChild returns null at the end, which stops the loop.
    for (std::unique_ptr<IAB_LoadContext> child = context.FirstChild(); child; child = context.NextChild())
        names.push_back(child->GetName());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("#text"), QStringLiteral("Name Nick"),
                                           QStringLiteral("#text")}));
    ASSERT_NE(context.FindChild(QStringLiteral("Name Nick")), nullptr);
    // FindChild is case-sensitive, unlike SameElementId and the lookup of classes by id.
    EXPECT_EQ(context.FindChild(QStringLiteral("name nick")), nullptr);
    EXPECT_EQ(context.Parent()->GetName(), QStringLiteral("Doc"));
    // The document node is the top of the tree and has no parent context.
    EXPECT_EQ(document.Load(document.Document).Parent(), nullptr);

    // A missing element reads as an empty one.
    TAB_LoadContext_XML missing = document.Load(QDomNode());
    // A context on a null node answers each query with an empty string or null, so optional
    // elements can be read without a check beforehand.
    EXPECT_EQ(missing.GetName(), QString());
    EXPECT_EQ(missing.GetValue(), QString());
    EXPECT_EQ(missing.FirstChild(), nullptr);
    EXPECT_EQ(missing.FindChild(QStringLiteral("Book")), nullptr);
    EXPECT_EQ(missing.Parent(), nullptr);

    EXPECT_TRUE(SameElementId(QStringLiteral("Entries"), QStringLiteral("eNTRIES")));
    EXPECT_FALSE(SameElementId(QStringLiteral("Entry"), QStringLiteral("Entries")));
}

TEST_F(TAddressBookPropertiesTest, AChildWalkStartsAnywhereRestartsAndStaysOnItsLastChild)
{
    TAddressBookTestDocument document;
    QDomElement entries = document.Add(document.Root, QStringLiteral("Entries"));
    TAB_LoadContext_XML empty = document.Load(entries);
    // Nothing yet; a child added later is still found from the start.
    EXPECT_EQ(empty.NextChild(), nullptr);
    for (int i = 0; i < 3; ++i)
        document.Add(entries, QStringLiteral("Entry"), QString::number(i));
    TAB_LoadContext_XML context = document.Load(entries);
    // NextChild before FirstChild starts at the first child.
    EXPECT_EQ(context.NextChild()->GetValue(), QStringLiteral("0"));
    EXPECT_EQ(context.NextChild()->GetValue(), QStringLiteral("1"));
    // FirstChild restarts the walk, so the NextChild after it returns the second child again.
    EXPECT_EQ(context.FirstChild()->GetValue(), QStringLiteral("0"));
    EXPECT_EQ(context.NextChild()->GetValue(), QStringLiteral("1"));
    EXPECT_EQ(context.NextChild()->GetValue(), QStringLiteral("2"));
    EXPECT_EQ(context.NextChild(), nullptr);
    // Reaching the end does not wrap round or reset the walk. The context stays on child "2", and
    // the entry appended next is found as its following sibling.
    EXPECT_EQ(context.NextChild(), nullptr);
    document.Add(entries, QStringLiteral("Entry"), QStringLiteral("3"));
    EXPECT_EQ(context.NextChild()->GetValue(), QStringLiteral("3"));
    // This check itself advances the walk past "0", so the next call returns "1".
    ASSERT_NE(empty.NextChild(), nullptr);
    EXPECT_EQ(empty.NextChild()->GetValue(), QStringLiteral("1"));
}
