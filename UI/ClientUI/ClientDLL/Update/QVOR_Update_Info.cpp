#include "QVOR_Update_Info.h"

#include <vector>

#include "Build_Stamp.h"
#include "ESL_Assert.h"
#include "ESL_Singleton.h"
#include "UILib_To_UI.h"
#include "UI_Link.h"
#include "Running_Instances.h"
#include "Update_Master.h"
#include "XRPC_Memory.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

namespace
{

UILib_To_UI* Resource_Provider()
{
    return ESL_Singleton<UI_Link>::instance()->resource_provider();
}

// Text kind 1-10 of the client program's resource provider; empty without one.
ESL_String Provider_Text(ESL_UINT32 kind)
{
    UILib_To_UI* provider = Resource_Provider();
    if (!provider)
        return ESL_String();
    char* text = nullptr;
    provider->text(&text, kind);
    ESL_String copy(text ? text : "");
    XRPC_MemFree(text);
    return copy;
}

} // namespace

const char* Client_Version_Text()
{
    return Build_Stamp::version();
}

bool Update_Info_Base::prepare(ESL_UINT8& flag)
{
    flag = 0;
    return true;
}

ESL_String Client_Update_Info_Base::installer_name() const
{
    return ESL_String("client_setup.exe");
}

ESL_String Client_Update_Info_Base::local_installer_name() const
{
    return ESL_String("QVUser_setup.exe");
}

namespace
{

// Every second of the waiting dialog: none left ends it with 1, otherwise
// the others are asked again.
int Waiting_Dialog_Tick(void*)
{
    const std::vector<HWND> instances = Running_Instances::find();
    if (instances.empty())
        return 1;
    Running_Instances::send_close_requests(instances);
    return 0;
}

int Show_Waiting_Dialog(const Client_Update_Info& info)
{
    const ESL_String caption = info.caption();
    const ESL_String button = Provider_Text(2);
    const ESL_String text = Provider_Text(4);
    QV_WAIT_DIALOG dialog{caption.c_str(), button.c_str(), text.c_str(), 1000, &Waiting_Dialog_Tick, nullptr};
    return QvWaitDialog(&dialog);
}

} // namespace

bool Client_Update_Info::prepare(ESL_UINT8& flag)
{
    flag = 0;
    // Closed on every way out.
    Update_Master master(version());
    if (!master.is_master())
        return false;
    for (int round = 0; round < 5; ++round)
    {
        const std::vector<HWND> instances = Running_Instances::find();
        if (instances.empty())
            return true;
        Running_Instances::send_close_requests(instances);
        Sleep(500);
    }
    const int ended = Show_Waiting_Dialog(*this);
    flag = 1;
    return ended != 2;
}

ESL_INT32 Client_Update_Info::ask(const char*, const char* text)
{
    UILib_To_UI* provider = Resource_Provider();
    return provider ? provider->question(text) : 2;
}

ESL_INT32 Client_Update_Info::show_error(const char* text)
{
    UILib_To_UI* provider = Resource_Provider();
    return provider ? provider->error_message(text) : 2;
}

ESL_String Client_Update_Info::caption() const
{
    return Provider_Text(1);
}

ESL_String Client_Update_Info::question() const
{
    return Provider_Text(3);
}

ESL_String Client_Update_Info::error_text(int result) const
{
    switch (result)
    {
    case 1:
        return Provider_Text(5);
    case 2:
        return Provider_Text(6);
    case 3:
        return Provider_Text(7);
    case 4:
        return Provider_Text(8);
    case 5:
        return Provider_Text(9);
    case 7:
        return Provider_Text(10);
    default:
        ESL_ASSERT(false);
        return ESL_String();
    }
}

ESL_INT32 Admin_Update_Info::ask(const char* caption, const char* text)
{
    return MessageBoxA(nullptr, text, caption, MB_YESNO | MB_ICONQUESTION);
}

ESL_INT32 Admin_Update_Info::show_error(const char* text)
{
    return MessageBoxA(nullptr, text, nullptr, MB_OK | MB_ICONSTOP);
}

ESL_String Admin_Update_Info::installer_name() const
{
    return ESL_String("admin_setup.exe");
}

ESL_String Admin_Update_Info::local_installer_name() const
{
    return ESL_String("QVAdmin_setup.exe");
}

ESL_String Admin_Update_Info::caption() const
{
    return ESL_String("Update");
}

ESL_String Admin_Update_Info::question() const
{
    return ESL_String("The version of the QV Administrator UI you are running is incompatible with the firmware "
                      "currently installed on the QV system.\r\n\r\nDo you want to update your QV Administrator "
                      "UI now?");
}

ESL_String Admin_Update_Info::error_text(int result) const
{
    switch (result)
    {
    case 1:
    case 2:
        return ESL_String("Unable to download update from QV system");
    case 3:
        return ESL_String("Unable to establish connection to QV system");
    case 4:
        return ESL_String("Unable to create update application image file");
    case 5:
        return ESL_String("Unable to start update application");
    case 7:
        return ESL_String("Unexpected error encountered during update");
    default:
        ESL_ASSERT(false);
        return ESL_String();
    }
}
