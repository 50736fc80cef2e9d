/*
 * Leads the user through six pages that import a CSV file into one address book. The file page
 * opens FSource, the mapping page fills FEnvironment, and the ready page hands both, with the
 * book, to the worker thread FWorker. The worker reports progress and its end as window messages,
 * which WindowProcedure turns into the progress bar, the count in FAdded and the result page.
 * FWizard keeps the current page and the way back, and UpdatePage brings the widgets in line with
 * it. The book can be closed or deleted at any time, so FBook is checked again before an import
 * starts and whenever the address book changes, and StopImport ends the worker before the form
 * goes.
 */
#include "ImportWizardForm.h"

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "CSVImportSource.h"
#include "HelpModule.h"
#include "MappingSetup.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVDivider.h"
#include "Singleton.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

const char* const IMPORT_WIZARD_FORM_NAME = "ImportWizardForm";

namespace
{
// Gives tr() in the translation context of TImportWizardForm to the free functions as well as to
// the form. The context has to equal the one in the QT_TRANSLATE_NOOP marks, otherwise the marked
// texts are not found in the translation.
struct TImportWizardTexts
{
    Q_DECLARE_TR_FUNCTIONS(TImportWizardForm)
};

// The open wizard or null. The constructor sets it and the destructor clears it; it does not own
// the form, which deletes itself on closing.
TImportWizardForm* GImportWizard = nullptr;

// Indexed by the page number in UpdatePage, so the order has to be that of the pages in Notebook,
// and a new page needs its title at the same place. The macro only marks the texts for
// translation; ImportText translates them when they are shown.
const char* const ImportPageTitles[] = {
    QT_TRANSLATE_NOOP("TImportWizardForm", "Select source type"),
    QT_TRANSLATE_NOOP("TImportWizardForm", "Select source file"),
    QT_TRANSLATE_NOOP("TImportWizardForm", "Map QV user properties to source fields"),
    QT_TRANSLATE_NOOP("TImportWizardForm", "Import is about to be started"),
    QT_TRANSLATE_NOOP("TImportWizardForm", "Import in progress..."),
    QT_TRANSLATE_NOOP("TImportWizardForm", "Success"),
};

QString ImportText(const char* text)
{
    return TImportWizardTexts::tr(text);
}

QLabel* NewImportLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // File, field and book names: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QRadioButton* NewImportOption(const char* name, const QString& text, QWidget* parent)
{
    auto* option = new QRadioButton(text, parent);
    option->setObjectName(QLatin1String(name));
    return option;
}

// The notebook numbers its pages in the order they are added, and UpdatePage selects them by
// FWizard's page number. The calls in BuildPages therefore have to follow the order of the page
// constants.
QWidget* NewImportPage(const char* name, QStackedWidget* notebook)
{
    auto* page = new QWidget(notebook);
    page->setObjectName(QLatin1String(name));
    notebook->addWidget(page);
    return page;
}

QPushButton* NewImportButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // Push buttons in a dialog take over the Enter key when they have the focus. With that turned
    // off, Enter stays with bNext, the default button.
    button->setAutoDefault(false);
    return button;
}

// Captions of the standard properties 0 to 11 in that order; they are what FEnvironment is built
// from.
QStringList ImportedPropertyCaptions()
{
    QStringList captions;
    for (int i = 0; i < 12; ++i)
        captions << StdPropCaption(StdPropName(i));
    return captions;
}

QString QuotedImportCaption(const QString& caption)
{
    return QLatin1Char('"') + caption + QLatin1Char('"');
}
} // namespace

// ---- creation ------------------------------------------------------------------------------

