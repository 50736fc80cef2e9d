/*
 * Keeps the address book in memory as a tree in which a book owns its sub-books and entries, while
 * raw pointers lead up to the parent and three globals point at built-in books.
 * InitAddressBookRoot makes the lock, then the root, then has EnsureStandardBooks find or create
 * the built-in books; freeing or abandoning the root reverses this. A system entry outside its
 * system book stores just an entity and shows the properties of the entry in that book. Loading
 * and saving walk the tree recursively and record the state that IsModified compares with.
 */
#include "AddressBook.h"

#include "AddressBookPropertyName.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "InvalidCast.h"
#include "NotificationCenter.h"
#include "QVDirectoryInfo.h"
#include "QVGroups.h"
#include "Singleton.h"
#include "Tools.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace
{
constexpr const char* AddressBookModule = "AddressBook";

// Not stored as a property: GetPropertyText works this text out from the entity's system.
const QString HomeSysName = QStringLiteral("HomeSys");

// The untranslated names of the built-in books (their StoredName).
const QString StoredAddressBook = QStringLiteral("Address Book");
const QString StoredLocalAddressBook = QStringLiteral("Local Address Book");
const QString StoredBuddies = QStringLiteral("Buddies");
const QString StoredSpeedDial = QStringLiteral("Speed Dial");
const QString StoredDirectory = QStringLiteral("QV Directory");
// The directory's caption in older address books; EnsureStandardBooks renames a book that still
// carries it.
const QString LegacyDirectoryCaption = QStringLiteral("QV9000 Directory");

// Translates at the time of the call, so a caption fetched after a language change is in the new
// language. The context must stay the one used in the QT_TRANSLATE_NOOP marks below.
QString AddressBookText(const char* text)
{
    return QCoreApplication::translate("AddressBook", text);
}

// ---- global state -----------------------------------------------------------------------------

std::unique_ptr<TAddressBook> Root;
// Views into the tree, which owns the books. EnsureStandardBooks sets them, and a book's
// destructor clears the one that points to it, so they are null while there is no such book.
TGenericAddressBook* GDirectoryBook = nullptr;
TSpeedDialDirectory* GSpeedDialBook = nullptr;
TBuddyBook* GBuddyBook = nullptr;
// Null before InitAddressBookRoot and after the root is gone; the lock functions then return false
// instead of waiting.
HANDLE Mutex = nullptr;
// Raised and lowered by AddressBookSaveStarted and AddressBookSaveEnded, possibly from several
// threads. Taking the root down waits for it to reach zero.
std::atomic<int> RunningSaves{0};
// Not owned. While null, TBuddyBook adds and deletes like a plain book.
IBuddyBookHooks* BuddyHooks = nullptr;

// The class is checked before release(), while the item still has an owner.
template <class T> std::unique_ptr<T> Downcast(std::unique_ptr<TAddressBookItem> item)
{
    QV_ASSERT(dynamic_cast<T*>(item.get()) != nullptr, AddressBookModule);
    return std::unique_ptr<T>(static_cast<T*>(item.release()));
}

// Without an application object there is no user-interface thread, and LockAddressBook falls back
// to the plain wait.
bool OnUserInterfaceThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

// ---- the standard property table ----------------------------------------------------------

struct TStdPropDescription
{
    const char* Name;
    // For an entry with an entity the value belongs to the system, so it does not count as the
    // user's own data in DeleteEntry.
    bool System;
    // Worked out on reading rather than stored; HasProperty reports such a name as present without
    // looking for a property.
    bool Derived;
    // Marked for translation here and translated on use, since the table is built before a
    // language is known.
    const char* Caption;
};

// The position of a row is the index that StdPropName and StdPropIndex exchange, so moving a row
// changes the indexes. A new row also needs the count in the assertion below changed.
const TStdPropDescription StdProps[] = {
    {"First Name", true, false, QT_TRANSLATE_NOOP("AddressBook", "First")},
    {"Middle Name", true, false, QT_TRANSLATE_NOOP("AddressBook", "Middle")},
    {"Last Name", true, false, QT_TRANSLATE_NOOP("AddressBook", "Last")},
    {"FullName", true, false, QT_TRANSLATE_NOOP("AddressBook", "Full Name")},
    {"Company Name", false, false, QT_TRANSLATE_NOOP("AddressBook", "Company")},
    {"Business Phone", true, false, QT_TRANSLATE_NOOP("AddressBook", "Business")},
    {"Mobile Phone", false, false, QT_TRANSLATE_NOOP("AddressBook", "Mobile")},
    {"Home Phone", false, false, QT_TRANSLATE_NOOP("AddressBook", "Home")},
    {"SIP Address", true, false, QT_TRANSLATE_NOOP("AddressBook", "SIP")},
    {"Fax Number", false, false, QT_TRANSLATE_NOOP("AddressBook", "Fax")},
    {"Email 1", false, false, QT_TRANSLATE_NOOP("AddressBook", "E-mail")},
    {"Email 2", false, false, QT_TRANSLATE_NOOP("AddressBook", "E-mail 2")},
    {"HomeSys", true, true, QT_TRANSLATE_NOOP("AddressBook", "Home QV")},
};
constexpr int StdPropRows = static_cast<int>(sizeof(StdProps) / sizeof(StdProps[0]));
static_assert(StdPropRows == 13);

// The name index: names folded to lower case, each to its row.
const std::map<QString, int>& StdPropNameIndex()
{
    // Built on first use and then kept. A name entered twice would keep its first row and leave
    // the index smaller than the table, which StdPropIndex asserts against.
    static const std::map<QString, int> index = []() {
        std::map<QString, int> names;
        for (int row = 0; row < StdPropRows; ++row)
            names.emplace(QString::fromLatin1(StdProps[row].Name).toLower(), row);
        return names;
    }();
    return index;
}

// ---- the language monitor -----------------------------------------------------------------

// Renames the built-in books when the user-interface language changes.
class TLanguageChangedMonitor final : public TSingleton
{
    // The constructor is private, so the base class needs access to create the one instance.
    friend class TSingleton;

protected:
    void Init() override
    {
        TNotificationCenter::Create<TNotificationCenter>().AddObserver(
            KM_LANGUAGE_CHANGED, NotificationHandler<&TLanguageChangedMonitor::OnLanguageChanged>(this));
    }
    void Done() override
    {
        // Deregistered before the base class finishes, so that no language change is delivered to
        // a monitor that is going away.
        TNotificationCenter::Create<TNotificationCenter>().RemoveObserver(
            KM_LANGUAGE_CHANGED, NotificationHandler<&TLanguageChangedMonitor::OnLanguageChanged>(this));
        TSingleton::Done();
    }

private:
    TLanguageChangedMonitor() = default;

    // Renaming moves the built-in books and may delete one, so the work is enclosed in a closing
    // and an opened notification. Both are sent even when there is no address book.
    void OnLanguageChanged(uint32_t, intptr_t, void*)
    {
        UI_Notification(KM_ADDRESS_BOOK_CLOSING);
        try
        {
            if (AddressBook::Exists())
                EnsureStandardBooks();
        }
        catch (...)
        {
            // The opened notification must follow on failure too, or whoever reacted to the
            // closing one would wait for it in vain.
            UI_Notification(KM_ADDRESS_BOOK_OPENED);
            throw;
        }
        UI_Notification(KM_ADDRESS_BOOK_OPENED);
    }
};

// ---- EnsureStandardBooks ------------------------------------------------------------------

// By stored name first, so that a book the user named like a built-in one
// is not taken for it; then by caption (the built-in books of an older
// address book carry only their caption).
TGenericAddressBook* FindStandardBook(const TGenericAddressBook& root, const QString& name)
{
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == name)
            return root.GetBook(i);
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->GetDisplayName() == name)
            return root.GetBook(i);
    return nullptr;
}

