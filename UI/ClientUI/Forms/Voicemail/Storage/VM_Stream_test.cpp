#include "VM_Stream.h"

#include "StorageTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace
{
// Each kind of stream, opened empty; the directory outlives the stream.
struct TStreamKind
{
    const char* Name;
    std::function<std::unique_ptr<TVMStream>(QTemporaryDir&)> Open;
};

// A stream that keeps only the base class's piecewise move.
class TPiecewiseStream final : public TVMStream
{
public:
    int64_t Size() const override { return FBytes.Size(); }
    int64_t Position() const override { return FBytes.Position(); }
    int64_t Seek(int64_t position) override { return FBytes.Seek(position); }
    int64_t Read(char* data, int64_t size) override { return FBytes.Read(data, size); }
    int64_t Write(const char* data, int64_t size) override { return FBytes.Write(data, size); }
    bool SetSize(int64_t size) override { return FBytes.SetSize(size); }

private:
    TVMMemoryStream FBytes;
};

const TStreamKind StreamKinds[] = {
    {"memory", [](QTemporaryDir&) { return std::make_unique<TVMMemoryStream>(); }},
    {"piecewise", [](QTemporaryDir&) { return std::make_unique<TPiecewiseStream>(); }},
    {"compound file",
     [](QTemporaryDir& dir) -> std::unique_ptr<TVMStream> {
         std::unique_ptr<TStorage> root;
         if (!StgSucceeded(OpenOrCreateDocfile(dir.filePath("moves.vms"), root, true)))
             return nullptr;
         std::unique_ptr<TOleStreamEx> raw;
         if (!StgSucceeded(OpenOrCreateStream("data", *root, raw, true)))
             return nullptr;
         return std::make_unique<TVMOleStream>(std::shared_ptr<TOleStreamEx>(std::move(raw)));
     }},
    {"file",
     [](QTemporaryDir& dir) -> std::unique_ptr<TVMStream> {
         auto file = std::make_unique<QFile>(dir.filePath("moves.bin"));
         if (!file->open(QIODevice::ReadWrite))
             return nullptr;
         return std::make_unique<TVMFileStream>(std::move(file));
     }},
};

// Bytes 0..n-1 as letters, so every byte says where it came from; long
// enough that the piecewise move needs several pieces.
QByteArray Pattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

QByteArray Contents(TVMStream& stream)
{
    QByteArray bytes(static_cast<qsizetype>(stream.Size()), '\0');
    stream.Seek(0);
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

// Moves within a stream give what one memmove on the bytes gives, in both
// directions, overlapping or not, and growing the stream with zeros when
// the destination runs past its end; a source past the end is refused
// without a change.
TEST(VMStream, MoveWithinActsAsOneMoveOnEveryKindOfStream)
{
    constexpr int Length = 200000;
    struct TCase
    {
        const char* Name;
        int64_t From, To, Size;
        bool Accepted;
    };
    const TCase cases[] = {
        {"down, overlapping", 70000, 1000, 120000, true},
        {"up, overlapping", 1000, 70000, 120000, true},
        {"down, apart", 150000, 4, 40000, true},
        {"up past the end", 100000, 230000, 90000, true},
        {"onto itself", 500, 500, 3000, true},
        {"nothing", 7, 9, 0, true},
        {"source past the end", 150000, 0, 50001, false},
        {"negative source", -1, 0, 10, false},
        {"negative size", 0, 10, -1, false},
    };
    for (const TStreamKind& kind : StreamKinds)
        for (const TCase& c : cases)
        {
            SCOPED_TRACE(std::string(kind.Name) + ": " + c.Name);
            QTemporaryDir dir;
            std::unique_ptr<TVMStream> stream = kind.Open(dir);
            ASSERT_NE(stream, nullptr);
            const QByteArray before = Pattern(Length);
            stream->WriteBuffer(before.constData(), before.size());

            QByteArray expected = before;
            if (c.Accepted)
            {
                ASSERT_TRUE(MoveBytesWithin(expected, c.From, c.To, c.Size));
            }
            EXPECT_EQ(stream->MoveWithin(c.From, c.To, c.Size), c.Accepted);
            if (c.Accepted)
            {
                EXPECT_EQ(stream->Position(), c.To + c.Size);
            }
            EXPECT_EQ(Contents(*stream), expected);
        }
}

TEST(VMStream, MoveBytesWithinGrowsWithZerosAndRefusesWhatIsNotThere)
{
    QByteArray bytes("abcdef");
    ASSERT_TRUE(MoveBytesWithin(bytes, 1, 8, 2));
    EXPECT_EQ(bytes, QByteArray("abcdef\0\0bc", 10));
    EXPECT_FALSE(MoveBytesWithin(bytes, 9, 0, 2));
    EXPECT_FALSE(MoveBytesWithin(bytes, 0, std::numeric_limits<int64_t>::max() - 1, 2));
    EXPECT_EQ(bytes, QByteArray("abcdef\0\0bc", 10));
}
