#include "AddressBookFile.h"

#include "AddressBook.h"
#include "AssertionFailed.h"
#include "FileSync.h"
#include "Tools.h"

#include <QDomDocument>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace
{
constexpr const char* AddressBookFileModule = "AddressBookPersistency";

// Element nesting within the bounds of a book: a file nested deeper is
// refused before it is built into a tree (which every later step walks
// by recursion).
// (A cancelled load ends here too.)
bool NestingWithinBounds(const QByteArray& bytes, const std::function<bool()>& cancelled)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    int books = 0;
    std::vector<bool> isBook;
    for (uint32_t tokens = 1; !reader.atEnd(); ++tokens)
    {
        if ((tokens & 0xFFFFu) == 0 && cancelled && cancelled())
            return false;
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
        {
            const bool book = reader.name() == AB_XML_BOOK;
            books += book ? 1 : 0;
            isBook.push_back(book);
            if (++depth > AddressBookMaxElementDepth || books > AddressBookMaxBookNesting)
                return false;
        }
        else if (token == QXmlStreamReader::EndElement && depth > 0)
        {
            --depth;
            books -= isBook.back() ? 1 : 0;
            isBook.pop_back();
        }
    }
    // A document that is not well formed is the parser's to refuse.
    return true;
}

// The bytes as a device the parser reads block by block; once the load is
// cancelled a read fails, and the parse ends at the next block.
class TCancellableBytes final : public QIODevice
{
public:
    TCancellableBytes(const QByteArray& bytes, const std::function<bool()>& cancelled)
        : FBytes(bytes), FCancelled(cancelled)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return FBytes.size() - FAt + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        if (FCancelled && FCancelled())
            return -1;
        const qint64 n = std::min<qint64>(size, FBytes.size() - FAt);
        std::memcpy(data, FBytes.constData() + FAt, static_cast<size_t>(n));
        FAt += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& FBytes;
    const std::function<bool()>& FCancelled;
    qint64 FAt = 0;
};

// What an attempt's parse made of the file's bytes.
enum class TParsed
{
    Parsed,
    NotWellFormed,
    // Nested too deep (or cancelled on the way): not to be tried again.
    Refused,
};

// One attempt: the file's bytes parsed by parse (bytes, parsed), which also
// checks their nesting; the document becomes the parsed one only when the
// attempt succeeded.
template <class TDocument, class TParse>
bool TryLoad(TDocument& document, const QString& fileName, bool& refused, const std::function<bool()>& cancelled,
             TParse parse)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    TDocument parsed;
    const TParsed result = parse(bytes, parsed);
    if (result == TParsed::Refused)
    {
        refused = true;
        return false;
    }
    if (result != TParsed::Parsed || (cancelled && cancelled()))
    {
        refused = refused || (cancelled && cancelled());
        return false;
    }
    document = std::move(parsed);
    return true;
}

// The nesting checked first by a reader of its own, then the DOM parsed.
TParsed ParseDocument(const QByteArray& bytes, QDomDocument& parsed, const std::function<bool()>& cancelled)
{
    if (!NestingWithinBounds(bytes, cancelled))
        return TParsed::Refused;
    TCancellableBytes device(bytes, cancelled);
    return parsed.setContent(&device) ? TParsed::Parsed : TParsed::NotWellFormed;
}

// The nesting checked while the tree is built, in one pass; a file the
// pass cannot judge (it uses namespaces, or has a document type) is
// checked first by the reader of the DOM's check, which processes
// namespaces, so that the same files are refused.
TParsed ParseTree(const QByteArray& bytes, TAB_XmlTree& parsed, const std::function<bool()>& cancelled)
{
    const TAB_XmlTree::TNestingLimit limit{AddressBookMaxElementDepth, AB_XML_BOOK, AddressBookMaxBookNesting};
    TCancellableBytes device(bytes, cancelled);
    switch (parsed.Parse(device, limit))
    {
    case TAB_XmlTree::TParseResult::Parsed: return TParsed::Parsed;
    case TAB_XmlTree::TParseResult::TooDeep: return TParsed::Refused;
    case TAB_XmlTree::TParseResult::NotWellFormed: return TParsed::NotWellFormed;
    case TAB_XmlTree::TParseResult::Undecided: break;
    }
    if (!NestingWithinBounds(bytes, cancelled))
        return TParsed::Refused;
    TCancellableBytes again(bytes, cancelled);
    return parsed.Parse(again) ? TParsed::Parsed : TParsed::NotWellFormed;
}

