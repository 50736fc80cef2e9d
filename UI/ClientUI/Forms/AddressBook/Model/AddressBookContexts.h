#pragma once

// The element contexts through which books, entries and properties read
// and write themselves: a load context stands for one element being read,
// a save context for one element being written, and a vocabulary turns
// element names (property class ids hold blanks) into the names written.
// The XML forms work on a QDomDocument.
//
// Every context a context hands out is a new object the caller owns. A save
// context creates its element only when something is written into it or
// below it, so empty properties, entries and lists leave nothing behind.
// A context belongs to the thread that uses its document.

#include <QDomElement>
#include <QDomNode>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The text type of element names; empty stands for "no element".
using TElementId = QString;

// Element ids compared without regard to the case of ASCII letters.
bool SameElementId(const TElementId& a, const TElementId& b);

class IAB_LoadContext
{
public:
    virtual ~IAB_LoadContext() = default;

    // The element's name translated back through the vocabulary; empty
    // when the context has no element.
    virtual TElementId GetName() const = 0;
    // Null when the element has no parent element.
    virtual std::unique_ptr<IAB_LoadContext> Parent() const = 0;
    // The first child element named by the translated id (exact match).
    virtual std::unique_ptr<IAB_LoadContext> FindChild(const TElementId& id) const = 0;
    // Restarts the walk over the child nodes and answers NextChild.
    virtual std::unique_ptr<IAB_LoadContext> FirstChild() = 0;
    // The next child node in document order (text nodes too: their names
    // match nothing), null after the last.
    virtual std::unique_ptr<IAB_LoadContext> NextChild() = 0;
    // The text directly inside the element, without its children's text.
    virtual QString GetValue() const = 0;
    // Attribute names are never translated.
    virtual bool HasAttribute(const QString& name) const = 0;
    // Empty when the element has no such attribute.
    virtual QString ReadAttribute(const QString& name) const = 0;
};

class IAB_SaveContext
{
public:
    virtual ~IAB_SaveContext() = default;

    virtual std::unique_ptr<IAB_SaveContext> Parent() const = 0;
    // A context for a new child element; the element comes into being when
    // something is written into it or below it. An empty id is an
    // assertion failure.
    virtual std::unique_ptr<IAB_SaveContext> AddChild(const TElementId& id) = 0;
    virtual void SetValue(const QString& text) = 0;
    virtual void WriteAttribute(const QString& name, const QString& value) = 0;
};

// The spelling is the file's own (its vocabulary element is "Vocabluary").
class IAB_Vocabluary
{
public:
    virtual ~IAB_Vocabluary() = default;

    // A name that is never translated.
    virtual void AddReserved(const QString& name) = 0;
    // A name that is to get a code.
    virtual void Collect(const QString& name) = 0;
    virtual void CollectAttribute(const QString& name) = 0;
    virtual QString Encode(const QString& name) const = 0;
    virtual QString Decode(const QString& code) const = 0;
    virtual void LoadFrom(IAB_LoadContext& context) = 0;
    virtual void SaveTo(IAB_SaveContext& context) = 0;
};

// Names stand for themselves; reads and writes the vocabulary element
// itself.
class TAB_VocabluaryNoTranslation final : public IAB_Vocabluary
{
public:
    void AddReserved(const QString&) override {}
    void Collect(const QString&) override {}
    void CollectAttribute(const QString&) override {}
    QString Encode(const QString& name) const override { return name; }
    QString Decode(const QString& code) const override { return code; }
    void LoadFrom(IAB_LoadContext&) override {}
    void SaveTo(IAB_SaveContext&) override {}
};

// The vocabulary of the address book file: element names (property class
// ids hold blanks) are written as "p" + a code, the code being the name's
// position in Names, so codes follow the order in which names are first
// met. Names and reserved names compare without regard to case: names
// that differ in case share one code, spelled as first met. Reserved names
// are written as they are.
class TAB_Vocabluary_XML final : public IAB_Vocabluary
{
public:
    // The most names a file's vocabulary holds.
    static constexpr int MaxNames = 65535;

