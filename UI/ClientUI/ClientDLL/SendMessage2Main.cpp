#include "SendMessage2Main.h"

#include "ESL_Assert.h"
#include "ESL_Singleton.h"
#include "UI_Link.h"
#include "qvplatform/win_messages.h"

bool SendMessage2Main(UINT message, LPARAM lParam, WPARAM wParam)
{
    const HWND receiver = ESL_Singleton<UI_Link>::instance()->receiver_window();
    if (!PostMessageA(receiver, message, wParam, lParam))
    {
        ESL_Debug_Printf("SendMessage2Main: PostMessage failed");
        return false;
    }
    return true;
}
