#include "CallLogEnvironment.h"

#include "AppNotifications.h"
#include "CallNotesList.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "NeighbourServices.h"
#include "ProgramStartup.h"
#include "QVUserResourcesLocal.h"
#include "UserPreferences.h"

#include "IPC_NotifyTypes.h"

#include <QDateTime>

namespace
{
class TProgramCallLogEnvironment final : public ICallLogEnvironment
{
public:
    bool Loaded() const override { return TClientState::Instance().Loaded(); }
    TLogLimits Limits() const override
    {
        const TLogPreferences& preferences = TClientState::Instance().UserPreferences().Log();
        return TLogLimits{preferences.Active, preferences.TimeActive, preferences.TimeValue, preferences.CountActive,
                          preferences.CountValue};
    }
    bool StartCdrNotification(const StartNotificationRequest& request) override
    {
        return TClientConnection::Instance().RequestCallLog(request);
    }
    bool StopCdrNotification() override { return TClientConnection::Instance().ResetCallLog(); }
    TDateTime ServerTime() override { return TClientConnection::Instance().GetServerTime(); }
    TDateTime Now() const override { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
    TDateTime TimeOf(int32_t seconds) const override { return TimeTToDateTime(seconds); }
    QString EntityDisplayName(const TQVEntity& entity) const override { return ::EntityDisplayName(entity); }
    QString ResolveNumberToName(const QString& number) const override
    {
        return AddressBookServices().ResolveNumberToName(number);
    }
    bool ReloadCallNotes(TCallNotesList& notes) override { return notes.Reload(); }
    void Notify(uint32_t id) override { UI_Notification(id); }
};

ICallLogEnvironment* Installed = nullptr;
} // namespace

ICallLogEnvironment& CallLogEnvironment()
{
    static TProgramCallLogEnvironment program;
    return Installed != nullptr ? *Installed : program;
}

ICallLogEnvironment* SetCallLogEnvironment(ICallLogEnvironment* environment)
{
    ICallLogEnvironment* previous = Installed;
    Installed = environment;
    return previous;
}
