/*
 * Searches, copies, orders and draws the items of the address book tree, in which books hold
 * entries and further books. Searches go by name, entity, path or number; some look at one book's
 * own entries, others descend into its sub-books. Address properties are reached through
 * TraverseProperties, which hands each one to a visitor object that gathers or tests it. Copying
 * builds on the searches to update a matching system entry or to find a free caption. Several
 * functions hold a TAddressBookLockGuard during their walk, and CopyItemsToBook releases it before
 * sending its notification.
 */
#include "AddressBookTools.h"

#include "AddressBookPreferences.h"
#include "AddressBookPropertyName.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "DrawTools.h"
#include "PresenceAlerts.h"
#include "QVDirectoryInfo.h"
#include "QVGroups.h"
#include "QVUserGraphicRes.h"

#include "IPC_ClientTypes.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace
{
constexpr const char* AddressBookToolsModule = "AddressBookTools";

// Case-insensitive and in the order of the user's locale.
int CompareText(const QString& a, const QString& b)
{
    return a.toCaseFolded().localeAwareCompare(b.toCaseFolded());
}

QString CallListSeparator()
{
    return QCoreApplication::translate("AddressBookTools", ":");
}

// An empty property name matches nothing, which lets a caller switch off one of the two names of
// FindEntryByName. An entry without the property does not match either, even if the text is empty;
// with exact off, an empty text matches every entry that has the property.
bool NameMatches(const TAddressBookEntry& entry, const QString& name, bool exact, const QString& text)
{
    if (name.isEmpty() || !entry.HasProperty(name))
        return false;
    const QString value = entry.GetPropertyText(name);
    return exact ? value.compare(text, Qt::CaseInsensitive) == 0 : value.startsWith(text, Qt::CaseInsensitive);
}

QString PhoneDigits(const QString& number)
{
    QString digits;
    digits.reserve(number.size());
    // Only blanks, brackets, hyphens and dots are dropped, so "(020) 79-46" becomes "0207946". A
    // leading plus and letters stay and count in comparisons.
    for (const QChar c : number)
        if (c != u' ' && c != u'(' && c != u')' && c != u'-' && c != u'.')
            digits.append(c);
    return digits;
}

const TGenericAddressBook& RootBook()
{
    return AddressBook::Instance();
}
} // namespace

// ---- searches by name ----------------------------------------------------------------------

TAddressBookEntry* FindEntryByName(const TGenericAddressBook& book, int start, const QString& name1, bool exact,
                                   const QString& text, const QString& name2, bool wrap)
{
    // Searches the half-open range from "from" to "to". A negative start is raised to 0 and the
    // end is held to the entry count, so callers may pass a start outside the book.
    auto search = [&](int from, int to) -> TAddressBookEntry* {
        for (int i = std::max(from, 0); i < to && i < book.GetEntryCount(); ++i)
        {
            TAddressBookEntry* entry = book.GetEntry(i);
            if (NameMatches(*entry, name1, exact, text) || NameMatches(*entry, name2, exact, text))
                return entry;
        }
        return nullptr;
    };
    if (TAddressBookEntry* found = search(start, book.GetEntryCount()))
        return found;
    // The second pass covers just the entries before start: with five entries and start 3 the
    // order is 3, 4, 0, 1, 2.
    return wrap ? search(0, start) : nullptr;
}

TAddressBookEntry* FindNextEntryStartingWith(const TGenericAddressBook& book, const TAddressBookEntry* current,
                                             const QString& text)
{
    // The search begins behind the current entry, so repeated calls step through the matches. With
    // wrapping, the current entry is tried last and is returned when it is the sole match.
    int start = current != nullptr ? book.IndexOfEntry(current) + 1 : 0;
    if (start >= book.GetEntryCount())
        start = 0;
    return FindEntryByName(book, start, AB_NAME_LAST, false, text, IAB_PropertyName::Class().ClassId, true);
}

TAddressBookEntry* FindEntryWithName(const TGenericAddressBook& book, const QString& text)
{
    return FindEntryByName(book, 0, AB_NAME_LAST, true, text, IAB_PropertyName::Class().ClassId, true);
}