// A plain book named like a built-in book of another class: an empty one
// goes; one with contents stays as the user's book under a caption of its
// own, so that it is never taken for the built-in book again.
void DropImpostor(TGenericAddressBook& root, TGenericAddressBook* book, const QString& name)
{
    if (book->IsEmpty())
    {
        root.DeleteItem(book);
        return;
    }
    // With an empty stored name GetStoredName falls back to the caption, so the caption must
    // differ from the built-in name as well. A user's filled book "Buddies" starts from "Buddies'"
    // and gets a further change if that is taken.
    book->SetStoredName(QString());
    book->SetBuiltIn(false);
    // At least one apostrophe: under another language the built-in book's
    // caption differs from the name, which the file would still match.
    book->SetCaption(MakeUniqueBookCaption(root, book, name + QCoreApplication::translate("AddressBookTools", "'")));
}

// Finds or makes the built-in book of class T and puts it first in the root. A book of that name
// but another class is dealt with by DropImpostor; it may be freed there, so found is not used
// afterwards.
template <class T> T* EnsureBook(TGenericAddressBook& root, const QString& name, const char* caption)
{
    TGenericAddressBook* found = FindStandardBook(root, name);
    T* book = dynamic_cast<T*>(found);
    if (found != nullptr && book == nullptr)
        DropImpostor(root, found, name);
    // Moving keeps the object itself, so its contents and the pointers to it survive a repeated
    // call.
    if (book != nullptr)
        root.MoveBook(book, 0);
    else
        book = static_cast<T*>(root.InsertBook(std::make_unique<T>(&root), 0));
    book->SetBuiltIn(true);
    // The caption follows the language while the stored name stays untranslated. That is how the
    // next call finds the book again after the language has changed.
    book->SetCaption(AddressBookText(caption));
    book->SetStoredName(name);
    return book;
}
} // namespace

// ---- items ---------------------------------------------------------------------------------

bool TAddressBookItem::IsReadOnly() const
{
    // An item without a flag of its own follows its book, so marking the book is enough to lock
    // plain items in it.
    return FReadOnly || (FBook != nullptr && FBook->ReadOnly());
}

void TAddressBookItem::Assign(const TAddressBookItem* source)
{
    if (source == nullptr)
        RaiseInvalidCast("nil", ClassName());
    FBook = source->FBook;
    // Takes the effective state and not the bare flag: a copy of an item from a read-only book
    // stays read-only after it has been put into another book.
    FReadOnly = source->IsReadOnly();
}

// Create is virtual and gives an object of the same class, which Assign then fills. The clone
// names the source's book as its parent but is not in that book's lists until it is appended
// somewhere.
std::unique_ptr<TAddressBookItem> TAddressBookItem::Clone() const
{
    std::unique_ptr<TAddressBookItem> clone = Create(FBook);
    clone->Assign(this);
    return clone;
}

bool TAddressBookItem::IsInside(const TGenericAddressBook* book) const
{
    if (book == nullptr)
        return false;
    // Starts at the parent, so an item is not inside itself. A book nested several levels down is
    // inside each book on the way up to the root.
    for (const TGenericAddressBook* parent = FBook; parent != nullptr; parent = parent->Book())
        if (parent == book)
            return true;
    return false;
}

// ---- the entries list ------------------------------------------------------------------------

TAddressBookEntriesList::TAddressBookEntriesList() = default;
TAddressBookEntriesList::~TAddressBookEntriesList() = default;

TAddressBookEntry* TAddressBookEntriesList::Get(int index) const
{
    QV_ASSERT(index >= 0 && index < Count(), AddressBookModule);
    return FItems[static_cast<size_t>(index)].get();
}

// Compares addresses, not contents; -1 when the entry is not in this list.
int TAddressBookEntriesList::IndexOf(const TAddressBookEntry* entry) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == entry)
            return static_cast<int>(i);
    return -1;
}

TAddressBookEntry* TAddressBookEntriesList::Add(std::unique_ptr<TAddressBookEntry> entry)
{
    TAddressBookEntry* added = entry.get();
    FItems.push_back(std::move(entry));
    // Contacts without an entity are not indexed and cannot be found by FindByEntity. If a second
    // entry of the same entity is added, the index points to the later one.
    if (added->IsSystemEntry())
        FIndex[added->Entity()] = added;
    return added;
}

// Relies on the entry still having the entity it was indexed under. Code that changes an entity in
// place must first call RemoveFromIndex with the old one, as DeleteEntry does.
void TAddressBookEntriesList::Unindex(const TAddressBookEntry& entry)
{
    if (entry.IsSystemEntry())
        FIndex.erase(entry.Entity());
}

// Hands ownership to the caller and takes the entry out of both the list and the index. Null when
// the entry is not in the list.
std::unique_ptr<TAddressBookEntry> TAddressBookEntriesList::Extract(const TAddressBookEntry* entry)
{
    const int index = IndexOf(entry);
    if (index < 0)
        return nullptr;
    std::unique_ptr<TAddressBookEntry> extracted = std::move(FItems[static_cast<size_t>(index)]);
    FItems.erase(FItems.begin() + index);
    Unindex(*extracted);
    return extracted;
}

bool TAddressBookEntriesList::Delete(const TAddressBookEntry* entry)
{
    // The extracted pointer is a temporary, so the entry is freed at the end of this statement and
    // must not be used by the caller after true.
    return Extract(entry) != nullptr;
}

