/*
 * Runs the softphone engine inside the program, from taking a named mutex and writing the
 * configuration file to unloading the library. Start takes the lock, writes the file, loads the
 * library, creates the receiver window and then initialises the engine; Stop takes this down
 * again, and FInitResult tells both whether there is anything to stop. Engine callbacks enter at
 * SoftPhoneCallback, which posts a copy to the receiver, and the receiver passes it to
 * HandleCallback while the user is bound to the softphone. Connection data, preferences, popups
 * and voice sessions are reached through a replaceable ISoftPhoneEnvironment.
 */
#include "SoftPhone.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "FileTools.h"
#include "ProfileFile.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QtWindowHost.h"
#include "ServiceInfoHolder.h"
#include "Services.h"
#include "SessionList.h"
#include "SoftPhoneInterface.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "WaitCursor.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>

// Name of the mutex that Start creates. Instances find each other by this exact text, so one with
// a different name would run beside the others unnoticed.
const char* const SoftPhoneLockName = "{6C26EB15-CD16-4DA4-8A3F-468B31A1365F} Kovrin Softphone";

namespace
{
struct TSoftPhoneTexts
{
    Q_DECLARE_TR_FUNCTIONS(SoftPhone)
};

const char* const ReceiverHostCaption = "{CBE54D6D-3E11-421F-8502-D10D555B8B7A}";

// The tool bar's voice-call picture on every softphone popup.
class TSoftPhoneImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    TSoftPhoneImageProvider() : TQVORRefBitmapImageProvider(GetToolbarImage(11, true)) {}
};

// Answers the controller from the running program. The calls services may not be installed, so
// methods that need them test the pointer first: BindingKind then gives bkNone, Sessions gives
// null, FindServiceByName gives false, and the setters do nothing.
class TProgramSoftPhoneEnvironment final : public ISoftPhoneEnvironment
{
public:
    static TClientConnection& Connection() { return TClientConnection::Instance(); }
    QString LoginName() override { return Connection().LoginName(); }
    QString Password() override { return Connection().Password(); }
    QString ServerAddress() override { return Connection().ServerAddress(); }
    bool GetLocalAddress(uint32_t& address) override { return Connection().GetLocalAddress(address); }
    bool GetApplicationAddress(int kind, uint32_t& address) override
    {
        return Connection().GetApplicationAddress(kind, address);
    }
    bool GetPageServerAddress(uint32_t& address) override { return Connection().GetPageServerAddress(address); }
    QString ConfigFolder() override { return GetLocalTempFolder(); }
    const TSoftphonePreferences& CurrentPreferences() override
    {
        return TClientState::Instance().UserPreferences().Softphone();
    }
    int BindingKind() override
    {
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr ? calls->Bound().Kind() : bkNone;
    }
    // Both conditions must hold, so without a connection G.729 is refused and SupportedCodec falls
    // back to scG711u.
    bool G729Allowed() override { return Connection().IsConnected() && Connection().SoftphonePermission(); }
    void SetDeviceActive(bool active) override
    {
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Bound().SetDeviceActive(active);
    }
    void Rebind() override
    {
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Bound().BindToSoftphone();
    }
    void EndVoiceSessions() override
    {
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Sessions().ResetKinds(SessionKindBit(skVoice));
    }
    void ShowPopup(const QString& key, const QString& text, int sound, int timeOut) override
    {
        // ShowPopupText takes the text before the key, the reverse of this method's own order.
        ShowPopupText(text, key, sound, timeOut, std::make_unique<TSoftPhoneImageProvider>());
    }
    void ClosePopup(const QString& key) override { ClosePopupNotification(key); }
    TSessionList* Sessions() override
    {
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr ? &calls->Sessions() : nullptr;
    }
    // id is written only when a service of that name is found; on false the caller's value stays
    // as it was.
    bool FindServiceByName(const QString& name, TGroupId& id) override
    {
        TCallsServices* calls = InstalledCallsServices();
        const TServiceInfoHolder* service = calls != nullptr ? calls->Services().FindByName(name) : nullptr;
        if (service == nullptr)
            return false;
        id = service->ServiceId();
        return true;
    }
    void SetDeviceState(int state) override
    {
        if (TCallsServices* calls = InstalledCallsServices())
            calls->Bound().SetDeviceState(state);
    }
};

