/*
 * Parses XML from a device into flat arrays and serves it to the load code through contexts that
 * each stand for one node. The private Parse clears the tree, makes node 0 the document, lets
 * ParseProlog read up to the first token that belongs to the body and goes on from that same
 * token. Append links the nodes by index, while names go to a shared table and texts to one long
 * buffer. Failures in Parse leave through one place that empties the tree. The contexts only
 * borrow the tree and a vocabulary, which turns the file's tags into element ids and back.
 */
#include "AddressBookXmlTree.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace
{
// The parse follows QDomDocument::setContent step by step (its prolog, then
// its body from the token that ended the prolog), so that the same texts
// are accepted and refused and the same nodes made. The prolog's nodes go
// to append (kind, name, value). Guarded, a document type or a target
// with a colon answers Undecided.
template <class TAppend>
TAB_XmlTree::TParseResult ParseProlog(QXmlStreamReader& reader, bool guarded, TAppend append)
{
    using TParseResult = TAB_XmlTree::TParseResult;
    bool foundDtd = false;
    // On the way out through the default case the reader still stands on the token that ended the
    // prolog. The caller must handle that token before it calls readNext, or the root element
    // would be lost.
    while (!reader.atEnd())
    {
        reader.readNext();
        if (reader.hasError())
            return TParseResult::NotWellFormed;
        switch (reader.tokenType())
        {
        case QXmlStreamReader::StartDocument:
            // The DOM keeps the declaration as an instruction "xml".
            if (!reader.documentVersion().isEmpty())
            {
                // For a full declaration the value reads version='1.0' encoding='UTF-8'
                // standalone='yes'. The string is local, so append has to copy it before the block
                // ends, which Store does.
                QString value = QLatin1String("version='") + reader.documentVersion().toString() + u'\'';
                if (!reader.documentEncoding().isEmpty())
                    value += QLatin1String(" encoding='") + reader.documentEncoding().toString() + u'\'';
                if (reader.isStandaloneDocument())
                    value += QLatin1String(" standalone='yes'");
                append(TAB_XmlTree::TKind::Instruction, u"xml", QStringView(value));
            }
            break;
        case QXmlStreamReader::DTD:
            // A document type is no child of the document.
            if (foundDtd)
                return TParseResult::NotWellFormed;
            if (guarded)
                return TParseResult::Undecided;
            foundDtd = true;
            break;
        case QXmlStreamReader::Comment:
            append(TAB_XmlTree::TKind::Comment, QStringView(), reader.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (guarded && reader.processingInstructionTarget().contains(u':'))
                return TParseResult::Undecided;
            append(TAB_XmlTree::TKind::Instruction, reader.processingInstructionTarget(),
                   reader.processingInstructionData());
            break;
        default:
            return TParseResult::Parsed;
        }
    }
    // Parsed means here only that the prolog was not refused: the caller still checks the reader's
    // error and the count of open elements.
    return TParseResult::Parsed;
}
} // namespace

void TAB_XmlTree::Clear()
{
    // Replaced by empty ones: assigning {} picks the initializer-list
    // overload, which empties the arrays but keeps their storage.
    *this = TAB_XmlTree();
}

size_t TAB_XmlTree::HeldBytes() const
{
    // Capacities are counted, not sizes, so memory that is merely reserved shows up too. The share
    // of the index is an estimate: a pointer for each bucket, and a view, a number and a link for
    // each entry.
    size_t names = 0;
    for (const QString& name : FNames)
        names += size_t(name.capacity()) * sizeof(QChar);
    // An empty index holds a single bucket of its own, no allocation.
    const size_t index = FNameIndex.empty() ? 0
                                            : FNameIndex.bucket_count() * sizeof(void*) +
                                                  FNameIndex.size() * (sizeof(QStringView) + sizeof(int32_t) + sizeof(void*));
    return FNodes.capacity() * sizeof(TNodeData) + FAttributes.capacity() * sizeof(TAttributeData) +
           FTexts.capacity() * sizeof(char16_t) + index + names;
}

// Only looks up, so that reading never adds a name. A name that is not in the table, answered by
// -1, can be on no node and no attribute, and callers use this to end a search early.
int32_t TAB_XmlTree::FindName(QStringView name) const
{
    const auto found = FNameIndex.find(name);
    return found != FNameIndex.end() ? found->second : -1;
}

int32_t TAB_XmlTree::NameIndex(QStringView name)
{
    if (const int32_t found = FindName(name); found >= 0)
        return found;
    const auto index = static_cast<int32_t>(FNames.size());
    FNames.push_back(name.toString());
    // The key must view the string kept in FNames, not the argument, which may point into the
    // reader's buffer and change with its next token. The view stays good when the list grows,
    // because a QString's characters are on the heap and do not move with it.
    FNameIndex.emplace(QStringView(FNames.back()), index);
    return index;
}

// Answers an offset, not a pointer, since the buffer may move as it grows. With "Ann" already
// stored, adding "Lee" answers 3 and leaves six units. An empty text adds nothing and answers the
// current end.
qsizetype TAB_XmlTree::Store(QStringView text)
{
    const auto at = static_cast<qsizetype>(FTexts.size());
    FTexts.insert(FTexts.end(), text.utf16(), text.utf16() + text.size());
    return at;
}

// Length 0 answers a null string whatever the offset. An empty value therefore reads the same as a
// missing one, and GetValue relies on isNull to see that it has no text yet.
QString TAB_XmlTree::Stored(qsizetype at, qsizetype length) const
{
    return length == 0 ? QString() : QString(reinterpret_cast<const QChar*>(FTexts.data() + at), length);
}

// The parent must be in FNodes already, so a child's index is higher than its parent's. A null
// name leaves Name at -1.
TAB_XmlTree::TNode TAB_XmlTree::Append(TNode parent, TKind kind, QStringView name, QStringView value)
{
    const auto node = static_cast<TNode>(FNodes.size());
    TNodeData data;
    data.Kind = kind;
    data.Parent = parent;
    data.Previous = FNodes[size_t(parent)].LastChild;
    if (!name.isNull())
        data.Name = NameIndex(name);
    data.ValueLength = value.size();
    data.ValueAt = Store(value);
    FNodes.push_back(data);
    // The reference is taken only after push_back, which may move the array and leave an earlier
    // one dangling.
    TNodeData& owner = FNodes[size_t(parent)];
    // Appending node 2 after node 1 under node 0 sets Next of 1 to 2 and LastChild of 0 to 2;
    // Previous of 2 was set to 1 above, while LastChild still named the old last child.
    if (owner.LastChild == NoNode)
        owner.FirstChild = node;
    else
        FNodes[size_t(owner.LastChild)].Next = node;
    owner.LastChild = node;
    return node;
}

bool TAB_XmlTree::Parse(QIODevice& device)
{
    return Parse(device, nullptr) == TParseResult::Parsed;
}

TAB_XmlTree::TParseResult TAB_XmlTree::Parse(QIODevice& device, const TNestingLimit& limit)
{
    return Parse(device, &limit);
}

TAB_XmlTree::TParseResult TAB_XmlTree::Parse(QIODevice& device, const TNestingLimit* limit)
{
    Clear();
    QXmlStreamReader reader(&device);
    // Has to be set before the first token is read. Names then keep their prefix as written, and
    // an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    // Node 0, the document, comes from the defaults of TNodeData. It must exist before the prolog
    // is read, because append hangs the prolog's nodes below it.
    FNodes.emplace_back();
    TNode current = 0;
    // Holds current by reference, so each node goes below the element that is open at the time of
    // the call.
    const auto append = [this, &current](TKind kind, QStringView name, QStringView value) {
        return Append(current, kind, name, value);
    };
    const auto stop = [this](TParseResult result) {
        Clear();
        return result;
    };
    const auto prefixed = [limit](QStringView name) { return limit != nullptr && name.contains(u':'); };
    if (const TParseResult prolog = ParseProlog(reader, limit != nullptr, append); prolog != TParseResult::Parsed)
        return stop(prolog);
    int open = 0;
    int tagged = 0;
    // The limit's tag gets its number in advance, so that elements are compared by number. Without
    // a limit the -1 matches no element, as their names are numbered from 0, and tagged stays 0.
    const int32_t tag = limit != nullptr ? NameIndex(limit->Tag) : -1;
    // The first round handles the token on which ParseProlog stopped, which is why readNext stands
    // at the end of the loop.
    while (!reader.atEnd() && !reader.hasError())
    {
        switch (reader.tokenType())
        {
        case QXmlStreamReader::StartElement:
        {
            if (prefixed(reader.qualifiedName()))
                return stop(TParseResult::Undecided);
            const TNode element = append(TKind::Element, reader.qualifiedName(), QStringView());
            const QXmlStreamAttributes attributes = reader.attributes();
            // An element's attributes lie side by side, since all of them are stored before the
            // next element starts. This must be set before the loop, where FindAttribute already
            // searches the ones added so far.
            FNodes[size_t(element)].FirstAttribute = static_cast<int32_t>(FAttributes.size());
            for (const QXmlStreamAttribute& attribute : attributes)
            {
                if (prefixed(attribute.qualifiedName()) || (limit != nullptr && attribute.qualifiedName() == u"xmlns"))
                    return stop(TParseResult::Undecided);
                // A name given twice keeps its last value, as the DOM's setAttribute does.
                const int existing = FindAttribute(element, attribute.qualifiedName());
                TAttributeData data{NameIndex(attribute.qualifiedName()), Store(attribute.value()),
                                    attribute.value().size()};
                // The record is replaced where it is, so the attribute keeps its place and the
                // count does not change. The earlier value stays in FTexts with nothing pointing
                // to it.
                if (existing >= 0)
                    FAttributes[size_t(FNodes[size_t(element)].FirstAttribute + existing)] = data;
                else
                {
                    FAttributes.push_back(data);
                    ++FNodes[size_t(element)].Attributes;
                }
            }
            current = element;
            ++open;
            tagged += FNodes[size_t(element)].Name == tag ? 1 : 0;
            // The new element is counted before the check, so the root is at depth 1. With
            // MaxTagged at 2, two nested elements of that tag pass and the third stops the parse;
            // siblings do not add up, as the end tag takes its element off again.
            if (limit != nullptr && (open > limit->MaxDepth || tagged > limit->MaxTagged))
                return stop(TParseResult::TooDeep);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open == 0 || reader.qualifiedName() != Name(current))
                return stop(TParseResult::NotWellFormed);
            --open;
            // Must come before current moves to the parent, or the parent's name would be compared
            // instead.
            tagged -= FNodes[size_t(current)].Name == tag ? 1 : 0;
            current = Parent(current);
            break;
        case QXmlStreamReader::Characters:
            // Blanks alone make no text node (a CDATA section of them does);
            // other text below the document is refused.
            if (reader.isCDATA() || !reader.text().trimmed().isEmpty())
            {
                if (current == 0)
                    return stop(TParseResult::NotWellFormed);
                append(reader.isCDATA() ? TKind::CData : TKind::Text, QStringView(), reader.text());
            }
            break;
        case QXmlStreamReader::Comment:
            append(TKind::Comment, QStringView(), reader.text());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (prefixed(reader.processingInstructionTarget()))
                return stop(TParseResult::Undecided);
            append(TKind::Instruction, reader.processingInstructionTarget(), reader.processingInstructionData());
            break;
        case QXmlStreamReader::EntityReference:
            if (prefixed(reader.name()))
                return stop(TParseResult::Undecided);
            append(TKind::EntityReference, reader.name(), QStringView());
            break;
        default:
            return stop(TParseResult::NotWellFormed);
        }
        reader.readNext();
    }
    // The loop also ends on a reader error, such as a text cut short, so the nodes built until
    // then are dropped here.
    if (reader.hasError() || open != 0)
        return stop(TParseResult::NotWellFormed);
    return TParseResult::Parsed;
}

TAB_XmlTree::TNode TAB_XmlTree::DocumentElement() const
{
    // Comments and instructions before the root are children of the document too and are passed
    // over. In an empty tree Document is NoNode and the loop does not start.
    for (TNode child = FirstChild(Document()); child != NoNode; child = NextSibling(child))
        if (IsElement(child))
            return child;
    return NoNode;
}

bool TAB_XmlTree::IsText(TNode node) const
{
    // NoNode is ruled out first, because Kind uses the node as an index without a check.
    return node != NoNode && (Kind(node) == TKind::Text || Kind(node) == TKind::CData);
}

QString TAB_XmlTree::Name(TNode node) const
{
    if (node == NoNode)
        return QString();
    const TNodeData& data = FNodes[size_t(node)];
    switch (data.Kind)
    {
    case TKind::Document:
        return QStringLiteral("#document");
    case TKind::Text:
        return QStringLiteral("#text");
    case TKind::CData:
        return QStringLiteral("#cdata-section");
    case TKind::Comment:
        return QStringLiteral("#comment");
    default:
        return data.Name >= 0 ? FNames.at(data.Name) : QString();
    }
}

QString TAB_XmlTree::Value(TNode node) const
{
    if (node == NoNode || Kind(node) == TKind::Element)
        return QString();
    const TNodeData& data = FNodes[size_t(node)];
    return Stored(data.ValueAt, data.ValueLength);
}

TAB_XmlTree::TNode TAB_XmlTree::FirstChildElement(TNode node, const QString& tag) const
{
    // The tag is turned into its number once and the children are compared by number. A tag the
    // table does not know ends the search at once, and -1 stands for any tag from here on.
    const int32_t name = tag.isEmpty() ? -1 : FindName(tag);
    if (!tag.isEmpty() && name < 0)
        return NoNode;
    for (TNode child = FirstChild(node); child != NoNode; child = NextSibling(child))
        if (IsElement(child) && (name < 0 || FNodes[size_t(child)].Name == name))
            return child;
    return NoNode;
}

int TAB_XmlTree::AttributeCount(TNode node) const
{
    return IsElement(node) ? FNodes[size_t(node)].Attributes : 0;
}

// Does no check of its own: the node must be an element and index must be from 0 to
// AttributeCount(node) - 1.
QString TAB_XmlTree::AttributeName(TNode node, int index) const
{
    return FNames.at(FAttributes[size_t(FNodes[size_t(node)].FirstAttribute + index)].Name);
}

// Answers the place within the element, not within FAttributes. If the element's attributes start
// at 10 and the third one matches, the answer is 2 and callers add the 10 again.
int TAB_XmlTree::FindAttribute(TNode node, QStringView name) const
{
    const int count = AttributeCount(node);
    if (count == 0)
        return -1;
    const int32_t wanted = FindName(name);
    if (wanted < 0)
        return -1;
    const int32_t first = FNodes[size_t(node)].FirstAttribute;
    for (int i = 0; i < count; ++i)
        if (FAttributes[size_t(first + i)].Name == wanted)
            return i;
    return -1;
}

bool TAB_XmlTree::HasAttribute(TNode node, const QString& name) const
{
    return FindAttribute(node, name) >= 0;
}

// A missing attribute and an empty one both give a null string; only HasAttribute tells them
// apart.
QString TAB_XmlTree::Attribute(TNode node, const QString& name) const
{
    const int index = FindAttribute(node, name);
    if (index < 0)
        return QString();
    const TAttributeData& data = FAttributes[size_t(FNodes[size_t(node)].FirstAttribute + index)];
    return Stored(data.ValueAt, data.ValueLength);
}

// ---- the load context ---------------------------------------------------------------------

TAB_LoadContext_Tree::TAB_LoadContext_Tree(const TAB_XmlTree& tree, TAB_XmlTree::TNode node,
                                           const IAB_Vocabluary& vocabulary)
    : FTree(tree), FNode(node), FVocabulary(vocabulary)
{
}

TElementId TAB_LoadContext_Tree::GetName() const
{
    if (FNode == TAB_XmlTree::NoNode)
        return TElementId();
    return FVocabulary.Decode(FTree.Name(FNode));
}

// The parent of the root is the document node, which is no element, so the root answers nullptr
// here.
std::unique_ptr<IAB_LoadContext> TAB_LoadContext_Tree::Parent() const
{
    const TAB_XmlTree::TNode parent = FTree.Parent(FNode);
    if (!FTree.IsElement(parent))
        return nullptr;
    return std::make_unique<TAB_LoadContext_Tree>(FTree, parent, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_Tree::FindChild(const TElementId& id) const
{
    // The id is first turned into the tag used in the file. If that tag is empty,
    // FirstChildElement takes the first child element whatever its tag.
    const TAB_XmlTree::TNode child = FTree.FirstChildElement(FNode, FVocabulary.Encode(id));
    if (child == TAB_XmlTree::NoNode)
        return nullptr;
    return std::make_unique<TAB_LoadContext_Tree>(FTree, child, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_Tree::FirstChild()
{
    FChild = TAB_XmlTree::NoNode;
    FWalking = false;
    return NextChild();
}

// Answers nodes of every kind, texts and comments included, not just elements. After the last
// child FChild stays where it is, so further calls go on answering nullptr until FirstChild starts
// the walk again.
std::unique_ptr<IAB_LoadContext> TAB_LoadContext_Tree::NextChild()
{
    const TAB_XmlTree::TNode next = FWalking ? FTree.NextSibling(FChild) : FTree.FirstChild(FNode);
    if (next == TAB_XmlTree::NoNode)
        return nullptr;
    FChild = next;
    FWalking = true;
    return std::make_unique<TAB_LoadContext_Tree>(FTree, FChild, FVocabulary);
}

QString TAB_LoadContext_Tree::GetValue() const
{
    // Mostly one text child: answered without a copy into a second string.
    QString text;
    // Only direct text children count: <p0>Ann<p4>Dr</p4> Marie</p0> gives "Ann Marie". Without
    // any text child the result is a null string.
    for (TAB_XmlTree::TNode child = FTree.FirstChild(FNode); child != TAB_XmlTree::NoNode;
         child = FTree.NextSibling(child))
        if (FTree.IsText(child))
            text = text.isNull() ? FTree.Value(child) : text + FTree.Value(child);
    return text;
}

bool TAB_LoadContext_Tree::HasAttribute(const QString& name) const
{
    return FTree.HasAttribute(FNode, name);
}

QString TAB_LoadContext_Tree::ReadAttribute(const QString& name) const
{
    return FTree.Attribute(FNode, name);
}

void ReadVocabulary(IAB_Vocabluary& vocabulary, const TAB_XmlTree& tree, TAB_XmlTree::TNode element)
{
    // The vocabulary cannot translate the tags it is being read from, so the context hands them
    // over untranslated. Both objects live only until this function returns.
    const TAB_VocabluaryNoTranslation asTheyAre;
    TAB_LoadContext_Tree context(tree, element, asTheyAre);
    vocabulary.LoadFrom(context);
}
