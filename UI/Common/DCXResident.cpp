#include "DCXResident.h"

#include "ClientLibrary.h"
#include "DCXFormWrappers.h"
#include "DCXGenericWrapper.h"
#include "DCXMainWrapper.h"
#include "DCX_Request_Block.h"
#include "DllException.h"
#include "GenericClientWindowBehaviour.h"
#include "IPC_DCX.h"
#include "QVUserGlobals.h"
#include "QtWindowHost.h"
#include "Tools.h"

#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_process.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstring>
#include <exception>

namespace DCXResidentLocal
{
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(DCXResident)
};

QString GLoginName;
std::vector<TDCXFormClass> GFormClasses;
std::unique_ptr<TModalFormWaiter> GWaiter;
TProgramStarter GStarter;
TFormActivatedHook GPreviousActivatedHook;

// The kinds of DCX_Request_Block.
enum : uint32_t
{
    KindExecute = 0,
    KindSet = 1,
    KindQuery = 2,
    KindSpare3 = 3,
    KindSpare4 = 4,
    KindSpareText5 = 5,
    KindSpare6 = 6
};

constexpr uint32_t TargetNoWindow = 0xFFFFFFFFu;

// The class name without its namespace.
QString PlainClassName(const char* name)
{
    const QString text = QString::fromLatin1(name);
    const int separator = text.lastIndexOf(QLatin1String("::"));
    return separator < 0 ? text : text.mid(separator + 2);
}

// The wrapper of the request's target, or null when there is none.
std::unique_ptr<TDCXGenericWrapper> FindWrapper(uint32_t target)
{
    if (target == TargetNoWindow)
        return std::make_unique<TDCXGenericWrapper>();
    QWidget* form =
        target == 0 ? MainWindow()
                    : FormOfWindowHandle(reinterpret_cast<HWND>(static_cast<uintptr_t>(target)));
    if (form == nullptr || !FormVisibleAndEnabled(form))
        return nullptr;
    std::unique_ptr<TDCXGenericWrapper> wrapper;
    for (const TDCXFormClass& entry : GFormClasses)
        if (FormIsOfClass(form, entry.ClassName))
            if (std::unique_ptr<TDCXFormWrapper> made = entry.Factory(form))
                wrapper = std::move(made);
    return wrapper;
}

void Answer(TDCXGenericWrapper& wrapper, uint32_t kind)
{
    switch (kind)
    {
    case KindExecute:
    {
        const int32_t result = wrapper.ExecuteCommand();
        // A modal waiter may have answered while the command ran.
        if (!wrapper.Completed())
            wrapper.SetResultNumber(result);
        return;
    }
    case KindSet:
        wrapper.SetResultYesNo(wrapper.SetCommand());
        return;
    case KindQuery:
        wrapper.SetResultText(wrapper.QueryCommand());
        return;
    case KindSpare3:
        wrapper.SetResultYesNo(wrapper.SpareBool3());
        return;
    case KindSpare4:
        wrapper.SetResultYesNo(wrapper.SpareBool4());
        return;
    case KindSpareText5:
        wrapper.SetResultText(wrapper.SpareText5());
        return;
    case KindSpare6:
        wrapper.SetResultYesNo(wrapper.SpareBool6());
        return;
    default:
        throw std::runtime_error("Unknown DCX command");
    }
}

void ActivatedHook(QWidget* form)
{
    if (GPreviousActivatedHook)
        GPreviousActivatedHook(form);
    ModalFormShown(form);
}

bool StartWithPlatform(const std::vector<std::string>& arguments)
{
    const QByteArray program = GetProgramFileName().toUtf8();
    std::vector<const char*> words;
    for (const std::string& argument : arguments)
        words.push_back(argument.c_str());
    words.push_back(nullptr);
    DWORD processId = 0;
    return QvStartProcessWithArguments(program.constData(), words.data(), &processId) != FALSE;
}
} // namespace DCXResidentLocal

