#pragma once

// For the calls subsystem's tests: a PBX that answers binds from a table of
// devices and contacts and records what it was asked, surroundings with
// registry stores of the test's own and recorded popups, and a recorder of
// the application notifications. Header only.

#include "BoundState.h"
#include "CallsPbx.h"

#include "AppNotifications.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "UserNotification.h"

#include "IPC_ClientLists.h"
#include "IPC_UserData.h"
#include "XRPC_Memory.h"
#include "qvplatform/win_registry.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

class TFakeCallsPbx final : public ICallsPbx
{
public:
    bool LoggedIn = true;
    bool Alive = true;
    // Bind answers: a device id's code (unknown ids: 3, Bind_InvalidDeviceId).
    std::map<std::string, int> Devices;
    // The contact list, ids 1, 2, ... in order.
    std::vector<std::string> Contacts;
    std::vector<TServiceInfo> Services;
    bool UnbindAnswer = true;
    TBindByCallRequest BindByCallAnswer;
    // What was sent, in order: "bind device 1001", "bind contact 2",
    // "unbind", "cancel 555".
    std::vector<std::string> Requests;
    std::vector<t_bind_req> BindRequests;

    bool IsLoggedIn() const override { return LoggedIn; }
    bool GetServicesList(ServicesList& list) override
    {
        if (!Alive)
            return false;
        list.Services.count = static_cast<ESL_UINT32>(Services.size());
        list.Services.items = static_cast<TServiceInfo*>(XRPC_MemAlloc(sizeof(TServiceInfo) * (Services.size() + 1)));
        for (size_t i = 0; i < Services.size(); ++i)
            list.Services.items[i] = Services[i];
        return true;
    }
    bool Bind(const t_bind_req& request, t_bind_result& result) override
    {
        BindRequests.push_back(request);
        if (!Alive)
            return false;
        result.DeviceNum = DB_ID{0, -1};
        if (request.bind_info.bind_type == BIND_DEVICE_ID)
        {
            const std::string id = request.bind_info.device_id().device_id;
            Requests.push_back("bind device " + id);
            const auto found = Devices.find(id);
            result.BindResult = static_cast<Bind_Result>(found != Devices.end() ? found->second : 3);
        }
        else
        {
            const int id = request.bind_info.contact_id().dbID;
            Requests.push_back("bind contact " + std::to_string(id));
            result.BindResult = id >= 1 && id <= static_cast<int>(Contacts.size()) ? Bind_Ok : Bind_BadContactId;
        }
        return true;
    }
    bool Unbind() override
    {
        Requests.push_back("unbind");
        return Alive && UnbindAnswer;
    }
    bool GetContactList(t_user_contact_list& list) override
    {
        if (!Alive)
            return false;
        list.succeeded = true;
        list.len = static_cast<int32_t>(std::min<size_t>(Contacts.size(), 8));
        for (int i = 0; i < list.len; ++i)
        {
            list.list[i].ContactID = DB_ID{0, i + 1};
            std::strncpy(list.list[i].Display, Contacts[static_cast<size_t>(i)].c_str(), sizeof(list.list[i].Display) - 1);
        }
        return true;
    }
    bool BindByCall(TBindByCallRequest& request) override
    {
        Requests.push_back("bind by call");
        request = BindByCallAnswer;
        return Alive;
    }
    bool CancelBindByCall(const QString& number) override
    {
        Requests.push_back("cancel " + number.toStdString());
        return Alive;
    }
    // The bind requests only.
    std::vector<std::string> Binds() const
    {
        std::vector<std::string> binds;
        for (const std::string& r : Requests)
            if (r.rfind("bind ", 0) == 0)
                binds.push_back(r);
        return binds;
    }
};

