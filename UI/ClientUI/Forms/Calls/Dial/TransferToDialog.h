#pragma once

// The small modal window in which the user gives the address a voice call
// is transferred to, blindly or to that party's voice mail. Mode and
// action: 1 transfer, 2 to voice mail. User-interface thread only.

#include "PartyAddressForm.h"

class ISession;

class TTransferToDialog final : public TPartyAddressForm
{
    Q_OBJECT

public:
    TTransferToDialog(const QString& caption, const QString& initialAddress, int mode, QWidget* owner);

    int Action() const { return FAction; }
    // Accepts with the action unless the party cannot receive voice mail
    // (then the information message, and the dialog stays open).
    void Accept(int action);

protected:
    void UpdateControls() override;
    QString PartyText(const QString& name) const override;
    bool KeypadSlash() override;
    bool OnDecimalKey() override;

private:
    bool PartyRefusesVoiceMail() const;

    int FMode;
    int FAction = 0;
    THyperStaticText* LabelTransfer = nullptr;
    THyperStaticText* LabelTransferToVM = nullptr;
};

// Caption "Transfer", mode 1; caption "To Voice Mail", mode 2. An accepted
// address of a session the list still holds is a blind transfer through
// the dial centre (action 1) or a transfer to that mailbox (action 2).
void ShowTransferDialog(ISession* session, const QPoint& screenPoint, const QString& initialAddress);
void ShowSendToVoiceMailDialog(ISession* session, const QPoint& screenPoint, const QString& initialAddress);
// True with the action and the address when accepted; the address then
// leads the dial history.
bool RunTransferDialog(const QString& caption, const QPoint& screenPoint, const QString& initialAddress, int mode,
                       int& action, QString& address);
