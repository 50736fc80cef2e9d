#include "Running_Instances.h"

#include <cstring>
#include <string>

#include "ESL_Singleton.h"
#include "QVUILibU.h"
#include "UI_Link.h"
#include "Update_Master.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

namespace
{

// Texts of a window are read into buffers of 260 (at most 259 characters).
const int text_buffer = 260;

struct Search
{
    DWORD own_process;
    const char* identity_class;
    const char* identity_caption;
    std::vector<HWND> found;
};

bool Belongs_To_Other_Instance(HWND window, const Search& search)
{
    DWORD process = 0;
    if (GetWindowThreadProcessId(window, &process) == 0 || process == 0 || process == search.own_process)
        return false;
    char text[text_buffer] = {};
    GetClassNameA(window, text, sizeof(text));
    if (std::strcmp(text, search.identity_class) != 0)
        return false;
    text[0] = '\0';
    GetWindowTextA(window, text, sizeof(text));
    if (std::strcmp(text, search.identity_caption) != 0)
        return false;
    const std::string own = Current_Executable_Path();
    if (own.empty())
        return false;
    char module[MAX_PATH + 1];
    const UINT length = GetWindowModuleFileNameA(window, module, sizeof(module));
    if (length == 0 || length > MAX_PATH)
        return false;
    return own == std::string(module, length);
}

BOOL Visit(HWND window, LPARAM context)
{
    Search& search = *reinterpret_cast<Search*>(context);
    if (Belongs_To_Other_Instance(window, search))
        search.found.push_back(window);
    return TRUE;
}

} // namespace

namespace Running_Instances
{

std::vector<HWND> find()
{
    const UI_Link* link = ESL_Singleton<UI_Link>::instance();
    Search search{GetCurrentProcessId(), link->identity_class().c_str(), link->identity_caption().c_str(), {}};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void send_close_requests(const std::vector<HWND>& windows)
{
    for (HWND window : windows)
    {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(window, DLLMSG_CLOSE_INSTANCE, 0, 0, SMTO_ABORTIFHUNG, 100, &ignored);
    }
}

} // namespace Running_Instances
