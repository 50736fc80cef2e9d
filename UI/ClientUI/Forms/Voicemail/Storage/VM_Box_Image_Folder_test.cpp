#include "VM_Box_Image_Folder.h"

#include "FileTools.h"
#include "QtTestApplication.h"
#include "StreamHeap.h"
#include "VM_Message.h"
#include "VM_Message_Image.h"
#include "VM_Registry.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

namespace
{
class TFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-folder-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FBox = FDir->filePath("Inbox");
    }
    QString InBox(const QString& name) const { return FBox + u'/' + name; }

    TVM_Registry FRegistry;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FBox;
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class TKeepNumbers final : public IHeapCompactorHelper
{
public:
    explicit TKeepNumbers(std::set<uint32_t> used) : FUsed(std::move(used)) {}
    bool CanDiscard(uint32_t number) override { return FUsed.count(number) == 0; }
    void BlockMoved(uint32_t, uint32_t) override {}

private:
    std::set<uint32_t> FUsed;
};

class TFolderUserInterface final : public IVMStorageUserInterface
{
public:
    bool AskYesNo(const QString&) override { return false; }
    bool Progress(const QString& title, int64_t, int64_t) override
    {
        Titles.insert(title);
        return !Abort;
    }
    std::set<QString> Titles;
    bool Abort = false;
};
} // namespace