TImportWizardForm::TImportWizardForm(TGenericAddressBook& book, QWidget* owner)
    : QDialog(owner), FBook(&book),
      FWizard(std::make_unique<TWizardHelper>(std::initializer_list<int>{pgSuccess}, std::initializer_list<int>{})),
      FEnvironment(ImportedPropertyCaptions())
{
    setObjectName(QLatin1String(IMPORT_WIZARD_FORM_NAME));
    // Once closed the form deletes itself, so the functions that open it hand out a plain pointer
    // that nobody has to free.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TImportWizardTexts::tr("%1 Import").arg(BookCaption()));
    resize(560, 420);
    BuildPages();
    InitGenericClientWindowBehaviour(FBehaviour, this);
    // Messages sent to the form's handle, among them those of the import worker, arrive in
    // WindowProcedure.
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    TSingleton::Create<TNotificationCenter>().AddObserver(
        KM_CLOSE, NotificationHandler<&TImportWizardForm::OnNotify>(this));
    // Set only after BuildPages, because UpdatePage uses the widgets that are made there.
    FWizard->OnChange = [this](TWizardHelper*) { UpdatePage(); };
    GImportWizard = this;
    UpdatePage();
}

TImportWizardForm::~TImportWizardForm()
{
    // The worker reads from FSource and sends its messages to this form, so it has to end before
    // any member is destroyed.
    StopImport();
    TSingleton::Create<TNotificationCenter>().RemoveObserver(
        KM_CLOSE, NotificationHandler<&TImportWizardForm::OnNotify>(this));
    if (GImportWizard == this)
        GImportWizard = nullptr;
}

TImportWizardForm* TImportWizardForm::Instance()
{
    return GImportWizard;
}

