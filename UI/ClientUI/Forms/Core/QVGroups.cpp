#include "QVGroups.h"

#include "AppNotifications.h"
#include "ClientConnect.h"

#include "IPC_ClientLists.h"

const TQVGroupSystem* TQVGroups::FindSystem(int32_t number) const
{
    for (const TQVGroupSystem& system : FSystems)
        if (system.Number == number)
            return &system;
    return nullptr;
}

QString TQVGroups::SystemName(int32_t number) const
{
    const TQVGroupSystem* system = FindSystem(number);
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
    QVector<TQVGroupSystem> systems;
    for (ESL_UINT32 index = 0; index < list.items.count; ++index)
        systems.push_back({list.items.items[index].id, QString::fromUtf8(list.items.items[index].name)});
    bool changed = list.my_id != FOwnNumber || systems.size() != FSystems.size();
    for (int index = 0; !changed && index < systems.size(); ++index)
        changed = systems[index].Number != FSystems[index].Number || systems[index].Name != FSystems[index].Name;
    FOwnNumber = list.my_id;
    FSystems = std::move(systems);
    if (changed)
        UI_Notification(KM_QV_GROUPS_CHANGED);
}