TAddressBookEntry* FindDuplicateEntry(const TGenericAddressBook& book, const TAddressBookEntry& entry)
{
    const QString first = IAB_PropertyName::Class().ClassId;
    const QString last = entry.GetPropertyText(AB_NAME_LAST);
    // Entries with the same last name are taken one by one and then compared by first and middle
    // name, all without regard to case. The entry itself is passed over, so it can be checked
    // while it is already in the book.
    for (int start = 0; start < book.GetEntryCount();)
    {
        TAddressBookEntry* candidate = FindEntryByName(book, start, AB_NAME_LAST, true, last, QString(), false);
        if (candidate == nullptr)
            return nullptr;
        if (candidate != &entry &&
            candidate->GetPropertyText(first).compare(entry.GetPropertyText(first), Qt::CaseInsensitive) == 0 &&
            candidate->GetPropertyText(AB_NAME_MIDDLE).compare(entry.GetPropertyText(AB_NAME_MIDDLE),
                                                                Qt::CaseInsensitive) == 0)
            return candidate;
        // Moving behind the candidate, with wrapping off in the call above, makes each round start
        // further on and so ends the loop.
        start = book.IndexOfEntry(candidate) + 1;
    }
    return nullptr;
}

// ---- searches by entity --------------------------------------------------------------------

TGenericAddressBook* SystemBookOfEntity(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE: return nullptr;
    case QVE_CLIENT:
    case QVE_GROUP: return DirectoryBook();
    case QVE_SPEED_DIAL: return SpeedDialBook();
    }
    // A kind outside the cases ends here. There is no value to return, so this relies on
    // RaiseAssertionFailed not coming back.
    RaiseAssertionFailed(AddressBookToolsModule, __LINE__);
}

bool FindEntryByEntity(const TQVEntity& entity, TAddressBookEntry*& entry)
{
    // The result is cleared first, so the caller gets null and no stale pointer when the kind has
    // no book or the book has no such entry.
    entry = nullptr;
    if (TGenericAddressBook* book = SystemBookOfEntity(entity))
        entry = book->FindEntry(entity);
    return entry != nullptr;
}

TAddressBookEntry* EntryOfEntity(const TQVEntity& entity)
{
    TAddressBookEntry* entry = nullptr;
    FindEntryByEntity(entity, entry);
    return entry;
}

// Looks at the book's own entries and not at sub-books. It may return the very entry passed in
// when that lies in the book, which CopyEntryToBook checks for.
TAddressBookEntry* FindEntryOfSameEntity(const TGenericAddressBook& book, const TAddressBookEntry& entry)
{
    if (!entry.IsSystemEntry())
        return nullptr;
    for (int i = 0; i < book.GetEntryCount(); ++i)
        if (book.GetEntry(i)->IsSystemEntry() && SameEntity(book.GetEntry(i)->Entity(), entry.Entity()))
            return book.GetEntry(i);
    return nullptr;
}

bool GetEntryEntity(const TAddressBookEntry* entry, TQVEntity& entity)
{
    // On failure the caller's entity is left untouched, so the result must be tested before it is
    // used.
    if (entry == nullptr || !entry->IsSystemEntry())
        return false;
    entity = entry->Entity();
    return true;
}

TQVEntityDynArray GetEntryEntityArray(const TAddressBookEntry* entry)
{
    TQVEntity entity;
    return GetEntryEntity(entry, entity) ? EntityToArray(entity) : TQVEntityDynArray{};
}

TQVEntityDynArray CollectEntryEntities(const TGenericAddressBook& book,
                                       const std::vector<const TAddressBookEntry*>& entries)
{
    // The mask has bits 0 to 3 set, which admits the kinds with the values 0 to 3.
    return CollectEntryEntities(book, entries, 0x0F, false);
}

