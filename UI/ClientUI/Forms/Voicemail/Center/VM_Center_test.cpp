#include "VM_Center.h"

#include "testing/VM_CenterTestSupport.h"

#include "AppNotifications.h"
#include "IPC_URMNotify.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"
#include "VMPreferences.h"
#include "VM_Box.h"
#include "VM_Box_Image_Folder.h"
#include "VM_Box_Image_IStorage.h"
#include "VM_Box_Tools.h"
#include "VM_Message.h"
#include "VM_Message_Image.h"
#include "VM_Services.h"
#include "VM_QV_Adapter.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

namespace
{
struct TCenterMail
{
    explicit TCenterMail(int32_t number, int32_t time = 1000)
    {
        mail.mailid_ = number;
        mail.type_ = VM_Normal;
        mail.fileName_ = fileName.data();
        mail.fileSize_ = 10;
        mail.lastTime_ = time;
        mail.source_ = empty.data();
        mail.firstname_ = empty.data();
        mail.lastname_ = empty.data();
    }
    std::string fileName = "m.wav";
    std::string empty;
    Vmclient_mail mail{};
};

// An older program's file: a user box "Keep" with a message and its body.
bool WriteOldStore(const QString& path, const QByteArray& sound)
{
    std::unique_ptr<TStorage> storage;
    if (OpenOrCreateDocfile(path, storage, true) != STG_OK)
        return false;
    TVM_Box_Image_IStorage root(std::move(storage));
    TVM_Registry registry;
    auto user = root.Create("Voice Messages");
    user->SetKind(TVM_Local_Root_Box::Kind);
    auto box = user->Create("01");
    box->SetKind(TVM_Local_Box::Kind);
    box->SetName("Keep");
    TLocal_VM_Message message(registry, 1);
    message.Info().Notes = "from the old file";
    TVMMemoryStream body(sound);
    box->StoreBody(message.Info(), body, 0);
    auto image = box->GetIndex().NewImage();
    message.SaveToImage(*image);
    box->GetIndex().Clear();
    box->GetIndex().WriteImage(*image);
    return box->Commit() == STG_OK && root.Commit() == STG_OK;
}

class TVMCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-center-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("anna.vm"));
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
    }
    void TearDown() override
    {
        Center().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPrevious);
    }

    static TVM_Center& Center() { return TVM_Center::Instance(); }
    QString StoragePath() const { return FDir->filePath("anna.vm"); }

    static QStringList Names(const TVM_Generic_Box& box)
    {
        QStringList names;
        for (int i = 0; i < box.SubBoxCount(); ++i)
            names << box.SubBox(i).GetDisplayName();
        return names;
    }
    static QStringList RootNames()
    {
        QStringList names;
        for (int i = 0; i < Center().RootBoxCount(); ++i)
            names << Center().RootBox(i).GetDisplayName();
        return names;
    }

    void Answer(const TGroupId& group, std::vector<int32_t> numbers, int result = 1)
    {
        std::vector<TCenterMail> mails;
        mails.reserve(numbers.size()); // the records point into the mails
        for (int32_t number : numbers)
            mails.emplace_back(number, 1000 + number);
        std::vector<Vmclient_mail> records;
        for (auto& mail : mails)
            records.push_back(mail.mail);
        Vmclient_user user{};
        Vmclient_init_resp answer{};
        answer.clientType_ = IsNullGroupId(group) ? VMCT_Client : VMCT_VoiceService;
        answer.user_id_ = DbIdOfId(group);
        answer.version_id_ = 3;
        answer.transact_id_ = 4;
        answer.ok_ = static_cast<UpdateMBoxResultType>(result);
        answer.user_ = {1, &user};
        answer.mails_ = {static_cast<uint32_t>(records.size()), records.data()};
        Center().OnInitAnswerReceived(answer);
    }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
};

