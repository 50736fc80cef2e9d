/*
 * Builds the log-on dialog, fills it from the stored history and runs log-on attempts while Cancel
 * stays usable. FormCreate makes the widgets, then translates, fills the language list, lays out
 * and loads settings, in that order because each step uses the results of earlier ones. bOKClick
 * checks the entries, encloses the connection and the log-on between BeginAttempt and EndAttempt,
 * and either ends the dialog or returns to it for another try. During an attempt reject only
 * abandons the wait, and bOKClick closes the dialog once its call returns. Prefill and
 * SaveSettings are left to the dialog's owner.
 */
#include "LoginDlg.h"

#include "ClientConnect.h"
#include "DictionaryHolder.h"
#include "HistoryCombos.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "SecretStore.h"

#include <QCoreApplication>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <exception>

namespace
{
// Loading and saving share these names, so changing one cuts the dialog off from the entries
// already stored.
const QString HistorySection = QStringLiteral("Login History");
const QString NamePrefix = QStringLiteral("name");
const QString UrlPrefix = QStringLiteral("url");
const QString RememberValue = QStringLiteral("RememberPassword/Remember");

// The texts this module translates, in one context of the translation files.
struct TLoginDlgTexts
{
    Q_DECLARE_TR_FUNCTIONS(TLoginDlg)
};

// The wait cursor of one log-on attempt; messages are shown with the
// normal cursor, so it is taken off before each and at the end.
class TWaitCursor final
{
public:
    // The busy form: the dialog stays usable (Cancel) while it waits.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~TWaitCursor() { Restore(); }
    // Qt keeps override cursors on a stack, so a copy would take off one cursor too many.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
    void Restore()
    {
        // Restore is called by hand before a message and again by the destructor. The flag makes
        // the second call do nothing.
        if (FActive)
            QApplication::restoreOverrideCursor();
        FActive = false;
    }

private:
    bool FActive = true;
};

QWidget* Panel(const char* name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}
} // namespace

TLoginDlg::TLoginDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDlg"));
    FormCreate();
}

TLoginDlg::~TLoginDlg()
{
    // The typed password is no longer needed (the connection keeps its own
    // copy in secret memory): it must not stay in freed memory.
    if (ePassword != nullptr)
        WipeSecret(*ePassword);
}

