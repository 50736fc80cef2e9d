#pragma once

// What travels between the program's views when the user drags entries,
// books or a call, and what every request on a group of contacts carries:
// the item list (entries and books, flattened to entries), the plain
// entity list of the preferences dialog, the drag objects and the
// drag-over tests drop targets call. User-interface thread only.

#include "AddressBook.h"
#include "INeighbourCalls.h"

#include <vector>

class QMimeData;

// ---- entity list ---------------------------------------------------------------------------

// A set of entities in insertion order (until SortByName).
class TQVEntityList
{
public:
    int GetCount() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }
    // Same count and every entity of this list in the other.
    bool IsSame(const TQVEntityList& other) const;
    void Assign(const TQVEntityList& other) { FItems = other.FItems; }
    // Nothing when already there.
    void Add(const TQVEntity& entity);
    // The first equal entity; nothing when absent.
    void Remove(const TQVEntity& entity);
    void AddArray(const TQVEntityDynArray& entities);
    TQVEntity GetItem(int index) const { return FItems[index]; }
    // Empty for an unknown entity.
    QString GetDisplayName(int index) const;
    bool Contains(const TQVEntity& entity) const;
    void SortByName();
    const TQVEntityDynArray& Items() const { return FItems; }

private:
    TQVEntityDynArray FItems;
};

// The display names' UTF-8 bytes compared in order (case-sensitive).
int CompareEntityNames(const TQVEntity& a, const TQVEntity& b);

// ---- item list -----------------------------------------------------------------------------

// Entries and books the caller added (each once, not owned), and what they
// stand for: the flat entries, the book they all come from, the caption of
// a single book, whether system entities (and others than the user) are
// among them.
class TAddressBookItemsList
{
public:
    TAddressBookItemsList() = default;
    explicit TAddressBookItemsList(const std::vector<TAddressBookEntry*>& entries);
    explicit TAddressBookItemsList(TAddressBookItem* item);
    TAddressBookItemsList(const TAddressBookItemsList&) = delete;
    TAddressBookItemsList& operator=(const TAddressBookItemsList&) = delete;

    int GetCount() const { return static_cast<int>(FEntries.size()); }
    TAddressBookEntry* GetItem(int index) const { return FEntries[static_cast<size_t>(index)]; }
    // The entry while its book is still in the address book and it still
    // lies in that book or below it; null otherwise (it may have been
    // deleted during a drag). Never reads the entry before that.
    TAddressBookEntry* GetLiveEntry(int index) const;
    int GetSourceCount() const { return static_cast<int>(FSources.size()); }
    TAddressBookItem* GetSource(int index) const { return FSources[static_cast<size_t>(index)]; }
    bool IsSingleBook() const;
    bool ContainsBook() const;
    // Book, else the root.
    TGenericAddressBook* GetBook() const;
    void Add(TAddressBookItem* item);
    void AddList(const std::vector<TAddressBookItem*>& items);
    void AddEntries(const std::vector<TAddressBookEntry*>& entries);
    bool HasSystemEntries(bool otherThanOwn) const
    {
        return otherThanOwn ? FHasOtherSystemEntry : FHasSystemEntry;
    }
    // Kind 0 any drop, 1 a call (the user's own entry alone is refused).
    bool AcceptsDrop(int kind) const;
    // The system entities of the entries, in order (shared ones repeated).
    TQVEntityDynArray GetEntities() const;

    const QString& Caption() const { return FCaption; }
    TGenericAddressBook* Book() const { return FBook; }
    const std::vector<TAddressBookEntry*>& Entries() const { return FEntries; }
    // The live entries as the neighbours' interface sees them.
    TAddressBookEntries LiveEntries() const;
    // The sources still in the address book (a book below the root, an
    // entry in one of its books), in order; never reads one that is gone.
    std::vector<TAddressBookItem*> LiveSources() const;

private:
    bool AppendSource(TAddressBookItem* item);
    void Rebuild();

    std::vector<TAddressBookItem*> FSources;
    QString FCaption;
    TGenericAddressBook* FBook = nullptr;
    std::vector<TAddressBookEntry*> FEntries;
    bool FHasSystemEntry = false;
    bool FHasOtherSystemEntry = false;
};

// ---- drag objects --------------------------------------------------------------------------

// The drag of address-book items: views fill Items when the drag starts.
class TQVORDragObject
{
public:
    virtual ~TQVORDragObject() = default;
    // The copy cursor when accepted with Ctrl down, else the move cursor
    // or, refused, the no-drop cursor.
    static Qt::CursorShape GetDragCursor(bool accepted, bool ctrlDown);
};

class TAddressBookEntriesDragObject final : public TQVORDragObject
{
public:
    TAddressBookItemsList Items;
};

// ---- drag-over tests -----------------------------------------------------------------------
// Each leaves accept as it is when the data carries no object of its kind.
// The replacing ones (entries, call, voice mail, observer) set it; the
// others only raise it, so a caller combining them starts from false and
// calls the replacing ones first.

void AcceptEntriesDrop(const QMimeData* source, bool& accept);
void AcceptEntriesDropForCall(const QMimeData* source, bool& accept);
// When the profile allows chats (instant messages): raised by the first
// entry that can chat (receive one).
void AcceptChatDrop(const QMimeData* source, bool& accept, bool chatAllowed);
void AcceptIMDrop(const QMimeData* source, bool& accept, bool imAllowed);
void AcceptVoiceMailDrop(const QMimeData* source, bool& accept);
void AcceptObserverDrop(const QMimeData* source, bool& accept);
// Raised by any dragged session, even one that ended.
void AcceptSessionDrop(const QMimeData* source, bool& accept);
// Raised when the dragged session is still listed and one of the commands
// is enabled for it.
void AcceptSessionDropForCommands(const QMimeData* source, bool& accept, TSessionCmdSet commands,
                                  const ICallsServices& calls);