void TAddressBookEntriesList::Clear()
{
    // The index goes first because it holds bare pointers to the entries freed on the next line.
    FIndex.clear();
    FItems.clear();
}

void TAddressBookEntriesList::Sort(
    const std::function<int(const TAddressBookEntry&, const TAddressBookEntry&)>& compare)
{
    // Stable, so entries that compare equal keep their order. A negative result of compare puts
    // the first argument in front.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&compare](const std::unique_ptr<TAddressBookEntry>& a,
                                const std::unique_ptr<TAddressBookEntry>& b) { return compare(*a, *b) < 0; });
}

// Computes one key per entry and sorts keys with indexes, which saves rebuilding names at each
// comparison. The entries Lee, Far, Hill have indexes 0, 1, 2; sorted by name the indexes read 1,
// 2, 0, and the entries are moved in that order.
void TAddressBookEntriesList::SortByKindAndName()
{
    struct TKeyed
    {
        TEntryNameSortKey Key;
        size_t Index;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i)
        keyed.push_back({EntryNameSortKey(*FItems[i]), i});
    const auto less = [](const TKeyed& a, const TKeyed& b) { return CompareEntryNameSortKeys(a.Key, b.Key) < 0; };
    // A refresh mostly finds the book in order already.
    if (std::is_sorted(keyed.begin(), keyed.end(), less))
        return;
    // Entries with equal keys keep their order, so a repeated sort does not make them jump about
    // in the lists.
    std::stable_sort(keyed.begin(), keyed.end(), less);
    std::vector<std::unique_ptr<TAddressBookEntry>> sorted;
    sorted.reserve(FItems.size());
    for (const TKeyed& each : keyed)
        sorted.push_back(std::move(FItems[each.Index]));
    // Ownership moved but the entries stayed at their addresses, so the pointers in FIndex remain
    // valid.
    FItems = std::move(sorted);
}

TAddressBookEntry* TAddressBookEntriesList::FindByEntity(const TQVEntity& entity) const
{
    const auto found = FIndex.find(entity);
    return found != FIndex.end() ? found->second : nullptr;
}

// The entry itself stays in the list; it is just no longer found by this entity.
void TAddressBookEntriesList::RemoveFromIndex(const TQVEntity& entity)
{
    FIndex.erase(entity);
}

// ---- books ---------------------------------------------------------------------------------

TGenericAddressBook::TGenericAddressBook(TGenericAddressBook* book) : TAddressBookItem(book) {}

TGenericAddressBook::~TGenericAddressBook()
{
    FEntries.Clear();
    FSubBooks.clear();
    // A built-in book freed with its parent (the root cleared before a
    // load) is no longer reachable: until EnsureStandardBooks names new
    // ones, there are none.
    if (this == GDirectoryBook)
        GDirectoryBook = nullptr;
    if (this == GSpeedDialBook)
        GSpeedDialBook = nullptr;
    if (this == GBuddyBook)
        GBuddyBook = nullptr;
}

// Removes the contents and leaves the caption, the flags and the saved counts, so a book that was
// saved with entries counts as modified afterwards.
void TGenericAddressBook::Clear()
{
    FEntries.Clear();
    FSubBooks.clear();
}

void TGenericAddressBook::Assign(const TAddressBookItem* source)
{
    if (source == nullptr)
        RaiseInvalidCast("nil", ClassName());
    const auto* book = dynamic_cast<const TGenericAddressBook*>(source);
    if (book == nullptr)
        RaiseInvalidCast(source->ClassName(), ClassName());
    // Assigning a book to itself must stop here, since Clear would empty the source before it is
    // copied.
    if (book == this)
        return;
    Clear();
    TAddressBookItem::Assign(source);
    FCaption = book->FCaption;
    FBuiltIn = book->FBuiltIn;
    // A book that takes no sub-books drops those of the source; AppendBook would fail its
    // assertion. The stored name is not copied, so the copy is not found under it as the built-in
    // book.
    if (CanAddSubBook())
        for (const std::unique_ptr<TGenericAddressBook>& subBook : book->FSubBooks)
            AppendBook(Downcast<TGenericAddressBook>(subBook->Clone()));
    for (int i = 0; i < book->GetEntryCount(); ++i)
        AppendEntry(Downcast<TAddressBookEntry>(book->GetEntry(i)->Clone()));
    // Appending does not sort, so the order is put right once, after the copying.
    Changed(nullptr);
}

// Compares with the state of the last load or save. The counts and the name are checked first,
// being cheap, and show additions, removals and renames; then persistent sub-books and entries are
// asked. Buddies and speed dial, which are not written, play no part as sub-books.
bool TGenericAddressBook::IsModified() const
{
    if (GetEntryCount() != FSavedEntryCount || GetStoredName() != FSavedName ||
        GetPersistentBookCount() != FSavedBookCount)
        return true;
    for (const std::unique_ptr<TGenericAddressBook>& book : FSubBooks)
        if (book->IsPersistent() && book->IsModified())
            return true;
    for (int i = 0; i < GetEntryCount(); ++i)
        if (GetEntry(i)->IsPersistent() && GetEntry(i)->IsModified())
            return true;
    return false;
}

// Must follow a completed load or save. Called earlier, it would record a state that differs from
// the file's and hide or invent a change.
void TGenericAddressBook::TakeSavedState()
{
    FSavedBookCount = GetPersistentBookCount();
    FSavedEntryCount = GetEntryCount();
    FSavedName = GetStoredName();
}

// Adds the file's contents to what the book already holds. A built-in sub-book is matched by its
// stored name and filled in place, other books are created, and elements of unknown name are
// skipped.
void TGenericAddressBook::LoadFromXML(IAB_LoadContext& context)
{
    // A built-in book keeps its translated caption; the file holds the untranslated name.
    if (!FBuiltIn)
        SetCaption(context.ReadAttribute(AB_XML_TITLE));
    for (std::unique_ptr<IAB_LoadContext> child = context.FirstChild(); child; child = context.NextChild())
    {
        const TElementId name = child->GetName();
        if (SameElementId(name, AB_XML_BOOK))
        {
            const QString title = child->ReadAttribute(AB_XML_TITLE);
            TGenericAddressBook* subBook = nullptr;
            // Only the built-in books have a stored name; an empty title
            // would otherwise pick the first of the user's books.
            if (!title.isEmpty())
                for (const std::unique_ptr<TGenericAddressBook>& book : FSubBooks)
                    if (book->StoredName() == title)
                    {
                        subBook = book.get();
                        break;
                    }
            // A book of the file named like a built-in book whose contents
            // are never written (buddies, speed dial) is one of the user's:
            // it gets a plain book and a caption of its own, else it would
            // vanish at the next save.
            const bool userBook = subBook != nullptr && !subBook->IsPersistent();
            if (subBook == nullptr || userBook)
                subBook = AddSubBook();
            // AddSubBook gives null in a book that takes no sub-books; the element and all below
            // it are then left out.
            if (subBook != nullptr)
            {
                subBook->LoadFromXML(*child);
                // Has to come after the loading, which sets the caption from the file's title. The
                // unique caption is derived from that title.
                if (userBook)
                    subBook->SetCaption(MakeUniqueBookCaption(*this, subBook, subBook->Caption()));
            }
        }
        else if (SameElementId(name, AB_XML_ENTRIES))
        {
            for (std::unique_ptr<IAB_LoadContext> item = child->FirstChild(); item; item = child->NextChild())
            {
                if (!SameElementId(item->GetName(), AB_XML_ENTRY))
                    continue;
                std::unique_ptr<TAddressBookEntry> entry = NewEntry();
                // Loaded before it is appended, because the list reads the entity on adding to
                // decide whether to index the entry.
                entry->LoadFromXML(*item);
                AppendEntry(std::move(entry));
            }
        }
    }
    // One sort after the last entry instead of one per entry; the saved state is taken last so
    // that a freshly loaded book counts as unmodified.
    SortEntries();
    TakeSavedState();
}

