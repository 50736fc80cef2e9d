/*
 * Loads the address book from its XML file and saves it back, doing the file work on separate
 * threads. A load thread parses the file, fills the shared book under the lock, signals that the
 * book is ready and then writes the parsed tree back. A save thread object collects the vocabulary
 * while it is constructed and writes the book in its run. The operations start these threads and
 * share the guarded file's name, the last save's failure mark and the load still writing back.
 * That load has to finish before another load or save begins.
 */
#include "AddressBookPersistency.h"

#include "AddressBook.h"
#include "AddressBookFile.h"
#include "AddressBookPreferences.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "FileTools.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "Tools.h"
#include "UserPreferences.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <malloc.h>

#include <functional>
#include <utility>

namespace
{
constexpr const char* AddressBookPersistencyModule = "AddressBookPersistency";
const QString LogChannel = QStringLiteral("address_book");

// The file whose load failed (saves to it are refused), and whether the
// last save failed (the next SaveIfModified writes even without changes).
// The guard belongs to the user-interface thread.
QString GuardedFile;
std::atomic<bool> LastSaveFailed{false};
// The last load, while it may still write the file back. User-interface
// thread.
std::unique_ptr<TAddressBookLoadThread> WritingBack;
// A load happened and no save at log-off or exit has been tried since.
// User-interface thread.
bool LogOffSaveDue = false;

void AddressBookPersistencyLog(const QString& text)
{
    DebugPrint(LogChannel, 2, text);
}

QString AddressBookPersistencyText(const char* source)
{
    return QCoreApplication::translate("AddressBook", source);
}

TAddressBookPersistencyPreferences& StatePreferences()
{
    return TClientState::Instance().UserPreferences().AddressBook().Persistency();
}

bool SameFile(const QString& a, const QString& b)
{
    // An empty first name matches nothing, which is how an empty GuardedFile means that no file is
    // guarded. Absolute paths are compared, so a relative name and the full path of the same file
    // count as one.
    return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

void GuardFile(const QString& fileName, const QString& reason)
{
    GuardedFile = fileName;
    AddressBookPersistencyLog(QStringLiteral("The address book file %1 %2; it is not written until another file is chosen")
            .arg(fileName, reason));
    ShowError(FormatDialogText(AddressBookPersistencyText(QT_TRANSLATE_NOOP("AddressBook",
                                                      "The address book file \"%1\" could not be read. It is left "
                                                      "as it is and changes to the address book are not saved "
                                                      "into it until you choose an address book file in the "
                                                      "settings.")),
                               fileName));
}
// A failed save is told once; the next one that succeeds makes the next
// failure worth a word again. User-interface thread.
bool SaveFailureShown = false;

void TellSaveOutcome(bool saved, const QString& fileName)
{
    if (saved)
    {
        SaveFailureShown = false;
        return;
    }
    AddressBookPersistencyLog(QStringLiteral("The address book could not be written to %1").arg(fileName));
    // The exchange returns the old value and a success resets it, so failure, failure, success,
    // failure shows two messages: for the first and the last.
    if (std::exchange(SaveFailureShown, true))
        return;
    ShowError(FormatDialogText(AddressBookPersistencyText(QT_TRANSLATE_NOOP("AddressBook",
                                                      "The address book could not be saved to \"%1\". Your "
                                                      "changes are kept while the program runs and are saved at "
                                                      "the next attempt; check that the disk has room and that "
                                                      "the file can be written.")),
                               fileName));
}
} // namespace

// ---- the worker ------------------------------------------------------------------------------

TAddressBookWorker::TAddressBookWorker()
{
    // Manual reset: once set it stays set, so a second wait, or one that begins after the run has
    // ended, returns at once.
    FFinished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (FFinished == nullptr)
        RaiseAssertionFailed(AddressBookPersistencyModule, __LINE__);
}

TAddressBookWorker::~TAddressBookWorker()
{
    Join();
    CloseHandle(FFinished);
}

void TAddressBookWorker::Start()
{
    QV_ASSERT(!FThread.joinable(), AddressBookPersistencyModule);
    FThread = std::thread([this] {
        try
        {
            // An exception leaving a thread's function would end the program. Swallowed here, it
            // still lets the event below be set, so waiters go on and find the result fields as
            // the run left them.
            Run();
        }
        catch (...)
        {
            // The run reports through its result fields.
        }
        SetEvent(FFinished);
        if (FFinishedCallback)
            FFinishedCallback();
    });
}

void TAddressBookWorker::WaitFor()
{
    if (FThread.joinable())
        WaitForSingleObject(FFinished, INFINITE);
}

void TAddressBookWorker::WaitForServingSentMessages()
{
    WaitForServingSentMessages(FFinished);
}

void TAddressBookWorker::WaitForServingSentMessages(HANDLE event)
{
    if (!FThread.joinable())
        return;
    for (;;)
    {
        // With one handle, WAIT_OBJECT_0 stands for the event and WAIT_OBJECT_0 + 1 for a message
        // sent by another thread. Any other result, a failed wait included, also ends the loop.
        const DWORD result = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE);
        if (result != WAIT_OBJECT_0 + 1)
            return;
        MSG message;
        // Sent messages are delivered inside this call. Posted ones, such as keys and mouse
        // clicks, stay in the queue, so they cannot start another operation in the middle of the
        // wait.
        PeekMessageA(&message, nullptr, 0, 0, PM_QS_SENDMESSAGE);
    }
}

