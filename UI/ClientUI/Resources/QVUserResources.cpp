#include "QVUserResources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterQVUserArt()
{
    Q_INIT_RESOURCE(qvuser_art);
}

void InitQVUserResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterQVUserArt);
}

QString QVUserResourceRoot()
{
    return QStringLiteral(":/qvuser");
}