TEST(VMGroupElementNames, GroupsGetTwentyEightCharactersAndOnlyNumbersReadBack)
{
    const struct
    {
        int64_t group;
        const char* name;
        int64_t readBack;
    } cases[] = {
        {12345, "0000000000000000000000012345", 12345},
        {int64_t(5) << 32, "1EF95A8E111F47829B0000000005", 0},
        {(int64_t(0x7FFFFFFF) << 32), "0000000009223372032559808512", int64_t(0x7FFFFFFF) << 32},
        {-7, "00000000000000000000000000-7", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(GroupElementName(Int64ToId(c.group)), c.name);
        const TGroupId read = GroupIdOfElementName(c.name);
        if (c.readBack == 0)
            EXPECT_TRUE(IsNullGroupId(read));
        else
            EXPECT_EQ(IdToInt64(read), c.readBack);
    }
    EXPECT_TRUE(IsNullGroupId(GroupIdOfElementName("12345")));
}

TEST(VMBoxNames, NewElementNamesWidenWithTheBoxAndUniqueNamesGrowApostrophes)
{
    EXPECT_EQ(NewElementNameAmong({}, 0), "00");
    QStringList taken;
    for (int i = 0; i < 40; ++i)
        taken << QStringLiteral("%1").arg(i, 3, 16, QLatin1Char('0')).toUpper();
    const QString name = NewElementNameAmong(taken, 40);
    EXPECT_EQ(name.size(), 3);
    EXPECT_FALSE(taken.contains(name));
    EXPECT_EQ(NewElementNameAmong({"00", "01"}, 1), "02"); // the listing counts too
    EXPECT_EQ(MakeUniqueBoxName({"inbox", "Inbox'"}, "Inbox"), "Inbox''");
    EXPECT_EQ(MakeUniqueBoxName({"Deleted"}, "Inbox"), "Inbox");
    const QString longName(64, 'x');
    const QString unique = MakeUniqueBoxName({longName}, longName);
    EXPECT_TRUE(unique.startsWith('{'));
    EXPECT_EQ(unique.size(), 38);
}

TEST_F(TVMCenterTest, AUserWithoutVoiceMailAndGroupsGetsOnlyHisLocalBranch)
{
    EXPECT_EQ(Center().GetNewMessageCount(), 0);
    Center().Open();
    ASSERT_TRUE(Center().IsStarted());
    EXPECT_EQ(RootNames(), QStringList{"Voice Messages"});
    EXPECT_EQ(Names(Center().RootBox(0)), QStringList{"Deleted"});
    EXPECT_FALSE(Center().HasInbox());
    EXPECT_TRUE(FEnvironment.Requests.empty());
    EXPECT_TRUE(Center().AllReady());
    EXPECT_NE(Center().GetDeletedBoxHandle(), 0u);
    // The first opening made a compound file and moved it into a folder.
    EXPECT_TRUE(QFileInfo(StoragePath()).isDir());
    EXPECT_TRUE(QFileInfo::exists(StoragePath() + ".bak"));
    const std::vector<uint32_t> expected{KM_VM_OPENED, KM_VM_CLOSING, KM_VM_OPENED};
    EXPECT_EQ(FEnvironment.Broadcasts, expected);
}

TEST_F(TVMCenterTest, ACompoundFileBecomesAFolderWithTheSameBoxesMessagesAndBodies)
{
    ASSERT_TRUE(WriteOldStore(StoragePath(), "RIFF old sound"));
    Center().Open();
    ASSERT_TRUE(QFileInfo(StoragePath()).isDir());
    ASSERT_TRUE(QFileInfo(StoragePath() + ".bak").isFile());
    EXPECT_TRUE(dynamic_cast<TVM_Box_Image_Folder*>(Center().RootImage()) != nullptr);
    TVM_Local_Root_Box& user = Center().RootBox(0);
    EXPECT_EQ(Names(user), (QStringList{"Deleted", "Keep"}));
    TVM_Generic_Box* keep = user.FindSubBoxByElement("01");
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(keep->MessageCount(), 1);
    EXPECT_EQ(keep->Message(0).Info().Notes, "from the old file");
    const QString file = keep->GetMessageFile(keep->Message(0));
    QFile body(file);
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    EXPECT_EQ(body.readAll(), "RIFF old sound");
}

namespace
{
// A compound file of 512-byte sectors as libgsf writes a small one (the
// allocation table's sectors all listed in the header), for damaging.
class TCompoundBytes
{
public:
    explicit TCompoundBytes(QByteArray& bytes) : FBytes(bytes) {}

    uint32_t U32(qsizetype at) const { return qFromLittleEndian<uint32_t>(FBytes.constData() + at); }
    void SetU32(qsizetype at, uint32_t value) { qToLittleEndian(value, FBytes.data() + at); }
    static qsizetype Sector(uint32_t sector) { return (qsizetype(sector) + 1) * 512; }
    qsizetype FatAt(uint32_t sector) const { return Sector(U32(0x4C + 4 * (sector / 128))) + 4 * (sector % 128); }
    uint32_t Fat(uint32_t sector) const { return U32(FatAt(sector)); }
    int FatEntries() const { return int(U32(0x2C)) * 128; }
    qsizetype Entry(uint32_t id) const
    {
        uint32_t sector = U32(0x30);
        for (uint32_t n = 0; n < id / 4; ++n)
            sector = Fat(sector);
        return Sector(sector) + 128 * (id % 4);
    }
    uint8_t Type(uint32_t id) const { return uint8_t(FBytes[Entry(id) + 0x42]); }
    int EntryCount() const
    {
        int count = 0;
        for (uint32_t sector = U32(0x30); sector < 0xFFFFFFFAu; sector = Fat(sector))
            count += 4;
        return count;
    }
    uint32_t FirstOfType(uint8_t type, uint32_t minimumSize = 0) const
    {
        for (int id = 1; id < EntryCount(); ++id)
            if (Type(uint32_t(id)) == type && U32(Entry(uint32_t(id)) + 0x78) >= minimumSize)
                return uint32_t(id);
        return 0;
    }

private:
    QByteArray& FBytes;
};

// The storages and streams libgsf alone reads from the file (the root not
// counted), every stream read to its end; -1 when it reports an error.
int LibgsfElements(const QString& path)
{
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    GsfInfile* root = input != nullptr ? gsf_infile_msole_new(input, &error) : nullptr;
    if (input != nullptr)
        g_object_unref(input);
    if (error != nullptr)
        g_error_free(error);
    if (root == nullptr)
        return -1;
    const std::function<int(GsfInfile*)> count = [&count](GsfInfile* storage) {
        int elements = 0;
        for (int i = 0; elements >= 0 && i < gsf_infile_num_children(storage); ++i)
        {
            GsfInput* child = gsf_infile_child_by_index(storage, i);
            if (child == nullptr)
                return -1;
            int below = 0;
            if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
                below = count(GSF_INFILE(child));
            else
                for (gsf_off_t left = gsf_input_size(child); below >= 0 && left > 0; left -= 4096)
                    if (gsf_input_read(child, size_t(std::min<gsf_off_t>(left, 4096)), nullptr) == nullptr)
                        below = -1;
            g_object_unref(child);
            elements = below < 0 ? -1 : elements + 1 + below;
        }
        return elements;
    };
    const int elements = count(root);
    g_object_unref(root);
    return elements;
}

QString RunReader(const QString& file, int& exitCode)
{
    QProcess process;
    process.start("/usr/bin/python3", {QV_VM_STORAGE_READER, file});
    if (!process.waitForFinished(60000))
    {
        process.kill();
        process.waitForFinished(10000);
        exitCode = -1;
        return QString();
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}
} // namespace

TEST_F(TVMCenterTest, ADamagedCompoundFileIsMovedAsideWholeTheUserToldAndAnEmptyStoreUsed)
{
    const QString good = FDir->filePath("good.vm");
    // A body of 10 kB lives in sector chains of the file itself, the rest
    // in the mini-stream.
    ASSERT_TRUE(WriteOldStore(good, "RIFF" + QByteArray(10000, 'v')));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray original = goodFile.readAll();
    goodFile.close();

    const int stored = LibgsfElements(good);
    ASSERT_GT(stored, 4);
    const struct
    {
        const char* what;
        std::function<void(QByteArray&)> damage;
        bool readInPart = false; // libgsf reads part of the tree and reports no error
    } cases[] = {
        {"truncated", [](QByteArray& b) { b.truncate(b.size() / 2); }},
        {"zeroed", [](QByteArray& b) { b.fill('\0'); }},
        {"allocation table loop",
         [](QByteArray& b)
         {
             TCompoundBytes file(b);
             for (uint32_t s = 0; s + 2 < uint32_t(file.FatEntries()); ++s)
                 if (file.Fat(s) == s + 1 && file.Fat(s + 1) == s + 2)
                 {
                     file.SetU32(file.FatAt(s + 1), s);
                     return;
                 }
             FAIL() << "no chain of three sectors";
         }},
        {"directory loop",
         [](QByteArray& b)
         {
             // A storage whose child is the first element of the root:
             // itself or its parent again.
             TCompoundBytes file(b);
             const uint32_t storage = file.FirstOfType(1);
             ASSERT_NE(storage, 0u);
             file.SetU32(file.Entry(storage) + 0x4C, file.U32(file.Entry(0) + 0x4C));
         },
         true},
        {"sibling loop",
         [](QByteArray& b)
         {
             TCompoundBytes file(b);
             const uint32_t stream = file.FirstOfType(2);
             ASSERT_NE(stream, 0u);
             file.SetU32(file.Entry(stream) + 0x44, stream);
         }},
        {"stream size past the end",
         [](QByteArray& b)
         {
             TCompoundBytes file(b);
             const uint32_t body = file.FirstOfType(2, 4096);
             ASSERT_NE(body, 0u);
             file.SetU32(file.Entry(body) + 0x78, uint32_t(b.size()) * 2);
         },
         true},
        {"small stream past the mini-stream",
         [](QByteArray& b)
         {
             TCompoundBytes file(b);
             const uint32_t stream = file.FirstOfType(2);
             ASSERT_NE(stream, 0u);
             if (file.U32(file.Entry(stream) + 0x78) >= 4096)
                 return;
             file.SetU32(file.Entry(stream) + 0x78, 4000);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Center().Close();
        for (const QString& name : QDir(FDir->path()).entryList({"anna.vm*"}))
            ASSERT_TRUE(QFileInfo(FDir->filePath(name)).isDir() ? QDir(FDir->filePath(name)).removeRecursively()
                                                                 : QFile::remove(FDir->filePath(name)));
        QByteArray damaged = original;
        c.damage(damaged);
        ASSERT_NE(damaged, original);
        {
            QFile file(StoragePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(damaged), damaged.size());
        }
        if (c.readInPart)
        {
            // libgsf alone takes the file for whole, with part of its tree.
            const int read = LibgsfElements(StoragePath());
            EXPECT_GE(read, 0);
            EXPECT_LT(read, stored);
        }
        QStringList shown;
        const TMessageDialogRunner previous = SetMessageDialogRunner(
            [&shown](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                shown << text;
                return mrOk;
            });
        Center().Open();
        SetMessageDialogRunner(previous);

        // The user's bytes are kept whole under a new name, and he is told
        // both names once.
        const QString kept = StoragePath() + ".damaged";
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), damaged);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(QDir::toNativeSeparators(StoragePath()))) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(QDir::toNativeSeparators(kept))) << shown[0].toStdString();
        // An empty store goes on beside it; the compound file the program
        // wrote reads in an independent reader.
        ASSERT_TRUE(Center().IsStarted());
        EXPECT_EQ(Names(Center().RootBox(0)), QStringList{"Deleted"});
        int exitCode = -1;
        const QString listing = RunReader(StoragePath() + ".bak", exitCode);
        EXPECT_EQ(exitCode, 0) << listing.toStdString();
        EXPECT_TRUE(listing.contains("heap messages.vmb 12 bytes blocks")) << listing.toStdString();
    }
    // The undamaged file opens as it is, with no word.
    Center().Close();
    QDir(StoragePath()).removeRecursively();
    ASSERT_TRUE(QFile::copy(good, StoragePath()));
    QStringList shown;
    const TMessageDialogRunner previous = SetMessageDialogRunner(
        [&shown](const QString& text, TMsgDlgType, TMsgDlgButtons)
        {
            shown << text;
            return mrOk;
        });
    Center().Open();
    SetMessageDialogRunner(previous);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Keep"}));
}