// Null means the program's own environment is used. The pointer is not owned: whoever installs an
// environment must keep it alive until another one, or null, is set.
ISoftPhoneEnvironment* SoftPhoneInstalled = nullptr;

ISoftPhoneEnvironment& Environment()
{
    return SoftPhoneEnvironment();
}

// ---- the receiver window ----------------------------------------------------------------

// The engine's posts go to the receiver's handle, which engine threads read.
std::atomic<HWND> ReceiverHandle{nullptr};

// lparam is the pointer that SoftPhoneCallback posted. Null is passed over, and so is a copy that
// outlives the library.
void FreeCopy(LPARAM lparam)
{
    auto* copy = reinterpret_cast<Ksp_cbParams*>(lparam);
    // Posts still waiting when the receiver goes are freed before the
    // library is unloaded (Stop destroys the receiver first).
    if (copy != nullptr && IsSoftPhoneLibraryLoaded())
        FreeSoftPhoneParams(copy);
}

// A hidden top-level window with the receiver as its child: the child's
// handle is the target of the engine's callbacks.
class TSoftPhoneMessageReceiver final
{
public:
    TSoftPhoneMessageReceiver()
        : FHostForm(TQtWindowHost::TOptions{"TSoftPhoneReceiverForm", ReceiverHostCaption, nullptr, nullptr}),
          FReceiver(TQtWindowHost::TOptions{"TSoftPhoneMessageReceiver", "", FHostForm.Handle(), nullptr})
    {
        FReceiver.SetHandler([](TMessage& message) -> LRESULT {
            if (message.Msg == KMP_SOFT_PHONE_NOTIFICATION)
                Receive(message);
            return 0;
        });
        // Posts dropped without being dispatched never reach Receive, so their copies are freed
        // here instead.
        FReceiver.SetDiscard([](const TMessage& message) {
            if (message.Msg == KMP_SOFT_PHONE_NOTIFICATION)
                FreeCopy(message.LParam);
        });
    }

    HWND Handle() const { return FReceiver.Handle(); }

    // The copy belongs to this thread from the post on: freed after every
    // dispatch, and unhandled when the user is no longer bound to the
    // softphone.
    static void Receive(const TMessage& message)
    {
        auto* copy = reinterpret_cast<Ksp_cbParams*>(message.LParam);
        if (copy == nullptr)
            return;
        // The guard frees the copy on each way out, also when a handler throws. Handlers get a
        // reference into that copy, so they must duplicate whatever they keep, as OnInternalState
        // does with the forward address.
        struct TFree
        {
            LPARAM Copy;
            ~TFree() { FreeCopy(Copy); }
        } free{message.LParam};
        if (Environment().BindingKind() == bkSoftphone)
            TSoftPhone::Instance().HandleCallback(*copy);
    }

private:
    // The order of these two members matters: FReceiver is built with FHostForm's handle as its
    // parent, and destruction runs in reverse, so the child goes before the window that holds it.
    TQtWindowHost FHostForm;
    TQtWindowHost FReceiver;
};

std::unique_ptr<TSoftPhoneMessageReceiver> Receiver;
} // namespace

ISoftPhoneEnvironment& ProgramSoftPhoneEnvironment()
{
    static TProgramSoftPhoneEnvironment environment;
    return environment;
}

ISoftPhoneEnvironment& SoftPhoneEnvironment()
{
    return SoftPhoneInstalled != nullptr ? *SoftPhoneInstalled : ProgramSoftPhoneEnvironment();
}

// Returns what was installed before, so a caller can put it back later. That is null, not the
// program's environment, when nothing had been installed; passing null returns to the program's
// own.
ISoftPhoneEnvironment* SetSoftPhoneEnvironment(ISoftPhoneEnvironment* environment)
{
    ISoftPhoneEnvironment* previous = SoftPhoneInstalled;
    SoftPhoneInstalled = environment;
    return previous;
}

// Returns 1 when the post was accepted and the receiver owns the copy, otherwise 0. The message is
// handled after this call has returned, so it carries a clone and not the engine's own block.
int SoftPhoneCallback(Ksp_cbParams* params)
{
    // Nothing here may raise into the engine's frames.
    if (params == nullptr || !IsSoftPhoneLibraryLoaded())
        return 0;
    Ksp_cbParams* copy = CloneSoftPhoneParams(params);
    if (copy == nullptr)
        return 0;
    // Read once, so the test and the post use the same handle even if DestroySoftPhoneReceiver
    // clears it in between. A post to a window already gone fails, and the copy is freed below.
    const HWND target = ReceiverHandle.load();
    if (target != nullptr &&
        PostMessageA(target, KMP_SOFT_PHONE_NOTIFICATION, 0, reinterpret_cast<LPARAM>(copy)))
        return 1;
    // No receiver (a callback racing the stop): the copy would be lost.
    FreeSoftPhoneParams(copy);
    return 0;
}