void TLoginDlg::FormCreate()
{
    setProperty("HelpContext", HelpContext);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* body = new QHBoxLayout;
    outer->addLayout(body);

    auto* keyImage = new QLabel(this);
    keyImage->setObjectName(QStringLiteral("KeyImage"));
    keyImage->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(48, 48));
    keyImage->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    keyImage->setContentsMargins(8, 8, 8, 8);
    body->addWidget(keyImage);

    auto* panels = new QVBoxLayout;
    panels->setSpacing(0);
    body->addLayout(panels, 1);

    LoginPanel = Panel("LoginPanel", this);
    lLogin = new QLabel(LoginPanel);
    cbLogin = new THistoryCombo(LoginPanel);
    cbLogin->setObjectName(QStringLiteral("cbLogin"));
    // The buddy receives the focus when the user presses the label's "&" shortcut.
    lLogin->setBuddy(cbLogin);
    auto* loginRow = new QHBoxLayout(LoginPanel);
    loginRow->addWidget(lLogin);
    loginRow->addWidget(cbLogin, 1);
    panels->addWidget(LoginPanel);

    PasswordPanel = Panel("PasswordPanel", this);
    lPassword = new QLabel(PasswordPanel);
    ePassword = new QLineEdit(PasswordPanel);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    lPassword->setBuddy(ePassword);
    cbRememberPassword = new QCheckBox(PasswordPanel);
    cbRememberPassword->setObjectName(QStringLiteral("cbRememberPassword"));
    lRememberUnavailable = new QLabel(PasswordPanel);
    lRememberUnavailable->setObjectName(QStringLiteral("lRememberUnavailable"));
    lRememberUnavailable->setWordWrap(true);
    // Layout finds the rows by position: 0 is the password, 1 the check box and 2 the note. A row
    // inserted between them means changing the numbers there.
    auto* passwordGrid = new QVBoxLayout(PasswordPanel);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(lPassword);
    passwordRow->addWidget(ePassword, 1);
    passwordGrid->addLayout(passwordRow);
    auto* rememberRow = new QHBoxLayout;
    // This spacer must stay the first item of its row, because Layout resizes item 0 to indent the
    // check box. The note's row below is built the same way.
    rememberRow->addStretch(0);
    rememberRow->addWidget(cbRememberPassword, 1);
    passwordGrid->addLayout(rememberRow);
    auto* noteRow = new QHBoxLayout;
    noteRow->addStretch(0);
    noteRow->addWidget(lRememberUnavailable, 1);
    passwordGrid->addLayout(noteRow);
    panels->addWidget(PasswordPanel);

    URLPanel = Panel("URLPanel", this);
    lURL = new QLabel(URLPanel);
    cbURL = new THistoryCombo(URLPanel);
    cbURL->setObjectName(QStringLiteral("cbURL"));
    lURL->setBuddy(cbURL);
    auto* urlRow = new QHBoxLayout(URLPanel);
    urlRow->addWidget(lURL);
    urlRow->addWidget(cbURL, 1);
    panels->addWidget(URLPanel);

    ButtonsPanel = Panel("ButtonsPanel", this);
    bOK = new QPushButton(ButtonsPanel);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bOK->setAutoDefault(true);
    bCancel = new QPushButton(ButtonsPanel);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    // An auto-default button takes over the Enter key while it has the focus, so only OK has that
    // setting.
    bCancel->setAutoDefault(false);
    bHelp = new QPushButton(ButtonsPanel);
    bHelp->setObjectName(QStringLiteral("bHelp"));
    bHelp->setAutoDefault(false);
    // The status line takes the room left of the buttons, so showing it
    // never changes the dialog's height.
    lStatus = new QLabel(ButtonsPanel);
    lStatus->setObjectName(QStringLiteral("lStatus"));
    auto* buttonRow = new QHBoxLayout(ButtonsPanel);
    buttonRow->addWidget(lStatus, 1);
    buttonRow->addWidget(bOK);
    buttonRow->addWidget(bCancel);
    buttonRow->addWidget(bHelp);
    panels->addWidget(ButtonsPanel);

    LanguagePanel = Panel("LanguagePanel", this);
    auto* globe = new QLabel(LanguagePanel);
    globe->setObjectName(QStringLiteral("GlobeImage"));
    globe->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(16, 16));
    cbLanguage = new QComboBox(LanguagePanel);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setEditable(false);
    auto* languageRow = new QHBoxLayout(LanguagePanel);
    languageRow->addWidget(globe);
    languageRow->addWidget(cbLanguage, 1);
    outer->addWidget(LanguagePanel);

    for (THistoryCombo* combo : {cbLogin, cbURL})
    {
        combo->SetMaxHistoryItems(MaxHistoryItems);
        combo->SetMaxComboItems(MaxComboItems);
        combo->SetAutoComplete(true);
    }

    connect(bOK, &QPushButton::clicked, this, &TLoginDlg::bOKClick);
    // reject is virtual, so this reaches TLoginDlg::reject, which treats a click during an attempt
    // differently.
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    FStatusTimer = new QTimer(this);
    // One tick a second, to match the whole seconds shown in the status line.
    FStatusTimer->setInterval(1000);
    connect(FStatusTimer, &QTimer::timeout, this, &TLoginDlg::ShowAttemptStatus);
    connect(bHelp, &QPushButton::clicked, this, &TLoginDlg::bHelpClick);
    connect(cbLanguage, qOverload<int>(&QComboBox::currentIndexChanged), this, &TLoginDlg::cbLanguageChange);

    // Must be known before Translate, which shows or hides the note about the secret service from
    // it.
    FRememberAvailable = SecretStore().IsAvailable();
    Translate();
    {
        // Without the blocker, filling the list would trigger cbLanguageChange and switch the
        // language while the form is still being built.
        const QSignalBlocker blocker(cbLanguage);
        FillLanguages();
    }
    // With a single language, or none, there is nothing to choose.
    LanguagePanel->setVisible(cbLanguage->count() > 1);
    // Layout measures the translated labels, so it follows Translate. LoadSettings comes last
    // because it looks up the stored language in the filled list, and may translate and lay out
    // again.
    Layout();
    LoadSettings();
}

