#include "VM_Generic_Box.h"

#include "IPC_VMClient.h"
#include "QtTestApplication.h"
#include "VM_Box_Image_Folder.h"
#include "VM_Box_Image_IStorage.h"
#include "VM_Message.h"
#include "VM_Message_Image.h"
#include "VM_QV_Adapter.h"
#include "VM_Registry.h"
#include "VM_Stream.h"
#include "VM_User.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The centre as the boxes and adapters see it: calls are recorded, the
// answers come from fields.
class TBoxTestOwner final : public IVM_BoxOwner
{
public:
    TVM_Registry& Registry() override { return FRegistry; }
    void LockModel() override { FLock.lock(); }
    void UnlockModel() override { FLock.unlock(); }
    // Narrows the return type to the concrete adapter, which the override may do because that
    // class derives from the interface. A group without an entry in Adapters gives null.
    TVM_Generic_QV_Adapter* FindAdapter(const TGroupId& group) override
    {
        for (auto* adapter : Adapters)
            if (SameGroupId(adapter->GroupId(), group))
                return adapter;
        return nullptr;
    }
    // Only records the request and reports success. No box is touched, which lets a test see that
    // a server box keeps its list after a delete has been accepted.
    int DeleteServerMessages(const TGroupId&, const QVector<int32_t>& numbers) override
    {
        Deleted.push_back(numbers);
        return 1;
    }
    int UpdateServerMessages(const TGroupId&, const QVector<TVMServerStatus>& statuses) override
    {
        Updated.push_back(statuses);
        return 1;
    }
    // The fatal assertion is allowed here because the function returns void. If the file cannot be
    // opened, the failure is recorded and only this function returns; the calling box carries on
    // without an exception.
    void ReceiveMessageFile(int, const QString& remote, const QString& localFile) override
    {
        Received.push_back(remote);
        QFile file(localFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Sound);
    }
    void ReceiveMessageToStream(int, const QString& remote, TVMStream& stream) override
    {
        Received.push_back(remote);
        stream.WriteBuffer(Sound.constData(), Sound.size());
    }
    bool IsOpen() const override { return Open; }
    // The comma expression counts the attempt first and then yields SendSucceeds, so a request
    // that fails to go out is still counted.
    bool SendInitRequest(const TGroupId&) override { return ++Requests, SendSucceeds; }
    void RemovePending(IVM_QV_Adapter&) override { ++Finished; }
    void NotifyNewMessages(int count) override { Notices.push_back(count); }

    std::vector<TVM_Generic_QV_Adapter*> Adapters;
    std::vector<QVector<int32_t>> Deleted;
    std::vector<QVector<TVMServerStatus>> Updated;
    QStringList Received;
    QByteArray Sound = QByteArray("RIFF sound of the PBX");
    bool Open = true;
    bool SendSucceeds = true;
    int Requests = 0;
    int Finished = 0;
    std::vector<int> Notices;

private:
    TVM_Registry FRegistry;
    // Recursive because the lock must be re-entrant: a model call that already holds it may make
    // another that takes it again on the same thread.
    std::recursive_mutex FLock;
};

// A PBX mail record with its texts kept alive by the fixture.
struct TMail
{
    // The C record holds raw pointers into this object's own strings. A default copy or a move
    // would leave the new record pointing at the old object's text, so a TMail must stay where it
    // was built for as long as its record, or a copy of that record, is in use.
    explicit TMail(int32_t number, const char* file = "m.wav", int32_t size = 100, int32_t time = 1000)
    {
        mail.mailid_ = number;
        mail.type_ = VM_Normal;
        fileName = file;
        mail.fileName_ = fileName.data();
        mail.fileSize_ = size;
        mail.fileDuration_ = 5;
        mail.lastTime_ = time;
        mail.source_ = source.data();
        mail.firstname_ = empty.data();
        mail.lastname_ = empty.data();
    }
    std::string fileName;
    std::string source = "201";
    std::string empty;
    Vmclient_mail mail{};
};

class TVMBoxTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running. FRootImage is created last, as its
    // folder lies inside the temporary directory.
    void SetUp() override
    {
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-boxes-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FRootImage = std::make_unique<TVM_Box_Image_Folder>(FDir->filePath("storage"));
    }

    // Each call builds a new root object on the same image. A test can thus close one tree and
    // build another to see what was really written to the storage.
    std::unique_ptr<TVM_Local_Root_Box> Root(bool system = true)
    {
        return std::make_unique<TVM_Local_Root_Box>(FOwner, *FRootImage, "Voice Messages", system);
    }

    // Received is set before the insertion because it decides the place in the list. The reference
    // is taken before the pointer is moved away; it stays usable only until the box frees the
    // message.
    TVM_Message& AddLocal(TVM_Generic_Box& box, double received, const QString& notes = QString())
    {
        auto message = std::make_unique<TLocal_VM_Message>(FOwner.Registry(), box.Handle());
        message->Info().Received = received;
        message->Info().Notes = notes;
        TVM_Message& added = *message;
        box.InsertMessage(std::move(message));
        return added;
    }

    static QStringList Names(const TVM_Generic_Box& box)
    {
        QStringList names;
        for (int i = 0; i < box.SubBoxCount(); ++i)
            names << box.SubBox(i).GetDisplayName();
        return names;
    }

    // Members are destroyed in reverse order: first the root image, then the owner with its
    // registry, and last the directory, so nothing is still using the folder when it is removed.
    // Boxes local to a test are gone before all three.
    std::unique_ptr<QTemporaryDir> FDir;
    TBoxTestOwner FOwner;
    std::unique_ptr<TVM_Box_Image_Folder> FRootImage;
};

TEST_F(TVMBoxTest, MessagesListNewestFirstAndEqualTimesKeepTheirArrivalOrder)
{
    auto root = Root();
    TVM_Local_Box box(FOwner, root->Image(), "Box");
    // Fractions of a day, of which only the order matters: 0.4 is less than 10.5/24 = 0.4375,
    // which is less than 11/24 = about 0.458.
    const double ten = 0.4, eleven = 11.0 / 24, halfPast = 10.5 / 24;
    TVM_Message& first = AddLocal(box, ten);
    TVM_Message& second = AddLocal(box, eleven);
    // Goes between the other two, as the first message received earlier is the one at 0.4. The
    // next one has the same time, and an equal time is not earlier, so it passes this one and also
    // stops before 0.4.
    TVM_Message& third = AddLocal(box, halfPast);
    TVM_Message& fourth = AddLocal(box, halfPast);
    ASSERT_EQ(box.MessageCount(), 4);
    EXPECT_EQ(&box.Message(0), &second);
    EXPECT_EQ(&box.Message(1), &third);
    EXPECT_EQ(&box.Message(2), &fourth);
    EXPECT_EQ(&box.Message(3), &first);
}