void TGenericAddressBook::SaveToXML(IAB_SaveContext& context)
{
    // Writes the untranslated name of a built-in book, so the file can be read back under another
    // language. A user's book has no such name and writes its caption.
    context.WriteAttribute(AB_XML_TITLE, GetStoredName());
    for (const std::unique_ptr<TGenericAddressBook>& book : FSubBooks)
        if (book->IsPersistent())
            book->SaveToXML(*context.AddChild(AB_XML_BOOK));
    const std::unique_ptr<IAB_SaveContext> entries = context.AddChild(AB_XML_ENTRIES);
    for (int i = 0; i < GetEntryCount(); ++i)
        GetEntry(i)->SaveToXML(*entries->AddChild(AB_XML_ENTRY));
    TakeSavedState();
}

// In the directory and the speed-dial book the entry is removed. In other books an entry without
// an entity is refused with false, and a system entry goes altogether only if the user has added
// nothing to it; otherwise it stays as a plain contact.
bool TGenericAddressBook::DeleteEntry(TAddressBookEntry* entry)
{
    QV_ASSERT(entry != nullptr, AddressBookModule);
    if (IsSystemDirectory())
        return RemoveItem(entry);
    if (!entry->IsSystemEntry())
        return false;
    bool ownData = false;
    // Looks for a filled field that is not the system's, such as a mobile number. A business
    // number does not count, since for a system entry it comes from the directory.
    for (int row = 0; row < StdPropRows && !ownData; ++row)
    {
        const QString name = QString::fromLatin1(StdProps[row].Name);
        if (!IsSystemProp(entry, name) && !entry->GetPropertyText(name).isEmpty())
            ownData = true;
    }
    if (!ownData)
    {
        // A property outside the standard table counts by being there, whatever its text.
        const IAB_PropertyComposite& properties = entry->GetProperties();
        for (int i = 0; i < properties.GetCount() && !ownData; ++i)
            ownData = !IsStdProp(properties.GetItem(i)->GetClassId());
    }
    if (!ownData)
        return RemoveItem(entry);
    // The old entity is still needed to find the index record, so this comes before SetEntity.
    // Clearing the entity then copies the texts shown so far into the entry, which keeps its name.
    FEntries.RemoveFromIndex(entry->Entity());
    entry->SetEntity(NullEntity());
    return true;
}

bool TGenericAddressBook::AddEntry(std::unique_ptr<TAddressBookEntry> entry)
{
    AppendEntry(std::move(entry));
    return true;
}

void TGenericAddressBook::Changed(TAddressBookItem*)
{
    // The order may have changed whichever item was meant, so the argument is ignored and the
    // whole book is sorted.
    SortEntries();
}

bool TGenericAddressBook::DeleteItem(TAddressBookItem* item)
{
    return RemoveItem(item);
}

TGenericAddressBook* TGenericAddressBook::GetBook(int index) const
{
    QV_ASSERT(index >= 0 && index < GetBookCount(), AddressBookModule);
    return FSubBooks[static_cast<size_t>(index)].get();
}

int TGenericAddressBook::IndexOfBook(const TGenericAddressBook* book) const
{
    for (size_t i = 0; i < FSubBooks.size(); ++i)
        if (FSubBooks[i].get() == book)
            return static_cast<int>(i);
    return -1;
}

QString TGenericAddressBook::GetStoredName() const
{
    // The name used in the file and for matching: untranslated for built-in books, the caption for
    // all others.
    return FStoredName.isEmpty() ? GetDisplayName() : FStoredName;
}

int TGenericAddressBook::GetPersistentBookCount() const
{
    return static_cast<int>(std::count_if(FSubBooks.begin(), FSubBooks.end(),
                                          [](const std::unique_ptr<TGenericAddressBook>& book) {
                                              return book->IsPersistent();
                                          }));
}

bool TGenericAddressBook::IsSystemDirectory() const
{
    // Decided by identity with the current global pointers, not by name or class. The buddy book
    // is not among them and has its own DeleteEntry.
    return this == GDirectoryBook || this == GSpeedDialBook;
}

std::unique_ptr<TAddressBookEntry> TGenericAddressBook::NewEntry()
{
    return std::make_unique<TAddressBookEntry>(this);
}

// Takes ownership, makes this book the parent and returns the entry's lasting address. It does not
// sort; whoever appends calls Changed or SortEntries when done.
TAddressBookEntry* TGenericAddressBook::AppendEntry(std::unique_ptr<TAddressBookEntry> entry)
{
    QV_ASSERT(entry != nullptr, AddressBookModule);
    entry->SetBook(this);
    return FEntries.Add(std::move(entry));
}

// The entity is set before appending so that the entry gets into the index. With notify false a
// caller can add many entries and have them sorted once at the end.
TAddressBookEntry* TGenericAddressBook::AddSystemEntry(const TQVEntity& entity, bool notify)
{
    std::unique_ptr<TAddressBookEntry> entry = NewEntry();
    entry->SetEntity(entity);
    TAddressBookEntry* added = AppendEntry(std::move(entry));
    if (notify)
        Changed(added);
    return added;
}

// The returned pointer stays good while the book is in the tree: a growing vector moves the owning
// pointers, not the books.
TGenericAddressBook* TGenericAddressBook::AppendBook(std::unique_ptr<TGenericAddressBook> book)
{
    QV_ASSERT(CanAddSubBook() && book != nullptr, AddressBookModule);
    book->SetBook(this);
    FSubBooks.push_back(std::move(book));
    return FSubBooks.back().get();
}