TEST_F(TVMCenterTest, ALeftGroupsBranchGoesOnlyWhenEmpty)
{
    QDir().mkpath(StoragePath());
    {
        TVM_Box_Image_Folder root(StoragePath());
        root.Create(GroupElementName(Int64ToId(999)))->SetKind(TVM_Local_Root_Box::Kind);
        auto kept = root.Create(GroupElementName(Int64ToId(998)));
        kept->SetKind(TVM_Local_Root_Box::Kind);
        kept->SetName("Agent: Old group");
        kept->Create("01")->SetKind(TVM_Local_Box::Kind);
        ASSERT_EQ(root.Commit(), STG_OK);
    }
    Center().Open();
    EXPECT_EQ(RootNames(), (QStringList{"Voice Messages", "Agent: Old group"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(StoragePath()).filePath(GroupElementName(Int64ToId(999)))));
    EXPECT_FALSE(Center().RootBox(1).IsSystemBox());
}

TEST_F(TVMCenterTest, ServerBoxesFillFromTheAnswersAndNewMailsRaiseTheNotice)
{
    FEnvironment.Connected = true;
    FEnvironment.Allowed = true;
    FEnvironment.Groups = {Int64ToId(12345)};
    Center().Open();
    EXPECT_EQ(RootNames(), (QStringList{"Voice Messages", "Agent: Group 12345"}));
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Inbox"}));
    EXPECT_EQ(Center().RootBox(1).ElementName(), "0000000000000000000000012345");
    EXPECT_EQ(Names(Center().RootBox(1)), QStringList{"Inbox"});
    EXPECT_EQ(FEnvironment.Requests, (std::vector<int64_t>{IdToInt64(GetNullGroupId()), 12345}));
    EXPECT_FALSE(Center().AllReady());
    EXPECT_EQ(Center().DeleteServerMessages(GetNullGroupId(), {1}), 3); // still waiting
    EXPECT_TRUE(FEnvironment.Submitted.empty());

    Answer(GetNullGroupId(), {1, 2});
    EXPECT_FALSE(Center().AllReady());
    Answer(Int64ToId(12345), {7});
    EXPECT_TRUE(Center().AllReady());
    EXPECT_TRUE(Center().HasVMUser());
    EXPECT_EQ(Center().GetNewMessageCount(), 3);
    EXPECT_EQ(FEnvironment.Broadcasts.back(), KM_VM_BOX_CHANGED);

    TCenterMail one(10, 2000), two(11, 2001), three(12, 2002);
    std::vector<Vmclient_mail> single{one.mail}, pair{two.mail, three.mail};
    Vmclient_urm_notify notice{};
    notice.clientType_ = VMCT_Client;
    notice.version_id_ = 8;
    notice.newMails_ = {1, single.data()};
    Center().OnVoiceMailNotification(NT_VoiceMailChanged, &notice);
    notice.newMails_ = {2, pair.data()};
    Center().OnVoiceMailNotification(NT_VoiceMailChanged, &notice);
    ASSERT_EQ(FEnvironment.Popups.size(), 2u);
    EXPECT_EQ(FEnvironment.Popups[0].second, "You have a new voice message");
    EXPECT_EQ(FEnvironment.Popups[1].second, "You have 2 new voice messages");
    EXPECT_EQ(FEnvironment.Popups[0].first, FEnvironment.Popups[1].first); // one popup replaced
    EXPECT_EQ(FEnvironment.SoundsStarted, 2);
    EXPECT_EQ(Center().GetNewMessageCount(), 6);
    Center().StopNewMessageSound();
    EXPECT_EQ(FEnvironment.SoundsStopped, 1);

    // Deleting server messages asks the PBX with its version; the list
    // changes with the PBX's notice only.
    TVM_Generic_Box& inbox = Center().RootBox(0).SubBox(1);
    ASSERT_EQ(inbox.MessageCount(), 5);
    EXPECT_EQ(inbox.DeleteMessages({inbox.Message(0).Id()}), 1);
    ASSERT_EQ(FEnvironment.Submitted.size(), 1u);
    EXPECT_EQ(FEnvironment.Submitted[0].version_id_, 8); // the latest notice's
    EXPECT_EQ(FEnvironment.DeletedNumbers, std::vector<int32_t>{12});
    EXPECT_EQ(inbox.MessageCount(), 5);
    int32_t gone[] = {12};
    Vmclient_urm_notify deletion{};
    deletion.clientType_ = VMCT_Client;
    deletion.deleted_mail_ids_ = {1, gone};
    Center().OnChangeNoticeReceived(deletion);
    EXPECT_EQ(inbox.MessageCount(), 4);
}

TEST_F(TVMCenterTest, AMailboxThatRefusesStillLetsTheLocalBoxesBeSaved)
{
    FEnvironment.Connected = true;
    FEnvironment.Allowed = true;
    Center().Open();
    Answer(GetNullGroupId(), {}, 4);
    EXPECT_FALSE(Center().AllReady());
    TVM_Generic_Box& deleted = Center().RootBox(0).SubBox(0);
    ASSERT_EQ(deleted.ElementName(), "Deleted");
    auto message = std::make_unique<TLocal_VM_Message>(Center().Registry(), deleted.Handle());
    message->Info().Notes = "kept over the restart";
    deleted.InsertMessage(std::move(message));
    Center().Close();

    FEnvironment.Connected = false;
    Center().Open();
    TVM_Generic_Box* again = Center().RootBox(0).FindSubBoxByElement("Deleted");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->MessageCount(), 1);
    EXPECT_EQ(again->Message(0).Info().Notes, "kept over the restart");
}

