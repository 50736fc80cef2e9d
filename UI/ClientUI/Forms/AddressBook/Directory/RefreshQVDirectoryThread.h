#pragma once

// The PBX's whole directory (users with their profile data, buddies and
// observers) and speed-dial list loaded into the address book after
// log-on, and what the PBX no longer has removed: a worker that holds the
// address-book lock for its whole run; the user-interface thread either
// waits for it (serving the messages the worker sends) or goes on and
// learns its end (TDirectoryRefreshRun).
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

    // The run stops before its next request.
    void Terminate() { FTerminated = true; }
    // Also ends the block request under way when the run has a cancel
    // event (the request fails, and with it the connection's exchange).
    void Cancel();
    // The event that ends the run's socket waits (set before Start; the
    // caller keeps it alive while the run lasts). Null: none.
    void SetCancelEvent(HANDLE event) { FCancelEvent = event; }
    bool Terminated() const { return FTerminated.load(); }
    // After the run.
    bool DirectoryComplete() const { return FDirectoryComplete.load(); }
    bool SpeedDialComplete() const { return FSpeedDialComplete.load(); }

protected:
    void Run() override;

private:
    using TSeenEntities = std::unordered_set<TQVEntity, TQVEntityHash, TQVEntityEqual>;

    // Terminated, or the program's end asked for: the listing stops
    // (incomplete, so nothing is purged).
    bool Stopping() const;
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
    HANDLE FCancelEvent = nullptr;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDirectoryComplete{false};
    std::atomic<bool> FSpeedDialComplete{false};
};
