#pragma once

// The in-memory address book: a tree of books that hold entries, with one
// process-wide root holding four built-in books (the directory, speed
// dial, buddies and the local address book), entries that are the user's
// own contacts or stand for a user, group or speed-dial number of the PBX,
// the table of the thirteen standard property names, and the one lock that
// every reader and writer of the tree takes.
//
// Ownership: a book owns its sub-books and entries; the root is made at
// module start-up and freed at shut-down with the whole tree.
//
// Threads: the tree is shared by the user-interface thread and the
// workers (load and save, directory refresh, import). Whoever reads or
// writes books and entries holds the address-book lock
// (TAddressBookLockGuard, or LockAddressBook ... UnlockAddressBook on every
// path). The lock is recursive and owned by a thread. The model classes do
// not lock themselves, except CanCall, which takes the lock (holders may
// call it: the lock is re-entered).

#include "AddressBookProperties.h"
#include "INeighbourAddressBook.h"
#include "QVEntity.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class TAddressBookEntry;
class TGenericAddressBook;

// ---- items ---------------------------------------------------------------------------------

class TAddressBookItem
{
public:
    // Sets the parent book (null for the root); the parent owns the item.
    explicit TAddressBookItem(TGenericAddressBook* book) : FBook(book) {}
    virtual ~TAddressBookItem() = default;
    TAddressBookItem(const TAddressBookItem&) = delete;
    TAddressBookItem& operator=(const TAddressBookItem&) = delete;

    // A new item of the own class with the given parent.
    virtual std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const = 0;
    // The own flag, or the parent's own flag (the parent's parent does
    // not count).
    virtual bool IsReadOnly() const;
    virtual QString GetDisplayName() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void Clear() = 0;
    // Null raises EInvalidCast ("nil"); copies the parent and IsReadOnly.
    virtual void Assign(const TAddressBookItem* source);
    // Changed since the last load or save.
    virtual bool IsModified() const = 0;
    // Written to the address book file.
    virtual bool IsPersistent() const = 0;
    virtual void LoadFromXML(IAB_LoadContext& context) = 0;
    virtual void SaveToXML(IAB_SaveContext& context) = 0;
    virtual bool CanCall() const = 0;
    virtual bool CanChat() const = 0;
    virtual bool CanSendIM() const = 0;
    virtual bool CanSendEMail() const = 0;
    virtual bool CanSendVoiceMail() const = 0;
    virtual bool HasPresence() const = 0;
    // For the invalid-cast text.
    virtual const char* ClassName() const = 0;

    // A new item of the own class with the same parent, assigned from this
    // one; the caller owns it.
    std::unique_ptr<TAddressBookItem> Clone() const;
    // The book is the parent, the parent's parent ... up to the root.
    bool IsInside(const TGenericAddressBook* book) const;

    TGenericAddressBook* Book() const { return FBook; }
    void SetBook(TGenericAddressBook* book) { FBook = book; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

private:
    TGenericAddressBook* FBook;
    bool FReadOnly = false;
};

// ---- the entries of a book -----------------------------------------------------------------

// An owning list of entries with an index of the system entries by entity
// (ordered by CompareEntities). Adding a system entry indexes it (the
// entry added last wins for its entity); extracting or deleting one drops
// its entity's node. Changing an entry's entity after adding it does not
// re-index it.
class TAddressBookEntriesList final
{
public:
    TAddressBookEntriesList();
    ~TAddressBookEntriesList();
    TAddressBookEntriesList(const TAddressBookEntriesList&) = delete;
    TAddressBookEntriesList& operator=(const TAddressBookEntriesList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TAddressBookEntry* Get(int index) const;
    int IndexOf(const TAddressBookEntry* entry) const;
    TAddressBookEntry* Add(std::unique_ptr<TAddressBookEntry> entry);
    // Null when the entry is not in the list.
    std::unique_ptr<TAddressBookEntry> Extract(const TAddressBookEntry* entry);
    bool Delete(const TAddressBookEntry* entry);
    void Clear();
    // The index is left as it is.
    void Sort(const std::function<int(const TAddressBookEntry&, const TAddressBookEntry&)>& compare);
    // Sort(CompareEntriesByKindAndName) with each entry's key computed once.
    void SortByKindAndName();

    TAddressBookEntry* FindByEntity(const TQVEntity& entity) const;
    void RemoveFromIndex(const TQVEntity& entity);
    int IndexedCount() const { return static_cast<int>(FIndex.size()); }

private:
    void Unindex(const TAddressBookEntry& entry);

    std::vector<std::unique_ptr<TAddressBookEntry>> FItems;
    // Looked up for every user of every directory block; never walked.
    std::unordered_map<TQVEntity, TAddressBookEntry*, TQVEntityHash, TQVEntityEqual> FIndex;
};

// ---- books ---------------------------------------------------------------------------------

class TGenericAddressBook : public TAddressBookItem
{
public:
    explicit TGenericAddressBook(TGenericAddressBook* book);
    ~TGenericAddressBook() override;