TEST_F(TVMBoxTest, TheTreeLoadsFromTheStorageByKindAndDropsWhatAnotherCopyDeleted)
{
    {
        auto root = Root();
        root->AddSubBox(std::make_unique<TVM_Local_Box>(FOwner, root->Image(), "Deleted", true));
        root->AddSubBox(std::make_unique<TVM_Local_Box>(FOwner, root->Image(), "01"));
        // Changes the display name only; the element name stays "01", which is how the box is
        // found again after loading. The indices used here count in the order of adding, since
        // sorting is left to LoadSubBoxes.
        root->SubBox(1).Rename("Zeta");
        AddLocal(root->SubBox(1), 1.0, "call back tomorrow");
        root->AddSubBox(std::make_unique<TVM_Local_Box>(FOwner, root->Image(), "02"));
        root->SubBox(2).Rename("Alpha");
        // Kinds the listing does and does not make boxes of.
        root->Image().Create("03")->SetKind("{00000000-unknown}");
        // A server kind is listed but not local, so loading makes no box of it. The unknown kind
        // of "03" falls back to TVM_Local_Box, and with no display name stored that box shows its
        // element name.
        root->Image().Create("Inbox")->SetKind(TVM_QV_User_Box::Kind);
        root->Close();
    }
    auto root = Root();
    // Added before loading because the listing cannot convey the system flag: Make takes no such
    // argument. The load keeps this object and adds no second "Deleted".
    root->AddSubBox(std::make_unique<TVM_Local_Box>(FOwner, root->Image(), "Deleted", true));
    root->LoadSubBoxes();
    EXPECT_EQ(Names(*root), (QStringList{"03", "Alpha", "Deleted", "Zeta"}));
    TVM_Generic_Box* zeta = root->FindSubBoxByElement("01");
    ASSERT_NE(zeta, nullptr);
    EXPECT_NE(dynamic_cast<TVM_Local_Box*>(zeta), nullptr);
    EXPECT_FALSE(zeta->IsSystemBox());
    ASSERT_EQ(zeta->MessageCount(), 1);
    EXPECT_EQ(zeta->Message(0).Info().Notes, "call back tomorrow");
    EXPECT_NE(dynamic_cast<TVM_Local_Box*>(root->FindSubBoxByElement("03")), nullptr);
    EXPECT_EQ(root->FindSubBoxByElement("Inbox"), nullptr);

    // Another copy of the data deletes "Zeta" and "Deleted": the user box
    // goes, the system box stays.
    ASSERT_TRUE(root->Image().DeleteSubBox("01"));
    ASSERT_TRUE(root->Image().DeleteSubBox("Deleted"));
    // This frees the box that zeta points to, so the checks below look boxes up again by element
    // name.
    root->LoadSubBoxes();
    EXPECT_EQ(root->FindSubBoxByElement("01"), nullptr);
    EXPECT_NE(root->FindSubBoxByElement("Deleted"), nullptr);
    EXPECT_FALSE(FOwner.Registry().IsBoxRegistered(0));
}

TEST_F(TVMBoxTest, LocalBoxesDeleteAndMarkTheirOwnMessagesOnly)
{
    auto root = Root();
    TVM_Local_Box box(FOwner, root->Image(), "Box");
    TVM_Local_Box other(FOwner, root->Image(), "Other");
    TVM_Message& kept = AddLocal(box, 2.0);
    TVM_Message& gone = AddLocal(box, 1.0);
    TVM_Message& foreign = AddLocal(other, 1.0);
    TVMMemoryStream body(QByteArray("sound"));
    box.Image().StoreBody(gone.Info(), body, 0);
    // The name is fetched while the message still exists, since the deletion below frees it. A
    // folder image keeps a body in a file of its own, which makes its removal visible on disk.
    const QString bodyFile = [&] {
        QString name;
        box.Image().GetBodyFileName(gone.Info(), name);
        return name;
    }();
    ASSERT_TRUE(QFile::exists(bodyFile));

    // The result is 1 although one of the two ids belongs to another box: a foreign id is skipped
    // and is not an error. Heard shows as status 4, new as 0.
    EXPECT_EQ(box.MarkMessages({kept.Id(), foreign.Id()}, 0), 1);
    EXPECT_EQ(kept.Info().Status, 4u);
    EXPECT_EQ(foreign.Info().Status, 0u);
    EXPECT_EQ(box.MarkMessages({kept.Id()}, 7), 1); // another mode: nothing
    EXPECT_EQ(kept.Info().Status, 4u);
    EXPECT_EQ(box.MarkMessages({kept.Id()}, 1), 1);
    EXPECT_EQ(kept.Info().Status, 0u);

    // Copied before the deletion, after which the reference gone no longer refers to a live
    // message.
    const TVMMessageId goneId = gone.Id();
    EXPECT_EQ(box.DeleteMessages({goneId, foreign.Id()}), 1);
    EXPECT_EQ(box.MessageCount(), 1);
    EXPECT_EQ(other.MessageCount(), 1);
    EXPECT_FALSE(FOwner.Registry().IsMessageRegistered(goneId));
    EXPECT_FALSE(QFile::exists(bodyFile));

    // No body: nothing to play.
    EXPECT_THROW(box.GetMessageFile(kept), EVMBox);
    TVMMemoryStream out;
    EXPECT_THROW(box.ExtractBody(kept, out), EVMBox);
}

