#pragma once

// Loading the user's address book file after log-on and writing it back
// when it changed. Both the load and the save run on a thread of their own
// that holds the address-book lock while it touches the tree; the parsing
// (load) and the building of the document and its vocabulary (save) happen
// in the constructor, on the calling thread.
//
// A file that exists but could not be read (unreadable, not well-formed, not
// an address book, or a load that stopped half-way) is never overwritten:
// saves to that name are refused until the user chooses a file again
// (ClearAddressBookFileGuard), so a damaged file can still be mended by hand.
//
// The saved state of the tree (its counters and saved values) is taken by
// the save's walk; a save whose write failed is retried by the next
// SaveIfModified even when nothing changed since.

#include "AddressBookContexts.h"
#include "AddressBookXmlTree.h"

#include <QDomDocument>
#include <QString>

#include "qvplatform/win_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TGenericAddressBook;
class TAddressBookPersistencyPreferences;

// The run of a load or save: a thread started on request whose end is an
// event that can be waited for beside sent messages.
class TAddressBookWorker
{
public:
    TAddressBookWorker();
    virtual ~TAddressBookWorker();
    TAddressBookWorker(const TAddressBookWorker&) = delete;
    TAddressBookWorker& operator=(const TAddressBookWorker&) = delete;

    // Once; the run starts on a new thread.
    void Start();
    // Plain wait for the end of the run (returns at once when never started).
    void WaitFor();
    // Waits while handling messages other threads send to this thread's
    // windows: the run may send to them.
    void WaitForServingSentMessages();
    // The same for another event the run sets.
    void WaitForServingSentMessages(HANDLE event);
    // Signalled when the run ended.
    HANDLE FinishedEvent() const { return FFinished; }
    // Called on the worker once the run ended, after the event; set before
    // Start. Whoever waits elsewhere than on the event learns the end here.
    void SetFinishedCallback(std::function<void()> finished) { FFinishedCallback = std::move(finished); }

protected:
    virtual void Run() = 0;
    // Derived destructors call this before their fields go.
    void Join();

private:
    HANDLE FFinished = nullptr;
    std::function<void()> FFinishedCallback;
    std::thread FThread;
};

class TAddressBookLoadThread final : public TAddressBookWorker
{
public:
    // The run reads and parses the file, fills the book under the lock and
    // then writes the document back to the file; the program's end
    // (ProgramEndRequested) cancels it on the way, and nothing is written.
    TAddressBookLoadThread(TGenericAddressBook& book, const QString& fileName, bool createSuspended);
    ~TAddressBookLoadThread() override;

    // Set once the run is done with the book (filled, failed or cancelled);
    // only the write-back may still follow.
    HANDLE FilledEvent() const { return FFilled; }

    // The file was read and is an address book document (after the run).
    bool Succeeded() const { return FSucceeded.load(); }
    // The run read the whole document into the book.
    bool Completed() const { return FCompleted.load(); }
    // The program's end stopped the run.
    bool Cancelled() const { return FCancelled.load(); }

protected:
    void Run() override;

private:
    void Fill();

    TGenericAddressBook& FBook;
    QString FFileName;
    HANDLE FFilled = nullptr;
    TAB_XmlTree FTree;
    std::atomic<bool> FSucceeded{false};
    std::atomic<bool> FCompleted{false};
    std::atomic<bool> FCancelled{false};
};

class TAddressBookSaveThread final : public TAddressBookWorker
{
public:
    // Counts a running save; builds the document and collects the
    // vocabulary (without the lock) here. The run writes the book and the
    // file under the lock and then announces KM_ADDRESS_BOOK_SAVED.
    TAddressBookSaveThread(TGenericAddressBook& book, const QString& fileName, bool createSuspended);
    ~TAddressBookSaveThread() override;

    bool Succeeded() const { return FSucceeded.load(); }

protected:
    void Run() override;

private:
    TGenericAddressBook& FBook;
    QString FFileName;
    QDomDocument FDocument;
    QDomElement FRoot;
    std::unique_ptr<TAB_Vocabluary_XML> FVocabulary;
    std::atomic<bool> FSucceeded{false};
};

// The file name kept in the preferences (the client state's user
// preferences when none are given).
QString AddressBookFileName();
QString AddressBookFileName(const TAddressBookPersistencyPreferences& preferences);

// After log-on: announces KM_ADDRESS_BOOK_CLOSING, clears the root, loads
// the file (a file name chosen under another profile that points at a
// folder this one cannot write is replaced by the default first), ensures
// the built-in books and announces KM_ADDRESS_BOOK_OPENED and
// KM_ADDRESS_BOOK_CHANGED. True when the file was there and read whole.
// It returns once the book is filled: the load's write-back of the file
// goes on meanwhile, and every later save or load of the file, and
// FinishAddressBookWriteBack, waits for it first.
bool SynchronousLoad();
bool SynchronousLoad(TAddressBookPersistencyPreferences& preferences);
// Writes the root to the file, waiting while serving sent messages. False
// when the write failed or the file is guarded.
bool SynchronousSave(const QString& fileName);
// SynchronousSave to the preferences' file when the root was modified (or
// the last save failed); true when there was nothing to write.
bool SaveIfModified();
bool SaveIfModified(const TAddressBookPersistencyPreferences& preferences);
// SaveIfModified, unless it ran since the last load: the end of the
// address book's use calls it, for a log-off or exit that came before the
// state's save could run (the window shows before the log-on's last
// steps, and what the user changed then is kept). True when nothing was
// left to write.
bool SaveIfNotSavedSinceLoad();
bool SaveIfNotSavedSinceLoad(const TAddressBookPersistencyPreferences& preferences);
// Starts a save that nobody waits for when the root was modified.
void SaveAsync();
void SaveAsync(const TAddressBookPersistencyPreferences& preferences);

// Waits for the write-back of the last load, if it still runs (the end of
// the address book's use calls it). User-interface thread.
void FinishAddressBookWriteBack();

// The file whose load failed; empty when none is guarded.
QString GuardedAddressBookFile();
// The user chose a file: saves go to it again.
void ClearAddressBookFileGuard();