    // An empty name is ignored. A name that has a code loses it (its entry
    // is blanked, the code stays taken).
    void AddReserved(const QString& name) override;
    // Nothing for an empty or reserved name, or once MaxNames are held.
    void Collect(const QString& name) override;
    void CollectAttribute(const QString&) override {}
    // "p<code>" for a collected name, else the name itself.
    QString Encode(const QString& name) const override;
    // The first character is dropped whatever it is and the rest read as a
    // decimal code; a code outside Names answers the text unchanged.
    QString Decode(const QString& code) const override;
    // Names := the texts of the context's children named as Decode reads
    // them, codes 0..MaxNames-1, gaps filled with empty names; other
    // children are ignored.
    void LoadFrom(IAB_LoadContext& context) override;
    // One child "p<code>" per code in order, holding its name (an empty
    // element for a blanked one).
    void SaveTo(IAB_SaveContext& context) override;

    const QStringList& Names() const { return FNames; }
    const QStringList& ReservedNames() const { return FReservedNames; }

private:
    static int CodeNumber(const QString& code);
    void Reindex();

    QStringList FNames;
    QStringList FReservedNames;
    // Case-folded name -> its first code; blank entries are not in it. A
    // save looks a name up for every element it writes.
    QHash<QString, int> FCodes;
};

// A save context that writes nothing: it collects every element name of a
// walk into a vocabulary, which it does not own and which must outlive it.
class TAB_VocabluaryCollector final : public IAB_SaveContext
{
public:
    explicit TAB_VocabluaryCollector(TAB_Vocabluary_XML& vocabulary) : FVocabulary(vocabulary) {}

    std::unique_ptr<IAB_SaveContext> Parent() const override;
    std::unique_ptr<IAB_SaveContext> AddChild(const TElementId& id) override;
    void SetValue(const QString&) override {}
    void WriteAttribute(const QString& name, const QString& value) override;

private:
    TAB_Vocabluary_XML& FVocabulary;
};

// A vocabulary with the file's structural names reserved: "Book", "Entry",
// "Entries".
std::unique_ptr<TAB_Vocabluary_XML> NewFileVocabulary();
// The vocabulary read from, or written into, the file's "Vocabluary"
// element (whose own children are named as they are).
void ReadVocabulary(IAB_Vocabluary& vocabulary, const QDomElement& element);
void WriteVocabulary(IAB_Vocabluary& vocabulary, const QDomElement& element);

// Reads a node of a document. A null node reads as an empty element: no
// name, no value, no attributes, no children (what a missing child reads
// as). The vocabulary is not owned and must outlive the context.
class TAB_LoadContext_XML final : public IAB_LoadContext
{
public:
    TAB_LoadContext_XML(const QDomNode& node, const IAB_Vocabluary& vocabulary);

    TElementId GetName() const override;
    std::unique_ptr<IAB_LoadContext> Parent() const override;
    std::unique_ptr<IAB_LoadContext> FindChild(const TElementId& id) const override;
    std::unique_ptr<IAB_LoadContext> FirstChild() override;
    std::unique_ptr<IAB_LoadContext> NextChild() override;
    QString GetValue() const override;
    bool HasAttribute(const QString& name) const override;
    QString ReadAttribute(const QString& name) const override;

    const QDomNode& Node() const { return FNode; }

private:
    QDomNode FNode;
    const IAB_Vocabluary& FVocabulary;
    // The child NextChild answered last; FWalking is false before the first.
    QDomNode FChild;
    bool FWalking = false;
};

// Writes below an element of a document. A context made on an existing
// element is not pending; AddChild makes pending ones. A pending context
// and the copies Parent makes of it share one state, so whichever of them
// writes first creates the element and the others write into that one.
class TAB_SaveContext_XML final : public IAB_SaveContext
{
public:
    TAB_SaveContext_XML(const QDomElement& element, const IAB_Vocabluary& vocabulary);

    std::unique_ptr<IAB_SaveContext> Parent() const override;
    std::unique_ptr<IAB_SaveContext> AddChild(const TElementId& id) override;
    void SetValue(const QString& text) override;
    void WriteAttribute(const QString& name, const QString& value) override;

    bool IsPending() const;
    // Null while pending.
    QDomElement Node() const;

private:
    struct TState;
    TAB_SaveContext_XML(std::shared_ptr<TState> state, const IAB_Vocabluary& vocabulary);
    static QDomElement Materialize(TState& state, const IAB_Vocabluary& vocabulary);

    std::shared_ptr<TState> FState;
    const IAB_Vocabluary& FVocabulary;
};
