#include "QVGroups.h"

#include "AppNotifications.h"
#include "ClientConnect.h"

#include "IPC_ClientLists.h"

const TQVSystem* TQVGroups::FindSystem(int32_t number) const
{
    for (const TQVSystem& system : FSystems)
        if (system.Number == number)
            return &system;
    return nullptr;
}

QString TQVGroups::SystemName(int32_t number) const
{
    const TQVSystem* system = FindSystem(number);
    return system != nullptr ? system->Name : QString();
}

bool TQVGroups::IsLocalSystem(int32_t number) const
{
    return number == FOwnNumber || FOwnNumber == 0 || number == 0;
}

TStepResult TQVGroups::AfterSuccessLogin()
{
    t_QVGroups_list list{};
    const bool done = TClientConnection::Instance().GetQVGroupsList(list);
    if (!done)
    {
        t_QVGroups_list_Free(&list);
        list = t_QVGroups_list{};
    }
    try
    {
        ApplyList(list);
    }
    catch (...)
    {
        t_QVGroups_list_Free(&list);
        throw;
    }
    t_QVGroups_list_Free(&list);
    return BoolToStepResult(done);
}

void TQVGroups::ApplyList(const t_QVGroups_list& list)
{
    const int32_t oldOwnNumber = FOwnNumber;
    FOwnNumber = list.my_id;
    // Compared by system number: the same systems in another order are no
    // change.
    bool differs = static_cast<int>(list.items.count) != FSystems.size();
    for (ESL_UINT32 index = 0; !differs && index < list.items.count; ++index)
    {
        const TQVSystem* stored = FindSystem(list.items.items[index].id);
        const char* name = list.items.items[index].name;
        differs = stored == nullptr || stored->Name != QString::fromUtf8(name != nullptr ? name : "");
    }
    if (differs)
    {
        QVector<TQVSystem> systems;
        for (ESL_UINT32 index = 0; index < list.items.count; ++index)
        {
            const char* name = list.items.items[index].name;
            systems.push_back({list.items.items[index].id, QString::fromUtf8(name != nullptr ? name : "")});
        }
        FSystems = std::move(systems);
    }
    if (differs || oldOwnNumber != FOwnNumber)
        UI_Notification(KM_QV_GROUPS_CHANGED);
}