TGenericAddressBook* TGenericAddressBook::InsertBookAfter(std::unique_ptr<TGenericAddressBook> book,
                                                          const TGenericAddressBook* after)
{
    QV_ASSERT(book != nullptr, AddressBookModule);
    book->SetBook(this);
    const int index = IndexOfBook(after);
    // An unknown book, null included, or the last one as the place to insert after means the end
    // of the list.
    if (index < 0 || index == GetBookCount() - 1)
    {
        FSubBooks.push_back(std::move(book));
        return FSubBooks.back().get();
    }
    return InsertBook(std::move(book), index + 1);
}

void TGenericAddressBook::InsertBookAfter(TGenericAddressBook* book, const TGenericAddressBook* after)
{
    const int index = IndexOfBook(after);
    if (IndexOfBook(book) < 0 || index < 0 || index == GetBookCount() - 1)
        return;
    std::unique_ptr<TGenericAddressBook> moved = ExtractBook(book);
    InsertBook(std::move(moved), std::min(index + 1, GetBookCount()));
}

// The index counts after the book has been taken out. In A, B, C, moving C to 0 gives C, A, B. A
// book that is not a direct sub-book is an assertion failure.
void TGenericAddressBook::MoveBook(TGenericAddressBook* book, int index)
{
    std::unique_ptr<TGenericAddressBook> moved = ExtractBook(book);
    QV_ASSERT(moved != nullptr, AddressBookModule);
    InsertBook(std::move(moved), index);
}

TGenericAddressBook* TGenericAddressBook::InsertBook(std::unique_ptr<TGenericAddressBook> book, int index)
{
    QV_ASSERT(book != nullptr, AddressBookModule);
    book->SetBook(this);
    // A negative index means the front, one beyond the end the last place.
    index = std::clamp(index, 0, GetBookCount());
    return FSubBooks.insert(FSubBooks.begin() + index, std::move(book))->get();
}

// Direct sub-books only; null for any other. The extracted book still names its former parent
// until it is inserted somewhere.
std::unique_ptr<TGenericAddressBook> TGenericAddressBook::ExtractBook(const TGenericAddressBook* book)
{
    const int index = IndexOfBook(book);
    if (index < 0)
        return nullptr;
    std::unique_ptr<TGenericAddressBook> extracted = std::move(FSubBooks[static_cast<size_t>(index)]);
    FSubBooks.erase(FSubBooks.begin() + index);
    return extracted;
}

// Searches the whole tree below this book, each sub-book with everything under it before the next.
// The book itself is not counted.
bool TGenericAddressBook::ContainsBook(const TGenericAddressBook* book) const
{
    for (const std::unique_ptr<TGenericAddressBook>& subBook : FSubBooks)
        if (subBook.get() == book || subBook->ContainsBook(book))
            return true;
    return false;
}

bool TGenericAddressBook::RemoveItem(TAddressBookItem* item)
{
    // Both casts before anything is freed.
    auto* entry = dynamic_cast<TAddressBookEntry*>(item);
    auto* book = dynamic_cast<TGenericAddressBook*>(item);
    if (entry != nullptr)
        return FEntries.Delete(entry);
    // Dropping the extracted pointer frees the sub-book with all its entries and books. For a null
    // item both casts are null, nothing is found and the result is false.
    return ExtractBook(book) != nullptr;
}

void TGenericAddressBook::SortEntries()
{
    FEntries.SortByKindAndName();
}

std::unique_ptr<TAddressBookItem> TAddressBook::Create(TGenericAddressBook* book) const
{
    return std::make_unique<TAddressBook>(book);
}

TGenericAddressBook* TAddressBook::AddSubBook()
{
    // Null is a regular answer here, and LoadFromXML checks for it.
    if (!CanAddSubBook())
        return nullptr;
    return AppendBook(std::make_unique<TAddressBook>(this));
}

// Returns the former hooks so that the caller can put them back; neither is freed here.
IBuddyBookHooks* SetBuddyBookHooks(IBuddyBookHooks* hooks)
{
    IBuddyBookHooks* previous = BuddyHooks;
    BuddyHooks = hooks;
    return previous;
}

std::unique_ptr<TAddressBookItem> TBuddyBook::Create(TGenericAddressBook* book) const
{
    return std::make_unique<TBuddyBook>(book);
}

TGenericAddressBook* TBuddyBook::AddSubBook()
{
    return AppendBook(std::make_unique<TBuddyGroup>(this));
}

// Removes the entry at once, whether or not the user has added data to it, and without asking the
// hooks.
bool TBuddyBook::DeleteEntry(TAddressBookEntry* entry)
{
    QV_ASSERT(entry != nullptr, AddressBookModule);
    return RemoveItem(entry);
}

// The hooks look at the entry first. If they clear passOn, their answer is the result and the
// entry is freed on return, so they must have copied what they need.
bool TBuddyBook::AddEntry(std::unique_ptr<TAddressBookEntry> entry)
{
    bool passOn = true;
    if (BuddyHooks != nullptr && entry != nullptr)
    {
        const bool answer = BuddyHooks->BeforeAddEntry(*entry, passOn);
        if (!passOn)
            return answer;
    }
    return TGenericAddressBook::AddEntry(std::move(entry));
}

// If the hooks clear passOn, the item is not touched here and their answer is returned; the
// removal is then up to them.
bool TBuddyBook::DeleteItem(TAddressBookItem* item)
{
    bool passOn = true;
    if (BuddyHooks != nullptr && item != nullptr)
    {
        const bool answer = BuddyHooks->BeforeDeleteItem(*item, passOn);
        if (!passOn)
            return answer;
    }
    return TGenericAddressBook::DeleteItem(item);
}

std::unique_ptr<TAddressBookItem> TBuddyGroup::Create(TGenericAddressBook* book) const
{
    return std::make_unique<TBuddyGroup>(book);
}

std::unique_ptr<TAddressBookItem> TSpeedDialDirectory::Create(TGenericAddressBook* book) const
{
    return std::make_unique<TSpeedDialDirectory>(book);
}

// ---- entries -------------------------------------------------------------------------------

TAddressBookEntry::TAddressBookEntry(TGenericAddressBook* book)
    : TAddressBookItem(book), FProperties(StandardProperties())
{
}

