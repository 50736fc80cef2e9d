// The buddies book's roaming copy: the blob's layout, what a fetched blob
// must be to be trusted, and when an upload sends.

#include "RoamingDataHolder.h"

#include "AddressBookFile.h"
#include "testing/AddressBookTestSupport.h"
#include "testing/ClientLibraryTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <vector>

namespace
{
// Plays the PBX in memory: Stored is its copy, Answers whether requests go through, and Result the
// code it replies with.
class TFakeRoamingChannel final : public IRoamingDataChannel
{
public:
    bool IsConnected() const override { return Connected; }
    bool Fetch(QByteArray& packed) override
    {
        packed = Stored;
        return Answers;
    }
    bool Send(const QByteArray& packed, int32_t& result) override
    {
        // Recorded before the outcome is decided, so Sent counts refused attempts as well as
        // accepted ones.
        Sent.push_back(packed);
        result = Result;
        // Only an accepted blob replaces the stored one, which a later Load then gets back.
        if (Answers && Result == 0)
            Stored = packed;
        return Answers;
    }
    bool Connected = true;
    bool Answers = true;
    int32_t Result = 0;
    QByteArray Stored;
    std::vector<QByteArray> Sent;
};

// Encodes the header numbers separately from the holder's own code, so a mistake there cannot
// cancel itself out in the tests.
QByteArray RoamingInt64(int64_t value)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
    return bytes;
}

QByteArray RoamingCompress(const QByteArray& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray packed(static_cast<qsizetype>(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uLong>(bytes.size()), 9),
              Z_OK);
    packed.resize(static_cast<qsizetype>(size));
    return packed;
}

QByteArray RoamingInflate(const QByteArray& packed)
{
    // Room for 1 MiB of plain bytes; uncompress reports an error for anything larger.
    uLongf size = 1 << 20;
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.constData()), static_cast<uLong>(packed.size())),
              Z_OK);
    bytes.resize(static_cast<qsizetype>(size));
    return bytes;
}

// The element names must stay spelled as they are, since the book's own XML spells them the same
// way, as the expected text in the first test shows.
const QByteArray RoamingXml = "<AddressBook title=\"Buddies\"><Vocabluary><p0>First Name</p0></Vocabluary>"
                              "<Book title=\"Buddies\"><Entries><Entry><p0>Ann</p0></Entry></Entries></Book>"
                              "</AddressBook>";

class TRoamingDataHolderTest : public TAddressBookModelTest
{
protected:
    TRoamingDataHolderTest()
    {
        auto channel = std::make_unique<TFakeRoamingChannel>();
        // The raw pointer is taken before the move, while channel still owns the object. It stays
        // good as long as FHolder lives.
        FChannel = channel.get();
        FHolder = std::make_unique<TRoamingDataHolder>(std::move(channel));
    }
    TFakeClientLibrary FLibrary;
    // Declared after FLibrary because members are built in order and the scope is handed the
    // library.
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TFakeRoamingChannel* FChannel = nullptr;
    std::unique_ptr<TRoamingDataHolder> FHolder;
};
} // namespace

TEST_F(TRoamingDataHolderTest, AnEmptyBuddiesBookPacksToVersionLengthAndOneLineOfXmlAndUnpacksAgain)
{
    ASSERT_TRUE(FHolder->Pack(*BuddyBook()));
    const QByteArray work = RoamingInflate(FHolder->Packed());
    // Two eight-byte numbers come before the XML, so anything shorter could not be cut up below.
    ASSERT_GE(work.size(), 16);
    EXPECT_EQ(work.left(8), RoamingInt64(1));
    const QByteArray xml = work.mid(16);
    EXPECT_EQ(work.mid(8, 8), RoamingInt64(xml.size()));
    // This text is 79 bytes long, so the length field before it reads 4F followed by seven zero
    // bytes.
    EXPECT_EQ(xml, "<AddressBook title=\"Buddies\"><Vocabluary/><Book title=\"Buddies\"/></AddressBook>");
    // Unpack reads the blob that Pack left in the holder, so no fetch is needed for the round
    // trip.
    ASSERT_TRUE(FHolder->Unpack());
    EXPECT_EQ(FHolder->Document()->documentElement().firstChildElement("Book").attribute("title"), "Buddies");
}