void CreateSoftPhoneReceiver()
{
    QV_ASSERT(!Receiver, "SoftPhone");
    Receiver = std::make_unique<TSoftPhoneMessageReceiver>();
    // Published last: the constructor has set both handlers by now, so the first post already
    // finds them in place.
    ReceiverHandle = Receiver->Handle();
}

void DestroySoftPhoneReceiver()
{
    QV_ASSERT(Receiver != nullptr, "SoftPhone");
    // Cleared before the window is destroyed, so callbacks that arrive from here on free their
    // copy at once instead of posting to a dying window.
    ReceiverHandle = nullptr;
    Receiver.reset();
}

bool SoftPhoneReceiverExists()
{
    return Receiver != nullptr;
}

// ---- addresses --------------------------------------------------------------------------

uint32_t ResolveHostAddress(const QString& text)
{
    const QByteArray name = text.toUtf8();
    const DWORD dotted = QvInetAddr(name.constData());
    if (dotted != INADDR_NONE_HOST)
        return dotted;
    DWORD address = 0;
    if (!name.isEmpty() && QvResolveHostIPv4(name.constData(), &address) == 0)
        return address;
    return INADDR_NONE_HOST;
}

bool GetLocalHostAddress(uint32_t& address)
{
    DWORD first = 0;
    // Room for one address is passed, so on a machine with several interfaces the first one
    // reported is used.
    if (QvGetInterfaceIPv4Addresses(&first, 1) > 0)
    {
        address = first;
        return true;
    }
    // Only loopback is up: the host name's address (127.0.1.1 on Debian).
    char name[1025] = {};
    if (QvGetHostName(name, sizeof(name)) != 0)
        return false;
    address = ResolveHostAddress(QString::fromUtf8(name));
    return true;
}

