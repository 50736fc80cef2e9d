#pragma once

// The small modal window in which the user types or picks the address to
// call, to chat with or to send an instant message to; the dial centre
// carries the request out. User-interface thread only.

#include "PartyAddressForm.h"

#include <functional>

class TDialDialog final : public TPartyAddressForm
{
    Q_OBJECT

public:
    TDialDialog(const QString& caption, const QString& initialAddress, QWidget* owner);

protected:
    bool ProposesNewestEntry() const override { return true; }
};

// Kinds 0 "Chat", 1 "Call", 2 "Message"; another kind is an assertion
// failure. The dial centre's result; false when the user cancelled.
bool ShowDialDialog(int kind, const QPoint& screenPoint, const QString& initialAddress);
// True with the address when the user accepted.
bool RunDialDialog(const QString& caption, const QPoint& screenPoint, QString& address,
                   const QString& initialAddress);
// Runs a dialog that was made, placed and is about to run modally (tests
// answer it); returns its modal result. Null restores exec().
using TDialogRunner = std::function<int(TPartyAddressForm& form)>;
TDialogRunner SetPartyDialogRunner(TDialogRunner runner);
int RunPartyDialog(TPartyAddressForm& form);
