#pragma once

// Reading and writing the address book's XML document as a file. Another
// program (a sync tool, a second instance finishing its save) may hold the
// file for a moment, so both try up to ten times, a quarter of a second
// apart. They block: run them on the load and save threads, not on the
// user-interface thread.

#include "AddressBookContexts.h"
#include "AddressBookXmlTree.h"

#include <QString>

#include <functional>
#include <memory>

class QDomDocument;
class QDomElement;
class TAddressBookItem;
class TGenericAddressBook;

inline constexpr int AddressBookFileAttempts = 10;
inline constexpr int AddressBookFileRetryPauseMs = 250;
// A file with books nested deeper, or elements nested deeper, is refused
// as one that cannot be read (and is kept as it is).
inline constexpr int AddressBookMaxBookNesting = 64;
inline constexpr int AddressBookMaxElementDepth = AddressBookMaxBookNesting + 16;

// The document as text, indented by that many blanks per level (negative:
// on one line), with no declaration and each element's attributes in a
// fixed order, so the same book always gives the same text.
QString DocumentText(const QDomDocument& document, int indent);
// The same for the tree of a file: the text DocumentText gives for the DOM
// of that file.
QString DocumentText(const TAB_XmlTree& tree, int indent);
// True when the file was read and is well-formed XML; the document then
// holds it. A missing file fails like an unreadable one. When cancelled
// answers true (it is asked as the file is parsed) the load fails at once.
bool LoadDocument(QDomDocument& document, const QString& fileName, const std::function<bool()>& cancelled = {});
// The same into the load thread's tree, which accepts and refuses the
// files the DOM does.
bool LoadDocument(TAB_XmlTree& tree, const QString& fileName, const std::function<bool()>& cancelled = {});
// Writes the document in UTF-8 with two blanks of indentation per level,
// no declaration and each element's attributes in a fixed order (the same
// book gives the same bytes). The text goes to a temporary file in the same
// folder that then replaces the file, so a crash while writing leaves the
// old file whole. True when the file was replaced.
bool SaveDocument(const QDomDocument& document, const QString& fileName);
bool SaveDocument(const TAB_XmlTree& tree, const QString& fileName);

// The book's element names collected by a walk that writes nothing (it
// takes the book's saved state as a save does), written into the
// vocabulary element; the structural names are reserved.
std::unique_ptr<TAB_Vocabluary_XML> CollectVocabulary(TGenericAddressBook& book, const QDomElement& vocabularyElement);
// The element's "title" := the book's stored name, then the book into its
// child "Book", names coded through the vocabulary.
void WriteBookElement(TGenericAddressBook& book, const QDomElement& element, const IAB_Vocabluary& vocabulary);
// The item reads, or writes, the context, which is freed afterwards (also
// when that raises). A null context does nothing; a null item is an
// assertion failure.
void LoadBook(TAddressBookItem* book, std::unique_ptr<IAB_LoadContext> context);
void SaveItem(TAddressBookItem* item, std::unique_ptr<IAB_SaveContext> context);

// The in-memory forms: the document element gets a "Vocabluary" and a
// "Book" child. Loading an empty document does nothing; a missing
// "Vocabluary" or "Book" reads as empty.
void SaveBookToDocument(TGenericAddressBook& book, QDomDocument& document);
void LoadBookFromDocument(TGenericAddressBook& book, const QDomDocument& document);
// The load thread's form: the vocabulary from the document element's
// "Vocabluary", then the book from its "Book" (missing ones read as empty).
void LoadBookFromTree(TGenericAddressBook& book, const TAB_XmlTree& tree);