TEST_F(TRoamingDataHolderTest, AFetchedBlobIsTrustedOnlyWhenItIsWhole)
{
    // Each refused blob fails at a different check or edge. The short header has 12 bytes: the
    // version is read, then four are too few for the length. The "<a>" case has a correct length
    // of 3 and fails only in the XML parser. The last case holds 17825792 spaces against a limit
    // of 16777216, so inflation itself stops.
    const struct
    {
        const char* Name;
        QByteArray Packed;
        bool Valid;
    } cases[] = {
        {"version 1", RoamingCompress(RoamingInt64(1) + RoamingInt64(RoamingXml.size()) + RoamingXml), true},
        {"version 7", RoamingCompress(RoamingInt64(7) + RoamingInt64(RoamingXml.size()) + RoamingXml), true},
        {"length beyond the rest", RoamingCompress(RoamingInt64(1) + RoamingInt64(RoamingXml.size() + 1) + RoamingXml),
         false},
        {"negative length", RoamingCompress(RoamingInt64(1) + RoamingInt64(-1) + RoamingXml), false},
        {"huge length", RoamingCompress(RoamingInt64(1) + RoamingInt64(INT64_MAX) + RoamingXml), false},
        {"short header", RoamingCompress(RoamingInt64(1) + QByteArray(4, '\0')), false},
        {"not XML", RoamingCompress(RoamingInt64(1) + RoamingInt64(3) + "<a>"), false},
        {"not zlib", QByteArray("plain bytes"), false},
        {"nothing", QByteArray(), false},
        {"a bomb past 16 MiB", RoamingCompress(RoamingInt64(1) + RoamingInt64(17 << 20) + QByteArray(17 << 20, ' ')),
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // One holder serves all the cases, so a result left over from the case before would show
        // up here.
        FChannel->Stored = c.Packed;
        EXPECT_EQ(FHolder->Load(), c.Valid);
        EXPECT_EQ(FHolder->Valid(), c.Valid);
        EXPECT_EQ(FHolder->LastSent(), c.Packed); // counts as sent, unpacked or not
        if (c.Valid)
        {
            EXPECT_EQ(FHolder->Document()->documentElement().attribute("title"), "Buddies");
        }
    }
    FChannel->Answers = false;
    EXPECT_FALSE(FHolder->Load());
}

TEST_F(TRoamingDataHolderTest, UploadsSendOnlyWhatChangedAndOnlyWhatThePbxKeeps)
{
    BuddyBook()->AppendEntry(BuddyBook()->NewEntry())->SetPropertyText("FullName", "Ann Lee");
    // Nothing fetched yet: the user's copy on the PBX is not replaced.
    FChannel->Answers = false;
    EXPECT_FALSE(FHolder->Load());
    // The channel is connected, so it is the failed fetch alone that holds the upload back.
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    EXPECT_TRUE(FChannel->Sent.empty());
    FChannel->Answers = true;
    // An empty blob does not inflate, so Load returns false, but the fetch went through and that
    // is what Upload asks for.
    EXPECT_FALSE(FHolder->Load()); // nothing stored: fetched, not valid
    ASSERT_TRUE(FHolder->Upload(*BuddyBook()));
    // Packs to the bytes just sent, so it succeeds without a second send.
    ASSERT_TRUE(FHolder->Upload(*BuddyBook()));
    EXPECT_EQ(FChannel->Sent.size(), 1u);
    EXPECT_EQ(FHolder->Document(), nullptr);

    // The same book fetched again packs to the same bytes: nothing goes back.
    ASSERT_TRUE(FHolder->Load());
    // Load made the fetched blob the last sent one, and the book packs to equal bytes.
    ASSERT_TRUE(FHolder->Upload(*BuddyBook()));
    EXPECT_EQ(FChannel->Sent.size(), 1u);

    // Lost link: nothing sent, and the change still goes once it is back.
    BuddyBook()->AppendEntry(BuddyBook()->NewEntry())->SetPropertyText("FullName", "Bob Hill");
    FChannel->Connected = false;
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    FChannel->Connected = true;
    // The request now goes through but is answered with a code other than 0. That attempt is the
    // second in Sent, and the accepted retry after it the third.
    FChannel->Result = 5;
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    FChannel->Result = 0;
    EXPECT_TRUE(FHolder->Upload(*BuddyBook()));
    EXPECT_EQ(FChannel->Sent.size(), 3u);

    // Grow the book with text that does not compress until it packs to
    // more than the PBX keeps.
    uint32_t seed = 7;
    // Each round adds 25 entries of 24 random letters and packs again, since the packed size
    // cannot be told from the text alone.
    while (FHolder->Packed().size() <= TRoamingDataHolder::MaxSentBytes)
    {
        for (int entry = 0; entry < 25; ++entry)
        {
            QString noise;
            for (int i = 0; i < 24; ++i)
            {
                // Unsigned arithmetic wraps, and the fixed start makes every run produce the same
                // letters. They are drawn from bit 16 upwards because the low bits of such a
                // generator repeat after short cycles.
                seed = seed * 1103515245u + 12345u;
                noise.append(QChar(u'a' + static_cast<char16_t>((seed >> 16) % 26)));
            }
            BuddyBook()->AppendEntry(BuddyBook()->NewEntry())->SetPropertyText("FullName", noise);
        }
        ASSERT_TRUE(FHolder->Pack(*BuddyBook()));
    }
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    EXPECT_TRUE(FHolder->TooLargeReported());
    EXPECT_TRUE(FHolder->TakeTooLargeNotice());
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    // The second refusal does not raise the notice again, as it was already given; only another
    // Load would clear that.
    EXPECT_FALSE(FHolder->TakeTooLargeNotice()); // once a log-on
    EXPECT_EQ(FChannel->Sent.size(), 3u);
}

namespace
{
// Letters and digits that do not compress: each one more adds a byte or
// less to the packed book, so a length is found for every packed size.
QString RoamingNoise(int length, uint32_t seed)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString noise;
    noise.reserve(length);
    for (int i = 0; i < length; ++i)
    {
        // The seed is passed by value, so equal arguments give equal text, and a shorter noise is
        // the beginning of a longer one.
        seed = seed * 1103515245u + 12345u;
        noise.append(QChar(Alphabet[(seed >> 16) % 62]));
    }
    return noise;
}
} // namespace

