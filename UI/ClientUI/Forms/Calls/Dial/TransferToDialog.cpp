/*
 * Asks for the target of a transfer and carries it out once the dialog has closed. The call
 * button, both links and the keypad's "/" all end in Accept, which either refuses and keeps the
 * form open or stores the action and closes it. RunTransferDialog copies the result out of the
 * form and records the address in the history; RunTransfer then looks the session up again before
 * it sends anything, since the call can end during the modal run.
 */
#include "TransferToDialog.h"

#include "DialCenter.h"
#include "DialDialog.h"
#include "SessionBase.h"
#include "SessionList.h"

#include "HyperStaticText.h"
#include "MRUList.h"
#include "MessageDialogs.h"
#include "QVEntity.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TTransferToDialog::TTransferToDialog(const QString& caption, const QString& initialAddress, int mode,
                                     QWidget* owner)
    : TPartyAddressForm(caption, initialAddress, owner), FMode(mode)
{
    setObjectName(QStringLiteral("TransferToDialog"));
    InitGenericClientWindowBehaviour(FBehaviour, this);
    LabelTransfer = new THyperStaticText(tr("Press \"Enter\" to transfer"), FExtraRow);
    LabelTransfer->setObjectName(QStringLiteral("LabelTransfer"));
    LabelTransferToVM = new THyperStaticText(tr("Press \"/\" to transfer to voice mail"), FExtraRow);
    LabelTransferToVM->setObjectName(QStringLiteral("LabelTransferToVM"));
    auto* row = new QHBoxLayout(FExtraRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(LabelTransfer);
    row->addStretch(1);
    row->addWidget(LabelTransferToVM);
    FExtraRow->show();
    LabelTransfer->OnClick = [this](QObject*) {
        if (LabelTransfer->isEnabled())
            Accept(1);
    };
    LabelTransferToVM->OnClick = [this](QObject*) {
        if (LabelTransferToVM->isEnabled())
            Accept(2);
    };
    // Removes the base form's handling of the click. Left connected, it would run beside Accept,
    // which must be the one to decide whether the dialog closes.
    bCall->disconnect(this);
    connect(bCall, &QPushButton::clicked, this, [this] { Accept(FMode); });
    // The base constructor can't reach this class's override, so the new links get their first
    // state here.
    UpdateControls();
}

void TTransferToDialog::UpdateControls()
{
    TPartyAddressForm::UpdateControls();
    // Before the constructor has made the links, only the base form's controls can be updated.
    if (LabelTransfer == nullptr)
        return;
    LabelTransfer->setEnabled(bCall->isEnabled());
    LabelTransferToVM->setEnabled(bCall->isEnabled());
    LabelTransfer->setVisible(FMode == 1);
}

bool TTransferToDialog::PartyRefusesVoiceMail() const
{
    // Without an identified party nothing is refused: a number unknown to the directory can still
    // be sent to voice mail.
    return HasParty() && !CanReceiveVoiceMail(Party());
}

QString TTransferToDialog::PartyText(const QString& name) const
{
    return FMode == 2 && PartyRefusesVoiceMail() ? FormatDialogText(tr("%1 (no voicemail)"), name) : name;
}

void TTransferToDialog::Accept(int action)
{
    // The keypad's "/" comes here without passing a disabled button or link, so the empty address
    // has to be caught here as well.
    if (Address().isEmpty())
        return;
    if (action == 2 && PartyRefusesVoiceMail())
    {
        ShowInformationFmt(tr("An Administrator has blocked user %1 ability to use the voicemail."),
                           EntityDisplayName(Party()));
        return;
    }
    // Stored before closing, because the caller reads it after the modal run; a cancelled dialog
    // leaves it at 0.
    FAction = action;
    accept();
}

bool TTransferToDialog::KeypadSlash()
{
    // Swallowed either way: refused, the dialog stays open without a "/"
    // in the box; accepted, it closes.
    Accept(2);
    return true;
}

bool TTransferToDialog::OnDecimalKey()
{
    cbAddress->setEditText(QString());
    return true;
}

bool RunTransferDialog(const QString& caption, const QPoint& screenPoint, const QString& initialAddress, int mode,
                       int& action, QString& address)
{
    TTransferToDialog form(caption, initialAddress, mode, nullptr);
    form.PlaceAt(screenPoint);
    if (RunPartyDialog(form) != QDialog::Accepted)
        return false;
    // Copied while the form still exists. On cancel, address and action keep the caller's values
    // and the history stays as it was.
    address = form.Address();
    action = form.Action();
    TDialCenter::Instance().DialHistory().Add(address);
    return true;
}

namespace
{
void RunTransfer(const QString& caption, int mode, ISession* session, const QPoint& screenPoint,
                 const QString& initialAddress)
{
    int action = 0;
    QString address;
    if (!RunTransferDialog(caption, screenPoint, initialAddress, mode, action, address))
        return;
    // The session may have ended while the dialog was open.
    TSessionList* sessions = DialCenterEnvironment().Sessions();
    TSession* own = sessions != nullptr ? sessions->ValidSession(session) : nullptr;
    if (own == nullptr)
        return;
    // Decided by the action, not by the mode: "/" in the transfer dialog gives action 2 although
    // it was opened with mode 1.
    if (action == 1)
        TDialCenter::Instance().BlindTransfer(*own, address);
    else
        sessions->TransferToVoiceMail(*own, address, QString());
}
} // namespace

void ShowTransferDialog(ISession* session, const QPoint& screenPoint, const QString& initialAddress)
{
    RunTransfer(TTransferToDialog::tr("Transfer"), 1, session, screenPoint, initialAddress);
}

void ShowSendToVoiceMailDialog(ISession* session, const QPoint& screenPoint, const QString& initialAddress)
{
    RunTransfer(TTransferToDialog::tr("To Voice Mail"), 2, session, screenPoint, initialAddress);
}
