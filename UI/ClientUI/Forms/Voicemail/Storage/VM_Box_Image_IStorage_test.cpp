/*
 * Tests the compound-file voicemail box by driving it through its interface and then looking at
 * the bytes it leaves in the file. Each test works on one file in a temporary folder, usually
 * writing and committing inside an inner block so that the file is closed before something else
 * opens it. Contents are compared through libgsf, through raw storage calls and through external
 * programs, so a mistake shared by the box's own reader and writer still shows. Damage is made by
 * writing broken streams directly into a committed box and opening it again.
 */
#include "VM_Box_Image_IStorage.h"

#include "QtTestApplication.h"
#include "StreamHeap.h"
#include "VM_Message.h"
#include "VM_Message_Image.h"
#include "VM_Registry.h"
#include "VM_Stream.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// The streams of a compound file as libgsf reads them: "path/name" ->
// bytes, storages as "path/" with no bytes.
void GsfTree(GsfInfile* infile, const QString& prefix, std::map<QString, QByteArray>& tree)
{
    const int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i)
    {
        GsfInput* child = gsf_infile_child_by_index(infile, i);
        const QString name = prefix + QString::fromUtf8(gsf_infile_name_by_index(infile, i));
        // libgsf can present a plain stream as an infile as well, with a child count of -1.
        // Testing for 0 or more keeps an empty storage apart from a stream.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
        {
            tree[name + u'/'] = QByteArray();
            GsfTree(GSF_INFILE(child), name + u'/', tree);
        }
        else
        {
            // Sized in advance and filled in place; an empty stream skips the read but still gets
            // its entry in the map.
            QByteArray bytes(static_cast<qsizetype>(gsf_input_size(child)), '\0');
            if (!bytes.isEmpty())
                gsf_input_read(child, static_cast<size_t>(bytes.size()), reinterpret_cast<guint8*>(bytes.data()));
            tree[name] = bytes;
        }
        // Fetching a child by index returns a reference that the caller has to give back.
        g_object_unref(child);
    }
}

// A file that cannot be read gives an empty map. The tests then fail on a count of 0 or on the
// exception from at().
std::map<QString, QByteArray> ReadWithGsf(const QString& fileName)
{
    std::map<QString, QByteArray> tree;
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(fileName).constData(), &error);
    if (input == nullptr)
        return tree;
    GsfInfile* infile = gsf_infile_msole_new(input, &error);
    // The infile keeps its own hold on the input, so this reference is dropped whether or not the
    // opening succeeded.
    g_object_unref(input);
    if (infile == nullptr)
    {
        g_error_free(error);
        return tree;
    }
    GsfTree(infile, QString(), tree);
    g_object_unref(infile);
    return tree;
}

// The length is given explicitly because the literal contains NULs, and a conversion from a plain
// C string would stop at the first. These 12 bytes are the whole body stream of a box without
// messages, so the first body lands at position 12.
const QByteArray EmptyHeap("HEAP\x04\0\0\0\0\0\0\0", 12);