TQVEntityDynArray CollectEntryEntities(const TGenericAddressBook& book,
                                       const std::vector<const TAddressBookEntry*>& entries,
                                       TQVEntityKindSet kinds, bool excludeOwn)
{
    const TAddressBookLockGuard lock;
    TQVEntityDynArray result;
    // The result follows the order of the list and keeps repeated entities. Null pointers, entries
    // that are not system entries and entries outside the book and its sub-books are skipped
    // without an error.
    for (const TAddressBookEntry* entry : entries)
    {
        if (entry == nullptr || !entry->IsSystemEntry() || !BookContainsEntry(&book, entry))
            continue;
        const int kind = entry->Entity().Kind;
        // Each kind has its own bit, so kind 2 is tested against the value 4. Larger kinds are
        // turned away before the shift, as the set has no bit for them here.
        if (kind > 7 || (kinds & (1u << kind)) == 0)
            continue;
        if (excludeOwn && IsOwnEntity(entry->Entity()))
            continue;
        result.append(entry->Entity());
    }
    return result;
}

// ---- the tree ------------------------------------------------------------------------------

QString MakeUniqueBookCaption(const TGenericAddressBook& parent, const TGenericAddressBook* book,
                              const QString& caption)
{
    QString result = caption;
    // Every round adds one more mark until no other sub-book shows the caption: if "Team" and
    // "Team'" are taken, the result is "Team''". The book itself is left out of the check, so it
    // may keep its own caption; a null book compares against all sub-books.
    for (;;)
    {
        bool taken = false;
        for (int i = 0; i < parent.GetBookCount() && !taken; ++i)
            taken = parent.GetBook(i) != book && parent.GetBook(i)->GetDisplayName() == result;
        if (!taken)
            return result;
        result += QCoreApplication::translate("AddressBookTools", "'");
    }
}

TGenericAddressBook* FindSubBookByCaption(const TGenericAddressBook& parent, const QString& caption)
{
    for (int i = 0; i < parent.GetBookCount(); ++i)
        if (parent.GetBook(i)->GetDisplayName() == caption)
            return parent.GetBook(i);
    return nullptr;
}

TGenericAddressBook* FindSubBookByName(const TGenericAddressBook& parent, const QString& name)
{
    for (int i = 0; i < parent.GetBookCount(); ++i)
        if (parent.GetBook(i)->StoredName() == name)
            return parent.GetBook(i);
    return nullptr;
}

bool IsEditableBook(const TGenericAddressBook* book)
{
    return book != nullptr && !book->IsReadOnly() && !book->BuiltIn();
}

bool IsBookVisible(const TGenericAddressBook* book)
{
    if (book == nullptr)
        return false;
    // These two books are hidden while they are empty; other books show even without content.
    if (book == DirectoryBook() || book == SpeedDialBook())
        return !book->IsEmpty();
    return true;
}

bool IsBookInAddressBook(const TGenericAddressBook* book)
{
    return AddressBook::Exists() && BookContainsBook(&RootBook(), book);
}

QString GetBookPath(const TGenericAddressBook& book)
{
    QStringList names;
    // Walking up from the book and prepending puts the root first. The stored name is preferred to
    // the display name, which serves for books without one.
    for (const TGenericAddressBook* at = &book; at != nullptr; at = at->Book())
        names.prepend(at->StoredName().isEmpty() ? at->GetDisplayName() : at->StoredName());
    return TAddressBookViewOrderBy::ItemsToText(names);
}

TGenericAddressBook* FindBookByPath(const QString& path)
{
    if (!AddressBook::Exists())
        return nullptr;
    TGenericAddressBook* root = &AddressBook::Instance();
    TGenericAddressBook* book = root;
    const QStringList names = TAddressBookViewOrderBy::TextToItems(path);
    // Item 0 is the root that GetBookPath wrote first, so matching begins with item 1.
    for (int i = 1; i < names.size(); ++i)
    {
        // The shown caption is tried before the stored name, so a path is understood in either
        // form, but the caption wins if two sub-books compete.
        TGenericAddressBook* next = FindSubBookByCaption(*book, names[i]);
        if (next == nullptr)
            next = FindSubBookByName(*book, names[i]);
        // A step that is not found ends the walk with the deepest book reached: if "Work" exists
        // but its sub-book does not, the result is "Work". When not even the first step is found,
        // the result is null and not the root.
        if (next == nullptr)
            break;
        book = next;
    }
    return book == root ? nullptr : book;
}