TEST_F(TVMBoxTest, CompactionKeepsTheBodiesInUseAndMovesTheirMessagesAlong)
{
    // Uses a compound file instead of the fixture's folder, because here the bodies share one heap
    // and their positions can shift.
    std::unique_ptr<TStorage> storage;
    ASSERT_EQ(OpenOrCreateDocfile(FDir->filePath("box.vm"), storage, true), STG_OK);
    TVM_Box_Image_IStorage rootImage(std::move(storage));
    TVM_Local_Root_Box root(FOwner, rootImage, "Voice Messages", true);
    TVM_Local_Box box(FOwner, root.Image(), "Box");
    TVM_Message& a = AddLocal(box, 2.0);
    TVM_Message& dropped = AddLocal(box, 1.5);
    TVM_Message& b = AddLocal(box, 1.0);
    TVMMemoryStream first(QByteArray(24, 'a')), second(QByteArray(8, 'x')), third(QByteArray(8, 'b'));
    box.Image().StoreBody(dropped.Info(), second, 0);
    box.Image().StoreBody(b.Info(), third, 0);
    box.Image().StoreBody(a.Info(), first, 0);
    // Positions follow the order of storing, not the order of the list. Each 8-byte body puts the
    // next one 16 further on: 12, 28, 44.
    EXPECT_EQ(dropped.Info().BodyPosition, 12u);
    EXPECT_EQ(b.Info().BodyPosition, 28u);
    EXPECT_EQ(a.Info().BodyPosition, 44u);
    // The middle message goes without its body being released: the
    // compaction drops what no message uses.
    dropped.Info().BodyPosition = 0;
    // Position 0 stands for no body, so the removal finds nothing to release and the block at 12
    // stays in the heap without a message.
    box.DeleteMessages({dropped.Id()});

    // Dropping the block at 12 moves both later ones down by 16: b from 28 to 12 and a from 44 to
    // 28. The messages must be updated in the same pass, or they would read each other's bytes.
    box.CompactTree();
    EXPECT_EQ(b.Info().BodyPosition, 12u);
    EXPECT_EQ(a.Info().BodyPosition, 28u);
    for (auto [message, bytes] : {std::pair{&a, QByteArray(24, 'a')}, std::pair{&b, QByteArray(8, 'b')}})
    {
        TVMMemoryStream out;
        box.ExtractBody(*message, out);
        EXPECT_EQ(out.Data(), bytes);
    }
    // The index was saved with the new positions.
    box.LoadMessages();
    ASSERT_EQ(box.MessageCount(), 2);
    // Index 0 is the message received at 2.0, although its body lies behind the other one: the
    // list goes by time, not by position.
    EXPECT_EQ(box.Message(0).Info().BodyPosition, 28u);
    EXPECT_EQ(box.Message(1).Info().BodyPosition, 12u);
}

