/*
 * Runs an address-book import on a worker thread. The constructor puts the source on its first
 * record, and Run then takes the address-book lock and passes one record after another to
 * ImportRecord, which evaluates the mapping, applies the duplicates policy and adds the entry.
 * After each record the wizard is told of the progress and PausePoint gives the user-interface
 * thread its chance to hold the run. The flags and the error text shared with that thread go
 * through atomics or FMutex.
 */
#include "AddressBookImportThread.h"

#include "AddressBook.h"
#include "AddressBookPropertyName.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "CSVImportSource.h"

#include "qvplatform/win_messages.h"

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// The importable properties: the standard ones without the home system.
constexpr int ImportedPropertyCount = 12;
// Spread over the records as whole milliseconds: 10 records get 25 ms each, while more than 250
// records get 0 and run at full speed.
constexpr int ImportRunMilliseconds = 250;

bool SameImportName(const TAddressBookEntry& a, const TAddressBookEntry& b, const QString& name)
{
    // Case is ignored, and two empty names are equal, so entries without any of the three names
    // match each other.
    return a.GetPropertyText(name).compare(b.GetPropertyText(name), Qt::CaseInsensitive) == 0;
}
} // namespace

bool IsReplaceableDuplicate(const TAddressBookEntry& candidate, const TAddressBookEntry& entry)
{
    return &candidate != &entry && !candidate.IsSystemEntry() && SameImportName(candidate, entry, AB_NAME_LAST) &&
           SameImportName(candidate, entry, StdPropName(0)) && SameImportName(candidate, entry, AB_NAME_MIDDLE);
}

TAddressBookImportThread::TAddressBookImportThread(TGenericAddressBook& book, HWND wizard,
                                                   TImportDuplicatesPolicy policy, TImportSource& source,
                                                   const TMappingEnv& environment)
    : FBook(book), FWizard(wizard), FPolicy(policy), FSource(source), FEnvironment(environment)
{
    // Run starts with GetCurrentRecord and relies on this position.
    FSource.First();
    FEnvironment.Interpreter.SetFieldNames(FEnvironment.SourceFieldNames);
}

TAddressBookImportThread::~TAddressBookImportThread()
{
    // The worker uses the members of this object, so it has to be finished before they are
    // destroyed. Terminate also wakes a paused worker, without which Join would wait forever.
    Terminate();
    Join();
}

void TAddressBookImportThread::Terminate()
{
    {
        // The flag is atomic, yet it is set under the mutex: otherwise it could change between the
        // worker's test and its wait, and the wake-up would be lost.
        const std::lock_guard<std::mutex> guard(FMutex);
        FTerminated = true;
    }
    FWake.notify_all();
}

void TAddressBookImportThread::Pause()
{
    const std::lock_guard<std::mutex> guard(FMutex);
    FPaused = true;
}

void TAddressBookImportThread::Resume()
{
    {
        const std::lock_guard<std::mutex> guard(FMutex);
        FPaused = false;
    }
    FWake.notify_all();
}

QString TAddressBookImportThread::ErrorText() const
{
    const std::lock_guard<std::mutex> guard(FMutex);
    return FErrorText;
}

void TAddressBookImportThread::PausePoint()
{
    std::unique_lock<std::mutex> guard(FMutex);
    if (!FPaused || FTerminated)
        return;
    UnlockAddressBook();
    FWake.wait(guard, [this]() { return !FPaused || FTerminated.load(); });
    // FMutex is released before the address-book lock is requested. A thread that holds that lock
    // can thus still call Pause, Resume or Terminate without both sides waiting for each other.
    // The lock is taken back even on termination, because Run releases it at its end.
    guard.unlock();
    LockAddressBook();
}

bool TAddressBookImportThread::ImportRecord(const QStringList& values)
{
    FEnvironment.Interpreter.SetValues(values);
    std::unique_ptr<TAddressBookEntry> entry = FBook.NewEntry();
    // All expressions are evaluated before the policy is applied, so an exception here leaves
    // existing duplicates in place. An empty expression leaves its property as NewEntry made it.
    for (int i = 0; i < ImportedPropertyCount && i < FEnvironment.Expressions.size(); ++i)
        if (!FEnvironment.Expressions[i].isEmpty())
            entry->SetPropertyText(StdPropName(i), FEnvironment.Interpreter.Evaluate(FEnvironment.Expressions[i]));
    switch (FPolicy)
    {
    case idpReplace:
    {
        // Collected first and deleted afterwards, since deleting inside the loop would change the
        // entries and the count it is stepping through.
        std::vector<TAddressBookEntry*> duplicates;
        for (int i = 0; i < FBook.GetEntryCount(); ++i)
            if (IsReplaceableDuplicate(*FBook.GetEntry(i), *entry))
                duplicates.push_back(FBook.GetEntry(i));
        for (TAddressBookEntry* duplicate : duplicates)
            FBook.DeleteItem(duplicate);
        break;
    }
    case idpSkip:
        if (FindDuplicateEntry(FBook, *entry) != nullptr)
            return false;
        break;
    case idpAllow: break;
    }
    return FBook.AddEntry(std::move(entry));
}

void TAddressBookImportThread::Run()
{
    using namespace std::chrono;
    const int count = FSource.RecordCount();
    if (count == 0)
    {
        if (FWizard != nullptr)
            PostMessageA(FWizard, KM_AB_IMPORT_DONE, 0, 0);
        return;
    }
    LockAddressBook();
    const milliseconds perRecord(ImportRunMilliseconds / count);
    const int fieldCount = static_cast<int>(FEnvironment.SourceFieldNames.size());
    QStringList values;
    FSource.GetCurrentRecord(values);
    bool last = false;
    while (!Terminated() && !last)
    {
        const auto started = steady_clock::now();
        bool added = false;
        if (values.size() <= fieldCount)
        {
            try
            {
                added = ImportRecord(values);
            }
            catch (const EQVMappingError& error)
            {
                const std::lock_guard<std::mutex> guard(FMutex);
                FErrorText = error.Message();
                FFailed = true;
            }
            catch (const std::exception& error)
            {
                // Whatever else fails ends the run the same way: the lock
                // must go back and the wizard must learn of it.
                const std::lock_guard<std::mutex> guard(FMutex);
                FErrorText = QString::fromLocal8Bit(error.what());
                FFailed = true;
            }
        }
        if (added)
            ++FAdded;
        // EndOfData is already true while the last record is the current one, so it is asked only
        // after that record was handled. A failed record still counts as processed.
        last = FFailed || FSource.EndOfData();
        if (!last)
            FSource.ReadRecord(values);
        const int processed = ++FProcessed;
        // SendMessageA returns only when the wizard's thread has handled the message, so that
        // thread must keep processing messages during the run. The final message is posted and
        // does not hold up the worker.
        if (FWizard != nullptr)
            SendMessageA(FWizard, KM_AB_IMPORT_PROGRESS, added ? 1 : 0, processed);
        const auto spent = steady_clock::now() - started;
        if (!last && spent < perRecord)
            std::this_thread::sleep_for(perRecord - spent);
        PausePoint();
    }
    // Reported once for the whole run, while the lock is still held.
    FBook.Changed(nullptr);
    UnlockAddressBook();
    if (FWizard != nullptr)
        PostMessageA(FWizard, KM_AB_IMPORT_DONE, FFailed ? 1 : 0, 0);
}