TEST_F(TFolderTest, ANewBoxFolderGetsEmptyFilesOfItsOwn)
{
    TVM_Box_Image_Folder box(FBox);
    EXPECT_EQ(ReadFile(InBox("box.vmi")), "");
    EXPECT_EQ(ReadFile(InBox("messages.vmi")), "");
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(FBox).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(InBox("messages.vmi")).permissions() & others, 0);
    EXPECT_EQ(QFileInfo(InBox("box.vmi")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_TRUE(box.SupportsBodyFiles());
    EXPECT_EQ(box.GetKind(), "");
    EXPECT_EQ(box.TakeOpenFailure(), "");
}

TEST_F(TFolderTest, BoxInfoLinesAndItsSizeLimit)
{
    ASSERT_TRUE(QDir().mkpath(FBox));
    WriteFile(InBox("box.vmi"), QByteArray(10241, 'x'));
    {
        TVM_Box_Image_Folder box(FBox);
        EXPECT_EQ(box.GetKind(), "");
        EXPECT_EQ(box.GetName(), "");
    }
    WriteFile(InBox("box.vmi"), "");
    {
        TVM_Box_Image_Folder box(FBox);
        EXPECT_TRUE(box.SetName("My box"));
        EXPECT_EQ(ReadFile(InBox("box.vmi")), "\r\nMy box\r\n");
        EXPECT_TRUE(box.SetKind("TVM_Local_Box"));
        EXPECT_EQ(ReadFile(InBox("box.vmi")), "TVM_Local_Box\r\nMy box\r\n");
    }
    WriteFile(InBox("box.vmi"), QByteArray("Kind\nName") + QByteArray(10240 - 9, ' '));
    TVM_Box_Image_Folder box(FBox);
    EXPECT_EQ(box.GetKind(), "Kind");
    EXPECT_EQ(QDir(FBox).entryList(QDir::Files), (QStringList{"box.vmi", "messages.vmi"}));
}

// A box's information saved with the lines it holds (each log-on and exit
// saves it) leaves the file where it is; changed lines replace it.
TEST_F(TFolderTest, BoxInfoSavedUnchangedStaysInPlace)
{
    const auto inode = [this] {
        struct stat st = {};
        return ::stat(QFile::encodeName(InBox("box.vmi")).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    TVM_Box_Image_Folder box(FBox);
    ASSERT_TRUE(box.SetName("My box"));
    const ino_t first = inode();
    ASSERT_TRUE(box.SetName("My box"));
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(box.SetName("Your box"));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(ReadFile(InBox("box.vmi")), "\r\nYour box\r\n");
    EXPECT_EQ(QDir(FBox).entryList(QDir::Files), (QStringList{"box.vmi", "messages.vmi"}));
}

TEST_F(TFolderTest, BodyNumbersFillTheLowestFreeName)
{
    TVM_Box_Image_Folder box(FBox);
    TLocal_VM_Message first(FRegistry, 1), second(FRegistry, 1);
    TVMMemoryStream sound(QByteArray("RIFF-data"));
    box.StoreBody(first.Info(), sound, 0);
    EXPECT_EQ(first.Info().BodyPosition, 1u);
    EXPECT_EQ(first.Info().BodySize, 9u);
    EXPECT_EQ(ReadFile(InBox("00000001.wav")), "RIFF-data");
    QString name;
    EXPECT_TRUE(box.GetBodyFileName(first.Info(), name));
    EXPECT_EQ(name, InBox("00000001.wav"));
    sound.Seek(0);
    box.StoreBody(second.Info(), sound, 4);
    EXPECT_EQ(ReadFile(InBox("00000002.wav")), "RIFF");

    box.DeleteBody(first.Info());
    EXPECT_EQ(first.Info().BodyPosition, 0u);
    EXPECT_FALSE(QFileInfo::exists(InBox("00000001.wav")));
    EXPECT_TRUE(box.GetBodyFileName(first.Info(), name));
    EXPECT_EQ(name, "");
    box.StoreBody(first.Info(), sound, 0);
    EXPECT_EQ(first.Info().BodyPosition, 1u);

    TVMMemoryStream out(QByteArray("old"));
    box.ReadBody(second.Info(), out);
    EXPECT_EQ(out.Data(), "RIFF");
    uint32_t size = 0;
    auto body = box.OpenBody(first.Info(), size);
    EXPECT_EQ(size, 9u);
    // A missing body file opens empty.
    TLocal_VM_Message lost(FRegistry, 1);
    lost.Info().BodyPosition = 7;
    box.OpenBody(lost.Info(), size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(BodyFileName(10, 0), "0000000A.wav");
    EXPECT_EQ(BodyFileName(0xABCDEF01u, 1), "ABCDEF01.tiff");
}

TEST_F(TFolderTest, AdoptedFilesBecomeBodies)
{
    TVM_Box_Image_Folder box(FBox);
    const QString temporary = box.NewTempFileName();
    EXPECT_TRUE(temporary.startsWith(FBox + u'/'));
    EXPECT_TRUE(temporary.endsWith(".tmp"));
    WriteFile(temporary, "received");
    TLocal_VM_Message message(FRegistry, 1);
    box.AdoptBodyFile(message.Info(), temporary);
    EXPECT_EQ(message.Info().BodyPosition, 1u);
    EXPECT_EQ(message.Info().BodySize, 8u);
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_EQ(ReadFile(InBox("00000001.wav")), "received");
    // A file that cannot be moved leaves the message and no reserved name.
    TLocal_VM_Message other(FRegistry, 1);
    box.AdoptBodyFile(other.Info(), FDir->filePath("missing.tmp"));
    EXPECT_EQ(other.Info().BodyPosition, 0u);
    EXPECT_FALSE(QFileInfo::exists(InBox("00000002.wav")));
}

TEST_F(TFolderTest, CompactKeepsTheBodiesInUseAndDeletesTheRest)
{
    struct TCase
    {
        const char* File;
        bool UsedTen;
        bool Kept;
    };
    const TCase cases[] = {
        {"0000000A.wav", true, true},
        {"0000000A.wav", false, false},
        {"0000000a.wav", true, true},
        {"0000000A.WAV", true, false},
        {"notes.txt", true, false},
        {"0000000A.tmp", true, false},
        {"box.vmi", false, true},
        {"messages.vmi", false, true},
    };
    for (const TCase& c : cases)
    {
        QDir(FBox).removeRecursively();
        TVM_Box_Image_Folder box(FBox);
        WriteFile(InBox(c.File), "x");
        ASSERT_TRUE(QDir().mkpath(InBox("Sub")));
        TKeepNumbers helper(c.UsedTen ? std::set<uint32_t>{10} : std::set<uint32_t>{});
        box.Compact(helper);
        EXPECT_EQ(QFileInfo::exists(InBox(c.File)), c.Kept) << c.File << " " << c.UsedTen;
        EXPECT_TRUE(QFileInfo(InBox("Sub")).isDir());
    }
}

TEST_F(TFolderTest, APlainFileWhereTheFolderBelongsIsReplaced)
{
    WriteFile(FBox, "in the way");
    TVM_Box_Image_Folder box(FBox);
    EXPECT_TRUE(QFileInfo(FBox).isDir());
    EXPECT_TRUE(QFileInfo::exists(InBox("messages.vmi")));
}

TEST_F(TFolderTest, ADamagedIndexIsSetAsideWithItsBodies)
{
    {
        TVM_Box_Image_Folder box(FBox);
        box.SetKind("TVM_Local_Box");
        box.SetName("My box");
        TLocal_VM_Message message(FRegistry, 1);
        TVMMemoryStream sound(QByteArray("sound"));
        box.StoreBody(message.Info(), sound, 0);
        auto image = box.GetIndex().NewImage();
        message.SaveToImage(*image);
        box.GetIndex().Clear();
        box.GetIndex().WriteImage(*image);
        ASSERT_EQ(box.Commit(), STG_OK);
        ASSERT_TRUE(box.CreateSubBox("Sub"));
    }
    const QByteArray index = ReadFile(InBox("messages.vmi"));
    WriteFile(InBox("messages.vmi"), index.left(index.size() - 3));
    WriteFile(InBox("messages.vmi.bad"), "an older one");
    {
        TVM_Box_Image_Folder box(FBox);
        EXPECT_EQ(box.TakeOpenFailure(), "Stream read error");
        EXPECT_TRUE(box.GetIndex().Eof());
        EXPECT_EQ(box.GetKind(), "TVM_Local_Box");
        EXPECT_EQ(box.GetName(), "My box");
        QStringList subBoxes;
        box.ListSubBoxes(subBoxes);
        EXPECT_EQ(subBoxes, QStringList{"Sub"});
        EXPECT_EQ(ReadFile(InBox("messages.vmi.bad2")), index.left(index.size() - 3));
        EXPECT_EQ(ReadFile(InBox("messages.vmi.bad")), "an older one");
        // While a damaged index lies there, its bodies stay.
        TKeepNumbers none({});
        box.Compact(none);
        EXPECT_TRUE(QFileInfo::exists(InBox("00000001.wav")));
        EXPECT_TRUE(QFileInfo::exists(InBox("messages.vmi.bad2")));
    }
    // An index that cannot be opened at all is no damage: the box stays
    // unopened and nothing is set aside.
    QFile::remove(InBox("messages.vmi"));
    ASSERT_TRUE(QDir().mkpath(InBox("messages.vmi")));
    EXPECT_THROW(TVM_Box_Image_Folder box(FBox), EFOpenError);
    EXPECT_FALSE(QFileInfo::exists(InBox("messages.vmi.bad3")));
}

TEST_F(TFolderTest, ElementNamesNeverLeaveTheBox)
{
    TVM_Box_Image_Folder box(FBox);
    WriteFile(FDir->filePath("outside.txt"), "mine");
    ASSERT_TRUE(QDir().mkpath(FDir->filePath("Other")));
    for (const QString& name : {QString(".."), QString("."), QString("../Other"), QString("a/b"), QString(""),
                                QString("..\\x"), QString(".hidden"), QString("a\nb")})
    {
        EXPECT_FALSE(IsSafeElementName(name)) << name.toStdString();
        EXPECT_FALSE(box.CreateSubBox(name)) << name.toStdString();
        EXPECT_FALSE(box.DeleteSubBox(name)) << name.toStdString();
        EXPECT_EQ(box.GetSubBoxKind(name), "");
        EXPECT_THROW(box.Create(name), EOleSysError) << name.toStdString();
        EXPECT_FALSE(box.MoveSubBox(name, box, "x"));
        EXPECT_FALSE(box.CopySubBox(name, box, "x"));
    }
    EXPECT_TRUE(QFileInfo(FDir->filePath("Other")).isDir());
    EXPECT_TRUE(IsSafeElementName("Box 1"));
    // An existing element is never replaced.
    ASSERT_TRUE(box.CreateSubBox("Sub"));
    WriteFile(InBox("Sub/keep.wav"), "x");
    EXPECT_FALSE(box.CreateSubBox("Sub"));
    EXPECT_FALSE(box.CreateSubBox("box.vmi"));
    EXPECT_TRUE(QFileInfo::exists(InBox("Sub/keep.wav")));
    EXPECT_EQ(ReadFile(FDir->filePath("outside.txt")), "mine");
}

TEST_F(TFolderTest, SubBoxesAreCopiedMovedAndDeletedWithProgress)
{
    EnsureTestApplication();
    TFolderUserInterface ui;
    IVMStorageUserInterface* previous = SetVMStorageUserInterface(&ui);
    TVM_Box_Image_Folder box(FBox);
    ASSERT_TRUE(box.CreateSubBox("A"));
    auto a = box.Create("A");
    a->SetKind("kind-a");
    WriteFile(InBox("A/00000001.wav"), "body");
    EXPECT_EQ(box.GetSubBoxKind("A"), "kind-a");

    TVM_Box_Image_Folder other(FDir->filePath("Other"));
    EXPECT_TRUE(box.CopySubBox("A", other, "A2"));
    EXPECT_EQ(ReadFile(FDir->filePath("Other/A2/00000001.wav")), "body");
    EXPECT_FALSE(box.CopySubBox("A", box, "A")); // into itself
    EXPECT_TRUE(other.MoveSubBox("A2", box, "B"));
    EXPECT_FALSE(QFileInfo::exists(FDir->filePath("Other/A2")));
    EXPECT_FALSE(box.MoveSubBox("A", box, "B")); // the destination exists
    QStringList names;
    box.ListSubBoxes(names);
    EXPECT_EQ(names, (QStringList{"A", "B"}));

    // A link inside a box is deleted, never what it points to.
    WriteFile(FDir->filePath("outside.txt"), "mine");
    ASSERT_TRUE(QFile::link(FDir->filePath("outside.txt"), InBox("B/link.wav")));
    ASSERT_TRUE(QFile::link(FDir->filePath("Other"), InBox("B/linkdir")));
    ui.Abort = true;
    EXPECT_FALSE(box.DeleteSubBox("B"));
    ui.Abort = false;
    EXPECT_TRUE(box.DeleteSubBox("B"));
    EXPECT_FALSE(QFileInfo::exists(InBox("B")));
    EXPECT_EQ(ReadFile(FDir->filePath("outside.txt")), "mine");
    EXPECT_TRUE(QFileInfo(FDir->filePath("Other")).isDir());
    EXPECT_EQ(ui.Titles.count("Deleting voice mail box..."), 1u);

    // The whole storage to another place.
    const QString copy = FDir->filePath("Copy");
    EXPECT_TRUE(TVM_Box_Image_Folder::CopyStorageFolder(FBox, copy, false));
    EXPECT_EQ(ReadFile(copy + "/A/00000001.wav"), "body");
    EXPECT_EQ(ui.Titles.count("Copying voice mail storage..."), 1u);
    WriteFile(InBox("A/00000001.wav"), "changed");
    EXPECT_TRUE(TVM_Box_Image_Folder::CopyStorageFolder(FBox, copy, false)); // exists: nothing
    EXPECT_EQ(ReadFile(copy + "/A/00000001.wav"), "body");
    ui.Abort = true;
    EXPECT_FALSE(TVM_Box_Image_Folder::CopyStorageFolder(FBox, copy, true));
    SetVMStorageUserInterface(previous);
}