// A book counts as containing itself, so IsBookInAddressBook is true for the root as well.
bool BookContainsBook(const TGenericAddressBook* a, const TGenericAddressBook* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || a->ContainsBook(b);
}

bool BookContainsEntry(const TGenericAddressBook* book, const TAddressBookEntry* entry)
{
    if (book == nullptr || entry == nullptr)
        return false;
    // The book's own entries are tried before its sub-books, which are then searched to any depth.
    if (book->IndexOfEntry(entry) >= 0)
        return true;
    for (int i = 0; i < book->GetBookCount(); ++i)
        if (BookContainsEntry(book->GetBook(i), entry))
            return true;
    return false;
}

// Both entries and books are accepted, told apart by their dynamic type; an item that is neither
// raises an assertion. Null gives false, as does everything before the address book exists.
bool IsItemInAddressBook(const TAddressBookItem* item)
{
    if (item == nullptr || !AddressBook::Exists())
        return false;
    const TGenericAddressBook* root = &AddressBook::Instance();
    if (const auto* entry = dynamic_cast<const TAddressBookEntry*>(item))
        return BookContainsEntry(root, entry);
    if (const auto* book = dynamic_cast<const TGenericAddressBook*>(item))
        return BookContainsBook(root, book);
    RaiseAssertionFailed(AddressBookToolsModule, __LINE__);
}

// ---- copying -------------------------------------------------------------------------------

bool CopyEntryToBook(const TAddressBookEntry& entry, TGenericAddressBook& target)
{
    // A system entry already present in the target is overwritten in place, so the same entity is
    // not added a second time. When the match is the source itself, the code goes on and adds a
    // clone.
    if (TAddressBookEntry* same = FindEntryOfSameEntity(target, entry); same != nullptr && same != &entry)
    {
        same->Assign(&entry);
        return true;
    }
    std::unique_ptr<TAddressBookItem> clone = entry.Clone();
    auto* copy = dynamic_cast<TAddressBookEntry*>(clone.get());
    // The check comes before release, so the clone still has an owner if the assertion fires.
    // Afterwards ownership passes to the new pointer and on to the target.
    QV_ASSERT(copy != nullptr, AddressBookToolsModule);
    clone.release();
    return target.AddEntry(std::unique_ptr<TAddressBookEntry>(copy));
}

bool CopyBookToBook(const TGenericAddressBook& book, TGenericAddressBook& target)
{
    // A book can go neither into itself nor into one of its own sub-books, since the target would
    // then be part of what is being copied.
    if (&book == &target || book.ContainsBook(&target) || !target.CanAddSubBook())
        return false;
    TGenericAddressBook* copy = target.AddSubBook();
    if (copy == nullptr)
        return false;
    copy->Assign(&book);
    // The parent is set after Assign, so it is the target whatever Assign took over from the
    // source. The caption comes last because it starts from the assigned one: a second "Friends"
    // becomes "Friends'".
    copy->SetBook(&target);
    copy->SetCaption(MakeUniqueBookCaption(target, copy, copy->Caption()));
    return true;
}

