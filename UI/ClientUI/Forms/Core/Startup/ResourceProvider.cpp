/*
 * Answers the client library's requests: a text number becomes a translated string copied into
 * library memory, a question or error becomes a dialog. Both dialog paths meet in Synchronize,
 * which takes the lock, runs the dialog on the application's thread and hands the result back to
 * the waiting caller. A failed allocation reaches the caller as null and a failed dialog as
 * mrNone, not as an exception.
 */
#include "ResourceProvider.h"

#include "ClientLibrary.h"
#include "MessageDialogs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>

QString TResourceProvider::UpdateText(uint32_t number)
{
    switch (number)
    {
    case 1:
        return QCoreApplication::translate("TResourceProvider", "Update");
    case 2:
        return QCoreApplication::translate("TResourceProvider", "Cancel");
    case 3:
        return QCoreApplication::translate(
            "TResourceProvider",
            "The version of the QVOR you are running is incompatible with the firmware currently installed on "
            "the QV system.\r\n\r\nDo you want to update your QVOR now?");
    case 4:
        return QCoreApplication::translate(
            "TResourceProvider",
            "The version of the QVOR you are running is incompatible with the firmware currently installed on "
            "the QV system.\r\n\r\nPlease close all open QVOR instances and the update process will start "
            "automatically.");
    case 5:
    case 6:
        return QCoreApplication::translate("TResourceProvider", "Unable to download update from QV system");
    case 7:
        return QCoreApplication::translate("TResourceProvider", "Unable to establish connection to QV system");
    case 8:
        return QCoreApplication::translate("TResourceProvider", "Unable to create update application image file");
    case 9:
        return QCoreApplication::translate("TResourceProvider", "Unable to start update application");
    case 10:
        return QCoreApplication::translate("TResourceProvider", "Unexpected error encountered during update");
    // A number outside the list, such as 0 or 11, still makes GetText allocate one byte for the
    // terminator, so it stays distinct from the null of a failed allocation.
    default:
        return QString();
    }
}

char* TResourceProvider::GetText(uint32_t number)
{
    const QByteArray text = UpdateText(number).toUtf8();
    void* memory = nullptr;
    try
    {
        // Counted in UTF-8 bytes, not characters, plus the terminator: "Update" asks for 7.
        memory = ClientLibrary().UDLL_XRPC_MemAlloc(static_cast<size_t>(text.size()) + 1);
    }
    catch (...)
    {
        // The library's heap is exhausted: it receives no text.
        return nullptr;
    }
    if (memory == nullptr)
        return nullptr;
    // QByteArray keeps a zero after its data, so copying one byte beyond size() brings the
    // terminator along.
    std::memcpy(memory, text.constData(), static_cast<size_t>(text.size()) + 1);
    return static_cast<char*>(memory);
}

int TResourceProvider::Ask(const QString& text)
{
    return Synchronize(TRequestKind::Question, text);
}

int TResourceProvider::ShowError(const QString& text)
{
    return Synchronize(TRequestKind::Error, text);
}

int TResourceProvider::Synchronize(TRequestKind kind, const QString& text)
{
    std::lock_guard<std::mutex> lock(FLock);
    int answer = mrNone;
    // Capturing locals by reference works because the blocking call below keeps this frame alive
    // until the dialog has ended.
    auto run = [&answer, kind, &text]() {
        // Runs inside Qt's event handling when marshalled: nothing may
        // escape; a dialog that cannot be shown answers 0.
        try
        {
            answer = kind == TRequestKind::Question ? AskConfirmation(text) : ::ShowError(text);
        }
        catch (...)
        {
            answer = mrNone;
        }
    };
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so the application's own thread
    // runs the dialog directly. Without an application there is no thread to hand it to.
    if (application == nullptr || QThread::currentThread() == application->thread())
        run();
    else
        QMetaObject::invokeMethod(application, run, Qt::BlockingQueuedConnection);
    return answer;
}

void TResourceProvider::text(char** text, ESL_UINT32 kind)
{
    // With nowhere to store the pointer nothing is allocated, as nobody could free it.
    if (text != nullptr)
        *text = GetText(kind);
}

ESL_INT32 TResourceProvider::question(const char* text)
{
    return Ask(QString::fromUtf8(text != nullptr ? text : ""));
}

ESL_INT32 TResourceProvider::error_message(const char* text)
{
    return ShowError(QString::fromUtf8(text != nullptr ? text : ""));
}
