#include "StorageTools.h"

#include "QtTestApplication.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
class TStorageToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/storage-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FFile = FDir->filePath("box.vm");
    }
    std::unique_ptr<QTemporaryDir> FDir;
    QString FFile;
};

TEST_F(TStorageToolsTest, CommittedTreeReadsBack)
{
    std::unique_ptr<TStorage> root;
    EXPECT_EQ(OpenOrCreateDocfile(FFile, root, false), STG_E_FILENOTFOUND);
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    std::unique_ptr<TStorage> box;
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "Inbox", box, true), STG_OK);
    EXPECT_TRUE(WriteStreamString(*box, "Index", "abc"));
    std::unique_ptr<TOleStreamEx> big;
    ASSERT_EQ(OpenOrCreateStream("Heap", *root, big, true), STG_OK);
    QByteArray heap(10000, 'x');
    heap[9999] = 'y';
    EXPECT_EQ(big->Write(heap.constData(), heap.size()), 10000);
    ASSERT_EQ(root->Commit(), STG_OK);
    root.reset();
    box.reset();

    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, false), STG_OK);
    QStringList names;
    ListStorageElements(*root, TStorageElementType::Storage, names);
    EXPECT_EQ(names, QStringList{"Inbox"});
    ListStorageElements(*root, TStorageElementType::Stream, names);
    EXPECT_EQ(names, QStringList{"Heap"});
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "inbox", box, false), STG_OK);
    std::unique_ptr<TOleStreamEx> index;
    ASSERT_EQ(OpenOrCreateStream("Index", *box, index, false), STG_OK);
    EXPECT_EQ(GetStreamSize(*index), 4); // abc and one NUL
    EXPECT_EQ(ReadStreamString(*box, "Index", 100), "abc");
    ASSERT_EQ(OpenOrCreateStream("Heap", *root, big, false), STG_OK);
    QByteArray back(10000, '\0');
    EXPECT_EQ(big->Read(back.data(), 10000), 10000);
    EXPECT_EQ(back, heap);
}

TEST_F(TStorageToolsTest, StreamStringEdges)
{
    std::unique_ptr<TStorage> root;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    EXPECT_TRUE(WriteStreamString(*root, "Long", "0123456789"));
    EXPECT_EQ(ReadStreamString(*root, "Long", 5), "");
    EXPECT_EQ(ReadStreamString(*root, "Missing", 5), "");
    std::unique_ptr<TOleStreamEx> left;
    ASSERT_EQ(OpenOrCreateStream("Missing", *root, left, false), STG_OK); // left behind, empty
    EXPECT_EQ(GetStreamSize32(*left), 0u);
    EXPECT_TRUE(WriteStreamString(*root, "Long", "ab"));
    EXPECT_EQ(ReadStreamString(*root, "Long", 100), "ab");
}

TEST_F(TStorageToolsTest, SetSizeMovesThePositionAndNamesAreChecked)
{
    std::unique_ptr<TStorage> root;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    std::unique_ptr<TOleStreamEx> stream;
    ASSERT_EQ(OpenOrCreateStream("S", *root, stream, true), STG_OK);
    stream->Write("abcdef", 6);
    stream->SetSize(3);
    EXPECT_EQ(stream->Position(), 3);
    EXPECT_EQ(stream->Size(), 3);
    EXPECT_EQ(OpenOrCreateStream(QString(32, u'n'), *root, stream, true), STG_E_INVALIDNAME);
    EXPECT_EQ(OpenOrCreateStream("", *root, stream, true), STG_E_INVALIDNAME);
}

