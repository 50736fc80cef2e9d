#pragma once

// The password change: rule objects that check length, characters and the
// confirmation locally (the product's rules then send the change to the
// PBX and explain each refusal) and the dialog TChangePasswordDlg.
// User-interface thread only.

#include <QDialog>
#include <QString>

#include <bitset>

class QLabel;
class QLineEdit;
class QPushButton;

// Field codes of Check.
constexpr int cpfNone = 0;
constexpr int cpfCurrent = 1;
constexpr int cpfNew = 2;
constexpr int cpfConfirm = 3;

class ICheckPasswordRules
{
public:
    virtual ~ICheckPasswordRules() = default;
    virtual int MaxLength() const = 0;
    virtual int MinLength() const = 0;
    virtual QString AllowedCharsText() const = 0;
    virtual bool IsAllowedChar(const QString& text) const = 0;
    // True when the dialog may close; closeWithOk false closes it as cancelled.
    virtual bool Check(const QString& current, const QString& newPassword, const QString& confirmation,
                       bool& closeWithOk, int& fieldToClear) = 0;
};

class TDefaultCheckPasswordRules : public ICheckPasswordRules
{
public:
    TDefaultCheckPasswordRules(const std::bitset<256>& allowed, const QString& description, int minimum,
                               int maximum);

    int MaxLength() const override { return FMaxLength; }
    int MinLength() const override { return FMinLength; }
    QString AllowedCharsText() const override { return FDescription; }
    // Exactly one character whose byte is in the allowed set.
    bool IsAllowedChar(const QString& text) const override;
    bool Check(const QString& current, const QString& newPassword, const QString& confirmation,
               bool& closeWithOk, int& fieldToClear) override;

protected:
    // The first failing local check: its message and field; empty when all pass.
    QString LocalError(const QString& newPassword, const QString& confirmation, int& fieldToClear) const;

private:
    std::bitset<256> FAllowed;
    QString FDescription;
    int FMinLength;
    int FMaxLength;
};

// The product's rules: letters and digits, no minimum. The maximum is 47,
// the width the change request carries, so what the user typed is what the
// PBX stores.
class TQVORCheckPasswordRules final : public TDefaultCheckPasswordRules
{
public:
    TQVORCheckPasswordRules();
    bool Check(const QString& current, const QString& newPassword, const QString& confirmation,
               bool& closeWithOk, int& fieldToClear) override;
};

class TChangePasswordDlg final : public QDialog
{
    Q_OBJECT

public:
    // Keeps the rules (not owned; they must outlive the dialog).
    TChangePasswordDlg(QWidget* owner, ICheckPasswordRules* rules);

    // Shows the dialog modally with the current password filled in; when it
    // ended with OK, returns true and both passwords.
    bool Execute(QString& current, QString& newPassword);

    QLineEdit* ePassword = nullptr;
    QLineEdit* eNewPassword = nullptr;
    QLineEdit* eConfirmNewPassword = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

public slots:
    void bOKClick();
    void eNewPasswordChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();

    ICheckPasswordRules* FRules;
};

// Runs the dialog for the logged-on user with an empty current password;
// true when it ended with OK (a successful change ends it as cancelled).
bool ChangePasswordFlow();