TEST_F(TVMCenterTest, ALostConnectionWaitsForTheRunningBoxOperationAndThenReopens)
{
    FEnvironment.Connected = true;
    FEnvironment.Allowed = true;
    Center().Activate();
    Center().Open();
    ASSERT_TRUE(Center().HasInbox());
    FEnvironment.Connected = false;
    Center().BeginBoxOperation();
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_LOST, 0, nullptr);
    EXPECT_TRUE(Center().HasInbox()); // nothing freed under the operation
    Center().EndBoxOperation();
    EXPECT_TRUE(Center().IsStarted());
    EXPECT_FALSE(Center().HasInbox());

    // A closed centre (logged off) follows nothing.
    Center().Deactivate();
    FEnvironment.Connected = true;
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_LOST, 0, nullptr);
    EXPECT_FALSE(Center().HasInbox());
}

TEST_F(TVMCenterTest, TemporaryFilesAreTheOwnersAndMayTakeAnotherExtension)
{
    const QString plain = Center().MakeVoiceMailTempFile();
    EXPECT_TRUE(plain.startsWith(FEnvironment.TempFolder));
    EXPECT_TRUE(QFileInfo::exists(plain));
    EXPECT_EQ(QFileInfo(plain).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    const QString wav = Center().MakeVoiceMailTempFile(".wav");
    EXPECT_TRUE(wav.endsWith(".wav"));
    EXPECT_FALSE(QFileInfo::exists(wav));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(wav).path() + '/' + QFileInfo(wav).completeBaseName() + ".tmp"));
}
TEST_F(TVMCenterTest, MovingTheStorageCopiesItAndSwitchingOpensAnExistingOneWithoutOverwritingIt)
{
    const QString copy = FDir->filePath("copy.vm");
    EXPECT_FALSE(Center().MoveStorageTo(copy)) << "a closed centre has nothing to copy";
    Center().Close();
    QDir().mkpath(StoragePath());
    Center().Open();
    QString error;
    ASSERT_NE(CreateBox(Center().RootBox(0).Handle(), "Keep", error), 0u) << error.toStdString();

    EXPECT_TRUE(Center().MoveStorageTo(copy));
    ASSERT_TRUE(QFileInfo(copy).isDir());
    ASSERT_TRUE(Center().IsStarted()) << "reopened on the configured storage";
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Keep"}));
    ASSERT_NE(CreateBox(Center().RootBox(0).Handle(), "Later", error), 0u) << error.toStdString();

    // The copy exists: switching uses it as it is.
    EXPECT_TRUE(Center().SwitchStorageTo(copy));
    ASSERT_TRUE(Center().IsStarted());
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Keep"}));
    ASSERT_NE(CreateBox(Center().RootBox(0).Handle(), "Only in the copy", error), 0u);
    Center().Close();

    // Back on the configured storage, which kept its own boxes.
    Center().Open();
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Keep", "Later"}));
    // A new name gets a copy of the open storage, and the centre works on it.
    const QString fresh = FDir->filePath("fresh.vm");
    EXPECT_TRUE(Center().SwitchStorageTo(fresh));
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(Names(Center().RootBox(0)), (QStringList{"Deleted", "Keep", "Later"}));
}
TEST_F(TVMCenterTest, RetentionAndCapacityNoticesOfTheOwnBoxAloneReachTheWindow)
{
    std::vector<int> kinds;
    TVoiceMailNoticeHandler previous =
        SetVoiceMailNoticeHandler([&kinds](int kind, const void*) { kinds.push_back(kind); });
    Vmclient_urm_vmail_delete_notify retention{};
    retention.clientType_ = VMCT_Client;
    retention.days4delete_ = 3;
    Vmclient_urm_capacity_notify capacity{};
    capacity.clientType_ = VMCT_Client;
    capacity.percentagereached_ = 90;
    Center().OnVoiceMailNotification(NT_VoiceMailDeleted, &retention);
    Center().OnVoiceMailNotification(NT_VoiceMailCapacity, &capacity);
    capacity.clientType_ = VMCT_VoiceService; // a group's box
    Center().OnVoiceMailNotification(NT_VoiceMailCapacity, &capacity);
    EXPECT_EQ(kinds, (std::vector<int>{NT_VoiceMailDeleted, NT_VoiceMailCapacity}));
    SetVoiceMailNoticeHandler(std::move(previous));
}