    QString GetDisplayName() const override { return FCaption; }
    void SetCaption(const QString& caption) override { FCaption = caption; }
    // Frees the sub-books and entries.
    void Clear() override;
    // From another book (else EInvalidCast): caption, the built-in flag,
    // clones of its sub-books (when this book takes sub-books) and of its
    // entries; StoredName is not copied.
    void Assign(const TAddressBookItem* source) override;
    bool IsModified() const override;
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;
    bool CanCall() const override { return false; }
    bool CanChat() const override { return false; }
    bool CanSendIM() const override { return false; }
    bool CanSendEMail() const override { return false; }
    bool CanSendVoiceMail() const override { return false; }
    bool HasPresence() const override { return false; }

    virtual bool CanAddSubBook() const = 0;
    // The new child book, or null.
    virtual TGenericAddressBook* AddSubBook() = 0;
    // Takes an entry whose system entity is gone out of the book: in the
    // directory and speed-dial books it is removed; elsewhere a system
    // entry that still shows data of the user's own stays as a plain
    // contact with a copy of that data, and one that shows only the
    // system's data is removed. False for a plain contact (nothing
    // changes). A null entry is an assertion failure.
    virtual bool DeleteEntry(TAddressBookEntry* entry);
    // Takes the entry (a refused one is freed); true when it was added.
    virtual bool AddEntry(std::unique_ptr<TAddressBookEntry> entry);
    // The entries changed: re-sorts them.
    virtual void Changed(TAddressBookItem* item);
    // Removes and frees a child book or entry.
    virtual bool DeleteItem(TAddressBookItem* item);

    int GetBookCount() const { return static_cast<int>(FSubBooks.size()); }
    TGenericAddressBook* GetBook(int index) const;
    int IndexOfBook(const TGenericAddressBook* book) const;
    int GetEntryCount() const { return FEntries.Count(); }
    TAddressBookEntry* GetEntry(int index) const { return FEntries.Get(index); }
    int IndexOfEntry(const TAddressBookEntry* entry) const { return FEntries.IndexOf(entry); }
    TAddressBookEntriesList& Entries() { return FEntries; }