// Runs while the form is built and again after a language change, so a visible text set anywhere
// else would keep its old language.
void TLoginDlg::Translate()
{
    setWindowTitle(TLoginDlgTexts::tr("QVOR User Login"));
    lLogin->setText(TLoginDlgTexts::tr("&Login:"));
    lPassword->setText(TLoginDlgTexts::tr("&Password:"));
    cbRememberPassword->setText(TLoginDlgTexts::tr("&Remember Password"));
    lURL->setText(TLoginDlgTexts::tr("&URL:"));
    bOK->setText(TLoginDlgTexts::tr("OK"));
    bCancel->setText(TLoginDlgTexts::tr("Cancel"));
    bHelp->setText(TLoginDlgTexts::tr("&Help"));
    // The choice is no secret and is kept either way; only the password
    // needs the secret service.
    lRememberUnavailable->setText(
        TLoginDlgTexts::tr("The password itself cannot be remembered: no secret service is running."));
    lRememberUnavailable->setVisible(!FRememberAvailable);
}

// Rebuilds the list from the dictionary. Both callers block the combo's signals, since clearing
// and filling change the current index several times.
void TLoginDlg::FillLanguages()
{
    cbLanguage->clear();
    TDictionaryHolder* holder = DictionaryHolder();
    QVector<TLanguageItem> items;
    int selected = -1;
    if (holder == nullptr || !BuildLanguageList(items, selected, holder->Dictionary(), false))
        return;
    // The dictionary index travels as item data, so later lookups do not depend on the row.
    for (const TLanguageItem& item : items)
        cbLanguage->addItem(item.Text, item.Language);
    // When no language is marked as selected, the first row is used.
    if (cbLanguage->count() > 0)
        cbLanguage->setCurrentIndex(selected >= 0 ? selected : 0);
}

void TLoginDlg::Layout()
{
    // The three labels share the width of the widest, so the fields line
    // up; the layouts widen the form when the labels need it.
    int labelWidth = 0;
    for (QLabel* label : {lLogin, lPassword, lURL})
    {
        label->setMinimumWidth(0);
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    }
    for (QLabel* label : {lLogin, lPassword, lURL})
        label->setFixedWidth(labelWidth);
    // Indents the check box and the note to start under the password field. Box layouts put no
    // spacing next to a spacer item, so it is added by hand: with labels 62 wide and a spacing of
    // 6, the spacer becomes 68.
    for (int row : {1, 2})
        if (auto* indented = qobject_cast<QHBoxLayout*>(PasswordPanel->layout()->itemAt(row)->layout()))
            indented->itemAt(0)->spacerItem()->changeSize(labelWidth + indented->spacing(), 0);
    // A layout does not notice a spacer's new size until it is invalidated.
    PasswordPanel->layout()->invalidate();
    adjustSize();
    // Only the height is fixed. The user can still widen the dialog for long addresses.
    setFixedHeight(sizeHint().height());
}

void TLoginDlg::LoadSettings()
{
    const std::unique_ptr<QSettings> file = OpenLogonHistory();
    QSettings& ini = *file;
    LoadMRUList(FLoginHistory, ini, HistorySection, NamePrefix);
    LoadMRUList(FServerHistory, ini, HistorySection, UrlPrefix);
    const bool remember = ini.value(RememberValue, false).toBool();
    cbRememberPassword->setChecked(remember);

    // The language now shown in the list is passed as the fallback, or -1 when the list is empty.
    const int selectedLanguage = cbLanguage->currentIndex() >= 0 ? cbLanguage->currentData().toInt() : -1;
    const int language = ReadLanguageIndex(selectedLanguage);
    // A stored index the dictionary does not have gives -1 here, and the current language stays.
    const int item = cbLanguage->findData(language);
    if (item >= 0)
    {
        {
            // Setting the row sends no signal if that row is already current, so the signal is
            // blocked and the handler called directly. It then runs exactly once in either case.
            const QSignalBlocker blocker(cbLanguage);
            cbLanguage->setCurrentIndex(item);
        }
        cbLanguageChange(item);
    }

    // Oldest first, so the most recent ends up first in the combo boxes.
    for (int i = FLoginHistory.Count() - 1; i >= 0; --i)
        cbLogin->AddToHistory(FLoginHistory.Get(i));
    for (int i = FServerHistory.Count() - 1; i >= 0; --i)
        cbURL->AddToHistory(FServerHistory.Get(i));
}

