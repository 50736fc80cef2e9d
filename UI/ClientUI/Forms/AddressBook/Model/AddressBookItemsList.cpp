/*
 * Turns the entries and books a caller adds into one flat list of entries and derives from it the
 * common book, the caption and two flags about system entities. Every add ends in Rebuild, which
 * computes these derived fields from FSources alone, so they show the state at the last add. Items
 * are held as plain pointers and may be deleted during a drag, so the live queries look each
 * address up in the address book tree before handing it out. The drag-over functions fetch the
 * list or the session from the mime data and write their answer into accept. A small set of
 * entities with byte-wise sorting by name stands beside it.
 */
#include "AddressBookItemsList.h"

#include "AddressBookTools.h"
#include "AssertionFailed.h"
#include "DragObjectMimeData.h"

#include <cstring>
#include <functional>

namespace
{
const char* const ItemsListModule = "AddressBookItemsList";

// The book below (or equal to) the root, found by address only: a book
// deleted meanwhile is never read.
bool ItemsListHoldsBook(const TGenericAddressBook& parent, const TGenericAddressBook* book)
{
    // Only books reached from parent are dereferenced; book itself is just an address to compare,
    // so it may be stale.
    if (&parent == book)
        return true;
    for (int i = 0; i < parent.GetBookCount(); ++i)
        if (ItemsListHoldsBook(*parent.GetBook(i), book))
            return true;
    return false;
}

bool ItemsListBookHoldsEntry(const TGenericAddressBook& book, const TAddressBookEntry* entry)
{
    // The book's own entries come first, then its sub-books depth first, so an entry in a nested
    // book counts as held.
    if (book.IndexOfEntry(entry) >= 0)
        return true;
    for (int i = 0; i < book.GetBookCount(); ++i)
        if (ItemsListBookHoldsEntry(*book.GetBook(i), entry))
            return true;
    return false;
}

void AppendBookEntries(const TGenericAddressBook& book, std::vector<TAddressBookEntry*>& entries)
{
    // Takes the direct entries only. Sub-books are not entered, unlike in ItemsListBookHoldsEntry,
    // so a nested book's entries are not part of what a dragged book stands for.
    for (int i = 0; i < book.GetEntryCount(); ++i)
        entries.push_back(book.GetEntry(i));
}

const TAddressBookEntriesDragObject* DraggedEntries(const QMimeData* source)
{
    return TDragObjectMimeData::EntriesObjectOf(source);
}
} // namespace

// ---- entity list ---------------------------------------------------------------------------

bool TQVEntityList::IsSame(const TQVEntityList& other) const
{
    // Equal counts plus containment in one direction prove equal sets only because Add keeps
    // duplicates out: {A, A} against {A, B} would otherwise pass. Order plays no part.
    if (GetCount() != other.GetCount())
        return false;
    for (const TQVEntity& entity : FItems)
        if (!other.Contains(entity))
            return false;
    return true;
}

void TQVEntityList::Add(const TQVEntity& entity)
{
    // Keeps the entities unique, which IsSame relies on.
    if (!Contains(entity))
        FItems.append(entity);
}

void TQVEntityList::Remove(const TQVEntity& entity)
{
    const int index = IndexOfEntity(FItems, entity);
    if (index >= 0)
        FItems.remove(index);
}

void TQVEntityList::AddArray(const TQVEntityDynArray& entities)
{
    for (const TQVEntity& entity : entities)
        Add(entity);
}

QString TQVEntityList::GetDisplayName(int index) const
{
    return EntityDisplayName(FItems[index]);
}

bool TQVEntityList::Contains(const TQVEntity& entity) const
{
    return ContainsEntity(FItems, entity);
}

void TQVEntityList::SortByName()
{
    // The sort is done once and not kept up: an entity added later goes to the end. The callback's
    // third parameter is not needed, hence the null pointer passed for it.
    SortEntities(
        FItems,
        [](const TQVEntity& a, const TQVEntity& b, void*) { return CompareEntityNames(a, b); },
        nullptr);
}

int CompareEntityNames(const TQVEntity& a, const TQVEntity& b)
{
    // The byte arrays are named so that their buffers outlive the comparison. strcmp compares
    // unsigned bytes, so "Zed" (0x5A) comes before "bea" (0x62), and a name starting with a
    // non-ASCII letter (0xC3 for É) comes after both.
    const QByteArray nameA = EntityDisplayName(a).toUtf8();
    const QByteArray nameB = EntityDisplayName(b).toUtf8();
    // Zero-terminated byte strings: an embedded zero ends the name.
    return std::strcmp(nameA.constData(), nameB.constData());
}

// ---- item list -----------------------------------------------------------------------------

TAddressBookItemsList::TAddressBookItemsList(const std::vector<TAddressBookEntry*>& entries)
{
    AddEntries(entries);
}

TAddressBookItemsList::TAddressBookItemsList(TAddressBookItem* item)
{
    Add(item);
}

