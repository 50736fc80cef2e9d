#pragma once

// Free functions over the address-book tree: entity look-ups, the
// entries' sort order, book membership, the traversals of an entry's
// communication addresses and its call list. They own no state. The ones
// marked "locked" take the address-book lock themselves (the holder may
// call them too); the others expect the caller to hold it.

#include "AddressBook.h"

#include <QStringList>

// ---- searches by entity --------------------------------------------------------------------

// Null for the none entity, the directory for users and groups, speed
// dial for speed-dial numbers. Another kind is an assertion failure.
TGenericAddressBook* SystemBookOfEntity(const TQVEntity& entity);
// The system book's entry of the entity.
bool FindEntryByEntity(const TQVEntity& entity, TAddressBookEntry*& entry);
TAddressBookEntry* EntryOfEntity(const TQVEntity& entity);

// ---- the tree ------------------------------------------------------------------------------

// The caption, with an apostrophe ("'") appended while another direct
// sub-book of the parent than the book has it as caption.
QString MakeUniqueBookCaption(const TGenericAddressBook& parent, const TGenericAddressBook* book,
                              const QString& caption);
// False when either is null; a = b or b below a.
bool BookContainsBook(const TGenericAddressBook* a, const TGenericAddressBook* b);
// The book's own entries first, then its sub-books.
bool BookContainsEntry(const TGenericAddressBook* book, const TAddressBookEntry* entry);
// Below the root (the root exists).
bool IsItemInAddressBook(const TAddressBookItem* item);

// ---- orderings -----------------------------------------------------------------------------

// A book's entry order: entity kind (low 7 bits), then the last names,
// then the first names, compared without regard to case.
int CompareEntriesByKindAndName(const TAddressBookEntry& a, const TAddressBookEntry& b);

// ---- property traversals and call lists ----------------------------------------------------

class TPropertyTraverse
{
public:
    virtual ~TPropertyTraverse() = default;
    // False stops the traversal.
    virtual bool Visit(IAB_Property& property) = 0;
};

// "<caption>: <address>" for every address that is not empty.
class TGatherCallListTraverse final : public TPropertyTraverse
{
public:
    bool Visit(IAB_Property& property) override;
    QStringList List;
};

// Stops at the first address that is not empty.
class TNonEmptyPropHereTraverse final : public TPropertyTraverse
{
public:
    bool Visit(IAB_Property& property) override;
    bool Found = false;
};

// The addresses of the composite in order, inner composites traversed in
// place; stops at the first visit that answers false.
void TraverseProperties(TPropertyTraverse& traverse, IAB_PropertyComposite& composite);
// Locked. Empty when the entry is not in the address book; a null entry
// is an assertion failure.
QStringList GetEntryCallList(const TAddressBookEntry* entry);
// The text after the first ":" of a call-list item, trimmed; the whole
// item when it holds none.
QString ExtractCallListNumber(const QString& item);
// Locked. True when the entry is not in the address book or has no
// address with a text.
bool EntryHasNoAddresses(const TAddressBookEntry* entry);