// Values passed in win over the history, whose first entry is used otherwise. With no login name
// given and a history of "alice", "bob", the field shows "alice" and the focus goes to the
// password. Needs the history lists that LoadSettings filled.
void TLoginDlg::Prefill(const QString& loginName, const QString& serverAddress, bool commandLineHasPassword)
{
    const QString login = !loginName.isEmpty() ? loginName : FLoginHistory.IsEmpty() ? QString() : FLoginHistory.First();
    const QString server =
        !serverAddress.isEmpty() ? serverAddress : FServerHistory.IsEmpty() ? QString() : FServerHistory.First();
    cbLogin->setEditText(login);
    cbURL->setEditText(server);
    FocusField(login.isEmpty() ? lfLoginName : lfPassword);

    // While the box is unchecked the stored record is deleted, so an earlier remembered password
    // does not outlive the user's choice.
    const QString rememberedKey = GetRememberedPasswordRegistryKey();
    if (cbRememberPassword->isChecked())
    {
        if (!commandLineHasPassword)
        {
            THandOverRecord record;
            // The password is filled in only if both the login and the server match the fields. A
            // password remembered for one server is therefore not offered for another.
            if (ReadHandOverRecord(rememberedKey, record) && record.LoginName == LoginText() &&
                record.ServerAddress == ServerText())
                ePassword->setText(record.Password);
            // The record is wiped whether or not its password was used.
            WipeSecret(record.Password);
        }
    }
    else
        DeleteHandOverRecord(rememberedKey);
}

void TLoginDlg::SaveSettings()
{
    {
        // The block ends the settings object, which writes its pending changes, before the
        // language index is stored separately.
        const std::unique_ptr<QSettings> file = OpenLogonHistory();
        QSettings& ini = *file;
        SaveMRUList(FLoginHistory, ini, HistorySection, NamePrefix);
        SaveMRUList(FServerHistory, ini, HistorySection, UrlPrefix);
        ini.setValue(RememberValue, cbRememberPassword->isChecked());
    }
    // An empty list means no dictionary was available, and the language stored earlier is then
    // left alone.
    if (cbLanguage->currentIndex() >= 0)
        WriteLanguageIndex(cbLanguage->currentData().toInt());

    const QString rememberedKey = GetRememberedPasswordRegistryKey();
    // Stores the same three values that Prefill compares and fills in at the next start.
    if (cbRememberPassword->isChecked())
        WriteHandOverRecord(rememberedKey, ServerText(), LoginText(), ePassword->text());
    else
        DeleteHandOverRecord(rememberedKey);
}

QString TLoginDlg::LoginText() const
{
    return cbLogin->currentText();
}

QString TLoginDlg::ServerText() const
{
    return cbURL->currentText();
}

void TLoginDlg::FocusField(TLoginField field)
{
    // Remembered because the field may be chosen before the dialog is visible. showEvent applies
    // it again.
    FFocusedField = field;
    QWidget* target = field == lfPassword ? static_cast<QWidget*>(ePassword)
                      : field == lfServerAddress ? static_cast<QWidget*>(cbURL)
                                                 : static_cast<QWidget*>(cbLogin);
    target->setFocus(Qt::OtherFocusReason);
}

void TLoginDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base handler, so this choice of field is the one that lasts.
    FocusField(FFocusedField);
}