// ---- mode queries -----------------------------------------------------------------------

bool IsDCXMode()
{
    int32_t value = 0;
    return ClientLibrary().CMN_Is_DCX_Mode(&value);
}

int32_t GetDCXModeValue()
{
    int32_t value = 0;
    ClientLibrary().CMN_Is_DCX_Mode(&value);
    return value;
}

void EnforceDCXMode(int32_t value)
{
    ClientLibrary().CMN_Enforce_DCX_Mode(value);
}

void NetworkCableUnpluggedEmulation()
{
    ClientLibrary().CLC_NetworkCableUnpluggedEmulation();
}

void SetDCXLoginName(const QString& loginName)
{
    DCXResidentLocal::GLoginName = loginName;
}

QString DCXLoginName()
{
    return DCXResidentLocal::GLoginName;
}

void RegisterWithDCX()
{
    QString error;
    try
    {
        const QByteArray name = DCXResidentLocal::GLoginName.toUtf8();
        if (ClientLibrary().CMN_DCX_Register(GetDCXModeValue(), name.constData()) == 0)
            return;
    }
    catch (const DllException& failure)
    {
        error = QString::fromUtf8(failure.what());
    }
    DebugPrint(
        QStringLiteral("connection"), 2,
        QStringLiteral("%1: DCX registration failed %2").arg(DCXResidentLocal::GLoginName, error));
    if (error.isEmpty())
        return;
    const QByteArray text =
        (DCXResidentLocal::TTexts::tr("Cannot connect to DCX: ") + error).toUtf8();
    MessageBoxA(nullptr, text.constData(), "", MB_OK);
}

// ---- requests ---------------------------------------------------------------------------

void CompleteDCXRequest(LPARAM request)
{
    const auto* block = reinterpret_cast<const DCX_Request_Block*>(request);
    if (block == nullptr)
        return;
    // The block's handle field is 32 bits wide; the platform's handles fit.
    SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(block->event)));
}

void DispatchDCXRequest(LPARAM request, WPARAM parameters)
{
    auto* block = reinterpret_cast<DCX_Request_Block*>(request);
    const auto* record = reinterpret_cast<const IPC_DCX2UI::cparm*>(parameters);
    if (block == nullptr)
        return;
    std::unique_ptr<TDCXGenericWrapper> wrapper;
    try
    {
        if (record != nullptr)
            wrapper = DCXResidentLocal::FindWrapper(static_cast<uint32_t>(record->code));
        if (wrapper == nullptr)
        {
            CompleteDCXRequest(request);
            return;
        }
        wrapper->SetRequest(record, block);
        DCXResidentLocal::Answer(*wrapper, block->kind);
    }
    catch (const std::exception& error)
    {
        DebugPrint(QStringLiteral("connection"), 2,
                   QStringLiteral("DCX request: %1").arg(QString::fromUtf8(error.what())));
    }
    catch (...)
    {
        DebugPrint(QStringLiteral("connection"), 2,
                   QStringLiteral("DCX request: unknown exception"));
    }
    if (wrapper != nullptr)
        wrapper->Complete();
    else
        CompleteDCXRequest(request);
}

// ---- the wrapper registry ---------------------------------------------------------------

void RegisterDCXFormWrapper(const QString& className, TDCXWrapperFactory factory)
{
    DCXResidentLocal::GFormClasses.push_back({className, std::move(factory)});
}

const std::vector<TDCXFormClass>& DCXFormWrappers()
{
    return DCXResidentLocal::GFormClasses;
}

void ClearDCXFormWrappers()
{
    DCXResidentLocal::GFormClasses.clear();
}

