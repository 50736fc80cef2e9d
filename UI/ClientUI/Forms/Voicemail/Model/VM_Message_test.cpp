#include "VM_Message.h"

#include "AssertionFailed.h"
#include "IPC_VMClient.h"
#include "QVUserResourcesLocal.h"
#include "QtTestApplication.h"
#include "VM_Box_Tools.h"
#include "VM_Message_Image.h"
#include "VM_Registry.h"
#include "VM_Stream.h"

#include <gtest/gtest.h>

namespace
{
class TVMMessageTest : public ::testing::Test
{
protected:
    TVM_Registry FRegistry;
    TVMInternalBoxId FBox = 0x42;
};

QByteArray MessageHex(const char* text)
{
    return QByteArray::fromHex(text);
}
} // namespace

TEST(VMMessageStatus, FlagsNewAndHeardStatus)
{
    struct TCase
    {
        uint32_t Status;
        bool New, Urgent, Private;
        uint32_t NewStatus, HeardStatus;
    };
    const TCase cases[] = {
        {0, true, false, false, 0, 4}, {1, true, true, false, 1, 5}, {2, true, false, true, 2, 6},
        {4, false, false, false, 0, 4}, {5, false, true, false, 1, 5}, {6, false, false, true, 2, 6},
    };
    TVM_Registry registry;
    for (const TCase& c : cases)
    {
        TLocal_VM_Message message(registry, 1);
        message.Info().Status = c.Status;
        EXPECT_EQ(message.IsNew(), c.New) << c.Status;
        EXPECT_EQ(message.IsUrgent(), c.Urgent) << c.Status;
        EXPECT_EQ(message.IsPrivate(), c.Private) << c.Status;
        EXPECT_EQ(message.Kind(), 0);
        EXPECT_EQ(message.NewStatus(), c.NewStatus) << c.Status;
        EXPECT_EQ(message.HeardStatus(), c.HeardStatus) << c.Status;
    }
    EXPECT_THROW(HeardStatusOf(3), EAssertionFailed);
    EXPECT_THROW(KindOfStatus(7), EAssertionFailed);
}

TEST(VMMessageStatus, KindsLettersAndExtensions)
{
    EXPECT_EQ(KindLetter(0), "V");
    EXPECT_EQ(KindLetter(1), "F");
    EXPECT_EQ(KindLetter(2), "R");
    EXPECT_EQ(LetterToKind("V", 5), 0);
    EXPECT_EQ(LetterToKind("F", 5), 1);
    EXPECT_EQ(LetterToKind("R", 5), 2);
    EXPECT_EQ(LetterToKind("v", 5), 5);
    EXPECT_EQ(LetterToKind("", 5), 5);
    EXPECT_EQ(KindExtension(0), ".wav");
    EXPECT_EQ(KindExtension(1), ".tiff");
    EXPECT_EQ(KindExtension(2), ".wav");
}

TEST_F(TVMMessageTest, LocalMessageStatusFromTheFlagKeys)
{
    struct TCase
    {
        const char* Flags; // pairs after the body keys
        uint32_t Status;
    };
    const TCase cases[] = {
        {"", 0},
        {"020508" "020409", 5},
        {"020509" "020409", 1},
        {"020309", 2},
        {"020508" "020309", 6},
        {"020508", 4},
        // Urgent wins over private.
        {"020409" "020309", 1},
    };
    for (const TCase& c : cases)
    {
        TVMMemoryStream stream(MessageHex("040df0d000") + MessageHex(c.Flags) + MessageHex("0200"));
        TVM_Message_Image_Variant image;
        image.LoadFromStream(stream);
        TLocal_VM_Message message(FRegistry, FBox);
        message.LoadFromImage(image);
        EXPECT_EQ(message.Info().Status, c.Status) << c.Flags;
    }
}