TEST_F(TVMBoxTest, ServerBoxesAskThePbxForTheirOwnMessagesOnly)
{
    auto root = Root();
    TVM_QV_Group_Adapter adapter(FOwner, Int64ToId(12345));
    // Has to precede the box, which gets bound to its adapter during construction through the
    // owner's list. Declaring the adapter first also makes it outlive the box.
    FOwner.Adapters.push_back(&adapter);
    TVM_QV_Group_Box box(FOwner, root->Image(), Int64ToId(12345), "Inbox");
    EXPECT_EQ(box.Adapter(), &adapter);
    TVM_Local_Box local(FOwner, root->Image(), "Box");
    TVM_Message& foreign = AddLocal(local, 1.0);
    TMail one(31), two(32);
    AddOrUpdateServerMessage(box, one.mail);
    AddOrUpdateServerMessage(box, two.mail);
    ASSERT_EQ(box.MessageCount(), 2);

    // With no message of its own among the ids, the box answers 7 and sends the PBX nothing, not
    // even an empty request.
    EXPECT_EQ(box.MarkMessages({foreign.Id()}, 0), 7);
    EXPECT_EQ(box.DeleteMessages({foreign.Id()}), 7);
    EXPECT_TRUE(FOwner.Updated.empty());
    EXPECT_TRUE(FOwner.Deleted.empty());

    // The foreign id is filtered out and the rest is still sent, so the request carries one status
    // and not two.
    EXPECT_EQ(box.MarkMessages({box.Message(0).Id(), foreign.Id()}, 0), 1);
    ASSERT_EQ(FOwner.Updated.size(), 1u);
    ASSERT_EQ(FOwner.Updated[0].size(), 1);
    EXPECT_EQ(FOwner.Updated[0][0].Status, 4u);
    EXPECT_EQ(box.DeleteMessages({box.Message(0).Id(), box.Message(1).Id()}), 1);
    ASSERT_EQ(FOwner.Deleted.size(), 1u);
    EXPECT_EQ(FOwner.Deleted[0].size(), 2);
    EXPECT_EQ(box.MessageCount(), 2); // until the PBX's notice
    EXPECT_FALSE(box.HasBodyFiles());
    EXPECT_THROW(box.GetMessageFile(box.Message(0)), EVMBox);
    TVMMemoryStream body;
    box.ExtractBody(box.Message(0), body);
    EXPECT_EQ(body.Data(), FOwner.Sound);
    // The stream is back at its start although writing moved it on, so a caller can read the body
    // straight away.
    EXPECT_EQ(body.Position(), 0);
}

