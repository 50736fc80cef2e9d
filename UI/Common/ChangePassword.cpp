#include "ChangePassword.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ConnectionPrompts.h"

#include <QCoreApplication>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace
{
// The texts this module translates, in one context of the translation files.
struct TChangePasswordTexts
{
    Q_DECLARE_TR_FUNCTIONS(ChangePassword)
};

std::bitset<256> LettersAndDigits()
{
    std::bitset<256> allowed;
    for (int c = '0'; c <= '9'; ++c)
        allowed.set(static_cast<size_t>(c));
    for (int c = 'A'; c <= 'Z'; ++c)
        allowed.set(static_cast<size_t>(c));
    for (int c = 'a'; c <= 'z'; ++c)
        allowed.set(static_cast<size_t>(c));
    return allowed;
}

QString ParameterChar(int32_t parameter)
{
    return QString(QChar::fromLatin1(static_cast<char>(parameter & 0xFF)));
}
} // namespace

// ---- rules -----------------------------------------------------------------------------

TDefaultCheckPasswordRules::TDefaultCheckPasswordRules(const std::bitset<256>& allowed, const QString& description,
                                                       int minimum, int maximum)
    : FAllowed(allowed), FDescription(description), FMinLength(minimum), FMaxLength(maximum)
{
}

bool TDefaultCheckPasswordRules::IsAllowedChar(const QString& text) const
{
    if (text.size() != 1)
        return false;
    const char16_t c = text.at(0).unicode();
    return c < 256 && FAllowed.test(c);
}

QString TDefaultCheckPasswordRules::LocalError(const QString& newPassword, const QString& confirmation,
                                               int& fieldToClear) const
{
    fieldToClear = cpfNew;
    if (newPassword.size() < MinLength())
        return TChangePasswordTexts::tr("The password should contain at least %1 symbols").arg(MinLength());
    for (QChar c : newPassword)
        if (!IsAllowedChar(QString(c)))
            return TChangePasswordTexts::tr("The password you typed contains invalid characters. Only allowed characters are %1")
                .arg(AllowedCharsText());
    if (newPassword != confirmation)
        return TChangePasswordTexts::tr("The passwords you typed do not match. Type the new password in both text boxes.");
    fieldToClear = cpfNone;
    return QString();
}

bool TDefaultCheckPasswordRules::Check(const QString&, const QString& newPassword, const QString& confirmation,
                                       bool& closeWithOk, int& fieldToClear)
{
    closeWithOk = true;
    const QString error = LocalError(newPassword, confirmation, fieldToClear);
    if (error.isEmpty())
        return true;
    ConnectionPrompt::Show(error, ConnectionPrompt::Error, ConnectionPrompt::OK);
    return false;
}

TQVORCheckPasswordRules::TQVORCheckPasswordRules()
    : TDefaultCheckPasswordRules(LettersAndDigits(), TChangePasswordTexts::tr("letters and digits"), 0,
                                 TClientConnection::PasswordWidth)
{
}

bool TQVORCheckPasswordRules::Check(const QString& current, const QString& newPassword, const QString& confirmation,
                                    bool& closeWithOk, int& fieldToClear)
{
    closeWithOk = true;
    const QString localError = LocalError(newPassword, confirmation, fieldToClear);
    if (!localError.isEmpty())
    {
        if (ConnectionPrompt::Show(localError, ConnectionPrompt::Error, ConnectionPrompt::OK) == ConnectionPrompt::mrOk)
            return false;
        closeWithOk = false;
        return true;
    }

    auto error = [&](const QString& text, int field) {
        fieldToClear = field;
        ConnectionPrompt::Show(text, ConnectionPrompt::Error, ConnectionPrompt::OK);
        return false;
    };
    int32_t code = 0;
    int32_t parameter = 0;
    if (!TClientConnection::Instance().ChangePassword(current, newPassword, code, parameter))
        return error(TChangePasswordTexts::tr("Unable to connect to the QV system"), cpfNone);
    switch (code)
    {
    case 0:
        fieldToClear = cpfNone;
        ConnectionPrompt::Show(TChangePasswordTexts::tr("password has been successfully changed."), ConnectionPrompt::Information,
                               ConnectionPrompt::OK);
        closeWithOk = false;
        return true;
    case -3: return error(TChangePasswordTexts::tr("The current password you entered is not correct. Please try again"), cpfCurrent);
    case -4:
        return error(
            TChangePasswordTexts::tr("The password you entered contains invalid characters %1.").arg(ParameterChar(parameter)),
            cpfNew);
    case -5:
        return error(TChangePasswordTexts::tr("Your password is too short. Your password must be at least %1 symbols in length")
                         .arg(parameter),
                     cpfNew);
    case -6:
        return error(TChangePasswordTexts::tr("Your password is too long. Your password must be less than %1 symbols in length")
                         .arg(parameter),
                     cpfNew);
    case -7:
        return error(
            TChangePasswordTexts::tr("The new password you entered does not differ from your current password. Please choose "
                       "another password."),
            cpfNew);
    case -8:
        return error(TChangePasswordTexts::tr("The new password you entered matches your extension. Please choose another password."),
                     cpfNew);
    case -9:
        return error(
            TChangePasswordTexts::tr("The password you entered contains duplicated digits \"%1\".").arg(ParameterChar(parameter)),
            cpfNew);
    case -10:
        return error(TChangePasswordTexts::tr("Your password contains symbol \"%1\". Your password must contain digits only.")
                         .arg(ParameterChar(parameter)),
                     cpfNew);
    default: return error(TChangePasswordTexts::tr("Unable to connect to the QV system"), cpfNone);
    }
}