void TLoginDlg::reject()
{
    // Cancel, Esc or closing while the PBX has not answered: the attempt is
    // abandoned and bOKClick, still waiting, ends the dialog.
    if (FInAttempt)
    {
        // Set before the wait is abandoned, so bOKClick finds the flag as soon as its call
        // returns.
        FCancelled = true;
        FWaiter.Abandon();
        return;
    }
    QDialog::reject();
}

void TLoginDlg::ShowAttemptStatus()
{
    // Whole seconds, rounded down: 3700 ms shows as 3.
    const qint64 seconds = FAttemptClock.isValid() ? FAttemptClock.elapsed() / 1000 : 0;
    lStatus->setText(TLoginDlgTexts::tr("Connecting to %1... %2 s").arg(FAttemptServer).arg(seconds));
}

// Puts the dialog into its waiting state. Each call needs a matching EndAttempt, which gives back
// the library's previous waiter and enables the fields again.
void TLoginDlg::BeginAttempt(const QString& server)
{
    FInAttempt = true;
    FCancelled = false;
    // Clears what an earlier, abandoned attempt left in the waiter, before the library starts to
    // use it.
    FWaiter.Reset();
    FPreviousWaiter = SetLibraryCallWaiter(&FWaiter);
    FAttemptServer = server;
    FAttemptClock.start();
    // ButtonsPanel is not in this list: disabling it would disable Cancel too, so OK and Help are
    // named one by one.
    for (QWidget* field : {static_cast<QWidget*>(LoginPanel), static_cast<QWidget*>(PasswordPanel),
                           static_cast<QWidget*>(URLPanel), static_cast<QWidget*>(LanguagePanel),
                           static_cast<QWidget*>(bOK), static_cast<QWidget*>(bHelp)})
        field->setEnabled(false);
    // The field that had the focus is now disabled, and Cancel is the one button left to use.
    bCancel->setFocus(Qt::OtherFocusReason);
    // Shown at once, as the timer first fires after a full second.
    ShowAttemptStatus();
    FStatusTimer->start();
}

void TLoginDlg::EndAttempt()
{
    // Without a running attempt there is no saved waiter, and going on would install a null one in
    // its place.
    if (!FInAttempt)
        return;
    FStatusTimer->stop();
    lStatus->clear();
    SetLibraryCallWaiter(FPreviousWaiter);
    FPreviousWaiter = nullptr;
    for (QWidget* field : {static_cast<QWidget*>(LoginPanel), static_cast<QWidget*>(PasswordPanel),
                           static_cast<QWidget*>(URLPanel), static_cast<QWidget*>(LanguagePanel),
                           static_cast<QWidget*>(bOK), static_cast<QWidget*>(bHelp)})
        field->setEnabled(true);
    FInAttempt = false;
}

