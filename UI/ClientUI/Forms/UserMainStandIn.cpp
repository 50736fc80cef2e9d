#include "UserMainStandIn.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "MessageReciever.h"
#include "QtWindowHost.h"
#include "QVUserGlobals.h"

#include "QVUILibU.h"

#include <QApplication>
#include <QTimer>

TUserMainStandIn::TUserMainStandIn()
{
    setObjectName(QStringLiteral("UserMainForm"));
    setWindowTitle(QStringLiteral("QVOR"));
    FHost = std::make_unique<TQtWindowHost>(TQtWindowHost::TOptions{"TUserMainForm", "QVOR", nullptr, this});
    FHost->SetHandler([this](TMessage& message) -> LRESULT { return HandleMessage(message); });
    SetMainWindow(this, FHost->Handle());
    FLogonResult = TClientState::Instance().AfterSuccessLogin();
    if (FLogonResult == STEP_CANCELLED)
        QTimer::singleShot(0, this, [this] { Exit(); });
}

TUserMainStandIn::~TUserMainStandIn()
{
    if (MainWindow() == this)
        SetMainWindow(nullptr);
}

intptr_t TUserMainStandIn::HandleMessage(TMessage& message)
{
    if (message.Msg == DLLMSG_CLOSE_INSTANCE || message.Msg == KM_FORCED_LOGOUT || message.Msg == KM_USER_DELETED)
        // Not inside the handler: the exit pumps messages and unregisters.
        QTimer::singleShot(0, this, [this] { Exit(); });
    return 0;
}

void TUserMainStandIn::Exit()
{
    if (FExiting)
        return;
    FExiting = true;
    TClientState& state = TClientState::Instance();
    state.Save();
    state.Logout();
    if (TDLLMessageReceiver* receiver = MessageReceiver())
        receiver->UnregisterReceiver();
    hide();
    QApplication::quit();
}

TUserMainStandInStep::~TUserMainStandInStep() = default;

void TUserMainStandInStep::CreateMainWindowAndHelp()
{
    FWindow = std::make_unique<TUserMainStandIn>();
    FWindow->show();
}
