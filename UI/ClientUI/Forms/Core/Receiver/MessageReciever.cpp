#include "MessageReciever.h"

#include "ClientLibrary.h"
#include "DCXResident.h"
#include "QVUserGlobals.h"

#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_DBResponse.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SpeedDial.h"
#include "IPC_UserData.h"
#include "IPC_UserProfiles.h"
#include "IPC_VMClient.h"
#include "QVUILibU.h"

namespace
{
template <class T, void (*Free)(T*)>
void FreeAs(void* record)
{
    Free(static_cast<T*>(record));
}

struct TFreeEntry
{
    uint32_t Message;
    TRecordFree Free;
};

const TFreeEntry FreeTable[] = {
    {DLLMSG_CLNT_COMMAND, &FreeAs<CLNT_Command, &CLNT_Command_Free_Clone>},
    {DLLMSG_CLNT_UI_NOTIFICATION,
     &FreeAs<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::CLNT_UI_Notification_Free_Clone>},
    {DLLMSG_CLNT_CMD_RESPONSE, &FreeAs<IPC_Client2UI::CLNT_CmdResponse, &IPC_Client2UI::CLNT_CmdResponse_Free_Clone>},
    {DLLMSG_ADDRESS_BOOK_UPDATE, &FreeAs<AddressBookUpdate, &AddressBookUpdate_Free_Clone>},
    {DLLMSG_VM_INIT_RESPONSE, &FreeAs<Vmclient_init_resp, &Vmclient_init_resp_Free_Clone>},
    {DLLMSG_PRESENCE_UPDATE, &FreeAs<t_presence_update_info_list, &t_presence_update_info_list_Free_Clone>},
    {DLLMSG_PARK_NOTIFICATION,
     &FreeAs<IPC_Client2UI::CLNT_UI_Park_Notification, &IPC_Client2UI::CLNT_UI_Park_Notification_Free_Clone>},
    {DLLMSG_ACD_GROUP_NOTIFICATION,
     &FreeAs<IPC_Client2UI::CLNT_UI_ACDGroup_Notification, &IPC_Client2UI::CLNT_UI_ACDGroup_Notification_Free_Clone>},
    {DLLMSG_BUDDY_OBSERVER_UPDATE, &FreeAs<BuddyObserverUpdate, &BuddyObserverUpdate_Free_Clone>},
    {DLLMSG_EMERGENCY_NOTIFY, &FreeAs<TURM_EmergencyNotifyInfoBody, &TURM_EmergencyNotifyInfoBody_Free_Clone>},
    {DLLMSG_IMS_MESSAGE, &FreeAs<IPC_IMS_Node::ims_msg_wrapper, &IPC_IMS_Node::ims_msg_wrapper_Free_Clone>},
    {DLLMSG_IMS_ACK, &FreeAs<IPC_IMS_Node::ims_msg_ack, &IPC_IMS_Node::ims_msg_ack_Free_Clone>},
    {DLLMSG_CDR_RECORDS, &FreeAs<IPC_CDR2Qvor_Client::CdrRecords, &IPC_CDR2Qvor_Client::CdrRecords_Free_Clone>},
    {DLLMSG_CLIENT_NOTIFY, &FreeAs<TClient_NotifyInfo, &TClient_NotifyInfo_Free_Clone>},
    {DLLMSG_SPEED_DIAL_UPDATE, &FreeAs<SpeedDialUpdate, &SpeedDialUpdate_Free_Clone>},
    {DLLMSG_QV_GROUPS_UPDATE, &FreeAs<t_QVGroups_list, &t_QVGroups_list_Free_Clone>},
    {DLLMSG_USER_PROFILE_UPDATE, &FreeAs<UserProfileUpdate, &UserProfileUpdate_Free_Clone>},
    {DLLMSG_CALL_NOTES_CHANGED, &FreeAs<CallNotesChanged, &CallNotesChanged_Free_Clone>},
    {DLLMSG_ADDRESS_BOOK_LIST_UPDATE, &FreeAs<AddressBookListUpdate, &AddressBookListUpdate_Free_Clone>},
};

// Frees the record when it goes out of scope, whichever way.
class TRecordGuard final
{
public:
    TRecordGuard(TRecordFree free, LPARAM record) : FFree(free), FRecord(record) {}
    ~TRecordGuard()
    {
        if (FFree != nullptr && FRecord != 0)
            FFree(reinterpret_cast<void*>(FRecord));
    }
    TRecordGuard(const TRecordGuard&) = delete;
    TRecordGuard& operator=(const TRecordGuard&) = delete;

private:
    TRecordFree FFree;
    LPARAM FRecord;
};

std::unique_ptr<TQVORInstanceIdentificationWindowClass> GIdentificationWindow;
std::unique_ptr<TDLLMessageReceiver> GReceiver;
} // namespace

