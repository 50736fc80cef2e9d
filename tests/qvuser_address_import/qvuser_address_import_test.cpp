// The client program run in this process, offscreen, against the stand-in
// PBX. A mail client's contacts export (its column layout, CR LF, quoted
// fields holding commas, quotes and line breaks, accented names; once as
// UTF-8 with a byte-order mark, once in ISO 8859-1) goes through the import
// wizard into the local address book, which already holds one of the
// people: the mapping is typed and one field dragged, records are
// previewed, duplicates are skipped, the result page counts the entries,
// the entries hold exactly the file's texts and the address book file
// written at exit holds them and is well-formed. An import stopped while
// the PBX pushes a directory change: the change is applied while the stop
// question is open, and nothing waits for ever.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "ImportWizardForm.h"
#include "MappingSetup.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QVUserInProcess.h"
#include "UserRoleGroupList.h"

namespace
{
// Property rows of the mapping grid.
constexpr int RowFirst = 0;
constexpr int RowLast = 2;
constexpr int RowCompany = 4;
constexpr int RowBusiness = 5;
constexpr int RowMobile = 6;
constexpr int RowEmail = 10;

QString ImportAddressBookPath()
{
    return GetRoamingSettingsFolder() + QStringLiteral("address_book.xml");
}

QByteArray ImportReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Program thread.
TGenericAddressBook* LocalBook()
{
    TAddressBook& root = AddressBook::Instance();
    for (int i = 0; i < root.GetBookCount(); ++i)
        if (root.GetBook(i)->StoredName() == QStringLiteral("Local Address Book"))
            return root.GetBook(i);
    return nullptr;
}

template <class T> T* WizardChild(const char* name)
{
    TImportWizardForm* wizard = TImportWizardForm::Instance();
    return wizard != nullptr ? wizard->findChild<T*>(QLatin1String(name)) : nullptr;
}

TMappingSetup* WizardFrame()
{
    return WizardChild<TMappingSetup>("MappingSetup");
}

int WizardPage()
{
    return OnProgramThread([] {
               TImportWizardForm* wizard = TImportWizardForm::Instance();
               return wizard != nullptr ? wizard->CurrentPage() : -1;
           })
        .value_or(-2);
}

// Program thread: a press on the source field's row starts the drag; it
// enters the mapping grid over the property's name and drops there.
bool DragFieldOntoProperty(const QString& field, int propertyRow)
{
    TMappingSetup* frame = WizardFrame();
    QTableWidget* source = frame->sgSource;
    int fieldRow = -1;
    for (int row = 0; row < source->rowCount(); ++row)
        if (source->item(row, 0)->text() == field)
            fieldRow = row;
    if (fieldRow < 0)
        return false;
    source->scrollToItem(source->item(fieldRow, 0));
    frame->sgMap->scrollToItem(frame->sgMap->item(propertyRow, 0));
    const QPoint at = frame->sgMap->visualItemRect(frame->sgMap->item(propertyRow, 0)).center();
    bool accepted = false;
    frame->SetDragRunner([frame, at, &accepted](QMimeData* data) {
        const std::unique_ptr<QMimeData> owned(data);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->sgMap->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->sgMap->viewport(), &move);
        accepted = enter.isAccepted() && move.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(frame->sgMap->viewport(), &drop);
    });
    const QPointF press = source->visualItemRect(source->item(fieldRow, 0)).center();
    QMouseEvent down(QEvent::MouseButtonPress, press, source->viewport()->mapToGlobal(press), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source->viewport(), &down);
    frame->SetDragRunner({});
    return accepted;
}

// Program thread: the wizard for the local book on the mapping page of the
// file, skipping duplicates.
bool OpenOnMappingPage(const QString& file)
{
    TImportWizardForm* wizard = OpenImportWizard(*LocalBook(), nullptr);
    wizard->bNextClick();
    WizardChild<QLineEdit>("eFileName")->setText(file);
    WizardChild<QRadioButton>("rbSkip")->setChecked(true);
    WizardChild<QPushButton>("bNext")->click();
    return wizard->CurrentPage() == TImportWizardForm::pgMapping;
}

// Program thread: what the local book holds of the person ("<none>").
QString LocalPerson(const QString& last)
{
    const TAddressBookLockGuard lock;
    const TAddressBookEntry* entry =
        FindEntryByName(*LocalBook(), 0, QStringLiteral("Last Name"), true, last, QString(), false);
    if (entry == nullptr)
        return QStringLiteral("<none>");
    QStringList texts;
    for (const char* name : {"First Name", "Last Name", "Company Name", "Business Phone", "Mobile Phone", "Email 1"})
        texts << entry->GetPropertyText(QLatin1String(name));
    return texts.join(QLatin1Char('|'));
}