// Gives each test a new folder that is removed along with the fixture. The storage file does not
// exist at first; OpenRoot creates it on the first call and opens the existing one on later calls.
class TBoxImageIStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-storage-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FFile = FDir->filePath("VoiceMail.vms");
    }

    std::unique_ptr<TVM_Box_Image_IStorage> OpenRoot()
    {
        std::unique_ptr<TStorage> root;
        EXPECT_EQ(OpenOrCreateDocfile(FFile, root, true), STG_OK);
        return std::make_unique<TVM_Box_Image_IStorage>(std::move(root));
    }

    // A box "Inbox" with kind, name, a sub-box and one stored message, all
    // committed; then the file is changed by hand with change.
    void WriteBoxAndDamage(const std::function<void(TStorage& box)>& change)
    {
        {
            // The inner block destroys both images and so closes the file. It is opened again
            // below, which would fail while another opener holds it.
            auto root = OpenRoot();
            auto inbox = root->Create("Inbox");
            inbox->SetKind("TVM_Local_Box");
            inbox->SetName("My box");
            ASSERT_TRUE(inbox->CreateSubBox("Sub"));
            TLocal_VM_Message message(FRegistry, 1);
            TVMMemoryStream body(QByteArray("sound"));
            // Must run before SaveToImage, because it sets the body position and size that the
            // image records.
            inbox->StoreBody(message.Info(), body, 0);
            auto image = inbox->GetIndex().NewImage();
            message.SaveToImage(*image);
            inbox->GetIndex().Clear();
            inbox->GetIndex().WriteImage(*image);
            ASSERT_EQ(root->Commit(), STG_OK);
        }
        std::unique_ptr<TStorage> root, box;
        ASSERT_EQ(OpenOrCreateDocfile(FFile, root, false), STG_OK);
        ASSERT_EQ(OpenOrCreateSubStorage(*root, "Inbox", box, false), STG_OK);
        // Works on the bare storage with no image open, so nothing checks or repairs the streams
        // before the damage has been committed.
        change(*box);
        ASSERT_EQ(root->Commit(), STG_OK);
    }

    TVM_Registry FRegistry;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FFile;
};

// Replaces the whole content. Without the cut to size 0, a shorter text would keep the tail of the
// old one. A failed ASSERT leaves only this helper, not the calling test.
void SetStream(TStorage& storage, const char* name, const QByteArray& bytes)
{
    std::unique_ptr<TOleStreamEx> stream;
    ASSERT_EQ(OpenOrCreateStream(name, storage, stream, true), STG_OK);
    stream->SetSize(0);
    stream->Seek(0);
    stream->Write(bytes.constData(), bytes.size());
}