// Builds all pages at once; later steps only switch between them and fill in texts. The buttons
// lie below the notebook and are shared by the pages, which is why UpdatePage adapts them to each
// page.
void TImportWizardForm::BuildPages()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("pnHeader"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto* headerLayout = new QHBoxLayout(header);
    lTitle = NewImportLabel("lTitle", QString(), header);
    QFont bold = lTitle->font();
    bold.setBold(true);
    lTitle->setFont(bold);
    imgTitle = new QLabel(header);
    imgTitle->setObjectName(QStringLiteral("imgTitle"));
    imgTitle->setPixmap(QIcon::fromTheme(QStringLiteral("x-office-address-book")).pixmap(32, 32));
    headerLayout->addWidget(lTitle, 1);
    headerLayout->addWidget(imgTitle);
    outer->addWidget(header);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 0);
    body->addWidget(Notebook, 1);
    outer->addLayout(body, 1);

    // 0: the source type.
    QWidget* typePage = NewImportPage("tsSourceType", Notebook);
    auto* typeLayout = new QVBoxLayout(typePage);
    rbCSV = NewImportOption("rbCSV", TImportWizardTexts::tr("Comma separated text file (*.csv)"), typePage);
    rbLDAP = NewImportOption("rbLDAP", TImportWizardTexts::tr("LDAP server"), typePage);
    rbCSV->setChecked(true);
    // Shown but not selectable, so rbCSV stays the checked one.
    rbLDAP->setEnabled(false);
    typeLayout->addWidget(rbCSV);
    typeLayout->addWidget(rbLDAP);
    typeLayout->addStretch(1);

    // 1: the file and the duplicates policy.
    QWidget* filePage = NewImportPage("tsSourceFile", Notebook);
    auto* fileLayout = new QVBoxLayout(filePage);
    QLabel* fileLabel = NewImportLabel("lFileName", TImportWizardTexts::tr("File name:"), filePage);
    eFileName = new QLineEdit(filePage);
    eFileName->setObjectName(QStringLiteral("eFileName"));
    fileLabel->setBuddy(eFileName);
    bBrowse = NewImportButton("bBrowse", TImportWizardTexts::tr("Browse..."), filePage);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(eFileName, 1);
    fileRow->addWidget(bBrowse);
    fileLayout->addWidget(fileLabel);
    fileLayout->addLayout(fileRow);
    fileLayout->addSpacing(12);
    fileLayout->addWidget(
        NewCaptionDivider(filePage, QStringLiteral("ImportOptionsDivider"), TImportWizardTexts::tr("Import options")));
    rbReplace = NewImportOption("rbReplace", TImportWizardTexts::tr("R&eplace duplicates with items imported"), filePage);
    rbAllow = NewImportOption("rbAllow", TImportWizardTexts::tr("&Allow duplicates to be created"), filePage);
    rbSkip = NewImportOption("rbSkip", TImportWizardTexts::tr("&Do not import duplicate items"), filePage);
    // Radio buttons with the same parent exclude each other, so these three form one group without
    // a QButtonGroup. Allowing duplicates is the initial choice.
    rbAllow->setChecked(true);
    for (QRadioButton* option : {rbReplace, rbAllow, rbSkip})
        fileLayout->addWidget(option);
    fileLayout->addStretch(1);
    // Next depends on whether there is a file name, so it is looked at again with each change of
    // the text.
    connect(eFileName, &QLineEdit::textChanged, this, [this]() { UpdatePage(); });
    connect(bBrowse, &QPushButton::clicked, this, [this]() { bBrowseClick(); });

    // 2: the mapping.
    QWidget* mappingPage = NewImportPage("tsMapping", Notebook);
    auto* mappingLayout = new QVBoxLayout(mappingPage);
    mappingLayout->setContentsMargins(0, 0, 0, 0);
    MappingSetup = new TMappingSetup(mappingPage);
    MappingSetup->SetMapCaption(TImportWizardTexts::tr("QV User Property"));
    MappingSetup->SetSourceCaption(TImportWizardTexts::tr("Source Fields"));
    mappingLayout->addWidget(MappingSetup);
    pmMapping = new QMenu(this);
    pmMapping->setObjectName(QStringLiteral("pmMapping"));
    miSampleData = pmMapping->addAction(TImportWizardTexts::tr("Sample data"));
    miSampleData->setObjectName(QStringLiteral("miSampleData"));
    miSampleData->setCheckable(true);
    pmMapping->addSeparator();
    miFirstRecord = pmMapping->addAction(TImportWizardTexts::tr("First record"));
    miFirstRecord->setObjectName(QStringLiteral("miFirstRecord"));
    miPriorRecord = pmMapping->addAction(TImportWizardTexts::tr("Previous record"));
    miPriorRecord->setObjectName(QStringLiteral("miPriorRecord"));
    miNextRecord = pmMapping->addAction(TImportWizardTexts::tr("Next record"));
    miNextRecord->setObjectName(QStringLiteral("miNextRecord"));
    miLastRecord = pmMapping->addAction(TImportWizardTexts::tr("Last record"));
    miLastRecord->setObjectName(QStringLiteral("miLastRecord"));
    // The menu's state is worked out each time it opens, since sample mode can also end through
    // Back or Next.
    connect(pmMapping, &QMenu::aboutToShow, this, [this]() { UpdateMappingMenu(); });
    connect(miSampleData, &QAction::triggered, this, [this]() { SampleDataClick(); });
    connect(miFirstRecord, &QAction::triggered, this, [this]() { MappingSetup->SampleFirst(); });
    connect(miPriorRecord, &QAction::triggered, this, [this]() { MappingSetup->SamplePrior(); });
    connect(miNextRecord, &QAction::triggered, this, [this]() { MappingSetup->SampleNext(); });
    connect(miLastRecord, &QAction::triggered, this, [this]() { MappingSetup->SampleLast(); });
    // Without this policy the table does not emit customContextMenuRequested.
    MappingSetup->sgMap->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MappingSetup->sgMap, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scrolling widget such as this table the position is relative to the viewport, so
        // it is the viewport that maps it to the screen.
        pmMapping->popup(MappingSetup->sgMap->viewport()->mapToGlobal(at));
    });

    // 3: ready.
    QWidget* readyPage = NewImportPage("tsReady", Notebook);
    auto* readyLayout = new QVBoxLayout(readyPage);
    readyLayout->addWidget(
        NewImportLabel("lReady", TImportWizardTexts::tr("You are ready to start import address book entries"), readyPage));
    QLabel* clickNext = NewImportLabel("lClickNext", TImportWizardTexts::tr("Click Next to start import"), readyPage);
    clickNext->setFont(bold);
    readyLayout->addWidget(clickNext);
    readyLayout->addWidget(
        NewImportLabel("lCanBeCancelled", TImportWizardTexts::tr("This can take a few minutes and can be cancelled"), readyPage));
    // Empty until bNextClick leaves the mapping page and writes the chosen duplicates policy here.
    lPolicy = NewImportLabel("lPolicy", QString(), readyPage);
    readyLayout->addWidget(lPolicy);
    readyLayout->addStretch(1);

    // 4: progress.
    QWidget* progressPage = NewImportPage("tsProgress", Notebook);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(NewImportLabel("lProgress", TImportWizardTexts::tr("Import progress"), progressPage));
    ProgressBar = new QProgressBar(progressPage);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    progressLayout->addWidget(ProgressBar);
    progressLayout->addStretch(1);

    // 5: the result.
    QWidget* successPage = NewImportPage("tsSuccess", Notebook);
    auto* successLayout = new QVBoxLayout(successPage);
    lResult = NewImportLabel("lResult", TImportWizardTexts::tr("Address book was successfully imported"), successPage);
    successLayout->addWidget(lResult);
    successLayout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    bHelp = NewImportButton("bHelp", TImportWizardTexts::tr("Help"), this);
    bBack = NewImportButton("bBack", TImportWizardTexts::tr("<  &Back"), this);
    bNext = NewImportButton("bNext", TImportWizardTexts::tr("&Next  >"), this);
    bNext->setDefault(true);
    bCancel = NewImportButton("bCancel", TImportWizardTexts::tr("Cancel"), this);
    buttons->addWidget(bHelp);
    buttons->addStretch(1);
    buttons->addWidget(bBack);
    buttons->addWidget(bNext);
    buttons->addSpacing(8);
    buttons->addWidget(bCancel);
    outer->addLayout(buttons);
    connect(bHelp, &QPushButton::clicked, this, []() { ShowHelpFile(); });
    connect(bBack, &QPushButton::clicked, this, [this]() { bBackClick(); });
    connect(bNext, &QPushButton::clicked, this, [this]() { bNextClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this]() { bCancelClick(); });
}

void TImportWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing places the window. OpenImportWizard calls show on an open wizard too,
    // and that must not move a window the user has placed elsewhere.
    if (FShown)
        return;
    FShown = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FocusPageControl();
}

void TImportWizardForm::closeEvent(QCloseEvent* event)
{
    // Ends a running import without a question; the question belongs to Cancel and Back, which ask
    // through AskToStop before they close.
    StopImport();
    if (FFileDialog)
        FFileDialog->reject();
    event->accept();
}

// QDialog calls this for the Escape key. Going through Cancel makes Escape ask before it stops a
// running import and close the form instead of only hiding it.
void TImportWizardForm::reject()
{
    bCancelClick();
}

// Empty while there is no book, as between the closing and the reopening of the address book.
QString TImportWizardForm::BookCaption() const
{
    return FBook != nullptr ? FBook->GetDisplayName() : QString();
}

// Anything but a checked rbReplace or rbSkip counts as allowing duplicates. The result also serves
// as an index into the policy texts in bNextClick.
TImportDuplicatesPolicy TImportWizardForm::Policy() const
{
    if (rbReplace->isChecked())
        return idpReplace;
    return rbSkip->isChecked() ? idpSkip : idpAllow;
}

// ---- pages ---------------------------------------------------------------------------------

void TImportWizardForm::UpdatePage()
{
    const int page = FWizard->CurrentPage();
    // Compared before the notebook is switched, since afterwards the two are always equal and the
    // focus would never be set.
    const bool changed = Notebook->currentIndex() != page;
    Notebook->setCurrentIndex(page);
    bBack->setEnabled(FWizard->CanGoBack());
    bNext->setText(FWizard->HasNextPage() ? TImportWizardTexts::tr("&Next  >") : TImportWizardTexts::tr("&Finish"));
    lTitle->setText(ImportText(ImportPageTitles[page]));
    // The result page offers only Finish: the import is done, and there is nothing left to go back
    // to or cancel.
    bBack->setVisible(page != pgSuccess);
    bCancel->setVisible(page != pgSuccess);
    // The file page is the only one that can disable Next, as long as no file name is entered.
    bNext->setEnabled(page != pgSourceFile || !eFileName->text().isEmpty());
    // This also runs for each change of the file name, when the focus has to stay where it is.
    if (changed)
        FocusPageControl();
}

