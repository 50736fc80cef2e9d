#include "VM_Message_Image.h"

#include "FileTools.h"
#include "QtTestApplication.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
QByteArray Saved(const TVM_Message_Image_Variant& image)
{
    TVMMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Data();
}

QByteArray ImageHex(const char* text)
{
    return QByteArray::fromHex(text);
}
} // namespace

TEST(VMMessageImage, EncodesValuesInTheirSmallestForm)
{
    struct TCase
    {
        int32_t Key;
        TVMValue Value;
        const char* Pair; // key and value bytes
    };
    const TCase cases[] = {
        {2, int64_t(300), "0202032c01"},
        {5, true, "020509"},
        {5, false, "020508"},
        {13, QByteArray(), "020d0600"},
        {1, int64_t(0), "020102" "00"},
        {1, int64_t(-128), "020102" "80"},
        {1, int64_t(127), "020102" "7f"},
        {1, int64_t(128), "020103" "8000"},
        {1, int64_t(-32769), "020104" "ff7fffff"},
        {1, int64_t(2147483647), "020104" "ffffff7f"},
        {1, int64_t(0xFFFFFFFFu), "020113" "ffffffff00000000"},
        {6, QByteArray("ab"), "0206" "06026162"},
        {9, TVMDate{1.5}, "0209" "11" "000000000000f83f"},
        {16, int64_t(1), "0210" "0201"},
    };
    for (const TCase& c : cases)
    {
        TVM_Message_Image_Variant image;
        image.Add(c.Key, c.Value);
        EXPECT_EQ(Saved(image), ImageHex("040df0d000") + ImageHex(c.Pair) + ImageHex("0200")) << c.Pair;
        TVMMemoryStream stream(Saved(image));
        TVM_Message_Image_Variant back;
        back.LoadFromStream(stream);
        ASSERT_EQ(back.Pairs().size(), 1) << c.Pair;
        EXPECT_EQ(back.Pairs()[0].Key, c.Key);
        EXPECT_EQ(back.Pairs()[0].Value, c.Value) << c.Pair;
        EXPECT_EQ(stream.Position(), stream.Size());
    }
}

TEST(VMMessageImage, EmptyImageIsSevenBytesAndLongStringsTakeFourLengthBytes)
{
    TVM_Message_Image_Variant image;
    EXPECT_EQ(Saved(image), ImageHex("040df0d0000200"));
    image.Add(10, QByteArray(256, 'x'));
    const QByteArray bytes = Saved(image);
    EXPECT_EQ(bytes.mid(5, 7), ImageHex("020a0c00010000"));
    EXPECT_EQ(bytes.size(), 5 + 2 + 5 + 256 + 2);
}