// The whole import of the export file; the pictures go to the folder of
// that name. (The stand-in's journal is named after the test, so the cases
// are tests of their own rather than parameters.)
void ImportContactsExport(const char* fileName, const char* pictures)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    const QString file =
        QString::fromUtf8(QV_IMPORT_FIXTURES) + QStringLiteral("/") + QLatin1String(fileName);
    const std::string artifacts = std::string(QV_TEST_ARTIFACTS) + "/" + pictures;
    std::atomic<int> dialogs{0};
    TQVUserRun run;
    run.Prepare = [&dialogs] {
        SetMessageDialogRunner([&dialogs](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            std::cout << "dialog: " << text.toStdString() << std::endl;
            ++dialogs;
            return mrOk;
        });
    };
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        // Ann Lee is in the book already, with a number of her own.
        ASSERT_TRUE(OnProgramThread([] {
                        const TAddressBookLockGuard lock;
                        TAddressBookEntry* ann = LocalBook()->AppendEntry(LocalBook()->NewEntry());
                        ann->SetPropertyText("First Name", "Ann");
                        ann->SetPropertyText("Last Name", "Lee");
                        ann->SetPropertyText("Home Phone", "999");
                        return true;
                    }).value_or(false));
        ASSERT_TRUE(OnProgramThread([file] { return OpenOnMappingPage(file); }).value_or(false));
        EXPECT_TRUE(OnProgramThread([] {
                        TMappingSetup* frame = WizardFrame();
                        frame->sgMap->item(RowFirst, 1)->setText(QStringLiteral("<First Name>"));
                        frame->sgMap->item(RowLast, 1)->setText(QStringLiteral("<Last Name>"));
                        frame->sgMap->item(RowCompany, 1)->setText(QStringLiteral("<Organization>"));
                        frame->sgMap->item(RowBusiness, 1)->setText(QStringLiteral("<Work Phone>"));
                        frame->sgMap->item(RowMobile, 1)->setText(QStringLiteral("<Mobile Number>"));
                        return DragFieldOntoProperty(QStringLiteral("Primary Email"), RowEmail) &&
                               frame->sgMap->item(RowEmail, 1)->text() == QStringLiteral("<Primary Email>");
                    }).value_or(false));
        // Sample data: the first two records as they will be imported.
        EXPECT_EQ(OnProgramThread([&artifacts] {
                      WizardChild<QAction>("miSampleData")->trigger();
                      TMappingSetup* frame = WizardFrame();
                      QStringList seen;
                      seen << frame->DisplayText(RowCompany);
                      WizardChild<QAction>("miNextRecord")->trigger();
                      seen << frame->DisplayText(RowLast) + QLatin1Char('/') + frame->DisplayText(RowCompany);
                      if (!GrabNotBlank(TImportWizardForm::Instance(), artifacts, "mapping_sample.png"))
                          seen << QStringLiteral("blank picture");
                      WizardChild<QAction>("miSampleData")->trigger();
                      return seen;
                  }).value_or(QStringList{"<no answer>"}),
                  (QStringList{QStringLiteral("Lee & Co, Ltd"), QString::fromUtf8("Núñez/Café Ölmühle")}));
        EXPECT_TRUE(OnProgramThread([] {
                        WizardChild<QPushButton>("bNext")->click();
                        WizardChild<QPushButton>("bNext")->click();
                        return TImportWizardForm::Instance()->ImportRunning();
                    }).value_or(false));
        ASSERT_TRUE(Eventually([] { return WizardPage() == TImportWizardForm::pgSuccess; }, 60));
        EXPECT_EQ(OnProgramThread([&artifacts] {
                      const QString text = WizardChild<QLabel>("lResult")->text();
                      return GrabNotBlank(TImportWizardForm::Instance(), artifacts, "result.png")
                                 ? text
                                 : QStringLiteral("blank picture");
                  }).value_or(QString()),
                  QStringLiteral("3 entries were successfully imported into \"Local Address Book\""));
        const auto person = [](const char* last) {
            return OnProgramThread([last] { return LocalPerson(QString::fromUtf8(last)); }).value_or(QString());
        };
        EXPECT_EQ(person("Lee"), QStringLiteral("Ann|Lee||||"));
        EXPECT_EQ(person("Núñez"), QString::fromUtf8("José|Núñez|Café Ölmühle|+34 91 123 45||jose@example.es"));
        EXPECT_EQ(person("O'Brien"), QString::fromUtf8("Zoë|O'Brien|Acme|555-0103|0171 3333|zoe@example.org"));
        EXPECT_EQ(person("Hill"), QStringLiteral("Bob|Hill|Hill Farms||0172 4444|bob@example.net"));
        EXPECT_EQ(OnProgramThread([] {
                      const TAddressBookLockGuard lock;
                      return LocalBook()->GetEntryCount();
                  }).value_or(-1),
                  4);
        OnProgramThread([] {
            WizardChild<QPushButton>("bNext")->click();
            return true;
        });
        EXPECT_TRUE(Eventually([] { return OnProgramThread([] { return TImportWizardForm::Instance() == nullptr; })
                                        .value_or(false); }));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    EXPECT_EQ(dialogs.load(), 0);

    const QByteArray written = ImportReadAll(ImportAddressBookPath());
    for (const char* text : {">Zo\xC3\xAB</", ">O&apos;Brien</", ">Caf\xC3\xA9 \xC3\x96lm\xC3\xBChle</", ">Hill Farms</",
                             ">bob@example.net</"})
        EXPECT_TRUE(written.contains(text) || written.contains(QByteArray(text).replace("&apos;", "'")))
            << text << "\n"
            << written.toStdString();
    QProcess xmllint;
    xmllint.start(QStandardPaths::findExecutable(QStringLiteral("xmllint")), {"--noout", ImportAddressBookPath()});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