void TAddressBookWorker::Join()
{
    if (FThread.joinable())
        FThread.join();
}

// ---- load ------------------------------------------------------------------------------------

TAddressBookLoadThread::TAddressBookLoadThread(TGenericAddressBook& book, const QString& fileName,
                                               bool createSuspended)
    : FBook(book), FFileName(fileName)
{
    FFilled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (FFilled == nullptr)
        RaiseAssertionFailed(AddressBookPersistencyModule, __LINE__);
    if (!createSuspended)
        Start();
}

TAddressBookLoadThread::~TAddressBookLoadThread()
{
    Join();
    CloseHandle(FFilled);
}

void TAddressBookLoadThread::Run()
{
    {
        // Also when the fill raises: whoever waits for the book goes on.
        struct TFilled
        {
            HANDLE Event;
            ~TFilled() { SetEvent(Event); }
        } filled{FFilled};
        // The scope ends right after the fill, which releases the waiter before the write-back
        // starts. The result flags are final by then, so the waiter can read them while this
        // thread goes on.
        Fill();
    }
    if (!FCompleted)
        return;
    // Writes the tree as it was read, not the book, so it needs no address book lock and edits
    // made meanwhile do not get mixed in.
    SaveDocument(FTree, FFileName);
    // Freed at once: nothing lives beside its arrays, so their memory goes
    // back whole. Their smaller first pieces, the file's bytes and the
    // parser's buffers lie among the entries this thread made; the pages
    // they left free go back to the system too.
    FTree.Clear();
    malloc_trim(0);
}

void TAddressBookLoadThread::Fill()
{
    const std::function<bool()> ending = [] { return ProgramEndRequested(); };
    FSucceeded = LoadDocument(FTree, FFileName, ending) && FTree.Name(FTree.DocumentElement()) == AB_XML_ADDRESS_BOOK;
    // Asked before FSucceeded is looked at: a cancelled parse fails as well and would otherwise be
    // reported to the user as an unreadable file.
    if (ending())
    {
        FCancelled = true;
        return;
    }
    if (!FSucceeded)
        return;
    {
        TAddressBookLockGuard lock;
        LoadBookFromTree(FBook, FTree);
    }
    // A book filled in part is never written over the file.
    if (ending())
    {
        FCancelled = true;
        return;
    }
    // Run writes the file back on this flag alone. If filling the book raises, FSucceeded is
    // already true and this stays false, which SynchronousLoad reports as a file read only in
    // part.
    FCompleted = true;
}