// A missing stream and an empty one both come back as an empty array, so use ReadWithGsf where the
// difference matters.
QByteArray GetStream(TStorage& storage, const char* name)
{
    std::unique_ptr<TOleStreamEx> stream;
    if (!StgSucceeded(OpenOrCreateStream(name, storage, stream, false)))
        return QByteArray();
    QByteArray bytes(static_cast<qsizetype>(stream->Size()), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

TEST_F(TBoxImageIStorageTest, ANewBoxGetsItsFourStreamsInTheFile)
{
    {
        auto root = OpenRoot();
        auto inbox = root->Create("Inbox");
        EXPECT_EQ(inbox->GetKind(), "");
        EXPECT_EQ(inbox->GetName(), "");
        EXPECT_FALSE(inbox->SupportsBodyFiles());
        EXPECT_EQ(inbox->NewTempFileName(), "");
        ASSERT_EQ(root->Commit(), STG_OK);
        // An empty failure text shows that a new box opened at the first attempt, without setting
        // anything aside.
        EXPECT_EQ(root->TakeOpenFailure(), "");
        EXPECT_EQ(inbox->TakeOpenFailure(), "");
    }
    const auto tree = ReadWithGsf(FFile);
    ASSERT_EQ(tree.count("Inbox/"), 1u);
    EXPECT_EQ(tree.at("Inbox/messages.vmb"), EmptyHeap);
    EXPECT_EQ(tree.at("Inbox/messages.vmi"), QByteArray());
    // The two text streams were only read above, never set, yet they are expected in the file with
    // no bytes.
    EXPECT_EQ(tree.at("Inbox/6F21553BF7364F9D95D1F00E651A"), QByteArray());
    EXPECT_EQ(tree.at("Inbox/2C5DEBE8301544FAA099C3DBA1C1"), QByteArray());
    // The root has the same layout.
    EXPECT_EQ(tree.at("messages.vmb"), EmptyHeap);
}

// Probes both size limits from each side. A text that is too long reads as empty rather than being
// cut off, and reading ends at the first NUL.
TEST_F(TBoxImageIStorageTest, KindAndNameStreamsHoldTheTextAndOneNul)
{
    struct TCase
    {
        const char* Stream;
        QByteArray Stored;
        QString Read;
    };
    const QByteArray name64(64, 'n');
    const QByteArray kind256(256, 'k');
    // The name limit is 65 bytes: 64 letters and a NUL fit, one letter more makes 66 and reads as
    // empty. The kind limit is 256 bytes: 256 letters without a NUL fit, and adding the NUL makes
    // 257.
    const TCase cases[] = {
        {VMNameStreamName, name64 + '\0', QString(name64)},
        {VMNameStreamName, name64 + "x" + '\0', ""}, // 66 bytes
        {VMNameStreamName, QByteArray("Inbox\0", 6), "Inbox"},
        {VMNameStreamName, QByteArray("Inbox\0\0\0", 8), "Inbox"},
        {VMKindStreamName, kind256, QString(kind256)},
        {VMKindStreamName, kind256 + '\0', ""},
    };
    auto root = OpenRoot();
    auto box = root->Create("Box");
    // Storage() belongs to the concrete class, while Create returns the interface; the cast holds
    // because the root image builds that class.
    auto& storage = static_cast<TVM_Box_Image_IStorage&>(*box).Storage();
    for (const TCase& c : cases)
    {
        SetStream(storage, c.Stream, c.Stored);
        // Comparing pointers is enough here, as the table holds the very same constants.
        const QString read = c.Stream == VMNameStreamName ? box->GetName() : box->GetKind();
        EXPECT_EQ(read, c.Read) << c.Stored.size();
    }
    EXPECT_TRUE(box->SetName("Inbox"));
    // Five letters and one NUL give 6 bytes; the kind below has 13 letters and takes 14.
    EXPECT_EQ(GetStream(storage, VMNameStreamName), QByteArray("Inbox\0", 6));
    EXPECT_TRUE(box->SetKind("TVM_Local_Box"));
    EXPECT_EQ(GetStream(storage, VMKindStreamName), QByteArray("TVM_Local_Box\0", 14));
}

TEST_F(TBoxImageIStorageTest, BodiesLiveInHeapBlocks)
{
    auto root = OpenRoot();
    auto box = root->Create("Box");
    auto& storage = static_cast<TVM_Box_Image_IStorage&>(*box).Storage();
    TLocal_VM_Message message(FRegistry, 1);
    TVMMemoryStream source(QByteArray("12345"));
    // Moves the source off its start, to show that a size of 0 rewinds it: all 5 bytes are stored,
    // not just the last 2.
    source.Seek(3);
    box->StoreBody(message.Info(), source, 0);
    EXPECT_EQ(message.Info().BodyPosition, 12u);
    EXPECT_EQ(message.Info().BodySize, 5u);
    // An 8-byte block: the stream is 28 bytes.
    EXPECT_EQ(GetStream(storage, VMBodiesStreamName).size(), 28);
    EXPECT_EQ(GetStream(storage, VMBodiesStreamName).mid(12, 5), "12345");

    // Longer than the body on purpose: 12 old bytes must be gone completely, with no tail after
    // the 5 new ones.
    TVMMemoryStream out(QByteArray("old contents"));
    box->ReadBody(message.Info(), out);
    EXPECT_EQ(out.Data(), "12345");
    uint32_t size = 0;
    auto body = box->OpenBody(message.Info(), size);
    EXPECT_EQ(size, 5u);
    char bytes[5];
    // The stream is already placed at the body, so the first bytes read are its own.
    body->ReadBuffer(bytes, 5);
    EXPECT_EQ(QByteArray(bytes, 5), "12345");

    box->DeleteBody(message.Info());
    EXPECT_EQ(message.Info().BodyPosition, 0u);
    // A position the heap does not hold is no body: nothing is read,
    // nothing released.
    message.Info().BodyPosition = 16;
    // Position 16 lies inside the block that began at 12 but is not the start of one, so both ways
    // of reading must refuse it.
    message.Info().BodySize = 4;
    EXPECT_THROW(box->ReadBody(message.Info(), out), EReadError);
    EXPECT_THROW(box->OpenBody(message.Info(), size), EReadError);
    const QByteArray before = GetStream(storage, VMBodiesStreamName);
    // The stream has to stay the same byte for byte, while the position in the message is still
    // cleared.
    box->DeleteBody(message.Info());
    EXPECT_EQ(GetStream(storage, VMBodiesStreamName), before);
    EXPECT_EQ(message.Info().BodyPosition, 0u);
}

// Runs one kind of damage per case and expects the matching failure text, which tells which check
// caught it. The texts and sub-boxes must survive, since only the index and body streams are set
// aside.
TEST_F(TBoxImageIStorageTest, DamagedMessagesAreSetAsideAndTheBoxOpensEmpty)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TStorage&)> Damage;
        const char* Failure;
    };
    const TCase cases[] = {
        {"no HEAP", [](TStorage& box) { SetStream(box, VMBodiesStreamName, "JUNK" + GetStream(box, VMBodiesStreamName).mid(4)); },
         "Invalid heap signature"},
        {"backward chain word",
         [](TStorage& box) {
             // Keeps the signature intact, so that the failure comes from following the blocks and
             // not from the first four bytes.
             QByteArray heap = GetStream(box, VMBodiesStreamName);
             heap.replace(8, 4, QByteArray("\x04\0\0\0", 4)); // the block word points back
             SetStream(box, VMBodiesStreamName, heap);
         },
         "Heap block chain corrupted"},
        {"truncated index", [](TStorage& box) { SetStream(box, VMIndexStreamName, GetStream(box, VMIndexStreamName).left(9)); },
         "Stream read error"},
        {"body beyond the stream",
         [](TStorage& box) {
             // A well-formed index entry with position 4000 and size 5, over a heap that is
             // undamaged but far shorter. Neither stream is broken by itself; only checking one
             // against the other finds the fault.
             TVM_Message_Image_Variant image;
             image.Add(1, int64_t(4000));
             image.Add(2, int64_t(5));
             TVMMemoryStream bytes;
             image.SaveToStream(bytes);
             SetStream(box, VMIndexStreamName, bytes.Data());
         },
         "Message body outside the heap"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Each case needs a new file. In the old one "Sub" already exists, so CreateSubBox would
        // return false and stop the setup.
        QFile::remove(FFile);
        QByteArray damagedHeap, damagedIndex;
        WriteBoxAndDamage([&](TStorage& box) {
            c.Damage(box);
            // Taken after the damage, so that the streams set aside can be compared byte for byte.
            damagedHeap = GetStream(box, VMBodiesStreamName);
            damagedIndex = GetStream(box, VMIndexStreamName);
        });
        {
            auto root = OpenRoot();
            // The recovery happens inside this call, when the constructor opens the streams.
            auto inbox = root->Create("Inbox");
            EXPECT_EQ(inbox->TakeOpenFailure(), c.Failure);
            EXPECT_EQ(inbox->TakeOpenFailure(), ""); // reported once
            EXPECT_TRUE(inbox->GetIndex().Eof());
            EXPECT_EQ(inbox->GetKind(), "TVM_Local_Box");
            EXPECT_EQ(inbox->GetName(), "My box");
            QStringList subBoxes;
            inbox->ListSubBoxes(subBoxes);
            EXPECT_EQ(subBoxes, QStringList{"Sub"});
            // The damaged streams went aside on disk at once.
            const auto early = ReadWithGsf(FFile);
            // Read while the root is still open and before its Commit, which proves that the
            // repair itself wrote the renames to disk. Both streams are expected aside, whichever
            // of them was damaged.
            EXPECT_EQ(early.at("Inbox/messages.vmb.bad"), damagedHeap);
            EXPECT_EQ(early.at("Inbox/messages.vmi.bad"), damagedIndex);
            ASSERT_EQ(root->Commit(), STG_OK);
        }
        const auto tree = ReadWithGsf(FFile);
        for (const char* name : {"Inbox/messages.vmb", "Inbox/messages.vmi", "Inbox/messages.vmb.bad", "Inbox/messages.vmi.bad"})
            ASSERT_EQ(tree.count(name), 1u) << name;
        // After the commit the new streams stand under the usual names: an empty heap of 12 bytes
        // and an index of none.
        EXPECT_EQ(tree.at("Inbox/messages.vmb"), EmptyHeap);
        EXPECT_EQ(tree.at("Inbox/messages.vmi"), QByteArray());
        EXPECT_EQ(tree.at("Inbox/messages.vmb.bad"), damagedHeap);
        EXPECT_EQ(tree.at("Inbox/messages.vmi.bad"), damagedIndex);
        EXPECT_EQ(tree.count("Inbox/Sub/"), 1u);
    }
}

