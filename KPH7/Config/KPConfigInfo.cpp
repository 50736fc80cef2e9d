#include "KPConfigInfo.h"

namespace KP
{

void KPConfigInfo::SetChanged(bool value, int index)
{
    if (index == 0 || index == 1)
        changed_[index].store(value);
}

bool KPConfigInfo::IsChanged(int index) const
{
    return (index == 0 || index == 1) && changed_[index].load();
}

} // namespace KP
