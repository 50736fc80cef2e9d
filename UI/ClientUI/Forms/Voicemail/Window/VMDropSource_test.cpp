#include "VMDropSource.h"

#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "QVUserResourcesLocal.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "VM_Box.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An open centre whose Inbox holds three PBX messages: two of one caller
// received in the same second, one of a caller whose name holds "/" and ":".
class TVMDropSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-drop-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        // Made by the drop source when it writes the first file.
        FEnvironment.DropFolder = FDir->filePath("drops/");
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FEnvironment.Download = "RIFF-body";
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        Center().Open();
        ASSERT_TRUE(Center().HasInbox());

        std::vector<std::string> names{"a.wav", "b.wav", "c.wav"}, first{"Bob", "Bob", "A/B"},
            last{"Smith", "Smith", "C:D"}, empty(3);
        std::vector<Vmclient_mail> mails(3);
        for (int i = 0; i < 3; ++i)
        {
            mails[i].mailid_ = 20 + i;
            mails[i].fileName_ = names[i].data();
            mails[i].fileSize_ = 9;
            mails[i].lastTime_ = i < 2 ? 1000 : 2000;
            mails[i].source_ = empty[i].data();
            mails[i].firstname_ = first[i].data();
            mails[i].lastname_ = last[i].data();
        }
        Vmclient_user user{};
        Vmclient_init_resp answer{};
        answer.clientType_ = VMCT_Client;
        answer.ok_ = UMRT_ok;
        answer.user_ = {1, &user};
        answer.mails_ = {3, mails.data()};
        Center().OnInitAnswerReceived(answer);
        ASSERT_TRUE(Center().AllReady());
        FIds = GetMessageIdsOfBox(FindChildByName(Center().RootBox(0).Handle(), "inbox"));
        ASSERT_EQ(FIds.size(), 3);
        FPreviousRunner = SetMessageDialogRunner(
            [this](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                FErrors.push_back(text);
                return 1;
            });
    }
    void TearDown() override
    {
        SetMessageDialogRunner(std::move(FPreviousRunner));
        Center().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPrevious);
    }

    static TVM_Center& Center() { return TVM_Center::Instance(); }
    static QByteArray Body(const TVMMessageId& id)
    {
        TVMMemoryStream stream;
        ReadMessageBody(id, stream);
        return stream.Data();
    }
    static QByteArray FileBytes(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList TempFiles() const
    {
        return QDir(FEnvironment.DropFolder).entryList(QDir::Files, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
    TMessageArray FIds;
    TMessageDialogRunner FPreviousRunner;
    std::vector<QString> FErrors;
};

TEST(VMDropIdStream, IdsTravelEightBytesEachInSelectionOrderAndOddSizesAreRefused)
{
    TVMDropSource source;
    const TMessageArray ids{{7, 3}, {0xFFFFFFFFu, 1}};
    source.SetMessages(ids);
    ASSERT_EQ(source.IdStream().size(), 16);
    EXPECT_EQ(source.data(VMMessageFormat()), source.IdStream());
    TMessageArray read;
    ASSERT_TRUE(ReadDroppedVoiceMessageIds(&source, read));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].Lo, 7u);
    EXPECT_EQ(read[0].Hi, 3u);
    EXPECT_EQ(read[1].Lo, 0xFFFFFFFFu);
    EXPECT_EQ(read[1].Hi, 1u);

    const struct
    {
        qsizetype size;
        bool accepted;
    } cases[] = {{0, true}, {8, true}, {12, false}, {7, false}, {24, true}};
    for (const auto& c : cases)
    {
        read = {{1, 1}};
        EXPECT_EQ(ReadDroppedVoiceMessageIds(QByteArray(c.size, '\1'), read), c.accepted) << c.size;
        EXPECT_EQ(read.size(), c.accepted ? c.size / 8 : 0) << c.size;
    }

    // Other drags carry no voice messages.
    QMimeData other;
    other.setText("x");
    read = {{1, 1}};
    EXPECT_FALSE(ReadDroppedVoiceMessageIds(&other, read));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(ReadDroppedVoiceMessageIds(static_cast<const QMimeData*>(nullptr), read));
}

TEST(VMDropIdStream, WithoutMessagesTheFormatsAreOfferedButNoDataComes)
{
    TVMDropSource source;
    EXPECT_TRUE(source.hasFormat(VMMessageFormat()));
    EXPECT_TRUE(source.hasFormat("text/uri-list"));
    EXPECT_FALSE(source.hasFormat("text/plain"));
    EXPECT_TRUE(source.data(VMMessageFormat()).isEmpty());
    EXPECT_TRUE(source.urls().isEmpty());
    source.SetMessages({{1, 2}});
    source.SetMessages({});
    EXPECT_TRUE(source.IdStream().isEmpty());
    EXPECT_TRUE(source.data(VMMessageFormat()).isEmpty());
}