const TAB_PropertyLayout& TAddressBookEntry::StandardProperties()
{
    // Never freed: an abandoned tree's entries read its empty properties
    // until the very end of the process.
    static const TAB_PropertyLayout& layout = *new TAB_PropertyLayout{
        &IAB_PropertyName::Class(),      &IAB_PropertyCompanyName::Class(), &IAB_PropertyBusinessPhone::Class(),
        &IAB_PropertyMobilePhone::Class(), &IAB_PropertyHomePhone::Class(), &IAB_PropertySIPAddress::Class(),
        &IAB_PropertyFax::Class(),       &IAB_PropertyEMail1::Class(),      &IAB_PropertyEMail2::Class()};
    return layout;
}

TAddressBookEntry::~TAddressBookEntry() = default;

std::unique_ptr<TAddressBookItem> TAddressBookEntry::Create(TGenericAddressBook* book) const
{
    return std::make_unique<TAddressBookEntry>(book);
}

bool TAddressBookEntry::IsReadOnly() const
{
    // Group entries are read-only whatever their flag says.
    return ReadOnly() || FEntity.Kind == QVE_GROUP;
}

// The name if it gives any text, else the company, so a contact with a company alone is still
// listed under something. With neither the result is empty.
QString TAddressBookEntry::GetDisplayName() const
{
    const IAB_PropertyComposite& properties = GetProperties();
    if (const IAB_Property* name = properties.FindByClassId(IAB_PropertyName::Class().ClassId))
    {
        const QString text = name->GetDisplayText();
        if (!text.isEmpty())
            return text;
    }
    return GetPropertyText(IAB_PropertyCompanyName::Class().ClassId);
}

void TAddressBookEntry::Clear()
{
    ClearEntity(FEntity);
    FProperties.Clear();
}

void TAddressBookEntry::Assign(const TAddressBookItem* source)
{
    // The class is checked before anything is copied: a refused assignment
    // changes nothing.
    if (source == nullptr)
        RaiseInvalidCast("nil", ClassName());
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(source);
    if (entry == nullptr)
        RaiseInvalidCast(source->ClassName(), ClassName());
    if (entry == this)
        return;
    TAddressBookItem::Assign(source);
    FEntity = entry->FEntity;
    // Copies the properties the source shows, not those it stores. A copy of an entry linked to
    // the directory thus has the texts of its own should the link be lost.
    FProperties.Assign(entry->GetProperties());
}

bool TAddressBookEntry::IsModified() const
{
    if (!SameEntity(FEntity, FSavedEntity))
        return true;
    // The properties of a linked entry belong to the system book; a change there must not make
    // this entry's book look modified.
    return OwnsData() && FProperties.IsModified();
}

// The first attribute found decides: client id, then group id, then speed dial. With none of them
// the entry stays a plain contact.
void TAddressBookEntry::LoadFromXML(IAB_LoadContext& context)
{
    Clear();
    if (context.HasAttribute(AB_XML_ID))
        FEntity = ClientIdToEntity(StrToClientId(context.ReadAttribute(AB_XML_ID)));
    else if (context.HasAttribute(AB_XML_GROUP_ID))
        FEntity = GroupIdToEntity(StrToGroupId(context.ReadAttribute(AB_XML_GROUP_ID)));
    else if (context.HasAttribute(AB_XML_SPEED_DIAL))
        FEntity = SpeedDialIdToEntity(StrToSpeedDialId(context.ReadAttribute(AB_XML_SPEED_DIAL)));
    // Asked after the entity is set, since the answer depends on it. A linked entry takes no
    // fields from the file because it shows those of the system book.
    if (OwnsData())
        GetProperties().LoadFromXML(context);
    FSavedEntity = FEntity;
}

void TAddressBookEntry::SaveToXML(IAB_SaveContext& context)
{
    // At most one id attribute is written, the counterpart of the reading order in LoadFromXML. A
    // plain contact writes none and is recognised by that.
    switch (FEntity.Kind)
    {
    case QVE_NONE: break;
    case QVE_CLIENT: context.WriteAttribute(AB_XML_ID, ClientIdToStr(FEntity.Id)); break;
    case QVE_GROUP: context.WriteAttribute(AB_XML_GROUP_ID, GroupIdToStr(FEntity.Id)); break;
    case QVE_SPEED_DIAL: context.WriteAttribute(AB_XML_SPEED_DIAL, SpeedDialIdToStr(FEntity.Id)); break;
    default: RaiseAssertionFailed(AddressBookModule, __LINE__);
    }
    if (OwnsData())
        GetProperties().SaveToXML(context);
    FSavedEntity = FEntity;
}

bool TAddressBookEntry::CanCall() const
{
    return !EntryHasNoAddresses(this);
}

bool TAddressBookEntry::CanChat() const
{
    return IsOtherUserEntity(FEntity) && !GetCallAddress().isEmpty();
}

bool TAddressBookEntry::CanSendIM() const
{
    return CanChat();
}

bool TAddressBookEntry::CanSendVoiceMail() const
{
    return IsSystemEntry() && CanReceiveVoiceMail(FEntity);
}

bool TAddressBookEntry::HasPresence() const
{
    return EntityHasPresence(FEntity);
}

// True for a plain contact, and for a system entry that sits in the system book of its entity. A
// directory user owns its data in the directory book; the same user listed in a local book does
// not, nor does a system entry without a book.
bool TAddressBookEntry::OwnsData() const
{
    return !IsSystemEntry() || (Book() != nullptr && Book() == SystemBookOfEntity(FEntity));
}

// Resolves a linked entry to the one in the system book, so writing through the result changes
// that entry for all books that show it. If the system book has no such entry, the entry's own
// properties serve instead.
IAB_PropertyComposite& TAddressBookEntry::GetProperties() const
{
    if (!OwnsData())
        if (const TAddressBookEntry* system = EntryOfEntity(FEntity); system != nullptr && system != this)
            return system->Properties();
    return FProperties;
}

void TAddressBookEntry::SetEntity(const TQVEntity& entity)
{
    // A linked entry that loses its entity would suddenly show its own, usually empty properties.
    // The texts are copied while FEntity still leads to the system entry, hence before it is
    // changed.
    if (!OwnsData() && IsSystemEntry() && IsNullEntity(entity))
    {
        const IAB_PropertyComposite& shown = GetProperties();
        if (&shown != &FProperties)
            FProperties.Assign(shown);
    }
    FEntity = entity;
}

// First, last, middle and full name are parts of one property and have no property of their own.
// The number tells the readers and writers which part is meant; 0 means an ordinary property name.
int TAddressBookEntry::NamePart(const QString& name)
{
    // Asked on every read and write of a field: the lengths tell the four
    // names apart before any comparison that folds case.
    const auto is = [&name](QLatin1String part) {
        return name.size() == part.size() && (name == part || name.compare(part, Qt::CaseInsensitive) == 0);
    };
    if (is(QLatin1String("First Name")))
        return 1;
    if (is(QLatin1String("Last Name")))
        return 2;
    if (is(QLatin1String("Middle Name")))
        return 3;
    if (is(QLatin1String("FullName")))
        return 4;
    return 0;
}

