#include "VMPreferences.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "FileTools.h"
#include "IPC_VMClient.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "ShellUtils.h"
#include "Singleton.h"
#include "VM_Services.h"
#include "VM_User.h"

#include "qvplatform/win_registry.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

#include <cstring>

namespace
{
// A logged-in user "x/y" (a login a file name cannot hold as it is) and a
// settings key of each test's own.
class TVMPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestTempRoot();
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousConnectionLibrary = SetConnectionLibrary(&FConnectionLibrary);
        FPreviousLogin = TVMPreferences::SetLoginNameSource(&LoggedInLoginName);
        TClientConnection& connection = TClientConnection::Instance();
        connection.SetInterfaceStub(&FStub);
        int32_t code = 1;
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("x/y"), QStringLiteral("pw"), code));
        FStorage = std::make_unique<TRegistryStorage>(
            HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\VMPrefs%1\\")
                                   .arg(QUuid::createUuid().toString(QUuid::Id128)));
    }
    void TearDown() override
    {
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SingletonRegistryFinalize();
        TVMPreferences::SetLoginNameSource(FPreviousLogin);
        SetConnectionLibrary(FPreviousConnectionLibrary);
    }

    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
    TFakeConnectionLibrary FConnectionLibrary;
    TClientInterfaceFake FStub;
    IConnectionLibrary* FPreviousConnectionLibrary = nullptr;
    TVMPreferences::TLoginNameSource FPreviousLogin = nullptr;
    std::unique_ptr<TRegistryStorage> FStorage;
};

TEST_F(TVMPreferencesTest, NothingStoredGivesTheDefaultFileAndConfirmationsAndTheSaveStoresThem)
{
    const QString expected = GetLocalSettingsFolder() + MakeSafeFileName(QStringLiteral("x/y")) + ".vm";
    EXPECT_NE(MakeSafeFileName(QStringLiteral("x/y")), QStringLiteral("x/y"));
    EXPECT_EQ(TVMPreferences::DefaultStorageFileName(), expected);

    TVMPreferences preferences;
    preferences.SetStorageFileName(QStringLiteral("/tmp/changed.vm"));
    preferences.BoxConfirmations().ConfirmCopy = true;
    preferences.Load(*FStorage);
    EXPECT_EQ(preferences.StorageFileName(), expected);
    EXPECT_TRUE(preferences.FileNameSelectedBy().isEmpty());
    for (const TVMConfirmations* asks :
         {static_cast<const TVMConfirmations*>(&preferences.BoxConfirmations()),
          static_cast<const TVMConfirmations*>(&preferences.MsgConfirmations())})
    {
        SCOPED_TRACE(asks->SectionName().toStdString());
        EXPECT_FALSE(asks->ConfirmCopy);
        EXPECT_FALSE(asks->ConfirmMove);
        EXPECT_TRUE(asks->ConfirmDelete);
        EXPECT_TRUE(asks->DeleteToTrash);
    }
    EXPECT_FALSE(preferences.BoxConfirmations().ConfirmDeleteEmpty);

    preferences.MsgConfirmations().ConfirmMove = true;
    preferences.BoxConfirmations().ConfirmDeleteEmpty = true;
    preferences.Save(*FStorage);
    EXPECT_EQ(FStorage->ReadKeyString("VMPreferences", "StorageFileName", "<none>"), expected);
    EXPECT_EQ(FStorage->ReadKeyString("VMPreferences", "FileNameSelectedBy", "<none>"), "");
    const struct
    {
        const char* section;
        const char* name;
        bool value;
    } flags[] = {
        {"VMPreferences\\BoxConfirmations", "ConfirmCopy", false},
        {"VMPreferences\\BoxConfirmations", "ConfirmDelete", true},
        {"VMPreferences\\BoxConfirmations", "DeleteToTrash", true},
        {"VMPreferences\\BoxConfirmations", "ConfirmDeleteEmpty", true},
        {"VMPreferences\\MsgConfirmations", "ConfirmMove", true},
        {"VMPreferences\\MsgConfirmations", "ConfirmDelete", true},
    };
    for (const auto& f : flags)
    {
        SCOPED_TRACE(std::string(f.section) + " " + f.name);
        ASSERT_TRUE(FStorage->ValueExists(f.section, f.name));
        EXPECT_EQ(FStorage->ReadKeyBool(f.section, f.name, !f.value), f.value);
    }
    EXPECT_FALSE(FStorage->ValueExists("VMPreferences\\MsgConfirmations", "ConfirmDeleteEmpty"));

    TVMPreferences read;
    read.Load(*FStorage);
    EXPECT_TRUE(read.IsEqual(preferences));
    TVMPreferences copy;
    copy.Assign(read);
    EXPECT_TRUE(copy.IsEqual(preferences));
    copy.MsgConfirmations().ConfirmCopy = true;
    EXPECT_FALSE(copy.IsEqual(preferences));
    EXPECT_FALSE(copy.BoxConfirmations().IsEqual(copy.MsgConfirmations())); // another kind
    EXPECT_THROW(copy.BoxConfirmations().Assign(copy.MsgConfirmations()), EAssertionFailed);
}