TEST(VMDropFileNames, ForbiddenCharactersBecomeDashesAndTakenNamesGetACounter)
{
    const TDateTime when = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)));
    const QString first = VMDropFileName("/t/", "A/B \"C\" *?<>|\\:\x01", when, 0, {});
    const QString name = QFileInfo(first).fileName();
    EXPECT_TRUE(first.startsWith("/t/A-B -C- -------- ")) << first.toStdString();
    EXPECT_TRUE(first.endsWith(".wav"));
    for (const char* forbidden : {"/", ":", "\"", "*", "?", "<", ">", "|", "\\", "\x01"})
        EXPECT_FALSE(name.contains(QLatin1String(forbidden))) << forbidden << name.toStdString();

    const QString base = first.chopped(4);
    EXPECT_EQ(VMDropFileName("/t/", "A/B \"C\" *?<>|\\:\x01", when, 0, {first}), base + "[1].wav");
    EXPECT_EQ(VMDropFileName("/t/", "A/B \"C\" *?<>|\\:\x01", when, 0, {first.toUpper(), base + "[1].wav"}),
              base + "[2].wav");
    EXPECT_EQ(VMDropFileName("/t/", "A/B \"C\" *?<>|\\:\x01", when, 1, {first}), base + ".tiff");

    // A caller text too long for a file name is cut before the counter.
    const QString longName = VMDropFileName("/t/", QString(300, u'x'), when, 0, {});
    EXPECT_EQ(QFileInfo(longName).fileName().toUtf8().size(), 255);
    const QString longSecond = VMDropFileName("/t/", QString(300, u'x'), when, 0, {longName});
    EXPECT_TRUE(longSecond.endsWith("[1].wav"));
    EXPECT_EQ(QFileInfo(longSecond).fileName().toUtf8().size(), 255);
}

TEST_F(TVMDropSourceTest, AskingForFilesWritesOneFilePerMessageWithItsBody)
{
    TVMDropSource source;
    source.SetMessages(FIds);
    const QList<QUrl> urls = source.urls();
    ASSERT_EQ(urls.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const QString file = urls[i].toLocalFile();
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(FEnvironment.DropFolder).absolutePath())
            << file.toStdString();
        EXPECT_EQ(FileBytes(file), Body(FIds[i]));
        EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    }
    // Same caller, same second: base and base "[1]".
    QStringList names;
    for (const QUrl& url : urls)
        names.append(QFileInfo(url.toLocalFile()).fileName());
    names.sort();
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(names[0].startsWith("A-B C-D ")) << names[0].toStdString();
    EXPECT_TRUE(names[1].startsWith("Bob Smith ")) << names[1].toStdString();
    EXPECT_EQ(names[2], names[1].chopped(4) + "[1].wav");

    // The byte form a foreign target reads is the same list.
    const QList<QByteArray> lines = source.data("text/uri-list").trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(QUrl::fromEncoded(lines[1].trimmed()), urls[1]);
    EXPECT_TRUE(FErrors.empty());
    // Nothing of the drop lies in the local temporary folder, which holds
    // files that must last.
    EXPECT_TRUE(QDir(FEnvironment.TempFolder).entryList(QDir::Files).isEmpty());
}

TEST_F(TVMDropSourceTest, ACancelRemovesTheWrittenFilesAndAGoneMessageGivesFewer)
{
    // The user cancels the second download: the first file goes again.
    FEnvironment.CancelAfterDownloads = 1;
    TVMDropSource cancelled;
    cancelled.SetMessages(FIds);
    EXPECT_TRUE(cancelled.urls().isEmpty());
    EXPECT_TRUE(cancelled.CreatedFiles().isEmpty());
    EXPECT_EQ(FEnvironment.Downloads.size(), 2);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();

    FEnvironment.CancelAfterDownloads = -1;
    TVMDropSource source;
    source.SetMessages({FIds[0], {12345, 777}, FIds[2]});
    EXPECT_EQ(source.urls().size(), 2);
    EXPECT_EQ(TempFiles().size(), 2);
    EXPECT_TRUE(FErrors.empty());
}

TEST_F(TVMDropSourceTest, AFailedDownloadIsShownAndTheDropGetsNoFiles)
{
    FEnvironment.Download.clear();
    TVMDropSource source;
    source.SetMessages({FIds[0]});
    EXPECT_TRUE(source.urls().isEmpty());
    ASSERT_EQ(FErrors.size(), 1u);
    EXPECT_TRUE(FErrors[0].contains("no transfer in this test")) << FErrors[0].toStdString();
}
} // namespace