// Copies the items into the target and, when moving, deletes the sources afterwards. It returns
// false if the target is outside the address book or read-only; otherwise it returns true, even if
// some items were skipped or could not be copied.
bool CopyItemsToBook(TGenericAddressBook& target, const std::vector<TAddressBookItem*>& items, bool move)
{
    {
        // The inner block ends the lock before NotifyAddressBookChanged is called, so the
        // receivers do not run under this guard.
        const TAddressBookLockGuard lock;
        if (!IsItemInAddressBook(&target) || target.IsReadOnly())
            return false;
        std::vector<TAddressBookItem*> removals;
        for (TAddressBookItem* item : items)
        {
            if (item == nullptr || item == &target || !IsItemInAddressBook(item))
                continue;
            // A move within the same book has nothing to do, whereas a copy within it goes ahead
            // and adds a second item.
            if (move && item->Book() == &target)
                continue;
            bool copied = false;
            if (const auto* entry = dynamic_cast<const TAddressBookEntry*>(item))
                copied = CopyEntryToBook(*entry, target);
            else if (const auto* book = dynamic_cast<const TGenericAddressBook*>(item))
                copied = CopyBookToBook(*book, target);
            else
                RaiseAssertionFailed(AddressBookToolsModule, __LINE__);
            // Just those items whose copy succeeded are deleted, so a failed copy loses nothing.
            // Items of a read-only book stay where they are, which turns their move into a copy.
            if (move && copied && item->Book() != nullptr && !item->Book()->IsReadOnly())
                removals.push_back(item);
        }
        target.Changed(nullptr);
        std::vector<TGenericAddressBook*> parents;
        for (TAddressBookItem* item : removals)
        {
            // The parent is read before the item is deleted, as the item cannot be asked
            // afterwards. Each parent is listed once, so it reports one change however many items
            // it lost.
            TGenericAddressBook* parent = item->Book();
            if (parent->DeleteItem(item) && std::find(parents.begin(), parents.end(), parent) == parents.end())
                parents.push_back(parent);
        }
        for (TGenericAddressBook* parent : parents)
            parent->Changed(nullptr);
    }
    NotifyAddressBookChanged(nullptr);
    return true;
}

// ---- orderings -----------------------------------------------------------------------------

TEntryNameSortKey EntryNameSortKey(const TAddressBookEntry& entry)
{
    // The texts are folded here once, so a sort that keeps the keys need not read and fold the
    // properties again for each comparison. The mask keeps the low seven bits of the kind.
    return {entry.Entity().Kind & 127, entry.GetPropertyText(AB_NAME_LAST).toCaseFolded(),
            entry.GetPropertyText(IAB_PropertyName::Class().ClassId).toCaseFolded()};
}

// The kind decides first, then the last name, then the first name; 0 means that all three are
// equal. The texts must come folded, as EntryNameSortKey makes them, because this comparison does
// not fold them.
int CompareEntryNameSortKeys(const TEntryNameSortKey& a, const TEntryNameSortKey& b)
{
    const int kinds = a.Kind - b.Kind;
    if (kinds != 0)
        return kinds;
    const int last = a.Last.localeAwareCompare(b.Last);
    if (last != 0)
        return last;
    return a.First.localeAwareCompare(b.First);
}

int CompareEntriesByKindAndName(const TAddressBookEntry& a, const TAddressBookEntry& b)
{
    return CompareEntryNameSortKeys(EntryNameSortKey(a), EntryNameSortKey(b));
}

int CompareItemsForView(const TAddressBookEntry& a, const TAddressBookEntry& b, const TAddressBookViewOrderBy& order)
{
    const int kindA = a.Entity().Kind & 127;
    const int kindB = b.Entity().Kind & 127;
    // Clients and entries of kind QVE_NONE are treated as one group and mix by the view's keys;
    // other different kinds stay apart, whatever keys are chosen.
    const bool mixed = (kindA == QVE_CLIENT && kindB == QVE_NONE) || (kindA == QVE_NONE && kindB == QVE_CLIENT);
    int result = mixed ? 0 : kindA - kindB;
    // A later key is read only while the earlier ones are equal. A descending key turns just its
    // own result around, not the order of the kinds.
    for (int i = 0; result == 0 && i < order.KeyCount(); ++i)
    {
        result = CompareText(a.GetPropertyText(order.KeyName(i)), b.GetPropertyText(order.KeyName(i)));
        if (!order.IsAscending(i))
            result = -result;
    }
    // Entries of one book that are equal in all keys keep their order in that book, so their place
    // in the view is settled.
    if (result == 0 && a.Book() != nullptr && a.Book() == b.Book())
        result = a.Book()->IndexOfEntry(&a) - a.Book()->IndexOfEntry(&b);
    return result;
}