TRecordFree DLLMessageRecordFree(uint32_t message)
{
    for (const TFreeEntry& entry : FreeTable)
        if (entry.Message == message)
            return entry.Free;
    return nullptr;
}

// ---- identification window ---------------------------------------------------------

const char* const IDENTIFICATION_WINDOW_CLASS = "TQVORInstanceIdentificationWindowClass";
const char* const IDENTIFICATION_WINDOW_CAPTION = "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}";

TQVORInstanceIdentificationWindowClass::TQVORInstanceIdentificationWindowClass()
    : FHost(TQtWindowHost::TOptions{IDENTIFICATION_WINDOW_CLASS, IDENTIFICATION_WINDOW_CAPTION, nullptr, nullptr})
{
    FHost.SetHandler([this](TMessage& message) -> LRESULT {
        if (message.Msg == DLLMSG_CLOSE_INSTANCE)
            CloseInstance(message);
        return 0;
    });
}

void TQVORInstanceIdentificationWindowClass::CloseInstance(const TMessage& message)
{
    if (FHandled)
        return;
    FHandled = true;
    // Served also while the user-interface thread waits for a load.
    RequestProgramEnd();
    if (HWND main = MainWindowHandle())
        PostMessageA(main, message.Msg, message.WParam, message.LParam);
    else
        TerminateApplication();
}

// ---- receiver window ------------------------------------------------------------------

TDLLMessageReceiver::TDLLMessageReceiver(TRecordFreeLookup freeLookup) : FFreeLookup(freeLookup) {}

void TDLLMessageReceiver::RegisterReceiver(HWND parent)
{
    if (!FHost)
    {
        FHost = std::make_unique<TQtWindowHost>(TQtWindowHost::TOptions{"TDLLMessageReceiver", "", parent, nullptr});
        FHost->SetHandler([this](TMessage& message) -> LRESULT {
            Receive(message);
            return 0;
        });
        // Posts the window no longer takes still carry records.
        FHost->SetDiscard([this](const TMessage& message) { FreeRecord(message); });
    }
    ClientLibrary().UDLL_SetMessageReceiver(FHost->Handle());
}

void TDLLMessageReceiver::UnregisterReceiver()
{
    ClientLibrary().UDLL_SetMessageReceiver(nullptr);
}

void TDLLMessageReceiver::Receive(const TMessage& message)
{
    TRecordGuard guard(FFreeLookup(message.Msg), message.LParam);
    if (FHandler != nullptr)
        FHandler->HandleDLLMessage(message);
}

void TDLLMessageReceiver::FreeRecord(const TMessage& message)
{
    // A companion request carries no record of ours, but its sender waits.
    if (message.Msg == DLLMSG_DCX_REQUEST)
        CompleteDCXRequest(message.LParam);
    TRecordGuard guard(FFreeLookup(message.Msg), message.LParam);
}

// ---- the program's two windows --------------------------------------------------------

void CreateReceiverWindows()
{
    GIdentificationWindow = std::make_unique<TQVORInstanceIdentificationWindowClass>();
    GReceiver = std::make_unique<TDLLMessageReceiver>();
    ClientLibrary().UDLL_SetIdentityWindowParams(IDENTIFICATION_WINDOW_CLASS, IDENTIFICATION_WINDOW_CAPTION);
}

void FreeReceiverWindows()
{
    GReceiver.reset();
    GIdentificationWindow.reset();
}

TQVORInstanceIdentificationWindowClass* IdentificationWindow()
{
    return GIdentificationWindow.get();
}

TDLLMessageReceiver* MessageReceiver()
{
    return GReceiver.get();
}
