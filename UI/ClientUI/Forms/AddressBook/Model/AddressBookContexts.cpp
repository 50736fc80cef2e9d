/*
 * Walks a DOM tree for loading and builds one for saving, with element names translated by a
 * vocabulary on the way. Load and save contexts wrap one element each and hand out further
 * contexts for its parent and children. A new child on the saving side stays pending until a value
 * or attribute is written to it or below it. The file vocabulary shortens names to "p" and a table
 * index; names have to be collected before a save encodes them, and the table loaded before
 * elements are decoded. The table itself travels through untranslated contexts.
 */
#include "AddressBookContexts.h"

#include "AssertionFailed.h"

#include <QDomDocument>

namespace
{
constexpr const char* AddressBookContextsModule = "AddressBookPersistency";
} // namespace

// Only A to Z are folded, so "Book" equals "BOOK" but "Ä" differs from "ä". The vocabulary folds
// case for all letters instead.
bool SameElementId(const TElementId& a, const TElementId& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
    {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// ---- reading ------------------------------------------------------------------------------

TAB_LoadContext_XML::TAB_LoadContext_XML(const QDomNode& node, const IAB_Vocabluary& vocabulary)
    : FNode(node), FVocabulary(vocabulary)
{
}

TElementId TAB_LoadContext_XML::GetName() const
{
    if (FNode.isNull())
        return TElementId();
    return FVocabulary.Decode(FNode.nodeName());
}

// The document element's parent is the document, which is no element, so the walk upwards ends
// there with null.
std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::Parent() const
{
    const QDomNode parent = FNode.parentNode();
    if (parent.isNull() || !parent.isElement())
        return nullptr;
    return std::make_unique<TAB_LoadContext_XML>(parent, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::FindChild(const TElementId& id) const
{
    if (FNode.isNull())
        return nullptr;
    // The id is encoded first because the tree holds coded names. The DOM search is
    // case-sensitive: a coded name is found in any case, an uncoded one only as spelled.
    const QDomElement child = FNode.firstChildElement(FVocabulary.Encode(id));
    if (child.isNull())
        return nullptr;
    return std::make_unique<TAB_LoadContext_XML>(child, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::FirstChild()
{
    FChild = QDomNode();
    FWalking = false;
    return NextChild();
}

// Steps from sibling to sibling: a QDomNodeList is rebuilt whenever the tree
// changed, and indexing one walks the children from the start, which made a
// walk over a large element quadratic.
std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::NextChild()
{
    // Without a FirstChild before it, the walk starts at the first child. Text and comment nodes
    // are handed out as well, not only elements.
    if (FNode.isNull())
        return nullptr;
    const QDomNode next = FWalking ? FChild.nextSibling() : FNode.firstChild();
    if (next.isNull())
        return nullptr; // stays on the last child, so a later call finds a child added meanwhile
    FChild = next;
    FWalking = true;
    return std::make_unique<TAB_LoadContext_XML>(FChild, FVocabulary);
}

// Joins the element's direct text only: "a<b>c</b>d" gives "ad".
QString TAB_LoadContext_XML::GetValue() const
{
    QString text;
    for (QDomNode child = FNode.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.isText()) // CDATA sections are text nodes too
            text += child.nodeValue();
    return text;
}

bool TAB_LoadContext_XML::HasAttribute(const QString& name) const
{
    return FNode.isElement() && FNode.toElement().hasAttribute(name);
}

QString TAB_LoadContext_XML::ReadAttribute(const QString& name) const
{
    if (!FNode.isElement())
        return QString();
    return FNode.toElement().attribute(name);
}

// ---- writing ------------------------------------------------------------------------------

struct TAB_SaveContext_XML::TState
{
    // Null while pending.
    QDomElement Node;
    bool Pending = false;
    // Shares the parent's state, so a pending chain survives when the caller drops the parent's
    // context.
    std::shared_ptr<TState> ParentContext;
    TElementId Name; // untranslated, while pending
};

TAB_SaveContext_XML::TAB_SaveContext_XML(const QDomElement& element, const IAB_Vocabluary& vocabulary)
    : FState(std::make_shared<TState>()), FVocabulary(vocabulary)
{
    FState->Node = element;
}

TAB_SaveContext_XML::TAB_SaveContext_XML(std::shared_ptr<TState> state, const IAB_Vocabluary& vocabulary)
    : FState(std::move(state)), FVocabulary(vocabulary)
{
}

// Makes the element on first use, after its pending ancestors; a state built from an existing
// element is never pending and ends the recursion. Siblings therefore stand in the order of their
// first write, not of the AddChild calls, and a child nothing is written to leaves no element.
QDomElement TAB_SaveContext_XML::Materialize(TState& state, const IAB_Vocabluary& vocabulary)
{
    if (!state.Pending)
        return state.Node;
    QDomElement parent = Materialize(*state.ParentContext, vocabulary);
    QDomDocument document = parent.ownerDocument();
    state.Node = document.createElement(vocabulary.Encode(state.Name));
    parent.appendChild(state.Node);
    state.Pending = false;
    state.ParentContext.reset();
    return state.Node;
}

std::unique_ptr<IAB_SaveContext> TAB_SaveContext_XML::Parent() const
{
    // Sharing the parent's state, not copying it, lets a write through either context make the one
    // parent element.
    if (FState->Pending)
        return std::unique_ptr<IAB_SaveContext>(new TAB_SaveContext_XML(FState->ParentContext, FVocabulary));
    const QDomNode parent = FState->Node.parentNode();
    if (!parent.isElement())
        return nullptr;
    return std::make_unique<TAB_SaveContext_XML>(parent.toElement(), FVocabulary);
}

std::unique_ptr<IAB_SaveContext> TAB_SaveContext_XML::AddChild(const TElementId& id)
{
    QV_ASSERT(!id.isEmpty(), AddressBookContextsModule);
    auto state = std::make_shared<TState>();
    state->Pending = true;
    state->ParentContext = FState;
    state->Name = id;
    return std::unique_ptr<IAB_SaveContext>(new TAB_SaveContext_XML(std::move(state), FVocabulary));
}

void TAB_SaveContext_XML::SetValue(const QString& text)
{
    // Done for an empty text too, so SetValue always leaves an element behind.
    QDomElement element = Materialize(*FState, FVocabulary);
    // The element's own text replaces any earlier text; child elements stay.
    for (QDomNode child = element.firstChild(); !child.isNull();)
    {
        // Fetched before the removal, as a removed node has no next sibling.
        const QDomNode next = child.nextSibling();
        if (child.isText())
            element.removeChild(child);
        child = next;
    }
    if (!text.isEmpty())
        element.insertBefore(element.ownerDocument().createTextNode(text), element.firstChild());
}

void TAB_SaveContext_XML::WriteAttribute(const QString& name, const QString& value)
{
    // The attribute name is written as given; Materialize encodes element names only.
    Materialize(*FState, FVocabulary).setAttribute(name, value);
}

bool TAB_SaveContext_XML::IsPending() const
{
    return FState->Pending;
}

QDomElement TAB_SaveContext_XML::Node() const
{
    return FState->Pending ? QDomElement() : FState->Node;
}

// ---- the vocabulary -------------------------------------------------------------------------

void TAB_Vocabluary_XML::AddReserved(const QString& name)
{
    if (name.isEmpty())
        return;
    const auto coded = FCodes.constFind(name.toCaseFolded());
    if (coded != FCodes.cend())
    {
        // The slot is emptied, not removed, because codes are indexes: with "A", "Book", "C" in
        // the table, reserving "Book" leaves "C" at p2.
        FNames[*coded].clear();
        FCodes.erase(coded);
    }
    if (!FReservedNames.contains(name, Qt::CaseInsensitive))
        FReservedNames.push_back(name);
}

void TAB_Vocabluary_XML::Collect(const QString& name)
{
    if (FNames.size() >= MaxNames || name.isEmpty() || FReservedNames.contains(name, Qt::CaseInsensitive))
        return;
    const QString key = name.toCaseFolded();
    if (FCodes.contains(key))
        return;
    // The code is the index the name is about to get, so this comes before the push_back. Later
    // spellings that differ only in case share the code and decode to the first spelling.
    FCodes.insert(key, static_cast<int>(FNames.size()));
    FNames.push_back(name);
}

QString TAB_Vocabluary_XML::Encode(const QString& name) const
{
    const auto coded = FCodes.constFind(name.toCaseFolded());
    return coded != FCodes.cend() ? QLatin1Char('p') + QString::number(*coded) : name;
}

// Drops the first character and reads the rest as a decimal number: "p12" gives 12, "Book" gives
// -1. Callers treat any negative result as no code.
int TAB_Vocabluary_XML::CodeNumber(const QString& code)
{
    bool ok = false;
    // Asked for every element read: no copy of the digits.
    const int number = QStringView(code).mid(1).toInt(&ok, 10);
    return ok ? number : -1;
}

QString TAB_Vocabluary_XML::Decode(const QString& code) const
{
    const int number = CodeNumber(code);
    // A name that is no code, or whose number lies beyond the table, comes back unchanged; that is
    // how uncoded names pass through.
    return number >= 0 && number < FNames.size() ? FNames.at(number) : code;
}

void TAB_Vocabluary_XML::LoadFrom(IAB_LoadContext& context)
{
    FNames.clear();
    for (std::unique_ptr<IAB_LoadContext> child = context.FirstChild(); child; child = context.NextChild())
    {
        const int number = CodeNumber(child->GetName());
        // The upper bound also keeps a huge number in the file from growing the table below.
        if (number < 0 || number >= MaxNames)
            continue;
        // Codes may come in any order or with gaps: p5 read first makes six slots, and p2 later
        // fills its own.
        while (FNames.size() <= number)
            FNames.push_back(QString());
        FNames[number] = child->GetValue();
    }
    Reindex();
}

void TAB_Vocabluary_XML::Reindex()
{
    FCodes.clear();
    for (qsizetype code = 0; code < FNames.size(); ++code)
    {
        // Gaps and emptied slots have an empty name and get no key.
        const QString key = FNames.at(code).toCaseFolded();
        // A name coded twice keeps its first code, as a search from the start finds.
        if (!key.isEmpty() && !FCodes.contains(key))
            FCodes.insert(key, static_cast<int>(code));
    }
}

void TAB_Vocabluary_XML::SaveTo(IAB_SaveContext& context)
{
    // Emptied slots are written too, as elements without text, so every name keeps its number.
    for (qsizetype code = 0; code < FNames.size(); ++code)
        context.AddChild(QLatin1Char('p') + QString::number(code))->SetValue(FNames.at(code));
}

std::unique_ptr<IAB_SaveContext> TAB_VocabluaryCollector::Parent() const
{
    // A collector holds no position in a tree, so a fresh one serves as parent; unlike the XML
    // context's, it is never null.
    return std::make_unique<TAB_VocabluaryCollector>(FVocabulary);
}

std::unique_ptr<IAB_SaveContext> TAB_VocabluaryCollector::AddChild(const TElementId& id)
{
    // Collected at once, even if nothing is written to the child later.
    FVocabulary.Collect(id);
    return std::make_unique<TAB_VocabluaryCollector>(FVocabulary);
}

void TAB_VocabluaryCollector::WriteAttribute(const QString& name, const QString&)
{
    FVocabulary.CollectAttribute(name);
}

std::unique_ptr<TAB_Vocabluary_XML> NewFileVocabulary()
{
    auto vocabulary = std::make_unique<TAB_Vocabluary_XML>();
    // Reserved before any collecting, so Collect skips these three names.
    vocabulary->AddReserved(QStringLiteral("Book"));
    vocabulary->AddReserved(QStringLiteral("Entry"));
    vocabulary->AddReserved(QStringLiteral("Entries"));
    return vocabulary;
}

void ReadVocabulary(IAB_Vocabluary& vocabulary, const QDomElement& element)
{
    // Translating here would turn a code such as "p0" into a name, and LoadFrom needs the number.
    const TAB_VocabluaryNoTranslation asTheyAre;
    TAB_LoadContext_XML context(element, asTheyAre);
    vocabulary.LoadFrom(context);
}

void WriteVocabulary(IAB_Vocabluary& vocabulary, const QDomElement& element)
{
    const TAB_VocabluaryNoTranslation asTheyAre;
    // The codes are added below the element; children it already has stay.
    TAB_SaveContext_XML context(element, asTheyAre);
    vocabulary.SaveTo(context);
}
