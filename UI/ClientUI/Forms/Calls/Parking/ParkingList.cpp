#include "ParkingList.h"

#include "BoundState.h"
#include "CallsServices.h"
#include "DialCenter.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "Tools.h"
#include "UserMode.h"
#include "UserRoleGroupList.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace
{
struct TParkingListTexts
{
    Q_DECLARE_TR_FUNCTIONS(ParkingList)
};

constexpr int ParkCallToolbarImage = 7;
constexpr int ParkIdLimit = 99;

template <size_t N>
QString FixedText(const char (&text)[N])
{
    return QString::fromUtf8(text, static_cast<qsizetype>(qstrnlen(text, N)));
}

class TProgramParkingEnvironment final : public IParkingEnvironment
{
public:
    bool WantParkingListNotification(bool on) override
    {
        return TClientConnection::Instance().WantParkingListNotification(on);
    }
    TDateTime ServerTime() override { return TClientConnection::Instance().GetServerTime(); }
    TDateTime Now() override { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
    bool CanCallNow() override { return CallsServices().CanCallNow(); }
    bool IsBoundDeviceActive() override { return CallsServices().BoundState().IsBoundDeviceActive(); }
    void ShowBindPrompt(const QString& text) override
    {
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Bound().ShowBindPrompt(text, 0);
    }
    bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) override
    {
        return CallsServices().CurrentPhoneStub().CallServiceNumber(parkId, groupId);
    }
    TGroupId ActiveGroupId() override { return TClientState::Instance().UserMode().ActiveModeGroup(); }
    bool OperatorOrAgentMode() override
    {
        const TUserMode& mode = TClientState::Instance().UserMode();
        return mode.IsOperatorMode() || mode.IsAgentMode();
    }
    QString ServiceName(const TGroupId& groupId) override
    {
        return TClientState::Instance().UserMode().ModeName(groupId);
    }
    void ShowPopup(const QString& key, const QString& text, int soundKind) override
    {
        ShowPopupText(text, key, soundKind, 0, std::make_unique<TParkingListImageProvider>());
    }
    void StartAtWholeSecond(QTimer* timer) override { (new TStartTimerInWholeSecondThread(timer))->start(); }
    TAbstractStorage* UserStorage() override
    {
        TClientState& state = TClientState::Instance();
        return state.Loaded() ? &state.UserStorage() : nullptr;
    }
};

IParkingEnvironment* InstalledParkingEnvironment = nullptr;
} // namespace

bool FormatParkId(QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > ParkIdLimit)
        return false;
    text = QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    return true;
}

IParkingEnvironment& ParkingEnvironment()
{
    static TProgramParkingEnvironment program;
    return InstalledParkingEnvironment != nullptr ? *InstalledParkingEnvironment : program;
}

IParkingEnvironment* SetParkingEnvironment(IParkingEnvironment* environment)
{
    IParkingEnvironment* previous = InstalledParkingEnvironment;
    InstalledParkingEnvironment = environment;
    return previous;
}

// ---- parked calls ----------------------------------------------------------------------------------------------

TParkedCall::TParkedCall(uint16_t channel, const TURM_UpdateParkList& update, TDateTime serverTimeOffset)
    : FChannel(channel)
{
    Update(update, serverTimeOffset);
}

void TParkedCall::Update(const TURM_UpdateParkList& update, TDateTime serverTimeOffset)
{
    FParkId = FixedText(update.ChannelName);
    FOperatorId = IdOfDbId(update.OperatorID);
    FCallerId = FixedText(update.CallerID);
    FParkedBy = FixedText(update.ParkedBy);
    FStartTime = update.StartTime;
    FServerTimeOffset = serverTimeOffset;
}

// ---- the list ------------------------------------------------------------------------------------------------------

bool TParkingList::Open()
{
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FCalls.clear();
    }
    return ParkingEnvironment().WantParkingListNotification(true);
}

bool TParkingList::Close()
{
    const bool result = ParkingEnvironment().WantParkingListNotification(false);
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        FCalls.clear();
    }
    UI_Notification(KM_PARKING_LIST_CHANGED);
    return result;
}

