// Drops from another process: a widget of this process, shown on a virtual
// X server of the test's own through Qt's X11 platform, is a drop target
// of the program's drop handler (the voice-message format as a stream and
// the shell file list). A small drag source in a second process speaks
// XDND to its window directly, so no synthetic pointer input is needed:
// a voice message arrives with its bytes, a file list with its local
// paths, and the source is told the copy effect. A drag whose only type
// the handler does not accept is refused at the first position. The
// address book window, shown there too, takes two CSV files of a file
// manager's drag and opens the import for the first.

#include <gtest/gtest.h>

#include "AddressBook.h"
#include "AddressBookContexts.h"
#include "AddressBookDlg.h"
#include "AddressBookProperties.h"
#include "ImportWizardForm.h"
#include "OLEDropHandler.h"
#include "RBContactsTable.h"
#include "Singleton.h"
#include "VirtualDisplay.h"
#include "qvplatform/win_clipboard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

namespace
{
struct TDropSeen
{
    int Drops = 0;
    QByteArray Data;
    QStringList Files;
    std::uint32_t Format = 0;
};

struct TXdndRun
{
    int ExitCode = -1;
    QString Output;
};

// Runs the drag source against the window and keeps this process's event
// loop turning until it ends (at most its own 30 s and a margin).
TXdndRun DragFromAnotherProcess(QWidget& window, const QString& mimeType, const QByteArray& payload,
                                const QString& folder, QPoint point = QPoint(-1, -1))
{
    const QString payloadFile = folder + QStringLiteral("/payload");
    QFile file(payloadFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size())
        return {};
    file.close();
    // The window's middle unless the drag aims at a point (global) of its own.
    if (point == QPoint(-1, -1))
        point = window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2));
    QProcess source;
    source.setProcessChannelMode(QProcess::MergedChannels);
    source.start(QString::fromUtf8(QV_XDND_SOURCE),
                 {QString::number(window.winId()), QString::number(point.x()),
                  QString::number(point.y()), mimeType, payloadFile});
    if (!source.waitForStarted(30000))
        return {};
    QElapsedTimer elapsed;
    elapsed.start();
    while (source.state() != QProcess::NotRunning && elapsed.elapsed() < 45000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    if (source.state() != QProcess::NotRunning)
    {
        source.kill();
        source.waitForFinished(5000);
        return {-1, QString::fromLocal8Bit(source.readAll()) + QStringLiteral("(killed)")};
    }
    return {source.exitCode(), QString::fromLocal8Bit(source.readAll())};
}
} // namespace