TAddressBookEntry* TAddressBookItemsList::GetLiveEntry(int index) const
{
    // Only the pointer is copied here. It must not be dereferenced until both searches below have
    // found it; index has to be within GetCount().
    TAddressBookEntry* entry = GetItem(index);
    if (!AddressBook::Exists())
        return nullptr;
    // Without a common book this is the root, so the entry may lie anywhere. With one, an entry
    // that has moved outside that book counts as gone.
    const TGenericAddressBook* book = GetBook();
    // FBook may be stale as well, so it has to be found in the tree before the next step reads its
    // entries.
    if (!ItemsListHoldsBook(AddressBook::Instance(), book))
        return nullptr;
    return ItemsListBookHoldsEntry(*book, entry) ? entry : nullptr;
}

bool TAddressBookItemsList::IsSingleBook() const
{
    // The cast reads the source object, so the sources must still exist when this is asked.
    return FSources.size() == 1 && dynamic_cast<TGenericAddressBook*>(FSources.front()) != nullptr;
}

bool TAddressBookItemsList::ContainsBook() const
{
    for (TAddressBookItem* item : FSources)
        if (dynamic_cast<TGenericAddressBook*>(item) != nullptr)
            return true;
    return false;
}

TGenericAddressBook* TAddressBookItemsList::GetBook() const
{
    return FBook != nullptr ? FBook : &AddressBook::Instance();
}

bool TAddressBookItemsList::AppendSource(TAddressBookItem* item)
{
    // Identity is the pointer, so a book and an entry inside it are two different sources.
    for (TAddressBookItem* source : FSources)
        if (source == item)
            return false;
    FSources.push_back(item);
    return true;
}

void TAddressBookItemsList::Add(TAddressBookItem* item)
{
    AppendSource(item);
    Rebuild();
}

void TAddressBookItemsList::AddList(const std::vector<TAddressBookItem*>& items)
{
    for (TAddressBookItem* item : items)
        AppendSource(item);
    // One rebuild after the whole batch, as each rebuild walks every source again.
    Rebuild();
}

void TAddressBookItemsList::AddEntries(const std::vector<TAddressBookEntry*>& entries)
{
    for (TAddressBookEntry* entry : entries)
        AppendSource(entry);
    Rebuild();
}

void TAddressBookItemsList::Rebuild()
{
    // Everything derived is reset first, so an empty source list leaves an empty caption, no book
    // and both flags false.
    FCaption.clear();
    FBook = nullptr;
    FEntries.clear();
    FHasSystemEntry = false;
    FHasOtherSystemEntry = false;
    if (FSources.empty())
        return;

    // Held until the function returns, over both the walk through the books and the entity
    // lookups.
    TAddressBookLockGuard lock;
    // A book on its own is the only case with a caption, and FBook is then that book itself, not
    // its owner. A single entry goes through the general branch below.
    if (FSources.size() == 1)
        if (auto* book = dynamic_cast<TGenericAddressBook*>(FSources.front()))
        {
            FBook = book;
            FCaption = book->GetDisplayName();
            AppendBookEntries(*book, FEntries);
        }
    if (FBook == nullptr)
    {
        bool holdsBook = false;
        bool commonOwner = true;
        TGenericAddressBook* owner = nullptr;
        for (size_t i = 0; i < FSources.size(); ++i)
        {
            TAddressBookItem* source = FSources[i];
            if (auto* entry = dynamic_cast<TAddressBookEntry*>(source))
                FEntries.push_back(entry);
            else if (auto* book = dynamic_cast<TGenericAddressBook*>(source))
            {
                AppendBookEntries(*book, FEntries);
                holdsBook = true;
            }
            else
                RaiseAssertionFailed(ItemsListModule, __LINE__);
            // The first source sets the owner and the others are compared with it. Two entries of
            // one book keep commonOwner true; an entry from a second book clears it for good.
            if (i == 0)
                owner = source->Book();
            else if (source->Book() != owner)
                commonOwner = false;
        }
        // With a book among several sources FBook stays null, even if all have the same owner, and
        // GetBook then answers the root.
        if (!holdsBook && commonOwner && owner != nullptr)
            FBook = owner;
    }

    for (const TAddressBookEntry* entry : FEntries)
    {
        TQVEntity entity;
        if (!GetEntryEntity(entry, entity))
            continue;
        FHasSystemEntry = true;
        if (!IsOwnEntity(entity))
            FHasOtherSystemEntry = true;
        // An entity other than the user's own sets both flags, so the remaining entries cannot
        // change anything.
        if (FHasOtherSystemEntry)
            break;
    }
}

bool TAddressBookItemsList::AcceptsDrop(int kind) const
{
    if (FEntries.empty())
        return false;
    // The size is that of the flattened list: a book whose only entry is the user's own is refused
    // for a call too, while the own entry together with a local contact makes two and is accepted.
    if (kind == 1 && FEntries.size() == 1 && FHasSystemEntry && !FHasOtherSystemEntry)
        return false;
    return true;
}