TEST(VMMessageImage, GetValueDefTakesTheFirstPairOrTheDefault)
{
    TVM_Message_Image_Variant image;
    image.Add(7, int64_t(1));
    image.Add(7, int64_t(2));
    EXPECT_EQ(image.GetValueDef(7, int64_t(9)), TVMValue(int64_t(1)));
    EXPECT_EQ(image.GetValueDef(8, int64_t(9)), TVMValue(int64_t(9)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(image.GetValue(8)));
    image.Clear();
    EXPECT_TRUE(image.Pairs().isEmpty());
}

TEST(VMMessageImage, ReadsTheOtherValueTypesOfTheEncoding)
{
    struct TCase
    {
        const char* Value;
        TVMValue Expected;
    };
    const TCase cases[] = {
        {"00", std::monostate{}},
        {"0d", std::monostate{}},
        {"0c0300000061 6263", QByteArray("abc")},
        {"14020000006869", QByteArray("hi")},
        {"12020000004100e400", QByteArray("A\xc3\xa4")},
        {"0f0000c03f", 1.5},
        {"101027000000000000", 1.0},
        // 1.5 in the 80-bit extended format.
        {"05 00000000000000c0ff3f", 1.5},
    };
    for (const TCase& c : cases)
    {
        const QByteArray value = ImageHex(c.Value);
        TVMMemoryStream stream(ImageHex("040df0d000") + ImageHex("0201") + value + ImageHex("0200"));
        TVM_Message_Image_Variant image;
        image.LoadFromStream(stream);
        ASSERT_EQ(image.Pairs().size(), 1) << c.Value;
        EXPECT_EQ(image.GetValue(1), c.Expected) << c.Value;
    }
}

TEST(VMMessageImage, BadImagesRaise)
{
    struct TCase
    {
        const char* Bytes;
        bool Signature;
    };
    const TCase cases[] = {
        {"040df0d001", true},          // another signature
        {"020d0200", true},            // an 8-bit integer of another value
        {"", false},                   // nothing at all
        {"040df0", false},             // cut inside the signature
        {"040df0d000020206", false},   // a string without its length
        {"040df0d0000206060561", false}, // a string longer than the stream
        {"040df0d000020209", false},   // no end integer
        {"040df0d000060102", false},   // a key that is no integer
        {"040df0d00002010c ffffff7f", false}, // a huge length, not allocated
        {"040df0d000020107", false},   // a type images never hold (identifier)
    };
    for (const TCase& c : cases)
    {
        TVMMemoryStream stream(ImageHex(c.Bytes));
        TVM_Message_Image_Variant image;
        if (c.Signature)
        {
            try
            {
                image.LoadFromStream(stream);
                ADD_FAILURE() << c.Bytes;
            }
            catch (const EVMMessageImage& error)
            {
                EXPECT_STREQ(error.what(), "Invalid message signature");
            }
        }
        else
            EXPECT_THROW(image.LoadFromStream(stream), EReadError) << c.Bytes;
    }
}

TEST(VMMessageIndex, OneImageAndAStrayByteReadAsOneImage)
{
    TVM_Message_Image_Variant image;
    image.Add(2, int64_t(300));
    auto stream = std::make_unique<TVMMemoryStream>(Saved(image) + QByteArray(1, 'x'));
    TVM_Message_Index_IStream index(std::move(stream));
    index.Rewind();
    auto read = index.NewImage();
    int count = 0;
    while (!index.Eof())
    {
        index.ReadImage(*read);
        ++count;
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(read->GetValue(2), TVMValue(int64_t(300)));

    index.Clear();
    EXPECT_EQ(index.Stream().Size(), 0);
    EXPECT_TRUE(index.Eof());
    index.WriteImage(image);
    index.WriteImage(image);
    EXPECT_EQ(index.Stream().Size(), 2 * Saved(image).size());
}

// A commit of the records the index already holds (every log-on and exit
// writes the index again) leaves the file where it is; a changed one
// replaces it.
TEST(VMMessageIndex, ACommitThatChangesNothingLeavesTheFileInPlace)
{
    QTemporaryDir dir(TestTempRoot() + "/index-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("messages.vmi");
    const auto inode = [&name] {
        struct stat st = {};
        return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    TVM_Message_Image_Variant image;
    image.Add(13, QByteArray("note"));
    TVM_Message_Index_File index(name);
    index.Clear();
    index.WriteImage(image);
    ASSERT_TRUE(index.Commit());
    const ino_t first = inode();
    index.Clear();
    index.WriteImage(image);
    ASSERT_TRUE(index.Commit());
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"messages.vmi"});
    index.Clear();
    index.WriteImage(image);
    index.WriteImage(image);
    ASSERT_TRUE(index.Commit());
    EXPECT_NE(inode(), first);
    EXPECT_EQ(QFileInfo(name).size(), 2 * Saved(image).size());
    index.Rewind();
    auto read = index.NewImage();
    int records = 0;
    for (; !index.Eof(); ++records)
        index.ReadImage(*read);
    EXPECT_EQ(records, 2);
}

TEST(VMMessageIndex, FileIndexReplacesTheOldIndexOnlyAtCommit)
{
    QTemporaryDir dir(TestTempRoot() + "/index-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("messages.vmi");
    TVM_Message_Image_Variant image;
    image.Add(13, QByteArray("note"));
    {
        TVM_Message_Index_File index(name);
        EXPECT_TRUE(QFile::exists(name));
        EXPECT_EQ(QFile(name).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        EXPECT_TRUE(index.Eof());
        index.Clear();
        index.WriteImage(image);
        EXPECT_EQ(QFileInfo(name).size(), 0); // not yet
        EXPECT_TRUE(index.Commit());
        EXPECT_EQ(QFileInfo(name).size(), Saved(image).size());
        index.Clear();
        index.WriteImage(image);
        index.WriteImage(image);
        index.Revert();
        EXPECT_EQ(QFileInfo(name).size(), Saved(image).size());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"messages.vmi"});
    TVM_Message_Index_File index(name);
    index.Rewind();
    auto read = index.NewImage();
    ASSERT_FALSE(index.Eof());
    index.ReadImage(*read);
    EXPECT_EQ(read->GetValue(13), TVMValue(QByteArray("note")));
    EXPECT_TRUE(index.Eof());
}

TEST(VMMessageIndex, AnIndexThatCannotBeOpenedRaises)
{
    QTemporaryDir dir(TestTempRoot() + "/index-XXXXXX");
    ASSERT_TRUE(QDir(dir.path()).mkdir("messages.vmi"));
    EXPECT_THROW(TVM_Message_Index_File(dir.filePath("messages.vmi")), EFOpenError);
}