TEST(QVUserAddressImport, AUtf8ExportWithAByteOrderMarkLandsInTheLocalBookAndItsFile)
{
    ImportContactsExport("contacts_utf8_bom.csv", "utf8_bom");
}

TEST(QVUserAddressImport, ALatin1ExportLandsInTheLocalBookAndItsFile)
{
    ImportContactsExport("contacts_latin1.csv", "latin1");
}

TEST(QVUserAddressImportStop, ADirectoryChangeIsAppliedWhileTheStopQuestionIsOpen)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    // Enough records that the import runs when Cancel is clicked.
    const QString file = QString::fromStdString(std::string(std::getenv("QV_TEST_TMP")) + "/many.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("First Name,Last Name,Work Phone\r\n");
        for (int i = 0; i < 2000; ++i)
            out.write("P" + QByteArray::number(i) + ",Many," + QByteArray::number(7000 + i) + "\r\n");
    }
    std::atomic<int> questions{0};
    std::atomic<bool> appliedMeanwhile{false};
    TQVUserRun run;
    run.Prepare = [&] {
        SetMessageDialogRunner([&](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            if (!text.startsWith(QStringLiteral("Are you sure you want to stop")))
                return mrOk;
            ++questions;
            // The question is open: the PBX adds a user, the program takes
            // the address-book lock to merge him (the paused worker let it
            // go) and the directory shows him.
            const std::string reply = pbx.command("directory add dan Dan Dorn 250 dan@pbx.test");
            if (reply.rfind("ok ", 0) != 0)
                return mrYes;
            const TQVEntity dan = ClientIdToEntity(IdOfDbId(DB_ID{1, std::stoi(reply.substr(3))}));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline && !appliedMeanwhile)
            {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                const TAddressBookLockGuard lock;
                appliedMeanwhile = EntryOfEntity(dan) != nullptr;
            }
            return mrYes;
        });
    };
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(OnProgramThread([file] { return OpenOnMappingPage(file); }).value_or(false));
        EXPECT_TRUE(OnProgramThread(
                        [] {
                            TMappingSetup* frame = WizardFrame();
                            frame->sgMap->item(RowFirst, 1)->setText(QStringLiteral("<First Name>"));
                            frame->sgMap->item(RowLast, 1)->setText(QStringLiteral("<Last Name>"));
                            frame->sgMap->item(RowBusiness, 1)->setText(QStringLiteral("<Work Phone>"));
                            WizardChild<QPushButton>("bNext")->click();
                            WizardChild<QPushButton>("bNext")->click();
                            if (!TImportWizardForm::Instance()->ImportRunning())
                                return false;
                            WizardChild<QPushButton>("bCancel")->click();
                            return true;
                        },
                        90000)
                        .value_or(false));
        EXPECT_EQ(questions.load(), 1);
        EXPECT_TRUE(appliedMeanwhile.load());
        // Yes stopped the import and Cancel closed the wizard; what was
        // imported before stays.
        EXPECT_TRUE(Eventually([] { return OnProgramThread([] { return TImportWizardForm::Instance() == nullptr; })
                                        .value_or(false); }));
        EXPECT_LT(OnProgramThread([] {
                      const TAddressBookLockGuard lock;
                      return LocalBook()->GetEntryCount();
                  }).value_or(2000),
                  2000);
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
} // namespace