    // StoredName when set, else the display name.
    QString GetStoredName() const;
    bool IsEmpty() const { return FSubBooks.empty() && FEntries.Count() == 0; }
    int GetPersistentBookCount() const;
    // The book is the directory or the speed-dial book.
    bool IsSystemDirectory() const;
    // A new entry whose parent is this book; not added yet.
    std::unique_ptr<TAddressBookEntry> NewEntry();
    // Sets the entry's parent to this book and appends it.
    TAddressBookEntry* AppendEntry(std::unique_ptr<TAddressBookEntry> entry);
    // NewEntry with the entity, appended; notify: Changed (re-sorts).
    TAddressBookEntry* AddSystemEntry(const TQVEntity& entity, bool notify);
    // Appends a book as a sub-book (an assertion failure when this book
    // takes none); sets its parent.
    TGenericAddressBook* AppendBook(std::unique_ptr<TGenericAddressBook> book);
    // Inserts a new sub-book after another (appends it when the other is
    // not a sub-book or is the last one).
    TGenericAddressBook* InsertBookAfter(std::unique_ptr<TGenericAddressBook> book,
                                         const TGenericAddressBook* after);
    // Moves a sub-book to the index one above the one the other sub-book
    // had; nothing when the other is not a sub-book or is the last one.
    void InsertBookAfter(TGenericAddressBook* book, const TGenericAddressBook* after);
    // Places a sub-book at the index (0: first).
    void MoveBook(TGenericAddressBook* book, int index);
    // A new book inserted at the index; sets its parent.
    TGenericAddressBook* InsertBook(std::unique_ptr<TGenericAddressBook> book, int index);
    // Takes a sub-book out without freeing it; null when it is none.
    std::unique_ptr<TGenericAddressBook> ExtractBook(const TGenericAddressBook* book);
    // A sub-book at any depth.
    bool ContainsBook(const TGenericAddressBook* book) const;
    // Removes and frees a sub-book or an entry; true when it was one.
    bool RemoveItem(TAddressBookItem* item);
    // The entry indexed under the entity, or null.
    TAddressBookEntry* FindEntry(const TQVEntity& entity) const { return FEntries.FindByEntity(entity); }
    // CompareEntriesByKindAndName (stable).
    void SortEntries();

    const QString& StoredName() const { return FStoredName; }
    void SetStoredName(const QString& name) { FStoredName = name; }
    const QString& Caption() const { return FCaption; }
    bool BuiltIn() const { return FBuiltIn; }
    void SetBuiltIn(bool builtIn) { FBuiltIn = builtIn; }

protected:
    // Counts and name at the end of a load or save.
    void TakeSavedState();

private:
    std::vector<std::unique_ptr<TGenericAddressBook>> FSubBooks;
    TAddressBookEntriesList FEntries;
    QString FStoredName; // the untranslated name of a built-in book
    QString FCaption;
    bool FBuiltIn = false;
    int FSavedBookCount = 0;
    int FSavedEntryCount = 0;
    QString FSavedName;
};

// The root and every plain book.
class TAddressBook final : public TGenericAddressBook
{
public:
    using TGenericAddressBook::TGenericAddressBook;
    std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const override;
    bool IsPersistent() const override { return true; }
    bool CanAddSubBook() const override { return !IsReadOnly(); }
    TGenericAddressBook* AddSubBook() override;
    const char* ClassName() const override { return "TAddressBook"; }
};

// What the buddy list does when the user adds an entry to the buddies book
// or deletes an item of it. Each answers whether it handled the request;
// pass on: the book then adds or removes as any book does.
class IBuddyBookHooks
{
public:
    virtual bool BeforeAddEntry(TAddressBookEntry& entry, bool& passOn) = 0;
    virtual bool BeforeDeleteItem(TAddressBookItem& item, bool& passOn) = 0;

protected:
    ~IBuddyBookHooks() = default;
};
// Null: every request is passed on. Returns the previous hooks.
IBuddyBookHooks* SetBuddyBookHooks(IBuddyBookHooks* hooks);

// The buddies book: not persistent (it travels in the roaming copy); its
// sub-books are buddy groups.
class TBuddyBook final : public TGenericAddressBook
{
public:
    using TGenericAddressBook::TGenericAddressBook;
    std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const override;
    bool IsPersistent() const override { return false; }
    bool CanAddSubBook() const override { return true; }
    TGenericAddressBook* AddSubBook() override;
    // Plain removal.
    bool DeleteEntry(TAddressBookEntry* entry) override;
    bool AddEntry(std::unique_ptr<TAddressBookEntry> entry) override;
    bool DeleteItem(TAddressBookItem* item) override;
    const char* ClassName() const override { return "TBuddyBook"; }
};

// A group inside the buddies book; as a whole it can receive instant
// messages, e-mail and voice mail.
class TBuddyGroup final : public TGenericAddressBook
{
public:
    using TGenericAddressBook::TGenericAddressBook;
    std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const override;
    bool IsPersistent() const override { return true; }
    bool CanSendIM() const override { return true; }
    bool CanSendEMail() const override { return true; }
    bool CanSendVoiceMail() const override { return true; }
    bool CanAddSubBook() const override { return false; }
    TGenericAddressBook* AddSubBook() override { return nullptr; }
    const char* ClassName() const override { return "TBuddyGroup"; }
};

// The PBX's speed-dial numbers; read-only, not persistent.
class TSpeedDialDirectory final : public TGenericAddressBook
{
public:
    using TGenericAddressBook::TGenericAddressBook;
    std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const override;
    bool IsReadOnly() const override { return true; }
    bool IsPersistent() const override { return false; }
    bool CanAddSubBook() const override { return false; }
    TGenericAddressBook* AddSubBook() override { return nullptr; }
    const char* ClassName() const override { return "TSpeedDialDirectory"; }
};

// ---- entries -------------------------------------------------------------------------------

// A contact of the user's own (no entity) or a system entry (a user, group
// or speed-dial number). A system entry owns its data only in the book
// that holds its kind's system entries (the directory for users and
// groups, speed dial for speed-dial numbers); anywhere else it is a link
// that shows the system book's entry of its entity and saves no data.
class TAddressBookEntry final : public TAddressBookItem, public IAddressBookEntry
{
public:
    // Lists the nine standard properties, all empty; each is made when it
    // is first written to (see TAB_PropertyLayout).
    explicit TAddressBookEntry(TGenericAddressBook* book);
    ~TAddressBookEntry() override;