// One attempt: write (file) fills the new file, false when a write failed.
template <class TWrite> bool TrySave(const QString& fileName, TWrite write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The book is the user's own: the new file is for him alone, also when
    // an older one was readable by others.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
    {
        file.cancelWriting();
        return false;
    }
    if (!write(file))
    {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // QSaveFile syncs the data before it names the file; the name is
    // durable once the folder is synced too.
    SyncFolderOf(fileName);
    return true;
}

// The nodes of a QDomDocument as the writer walks them.
class TDomNodes
{
public:
    using TNode = QDomNode;
    static TNode FirstChild(const TNode& node) { return node.firstChild(); }
    static TNode LastChild(const TNode& node) { return node.lastChild(); }
    static TNode NextSibling(const TNode& node) { return node.nextSibling(); }
    static TNode PreviousSibling(const TNode& node) { return node.previousSibling(); }
    static bool IsNull(const TNode& node) { return node.isNull(); }
    static bool IsText(const TNode& node) { return node.isText(); }
    static bool IsCData(const TNode& node) { return node.isCDATASection(); }
    static bool IsComment(const TNode& node) { return node.isComment(); }
    static bool IsInstruction(const TNode& node) { return node.isProcessingInstruction(); }
    static bool IsElement(const TNode& node) { return node.isElement(); }
    // The node name: the element's tag, the instruction's target.
    static QString Name(const TNode& node) { return node.nodeName(); }
    // The text, the comment, the instruction's data.
    static QString Value(const TNode& node) { return node.nodeValue(); }
    static QStringList AttributeNames(const TNode& node)
    {
        const QDomNamedNodeMap attributes = node.attributes();
        QStringList names;
        for (int i = 0; i < attributes.count(); ++i)
            names.append(attributes.item(i).nodeName());
        return names;
    }
    static QString Attribute(const TNode& node, const QString& name) { return node.toElement().attribute(name); }
};

// The nodes of the load thread's tree as the writer walks them.
class TTreeNodes
{
public:
    using TNode = TAB_XmlTree::TNode;
    explicit TTreeNodes(const TAB_XmlTree& tree) : FTree(tree) {}
    TNode FirstChild(TNode node) const { return FTree.FirstChild(node); }
    TNode LastChild(TNode node) const { return FTree.LastChild(node); }
    TNode NextSibling(TNode node) const { return FTree.NextSibling(node); }
    TNode PreviousSibling(TNode node) const { return FTree.PreviousSibling(node); }
    bool IsNull(TNode node) const { return node == TAB_XmlTree::NoNode; }
    bool IsText(TNode node) const { return FTree.IsText(node); }
    bool IsCData(TNode node) const { return Is(node, TAB_XmlTree::TKind::CData); }
    bool IsComment(TNode node) const { return Is(node, TAB_XmlTree::TKind::Comment); }
    bool IsInstruction(TNode node) const { return Is(node, TAB_XmlTree::TKind::Instruction); }
    bool IsElement(TNode node) const { return FTree.IsElement(node); }
    QString Name(TNode node) const { return FTree.Name(node); }
    QString Value(TNode node) const { return FTree.Value(node); }
    QStringList AttributeNames(TNode node) const
    {
        QStringList names;
        for (int i = 0; i < FTree.AttributeCount(node); ++i)
            names.append(FTree.AttributeName(node, i));
        return names;
    }
    QString Attribute(TNode node, const QString& name) const { return FTree.Attribute(node, name); }

private:
    bool Is(TNode node, TAB_XmlTree::TKind kind) const
    {
        return node != TAB_XmlTree::NoNode && FTree.Kind(node) == kind;
    }
    const TAB_XmlTree& FTree;
};

// The document as text: two blanks of indentation per level, elements on
// lines of their own unless text stands beside them, no declaration. The
// attributes of an element come in a fixed order (by name, descending:
// "title", then a phone's country "C" before its area "A"), so the same
// book always gives the same bytes; the DOM keeps no order of its own.
// The DOM and the load thread's tree of the same text give the same text.
template <class TNodes> class TDocumentWriter
{
public:
    using TNode = typename TNodes::TNode;
    // A negative indentation writes no line breaks either.
    TDocumentWriter(TNodes nodes, int indent) : FNodes(std::move(nodes)), FIndent(indent) {}

    QString Write(const TNode& document)
    {
        WriteChildren(document, 0);
        return FText;
    }

    // The text handed to sink piece by piece, each ending after a whole
    // node, so that no piece is larger than about FlushChars; false once
    // sink answered false.
    template <class TSink> bool WriteTo(const TNode& document, TSink sink)
    {
        FFlush = [this, &sink] {
            FFlushed = FFlushed && sink(QStringView(FText));
            FText.clear();
        };
        WriteChildren(document, 0);
        FFlush();
        FFlush = nullptr;
        return FFlushed;
    }

private:
    void NewLine()
    {
        if (FIndent >= 0)
            FText += u'\n';
    }
    void Indent(int depth)
    {
        if (FIndent > 0)
            FText.resize(FText.size() + qsizetype(depth) * FIndent, u' ');
    }

    void Escape(const QString& text, bool attribute)
    {
        // Most texts need no escape: appended whole, not character by character.
        const bool plain = std::none_of(text.begin(), text.end(),
                                        [attribute](QChar c)
                                        {
                                            return c == u'<' || c == u'&' || c == u'>' || c == u'\r' ||
                                                   (attribute && (c == u'"' || c == u'\n' || c == u'\t'));
                                        });
        if (plain)
        {
            FText += text;
            return;
        }
        for (qsizetype i = 0; i < text.size(); ++i)
        {
            const QChar c = text[i];
            if (c == u'<')
                FText += QLatin1String("&lt;");
            else if (c == u'&')
                FText += QLatin1String("&amp;");
            else if (c == u'>' && i >= 2 && text[i - 1] == u']' && text[i - 2] == u']')
                FText += QLatin1String("&gt;");
            else if (c == u'\r')
                FText += QLatin1String("&#xd;");
            else if (attribute && c == u'"')
                FText += QLatin1String("&quot;");
            else if (attribute && c == u'\n')
                FText += QLatin1String("&#xa;");
            else if (attribute && c == u'\t')
                FText += QLatin1String("&#x9;");
            else
                FText += c;
        }
    }

    void StartLine(const TNode& node, int depth)
    {
        if (!FNodes.IsText(FNodes.PreviousSibling(node)))
            Indent(depth);
    }

    void EndLine(const TNode& node)
    {
        if (!FNodes.IsText(FNodes.NextSibling(node)))
            NewLine();
    }

    void WriteChildren(const TNode& parent, int depth)
    {
        for (TNode child = FNodes.FirstChild(parent); !FNodes.IsNull(child); child = FNodes.NextSibling(child))
        {
            WriteNode(child, depth);
            if (FFlush && FText.size() >= FlushChars)
                FFlush();
        }
    }

    void WriteNode(const TNode& node, int depth)
    {
        if (FNodes.IsCData(node))
        {
            FText += QLatin1String("<![CDATA[") + FNodes.Value(node) + QLatin1String("]]>");
            return;
        }
        if (FNodes.IsText(node))
        {
            Escape(FNodes.Value(node), false);
            return;
        }
        if (FNodes.IsComment(node))
        {
            StartLine(node, depth);
            FText += QLatin1String("<!--") + FNodes.Value(node) + QLatin1String("-->");
            EndLine(node);
            return;
        }
        if (FNodes.IsInstruction(node))
        {
            // The file carries no declaration, whatever it was read with.
            const QString target = FNodes.Name(node);
            if (target.compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0)
            {
                FText += QLatin1String("<?") + target + u' ' + FNodes.Value(node) + QLatin1String("?>");
                NewLine();
            }
            return;
        }
        if (!FNodes.IsElement(node))
            return;
        const QString tag = FNodes.Name(node);
        StartLine(node, depth);
        FText += u'<';
        FText += tag;
        QStringList names = FNodes.AttributeNames(node);
        std::sort(names.begin(), names.end(), std::greater<>());
        for (const QString& name : names)
        {
            FText += u' ' + name + QLatin1String("=\"");
            Escape(FNodes.Attribute(node, name), true);
            FText += u'"';
        }
        const TNode first = FNodes.FirstChild(node);
        if (!FNodes.IsNull(first))
        {
            FText += u'>';
            if (!FNodes.IsText(first))
                NewLine();
            WriteChildren(node, depth + 1);
            if (!FNodes.IsText(FNodes.LastChild(node)))
                Indent(depth);
            FText += QLatin1String("</") + tag + u'>';
        }
        else
            FText += QLatin1String("/>");
        EndLine(node);
    }

    static constexpr qsizetype FlushChars = 64 * 1024;

    TNodes FNodes;
    int FIndent;
    QString FText;
    // Set while WriteTo runs.
    std::function<void()> FFlush;
    bool FFlushed = true;
};

template <class TAttempt> bool Attempt(TAttempt attempt)
{
    for (int round = 0; round < AddressBookFileAttempts; ++round)
    {
        if (attempt())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(AddressBookFileRetryPauseMs));
    }
    return false;
}
} // namespace