TQVEntityDynArray TAddressBookItemsList::GetEntities() const
{
    TQVEntityDynArray result;
    if (FEntries.empty())
        return result;
    TAddressBookLockGuard lock;
    // When the lock is not obtained the answer is empty, which a caller cannot tell from a list
    // without system entities.
    if (!lock.Taken())
        return result;
    for (const TAddressBookEntry* entry : FEntries)
    {
        TQVEntity entity;
        if (GetEntryEntity(entry, entity))
            result.append(entity);
    }
    return result;
}

TAddressBookEntries TAddressBookItemsList::LiveEntries() const
{
    // Dead entries are left out, so positions here need not match those of GetItem. Each check
    // searches the tree anew.
    TAddressBookEntries live;
    for (int i = 0; i < GetCount(); ++i)
        if (TAddressBookEntry* entry = GetLiveEntry(i))
            live.push_back(entry);
    return live;
}

std::vector<TAddressBookItem*> TAddressBookItemsList::LiveSources() const
{
    std::vector<TAddressBookItem*> live;
    if (!AddressBook::Exists())
        return live;
    const TGenericAddressBook& root = AddressBook::Instance();
    for (TAddressBookItem* source : FSources)
    {
        // Compared by address only: an item deleted meanwhile is never read.
        std::function<bool(const TGenericAddressBook&)> holds = [&](const TGenericAddressBook& book) {
            // Both sides are compared as TAddressBookItem pointers, so books and entries can be
            // matched against one source. The root itself matches here too.
            if (static_cast<const TAddressBookItem*>(&book) == source)
                return true;
            for (int e = 0; e < book.GetEntryCount(); ++e)
                if (static_cast<const TAddressBookItem*>(book.GetEntry(e)) == source)
                    return true;
            for (int b = 0; b < book.GetBookCount(); ++b)
                if (holds(*book.GetBook(b)))
                    return true;
            return false;
        };
        // The search always starts at the root and ignores FBook, so a source moved to another
        // book still counts, unlike in GetLiveEntry.
        if (holds(root))
            live.push_back(source);
    }
    return live;
}

// ---- drag objects --------------------------------------------------------------------------

Qt::CursorShape TQVORDragObject::GetDragCursor(bool accepted, bool ctrlDown)
{
    if (!accepted)
        return Qt::ForbiddenCursor;
    return ctrlDown ? Qt::DragCopyCursor : Qt::DragMoveCursor;
}

// ---- drag-over tests -----------------------------------------------------------------------

void AcceptEntriesDrop(const QMimeData* source, bool& accept)
{
    if (const TAddressBookEntriesDragObject* dragged = DraggedEntries(source))
        accept = dragged->Items.AcceptsDrop(0);
}

void AcceptEntriesDropForCall(const QMimeData* source, bool& accept)
{
    if (const TAddressBookEntriesDragObject* dragged = DraggedEntries(source))
        accept = dragged->Items.AcceptsDrop(1);
}

void AcceptChatDrop(const QMimeData* source, bool& accept, bool chatAllowed)
{
    const TAddressBookEntriesDragObject* dragged = DraggedEntries(source);
    if (dragged == nullptr || !chatAllowed)
        return;
    // The loop condition tests accept before the first entry, so a value that is already true is
    // never overwritten. Entries deleted during the drag are skipped.
    for (int i = 0; i < dragged->Items.GetCount() && !accept; ++i)
        if (const TAddressBookEntry* entry = dragged->Items.GetLiveEntry(i))
            accept = entry->CanChat();
}

void AcceptIMDrop(const QMimeData* source, bool& accept, bool imAllowed)
{
    const TAddressBookEntriesDragObject* dragged = DraggedEntries(source);
    if (dragged == nullptr || !imAllowed)
        return;
    for (int i = 0; i < dragged->Items.GetCount() && !accept; ++i)
        if (const TAddressBookEntry* entry = dragged->Items.GetLiveEntry(i))
            accept = entry->CanSendIM();
}

void AcceptVoiceMailDrop(const QMimeData* source, bool& accept)
{
    // Answered from the flag of the last Rebuild; the entries themselves are not read.
    if (const TAddressBookEntriesDragObject* dragged = DraggedEntries(source))
        accept = dragged->Items.HasSystemEntries(false);
}

void AcceptObserverDrop(const QMimeData* source, bool& accept)
{
    if (const TAddressBookEntriesDragObject* dragged = DraggedEntries(source))
        accept = dragged->Items.HasSystemEntries(true);
}

void AcceptSessionDrop(const QMimeData* source, bool& accept)
{
    accept = accept || TDragObjectMimeData::SessionObjectOf(source) != nullptr;
}

void AcceptSessionDropForCommands(const QMimeData* source, bool& accept, TSessionCmdSet commands,
                                  const ICallsServices& calls)
{
    const TSessionDragObject* dragged = TDragObjectMimeData::SessionObjectOf(source);
    if (dragged == nullptr)
        return;
    // A session that has ended gives null here, which leaves accept as it was.
    if (ISession* session = dragged->GetSession())
        accept = accept || calls.IsSessionCommandEnabled(session, commands);
}