QString TAddressBookEntry::GetPropertyText(const QString& name) const
{
    const IAB_PropertyComposite& properties = GetProperties();
    if (const int part = NamePart(name); part != 0)
    {
        const auto* property =
            dynamic_cast<const TAB_PropertyName*>(properties.FindByClassId(IAB_PropertyName::Class().ClassId));
        if (property == nullptr)
            return QString();
        switch (part)
        {
        case 1: return property->GetFirst();
        case 2: return property->GetLast();
        case 3: return property->GetMiddle();
        default: return property->GetDisplayText();
        }
    }
    if (name != HomeSysName)
    {
        const IAB_Property* property = properties.FindByClassId(name);
        return property != nullptr ? property->GetDisplayText() : QString();
    }
    // From here on the name is HomeSys. A plain contact has no home system; for the others the
    // entity's system id is looked up and turned into the system's name.
    if (!IsSystemEntry())
        return QString();
    const TClientState& state = TClientState::Instance();
    return state.QVGroups().SystemName(state.QVDirectoryInfo().GetSystemId(FEntity));
}

void TAddressBookEntry::SetPropertyText(const QString& name, const QString& text)
{
    IAB_PropertyComposite& properties = GetProperties();
    // An entry without a name property takes no text at all, whichever field is meant.
    if (std::as_const(properties).FindByClassId(IAB_PropertyName::Class().ClassId) == nullptr)
        return;
    // Entries are filled field by field, most fields empty: an empty text
    // where there is none changes nothing and leaves the property unmade.
    if (text.isEmpty() && name != HomeSysName && GetPropertyText(name).isEmpty())
        return;
    if (const int part = NamePart(name); part != 0)
    {
        auto* property = dynamic_cast<TAB_PropertyName*>(properties.FindByClassId(IAB_PropertyName::Class().ClassId));
        if (property == nullptr)
            return;
        switch (part)
        {
        case 1: property->SetFirst(text); return;
        case 2: property->SetLast(text); return;
        case 3: property->SetMiddle(text); return;
        default: property->SetText(text); return;
        }
    }
    if (IAB_Property* other = properties.FindByClassId(name))
        other->SetText(text);
}

// Asks whether the entry can have the field, not whether it is filled: the name parts and HomeSys
// are reported as present even when their text is empty.
bool TAddressBookEntry::HasProperty(const QString& name) const
{
    if (NamePart(name) != 0 || IsDerivedProp(name))
        return true;
    const IAB_PropertyComposite& properties = GetProperties();
    return properties.FindByClassId(name) != nullptr;
}

// The caller gets a copy of what the entry shows, which later changes to the entry or the system
// book do not reach.
std::unique_ptr<TAB_PropertyComposite> TAddressBookEntry::CopyProperties() const
{
    auto copy = std::make_unique<TAB_PropertyComposite>();
    copy->Assign(GetProperties());
    return copy;
}

// For a system entry the SIP address comes before the business number: with "ann@pbx" and "100"
// the result is "ann@pbx". A plain contact gives the number of the first item in its call list, or
// an empty text.
QString TAddressBookEntry::GetCallAddress() const
{
    if (IsSystemEntry())
    {
        const QString sip = GetPropertyText(IAB_PropertySIPAddress::Class().ClassId);
        return sip.isEmpty() ? GetBusinessPhone() : sip;
    }
    const QStringList calls = GetEntryCallList(this);
    return calls.isEmpty() ? QString() : ExtractCallListNumber(calls.first());
}

QString TAddressBookEntry::GetBusinessPhone() const
{
    return GetPropertyText(IAB_PropertyBusinessPhone::Class().ClassId);
}

// ---- the standard properties ---------------------------------------------------------------

int StdPropCount()
{
    return StdPropRows;
}

QString StdPropName(int index)
{
    QV_ASSERT(index >= 0 && index < StdPropRows, AddressBookModule);
    return QString::fromLatin1(StdProps[index].Name);
}

// Ignores case: "home phone" gives row 7, an unknown name -1.
int StdPropIndex(const QString& name)
{
    const std::map<QString, int>& index = StdPropNameIndex();
    QV_ASSERT(index.size() == static_cast<size_t>(StdPropRows), AddressBookModule);
    const auto found = index.find(name.toLower());
    return found != index.end() ? found->second : -1;
}

QString StdPropCaption(const QString& name)
{
    const int row = StdPropIndex(name);
    return row >= 0 ? AddressBookText(StdProps[row].Caption) : QString();
}

// Compares with the captions of the current language, case included. If two captions have the same
// translation, the earlier row is returned.
QString StdPropNameByCaption(const QString& caption)
{
    for (int row = 0; row < StdPropRows; ++row)
        if (AddressBookText(StdProps[row].Caption) == caption)
            return QString::fromLatin1(StdProps[row].Name);
    return QString();
}

bool IsStdProp(const QString& name)
{
    return StdPropIndex(name) >= 0;
}

// Without an entry the answer is true, and for a plain contact it is false for all names. For a
// system entry the table decides: true for "SIP Address", false for "Mobile Phone" and for names
// not in the table.
bool IsSystemProp(const TAddressBookEntry* entry, const QString& name)
{
    if (entry == nullptr)
        return true;
    if (!entry->IsSystemEntry())
        return false;
    const int row = StdPropIndex(name);
    return row >= 0 && StdProps[row].System;
}

bool IsDerivedProp(const QString& name)
{
    const int row = StdPropIndex(name);
    return row >= 0 && StdProps[row].Derived;
}

// ---- the root, the built-in books and the lock ---------------------------------------------

TAddressBook& AddressBook::Instance()
{
    QV_ASSERT(Root != nullptr, AddressBookModule);
    return *Root;
}

bool AddressBook::Exists()
{
    return Root != nullptr;
}

TGenericAddressBook* DirectoryBook()
{
    return GDirectoryBook;
}

TSpeedDialDirectory* SpeedDialBook()
{
    return GSpeedDialBook;
}

TBuddyBook* BuddyBook()
{
    return GBuddyBook;
}

