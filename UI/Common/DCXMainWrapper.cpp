#include "DCXMainWrapper.h"

#include "AddressBook.h"
#include "ClientState.h"
#include "DCXResident.h"
#include "INeighbourCalls.h"
#include "QVEntity.h"
#include "QVTypes.h"
#include "SessionCmd.h"
#include "SessionListFrame.h"
#include "UserMain.h"
#include "UserMode.h"

#include "IPC_ClientTypes.h"

#include <QAction>

namespace DCXMainWrapperLocal
{
// The buddy entry at the index text; null for no number or out of range.
// Under the address-book lock.
const TAddressBookEntry* BuddyAt(const QString& indexText)
{
    bool number = false;
    const int index = indexText.toInt(&number);
    TBuddyBook* book = BuddyBook();
    if (!number || book == nullptr || index < 0 || index >= book->GetEntryCount())
        return nullptr;
    return book->GetEntry(index);
}
} // namespace DCXMainWrapperLocal

const QStringList& DCXSessionCommandNames()
{
    static const QStringList names = {QStringLiteral("Reject"),
                                      QStringLiteral("Answer"),
                                      QStringLiteral("Disc"),
                                      QStringLiteral("FarEndDisc"),
                                      QStringLiteral("Chat"),
                                      QStringLiteral("Hold"),
                                      QStringLiteral("Retrieve"),
                                      QStringLiteral("Transfer"),
                                      QStringLiteral("TransferToActive"),
                                      QStringLiteral("Park"),
                                      QStringLiteral("SendToVM"),
                                      QStringLiteral("SendToUserVM"),
                                      QStringLiteral("RetrieveFromVM"),
                                      QStringLiteral("TakeNotes"),
                                      QStringLiteral("Encryption")};
    return names;
}

TUserMainForm* TDCXMainWrapper::MainForm() const
{
    return qobject_cast<TUserMainForm*>(Form());
}

QAction* TDCXMainWrapper::MainAction(const char* name) const
{
    TUserMainForm* form = MainForm();
    return form != nullptr ? form->Action(QString::fromLatin1(name)) : FormAction(name);
}

bool TDCXMainWrapper::RunMainAction(const char* name) const
{
    QAction* action = MainAction(name);
    if (action == nullptr || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

int32_t TDCXMainWrapper::ExecuteCommand()
{
    const QString command = CommandName();
    const QString parameter = Parameter();
    if (command == QLatin1String("AddressBook"))
    {
        RunMainAction("actViewAddressBook");
        return WindowOfVisibleForm(QStringLiteral("TAddressBookDlg"));
    }
    if (command == QLatin1String("DialVoice"))
        return ExecuteWithModalWaiter(MainAction("actVoiceCall"), QStringLiteral("TDialDialog"));
    if (command == QLatin1String("Bind"))
    {
        RunMainAction("actBind");
        return WindowOfVisibleForm(QStringLiteral("TBindWizardForm"));
    }
    if (command == QLatin1String("CancelBind"))
    {
        RunMainAction("actCancelBind");
        return CallsServices().BoundState().IsBound() ? -1 : 0;
    }
    if (command == QLatin1String("SessionCmd"))
        return SessionCommand(parameter);
    if (command == QLatin1String("VoiceMail"))
    {
        RunMainAction("actViewVoiceMail");
        return WindowOfVisibleForm(QStringLiteral("TVM_BoxViewForm"));
    }
    if (command == QLatin1String("BlindTransfer"))
        return ExecuteWithModalWaiter(MainAction("actTransfer"),
                                      QStringLiteral("TTransferToDialog"));
    if (command == QLatin1String("FindUserRole"))
        return WindowOfVisibleForm(QStringLiteral("TUserModeOnLogonForm"));
    if (command == QLatin1String("StartQVOR"))
        return StartProgramAgain(SplitDCXCommandLine(parameter)) ? 0 : 1;
    if (command == QLatin1String("SwitchToRole"))
        return SwitchToRole(parameter);
    if (command == QLatin1String("Exit"))
        return RunMainAction("actFileExit") ? 0 : -1;
    return TDCXFormWrapper::ExecuteCommand();
}

int32_t TDCXMainWrapper::SessionCommand(const QString& name) const
{
    const int index = DCXSessionCommandNames().indexOf(name);
    TUserMainForm* form = MainForm();
    if (index < 0 || form == nullptr)
        return -1;
    form->SessionFrames().ExecuteSelectedCommand(static_cast<TSessionCmd>(index));
    return 0;
}

int32_t TDCXMainWrapper::SwitchToRole(const QString& groupIdText) const
{
    const TGroupId group = StrToGroupId(groupIdText);
    TUserMode& mode = TClientState::Instance().UserMode();
    mode.SetActiveGroupId(group);
    return SameGroupId(mode.ActiveModeGroup(), group) ? 0 : -1;
}

QString TDCXMainWrapper::QueryCommand()
{
    const QString command = CommandName();
    if (command == QLatin1String("BuddyCount"))
    {
        const TAddressBookLockGuard lock;
        TBuddyBook* book = BuddyBook();
        return QString::number(book != nullptr ? book->GetEntryCount() : 0);
    }
    if (command == QLatin1String("Buddy"))
    {
        const TAddressBookLockGuard lock;
        const TAddressBookEntry* entry = DCXMainWrapperLocal::BuddyAt(Parameter());
        return entry != nullptr ? EntityIdToStr(entry->Entity()) : QString();
    }
    if (command == QLatin1String("BuddyPresence"))
    {
        TQVEntity entity;
        {
            const TAddressBookLockGuard lock;
            const TAddressBookEntry* entry = DCXMainWrapperLocal::BuddyAt(Parameter());
            if (entry == nullptr)
                return QString();
            entity = entry->Entity();
        }
        t_client_presence presence{};
        if (!GetEntityPresence(entity, presence))
            return QStringLiteral("4294967295");
        return QString::number(static_cast<int32_t>(presence.UserPresence));
    }
    if (command == QLatin1String("BindActive"))
        return CallsServices().BoundState().IsBoundDeviceActive() ? QStringLiteral("1")
                                                                  : QStringLiteral("0");
    return TDCXFormWrapper::QueryCommand();
}

void RegisterDCXMainWrapper()
{
    RegisterDCXFormWrapper(QStringLiteral("TUserMainForm"),
                           [](QWidget* form) { return std::make_unique<TDCXMainWrapper>(form); });
}
