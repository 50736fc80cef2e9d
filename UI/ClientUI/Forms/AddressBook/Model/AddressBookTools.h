#pragma once

// Free functions over the address-book tree: entity look-ups, the
// entries' sort order, book membership, the traversals of an entry's
// communication addresses and its call list. They own no state. The ones
// marked "locked" take the address-book lock themselves (the holder may
// call them too); the others expect the caller to hold it.

#include "AddressBook.h"

#include <QStringList>

#include <vector>

class QPainter;
class QRect;
class TAddressBookViewOrderBy;

// ---- searches by name (without regard to case) ---------------------------------------------

// The entries of the book itself from start on (then, with wrap, from the
// first up to start): the first that has the property name1 (else name2,
// when given) equal to the text (exact) or starting with it.
TAddressBookEntry* FindEntryByName(const TGenericAddressBook& book, int start, const QString& name1, bool exact,
                                   const QString& text, const QString& name2, bool wrap);
// The type-ahead search: after the current entry (from the first when it is
// the last or not in the book), "Last Name" then "First Name" starting with
// the text, wrapping.
TAddressBookEntry* FindNextEntryStartingWith(const TGenericAddressBook& book, const TAddressBookEntry* current,
                                             const QString& text);
TAddressBookEntry* FindEntryWithName(const TGenericAddressBook& book, const QString& text);
// Another entry of the book with the same last, first and middle names.
TAddressBookEntry* FindDuplicateEntry(const TGenericAddressBook& book, const TAddressBookEntry& entry);

// ---- searches by entity --------------------------------------------------------------------

// Null for the none entity, the directory for users and groups, speed
// dial for speed-dial numbers. Another kind is an assertion failure.
TGenericAddressBook* SystemBookOfEntity(const TQVEntity& entity);
// The system book's entry of the entity.
bool FindEntryByEntity(const TQVEntity& entity, TAddressBookEntry*& entry);
TAddressBookEntry* EntryOfEntity(const TQVEntity& entity);
// The first system entry of the book itself with the entry's entity; null
// for a plain entry.
TAddressBookEntry* FindEntryOfSameEntity(const TGenericAddressBook& book, const TAddressBookEntry& entry);
// False for null or a plain entry.
bool GetEntryEntity(const TAddressBookEntry* entry, TQVEntity& entity);
TQVEntityDynArray GetEntryEntityArray(const TAddressBookEntry* entry);
// Locked. The entities of the system entries among the entries that lie in
// the book or below it, of the kinds (bit n for kind n; all four when not
// given), without the logged-on user when excludeOwn.
TQVEntityDynArray CollectEntryEntities(const TGenericAddressBook& book,
                                       const std::vector<const TAddressBookEntry*>& entries);
TQVEntityDynArray CollectEntryEntities(const TGenericAddressBook& book,
                                       const std::vector<const TAddressBookEntry*>& entries,
                                       TQVEntityKindSet kinds, bool excludeOwn = false);

// ---- the tree ------------------------------------------------------------------------------

// The caption, with an apostrophe ("'") appended while another direct
// sub-book of the parent than the book has it as caption.
QString MakeUniqueBookCaption(const TGenericAddressBook& parent, const TGenericAddressBook* book,
                              const QString& caption);
// The first direct sub-book with that caption, or internal (stored) name;
// exact comparison.
TGenericAddressBook* FindSubBookByCaption(const TGenericAddressBook& parent, const QString& caption);
TGenericAddressBook* FindSubBookByName(const TGenericAddressBook& parent, const QString& name);
// Not null, not read-only and not a built-in book.
bool IsEditableBook(const TGenericAddressBook* book);
// The directory and speed-dial books only when they hold something.
bool IsBookVisible(const TGenericAddressBook* book);
bool IsBookInAddressBook(const TGenericAddressBook* book);
// The names from the root down to the book (the stored name where there is
// one, else the caption) joined by "\", items quoted with "%" where needed.
QString GetBookPath(const TGenericAddressBook& book);
// Walks down from the root by caption, else stored name; stops at the first
// name that matches neither. Null when that leaves the root.
TGenericAddressBook* FindBookByPath(const QString& path);
// False when either is null; a = b or b below a.
bool BookContainsBook(const TGenericAddressBook* a, const TGenericAddressBook* b);
// The book's own entries first, then its sub-books.
bool BookContainsEntry(const TGenericAddressBook* book, const TAddressBookEntry* entry);
// Below the root (the root exists).
bool IsItemInAddressBook(const TAddressBookItem* item);

// ---- copying -------------------------------------------------------------------------------

// Locked. Copies (or moves) the entries and books into the target; false
// when the target is not in the address book or is read-only. Announces
// KM_ADDRESS_BOOK_CHANGED.
bool CopyItemsToBook(TGenericAddressBook& target, const std::vector<TAddressBookItem*>& items, bool move);
// The target's entry of the same entity is assigned from the entry, else a
// clone is offered to the target; false when it refused.
bool CopyEntryToBook(const TAddressBookEntry& entry, TGenericAddressBook& target);
// Refused for the book itself, a target below it, or a target that takes no
// sub-books; the copy comes last under a caption unique in the target.
bool CopyBookToBook(const TGenericAddressBook& book, TGenericAddressBook& target);