QString DocumentText(const QDomDocument& document, int indent)
{
    return TDocumentWriter<TDomNodes>(TDomNodes(), indent).Write(document);
}

QString DocumentText(const TAB_XmlTree& tree, int indent)
{
    return TDocumentWriter<TTreeNodes>(TTreeNodes(tree), indent).Write(tree.Document());
}

bool LoadDocument(QDomDocument& document, const QString& fileName, const std::function<bool()>& cancelled)
{
    // A file refused for what it holds, or a cancelled load, is not tried
    // again.
    bool refused = false;
    const auto parse = [&cancelled](const QByteArray& bytes, QDomDocument& parsed) {
        return ParseDocument(bytes, parsed, cancelled);
    };
    const bool loaded = Attempt([&]() { return TryLoad(document, fileName, refused, cancelled, parse) || refused; });
    return loaded && !refused;
}

bool LoadDocument(TAB_XmlTree& tree, const QString& fileName, const std::function<bool()>& cancelled)
{
    bool refused = false;
    const auto parse = [&cancelled](const QByteArray& bytes, TAB_XmlTree& parsed) {
        return ParseTree(bytes, parsed, cancelled);
    };
    const bool loaded = Attempt([&]() { return TryLoad(tree, fileName, refused, cancelled, parse) || refused; });
    return loaded && !refused;
}

