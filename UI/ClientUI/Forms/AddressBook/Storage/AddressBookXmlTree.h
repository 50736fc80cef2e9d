#pragma once

// The address book file as the load thread reads it: parsed once with a
// stream reader into a compact, read-only tree that the book walks to fill
// itself and that is written back afterwards. It holds exactly the nodes
// a QDomDocument builds from the same text without namespace processing
// (white-space-only text dropped, CDATA sections, comments, processing
// instructions and unresolved entity references kept, no node for a
// document type), and refuses what it refuses. Nodes live in a few large
// arrays instead of one object each: the tree takes a fraction of a DOM's
// memory, and once freed it leaves no holes among the entries built while
// it lived (a DOM's freed nodes kept the process's resident size up).
//
// A tree belongs to the thread that parses it; once parsed it is only read.

#include "AddressBookContexts.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <vector>

class QIODevice;

class TAB_XmlTree final
{
public:
    using TNode = int32_t;
    static constexpr TNode NoNode = -1;

    enum class TKind : uint8_t
    {
        Document,
        Element,
        Text,
        CData,
        Comment,
        Instruction,
        EntityReference,
    };

    // How deep a parse may nest: more than MaxDepth elements, or more than
    // MaxTagged elements named Tag, one inside the other, and it stops.
    struct TNestingLimit
    {
        int MaxDepth = 0;
        QString Tag;
        int MaxTagged = 0;
    };
    enum class TParseResult
    {
        Parsed,
        NotWellFormed,
        // Only with a limit: nested beyond it.
        TooDeep,
        // Only with a limit: before any excess, something that a reader
        // processing namespaces may read otherwise (a prefixed name, a
        // namespace declaration, a document type): such a reader is to
        // check the limit.
        Undecided,
    };

    // Reads the device to its end; false (and an empty tree) when the text
    // is not a well-formed document, or the device failed on the way.
    bool Parse(QIODevice& device);
    // The same, stopping (with an empty tree) where the limit is passed or
    // the parse cannot tell.
    TParseResult Parse(QIODevice& device, const TNestingLimit& limit);
    // Empties the tree and gives its arrays' memory back.
    void Clear();
    // The bytes the arrays hold, used or reserved: none once cleared.
    size_t HeldBytes() const;

    // The document node; the tree of a failed parse has no nodes.
    TNode Document() const { return FNodes.empty() ? NoNode : 0; }
    // The first child element of the document.
    TNode DocumentElement() const;

    // Every accessor takes NoNode as a node without name, value, attributes
    // or relatives.
    TKind Kind(TNode node) const { return FNodes[size_t(node)].Kind; }
    bool IsElement(TNode node) const { return node != NoNode && Kind(node) == TKind::Element; }
    // Text and CDATA sections, as QDomNode::isText.
    bool IsText(TNode node) const;
    // The DOM's node name: the tag, the instruction's target, the entity's
    // name, "#text", "#cdata-section", "#comment", "#document".
    QString Name(TNode node) const;
    // The text of a text, CDATA section or comment, an instruction's data.
    QString Value(TNode node) const;
    TNode Parent(TNode node) const { return node == NoNode ? NoNode : FNodes[size_t(node)].Parent; }
    TNode FirstChild(TNode node) const { return node == NoNode ? NoNode : FNodes[size_t(node)].FirstChild; }
    TNode LastChild(TNode node) const { return node == NoNode ? NoNode : FNodes[size_t(node)].LastChild; }
    TNode NextSibling(TNode node) const { return node == NoNode ? NoNode : FNodes[size_t(node)].Next; }
    TNode PreviousSibling(TNode node) const { return node == NoNode ? NoNode : FNodes[size_t(node)].Previous; }
    // The first child element of that tag (any tag for an empty one), as
    // QDomNode::firstChildElement.
    TNode FirstChildElement(TNode node, const QString& tag) const;

    int AttributeCount(TNode node) const;
    QString AttributeName(TNode node, int index) const;
    bool HasAttribute(TNode node, const QString& name) const;
    // Empty when there is no such attribute.
    QString Attribute(TNode node, const QString& name) const;

private:
    struct TNodeData
    {
        TNode Parent = NoNode;
        TNode FirstChild = NoNode;
        TNode LastChild = NoNode;
        TNode Next = NoNode;
        TNode Previous = NoNode;
        // An index into FNames (tags, targets, entity names), else -1.
        int32_t Name = -1;
        int32_t FirstAttribute = 0;
        int32_t Attributes = 0;
        qsizetype ValueAt = 0;
        qsizetype ValueLength = 0;
        TKind Kind = TKind::Document;
    };
    struct TAttributeData
    {
        int32_t Name = -1;
        qsizetype ValueAt = 0;
        qsizetype ValueLength = 0;
    };

    TParseResult Parse(QIODevice& device, const TNestingLimit* limit);
    // A null name for the kinds that have none.
    TNode Append(TNode parent, TKind kind, QStringView name, QStringView value);
    int32_t NameIndex(QStringView name);
    int32_t FindName(QStringView name) const;
    qsizetype Store(QStringView text);
    QString Stored(qsizetype at, qsizetype length) const;
    int FindAttribute(TNode node, QStringView name) const;

    std::vector<TNodeData> FNodes;
    std::vector<TAttributeData> FAttributes;
    struct TViewHash
    {
        size_t operator()(QStringView view) const { return qHash(view); }
    };

    // Every value and attribute value, one after the other.
    std::vector<char16_t> FTexts;
    // Tags and targets repeat: each is kept once, and looked up by the
    // reader's view of it without a copy (the keys view FNames' texts).
    QStringList FNames;
    std::unordered_map<QStringView, int32_t, TViewHash> FNameIndex;
};

// Reads a node of a tree as TAB_LoadContext_XML reads the same node of a
// DOM; NoNode reads as an empty element. The tree and the vocabulary are
// not owned and must outlive the context.
class TAB_LoadContext_Tree final : public IAB_LoadContext
{
public:
    TAB_LoadContext_Tree(const TAB_XmlTree& tree, TAB_XmlTree::TNode node, const IAB_Vocabluary& vocabulary);

    TElementId GetName() const override;
    std::unique_ptr<IAB_LoadContext> Parent() const override;
    std::unique_ptr<IAB_LoadContext> FindChild(const TElementId& id) const override;
    std::unique_ptr<IAB_LoadContext> FirstChild() override;
    std::unique_ptr<IAB_LoadContext> NextChild() override;
    QString GetValue() const override;
    bool HasAttribute(const QString& name) const override;
    QString ReadAttribute(const QString& name) const override;

private:
    const TAB_XmlTree& FTree;
    TAB_XmlTree::TNode FNode;
    const IAB_Vocabluary& FVocabulary;
    // The child NextChild answered last; FWalking is false before the first.
    TAB_XmlTree::TNode FChild = TAB_XmlTree::NoNode;
    bool FWalking = false;
};

// The vocabulary read from the tree's "Vocabluary" element (whose own
// children are named as they are).
void ReadVocabulary(IAB_Vocabluary& vocabulary, const TAB_XmlTree& tree, TAB_XmlTree::TNode element);