// ---- property traversals and call lists ----------------------------------------------------

bool TGatherCallListTraverse::Visit(const IAB_Property& property)
{
    const QString address = property.GetAddress();
    // Each line has the form "Caption: address", which ExtractCallListNumber takes apart again;
    // properties without an address give no line.
    if (!address.isEmpty())
        List.append(property.GetCaption() + CallListSeparator() + u' ' + address);
    return true;
}

bool TNonEmptyPropHereTraverse::Visit(const IAB_Property& property)
{
    if (property.GetAddress().isEmpty())
        return true;
    // One filled address settles the question, so returning false ends the loop over the composite
    // at hand.
    Found = true;
    return false;
}

void TraverseProperties(TPropertyTraverse& traverse, const IAB_PropertyComposite& composite)
{
    for (int i = 0; i < composite.GetCount(); ++i)
    {
        const IAB_Property* property = composite.GetItem(i);
        // An address property goes to the visitor as a whole, even if it has parts of its own.
        // Other composites are entered, and remaining properties are passed over.
        if (property->IsAddress())
        {
            if (!traverse.Visit(*property))
                return;
        }
        else if (const auto* inner = dynamic_cast<const IAB_PropertyComposite*>(property))
            TraverseProperties(traverse, *inner);
    }
}

QStringList GetEntryCallList(const TAddressBookEntry* entry)
{
    QV_ASSERT(entry != nullptr, AddressBookToolsModule);
    const TAddressBookLockGuard lock;
    TGatherCallListTraverse traverse;
    // An entry that is not in the address book gives an empty list and not an error. The lock is
    // taken before this test and held while the properties are read.
    if (IsItemInAddressBook(entry))
        TraverseProperties(traverse, entry->GetProperties());
    return traverse.List;
}

QString ExtractCallListNumber(const QString& item)
{
    // The first separator is the one behind the caption, so colons inside the address survive:
    // "Phone: sip:12" gives "sip:12". An item without a separator is returned whole.
    const qsizetype separator = item.indexOf(CallListSeparator());
    if (separator < 0)
        return item;
    return item.mid(separator + CallListSeparator().size()).trimmed();
}

QStringList GetEntryAddressTitles(const TAddressBookEntry* entry)
{
    QV_ASSERT(entry != nullptr, AddressBookToolsModule);
    class TGatherTitles final : public TPropertyTraverse
    {
    public:
        bool Visit(const IAB_Property& property) override
        {
            // Empty addresses are listed too, so these titles can outnumber the lines of
            // GetEntryCallList for the same entry.
            Titles.append(property.GetCaption());
            return true;
        }
        QStringList Titles;
    };
    const TAddressBookLockGuard lock;
    TGatherTitles traverse;
    if (IsItemInAddressBook(entry))
        TraverseProperties(traverse, entry->GetProperties());
    return traverse.Titles;
}

bool EntryHasNoAddresses(const TAddressBookEntry* entry)
{
    const TAddressBookLockGuard lock;
    // A null entry or one outside the address book counts as having no addresses.
    if (!IsItemInAddressBook(entry))
        return true;
    TNonEmptyPropHereTraverse traverse;
    TraverseProperties(traverse, entry->GetProperties());
    return !traverse.Found;
}

// ---- searches by number --------------------------------------------------------------------

bool SameAddressBookPhone(const QString& a, const QString& b)
{
    // Punctuation is ignored on both sides, so "12-34" equals "(12) 34". Two empty texts are equal
    // as well, which is why searches by number have to think of empty input.
    return PhoneDigits(a) == PhoneDigits(b);
}

bool TSamePhoneTraverse::Visit(const IAB_Property& property)
{
    if (!SameAddressBookPhone(property.GetAddress(), Number))
        return true;
    Found = true;
    return false;
}

bool EntryHasNumber(const TAddressBookEntry& entry, const QString& number)
{
    TSamePhoneTraverse traverse(number);
    TraverseProperties(traverse, entry.GetProperties());
    return traverse.Found;
}