TEST_F(TRoamingDataHolderTest, APackedBookOfExactlyTheLimitIsSentAndOneByteMoreIsNot)
{
    // The return value is false because nothing unpacks, yet the call is needed: without a fetch
    // both uploads below would be refused for another reason than size.
    ASSERT_FALSE(FHolder->Load()); // fetched, nothing stored
    TAddressBookEntry* entry = BuddyBook()->AppendEntry(BuddyBook()->NewEntry());
    // Replaces the text of the one entry rather than adding to it, so the size depends on length
    // alone. The book and the packed blob stay as the latest call left them.
    const auto packedWith = [&](int length) {
        entry->SetPropertyText("FullName", RoamingNoise(length, 11));
        EXPECT_TRUE(FHolder->Pack(*BuddyBook()));
        return FHolder->Packed().size();
    };
    // The shortest noise that packs to at least the size.
    const auto lengthFor = [&](qsizetype size) {
        int low = 0;
        int high = 40000;
        // Halves the range until one length is left, at most 16 packings for 40000. The first
        // probe is 20000; if that packs to less than size the search goes on from 20001, otherwise
        // 20000 stays as the upper end. It relies on the packed size not shrinking as the noise
        // grows.
        while (low < high)
        {
            const int middle = (low + high) / 2;
            if (packedWith(middle) < size)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const int atLimit = lengthFor(TRoamingDataHolder::MaxSentBytes);
    // The search may have ended on a probe of another length, so the book is set to the found one
    // again before the upload.
    ASSERT_EQ(packedWith(atLimit), TRoamingDataHolder::MaxSentBytes);
    EXPECT_TRUE(FHolder->Upload(*BuddyBook()));
    ASSERT_EQ(FChannel->Sent.size(), 1u);
    EXPECT_EQ(FChannel->Sent[0].size(), TRoamingDataHolder::MaxSentBytes);

    const int beyond = lengthFor(TRoamingDataHolder::MaxSentBytes + 1);
    // The packed book is now 10241 bytes, the smallest size that must be refused.
    ASSERT_EQ(packedWith(beyond), TRoamingDataHolder::MaxSentBytes + 1);
    EXPECT_FALSE(FHolder->Upload(*BuddyBook()));
    EXPECT_EQ(FChannel->Sent.size(), 1u);
    EXPECT_TRUE(FHolder->TakeTooLargeNotice());
}