// ---- dialog --------------------------------------------------------------------------------

TChangePasswordDlg::TChangePasswordDlg(QWidget* owner, ICheckPasswordRules* rules) : QDialog(owner), FRules(rules)
{
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    setWindowTitle(tr("Change password"));

    auto* keys = new QLabel(this);
    keys->setObjectName(QStringLiteral("KeysImage"));
    keys->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    auto makeEdit = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    ePassword = makeEdit("ePassword");
    eNewPassword = makeEdit("eNewPassword");
    eConfirmNewPassword = makeEdit("eConfirmNewPassword");
    bOK = new QPushButton(tr("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bOK->setEnabled(false);
    bCancel = new QPushButton(tr("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Current password"), this), 0, 0);
    grid->addWidget(ePassword, 0, 1);
    grid->addWidget(new QLabel(tr("New password"), this), 1, 0);
    grid->addWidget(eNewPassword, 1, 1);
    grid->addWidget(new QLabel(tr("Confirm new password"), this), 2, 0);
    grid->addWidget(eConfirmNewPassword, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    auto* top = new QGridLayout(this);
    top->addWidget(keys, 0, 0, Qt::AlignTop);
    top->addLayout(grid, 0, 1);
    top->addLayout(buttons, 1, 0, 1, 2);

    connect(bOK, &QPushButton::clicked, this, &TChangePasswordDlg::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(eNewPassword, &QLineEdit::textChanged, this, &TChangePasswordDlg::eNewPasswordChange);
    eNewPassword->installEventFilter(this);
    eConfirmNewPassword->installEventFilter(this);
    FormCreate();
}

void TChangePasswordDlg::FormCreate()
{
    QV_ASSERT(FRules != nullptr, "ChangePassword");
    eNewPassword->setMaxLength(FRules->MaxLength());
    eConfirmNewPassword->setMaxLength(FRules->MaxLength());
    // The change request carries the current password in that width too:
    // anything longer could never match.
    ePassword->setMaxLength(TClientConnection::PasswordWidth);
}

void TChangePasswordDlg::eNewPasswordChange()
{
    bOK->setEnabled(!eNewPassword->text().isEmpty());
}

bool TChangePasswordDlg::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == eNewPassword || watched == eConfirmNewPassword) && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        const bool typed = !text.isEmpty() && text.at(0).isPrint();
        if (typed && key->key() != Qt::Key_Backspace && !(key->modifiers() & Qt::ControlModifier) &&
            !FRules->IsAllowedChar(text))
        {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TChangePasswordDlg::bOKClick()
{
    bool closeWithOk = false;
    int field = cpfNone;
    if (FRules->Check(ePassword->text(), eNewPassword->text(), eConfirmNewPassword->text(), closeWithOk, field))
    {
        done(closeWithOk ? Accepted : Rejected);
        return;
    }
    if (field == cpfCurrent)
    {
        ePassword->clear();
        ePassword->setFocus();
    }
    else if (field == cpfNew || field == cpfConfirm)
    {
        eNewPassword->clear();
        eConfirmNewPassword->clear();
        eNewPassword->setFocus();
    }
}

bool TChangePasswordDlg::Execute(QString& current, QString& newPassword)
{
    ePassword->setText(current);
    if (!current.isEmpty())
        eNewPassword->setFocus();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (exec() != Accepted)
        return false;
    current = ePassword->text();
    newPassword = eNewPassword->text();
    return true;
}

bool ChangePasswordFlow()
{
    TQVORCheckPasswordRules rules;
    TChangePasswordDlg dialog(nullptr, &rules);
    dialog.setWindowTitle(TChangePasswordTexts::tr("Change password: %1").arg(TClientConnection::Instance().LoginName()));
    QString current;
    QString newPassword;
    return dialog.Execute(current, newPassword);
}