TEST(QVUserDropXdnd, AVoiceMessageAndAFileDraggedFromAnotherProcessArriveWithTheirBytesAndPaths)
{
    if (!VirtualDisplayProgramOnPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    qputenv("DISPLAY", QByteArray::fromStdString(display.Name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "qvuser_drop_xdnd_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget window;
    window.setGeometry(40, 40, 200, 160);
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (!window.windowHandle()->isExposed() && shown.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(window.windowHandle()->isExposed());

    const std::uint32_t voiceMessage = RegisterClipboardFormatA("QV VM Message");
    TOLEDropHandler handler(&window);
    handler.AddFormat(voiceMessage, TYMED_ISTREAM);
    handler.AddFormat(CF_HDROP);
    TDropSeen seen;
    handler.OnDrop = [&seen](TOLEDropHandler* sender, const QMimeData*, bool&, std::uint32_t& effect,
                             const QPoint&, std::uint32_t)
    {
        ++seen.Drops;
        seen.Data = sender->Medium.Data;
        seen.Files = sender->Medium.Files;
        seen.Format = sender->ChosenFormat.Format;
        effect = DROPEFFECT_MOVE;
    };

    // A voice message: its records as the voicemail window writes them.
    const QByteArray records("\x01\x00\x00\x00" "4711\x00" "message records", 24);
    const TXdndRun voice = DragFromAnotherProcess(window, MimeTypeOfFormat(voiceMessage), records, folder.path());
    EXPECT_EQ(voice.ExitCode, 0) << voice.Output.toStdString();
    EXPECT_TRUE(voice.Output.contains(QStringLiteral("status accept=1"))) << voice.Output.toStdString();
    EXPECT_TRUE(voice.Output.contains(QStringLiteral("finished accepted=1 action=XdndActionCopy")))
        << "a drop reports copy whatever OnDrop set: " << voice.Output.toStdString();
    EXPECT_EQ(seen.Drops, 1);
    EXPECT_EQ(seen.Format & 0xFFFFu, voiceMessage & 0xFFFFu);
    EXPECT_EQ(seen.Data, records);

    // A file of a file manager: the local path, not the URL.
    const QString path = folder.path() + QStringLiteral("/greeting one.wav");
    QFile wave(path);
    ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
    wave.close();
    const QByteArray uris = QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    const TXdndRun files =
        DragFromAnotherProcess(window, QStringLiteral("text/uri-list"), uris, folder.path());
    EXPECT_EQ(files.ExitCode, 0) << files.Output.toStdString();
    EXPECT_TRUE(files.Output.contains(QStringLiteral("finished accepted=1 action=XdndActionCopy")))
        << files.Output.toStdString();
    EXPECT_EQ(seen.Drops, 2);
    EXPECT_EQ(seen.Format & 0xFFFFu, CF_HDROP);
    EXPECT_EQ(seen.Files, QStringList{path});

    // Plain text is accepted by neither format: refused, no drop.
    const TXdndRun text =
        DragFromAnotherProcess(window, QStringLiteral("text/plain"), QByteArray("hello"), folder.path());
    EXPECT_EQ(text.ExitCode, 1) << text.Output.toStdString();
    EXPECT_TRUE(text.Output.contains(QStringLiteral("status accept=0"))) << text.Output.toStdString();
    EXPECT_EQ(seen.Drops, 2);
}

// Two CSV files dragged from a file manager onto the address book window's
// cards: the import wizard opens on the current book for the first file
// only, and the source is told the copy.
TEST(QVUserDropXdnd, OfTwoCsvFilesDraggedOntoTheAddressBookWindowTheFirstOpensTheImport)
{
    if (!VirtualDisplayProgramOnPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    qputenv("DISPLAY", QByteArray::fromStdString(display.Name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "qvuser_drop_xdnd_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SingletonRegistryInitialize();
    InitPropertyClasses();
    InitAddressBookRoot();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList files;
    for (const char* file : {"/first.csv", "/second.csv"})
    {
        files << folder.path() + QLatin1String(file);
        QFile csv(files.back());
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write("First Name,Last Name\r\nAnn,Smith\r\n");
    }
    TGenericAddressBook* local = nullptr;
    for (int i = 0; i < AddressBook::Instance().GetBookCount(); ++i)
        if (AddressBook::Instance().GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            local = AddressBook::Instance().GetBook(i);
    ASSERT_NE(local, nullptr);
    {
        TAddressBookDlg window(nullptr, [] { return static_cast<TAbstractStorage*>(nullptr); });
        window.SetRootBook(&AddressBook::Instance());
        window.SelectBookNode(local);
        window.setGeometry(40, 40, 500, 360);
        window.show();
        QElapsedTimer shown;
        shown.start();
        while (!window.windowHandle()->isExposed() && shown.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        ASSERT_TRUE(window.windowHandle()->isExposed());
        ASSERT_EQ(window.CurrentBook(), local);

        QWidget* cards = window.Contacts->viewport();
        const QPoint point = cards->mapToGlobal(QPoint(cards->width() / 2, cards->height() / 2));
        const QByteArray uris =
            QUrl::fromLocalFile(files[0]).toEncoded() + "\r\n" + QUrl::fromLocalFile(files[1]).toEncoded() + "\r\n";
        const TXdndRun drag =
            DragFromAnotherProcess(window, QStringLiteral("text/uri-list"), uris, folder.path(), point);
        EXPECT_EQ(drag.ExitCode, 0) << drag.Output.toStdString();
        EXPECT_TRUE(drag.Output.contains(QStringLiteral("finished accepted=1 action=XdndActionCopy")))
            << drag.Output.toStdString();
        TImportWizardForm* wizard = TImportWizardForm::Instance();
        ASSERT_NE(wizard, nullptr) << "no import wizard";
        EXPECT_EQ(wizard->Book(), local);
        const auto* fileName = wizard->findChild<QLineEdit*>(QStringLiteral("eFileName"));
        ASSERT_NE(fileName, nullptr);
        EXPECT_EQ(fileName->text(), files[0]);
        delete wizard;
    }
    FreeAddressBookRoot();
    FreePropertyClasses();
    SingletonRegistryFinalize();
}