// ---- save ------------------------------------------------------------------------------------

TAddressBookSaveThread::TAddressBookSaveThread(TGenericAddressBook& book, const QString& fileName,
                                               bool createSuspended)
    : FBook(book), FFileName(fileName)
{
    AddressBookSaveStarted();
    FRoot = FDocument.createElement(AB_XML_ADDRESS_BOOK);
    FDocument.appendChild(FRoot);
    QDomElement vocabulary = FDocument.createElement(AB_XML_VOCABULARY);
    FRoot.appendChild(vocabulary);
    // Runs on the constructing thread, also for a suspended save, and takes the book's saved
    // state. The modified mark therefore cannot tell of a write that fails later; LastSaveFailed
    // does.
    FVocabulary = CollectVocabulary(book, vocabulary);
    if (!createSuspended)
        Start();
}

TAddressBookSaveThread::~TAddressBookSaveThread()
{
    Join();
    AddressBookSaveEnded();
}

void TAddressBookSaveThread::Run()
{
    {
        TAddressBookLockGuard lock;
        try
        {
            WriteBookElement(FBook, FRoot, *FVocabulary);
            FSucceeded = SaveDocument(FDocument, FFileName);
        }
        catch (...)
        {
            FSucceeded = false;
        }
    }
    UI_Notification(KM_ADDRESS_BOOK_SAVED, 0, 0);
}

// ---- the operations --------------------------------------------------------------------------

QString AddressBookFileName()
{
    return AddressBookFileName(StatePreferences());
}

QString AddressBookFileName(const TAddressBookPersistencyPreferences& preferences)
{
    return preferences.AddressBookFileName;
}

bool SynchronousLoad()
{
    return SynchronousLoad(StatePreferences());
}

bool SynchronousLoad(TAddressBookPersistencyPreferences& preferences)
{
    FinishAddressBookWriteBack();
    bool result = false;
    UI_Notification(KM_ADDRESS_BOOK_CLOSING);
    try
    {
        {
            TAddressBookLockGuard lock;
            AddressBook::Instance().Clear();
        }
        QString fileName = AddressBookFileName(preferences);
        // Falls back to the default file when the folder cannot be written, unless IsSelectedHere
        // answers true. The name is read again below because this may have changed it.
        if (!CanWriteToDirectory(QFileInfo(fileName).absolutePath()) && !preferences.IsSelectedHere())
            preferences.SetFileName(TAddressBookPersistencyPreferences::DefaultFileName());
        fileName = AddressBookFileName(preferences);
        GuardedFile.clear();
        LastSaveFailed = false;
        if (QFileInfo::exists(fileName))
        {
            {
                // The lock is released before the thread starts. The thread's fill takes it while
                // this thread waits for that fill, so holding it on would block both.
                TAddressBookLockGuard lock;
                EnsureStandardBooks();
            }
            auto loading = std::make_unique<TAddressBookLoadThread>(AddressBook::Instance(), fileName, false);
            TAddressBookLoadThread& thread = *loading;
            // Another instance's close request is served while it loads,
            // and ends the load. The write-back is not waited for.
            thread.WaitForServingSentMessages(thread.FilledEvent());
            WritingBack = std::move(loading);
            result = thread.Succeeded() && thread.Completed();
            // Cancellation is tested first because it too leaves Completed false. It guards the
            // file with a log line alone, while the two failures below go through GuardFile and
            // show a message.
            if (thread.Cancelled())
            {
                // The program ends: the file stays as it is, unwritten.
                GuardedFile = fileName;
                AddressBookPersistencyLog(
                    QStringLiteral("The load of the address book file %1 was stopped by the program's end").arg(fileName));
            }
            else if (!thread.Succeeded())
                GuardFile(fileName, QStringLiteral("could not be read as an address book"));
            else if (!thread.Completed())
                GuardFile(fileName, QStringLiteral("was read only in part"));
        }
        TAddressBookLockGuard lock;
        EnsureStandardBooks();
    }
    catch (...)
    {
        UI_Notification(KM_ADDRESS_BOOK_OPENED);
        throw;
    }
    UI_Notification(KM_ADDRESS_BOOK_OPENED);
    LogOffSaveDue = true;
    NotifyAddressBookChanged(nullptr);
    return result;
}

