/*
 * Asks the user for an address in a modal dialog and hands it to the dial centre as a chat, a call
 * or a message. ShowDialDialog picks the caption, RunDialDialog builds and places the form, and
 * RunPartyDialog shows it with exec() or passes it to an installed runner.
 */
#include "DialDialog.h"

#include "DialCenter.h"

#include "AssertionFailed.h"

#include <QApplication>

namespace
{
TDialogRunner& Runner()
{
    // Made at first use, so a runner can be installed whatever the order in which other statics
    // are initialised.
    static TDialogRunner runner;
    return runner;
}
} // namespace

TDialogRunner SetPartyDialogRunner(TDialogRunner runner)
{
    TDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}

int RunPartyDialog(TPartyAddressForm& form)
{
    if (Runner())
        return Runner()(form);
    return form.exec();
}

TDialDialog::TDialDialog(const QString& caption, const QString& initialAddress, QWidget* owner)
    : TPartyAddressForm(caption, initialAddress, owner)
{
    setObjectName(QStringLiteral("DialDialog"));
    InitGenericClientWindowBehaviour(FBehaviour, this);
}

bool RunDialDialog(const QString& caption, const QPoint& screenPoint, QString& address,
                   const QString& initialAddress)
{
    TDialDialog form(caption, initialAddress, nullptr);
    form.PlaceAt(screenPoint);
    if (RunPartyDialog(form) != QDialog::Accepted)
        return false;
    // Written only on acceptance; after a cancel the caller's string is unchanged.
    address = form.Address();
    return true;
}

bool ShowDialDialog(int kind, const QPoint& screenPoint, const QString& initialAddress)
{
    QString caption;
    switch (kind)
    {
    case 0: caption = TDialDialog::tr("Chat"); break;
    case 1: caption = TDialDialog::tr("Call"); break;
    case 2: caption = TDialDialog::tr("Message"); break;
    default: RaiseAssertionFailed("DialDialog", __LINE__);
    }
    QString address;
    if (!RunDialDialog(caption, screenPoint, address, initialAddress))
        return false;
    TDialCenter& centre = TDialCenter::Instance();
    // An unknown kind has already ended in the assertion failure above, so default here stands for
    // 2.
    switch (kind)
    {
    case 0: return centre.StartChat(address);
    case 1: return centre.CallAddress(address);
    default: return centre.SendIMToAddress(address);
    }
}
