#include "SoftPhone.h"

#include <QCoreApplication>

namespace
{
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(SoftPhone)
};
} // namespace

QString TSoftPhone::StartErrorText() const
{
    return TTexts::tr("engine not available");
}
