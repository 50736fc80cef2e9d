#include "RefreshQVDirectoryThread.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "ClientConnect.h"
#include "QVUserGlobals.h"
#include "UserRoleGroupList.h"

#include "qvplatform/win_kernel.h"

#include "IPC_ClientLists.h"
#include "IPC_SpeedDial.h"
#include "IPC_UserData.h"

#include <malloc.h>

#include <optional>

namespace
{
class TClientDirectoryBlockSource final : public IDirectoryBlockSource
{
public:
    bool GetAddressBook(int index, IPC_Client::address_book_block& block) override
    {
        return TClientConnection::Instance().GetAddressBook(index, block);
    }
    bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block) override
    {
        return TClientConnection::Instance().GetSpeedDial(index, block);
    }
};

// Frees a block on every path out of its loop body.
template <class Block, void (*Free)(Block*)> struct TBlockHolder
{
    Block Value{};
    ~TBlockHolder() { Free(&Value); }
};
} // namespace

std::unique_ptr<IDirectoryBlockSource> NewClientDirectoryBlockSource()
{
    return std::make_unique<TClientDirectoryBlockSource>();
}

TRefreshQVDirectoryThread::TRefreshQVDirectoryThread(TGenericAddressBook& root, IDirectoryBlockSource& source,
                                                     TQVEntityDynArray serviceGroups)
    : FRoot(root), FSource(source), FServiceGroups(std::move(serviceGroups))
{
}

TRefreshQVDirectoryThread::~TRefreshQVDirectoryThread()
{
    Join();
}

void TRefreshQVDirectoryThread::Cancel()
{
    Terminate();
    if (FCancelEvent != nullptr)
        SetEvent(FCancelEvent);
}

void TRefreshQVDirectoryThread::Run()
{
    QvSetThreadCancelEvent(FCancelEvent);
    FSeen.clear();
    FDirectoryComplete = false;
    FSpeedDialComplete = false;
    {
        const TAddressBookLockGuard lock;
        {
            // The listings only merge: the links found once serve every user.
            std::optional<TDirectoryLinkIndex> links;
            if (AddressBook::Exists())
                links.emplace();
            ListDirectory();
            if (!Stopping())
                ListSpeedDial();
        }
        if (FDirectoryComplete)
            Purge();
        NotifyBooksChanged(FRoot);
    }
    // Replaced, not cleared: clear() keeps the table's buckets, and the
    // worker lives on after its run.
    TSeenEntities().swap(FSeen);
    QvSetThreadCancelEvent(nullptr);
    // The listing's decoded blocks (megabytes each) were freed among the
    // entries it made: the pages they left free go back to the system.
    malloc_trim(0);
}

void TRefreshQVDirectoryThread::ListDirectory()
{
    int index = 0;
    while (!Stopping())
    {
        TBlockHolder<IPC_Client::address_book_block, &IPC_Client::address_book_block_Free> block;
        if (!FSource.GetAddressBook(index, block.Value))
        {
            Terminate();
            return;
        }
        const ESL_UINT32 count = block.Value.entries.count;
        if (count == 0)
        {
            FDirectoryComplete = true;
            return;
        }
        for (ESL_UINT32 i = 0; i < count; ++i)
        {
            const AddressBookEntry& element = block.Value.entries.items[i];
            const TQVEntity entity = ClientIdToEntity(IdOfDbId(element.User_ID));
            if (IsNullEntity(entity))
                continue;
            MergeDirectoryUser(entity, element.Info_, false);
            StoreBuddiesObservers(entity, element.BuddiesObservers_);
            FSeen.insert(entity);
        }
        index += static_cast<int>(count);
    }
}

void TRefreshQVDirectoryThread::ListSpeedDial()
{
    int index = 0;
    while (!Stopping())
    {
        TBlockHolder<IPC_Client::speed_dial_block, &IPC_Client::speed_dial_block_Free> block;
        if (!FSource.GetSpeedDial(index, block.Value))
        {
            Terminate();
            return;
        }
        const ESL_UINT32 count = block.Value.entries.count;
        if (count == 0)
        {
            FSpeedDialComplete = true;
            return;
        }
        for (ESL_UINT32 i = 0; i < count; ++i)
        {
            const SpeedDial& element = block.Value.entries.items[i];
            const TQVEntity entity = SpeedDialIdToEntity(IdOfDbId(element.ID));
            if (IsNullEntity(entity))
                continue;
            MergeSpeedDialEntry(entity, element);
            FSeen.insert(entity);
        }
        index += static_cast<int>(count);
    }
}

bool TRefreshQVDirectoryThread::Stopping() const
{
    // The log-on no longer waits for the refresh, so the program may be
    // ending while it runs: the rest of the listing would only hold it up.
    return Terminated() || ProgramEndRequested();
}

bool TRefreshQVDirectoryThread::IsStale(const TAddressBookEntry& entry) const
{
    if (!entry.IsSystemEntry())
        return false;
    if (entry.Entity().Kind == QVE_SPEED_DIAL && !FSpeedDialComplete)
        return false;
    return FSeen.count(entry.Entity()) == 0;
}

void TRefreshQVDirectoryThread::PurgeBook(TGenericAddressBook& book, bool systemBook)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
        PurgeBook(*book.GetBook(i), systemBook);
    const bool isSystem = &book == DirectoryBook() || &book == SpeedDialBook();
    if (isSystem != systemBook)
        return;
    for (int i = book.GetEntryCount() - 1; i >= 0; --i)
    {
        TAddressBookEntry* entry = book.GetEntry(i);
        if (!IsStale(*entry))
            continue;
        if (systemBook)
            book.RemoveItem(entry);
        else
            book.DeleteEntry(entry);
    }
    if (systemBook)
        for (int i = book.GetEntryCount() - 1; i >= 0; --i)
            if (!book.GetEntry(i)->IsSystemEntry())
                book.RemoveItem(book.GetEntry(i));
}

void TRefreshQVDirectoryThread::Purge()
{
    for (const TQVEntity& group : FServiceGroups)
        FSeen.insert(group);
    // The plain books first: their links go while the system entries they
    // may copy own data from are still there.
    PurgeBook(FRoot, false);
    PurgeBook(FRoot, true);
}