void InitDCXResident()
{
    ClearDCXFormWrappers();
    RegisterDCXMainWrapper();
    RegisterDCXAddressBookWrapper();
    RegisterDCXDialDlgWrapper();
    RegisterDCXBindWizardWrapper();
    RegisterDCXVoiceMailWrapper();
    RegisterDCXUserRoleWrapper();
    DCXResidentLocal::GPreviousActivatedHook =
        SetFormActivatedHook(&DCXResidentLocal::ActivatedHook);
}

void FinalizeDCXResident()
{
    SetFormActivatedHook(std::move(DCXResidentLocal::GPreviousActivatedHook));
    DCXResidentLocal::GPreviousActivatedHook = nullptr;
    DCXResidentLocal::GWaiter.reset();
    ClearDCXFormWrappers();
}

// ---- forms ------------------------------------------------------------------------------

bool FormIsOfClass(const QWidget* form, const QString& className)
{
    if (form == nullptr)
        return false;
    for (const QMetaObject* meta = form->metaObject(); meta != nullptr; meta = meta->superClass())
        if (DCXResidentLocal::PlainClassName(meta->className()) == className)
            return true;
    return false;
}

bool FormVisibleAndEnabled(const QWidget* form)
{
    if (form == nullptr || !form->isVisible() || !form->isEnabled())
        return false;
    // Qt blocks the other windows under a modal dialog instead of
    // disabling them.
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || modal == form || modal->isAncestorOf(form);
}

HWND FormWindowHandle(const QWidget* form)
{
    return TQtWindowHost::WindowOfWidget(form);
}

QWidget* FormOfWindowHandle(HWND window)
{
    return TQtWindowHost::WidgetOfWindow(window);
}

// ---- the modal waiter -------------------------------------------------------------------

TModalFormWaiter* TModalFormWaiter::Create(const QString& className, TDCXGenericWrapper* wrapper)
{
    if (DCXResidentLocal::GWaiter != nullptr)
        return nullptr;
    DCXResidentLocal::GWaiter.reset(new TModalFormWaiter(className, wrapper));
    return DCXResidentLocal::GWaiter.get();
}

TModalFormWaiter* TModalFormWaiter::Current()
{
    return DCXResidentLocal::GWaiter.get();
}

void TModalFormWaiter::Discard(const TDCXGenericWrapper* wrapper)
{
    if (DCXResidentLocal::GWaiter != nullptr && DCXResidentLocal::GWaiter->FWrapper == wrapper)
        DCXResidentLocal::GWaiter.reset();
}

void ModalFormShown(QWidget* form)
{
    if (DCXResidentLocal::GWaiter == nullptr ||
        !FormIsOfClass(form, DCXResidentLocal::GWaiter->ClassName()))
        return;
    TDCXGenericWrapper* wrapper = DCXResidentLocal::GWaiter->Wrapper();
    DCXResidentLocal::GWaiter.reset();
    wrapper->SetResultWindow(FormWindowHandle(form));
    wrapper->Complete();
}

// ---- "StartQVOR" ------------------------------------------------------------------------

std::vector<std::string> SplitDCXCommandLine(const QString& parameter)
{
    std::vector<std::string> words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int index = 0; index < parameter.size(); ++index)
    {
        const QChar c = parameter.at(index);
        if (c == u'"')
        {
            inWord = true;
            if (quoted && index + 1 < parameter.size() && parameter.at(index + 1) == u'"')
            {
                word += c;
                ++index;
            }
            else
                quoted = !quoted;
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t'))
        {
            if (inWord)
                words.push_back(word.toStdString());
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word.toStdString());
    return words;
}

bool StartProgramAgain(const std::vector<std::string>& arguments)
{
    return DCXResidentLocal::GStarter ? DCXResidentLocal::GStarter(arguments)
                                      : DCXResidentLocal::StartWithPlatform(arguments);
}

TProgramStarter SetDCXProgramStarter(TProgramStarter starter)
{
    TProgramStarter previous = std::move(DCXResidentLocal::GStarter);
    DCXResidentLocal::GStarter = std::move(starter);
    return previous;
}