// A stream shrunk keeps its old bytes in the array's capacity: whatever
// grows it again must show zeros there, not the old bytes.
TEST_F(TStorageToolsTest, GrowthAfterAShrinkIsZeros)
{
    std::unique_ptr<TStorage> root;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    struct Case
    {
        const char* name;
        void (*grow)(TOleStreamEx&); // from 2 bytes to 8, the last ones "zz"
    };
    const Case cases[] = {
        {"SetSize", [](TOleStreamEx& s) { s.SetSize(8); s.Seek(6); s.Write("zz", 2); }},
        {"Write past the end", [](TOleStreamEx& s) { s.Seek(6); s.Write("zz", 2); }},
        {"Move past the end", [](TOleStreamEx& s) { s.Seek(0); s.Write("zz", 2); s.Move(0, 6, 2); }},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<TOleStreamEx> stream;
        ASSERT_EQ(OpenOrCreateStream(c.name, *root, stream, true), STG_OK);
        stream->Write("abcdefgh", 8);
        stream->SetSize(2);
        c.grow(*stream);
        ASSERT_EQ(stream->Size(), 8) << c.name;
        char back[8] = {};
        stream->Seek(2);
        ASSERT_EQ(stream->Read(back, 4), 4) << c.name;
        EXPECT_EQ(QByteArray(back, 4), QByteArray(4, '\0')) << c.name;
    }
    // The in-memory array the heap's tests and the memory stream grow.
    QByteArray bytes("abcdefgh");
    bytes.resize(2);
    ResizeZeroed(bytes, 6);
    EXPECT_EQ(bytes, QByteArray("ab\0\0\0\0", 6));
}

TEST_F(TStorageToolsTest, CopyMoveAndDestroy)
{
    std::unique_ptr<TStorage> root, a, b;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    OpenOrCreateSubStorage(*root, "A", a, true);
    OpenOrCreateSubStorage(*root, "B", b, true);
    WriteStreamString(*a, "Msg1", "one");
    EXPECT_EQ(CopyStorageElement(*a, "Msg1", *b, "Copy"), STG_OK);
    EXPECT_EQ(MoveStorageElement(*a, "Msg1", *b, "Moved"), STG_OK);
    QStringList names;
    ListStorageElements(*a, TStorageElementType::Stream, names);
    EXPECT_TRUE(names.isEmpty());
    ListStorageElements(*b, TStorageElementType::Stream, names);
    EXPECT_EQ(names, (QStringList{"Copy", "Moved"}));
    EXPECT_EQ(DestroyStorageElement("Copy", *b), STG_OK);
    EXPECT_EQ(DestroyStorageElement("Copy", *b), STG_E_FILENOTFOUND);
    EXPECT_EQ(ReadStreamString(*b, "Moved", 10), "one");
}

TEST_F(TStorageToolsTest, AFileThatIsNoCompoundFileIsNotOpened)
{
    QFile junk(FFile);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a compound file");
    junk.close();
    std::unique_ptr<TStorage> root;
    EXPECT_FALSE(StgSucceeded(OpenOrCreateDocfile(FFile, root, false)));
    EXPECT_EQ(root, nullptr);
    // Nor made anew over it: the file is the user's.
    EXPECT_TRUE(StgFileIsDamaged(OpenOrCreateDocfile(FFile, root, true)));
    EXPECT_EQ(root, nullptr);
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), "not a compound file");
}
} // namespace

TEST_F(TStorageToolsTest, SoundStreamReadsSeeksAndSizesTheStream)
{
    std::unique_ptr<TStorage> root;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    std::unique_ptr<TOleStreamEx> stream;
    ASSERT_EQ(OpenOrCreateStream("Heap", *root, stream, true), STG_OK);
    const QByteArray bytes(6000, 'x');
    ASSERT_EQ(stream->Write(bytes.constData(), bytes.size()), 6000);
    stream->Write("RIFF", 4);

    TOleSoundStream sound(*stream);
    EXPECT_EQ(sound.size(), 6004);
    ASSERT_TRUE(sound.seek(6000));
    EXPECT_EQ(sound.position(), 6000);
    char riff[8] = {};
    EXPECT_EQ(sound.read(riff, 8), 4); // up to the end
    EXPECT_STREQ(riff, "RIFF");
    EXPECT_EQ(sound.position(), 6004);
    EXPECT_FALSE(sound.seek(-1));
    EXPECT_EQ(sound.read(riff, -1), -1);
}

namespace
{
// flock(1) from util-linux: an independent process asking for the lock.
int OtherProcessLock(const QString& file)
{
    QProcess flock;
    flock.start("flock", {"--nonblock", "--conflict-exit-code", "9", file, "true"});
    if (!flock.waitForFinished(60000))
    {
        flock.kill();
        flock.waitForFinished(10000);
        return -1;
    }
    return flock.exitCode();
}
} // namespace