// With "messages.vmb.bad" already taken, the next damaged stream becomes "messages.vmb.bad2" and
// the older one keeps its contents. There is no Commit in this test; the renames are in the file
// because opening put them there.
TEST_F(TBoxImageIStorageTest, BadNamesAreMadeUnique)
{
    WriteBoxAndDamage([](TStorage& box) {
        SetStream(box, "messages.vmb.bad", "older");
        SetStream(box, VMBodiesStreamName, "JUNKJUNKJUNK");
    });
    {
        auto root = OpenRoot();
        auto inbox = root->Create("Inbox");
        EXPECT_EQ(inbox->TakeOpenFailure(), "Invalid heap signature");
    }
    const auto tree = ReadWithGsf(FFile);
    EXPECT_EQ(tree.at("Inbox/messages.vmb.bad"), "older");
    EXPECT_EQ(tree.at("Inbox/messages.vmb.bad2"), "JUNKJUNKJUNK");
}

TEST_F(TBoxImageIStorageTest, SubBoxesAreCreatedOnlyWhereNothingIsAndMovedAndCopied)
{
    auto root = OpenRoot();
    EXPECT_TRUE(root->CreateSubBox("A"));
    EXPECT_FALSE(root->CreateSubBox("A"));
    // Differs from "A" only in case and is therefore taken.
    EXPECT_FALSE(root->CreateSubBox("a"));
    EXPECT_FALSE(root->CreateSubBox(VMIndexStreamName)); // one of its own streams
    // No such element exists, so the refusal comes from creating the storage: a slash is not
    // allowed in a compound-file element name.
    EXPECT_FALSE(root->CreateSubBox("x/y"));
    auto a = root->Create("A");
    a->SetKind("kind-a");
    EXPECT_EQ(root->GetSubBoxKind("A"), "kind-a");
    EXPECT_EQ(root->GetSubBoxKind("Missing"), "");
    EXPECT_TRUE(root->CreateSubBox("B"));
    auto b = root->Create("B");
    EXPECT_TRUE(root->CopySubBox("A", *b, "A2"));
    EXPECT_EQ(b->GetSubBoxKind("A2"), "kind-a");
    // Moves the copy from B to the root under a new name, so the root then lists three boxes and B
    // none.
    EXPECT_TRUE(b->MoveSubBox("A2", *root, "C"));
    QStringList names;
    root->ListSubBoxes(names);
    EXPECT_EQ(names, (QStringList{"A", "B", "C"}));
    // The list still holds the three names from the root, so this also checks that the call
    // replaces the contents instead of adding to them.
    b->ListSubBoxes(names);
    EXPECT_TRUE(names.isEmpty());
    // Names a stream of the box itself, which must not be deleted as a sub-box.
    EXPECT_FALSE(root->DeleteSubBox(VMIndexStreamName));
    EXPECT_TRUE(root->DeleteSubBox("C"));
    EXPECT_FALSE(root->DeleteSubBox("C"));
    root->ListSubBoxes(names);
    EXPECT_EQ(names, (QStringList{"A", "B"}));
}

