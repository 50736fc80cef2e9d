#pragma once

// The PBX's whole directory (users with their profile data, buddies and
// observers) and speed-dial list loaded into the address book after
// log-on, and what the PBX no longer has removed: a worker that holds the
// address-book lock for its whole run while the user-interface thread
// waits for it (serving the messages the worker sends).
//
// The lists come in blocks of at most 100; each request names the number
// of elements received so far, so the PBX decides the block size, and the
// first empty block ends a list. Only a complete directory listing is
// purged against (and speed-dial entries only after a complete speed-dial
// listing too): a failed request keeps what the address book has.

#include "AddressBookPersistency.h"
#include "QVEntity.h"

#include <atomic>
#include <memory>
#include <unordered_set>

class TAddressBookEntry;
class TGenericAddressBook;
namespace IPC_Client
{
struct address_book_block;
struct speed_dial_block;
} // namespace IPC_Client

// Where the blocks come from; called on the worker.
class IDirectoryBlockSource
{
public:
    virtual ~IDirectoryBlockSource() = default;
    virtual bool GetAddressBook(int index, IPC_Client::address_book_block& block) = 0;
    virtual bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block) = 0;
};

// The client connection's block requests.
std::unique_ptr<IDirectoryBlockSource> NewClientDirectoryBlockSource();

class TRefreshQVDirectoryThread final : public TAddressBookWorker
{
public:
    // Suspended until Start. serviceGroups: the groups of the services
    // list, which the purge keeps.
    TRefreshQVDirectoryThread(TGenericAddressBook& root, IDirectoryBlockSource& source,
                              TQVEntityDynArray serviceGroups);
    ~TRefreshQVDirectoryThread() override;

    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated.load(); }
    // After the run.
    bool DirectoryComplete() const { return FDirectoryComplete.load(); }
    bool SpeedDialComplete() const { return FSpeedDialComplete.load(); }

protected:
    void Run() override;

private:
    using TSeenEntities = std::unordered_set<TQVEntity, TQVEntityHash, TQVEntityEqual>;

    void ListDirectory();
    void ListSpeedDial();
    void Purge();
    void PurgeBook(TGenericAddressBook& book, bool systemBook);
    // An entry the purge judges: its entity was not seen.
    bool IsStale(const TAddressBookEntry& entry) const;

    TGenericAddressBook& FRoot;
    IDirectoryBlockSource& FSource;
    const TQVEntityDynArray FServiceGroups;
    TSeenEntities FSeen; // the worker's only
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDirectoryComplete{false};
    std::atomic<bool> FSpeedDialComplete{false};
};