// True means the calling thread owns the mutex and has to call UnlockAddressBook. A mutex left by
// a thread that ended counts as taken too, for the wait has passed it on. The owning thread may
// lock again, with one unlock for each lock.
bool LockAddressBook()
{
    if (Mutex == nullptr)
        return false;
    if (!OnUserInterfaceThread())
    {
        const DWORD result = WaitForSingleObject(Mutex, INFINITE);
        return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
    }
    // A worker holding the lock may be sending to one of this thread's
    // windows (a notification goes to every top-level window from the
    // thread that raises it): serve those sends while waiting.
    for (;;)
    {
        // With one handle, WAIT_OBJECT_0 means the mutex and WAIT_OBJECT_0 + 1 that a sent message
        // is waiting. Any other result is a failure.
        const DWORD result = MsgWaitForMultipleObjects(1, &Mutex, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0)
            return true;
        if (result != WAIT_OBJECT_0 + 1)
            return false;
        MSG message;
        // Peeking without PM_REMOVE delivers the waiting sent messages and leaves posted ones in
        // the queue. The handlers run before the lock is obtained.
        PeekMessageA(&message, nullptr, 0, 0, PM_QS_SENDMESSAGE);
    }
}

// Never waits: false if another thread holds the lock at this moment. After true an unlock is due
// as with LockAddressBook.
bool TryLockAddressBook()
{
    if (Mutex == nullptr)
        return false;
    const DWORD result = WaitForSingleObject(Mutex, 0);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}

bool UnlockAddressBook()
{
    // Must run on the thread that took the lock; for another one ReleaseMutex fails and the result
    // is false.
    return Mutex != nullptr && ReleaseMutex(Mutex) != FALSE;
}

// Returns once the present holder has let go. Nothing is held afterwards, so another thread may
// take the lock at once.
void WaitForAddressBook()
{
    if (LockAddressBook())
        UnlockAddressBook();
}

// Can be repeated, and is, after each change of language: existing books keep their contents and
// get new captions. It must run after the root has been set, since it starts from
// AddressBook::Instance.
void EnsureStandardBooks()
{
    TAddressBook& root = AddressBook::Instance();
    root.SetCaption(AddressBookText(QT_TRANSLATE_NOOP("AddressBook", "Address Book")));
    root.SetStoredName(StoredAddressBook);

    // Each book found or made goes to the front, so the last one handled
    // comes first: directory, speed dial, buddies, local address book.
    EnsureBook<TAddressBook>(root, StoredLocalAddressBook, QT_TRANSLATE_NOOP("AddressBook", "Local Address Book"));

    const QString directoryCaption = AddressBookText(QT_TRANSLATE_NOOP("AddressBook", "QV Directory"));
    TGenericAddressBook* legacy = nullptr;
    bool directoryNamed = false;
    for (int i = 0; i < root.GetBookCount(); ++i)
    {
        if (legacy == nullptr && root.GetBook(i)->GetDisplayName() == LegacyDirectoryCaption)
            legacy = root.GetBook(i);
        if (root.GetBook(i)->GetDisplayName() == directoryCaption)
            directoryNamed = true;
    }
    // Renamed only if no book has the new caption yet; otherwise two books would carry it.
    if (legacy != nullptr && !directoryNamed)
        legacy->SetCaption(directoryCaption);

    GBuddyBook = EnsureBook<TBuddyBook>(root, StoredBuddies, QT_TRANSLATE_NOOP("AddressBook", "Buddies"));
    GSpeedDialBook =
        EnsureBook<TSpeedDialDirectory>(root, StoredSpeedDial, QT_TRANSLATE_NOOP("AddressBook", "Speed Dial"));

    // The directory is a plain book of any class.
    TGenericAddressBook* directory = FindStandardBook(root, StoredDirectory);
    if (directory != nullptr)
        root.MoveBook(directory, 0);
    else
        directory = root.InsertBook(std::make_unique<TAddressBook>(&root), 0);
    directory->SetReadOnly(true);
    directory->SetBuiltIn(true);
    directory->SetCaption(directoryCaption);
    directory->SetStoredName(StoredDirectory);
    GDirectoryBook = directory;

    TSingleton::Create<TLanguageChangedMonitor>();
}

// To be paired with AddressBookSaveEnded on each path, failures included. A missing end makes the
// shutdown wait its full ten seconds.
void AddressBookSaveStarted()
{
    RunningSaves.fetch_add(1);
}

void AddressBookSaveEnded()
{
    RunningSaves.fetch_sub(1);
}

int RunningAddressBookSaves()
{
    return RunningSaves.load();
}

void InitAddressBookRoot()
{
    // A second call without freeing the root first is an assertion failure.
    QV_ASSERT(Root == nullptr, AddressBookModule);
    // Made before the root, unnamed and not owned by this thread, so the first LockAddressBook can
    // come from any thread.
    Mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (Mutex == nullptr)
        RaiseAssertionFailed(AddressBookModule, __LINE__);
    Root = std::make_unique<TAddressBook>(nullptr);
    Root->SetCaption(AddressBookText(QT_TRANSLATE_NOOP("AddressBook", "Address Book")));
    EnsureStandardBooks();
}

namespace
{
// Waits up to ten seconds for running saves, then takes the root out
// (the built-in books with it).
std::unique_ptr<TAddressBook> TakeAddressBookRoot(const std::function<void(int milliseconds)>& sleep)
{
    std::unique_ptr<TAddressBook> root;
    if (Root != nullptr)
    {
        // 200 checks of 50 ms make the ten seconds. After that the root is taken even if a save is
        // still counted.
        for (int check = 0; check < 200 && RunningSaves.load() > 0; ++check)
        {
            // The caller may supply its own way of waiting; an empty function means the thread
            // simply sleeps.
            if (sleep)
                sleep(50);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Cleared before the root leaves its global, so that nobody can reach a built-in book
        // through these pointers while the tree is being freed.
        GDirectoryBook = nullptr;
        GSpeedDialBook = nullptr;
        GBuddyBook = nullptr;
        root = std::move(Root);
    }
    return root;
}

// After the tree: freeing it may still take the lock.
void CloseAddressBookLock()
{
    if (Mutex != nullptr)
    {
        CloseHandle(Mutex);
        // Set to null so that later lock calls return false and a second call here does nothing.
        Mutex = nullptr;
    }
}
} // namespace

void FreeAddressBookRoot(const std::function<void(int milliseconds)>& sleep)
{
    // The tree is freed completely within this statement, before the lock is closed on the next
    // one.
    TakeAddressBookRoot(sleep).reset();
    CloseAddressBookLock();
}

void AbandonAddressBookRoot()
{
    // Held from a pointer that is never freed: the memory goes with the
    // process, and leak checkers see it reachable.
    static auto* abandoned = new std::vector<std::unique_ptr<TAddressBook>>;
    // The empty function selects the plain sleep. If the root has been taken already there is
    // nothing to keep, and only the lock is closed.
    if (std::unique_ptr<TAddressBook> root = TakeAddressBookRoot({}))
        abandoned->push_back(std::move(root));
    CloseAddressBookLock();
}