void TLoginDlg::bOKClick()
{
    // Events are still handled while an attempt waits, so this method could otherwise be entered a
    // second time.
    if (FInAttempt)
        return;
    // Enter picks from an open history list instead of logging on.
    bool closedHistory = false;
    for (THistoryCombo* combo : {cbLogin, cbURL})
    {
        if (combo->IsHistoryPopupVisible())
        {
            combo->HideHistoryPopup();
            closedHistory = true;
        }
        if (combo->view() != nullptr && combo->view()->isVisible())
        {
            combo->hidePopup();
            closedHistory = true;
        }
    }
    if (closedHistory)
        return;

    // Taken once here, because adding to the history refills the combo boxes. The same two values
    // are used for the whole attempt.
    const QString login = LoginText();
    const QString server = ServerText();
    if (login.isEmpty())
    {
        ShowError(TLoginDlgTexts::tr("Please specify the login name"));
        FocusField(lfLoginName);
        return;
    }
    if (server.isEmpty())
    {
        ShowError(TLoginDlgTexts::tr("Please specify the URL"));
        FocusField(lfServerAddress);
        return;
    }

    // Both names are recorded before connecting, so entries from a failed attempt are offered
    // again too. The combo boxes hold what is shown, the two lists what SaveSettings writes.
    cbLogin->AddToHistory(login);
    cbURL->AddToHistory(server);
    FLoginHistory.Add(login);
    FServerHistory.Add(server);
    // Adding to the history refills the lists; the typed texts stay.
    cbLogin->setEditText(login);
    cbURL->setEditText(server);

    TWaitCursor cursor;
    BeginAttempt(server);
    bool mayRetry = true;
    const bool opened = OpenServerConnection(server, mayRetry);
    // A cancelled attempt closes the dialog without an error message, as the failure was the
    // user's own wish.
    if (!opened && (FCancelled || TClientConnection::Instance().Abandoned()))
    {
        EndAttempt();
        cursor.Restore();
        done(QDialog::Rejected);
        return;
    }
    if (!opened)
    {
        // The fields are enabled and the normal cursor is back before a message appears or the
        // focus moves. A disabled field could not take the focus.
        EndAttempt();
        cursor.Restore();
        if (mayRetry)
        {
            ShowError(TLoginDlgTexts::tr("Unable to establish communication with the QV system.\r\n\r\n"
                                 "Please check network connectivity and ensure that the QV system is powered on."));
            FocusField(lfServerAddress);
        }
        else
        {
            // When a retry makes no sense, the entries are stored under the relaunch key and the
            // dialog ends as rejected, without a message.
            WriteHandOverRecord(GetRelaunchRegistryKey(), server, login, ePassword->text());
            done(QDialog::Rejected);
        }
        return;
    }

    QString message;
    // The defaults used unless LogonAttempt fills in a message and names the field to correct.
    TLoginField field = lfLoginName;
    const bool loggedOn = LogonAttempt(login, ePassword->text(), message, field);
    EndAttempt();
    cursor.Restore();
    if (loggedOn)
    {
        done(QDialog::Accepted);
        return;
    }
    // Checked only after success, so a log-on that completed despite a late Cancel is still
    // accepted. A cancelled one does not count as a failed attempt.
    if (FCancelled || TClientConnection::Instance().Abandoned())
    {
        done(QDialog::Rejected);
        return;
    }
    // Counts failures in a row for the same login. Failing as "alice", "alice", "bob" gives 1, 2,
    // 1, so changing the name starts the count again.
    if (login == FLastFailedLogin)
        ++FFailedAttempts;
    else
        FFailedAttempts = 1;
    FLastFailedLogin = login;
    // At the limit this message replaces the one from the log-on, and the dialog ends.
    if (FFailedAttempts >= MaxAttempts)
    {
        ShowError(TLoginDlgTexts::tr("Sorry, you exceeded number of attempts to login"));
        done(QDialog::Rejected);
        return;
    }
    // An empty message means there is nothing to show, but the focus still moves to the field in
    // question.
    if (!message.isEmpty())
        ShowError(message);
    FocusField(field);
}

void TLoginDlg::bHelpClick()
{
    // The help file opens in the system's viewer, which knows no contexts;
    // without the file there is nothing to show.
    const QString helpFile = GetHelpFileName();
    if (QFileInfo::exists(helpFile))
        QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile));
}

void TLoginDlg::cbLanguageChange(int index)
{
    // Ignores calls made while the list is being rebuilt, and the index -1 that an emptied combo
    // box reports.
    if (FRebuildingLanguages || index < 0)
        return;
    TDictionaryHolder* holder = DictionaryHolder();
    if (holder == nullptr)
        return;
    const int language = cbLanguage->itemData(index).toInt();
    // A failed change is shown but does not end the method. The steps below then put the list back
    // to the language that is really in use.
    try
    {
        holder->ChangeLanguage(language);
    }
    catch (const std::exception& error)
    {
        ShowError(QString::fromUtf8(error.what()));
    }
    FRebuildingLanguages = true;
    {
        const QSignalBlocker blocker(cbLanguage);
        FillLanguages();
        // Looks up the dictionary's current language, not the requested one, because the two
        // differ after a failure.
        const int item = cbLanguage->findData(holder->Dictionary().CurrentLanguage());
        if (item >= 0)
            cbLanguage->setCurrentIndex(item);
    }
    FRebuildingLanguages = false;
    // The texts have to be replaced first, since Layout takes the label widths from them.
    Translate();
    Layout();
}