// ---- orderings -----------------------------------------------------------------------------

// A book's entry order: entity kind (low 7 bits), then the last names,
// then the first names, compared without regard to case.
int CompareEntriesByKindAndName(const TAddressBookEntry& a, const TAddressBookEntry& b);
// That order's key of one entry, case folded once: a book re-sort computes
// one per entry instead of folding both names on every comparison.
struct TEntryNameSortKey
{
    int Kind = 0;
    QString Last, First;
};
TEntryNameSortKey EntryNameSortKey(const TAddressBookEntry& entry);
int CompareEntryNameSortKeys(const TEntryNameSortKey& a, const TEntryNameSortKey& b);
// A view's order: users and personal contacts mixed, then groups, then
// speed-dial entries; then the order's keys (texts without regard to case);
// then the positions in a common parent book.
int CompareItemsForView(const TAddressBookEntry& a, const TAddressBookEntry& b,
                        const TAddressBookViewOrderBy& order);

// ---- property traversals and call lists ----------------------------------------------------

class TPropertyTraverse
{
public:
    virtual ~TPropertyTraverse() = default;
    // False stops the traversal.
    virtual bool Visit(const IAB_Property& property) = 0;
};

// "<caption>: <address>" for every address that is not empty.
class TGatherCallListTraverse final : public TPropertyTraverse
{
public:
    bool Visit(const IAB_Property& property) override;
    QStringList List;
};

// Stops at the first address that is not empty.
class TNonEmptyPropHereTraverse final : public TPropertyTraverse
{
public:
    bool Visit(const IAB_Property& property) override;
    bool Found = false;
};

// The addresses of the composite in order, inner composites traversed in
// place; stops at the first visit that answers false.
void TraverseProperties(TPropertyTraverse& traverse, const IAB_PropertyComposite& composite);
// Locked. Empty when the entry is not in the address book; a null entry
// is an assertion failure.
QStringList GetEntryCallList(const TAddressBookEntry* entry);
// The text after the first ":" of a call-list item, trimmed; the whole
// item when it holds none.
QString ExtractCallListNumber(const QString& item);
// Locked. The titles of the entry's address properties, empty or not;
// none when the entry is not in the address book.
QStringList GetEntryAddressTitles(const TAddressBookEntry* entry);
// Locked. True when the entry is not in the address book or has no
// address with a text.
bool EntryHasNoAddresses(const TAddressBookEntry* entry);

// ---- searches by number --------------------------------------------------------------------

// Phone numbers compared without blanks, parentheses, hyphens and dots.
bool SameAddressBookPhone(const QString& a, const QString& b);

// Stops at the first address that is the number.
class TSamePhoneTraverse final : public TPropertyTraverse
{
public:
    explicit TSamePhoneTraverse(QString number) : Number(std::move(number)) {}
    bool Visit(const IAB_Property& property) override;
    QString Number;
    bool Found = false;
};

// The other texts that may name the party of a SIP address, in the order
// they are tried when the address itself names nobody: the address without
// its scheme, port and parameters ("sip:bob@pbx:5060;user=phone" gives
// "bob@pbx", the form the books keep), then its user part when that is a
// number ("250@10.0.0.1:5060" gives "250": the extension a softphone
// call from a PBX user carries). Empty for a text that is no SIP address.
QStringList SipAddressForms(const QString& address);

// Locked. The first directory entry whose "Business Phone" is the number
// (as phone numbers) or whose call address is the number exactly.
bool FindDirectoryEntryByNumber(const QString& number, TAddressBookEntry*& entry);
bool EntryHasNumber(const TAddressBookEntry& entry, const QString& number);
// Depth first, a book's entries before its sub-books: the display name of
// the first entry with the number; empty when none.
QString FindNameByNumber(const TGenericAddressBook& book, const QString& number);
// Locked. Empty for an empty number; the number itself when no entry has it.
QString ResolveNumberToName(const QString& number);
// Locked. The first entry of the book itself with the number.
TAddressBookEntry* FindBookEntryByNumber(const TGenericAddressBook& book, const QString& number);
// An entry of the logged-on user.
bool IsOwnEntry(const TAddressBookItem* item);
// A system entry whose home system is not the own one.
bool IsForeignEntry(const TAddressBookItem* item);

// ---- presence pictures (painting list rows; no lock) -----------------------------------

// The key of the entity's presence alert: "QVEntityPresenceAlert", the
// kind name and the id text, without separators; empty for the none entity.
QString EntityAlertKey(const TQVEntity& entity);
// For an entry with presence (users; operator, ACD and hunt groups): its
// presence picture fitted in the rectangle, the not-known picture when the
// user may not see it; the alert mark over the left part when the entry has
// a presence alert. Nothing for other items.
void DrawEntryPresence(QPainter* canvas, const QRect& rect, const TAddressBookItem* item);
// The same whether the user may see the presence or not: the user presence
// (with the alert mark) when firstField, else the agent presence (without
// it). A null item is an assertion failure.
void DrawEntryPresenceEx(QPainter* canvas, const QRect& rect, const TAddressBookItem* item, bool firstField);
