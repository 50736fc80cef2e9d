#include "RegUserConfig.h"

#include <initializer_list>

bool CRegUserConfig::Initialize()
{
    for (HKEY* key : {&userKey_, &machineKey_})
        if (*key)
        {
            RegCloseKey(*key);
            *key = nullptr;
        }
    return true;
}

CRegUserConfig& theConfig()
{
    static CRegUserConfig config;
    return config;
}