TEST_F(TStorageToolsTest, AnOpenFileIsLockedAgainstOtherOpenersAlsoAfterACommit)
{
    std::unique_ptr<TStorage> root;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    EXPECT_EQ(QFile(FFile).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                             QFileDevice::WriteUser),
              QFileDevice::Permissions());
    std::unique_ptr<TStorage> second;
    EXPECT_EQ(OpenOrCreateDocfile(FFile, second, true), STG_E_LOCKVIOLATION);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(OtherProcessLock(FFile), 9);

    WriteStreamString(*root, "Kind", "box");
    ASSERT_EQ(root->Commit(), STG_OK);
    // The commit replaced the file; the lock went with it.
    EXPECT_EQ(OtherProcessLock(FFile), 9);
    EXPECT_EQ(OpenOrCreateDocfile(FFile, second, false), STG_E_LOCKVIOLATION);

    // A sub-storage keeps the file open.
    std::unique_ptr<TStorage> box;
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "Inbox", box, true), STG_OK);
    root.reset();
    EXPECT_EQ(OtherProcessLock(FFile), 9);
    box.reset();
    EXPECT_EQ(OtherProcessLock(FFile), 0);
    EXPECT_EQ(OpenOrCreateDocfile(FFile, second, false), STG_OK);
    EXPECT_EQ(ReadStreamString(*second, "Kind", 10), "box");
}

TEST_F(TStorageToolsTest, RevertTakesBackTheCommittedContents)
{
    std::unique_ptr<TStorage> root, box;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "Inbox", box, true), STG_OK);
    WriteStreamString(*box, "Name", "kept");
    ASSERT_EQ(root->Commit(), STG_OK);

    std::unique_ptr<TOleStreamEx> name;
    ASSERT_EQ(OpenOrCreateStream("Name", *box, name, false), STG_OK);
    WriteStreamString(*box, "Name", "changed");
    WriteStreamString(*box, "Other", "new");
    std::unique_ptr<TStorage> fresh;
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "Fresh", fresh, true), STG_OK);

    ASSERT_EQ(box->Revert(), STG_OK);
    EXPECT_EQ(ReadStreamString(*box, "Name", 10), "kept");
    // The stream opened before still reads the element.
    EXPECT_EQ(name->Size(), 5);
    QStringList names;
    ListStorageElements(*box, TStorageElementType::Stream, names);
    EXPECT_EQ(names, QStringList{"Name"});
    // Only the box went back; the uncommitted storage beside it stays...
    ListStorageElements(*root, TStorageElementType::Storage, names);
    EXPECT_EQ(names, (QStringList{"Fresh", "Inbox"}));
    // ...until the root goes back too; a storage the file never held
    // becomes empty.
    WriteStreamString(*fresh, "S", "x");
    ASSERT_EQ(fresh->Revert(), STG_OK);
    ListStorageElements(*fresh, TStorageElementType::Stream, names);
    EXPECT_TRUE(names.isEmpty());
    ASSERT_EQ(root->Revert(), STG_OK);
    ListStorageElements(*root, TStorageElementType::Storage, names);
    EXPECT_EQ(names, QStringList{"Inbox"});
}

TEST_F(TStorageToolsTest, RenameKeepsTheElementAndRefusesATakenName)
{
    std::unique_ptr<TStorage> root, a;
    ASSERT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "A", a, true), STG_OK);
    WriteStreamString(*a, "S", "one");
    WriteStreamString(*root, "B", "two");
    EXPECT_EQ(RenameStorageElement(*root, "A", "B"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(RenameStorageElement(*root, "A", "b"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(RenameStorageElement(*root, "Missing", "C"), STG_E_FILENOTFOUND);
    EXPECT_EQ(RenameStorageElement(*root, "A", "x/y"), STG_E_INVALIDNAME);
    EXPECT_EQ(RenameStorageElement(*root, "A", "C"), STG_OK);
    EXPECT_EQ(RenameStorageElement(*root, "C", "c"), STG_OK);
    QStringList names;
    ListStorageElements(*root, TStorageElementType::Storage, names);
    EXPECT_EQ(names, QStringList{"c"});
    std::unique_ptr<TStorage> c;
    ASSERT_EQ(OpenOrCreateSubStorage(*root, "c", c, false), STG_OK);
    EXPECT_EQ(ReadStreamString(*c, "S", 10), "one");
    EXPECT_EQ(ReadStreamString(*root, "B", 10), "two");
}