QString HostAddressToText(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// ---- the controller ---------------------------------------------------------------------

TSoftPhone::TSoftPhone() = default;
TSoftPhone::~TSoftPhone() = default;

void TSoftPhone::Init()
{
    TThreadSafeSingleton::Init();
    FDestroying = false;
    FLockPopupKey = NewNotificationKey();
    FEncryptionPopupKey = NewNotificationKey();
    FEnginePopupKey = NewNotificationKey();
    FInitResult = KSP_IR_NONE;
    // Holds the preferences the engine was last started or updated with. WriteConfigFile fills it,
    // and ApplyPreferences compares the current ones with it.
    FPreferences = std::make_unique<TSoftphonePreferences>();
}

void TSoftPhone::Done()
{
    // Set before Stop, which then leaves popups and voice sessions alone. FPreferences is released
    // only after the engine has been stopped.
    FDestroying = true;
    Stop();
    FPreferences.reset();
    TThreadSafeSingleton::Done();
}

bool TSoftPhone::IsEngineAvailable() const
{
    return FindSoftPhoneLibrary();
}

// KSP_IR_NONE gives an empty text, and a value the switch does not list raises an assertion. A new
// engine result therefore needs its case here.
QString TSoftPhone::InitResultText(int result)
{
    switch (result)
    {
    case KSP_IR_NONE: return QString();
    case KSP_IR_OK: return TSoftPhoneTexts::tr("OK");
    case KSP_IR_INCOMPLETE_CONFIG: return TSoftPhoneTexts::tr("QVOR Softphone configuration broken");
    case KSP_IR_REGISTRATION_FAILURE: return TSoftPhoneTexts::tr("QVOR Softphone SIP registration failed");
    case KSP_IR_NETWORK_FAILURE: return TSoftPhoneTexts::tr("QVOR Softphone network failure");
    case KSP_IR_SOUND_ENGINE_FAILURE:
        return TSoftPhoneTexts::tr("QVOR Softphone cannot communicate with audio device driver.\r\n\r\n"
                          "Please reboot your PC.\r\nIf the problem persists contact your Administrator.");
    case KSP_INTERNAL_ERROR: return TSoftPhoneTexts::tr("QVOR Softphone internal error.");
    default: RaiseAssertionFailed("SoftPhone", __LINE__);
    }
}

QString TSoftPhone::StartErrorText() const
{
    // Tested first because a Start refused by the lock returns before it sets FLastStartResult,
    // which would still describe an earlier attempt.
    if (FOtherInstanceBound)
        return TSoftPhoneTexts::tr("You can only have one QVOR instance bound to the Internal Softphone");
    return InitResultText(FLastStartResult);
}

// state is filled only while the softphone is started; on false it is left untouched.
bool TSoftPhone::GetState(TSoftPhoneState& state) const
{
    if (!IsStarted())
        return false;
    state = FState;
    return true;
}

void TSoftPhone::ShowEnginePopup(const QString& text)
{
    Environment().ShowPopup(FEnginePopupKey, text, PopupSoundFailure, -1);
}

void TSoftPhone::ReleaseInstanceLock()
{
    // Closing the last handle makes the mutex name free for the next instance. If closing fails
    // the handle is kept, so a later call tries again; with no lock held the call does nothing.
    if (FInstanceLock != nullptr && CloseHandle(FInstanceLock))
        FInstanceLock = nullptr;
}

bool TSoftPhone::WriteConfigFile(QString& path)
{
    ISoftPhoneEnvironment& environment = Environment();
    // Each login name has its own file. The parts are joined without a separator, so ConfigFolder
    // must end with one.
    path = environment.ConfigFolder() + MakeSafeFileName(environment.LoginName()) + QStringLiteral(".softphone.cfg");
    // A file left read-only must not stop the write.
    QFile file(path);
    if (file.exists())
        file.setPermissions(file.permissions() | QFileDevice::WriteOwner);

    uint32_t local = 0;
    // The connection's own view of the local address comes first and the machine's interfaces
    // second. If neither gives one, IP_ADDR is written empty.
    const bool haveLocal = environment.GetLocalAddress(local) || GetLocalHostAddress(local);
    uint32_t proxy = 0;
    FProxyKnown = environment.GetApplicationAddress(0, proxy);
    // The server's name or dotted address stands in when the connection has no application
    // address. If that fails too, the file is still written and Start gives up afterwards on
    // FProxyKnown.
    if (!FProxyKnown)
    {
        proxy = ResolveHostAddress(environment.ServerAddress());
        FProxyKnown = proxy != INADDR_NONE_HOST;
    }
    uint32_t page = 0;
    const bool havePage = environment.GetPageServerAddress(page);
    // Taken before the writes, so the codec in the file and the AEC flag that Start passes to the
    // engine come from the same set.
    FPreferences->Assign(environment.CurrentPreferences());

    // Each call reads and replaces the whole file by itself. An exception partway leaves the
    // earlier keys already written, and it passes through to Start, which catches it.
    WriteProfileString(path, QStringLiteral("NET_CONFIG"), QStringLiteral("IP_ADDR"),
                       haveLocal ? HostAddressToText(local) : QString());
    WriteProfileString(path, QStringLiteral("SIP_CONFIG"), QStringLiteral("DEVICE_ID"), environment.LoginName());
    WriteProfileString(path, QStringLiteral("SIP_CONFIG"), QStringLiteral("PROXY_ADDR"), HostAddressToText(proxy));
    WriteProfileString(path, QStringLiteral("SIP_CONFIG"), QStringLiteral("PAGE_SERVER_ADDR"),
                       havePage ? HostAddressToText(page) : QString());
    WriteProfileString(path, QStringLiteral("AUDIO_INFO"), QStringLiteral("CODEC"),
                       QString::number(static_cast<int>(FPreferences->PreferredCodec)));
    return QFileInfo::exists(path);
}

bool TSoftPhone::Start()
{
    // A failed InitToolkit also leaves FInitResult set, so a further Start does not try again
    // until Stop has released the engine, the library and the lock.
    if (FInitResult != KSP_IR_NONE)
        return IsStarted();
    ISoftPhoneEnvironment& environment = Environment();
    environment.EndVoiceSessions();
    environment.ClosePopup(FEnginePopupKey);

    // One softphone per user session: the lock's name is fixed.
    SetLastError(ERROR_SUCCESS);
    // An existing mutex still yields a valid handle, and only the last error tells the two cases
    // apart. It is reset beforehand so that an old ERROR_ALREADY_EXISTS cannot be mistaken for
    // this call's. The extra handle is closed, because keeping it would hold the name after the
    // real owner has gone.
    HANDLE lock = CreateMutexA(nullptr, TRUE, SoftPhoneLockName);
    const bool existed = lock != nullptr && GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS);
    if (existed)
    {
        CloseHandle(lock);
        lock = nullptr;
    }
    if (lock == nullptr)
    {
        // Stays set until a later Start gets the lock, so StartErrorText can still explain the
        // refusal.
        FOtherInstanceBound = true;
        environment.ShowPopup(FLockPopupKey,
                              TSoftPhoneTexts::tr("You can only have one QVOR instance bound to the Internal Softphone"),
                              PopupSoundNone, 0);
        return false;
    }
    FOtherInstanceBound = false;
    FInstanceLock = lock;

    // Until FInitResult is set, Stop returns at once, so each early exit below must release the
    // lock itself. Otherwise the next Start would meet its own mutex and report another instance.
    QString path;
    bool written = false;
    try
    {
        written = WriteConfigFile(path);
    }
    catch (const EIniFileException& error)
    {
        ReleaseInstanceLock();
        ShowEnginePopup(error.Message());
        return false;
    }
    if (!written)
    {
        ReleaseInstanceLock();
        return false;
    }
    // No proxy address at all (a server name that does not resolve and none
    // from the library): the engine would register with 255.255.255.255.
    if (!FProxyKnown)
    {
        ReleaseInstanceLock();
        FLastStartResult = KSP_IR_INCOMPLETE_CONFIG;
        ShowEnginePopup(StartErrorText());
        return false;
    }
    if (!LoadSoftPhoneLibrary())
    {
        ReleaseInstanceLock();
        return false;
    }
    FEngine = GetSoftPhoneInterface();
    // The receiver must exist before InitToolkit: a callback that finds no handle is dropped.
    CreateSoftPhoneReceiver();

    // The password travels to the engine in memory only; the copy is wiped.
    QByteArray password = environment.Password().toUtf8();
    QByteArray config = QFile::encodeName(path);
    // info holds raw pointers into config and password, so both arrays must stay alive and
    // unchanged until InitToolkit returns.
    IPC_SoftPhone_UI::InitInfo info;
    info.cbk = static_cast<ESL_INT64>(reinterpret_cast<intptr_t>(&SoftPhoneCallback));
    info.cfgfile = config.data();
    info.auth_pwd = password.data();
    info.use_AEC = FPreferences->AEC;
    int result = FEngine->InitToolkit(&info);
    std::memset(password.data(), 0, static_cast<size_t>(password.size()));
    // A verdict outside the engine's results (none among them) would leave
    // the engine held with nothing to stop it: an internal error.
    if (result <= KSP_IR_NONE || result > KSP_INTERNAL_ERROR)
        result = KSP_INTERNAL_ERROR;
    // From here on Stop has work to do, whether the engine started well or not.
    FInitResult = result;

    // The engine allocates this text, so it goes back through FreeBuffer once FContact has its own
    // copy. A null contact gives an empty string.
    char* contact = nullptr;
    FEngine->GetContactString(&contact);
    FContact = QString::fromUtf8(contact).trimmed();
    if (contact != nullptr)
        FEngine->FreeBuffer(contact);

    FConferenceLines = 0;
    FJoiningLines = 0;
    FLastStartResult = FInitResult;
    if (FInitResult != KSP_IR_OK)
        ShowEnginePopup(StartErrorText());
    return IsStarted();
}

