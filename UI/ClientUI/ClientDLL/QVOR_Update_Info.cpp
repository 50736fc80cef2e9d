#include "QVOR_Update_Info.h"

#include "ESL_Assert.h"
#include "ESL_Singleton.h"
#include "UILib_To_UI.h"
#include "UI_Link.h"
#include "XRPC_Memory.h"
#include "qvplatform/win_debug.h"

#ifndef QV_PRODUCT_VERSION
#error "QV_PRODUCT_VERSION must be defined by the build"
#endif

namespace
{

// The version field as the build stamp holds it.
const char build_stamp_version[12] = QV_PRODUCT_VERSION;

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
    return build_stamp_version[0] == '*' ? "Unknown" : build_stamp_version;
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

bool Client_Update_Info::prepare(ESL_UINT8& flag)
{
    flag = 0;
    return false;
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