// Gives the shorter forms under which a SIP address may be stored, first user and host without
// scheme, port and parameters, then the user alone if it looks like a number. Text without an at
// sign, or with nothing before it, gives no forms.
QStringList SipAddressForms(const QString& address)
{
    QString rest = address.trimmed();
    // A name-address: the URI between the angle brackets.
    const qsizetype open = rest.indexOf(u'<');
    if (open >= 0)
    {
        const qsizetype close = rest.indexOf(u'>', open + 1);
        // Without a closing bracket the length -1 makes mid take everything up to the end.
        rest = rest.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    }
    for (const QLatin1String scheme : {QLatin1String("sip:"), QLatin1String("sips:")})
        if (rest.startsWith(scheme, Qt::CaseInsensitive))
            rest = rest.mid(scheme.size());
    const qsizetype at = rest.indexOf(u'@');
    if (at <= 0)
        return {};
    const QString user = rest.left(at);
    QString host = rest.mid(at + 1);
    // Parameters are cut off first, so "pbx:5060;a=b" becomes "pbx:5060" and then "pbx". Without a
    // semicolon indexOf gives -1, for which left returns the whole text.
    host = host.left(host.indexOf(u';'));
    // A port after the host name; an IPv6 reference keeps its colons.
    const qsizetype colon = host.lastIndexOf(u':');
    // A colon counts as the start of a port only behind the last closing bracket: "[::1]:5060"
    // loses its port, while "[::1]" stays whole.
    if (colon >= 0 && colon > host.lastIndexOf(u']'))
        host = host.left(colon);
    QStringList forms;
    const QString bare = user + u'@' + host;
    // The address as given is left out, since the callers have already searched for it.
    if (!host.isEmpty() && bare != address)
        forms << bare;
    const QString digits = PhoneDigits(user);
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9*#]+$"));
    // The punctuation is removed for the test alone and the user part is returned as written, so
    // "12-34" qualifies and "ann" does not.
    if (number.match(digits).hasMatch())
        forms << user;
    return forms;
}

namespace
{
TAddressBookEntry* DirectoryEntryWithNumber(const TGenericAddressBook& directory, const QString& number)
{
    for (int i = 0; i < directory.GetEntryCount(); ++i)
    {
        TAddressBookEntry* candidate = directory.GetEntry(i);
        // The business phone is compared without punctuation, the call address character for
        // character.
        if (SameAddressBookPhone(candidate->GetBusinessPhone(), number) || candidate->GetCallAddress() == number)
            return candidate;
    }
    return nullptr;
}
} // namespace

bool FindDirectoryEntryByNumber(const QString& number, TAddressBookEntry*& entry)
{
    entry = nullptr;
    // An empty number would equal the empty phone of an entry, so it is refused before the search.
    if (number.isEmpty())
        return false;
    const TAddressBookLockGuard lock;
    const TGenericAddressBook* directory = DirectoryBook();
    if (directory == nullptr)
        return false;
    entry = DirectoryEntryWithNumber(*directory, number);
    if (entry == nullptr)
        for (const QString& form : SipAddressForms(number))
            if (entry == nullptr)
                entry = DirectoryEntryWithNumber(*directory, form);
    return entry != nullptr;
}