TDateTime TParkingList::ServerTimeOffset()
{
    IParkingEnvironment& environment = ParkingEnvironment();
    return environment.ServerTime() - environment.Now();
}

TParkedCall* TParkingList::FindChannel(uint16_t channel) const
{
    for (const auto& call : FCalls)
        if (call->GetChannel() == channel)
            return call.get();
    return nullptr;
}

const IParkedCall* TParkingList::FindByChannel(uint16_t channel) const
{
    return FindChannel(channel);
}

const IParkedCall* TParkingList::FindByParkId(const QString& parkId) const
{
    bool ok = false;
    const int value = parkId.trimmed().toInt(&ok);
    // A number beyond the positions is no channel either.
    if (ok && (value < 0 || value > 0xFFFF))
        return nullptr;
    return FindByChannel(static_cast<uint16_t>(ok ? value : 0));
}

void TParkingList::Insert(std::unique_ptr<TParkedCall> call)
{
    // Before the first call with a greater park id (ordinal), after equal ones.
    const QString parkId = call->GetParkId();
    const auto place = std::find_if(FCalls.begin(), FCalls.end(), [&](const std::unique_ptr<TParkedCall>& other) {
        return QString::compare(other->GetParkId(), parkId, Qt::CaseSensitive) > 0;
    });
    FCalls.insert(place, std::move(call));
}

void TParkingList::OnParkNotify(const IPC_Client2UI::CLNT_UI_Park_Notification& notification)
{
    const uint16_t channel = notification.Channel.idx;
    const TURM_ParkNotifyInfoBody& body = notification.Body;
    bool known = true;
    {
        std::lock_guard<std::recursive_mutex> guard(FLock);
        switch (body.Type)
        {
        case URM_AddParkedCall: Insert(std::make_unique<TParkedCall>(channel, body.Add(), ServerTimeOffset())); break;
        case URM_UpdateParkedCall:
            if (TParkedCall* call = FindChannel(channel))
                call->Update(body.Update(), ServerTimeOffset());
            break;
        case URM_DeleteParkedCall:
        {
            const auto found = std::find_if(FCalls.begin(), FCalls.end(), [channel](const auto& call) {
                return call->GetChannel() == channel;
            });
            if (found != FCalls.end())
                FCalls.erase(found);
            break;
        }
        case URM_UnknownParked: break;
        default: known = false; break;
        }
    }
    UI_Notification(KM_PARKING_LIST_CHANGED);
    // An unknown park notification type: raised once the windows heard.
    QV_ASSERT(known, "ParkingList");
}

void TParkingList::OnParkResult(const TCallParkResult& result)
{
    const QString parkId = FixedText(result.ChannelName);
    // The result names only the park id and the number to dial; the call
    // itself is named by its caller when the list already holds it (only
    // while the Parking window is open), else by the party the user parked.
    const IParkedCall* call = FindByParkId(parkId);
    const QString caller = call != nullptr ? call->GetCallerId() : FParkedParty;
    FParkedParty.clear();
    const QString text =
        FormatPopupText(TParkingListTexts::tr("Call %s has been parked with ID \"%s\".\r\n\r\nTo retrieve it by phone dial \"%s\""),
                        {caller, parkId, FixedText(result.Info.LogAddr.Phn__)});
    ParkingEnvironment().ShowPopup(NewNotificationKey(), text, PopupSoundNone);
}

bool TParkingList::Pickup(const QString& parkId)
{
    IParkingEnvironment& environment = ParkingEnvironment();
    if (!environment.CanCallNow() || !environment.IsBoundDeviceActive())
        return false;
    const IParkedCall* call = FindByParkId(parkId);
    if (call == nullptr)
        return false;
    return environment.CallServiceNumber(call->GetParkId(), environment.ActiveGroupId());
}

TParkingListImageProvider::TParkingListImageProvider()
    : TQVORRefBitmapImageProvider(GetToolbarImage(ParkCallToolbarImage, true))
{
}