TEST_F(TVMMessageTest, LocalMessageWritesItsKeysInOrderAndReadsThemBack)
{
    TLocal_VM_Message message(FRegistry, FBox);
    TVM_Message_Info& info = message.Info();
    info = {12, 300, 5, "m1.wav", 4000, 75, 46000.5, "Alice", "user:1f", "0301", "call back"};
    TVM_Message_Image_Variant image;
    image.Add(99, int64_t(1)); // cleared first
    message.SaveToImage(image);
    std::vector<int32_t> keys;
    for (const auto& pair : image.Pairs())
        keys.push_back(pair.Key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 13, 14, 4, 3, 5, 6, 7, 8, 9, 10, 12, 15}));

    TVMMemoryStream stream;
    image.SaveToStream(stream);
    EXPECT_EQ(stream.Data().left(5 + 4 + 5), MessageHex("040df0d000" "0201020c" "0202032c01"));
    stream.Seek(0);
    TVM_Message_Image_Variant read;
    read.LoadFromStream(stream);
    TLocal_VM_Message back(FRegistry, FBox);
    back.LoadFromImage(read);
    const TVM_Message_Info& got = back.Info();
    EXPECT_EQ(got.BodyPosition, 12u);
    EXPECT_EQ(got.BodySize, 300u);
    EXPECT_EQ(got.Status, 5u);
    EXPECT_EQ(got.FileName, "m1.wav");
    EXPECT_EQ(got.FileSize, 4000u);
    EXPECT_EQ(got.Duration, 75u);
    EXPECT_EQ(got.Received, 46000.5);
    EXPECT_EQ(got.CallerText, "Alice");
    EXPECT_EQ(got.Source, "user:1f");
    EXPECT_EQ(got.CallBackNumber, "0301");
    EXPECT_EQ(got.Notes, "call back");
}

TEST_F(TVMMessageTest, ServerMessageCachesOnlyBodyNotesAndFile)
{
    TQV_VM_Message message(FRegistry, FBox);
    message.SetServerNumber(-3);
    message.Info().Notes = "n";
    TVM_Message_Image_Variant image;
    message.SaveToImage(image);
    std::vector<int32_t> keys;
    for (const auto& pair : image.Pairs())
        keys.push_back(pair.Key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 13, 14, 11}));
    EXPECT_EQ(image.GetValue(11), TVMValue(int64_t(-3)));

    message.Info().BodyPosition = 3;
    message.Info().FileName = "f.wav";
    message.SaveToImage(image);
    keys.clear();
    for (const auto& pair : image.Pairs())
        keys.push_back(pair.Key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 13, 14, 11, 6, 7}));

    // Loading takes only the cached keys; a missing key keeps the field.
    TQV_VM_Message other(FRegistry, FBox);
    other.Info().Duration = 9;
    other.Info().CallBackNumber = "kept";
    TVM_Message_Image_Variant partial;
    partial.Add(1, int64_t(8));
    partial.Add(6, QByteArray("other.wav"));
    other.LoadFromImage(partial);
    EXPECT_EQ(other.Info().BodyPosition, 8u);
    EXPECT_EQ(other.Info().FileName, "");
    EXPECT_EQ(other.Info().Duration, 9u);
    EXPECT_EQ(other.Info().CallBackNumber, "kept");
}

TEST_F(TVMMessageTest, AssignFromServerNamesTheCaller)
{
    struct TCase
    {
        const char* First;
        const char* Last;
        const char* Caller;
    };
    const TCase cases[] = {
        {"", "", "user:2a"},
        {"Ann", "", "Ann "},
        {"", "Lee", " Lee"},
        {"Ann", "Lee", "Ann Lee"},
    };
    for (const TCase& c : cases)
    {
        char fileName[] = "vm1.wav", source[] = "user:2a";
        char first[33], last[33];
        std::snprintf(first, sizeof first, "%s", c.First);
        std::snprintf(last, sizeof last, "%s", c.Last);
        Vmclient_mail mail{};
        mail.mailid_ = 17;
        mail.type_ = VM_UrgentSaved;
        mail.fileName_ = fileName;
        mail.fileSize_ = 1234;
        mail.fileDuration_ = 75;
        mail.lastTime_ = 0;
        mail.source_ = source;
        mail.firstname_ = first;
        mail.lastname_ = last;
        std::memset(mail.callMeBackPhone, '7', sizeof mail.callMeBackPhone); // all 32, no NUL
        TQV_VM_Message message(FRegistry, FBox);
        message.Info().BodyPosition = 5;
        message.Info().Notes = "mine";
        message.AssignFromServer(mail);
        EXPECT_EQ(message.Info().CallerText, c.Caller);
        EXPECT_EQ(message.Info().Status, 5u);
        EXPECT_EQ(message.ServerNumber(), 17);
        EXPECT_EQ(message.Info().FileName, "vm1.wav");
        EXPECT_EQ(message.Info().FileSize, 1234u);
        EXPECT_EQ(message.Info().Duration, 75u);
        EXPECT_EQ(message.Info().Source, "user:2a");
        EXPECT_EQ(message.Info().CallBackNumber, QString(32, u'7'));
        EXPECT_EQ(message.Info().BodyPosition, 5u);
        EXPECT_EQ(message.Info().Notes, "mine");
    }
}

