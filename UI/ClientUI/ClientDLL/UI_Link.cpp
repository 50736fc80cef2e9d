#include "UI_Link.h"

#include "ESL_Singleton.h"
#include "QVUILibU.h"

void UI_Link::set_identity(const char* class_name, const char* caption)
{
    identity_class_ = class_name;
    identity_caption_ = caption;
}

void UDLL_SetMessageReceiver(HWND window)
{
    ESL_Singleton<UI_Link>::instance()->set_receiver_window(window);
}

void UDLL_SetIdentityWindowParams(const char* class_name, const char* caption)
{
    ESL_Singleton<UI_Link>::instance()->set_identity(class_name, caption);
}

void UDLL_SetInterfaceStub(UILib_To_UI* provider)
{
    ESL_Singleton<UI_Link>::instance()->set_resource_provider(provider);
}