void TImportWizardForm::FocusPageControl()
{
    switch (FWizard->CurrentPage())
    {
    case pgSourceType: rbCSV->setFocus(); break;
    case pgSourceFile:
        // StartWithFile disables the field, and a disabled widget can't take the focus.
        if (eFileName->isEnabled())
            eFileName->setFocus();
        break;
    case pgMapping: MappingSetup->sgMap->setFocus(); break;
    default: break;
    }
}

// Each page has to pass its own check before the wizard moves on: the file must open and the
// mapping must be valid and not empty. The ready page starts the import, which changes the page
// itself, and on the result page the button closes the form.
void TImportWizardForm::bNextClick()
{
    if (FWorker != nullptr)
        return;
    switch (FWizard->CurrentPage())
    {
    case pgSourceType:
        if (rbCSV->isChecked() || rbLDAP->isChecked())
            FWizard->GoToPage(pgSourceFile);
        break;
    case pgSourceFile:
        if (OpenFile())
            FWizard->GoToPage(pgMapping);
        break;
    case pgMapping:
        if (CheckMapping())
        {
            // Indexed by Policy(), so the texts have to stand in the order of idpReplace, idpAllow
            // and idpSkip.
            static const char* const policies[] = {
                QT_TRANSLATE_NOOP("TImportWizardForm", "Duplicated entries will be replaced with items imported"),
                QT_TRANSLATE_NOOP("TImportWizardForm", "Duplicated entries are allowed"),
                QT_TRANSLATE_NOOP("TImportWizardForm", "Duplicated entries will be skipped")};
            lPolicy->setText(ImportText(policies[Policy()]));
            FWizard->GoToPage(pgReady);
        }
        break;
    case pgReady:
        StartImport();
        break;
    case pgSuccess: close(); break;
    default: break;
    }
}

void TImportWizardForm::bBackClick()
{
    // During an import Back only asks. If the user agrees, AskToStop ends the worker and calls
    // this method again, which then finds FWorker null and goes back.
    if (FWorker != nullptr)
    {
        AskToStop(true);
        return;
    }
    if (!FWizard->CanGoBack())
        return;
    if (FWizard->CurrentPage() == pgMapping)
    {
        // Same order as in CheckMapping: sample mode ends first, then the edits are stored.
        if (MappingSetup->InSampleMode())
            MappingSetup->LeaveSampleMode();
        MappingSetup->StoreEdits();
    }
    FWizard->GoBack();
}

void TImportWizardForm::bCancelClick()
{
    if (FWorker != nullptr)
    {
        AskToStop(false);
        return;
    }
    close();
}

void TImportWizardForm::bBrowseClick()
{
    auto* dialog = new QFileDialog(this, QString(), QDir::currentPath(),
                                   TImportWizardTexts::tr("Comma separated text (*.csv)") + QStringLiteral(";;") +
                                       TImportWizardTexts::tr("All files (*.*)"));
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Kept so that closeEvent and OnNotify can reject the dialog while exec() below is still
    // waiting.
    FFileDialog = dialog;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        eFileName->setText(QDir::toNativeSeparators(dialog->selectedFiles().constFirst()));
    // The application may have asked the form to close while the dialog was open; then the focus
    // is left alone.
    if (!FBehaviour.CloseRequested())
        eFileName->setFocus();
}

