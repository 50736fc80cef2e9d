#include "MessageDialogs.h"

#include "ClientLibrary.h"
#include "QVUserThemeIcons.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <memory>
#include <mutex>

namespace
{
std::mutex GRunnerMutex;
TMessageDialogRunner GRunner; // guarded by GRunnerMutex

struct TButtonMap
{
    TMsgDlgButtons Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

const TButtonMap Buttons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAll, QMessageBox::NoButton, mrAll}, // Qt has no such standard button
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

QString MessageDialogsCaption(TMsgDlgType kind)
{
    switch (kind)
    {
    case mtWarning:
        return QApplication::translate("MessageDialogs", "Warning");
    case mtError:
        return QApplication::translate("MessageDialogs", "Error");
    case mtInformation:
        return QApplication::translate("MessageDialogs", "Information");
    case mtConfirmation:
        return QApplication::translate("MessageDialogs", "Confirm");
    }
    return QString();
}

QMessageBox::Icon Icon(TMsgDlgType kind)
{
    switch (kind)
    {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

int RunQtDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    // On the heap and watched: the active window it is parented to (a
    // popup that times out, say) may go while the box is open, taking the
    // box with it.
    QPointer<QMessageBox> guarded =
        new QMessageBox(Icon(kind), MessageDialogsCaption(kind), text, QMessageBox::NoButton, QApplication::activeWindow());
    QMessageBox& box = *guarded;
    // The texts name files, users and what the PBX answered: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageDialog"));
    // The desktop's picture of the kind, as the system's own dialogs show it.
    const QIcon themed = ThemedPictureIcon(TPictureGroup::MessageBox, kind);
    if (!themed.isNull())
    {
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        box.setIconPixmap(themed.pixmap(QSize(side, side), box.devicePixelRatio()));
    }
    // No border icons: the dialog is left through its buttons only.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QAbstractButton* escape = nullptr;
    for (const TButtonMap& map : Buttons)
        if ((buttons & map.Button) != 0)
        {
            QAbstractButton* button =
                map.Standard != QMessageBox::NoButton
                    ? box.addButton(map.Standard)
                    : box.addButton(QApplication::translate("MessageDialogs", "&All"), QMessageBox::AcceptRole);
            button->setProperty("ModalResult", map.Result);
            if (map.Button == mbCancel || (map.Button == mbNo && escape == nullptr) ||
                (map.Button == mbOK && escape == nullptr))
                escape = button;
        }
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok)->setProperty("ModalResult", mrOk);
    if (escape != nullptr)
        box.setEscapeButton(escape);
    box.exec();
    if (guarded.isNull())
        return mrCancel;
    const std::unique_ptr<QMessageBox> done(guarded.data());
    QAbstractButton* clicked = done->clickedButton();
    if (clicked == nullptr)
        return mrCancel;
    return clicked->property("ModalResult").toInt();
}

// Restores the override cursor on every way out.
class TDefaultCursorScope final
{
public:
    TDefaultCursorScope() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~TDefaultCursorScope() { QApplication::restoreOverrideCursor(); }
    TDefaultCursorScope(const TDefaultCursorScope&) = delete;
    TDefaultCursorScope& operator=(const TDefaultCursorScope&) = delete;
};
} // namespace

int DCXModeDialogResult(TMsgDlgButtons buttons)
{
    if ((buttons & mbYes) != 0)
        return mrYes;
    if ((buttons & mbOK) != 0)
        return mrOk;
    if ((buttons & mbAll) != 0)
        return mrAll;
    if ((buttons & mbYesToAll) != 0)
        return mrYesToAll;
    return mrCancel;
}

int ShowMessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    int32_t companionValue = 0;
    if (ClientLibrary().CMN_Is_DCX_Mode(&companionValue))
        return DCXModeDialogResult(buttons);
    TMessageDialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(GRunnerMutex);
        runner = GRunner;
    }
    TDefaultCursorScope cursor;
    if (runner)
        return runner(text, kind, buttons);
    return RunQtDialog(text, kind, buttons);
}

int ShowInformation(const QString& text, bool withCancel)
{
    return ShowMessageDialog(text, mtInformation, withCancel ? (mbOK | mbCancel) : mbOK);
}

int ShowError(const QString& text)
{
    return ShowMessageDialog(text, mtError, mbOK);
}

int ShowWarning(const QString& text)
{
    return ShowMessageDialog(text, mtWarning, mbOK);
}

int AskWarningYesNo(const QString& text)
{
    return ShowMessageDialog(text, mtWarning, mbYes | mbNo);
}

int AskConfirmation(const QString& text, bool withCancel)
{
    return ShowMessageDialog(text, mtConfirmation, withCancel ? (mbYes | mbNo | mbCancel) : (mbYes | mbNo));
}

TMessageDialogRunner SetMessageDialogRunner(TMessageDialogRunner runner)
{
    std::lock_guard<std::mutex> lock(GRunnerMutex);
    TMessageDialogRunner previous = std::move(GRunner);
    GRunner = std::move(runner);
    return previous;
}