TEST_F(TVMPreferencesTest, OnlyANewFileNameRecordsThisComputer)
{
    const QString here = GetLocalAppDataFolder();
    const struct
    {
        const char* what;
        QString name;
        QString selectedAfter;
    } cases[] = {
        {"the current name", TVMPreferences::DefaultStorageFileName(), ""},
        {"another name", "/tmp/elsewhere.vm", here},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TVMPreferences preferences;
        preferences.SetStorageFileName(c.name);
        EXPECT_EQ(preferences.StorageFileName(), c.name);
        EXPECT_EQ(preferences.FileNameSelectedBy(), c.selectedAfter);
        EXPECT_EQ(preferences.IsSelectedHere(), !c.selectedAfter.isEmpty());
    }
}

TEST_F(TVMPreferencesTest, BoxSettingChangesReachTheRecordAndThePasswordOnlyTheConnection)
{
    char greeting1[] = "greet1.wav", greeting4[] = "greet4.wav", aa[] = "aa.wav", name[] = "name.wav";
    char first[] = "Anna", secret[] = "1234";
    Vmclient_user record{};
    record.limitMailBoxSize_ = 100;
    record.limitMsgLen_ = 60;
    record.limitGreetingLen_ = 30;
    record.firstName_ = first;
    record.password_ = secret;
    record.greetingFilename1_ = greeting1;
    record.greetingFilename4_ = greeting4;
    record.greetingAA_ = aa;
    record.nameRecorded_ = name;
    record.activeGreetingNum_ = 2;
    TVM_User user(record);
    EXPECT_EQ(user.GreetingCount(), 4);
    EXPECT_EQ(user.GetGreetingFileName(0), "greet1.wav");
    EXPECT_EQ(user.GetGreetingFileName(1), "");
    EXPECT_EQ(user.GetGreetingFileName(3), "greet4.wav");
    EXPECT_THROW(user.GetGreetingFileName(4), EAssertionFailed);
    EXPECT_THROW(user.GetGreetingFileName(-1), EAssertionFailed);
    EXPECT_EQ(user.GreetingAA, "aa.wav");
    EXPECT_EQ(user.NameRecorded, "name.wav");

    char newGreeting[] = "g3.wav", newAA[] = "aa2.wav", newName[] = "n2.wav", newPassword[] = "9876";
    Vmclient_user_field_change changes[7]{};
    changes[0].type_ = VMFT_limitMailBoxSize;
    changes[0].limitMailBoxSize_() = 200;
    changes[1].type_ = VMFT_limitMsgLen_;
    changes[1].limitMsgLen_() = 90;
    changes[2].type_ = VMFT_greetingFilename3;
    changes[2].greetingFilename3_() = newGreeting;
    changes[3].type_ = VMFT_greetingAA;
    changes[3].greetingAA_() = newAA;
    changes[4].type_ = VMFT_nameRecorded;
    changes[4].nameRecorded_() = newName;
    changes[5].type_ = VMFT_activeGreetingNum;
    changes[5].activeGreetingNum_() = 3;
    changes[6].type_ = VMFT_password_;
    changes[6].password_() = newPassword;
    const TVM_User before = user;
    user.ApplyChanges(changes, 7);
    EXPECT_EQ(user.LimitMailBoxSize, 200);
    EXPECT_EQ(user.LimitMsgLen, 90);
    EXPECT_EQ(user.LimitGreetingLen, 30); // no notice changes it
    EXPECT_EQ(user.GetGreetingFileName(2), "g3.wav");
    EXPECT_EQ(user.GetGreetingFileName(0), "greet1.wav");
    EXPECT_EQ(user.GreetingAA, "aa2.wav");
    EXPECT_EQ(user.NameRecorded, "n2.wav");
    EXPECT_EQ(user.ActiveGreetingNum, 3);
    // The new password replaces the one the connection keeps for the
    // logged-in user; the record has no place for it.
    EXPECT_EQ(TClientConnection::Instance().Password(), "9876");

    // The password alone changes nothing in the record; an unknown type
    // changes nothing at all.
    TVM_User untouched = before;
    std::vector<QString> handed;
    static std::vector<QString>* sinkTarget = nullptr;
    sinkTarget = &handed;
    const TVM_User::TPasswordSink previous = TVM_User::SetPasswordSink(
        [](QStringView password) { sinkTarget->push_back(password.toString()); });
    Vmclient_user_field_change other{};
    other.type_ = static_cast<Vmclient_user_field_type>(42);
    untouched.ApplyChange(changes[6]);
    untouched.ApplyChange(other);
    EXPECT_EQ(untouched.LimitMailBoxSize, before.LimitMailBoxSize);
    EXPECT_EQ(untouched.GreetingFileNames, before.GreetingFileNames);
    EXPECT_EQ(untouched.GreetingAA, before.GreetingAA);
    EXPECT_EQ(untouched.ActiveGreetingNum, before.ActiveGreetingNum);
    EXPECT_EQ(handed, std::vector<QString>{"9876"});
    TVM_User::SetPasswordSink(previous);
}
} // namespace