// Starts the wizard on the file page with a given file that the user can't change. The CSV type
// has to be checked first, because bNextClick leaves the type page only with a type chosen.
void TImportWizardForm::StartWithFile(const QString& fileName)
{
    rbCSV->setChecked(true);
    bNextClick();
    eFileName->setText(fileName);
    eFileName->setEnabled(false);
    bBrowse->setEnabled(false);
    // Without a history Back can't return to the type page. UpdatePage follows so that the button
    // shows it.
    FWizard->ClearHistory();
    UpdatePage();
}

bool TImportWizardForm::OpenFile()
{
    const QString fileName = eFileName->text();
    // Replaces the source of an earlier attempt. No worker can be using that one, since bNextClick
    // returns early while there is one, and sample mode has ended when the mapping page was left.
    FSource = std::make_unique<TCSVImportSource>(fileName);
    FSource->ClearNotCSV();
    if (!FSource->Check())
    {
        ShowError(FSource->LastError());
        return false;
    }
    // Check has opened the file once, so the result of the text test is known before the real
    // Open. A file that fails the test is still imported if the user says so.
    if (FSource->NotCSV() &&
        AskConfirmation(
            TImportWizardTexts::tr("File %1 does not look like containing comma-separated text.\r\n\r\nDo you want to continue import?")
                .arg(fileName)) != mrYes)
        return false;
    // The question above lets other events run, and if a close was requested meanwhile the wizard
    // stays on its page.
    if (FBehaviour.CloseRequested())
        return false;
    if (!FSource->Open())
    {
        ShowError(FSource->LastError());
        return false;
    }
    // The order matters: AutoMap needs the field names of the new header, and the mapping page is
    // loaded with the result.
    FSource->ReadHeader(FEnvironment.SourceFieldNames);
    FEnvironment.AutoMap();
    MappingSetup->Load(FEnvironment);
    return true;
}

// Stores what was entered on the page into the mapping and then judges it. An invalid mapping
// raises an error and puts the focus back on the table; an empty one is valid but would import
// nothing, so it only gives a hint. Either keeps the wizard on the page.
bool TImportWizardForm::CheckMapping()
{
    if (MappingSetup->InSampleMode())
        MappingSetup->LeaveSampleMode();
    MappingSetup->StoreEdits();
    try
    {
        FEnvironment.Validate();
    }
    catch (const EQVMappingError& error)
    {
        MappingSetup->sgMap->setFocus();
        ShowError(error.Message());
        return false;
    }
    if (FEnvironment.IsEmpty())
    {
        ShowInformation(TImportWizardTexts::tr("Please define at least one property source."));
        return false;
    }
    return true;
}

// ---- the mapping page's menu ---------------------------------------------------------------

void TImportWizardForm::UpdateMappingMenu()
{
    const bool sample = MappingSetup->InSampleMode();
    // A checkable action flips its mark on each click, even when EnterSampleMode fails. Setting it
    // here brings it back to the real mode before the menu is seen.
    miSampleData->setChecked(sample);
    for (QAction* item : {miFirstRecord, miPriorRecord, miNextRecord, miLastRecord})
        item->setEnabled(sample);
}

void TImportWizardForm::SampleDataClick()
{
    if (MappingSetup->InSampleMode())
    {
        MappingSetup->LeaveSampleMode();
        return;
    }
    if (FSource == nullptr)
        return;
    try
    {
        // Sample mode moves through the same source that the import reads. CheckMapping leaves the
        // mode before the ready page, so the worker does not share the source with it.
        MappingSetup->EnterSampleMode(*FSource);
    }
    catch (const EQVMappingError& error)
    {
        ShowError(error.Message());
    }
}

// ---- the import ----------------------------------------------------------------------------

void TImportWizardForm::StartImport()
{
    // CheckBook has already closed the form when it returns false, so nothing more may be done
    // here.
    if (!CheckBook() || FSource == nullptr)
        return;
    bNext->setVisible(false);
    // A maximum of 0 would turn the bar into a busy indicator. A file with only a header has 0
    // records and gets 1 instead.
    ProgressBar->setMaximum(std::max(FSource->RecordCount(), 1));
    ProgressBar->setValue(0);
    // A flag left over from an earlier stopped import would make WindowProcedure ignore the end of
    // this one.
    FStopped = false;
    FAdded = 0;
    FWorker = std::make_unique<TAddressBookImportThread>(*FBook, FBehaviour.Handle(), Policy(), *FSource,
                                                         FEnvironment);
    FWizard->GoToPage(pgProgress);
    // Comes last, when the bar, the counters and the page are ready for the first progress
    // message.
    FWorker->Start();
}