    std::unique_ptr<TAddressBookItem> Create(TGenericAddressBook* book) const override;
    // The own flag, or a group entity; the parent is not asked.
    bool IsReadOnly() const override;
    // The name property's text, else the company name.
    QString GetDisplayName() const override;
    void SetCaption(const QString&) override {}
    // No entity; the name, company, business, mobile and home phones, SIP
    // address, fax and two e-mails, all empty.
    void Clear() override;
    // From another entry (else EInvalidCast): its entity and a copy of its
    // effective properties.
    void Assign(const TAddressBookItem* source) override;
    bool IsModified() const override;
    bool IsPersistent() const override { return true; }
    void LoadFromXML(IAB_LoadContext& context) override;
    void SaveToXML(IAB_SaveContext& context) override;
    // Takes the lock: the entry is in the address book and one of its
    // addresses is not empty.
    bool CanCall() const override;
    // A user other than the logged-on one with a call address.
    bool CanChat() const override;
    bool CanSendIM() const override;
    bool CanSendEMail() const override { return true; }
    bool CanSendVoiceMail() const override;
    bool HasPresence() const override;
    const char* ClassName() const override { return "TAddressBookEntry"; }

    const TQVEntity& Entity() const { return FEntity; }
    bool IsSystemEntry() const { return !IsNullEntity(FEntity); }
    bool OwnsData() const;
    // The properties shown: a link's are its system entry's (its own when
    // that entry is not found).
    IAB_PropertyComposite& GetProperties() const;
    // The entry's own properties.
    IAB_PropertyComposite& Properties() const { return FProperties; }
    // How many of them are made (see TAB_PropertyLayout).
    int HeldPropertyCount() const { return FProperties.HeldCount(); }
    // A link that is unlinked first takes a copy of what it showed.
    void SetEntity(const TQVEntity& entity);