TEST_F(TVMMessageTest, CallerEntityAndCallBackText)
{
    struct TCase
    {
        const char* Source;
        TQVEntityKind Kind;
        int32_t Low; // the number's low half: the DB_ID's dbID
    };
    const TCase cases[] = {
        {"user:2a", QVE_CLIENT, 0x2a},
        {"service:10", QVE_GROUP, 0x10},
        {"user:", QVE_NONE, 0},
        {"phone#: unknown", QVE_NONE, 0},
        {"", QVE_NONE, 0},
    };
    for (const TCase& c : cases)
    {
        TLocal_VM_Message message(FRegistry, FBox);
        message.Info().Source = c.Source;
        TQVEntity entity;
        EXPECT_EQ(message.GetCallerEntity(entity), c.Kind != QVE_NONE) << c.Source;
        EXPECT_EQ(message.HasCallerEntity(), c.Kind != QVE_NONE) << c.Source;
        if (c.Kind != QVE_NONE)
        {
            EXPECT_EQ(entity.Kind, c.Kind) << c.Source;
            EXPECT_EQ(entity.Id.Hi, c.Low) << c.Source;
            EXPECT_EQ(entity.Id.Lo, 0u) << c.Source;
        }
        else
            EXPECT_EQ(message.GetCallBackText(), "") << c.Source;
        message.Info().CallBackNumber = "0301";
        EXPECT_EQ(message.GetCallBackText(), "0301");
    }
}

TEST_F(TVMMessageTest, UnknownCallerAndLengthText)
{
    EnsureTestApplication();
    TLocal_VM_Message message(FRegistry, FBox);
    message.Info().CallerText = "phone#: unknown";
    EXPECT_TRUE(message.IsUnknownCaller());
    message.Info().CallerText = "Alice";
    EXPECT_FALSE(message.IsUnknownCaller());
    message.Info().Duration = 75;
    EXPECT_EQ(message.LengthText(), IQVORDateTimeFormatter().ElapsedToStr(SecondsToDateTime(75)));
    EXPECT_EQ(message.LengthText(), "01.15");
}

TEST_F(TVMMessageTest, CopyAsLocalCopiesTheDescriptionIntoANewIdentity)
{
    TQV_VM_Message server(FRegistry, FBox);
    server.Info().CallerText = "Bob";
    server.Info().Status = 6;
    const auto copy = server.CopyAsLocal(0x77);
    ASSERT_NE(dynamic_cast<TLocal_VM_Message*>(copy.get()), nullptr);
    EXPECT_EQ(copy->Info().CallerText, "Bob");
    EXPECT_EQ(copy->Info().Status, 6u);
    EXPECT_TRUE(MessageBelongsToBox(copy->Id(), 0x77));
    EXPECT_EQ(FRegistry.FindMessageObject(copy->Id()), copy.get());
}

TEST(VMMessageErrors, OperationCancelledIsAVoicemailError)
{
    EnsureTestApplication();
    try
    {
        throw EVMOperationCancelled();
    }
    catch (const EVMBox& error)
    {
        EXPECT_STREQ(error.what(), "Operation cancelled");
    }
}