QString FindNameByNumber(const TGenericAddressBook& book, const QString& number)
{
    // The book's own entries come before those of its sub-books, so the match nearest to the top
    // of a branch gives the name. An empty result tells the caller to search on.
    for (int i = 0; i < book.GetEntryCount(); ++i)
        if (EntryHasNumber(*book.GetEntry(i), number))
            return book.GetEntry(i)->GetDisplayName();
    for (int i = 0; i < book.GetBookCount(); ++i)
    {
        const QString name = FindNameByNumber(*book.GetBook(i), number);
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

// Falls back to the number itself when no name is found or the address book does not exist yet, so
// the result can be shown as it is. Just an empty number gives an empty text.
QString ResolveNumberToName(const QString& number)
{
    if (number.isEmpty())
        return QString();
    const TAddressBookLockGuard lock;
    if (!AddressBook::Exists())
        return number;
    QString name = FindNameByNumber(RootBook(), number);
    if (name.isEmpty())
        for (const QString& form : SipAddressForms(number))
            if (name.isEmpty())
                name = FindNameByNumber(RootBook(), form);
    return name.isEmpty() ? number : name;
}

// Unlike FindNameByNumber, this does not enter sub-books and returns the entry itself.
TAddressBookEntry* FindBookEntryByNumber(const TGenericAddressBook& book, const QString& number)
{
    const TAddressBookLockGuard lock;
    for (int i = 0; i < book.GetEntryCount(); ++i)
        if (EntryHasNumber(*book.GetEntry(i), number))
            return book.GetEntry(i);
    return nullptr;
}

bool IsOwnEntry(const TAddressBookItem* item)
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    // A null item or a book fails the cast and is not the user's own; an entry must also be a
    // client.
    return entry != nullptr && entry->Entity().Kind == QVE_CLIENT && IsOwnEntity(entry->Entity());
}

bool IsForeignEntry(const TAddressBookItem* item)
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    if (entry == nullptr || !entry->IsSystemEntry())
        return false;
    TClientState& state = TClientState::Instance();
    // Foreign means that the system of the entry's entity is not among the local ones; entries
    // that are not system entries are never foreign.
    return !state.QVGroups().IsLocalSystem(state.QVDirectoryInfo().GetSystemId(entry->Entity()));
}

// ---- presence pictures -----------------------------------------------------------------

QString EntityAlertKey(const TQVEntity& entity)
{
    if (IsNullEntity(entity))
        return QString();
    // The kind is part of the key, so entities of different kinds with the same id have separate
    // alerts. DrawPresenceWithMark looks alerts up by this key, so whoever stores them has to use
    // the same form.
    return QStringLiteral("QVEntityPresenceAlert") + EntityKindToStr(entity.Kind) + EntityIdToStr(entity);
}

namespace
{
// presence: null for the not-known picture.
void DrawPresenceWithMark(QPainter* canvas, const QRect& rect, const TAddressBookEntry& entry,
                          const Client_Presence* presence, bool mark)
{
    if (presence != nullptr)
        DrawPresenceImage(canvas, rect, static_cast<int>(*presence), true);
    else
        DrawPresenceUnknownImage(canvas, rect);
    if (!mark || !TClientState::Instance().PresenceAlerts().Exists(EntityAlertKey(entry.Entity())))
        return;
    // The mark is drawn after the presence picture because it covers its left part, as wide as the
    // mark's image. Without an image the presence stands alone.
    if (const QImage* picture = GetPresenceAlertImage())
        DrawResourceBitmap(canvas, picture, RectLeftPart(rect, picture->width()));
}
} // namespace

void DrawEntryPresence(QPainter* canvas, const QRect& rect, const TAddressBookItem* item)
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    if (entry == nullptr || !entry->HasPresence())
        return;
    t_client_presence presence{};
    const bool known = GetEntityPresence(entry->Entity(), presence);
    // A failed query passes null and gives the picture for unknown presence, so the zeroed
    // structure is never shown as a real state.
    DrawPresenceWithMark(canvas, rect, *entry, known ? &presence.UserPresence : nullptr, true);
}

void DrawEntryPresenceEx(QPainter* canvas, const QRect& rect, const TAddressBookItem* item, bool firstField)
{
    // Null raises an assertion here, while DrawEntryPresence draws nothing for it. Books and
    // entries without presence draw nothing in both.
    if (item == nullptr)
        RaiseAssertionFailed(AddressBookToolsModule, __LINE__);
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    if (entry == nullptr || !entry->HasPresence())
        return;
    t_client_presence presence{};
    const bool known = GetEntityPresenceUnchecked(entry->Entity(), presence);
    const Client_Presence* shown = firstField ? &presence.UserPresence : &presence.AgentPresence;
    // Just the first field carries the alert mark, so an entry drawn with both its user and its
    // agent presence shows it once.
    DrawPresenceWithMark(canvas, rect, *entry, known ? shown : nullptr, firstField);
}