    // "First Name" 1, "Last Name" 2, "Middle Name" 3, "FullName" 4, else 0
    // (without regard to case).
    static int NamePart(const QString& name);
    // The name parts, "HomeSys" (exactly so: the home system's name of a
    // system entry), or the display text of the property of that class id.
    QString GetPropertyText(const QString& name) const;
    // The name parts ("FullName" splits), or the text of the property of
    // that class id; nothing without a name property or such a property.
    // An empty text where the text is empty already changes nothing and
    // makes no property.
    void SetPropertyText(const QString& name, const QString& text);
    // True for the name parts and derived names.
    bool HasProperty(const QString& name) const;
    std::unique_ptr<TAB_PropertyComposite> CopyProperties() const;
    // The nine standard properties in their order: name, company, business,
    // mobile and home phones, SIP address, fax, two e-mails.
    static const TAB_PropertyLayout& StandardProperties();

    // IAddressBookEntry. System entries: "SIP Address", else "Business
    // Phone"; others the number of the first item of their call list.
    QString GetCallAddress() const override;
    QString GetBusinessPhone() const override;
    QString GetTitle() const override { return GetDisplayName(); }

private:
    TQVEntity FEntity;
    TQVEntity FSavedEntity;
    // Part of the entry (one allocation less per entry); handed out for
    // writing from const entries as the links' shown properties are.
    mutable TAB_PropertyComposite FProperties;
};

// ---- the standard properties ---------------------------------------------------------------

int StdPropCount();
QString StdPropName(int index);
// Without regard to case; -1 for other names.
int StdPropIndex(const QString& name);
// Translated; empty for other names.
QString StdPropCaption(const QString& name);
// The first row whose caption is exactly the text; empty when none.
QString StdPropNameByCaption(const QString& caption);
bool IsStdProp(const QString& name);
// True for a null entry, false for a plain contact; for a system entry
// whether the system supplies the property.
bool IsSystemProp(const TAddressBookEntry* entry, const QString& name);
// Computed on request, held by no property ("HomeSys").
bool IsDerivedProp(const QString& name);

// ---- the root, the built-in books and the lock ---------------------------------------------

// "AddressBook.Instance": the root; an assertion failure before module
// start-up and after shut-down.
struct AddressBook
{
    static TAddressBook& Instance();
    static bool Exists();
};
// The built-in books other modules reach directly; null outside the
// module's life.
TGenericAddressBook* DirectoryBook();
TSpeedDialDirectory* SpeedDialBook();
TBuddyBook* BuddyBook();

// Waits without time-out. On the user-interface thread the wait keeps
// handling messages other threads send to its windows: workers send to
// windows while they hold the lock.
bool LockAddressBook();
// Takes the lock only when it is free at once.
bool TryLockAddressBook();
bool UnlockAddressBook();
// Returns once no other holder has the lock (takes and releases it).
void WaitForAddressBook();

class TAddressBookLockGuard final
{
public:
    TAddressBookLockGuard() : FTaken(LockAddressBook()) {}
    ~TAddressBookLockGuard()
    {
        if (FTaken)
            UnlockAddressBook();
    }
    TAddressBookLockGuard(const TAddressBookLockGuard&) = delete;
    TAddressBookLockGuard& operator=(const TAddressBookLockGuard&) = delete;
    bool Taken() const { return FTaken; }

private:
    bool FTaken;
};

// The root's caption and stored name, then the built-in books found (by
// stored name first, then by caption) or made, and placed first in this
// order: directory, speed dial, buddies, local address book; the user's
// books follow in their order. A plain book named like the buddies or
// speed-dial book (from an older address book) is deleted when empty and
// otherwise kept under a caption of its own ("Buddies'").
void EnsureStandardBooks();

// Save threads running (module shut-down waits for them).
void AddressBookSaveStarted();
void AddressBookSaveEnded();
int RunningAddressBookSaves();

// Module start-up: the lock, the root, the built-in books. Shut-down: waits
// while saves run (at most 200 checks, sleeping 50 ms between them, given
// as the sleep for tests), frees the tree and the lock.
void InitAddressBookRoot();
void FreeAddressBookRoot(const std::function<void(int milliseconds)>& sleep = {});
// As FreeAddressBookRoot for a process that is ending: the tree is taken
// out but not freed (tens of thousands of entries cost a noticeable part of
// an exit to free one by one); it stays reachable until the process ends.
void AbandonAddressBookRoot();
