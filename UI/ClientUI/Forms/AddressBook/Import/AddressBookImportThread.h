#pragma once

// The worker of the address-book import: evaluates the mapping for each
// record of the source and adds the entries to the target book, holding
// the address-book lock for the whole run. After every record it sends
// KM_AB_IMPORT_PROGRESS to the wizard (WPARAM 1 when the record was added,
// LPARAM the records processed so far); at the end it posts
// KM_AB_IMPORT_DONE (WPARAM 1 when an expression failed on a record: the
// run ended there, ErrorText says why). Records with more fields than the
// header are skipped. Each record takes at least 250 ms divided by the
// record count, so a short file can be watched.
//
// Pause and Resume come from the user-interface thread (the stop
// question): the worker pauses only between records and releases the
// address-book lock while paused, so the user-interface thread never waits
// for a lock that a paused worker holds.

#include "AddressBookPersistency.h"
#include "MappingInterpreter.h"

#include "qvplatform/win_types.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>

class TAddressBookEntry;
class TGenericAddressBook;
class TImportSource;

// What happens to an imported entry that has a duplicate in the book (the
// same last, first and middle names).
enum TImportDuplicatesPolicy : int
{
    idpReplace = 0, // plain duplicates are deleted, system entries stay
    idpAllow = 1,
    idpSkip = 2
};

class TAddressBookImportThread final : public TAddressBookWorker
{
public:
    // Suspended until Start; positions the source on its first record and
    // takes a copy of the mapping. The book and source outlive the run.
    TAddressBookImportThread(TGenericAddressBook& book, HWND wizard, TImportDuplicatesPolicy policy,
                             TImportSource& source, const TMappingEnv& environment);
    ~TAddressBookImportThread() override;

    // The run ends after the record under way (a paused run too).
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    void Pause();
    void Resume();

    // After the run.
    int Added() const { return FAdded.load(); }
    int Processed() const { return FProcessed.load(); }
    bool Failed() const { return FFailed.load(); }
    QString ErrorText() const;

private:
    void Run() override;
    // One record: true when an entry was added.
    bool ImportRecord(const QStringList& values);
    // Waits here while paused, without the address-book lock.
    void PausePoint();

    TGenericAddressBook& FBook;
    const HWND FWizard;
    const TImportDuplicatesPolicy FPolicy;
    TImportSource& FSource;
    TMappingEnv FEnvironment; // the worker's only
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FAdded{0};
    std::atomic<int> FProcessed{0};
    std::atomic<bool> FFailed{false};
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FPaused = false;  // guarded by FMutex
    QString FErrorText;    // guarded by FMutex
};

// Another entry of the book with the same names that is no system entry:
// what policy 0 deletes.
bool IsReplaceableDuplicate(const TAddressBookEntry& candidate, const TAddressBookEntry& entry);