bool SynchronousSave(const QString& fileName)
{
    // An unfinished write-back holds the older contents and would replace the newer file if it
    // came last.
    FinishAddressBookWriteBack();
    if (SameFile(GuardedFile, fileName))
    {
        AddressBookPersistencyLog(QStringLiteral("Not saved: the address book file %1 could not be read and is kept as it is")
                .arg(fileName));
        return false;
    }
    TAddressBookSaveThread thread(AddressBook::Instance(), fileName, false);
    thread.WaitForServingSentMessages();
    const bool saved = thread.Succeeded();
    LastSaveFailed = !saved;
    TellSaveOutcome(saved, fileName);
    return saved;
}

bool SaveIfModified()
{
    return SaveIfModified(StatePreferences());
}

bool SaveIfModified(const TAddressBookPersistencyPreferences& preferences)
{
    // The save at log-off and exit: the file is whole on disk after it,
    // also when nothing changed.
    FinishAddressBookWriteBack();
    // Cleared before the save is tried, so once log-off has tried, SaveIfNotSavedSinceLoad answers
    // true at exit without a second attempt, even if the first one failed.
    LogOffSaveDue = false;
    bool modified = LastSaveFailed;
    {
        TAddressBookLockGuard lock;
        modified = modified || AddressBook::Instance().IsModified();
    }
    return !modified || SynchronousSave(AddressBookFileName(preferences));
}

void SaveAsync()
{
    SaveAsync(StatePreferences());
}

void SaveAsync(const TAddressBookPersistencyPreferences& preferences)
{
    const QString fileName = AddressBookFileName(preferences);
    {
        TAddressBookLockGuard lock;
        if (!AddressBook::Instance().IsModified())
            return;
    }
    if (SameFile(GuardedFile, fileName))
    {
        AddressBookPersistencyLog(QStringLiteral("Not saved: the address book file %1 could not be read and is kept as it is")
                .arg(fileName));
        return;
    }
    FinishAddressBookWriteBack();
    // The thread frees itself; module shut-down waits for running saves.
    auto thread = std::make_shared<std::unique_ptr<TAddressBookSaveThread>>(
        std::make_unique<TAddressBookSaveThread>(AddressBook::Instance(), fileName, true));
    TAddressBookSaveThread* save = thread->get();
    std::thread([thread, save, fileName] {
        save->Start();
        save->WaitFor();
        // Copied out because the reset below destroys the save. LastSaveFailed is set before that
        // too, so it is up to date when the save is reported as ended.
        const bool saved = save->Succeeded();
        LastSaveFailed = !saved;
        thread->reset();
        // SaveFailureShown belongs to the user-interface thread, so the outcome is queued to it.
        // Without an application object no message appears, but LastSaveFailed still holds the
        // result.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [saved, fileName] { TellSaveOutcome(saved, fileName); },
                                      Qt::QueuedConnection);
    }).detach();
}

bool SaveIfNotSavedSinceLoad()
{
    return SaveIfNotSavedSinceLoad(StatePreferences());
}

bool SaveIfNotSavedSinceLoad(const TAddressBookPersistencyPreferences& preferences)
{
    return !LogOffSaveDue || SaveIfModified(preferences);
}

void FinishAddressBookWriteBack()
{
    if (WritingBack == nullptr)
        return;
    // A plain wait that serves no messages; the reset then joins the thread and frees the load.
    WritingBack->WaitFor();
    WritingBack.reset();
}

QString GuardedAddressBookFile()
{
    return GuardedFile;
}

void ClearAddressBookFileGuard()
{
    GuardedFile.clear();
}
