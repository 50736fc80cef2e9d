#pragma once

// The log-on dialog "QVOR User Login": login name and server address with
// their histories, the password with the remember check box, and the
// language selector when the dictionary offers more than one language.
// OK opens the connection and logs on (LoginProcedure.h); the dialog ends
// with OK only when logged on. Three failed attempts for one login name
// end it with Cancel. While the PBX has not answered, the dialog keeps
// painting, its status line says that it is connecting, and Cancel (or
// Esc) abandons the attempt and ends the dialog with Cancel at once; a
// late answer is logged out behind it (LibraryCallWaiter.h).
//
// Settings: QVUser.ini, sections "Login History" (MRU lists "name" and
// "url"), "RememberPassword" (value "Remember") and "Language"; the
// remembered password is a record in the secret store. Where the secret
// store is unavailable the remember choice is still kept, and a note under
// it says that the password itself cannot be remembered.
//
// User-interface thread. Made by ShowLoginDialog, which prefills it, runs
// it modally and saves its settings afterwards.

#include "LibraryCallWaiter.h"
#include "LoginProcedure.h"
#include "MRUList.h"

#include <QDialog>
#include <QElapsedTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class THistoryCombo;

class TLoginDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 6001;
    static constexpr int MaxHistoryItems = 500;
    static constexpr int MaxComboItems = 50;
    static constexpr int MaxAttempts = 3;

    // FormCreate: texts, histories, language list, layout, settings.
    explicit TLoginDlg(QWidget* parent = nullptr);
    ~TLoginDlg() override;

    // The given login name and server address, else the most recent ones;
    // the remembered password when it belongs to both (and the command
    // line gave none); focus on the password when a login name is present.
    void Prefill(const QString& loginName, const QString& serverAddress, bool commandLineHasPassword);
    // After the dialog closed, with any result: histories, remember flag,
    // language, and the remembered password written or deleted.
    void SaveSettings();

    // The field the dialog last asked to focus.
    TLoginField FocusedField() const { return FFocusedField; }
    bool RememberAvailable() const { return FRememberAvailable; }
    const TMRUList& LoginHistory() const { return FLoginHistory; }
    const TMRUList& ServerHistory() const { return FServerHistory; }

    THistoryCombo* cbLogin = nullptr;
    QLineEdit* ePassword = nullptr;
    QCheckBox* cbRememberPassword = nullptr;
    QLabel* lRememberUnavailable = nullptr; // shown without a secret service
    THistoryCombo* cbURL = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bHelp = nullptr;
    QWidget* LanguagePanel = nullptr;
    QComboBox* cbLanguage = nullptr;

    QLabel* lStatus = nullptr; // "Connecting to ..." during an attempt
    // Whether an attempt waits for the library now.
    bool InAttempt() const { return FInAttempt; }

public slots:
    void bOKClick();
    // During an attempt: abandons it (the dialog then ends with Cancel).
    void reject() override;
    void bHelpClick();
    void cbLanguageChange(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void BeginAttempt(const QString& server);
    void EndAttempt();
    void ShowAttemptStatus();
    void Translate();
    void FillLanguages();
    void Layout();
    void LoadSettings();
    void FocusField(TLoginField field);
    QString LoginText() const;
    QString ServerText() const;

    TMRUList FLoginHistory{-1};
    TMRUList FServerHistory{-1};
    QWidget* LoginPanel = nullptr;
    QWidget* PasswordPanel = nullptr;
    QWidget* URLPanel = nullptr;
    QWidget* ButtonsPanel = nullptr;
    QLabel* lLogin = nullptr;
    QLabel* lPassword = nullptr;
    QLabel* lURL = nullptr;
    TLoginField FFocusedField = lfLoginName;
    bool FRememberAvailable = false;
    bool FRebuildingLanguages = false;
    QString FLastFailedLogin;
    int FFailedAttempts = 0;
    TResponsiveCallWaiter FWaiter;
    ILibraryCallWaiter* FPreviousWaiter = nullptr;
    QTimer* FStatusTimer = nullptr;
    QElapsedTimer FAttemptClock;
    QString FAttemptServer;
    bool FInAttempt = false;
    bool FCancelled = false;
};