void TImportWizardForm::FinishImport(bool failed)
{
    bNext->setVisible(true);
    QString error;
    if (FWorker != nullptr)
    {
        FWorker->WaitForServingSentMessages();
        // The error text has to be fetched before the worker is destroyed, and only after the
        // wait, when the worker can no longer change it.
        error = FWorker->ErrorText();
        FWorker.reset();
    }
    // The worker is already gone at this point, so the StopImport inside CheckBook does nothing.
    // If the book has vanished, the form closes without a result page.
    if (!CheckBook())
        return;
    if (failed)
        ShowError(TImportWizardTexts::tr("The import stopped at record %1: %2\r\n\r\n%3 entries were imported before it.")
                      .arg(QString::number(ProgressBar->value()), error, QString::number(FAdded)));
    FWizard->GoToPage(pgSuccess);
    const QString book = QuotedImportCaption(BookCaption());
    lResult->setText(FAdded > 0 ? TImportWizardTexts::tr("%1 entries were successfully imported into %2").arg(
                                      QString::number(FAdded), book)
                                : TImportWizardTexts::tr("There are no entries to import into %1").arg(book));
    UpdatePage();
}

// Ends the worker and returns only when it has finished. Without a worker, or when a stop is
// already under way, it does nothing, so it can be called from any place that gives up the import.
void TImportWizardForm::StopImport()
{
    if (FStopped || FWorker == nullptr)
        return;
    // Set before the wait, because messages are served during it. A KM_AB_IMPORT_DONE arriving
    // then must not run FinishImport, which would destroy the worker that is being waited for.
    FStopped = true;
    FWorker->Terminate();
    // AskToStop may have paused the worker, and a paused one has to run again to reach its end.
    FWorker->Resume();
    // A plain wait could block both sides: the worker in a message sent to this window, and the
    // window waiting for the worker.
    FWorker->WaitForServingSentMessages();
    FWorker.reset();
    bNext->setVisible(true);
}

void TImportWizardForm::AskToStop(bool back)
{
    // The import rests while the question is open, so no further entries are added before the user
    // has decided.
    FWorker->Pause();
    const bool yes = AskConfirmation(TImportWizardTexts::tr("Are you sure you want to stop %1 import?").arg(BookCaption())) == mrYes;
    // Read after the question, since a request to close may have arrived during it. Such a request
    // stops the import whatever the answer was.
    const bool closing = FBehaviour.CloseRequested();
    if (FWorker == nullptr)
        return; // it ended while the question was open
    if (!yes && !closing)
    {
        FWorker->Resume();
        return;
    }
    StopImport();
    // The close that was requested is already on its way, so neither page nor form is touched
    // here.
    if (closing)
        return;
    // FWorker is null now, so the second call goes back without asking again.
    if (back)
        bBackClick();
    else
        close();
}

// ---- the address book ----------------------------------------------------------------------

bool TImportWizardForm::CheckBook()
{
    // Tells whether the book still exists, and closes the wizard if not. When the lock is taken,
    // the book counts as existing. Callers have to stop at once when the result is false.
    bool there = FBook != nullptr;
    // While a worker (this import's, or the directory refresh) holds the
    // lock no book can be deleted; waiting for it here would stall the
    // window for the whole run.
    if (there && TryLockAddressBook())
    {
        there = IsBookInAddressBook(FBook);
        UnlockAddressBook();
    }
    if (there)
        return true;
    // Cleared before StopImport, because messages served during its wait must not reach a book
    // that no longer exists.
    FBook = nullptr;
    StopImport();
    close();
    return false;
}