TEST_F(TVMBoxTest, TheUserServerBoxDownloadsABodyOnceAndKeepsItWhileTheFileIsUnchanged)
{
    auto root = Root();
    TVM_QV_User_Adapter adapter(FOwner);
    FOwner.Adapters.push_back(&adapter);
    TMail mail(7, "msg7.wav", 100);
    {
        TVM_QV_User_Box box(FOwner, root->Image(), "Inbox");
        AddOrUpdateServerMessage(box, mail.mail);
        const QString file = box.GetMessageFile(box.Message(0));
        // The second call must return the same file without a download, which the single entry in
        // Received confirms.
        EXPECT_EQ(file, box.GetMessageFile(box.Message(0)));
        EXPECT_EQ(FOwner.Received, QStringList{"msg7.wav"});
        QFile body(file);
        ASSERT_TRUE(body.open(QIODevice::ReadOnly));
        EXPECT_EQ(body.readAll(), FOwner.Sound);
        box.Message(0).Info().Notes = "noted";
        // Writes the note and the body's place to the index. The box is destroyed at the end of
        // this block, so the boxes below can know them only from the storage.
        box.SaveMessages();
    }
    // The matching case has to come first: a mismatch deletes the cached body that it relies on.
    const struct
    {
        const char* what;
        const char* fileName;
        int32_t size;
        bool cached;
    } cases[] = {
        {"the same file", "msg7.wav", 100, true},
        {"another size", "msg7.wav", 101, false},
        {"another name", "msg8.wav", 100, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TVM_QV_User_Box box(FOwner, root->Image(), "Inbox");
        TMail now(7, c.fileName, c.size);
        // The PBX's message has to be in the list before LoadMessages, which only adds cached data
        // to messages already listed.
        AddOrUpdateServerMessage(box, now.mail);
        box.LoadMessages();
        ASSERT_EQ(box.MessageCount(), 1);
        // The note belongs to the message and survives a changed file; only the body is given up,
        // which sets its position to 0.
        EXPECT_EQ(box.Message(0).Info().Notes, "noted");
        EXPECT_EQ(box.Message(0).Info().BodyPosition != 0, c.cached);
        if (!c.cached)
            break; // the body is gone from the storage now
    }
}

// An initial answer of the PBX with its records kept alive.
struct TInitAnswer
{
    // A non-zero more announces further parts under the same transaction. The answer points into
    // this object's vectors and user record, so it is valid only while the object lives; a
    // temporary passed within one call expression lasts long enough.
    TInitAnswer(int32_t version, int32_t transaction, int32_t more, std::vector<int32_t> numbers = {})
    {
        answer.clientType_ = VMCT_Client;
        answer.version_id_ = version;
        answer.transact_id_ = transaction;
        answer.more_ = more;
        answer.ok_ = UMRT_ok;
        mails.reserve(numbers.size()); // the records point into the mails
        for (int32_t number : numbers)
            mails.emplace_back(number);
        for (auto& mail : mails)
            records.push_back(mail.mail);
        answer.mails_.count = static_cast<uint32_t>(records.size());
        answer.mails_.items = records.data();
        answer.user_.count = 1;
        answer.user_.items = &user;
    }
    std::vector<TMail> mails;
    std::vector<Vmclient_mail> records;
    Vmclient_user user{};
    Vmclient_init_resp answer{};
};

TEST_F(TVMBoxTest, AnAnswerInPartsMakesTheBoxesReadyOnlyAfterTheLastAndAnotherTransactionEndsIt)
{
    auto root = Root();
    TVM_QV_User_Adapter adapter(FOwner);
    FOwner.Adapters.push_back(&adapter);
    TVM_QV_User_Box box(FOwner, root->Image(), "Inbox");

    adapter.OnInitAnswer(TInitAnswer(5, 9, 0, {1}).answer); // not asked: ignored
    EXPECT_EQ(box.MessageCount(), 0);

    adapter.RequestData();
    EXPECT_TRUE(adapter.IsRequesting());
    EXPECT_TRUE(box.IsRequesting());
    EXPECT_FALSE(box.IsAnswered());
    // Parts of one request add up: numbers 1, 2 and 3 arrive separately and make three messages.
    // The owner is told of the end once, after the part with more = 0.
    adapter.OnInitAnswer(TInitAnswer(5, 9, 1, {1}).answer);
    adapter.OnInitAnswer(TInitAnswer(5, 9, 1, {2}).answer);
    EXPECT_FALSE(box.IsReady());
    EXPECT_EQ(FOwner.Finished, 0);
    adapter.OnInitAnswer(TInitAnswer(5, 9, 0, {3}).answer);
    EXPECT_TRUE(box.IsReady());
    EXPECT_TRUE(box.IsAnswered());
    EXPECT_EQ(box.GetLastResult(), 1);
    EXPECT_EQ(box.MessageCount(), 3);
    EXPECT_EQ(FOwner.Finished, 1);
    EXPECT_NE(adapter.User(), nullptr);

    TVM_QV_Group_Adapter group(FOwner, Int64ToId(77));
    FOwner.Adapters.push_back(&group);
    TVM_QV_Group_Box groupBox(FOwner, root->Image(), Int64ToId(77), "Group");
    group.RequestData();
    group.OnInitAnswer(TInitAnswer(5, 9, 1, {1}).answer);
    // Transaction 10 arrives while 9 is still incomplete. The parts cannot belong together, so the
    // request ends with 3, the version mismatch, and the box stays not ready even though this part
    // claims to be the last.
    group.OnInitAnswer(TInitAnswer(5, 10, 0, {2}).answer);
    EXPECT_FALSE(group.IsRequesting());
    EXPECT_EQ(group.LastResult(), 3);
    EXPECT_FALSE(groupBox.IsReady());
    EXPECT_FALSE(group.IsInitialized());

    // A request that cannot be sent is answered at once, and not ready.
    FOwner.SendSucceeds = false;
    TVM_QV_Group_Adapter silent(FOwner, Int64ToId(78));
    silent.RequestData();
    EXPECT_FALSE(silent.IsRequesting());
    EXPECT_TRUE(silent.IsAnswered());

    // A refusal ends the request with its code.
    FOwner.SendSucceeds = true;
    // A new request is needed first, because the mismatch ended the previous one and an answer
    // nobody asked for is ignored.
    group.RequestData();
    TInitAnswer refused(5, 9, 0);
    refused.answer.ok_ = UMRT_userNotInService;
    group.OnInitAnswer(refused.answer);
    EXPECT_EQ(groupBox.GetLastResult(), 6);
}

TEST_F(TVMBoxTest, ChangeNoticesCountOnceTheBoxIsKnownAndNewMailsRaiseOneNotice)
{
    auto root = Root();
    TVM_QV_User_Adapter adapter(FOwner);
    FOwner.Adapters.push_back(&adapter);
    TVM_QV_User_Box box(FOwner, root->Image(), "Inbox");

    // Number 1 is also in the initial answer below, so this record changes a message already
    // listed, while 10 is really new.
    TMail newOne(10), again(1, "changed.wav");
    std::vector<Vmclient_mail> mails{newOne.mail, again.mail};
    int32_t deleted[] = {2};
    Vmclient_mail_update_info update{3, VM_NormalSaved};
    char greeting[] = "hello.wav";
    Vmclient_user_field_change change{};
    change.type_ = VMFT_greetingFilename2;
    change.greetingFilename2_() = greeting;
    Vmclient_urm_notify notice{};
    notice.version_id_ = 6;
    notice.transact_id_ = 11;
    notice.newMails_ = {2, mails.data()};
    notice.deleted_mail_ids_ = {1, deleted};
    notice.update_mails_ = {1, &update};
    notice.user_changes_ = {1, &change};

    // The same notice is sent twice. Without a complete list there is nothing to apply it to, so
    // this first one is dropped and leaves neither messages nor an announcement.
    adapter.OnChange(notice); // before the first complete answer
    EXPECT_EQ(box.MessageCount(), 0);
    EXPECT_TRUE(FOwner.Notices.empty());

    adapter.RequestData();
    adapter.OnInitAnswer(TInitAnswer(5, 9, 0, {1, 2, 3}).answer);
    ASSERT_EQ(box.MessageCount(), 3);
    adapter.OnChange(notice);
    // One announcement with the number of records in newMails_, so the changed message 1 counts as
    // well as the new 10.
    EXPECT_EQ(FOwner.Notices, std::vector<int>{2});
    EXPECT_EQ(adapter.VersionId(), 6);
    EXPECT_EQ(adapter.TransactId(), 11);
    ASSERT_EQ(box.MessageCount(), 3); // 2 went, 10 came, 1 changed
    EXPECT_EQ(box.FindByServerNumber(2), nullptr);
    ASSERT_NE(box.FindByServerNumber(10), nullptr);
    EXPECT_EQ(box.FindByServerNumber(1)->Info().FileName, "changed.wav");
    EXPECT_EQ(box.FindByServerNumber(3)->Info().Status, 4u);
    ASSERT_NE(adapter.User(), nullptr);
    // Greetings are indexed from 0 here: the field greetingFilename2 is read back at index 1.
    EXPECT_EQ(adapter.User()->GetGreetingFileName(1), "hello.wav");
}

// Code 1 is the only success. CheckResult leaves the text empty for it, while ResultText still
// gives "OK"; for the other codes CheckResult returns false and fills in the message to show.
TEST(VMResultCodes, EachCodeHasItsTextAndOnlyOneIsGood)
{
    const struct
    {
        int code;
        const char* text;
    } codes[] = {
        {2, "Your voice mail box is currently locked because it is being accessed by phone"},
        {3, "Version mismatch"},
        {4, "You do not have access to a voice mail box. Please contact your System Administrator"},
        {5, "The requested group does not exist. Please contact your System Administrator"},
        {6, "You do not have access to a group mail box. Please contact your System Administrator"},
        {7, "Unknown error encountered attempting to access voice mail box"},
        {8, "Voice mail box is full"},
    };
    QString text;
    EXPECT_TRUE(CheckResult(1, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(ResultText(1), "OK");
    for (const auto& c : codes)
    {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(CheckResult(c.code, text));
        EXPECT_EQ(text, c.text);
    }
}
} // namespace