TEST_F(TBoxImageIStorageTest, RevertDropsWhatWasNotCommitted)
{
    auto root = OpenRoot();
    auto box = root->Create("Box");
    box->SetName("before");
    ASSERT_EQ(root->Commit(), STG_OK);
    box->SetName("after");
    TLocal_VM_Message message(FRegistry, 1);
    TVMMemoryStream body(QByteArray(100, 'x'));
    box->StoreBody(message.Info(), body, 0);
    // Reverts the sub-box image alone. The name returns to its last committed value and the heap
    // to 12 bytes, without the 100-byte body.
    EXPECT_EQ(box->Revert(), STG_OK);
    EXPECT_EQ(box->GetName(), "before");
    EXPECT_EQ(GetStream(static_cast<TVM_Box_Image_IStorage&>(*box).Storage(), VMBodiesStreamName), EmptyHeap);
    // Still usable.
    box->StoreBody(message.Info(), body, 0);
    // The heap is empty again, so the new body gets the first position, 12, although the message
    // still carried the one from before the revert.
    EXPECT_EQ(message.Info().BodyPosition, 12u);
}

namespace
{
// Stands in for the user: it records what was asked and gives a preset answer, which is no unless
// a test changes it. Progress lets the work go on until Abort is set.
class TRecordingUserInterface final : public IVMStorageUserInterface
{
public:
    bool AskYesNo(const QString& question) override
    {
        Questions << question;
        return Answer;
    }
    bool Progress(const QString& title, int64_t, int64_t) override
    {
        Titles << title;
        return !Abort;
    }
    QStringList Questions;
    QStringList Titles;
    bool Answer = false;
    bool Abort = false;
};
} // namespace

