#pragma once

// A directory refresh that the user-interface thread does not wait for:
// the worker fills the directory and speed-dial books while the windows go
// on, and once it ended, back on the user-interface thread, the address
// book is announced changed and the continuation runs. Stopping the run
// before that (Stop, freeing it, or the program's end through
// CancelLibraryCalls) ends the listing before its next request, cancels
// a request the PBX holds past the bound, waits for the worker and drops
// the continuation. User-interface thread.

#include "LibraryCallWaiter.h"
#include "QVEntity.h"

#include <QObject>

#include "qvplatform/win_types.h"

#include <chrono>
#include <functional>
#include <memory>

class IDirectoryBlockSource;
class TGenericAddressBook;
class TRefreshQVDirectoryThread;

class TDirectoryRefreshRun final : public QObject, public ICancellableLibraryWork
{
public:
    // How long a stop waits for the request under way before cancelling it.
    static constexpr std::chrono::milliseconds StopBound{1000};

    // ended runs once, after the announcement, inside a call delivered to
    // the run: it may let the run go by deleteLater, not by delete.
    TDirectoryRefreshRun(TGenericAddressBook& root, IDirectoryBlockSource& source, TQVEntityDynArray serviceGroups,
                         std::function<void()> ended);
    ~TDirectoryRefreshRun() override;

    void Start();
    // Started, and neither its end handled nor stopped.
    bool Running() const { return FRunning; }
    void Stop() { StopWithin(StopBound); }
    void StopWithin(std::chrono::milliseconds bound) override;

private:
    void WorkerEnded();

    HANDLE FCancelEvent = nullptr;
    std::unique_ptr<TRefreshQVDirectoryThread> FThread;
    std::function<void()> FEnded;
    bool FRunning = false;
    bool FStopped = false;
};