void TImportWizardForm::AddressBookClosing()
{
    // Has to come before the lock below. A running import holds that lock, and the window would
    // wait for it here instead of ending the worker.
    StopImport();
    if (FBook == nullptr)
        return;
    const TAddressBookLockGuard lock;
    // The pointer does not survive the closing of the address book, so the path is kept and
    // AddressBookOpened finds the book again by it.
    FBookPath = GetBookPath(*FBook);
    FBook = nullptr;
}

void TImportWizardForm::AddressBookOpened()
{
    {
        // The inner block gives the lock back before CheckBook, which tries to take it itself and
        // may close the form.
        const TAddressBookLockGuard lock;
        // A book that is not found leaves FBook null, and CheckBook then closes the wizard.
        FBook = FBookPath.isEmpty() ? nullptr : FindBookByPath(FBookPath);
    }
    CheckBook();
}

// Returns 1 for the messages it has dealt with and 0 for all others.
LRESULT TImportWizardForm::WindowProcedure(TMessage& message)
{
    switch (message.Msg)
    {
    case KM_ADDRESS_BOOK_CLOSING: AddressBookClosing(); return 1;
    case KM_ADDRESS_BOOK_OPENED: AddressBookOpened(); return 1;
    case KM_ADDRESS_BOOK_CHANGED:
        // The wizard's own announcement carries its address in LParam, so it does not check the
        // book again because of a change it reported itself.
        if (message.LParam != static_cast<LPARAM>(reinterpret_cast<intptr_t>(this)))
            CheckBook();
        return 1;
    case KM_AB_IMPORT_PROGRESS:
        ProgressBar->setValue(static_cast<int>(message.LParam));
        // WParam is the number of entries added since the previous message, not a total: messages
        // with 10, 0 and 5 make 15. LParam, in contrast, is the position the bar shows.
        FAdded += static_cast<int>(message.WParam);
        return 1;
    case KM_AB_IMPORT_DONE:
    {
        // The wizard may close meanwhile: the announcement comes last.
        const QPointer<TImportWizardForm> self(this);
        // When FStopped is set, StopImport is waiting further up the call stack and cleans up
        // itself.
        if (!FStopped)
            FinishImport(message.WParam != 0);
        // The form may be gone by now, and then null is passed as the sender instead of a dangling
        // pointer.
        if (self)
            NotifyAddressBookChanged(this);
        else
            NotifyAddressBookChanged(nullptr);
        return 1;
    }
    default: return 0;
    }
}

void TImportWizardForm::OnNotify(uint32_t id, intptr_t, void*)
{
    // Ends the file dialog when the application announces a close, so that bBrowseClick can
    // return.
    if (id == KM_CLOSE && FFileDialog)
        FFileDialog->reject();
}

// ---- opening -------------------------------------------------------------------------------

TImportWizardForm* OpenImportWizard(TGenericAddressBook& book, QWidget* owner)
{
    // There is one wizard at a time. An open one is brought to the front whichever book was asked
    // for, and a message names the book it belongs to if that is another. That name is empty while
    // the wizard has no book.
    TImportWizardForm* wizard = TImportWizardForm::Instance();
    if (wizard != nullptr)
    {
        if (wizard->Book() != &book)
            ShowInformation(TImportWizardTexts::tr("%1 import is in progress. You must wait until the current import "
                                                   "process is finished before attempting to import another address "
                                                   "book")
                                .arg(wizard->Book() != nullptr ? wizard->Book()->GetDisplayName() : QString()));
    }
    else
        wizard = new TImportWizardForm(book, owner);
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
    return wizard;
}

TImportWizardForm* OpenImportWizardForFile(TGenericAddressBook& book, const QString& fileName, QWidget* owner)
{
    // The file name reaches only a newly made wizard. One that is already open keeps its book,
    // file and page and is just brought to the front.
    TImportWizardForm* wizard = TImportWizardForm::Instance();
    if (wizard == nullptr)
    {
        wizard = new TImportWizardForm(book, owner);
        wizard->StartWithFile(fileName);
    }
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
    return wizard;
}