TEST_F(TBoxImageIStorageTest, CopyStorageCopiesTheFileOrAsksAboutAnUnreadableOne)
{
    EnsureTestApplication();
    TRecordingUserInterface ui;
    // The previous interface is kept and put back at the end, because ui lives only as long as
    // this test.
    IVMStorageUserInterface* previous = SetVMStorageUserInterface(&ui);
    const QString destination = FDir->filePath("copy.vms");
    {
        auto root = OpenRoot();
        root->Create("Inbox")->SetName("Mine");
        ASSERT_EQ(root->Commit(), STG_OK);
    }
    // An existing destination without overwrite: nothing copied.
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    // Success without a copy: the destination must still read "keep".
    EXPECT_TRUE(TVM_Box_Image_IStorage::CopyStorageFile(FFile, destination, false));
    QFile check(destination);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep");
    check.close();
    // With overwrite: the whole tree.
    QFile::remove(destination);
    EXPECT_TRUE(TVM_Box_Image_IStorage::CopyStorageFile(FFile, destination, true));
    EXPECT_EQ(ReadWithGsf(destination).at("Inbox/2C5DEBE8301544FAA099C3DBA1C1"), QByteArray("Mine\0", 5));
    // A source that is no compound file, or one another opener holds: the
    // user decides, and the source stays as it is.
    const QString junk = FDir->filePath("junk.vms");
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write("junk");
    junkFile.close();
    QFile::remove(destination);
    // The user's answer is no, so the call fails after a single question, and the junk file is
    // checked below to be unchanged.
    EXPECT_FALSE(TVM_Box_Image_IStorage::CopyStorageFile(junk, destination, true));
    ASSERT_EQ(ui.Questions.size(), 1);
    EXPECT_EQ(ui.Questions[0], "QVOR cannot retrieve your voice mails from " + junk +
                                   ". Do you want to create an empty new storage?");
    ASSERT_TRUE(junkFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(junkFile.readAll(), "junk");
    junkFile.close();
    std::unique_ptr<TStorage> holder;
    // Holding the file open makes a sound storage unreadable for the copy, which leads to the same
    // question as a damaged one.
    ASSERT_EQ(OpenOrCreateDocfile(FFile, holder, false), STG_OK);
    ui.Answer = true;
    // With a yes the call returns true, yet no destination appears; making the new storage is not
    // part of this function.
    EXPECT_TRUE(TVM_Box_Image_IStorage::CopyStorageFile(FFile, destination, true));
    EXPECT_EQ(ui.Questions.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(destination));
    // A missing source is nothing to copy.
    EXPECT_TRUE(TVM_Box_Image_IStorage::CopyStorageFile(FDir->filePath("none/none.vms"), destination, true));
    SetVMStorageUserInterface(previous);
}

namespace
{
// Runs a program to its end and returns its standard output followed by its error output, so a
// failed check can print both. An exit code of -1 stands for a program that did not start, ran
// beyond 60 seconds or crashed.
QString RunTool(const QString& program, const QStringList& arguments, int& exitCode)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
    {
        process.kill();
        process.waitForFinished(10000);
        exitCode = -1;
        return QString();
    }
    // An exit code has a meaning only after a normal exit; after a crash it is replaced.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}
} // namespace

// Writes two messages and a nested box, then compares what two outside programs report about the
// file. The inner block closes the file before they read it.
TEST_F(TBoxImageIStorageTest, IndependentReadersSeeTheBoxTree)
{
    {
        auto root = OpenRoot();
        ASSERT_TRUE(root->CreateSubBox("Inbox"));
        auto inbox = root->Create("Inbox");
        inbox->SetKind("TVM_Local_Box");
        inbox->SetName("Inbox");
        TLocal_VM_Message first(FRegistry, 1), second(FRegistry, 1);
        first.Info().Duration = 300;
        first.Info().Notes = "call back";
        TVMMemoryStream body(QByteArray("RIFF1"));
        inbox->StoreBody(first.Info(), body, 0);
        TVMMemoryStream other(QByteArray("RIFF-two"));
        inbox->StoreBody(second.Info(), other, 0);
        second.Info().Status = 4;
        // One image serves both messages. The second must overwrite what the first left there, and
        // the listing below shows its notes empty and its duration 0.
        auto image = inbox->GetIndex().NewImage();
        inbox->GetIndex().Clear();
        for (const TVM_Message* message : {&first, &second})
        {
            message->SaveToImage(*image);
            inbox->GetIndex().WriteImage(*image);
        }
        ASSERT_TRUE(inbox->CreateSubBox("Old calls"));
        auto sub = inbox->Create("Old calls");
        sub->SetKind("TVM_Local_Box");
        sub->SetName("Old calls");
        ASSERT_EQ(root->Commit(), STG_OK);
    }
    int exitCode = 0;
    const QString listing = RunTool("/usr/bin/python3", {QV_VM_STORAGE_READER, FFile}, exitCode);
    ASSERT_EQ(exitCode, 0) << listing.toStdString();
    const QStringList lines = listing.split(u'\n', Qt::SkipEmptyParts);
    // The first body has 5 bytes and sits in the 8-byte block at 12, filled up with 3 zeros. The
    // second has exactly 8 bytes and begins at 28. Each block adds 16 bytes to the stream, so 12 +
    // 16 + 16 gives 44. In the index lines, value 1 is the position, 2 the size, 8 the duration
    // and 13 the notes.
    const QStringList expected = {
        "heap Inbox/Old calls/messages.vmb 12 bytes blocks ",
        // The padding of a block is zeros, never old memory.
        "heap Inbox/messages.vmb 44 bytes blocks 12:8:b'RIFF1\\x00\\x00\\x00' 28:8:b'RIFF-two'",
        "body Inbox 12 b'RIFF1'",
        "body Inbox 28 b'RIFF-two'",
        "heap messages.vmb 12 bytes blocks ",
        "index Inbox/Old calls/messages.vmi 0 images ",
        "index Inbox/messages.vmi 2 images "
        "1=12 2=5 13='call back' 14='' 4=False 3=False 5=True 6='' 7=0 8=300 9=('date', 0.0) 10='' 12='' 15='V' | "
        "1=28 2=8 13='' 14='' 4=False 3=False 5=False 6='' 7=0 8=0 9=('date', 0.0) 10='' 12='' 15='V'",
        "index messages.vmi 0 images ",
        "kind Inbox 'TVM_Local_Box'",
        "kind Inbox/Old calls 'TVM_Local_Box'",
        "name Inbox 'Inbox'",
        "name Inbox/Old calls 'Old calls'",
        "storage Inbox",
        "storage Inbox/Old calls",
    };
    // Looks for each line by itself, so neither the order of the listing nor additional lines
    // matter.
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n--- listing:\n" << listing.toStdString();

    const QString info = RunTool("olecfinfo", {FFile}, exitCode);
    ASSERT_EQ(exitCode, 0) << info.toStdString();
    const QStringList tree = info.split(u'\n');
    // The leading spaces show the depth of nesting. The sizes follow from the contents: "Old
    // calls" has 9 letters and a NUL, so 10 bytes, and the kind text takes 13 + 1 = 14.
    for (const char* line : {"  Inbox (0 bytes)", "    Old calls (0 bytes)", "      messages.vmb (12 bytes)",
                             "      2C5DEBE8301544FAA099C3DBA1C1 (10 bytes)", "    messages.vmb (44 bytes)",
                             "    messages.vmi (146 bytes)", "    6F21553BF7364F9D95D1F00E651A (14 bytes)",
                             "  messages.vmb (12 bytes)", "  messages.vmi (0 bytes)"})
        EXPECT_TRUE(tree.contains(line)) << line << "\n" << info.toStdString();
}

// The reverse direction: a script writes the file first, then the box opens it and must find the
// texts, the sub-box, one message and its body.
TEST_F(TBoxImageIStorageTest, AFileWrittenElsewhereFromTheFormatOpens)
{
    int exitCode = 0;
    const QString output = RunTool("/usr/bin/python3", {QV_VM_STORAGE_WRITER, FFile}, exitCode);
    ASSERT_EQ(exitCode, 0) << output.toStdString();
    auto root = OpenRoot();
    QStringList names;
    root->ListSubBoxes(names);
    EXPECT_EQ(names, QStringList{"Inbox"});
    EXPECT_EQ(root->GetSubBoxKind("Inbox"), "TVM_Local_Box");
    auto inbox = root->Create("Inbox");
    // No failure means that the foreign heap and index passed the same checks as a file written by
    // this class.
    EXPECT_EQ(inbox->TakeOpenFailure(), "");
    EXPECT_EQ(inbox->GetName(), "From a script");
    EXPECT_EQ(inbox->GetSubBoxKind("Sub"), "TVM_Local_Box");

    IVM_Message_Index& index = inbox->GetIndex();
    index.Rewind();
    auto image = index.NewImage();
    ASSERT_FALSE(index.Eof());
    index.ReadImage(*image);
    // Exactly one image is expected, so the index has to be at its end after a single read.
    EXPECT_TRUE(index.Eof());
    TLocal_VM_Message message(FRegistry, 1);
    message.LoadFromImage(*image);
    EXPECT_EQ(message.Info().Status, 5u);
    EXPECT_EQ(message.Info().Duration, 75u);
    EXPECT_EQ(message.Info().CallerText, "Alice");
    EXPECT_EQ(message.Info().Notes, "noted");
    EXPECT_EQ(message.Info().CallBackNumber, "0301");
    TVMMemoryStream body;
    inbox->ReadBody(message.Info(), body);
    EXPECT_EQ(body.Data(), "RIFF-written-elsewhere");

    // A stream beyond the mini-stream cut-off, in sectors of its own.
    auto& storage = static_cast<TVM_Box_Image_IStorage&>(*inbox).Storage();
    // Builds 20 runs of the byte values 0 to 255, 5120 bytes in all. The usual cut-off in a
    // compound file is 4096 bytes, so this stream is not kept in the mini-stream. A sector read
    // out of order would break the pattern's length or sequence.
    QByteArray pattern;
    for (int i = 0; i < 20 * 256; ++i)
        pattern.append(static_cast<char>(i % 256));
    EXPECT_EQ(GetStream(storage, "Big"), pattern);
}
