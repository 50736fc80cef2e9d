#include "VM_Box_Image.h"

namespace
{
class THeadlessStorageUserInterface final : public IVMStorageUserInterface
{
public:
    bool AskYesNo(const QString&) override { return false; }
    bool Progress(const QString&, int64_t, int64_t) override { return true; }
};

THeadlessStorageUserInterface HeadlessUserInterface;
IVMStorageUserInterface* InstalledUserInterface = nullptr;
} // namespace

EOleSysError::EOleSysError(const QString& message, TStgResult code)
    : std::runtime_error(message.toStdString()), FCode(code)
{
}

IVMStorageUserInterface* SetVMStorageUserInterface(IVMStorageUserInterface* ui)
{
    return std::exchange(InstalledUserInterface, ui);
}

IVMStorageUserInterface& VMStorageUserInterface()
{
    return InstalledUserInterface != nullptr ? *InstalledUserInterface : HeadlessUserInterface;
}

QString UniqueBadName(const QString& name, const std::function<bool(const QString&)>& taken)
{
    QString candidate = name + QStringLiteral(".bad");
    for (int number = 2; taken(candidate); ++number)
        candidate = name + QStringLiteral(".bad") + QString::number(number);
    return candidate;
}