TEST_F(TVMCenterTest, TheTickersFindNewMessagesByKeyAndMarkAndDeleteThem)
{
    FEnvironment.Connected = true;
    FEnvironment.Allowed = true;
    Center().Open();
    Answer(GetNullGroupId(), {1, 2});
    ASSERT_TRUE(Center().AllReady());
    TVoicemailServices services;
    const TVoiceMessageKeys keys = services.GetNewMessageKeys();
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(services.GetNewMessageIds(),
              (TMailIdDynArray{2, 1})); // the PBX's numbers, newest first
    TVoiceMessageSummary summary;
    ASSERT_TRUE(services.FindMessage(keys[0], summary));
    EXPECT_TRUE(summary.New);
    EXPECT_FALSE(summary.Urgent);
    EXPECT_FALSE(summary.HasCallerEntity);
    EXPECT_FALSE(services.FindMessage(keys[0] ^ 0xFFFFFFFFu, summary));
    EXPECT_EQ(MessageIdOfKey(keys[1]).Hi, Center().RootBox(0).SubBox(1).Handle());

    QString error = "stale";
    EXPECT_TRUE(services.MarkMessages({keys[0]}, 0, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(FEnvironment.Submitted.size(), 1u);
    ASSERT_EQ(FEnvironment.Submitted[0].update_mails_.count, 1u);
    EXPECT_TRUE(services.DeleteMessages(keys, error)) << error.toStdString();
    EXPECT_EQ(FEnvironment.DeletedNumbers, (std::vector<int32_t>{2, 1}));
    EXPECT_FALSE(services.DeleteMessages({}, error));
}
} // namespace