void TSoftPhone::Stop()
{
    // Makes a repeated Stop harmless, as when Done follows an earlier one.
    if (FInitResult == KSP_IR_NONE)
        return;
    FConferenceLines = 0;
    FJoiningLines = 0;
    ISoftPhoneEnvironment& environment = Environment();
    if (!FDestroying)
    {
        // The engine popup stays: a start error or an audio failure remains
        // to be read.
        environment.ClosePopup(FLockPopupKey);
        environment.ClosePopup(FEncryptionPopupKey);
        environment.EndVoiceSessions();
    }
    // The engine is closed first so that its threads stop calling back before the receiver and the
    // library go.
    if (FEngine != nullptr)
        FEngine->CloseToolkit();
    FEngine = nullptr;
    // No engine thread posts any more: the copies still waiting are freed
    // while the library that made them is there.
    if (SoftPhoneReceiverExists())
        DestroySoftPhoneReceiver();
    // Must follow the receiver's destruction, since FreeCopy skips copies once the library is gone
    // and they would leak. The lock is given up after that, so another instance cannot take over
    // while this engine is still loaded.
    UnloadSoftPhoneLibrary();
    ReleaseInstanceLock();
    FInitResult = KSP_IR_NONE;
}

void TSoftPhone::ApplyPreferences()
{
    if (!IsStarted())
        return;
    ISoftPhoneEnvironment& environment = Environment();
    const TSoftphonePreferences& current = environment.CurrentPreferences();
    if (current.IsEqual(*FPreferences))
        return;
    // With the same codec the echo-canceller switch is passed to the running engine, and the new
    // set becomes the one to compare with next time.
    if (current.PreferredCodec == FPreferences->PreferredCodec)
    {
        FEngine->UseAEC(current.AEC);
        FPreferences->Assign(current);
        return;
    }
    // The codec is in the configuration file: the engine starts again.
    const TWaitCursor wait;
    // FPreferences is not updated here: WriteConfigFile takes over the new set when the engine is
    // started again.
    environment.Rebind();
}