class TFakeBoundStateEnvironment final : public IBoundStateEnvironment
{
public:
    struct TPopup
    {
        QString Key;
        QString Text;
        QString Command; // the command's caption, empty without one
        int Sound = 0;
        int TimeOut = 0;
    };
    std::unique_ptr<TAbstractStorage> User;
    std::unique_ptr<TAbstractStorage> Global;
    QStringList Arguments;
    bool Softphone = false;
    int Activity = 0;
    int Beeps = 0;
    int Wizards = 0;
    std::vector<TPopup> Popups;
    std::vector<QString> Closed;

    TFakeBoundStateEnvironment()
    {
        const QString base = QStringLiteral("\\Software\\Kovrin\\QVUser\\Bound%1\\")
                                 .arg(QUuid::createUuid().toString(QUuid::Id128));
        User = CreateRegistryStorage(HKEY_CURRENT_USER, base + QStringLiteral("User\\"));
        Global = CreateRegistryStorage(HKEY_CURRENT_USER, base + QStringLiteral("Program\\"));
    }
    TAbstractStorage* UserStorage() override { return User.get(); }
    TAbstractStorage* GlobalStorage() override { return Global.get(); }
    QStringList CommandLine() override { return Arguments; }
    void MarkActivity() override { ++Activity; }
    void Beep() override { ++Beeps; }
    void ShowPopup(const QString& key, const QString& text, std::unique_ptr<TAbstractNotifyCommand> command,
                   int sound, int timeOut) override
    {
        Popups.push_back({key, text, command ? command->Caption() : QString(), sound, timeOut});
    }
    void ClosePopup(const QString& key) override { Closed.push_back(key); }
    void ShowBindWizard() override { ++Wizards; }
    bool SoftphoneAvailable() override { return Softphone; }
    QString SoftphoneContact() override { return QStringLiteral("softphone 7"); }
    bool StartSoftphone() override { return Softphone; }
    void StopSoftphone() override {}

    // A stored value of a store's "BindHistory" section.
    static bool StoredBool(TAbstractStorage& storage, const char* name)
    {
        storage.SetSection(QStringLiteral("BindHistory"));
        return storage.ReadBool(QString::fromLatin1(name), false);
    }
    static QString StoredString(TAbstractStorage& storage, const char* name)
    {
        storage.SetSection(QStringLiteral("BindHistory"));
        return storage.ReadString(QString::fromLatin1(name), QStringLiteral("<none>"));
    }
};

// The ids of the application notifications sent, with their parameters.
class TNotificationRecorder final : public IUINotificationOutput
{
public:
    struct TSent
    {
        uint32_t Id;
        WPARAM WParam;
        QString Text; // LPARAM read as a UTF-8 text for KM_BIND_BY_CALL_NOTIF_RECVD
    };
    std::vector<TSent> Sent;

    TNotificationRecorder() : FPrevious(SetUINotificationOutput(this)) {}
    ~TNotificationRecorder() { SetUINotificationOutput(FPrevious); }
    TNotificationRecorder(const TNotificationRecorder&) = delete;
    TNotificationRecorder& operator=(const TNotificationRecorder&) = delete;

    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM wparam, LPARAM lparam) override
    {
        QString text;
        if (id == KM_BIND_BY_CALL_NOTIF_RECVD && lparam != 0)
            text = QString::fromUtf8(reinterpret_cast<const char*>(lparam));
        Sent.push_back({id, wparam, text});
    }
    int Count(uint32_t id) const
    {
        int count = 0;
        for (const TSent& sent : Sent)
            count += sent.Id == id;
        return count;
    }

private:
    IUINotificationOutput* FPrevious;
};

// Test set-up of every calls test: the Qt application, the singletons.
class TCallsTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        TBoundState::ForgetCommandLineBinding();
    }
    void TearDown() override { SingletonRegistryFinalize(); }
};

inline TServiceInfo MakeService(int id, const char* name, int type, const char* extension)
{
    TServiceInfo info{};
    info.ServiceID = DB_ID{1, id};
    std::strncpy(info.ServiceName, name, sizeof(info.ServiceName) - 1);
    info.ServiceType = static_cast<SystemServiceType>(type);
    std::strncpy(info.Extension, extension, sizeof(info.Extension) - 1);
    return info;
}
