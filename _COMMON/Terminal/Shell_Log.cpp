#include "Shell_Log.h"

#include "ESL_Singleton.h"

namespace
{

struct Shell_Log_Group
{
    ESL_Debug_Group group{"shell", true, 1,
                          ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_MS_TIME | ESL_DEBUG_PRINT_GNAME};
};

} // namespace

ESL_Debug_Group& Shell_Log()
{
    return ESL_Singleton<Shell_Log_Group>::instance()->group;
}