bool SaveDocument(const QDomDocument& document, const QString& fileName)
{
    const QByteArray text = DocumentText(document, 2).toUtf8();
    const auto write = [&text](QSaveFile& file) { return file.write(text) == text.size(); };
    return Attempt([&]() { return TrySave(fileName, write); });
}

bool SaveDocument(const TAB_XmlTree& tree, const QString& fileName)
{
    // Written as it is made: the text of a large book whole, and its UTF-8
    // copy, would be several times the tree's size at once.
    const auto write = [&tree](QSaveFile& file) {
        QStringEncoder utf8(QStringEncoder::Utf8);
        TDocumentWriter<TTreeNodes> writer(TTreeNodes(tree), 2);
        return writer.WriteTo(tree.Document(), [&](QStringView text) {
            const QByteArray bytes = utf8.encode(text);
            return file.write(bytes) == bytes.size();
        });
    };
    return Attempt([&]() { return TrySave(fileName, write); });
}

std::unique_ptr<TAB_Vocabluary_XML> CollectVocabulary(TGenericAddressBook& book, const QDomElement& vocabularyElement)
{
    std::unique_ptr<TAB_Vocabluary_XML> vocabulary = NewFileVocabulary();
    TAB_VocabluaryCollector collector(*vocabulary);
    book.SaveToXML(collector);
    WriteVocabulary(*vocabulary, vocabularyElement);
    return vocabulary;
}

void WriteBookElement(TGenericAddressBook& book, const QDomElement& element, const IAB_Vocabluary& vocabulary)
{
    TAB_SaveContext_XML context(element, vocabulary);
    context.WriteAttribute(QStringLiteral("title"), book.StoredName());
    SaveItem(&book, context.AddChild(QStringLiteral("Book")));
}

void LoadBook(TAddressBookItem* book, std::unique_ptr<IAB_LoadContext> context)
{
    if (!context)
        return;
    QV_ASSERT(book != nullptr, AddressBookFileModule);
    book->LoadFromXML(*context);
}

void SaveItem(TAddressBookItem* item, std::unique_ptr<IAB_SaveContext> context)
{
    if (!context)
        return;
    QV_ASSERT(item != nullptr, AddressBookFileModule);
    item->SaveToXML(*context);
}

void SaveBookToDocument(TGenericAddressBook& book, QDomDocument& document)
{
    QDomElement root = document.documentElement();
    QV_ASSERT(!root.isNull(), AddressBookFileModule);
    QDomElement vocabularyElement = document.createElement(QStringLiteral("Vocabluary"));
    root.appendChild(vocabularyElement);
    const std::unique_ptr<TAB_Vocabluary_XML> vocabulary = CollectVocabulary(book, vocabularyElement);
    WriteBookElement(book, root, *vocabulary);
}

void LoadBookFromDocument(TGenericAddressBook& book, const QDomDocument& document)
{
    if (!document.hasChildNodes())
        return;
    const QDomElement root = document.firstChild().toElement();
    const std::unique_ptr<TAB_Vocabluary_XML> vocabulary = NewFileVocabulary();
    ReadVocabulary(*vocabulary, root.firstChildElement(QStringLiteral("Vocabluary")));
    LoadBook(&book, std::make_unique<TAB_LoadContext_XML>(root.firstChildElement(QStringLiteral("Book")), *vocabulary));
}

void LoadBookFromTree(TGenericAddressBook& book, const TAB_XmlTree& tree)
{
    const TAB_XmlTree::TNode root = tree.DocumentElement();
    const std::unique_ptr<TAB_Vocabluary_XML> vocabulary = NewFileVocabulary();
    ReadVocabulary(*vocabulary, tree, tree.FirstChildElement(root, QStringLiteral("Vocabluary")));
    LoadBook(&book, std::make_unique<TAB_LoadContext_Tree>(tree, tree.FirstChildElement(root, QStringLiteral("Book")),
                                                           *vocabulary));
}