bool TSoftPhone::IsCodecSupported(int codec) const
{
    switch (codec)
    {
    case scG711u:
    case scG711A: return true;
    case scG729A:
    // The permission is asked for on each call, so the answer can change while the program runs.
    case scG729AB: return Environment().G729Allowed();
    default: return false;
    }
}

int TSoftPhone::SupportedCodec(int codec) const
{
    // Without the G.729 permission scG729A becomes scG711u, and so does a codec number that is not
    // known here; scG711A stays as it is.
    return IsCodecSupported(codec) ? codec : scG711u;
}

// ---- callbacks --------------------------------------------------------------------------

void TSoftPhone::HandleCallback(const Ksp_cbParams& params)
{
    // Runs on the receiver's thread, not the engine's. Results of making a call and of holding one
    // share a handler, so OnCallResult has to serve both types.
    switch (params.Type)
    {
    case KSP_CB_REGISTRATIONRESULT: OnRegistrationResult(params); break;
    case KSP_CB_LINEACTIVATED: OnLineActive(params); break;
    case KSP_CB_TRYING: OnOutgoingCallTrying(params); break;
    case KSP_CB_RINGING: OnRinging(params); break;
    case KSP_CB_MAKECALLRESULT:
    case KSP_CB_HOLDRESULT: OnCallResult(params); break;
    case KSP_CB_ENCRYPTIONRESULT: OnEncryptionResult(params); break;
    case KSP_CB_DISCONNECT: OnLineDisconnected(params); break;
    case KSP_CB_FARENDDISCONNECT: OnFarEndDisconnected(params); break;
    case KSP_CB_FARENDENCRYPTIONOFF: OnFarEndEncryptionOff(params); break;
    case KSP_CB_NEWCALLARRIVED: OnNewCall(params); break;
    case KSP_CB_LINEINCONFERENCE: OnLineInConference(params); break;
    case KSP_CB_INTERNALSTATECHANGE: OnInternalState(params); break;
    case KSP_CB_AUDIOFAILURE: OnAudioFailure(params); break;
    // Paging, DTMF, transfer, IM, missed calls and voice mail: nothing.
    default: break;
    }
}

void TSoftPhone::OnRegistrationResult(const Ksp_cbParams& params)
{
    // Any result other than KSP_RR_OK marks the device inactive, so a later failed registration
    // also undoes an earlier good one.
    Environment().SetDeviceActive(params.RegistrationResult().result == KSP_RR_OK);
}

void TSoftPhone::OnInternalState(const Ksp_cbParams& params)
{
    const InternalState_param& state = params.InternalState();
    FState.DND = state.dnd_status;
    FState.Mute = state.mute_status;
    FState.ForwardCondition = state.forward_condition;
    FState.ForwardAddress = QString::fromUtf8(state.forward_address);
    // Sent after the fields are filled, so a listener that answers with GetState reads the new
    // values.
    UI_Notification(KM_BOUND_DEV_STATE_CHANGED, 0, 0);
}

void TSoftPhone::OnAudioFailure(const Ksp_cbParams&)
{
    // Borrows the text of the matching start failure but leaves FInitResult alone: the engine is
    // not stopped here.
    ShowEnginePopup(InitResultText(KSP_IR_SOUND_ENGINE_FAILURE));
}
