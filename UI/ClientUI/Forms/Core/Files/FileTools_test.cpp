/*
 * Checks the file helpers through their results: names go in as text and come back escaped, cut or
 * judged, while the folder test works on real files in a temporary folder. The name tests are
 * independent of each other. The folder test is one long sequence in which each stage uses what
 * the one before left on disk, so its steps cannot be reordered.
 */
#include "FileTools.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
TEST(MakeSafeFileName, TableOfCases)
{
    struct Case
    {
        // For example, the colon is character 58 and the backslash 92, so "C:\" becomes
        // "C%058%092". "console" stays as it is because a reserved name has to match as a whole,
        // not as a beginning.
        QString in, out;
    } cases[] = {
        {"a:b", "a%058b"},
        {"50%", "50%%"},
        {"con", "_con"},
        {"Com7", "_Com7"},
        {"CLOCK$", "_CLOCK$"},
        {"console", "console"},
        {".profile", "_.profile"},
        {"", "_"},
        {"C:\\Program Files\\QV\\", "C%058%092Program Files%092QV%092"},
        {"a/b*c?\"<>|", "a%047b%042c%063%034%060%062%124"},
        {"tab\there", "tab%009here"},
        {QString::fromUtf8("Jürgen Ñ"), QString::fromUtf8("Jürgen Ñ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSafeFileName(c.in), c.out) << c.in.toStdString();
}

TEST(MakeSafeFileName, LongNamesAreCutWithAHashAndStayDistinct)
{
    const QString a = QString(300, u'a');
    // Differs from the first text only in its last character, far behind the cut, so just the hash
    // can keep the two results apart.
    const QString b = QString(299, u'a') + u'b';
    const QString safeA = MakeSafeFileName(a);
    EXPECT_EQ(safeA.toUtf8().size(), 242);
    // The limit of 242 bytes less "~" and 8 digits leaves 233 for the text itself.
    EXPECT_TRUE(safeA.startsWith(QString(233, u'a') + u'~'));
    EXPECT_NE(safeA, MakeSafeFileName(b));
    EXPECT_EQ(safeA, MakeSafeFileName(a)); // deterministic
    // Exactly at the limit nothing is cut and no hash is added.
    EXPECT_EQ(MakeSafeFileName(QString(242, u'x')), QString(242, u'x'));
}

TEST(MakeSafeFileName, CutNeverSplitsACharacterOrAnEscape)
{
    // Multi-byte characters and escapes straddling the cut point.
    const QString inputs[] = {QString(231, u'a') + QString(40, QChar(0x00FC)), QString(231, u'a') + QString(40, u':'),
                              QString(232, u'a') + QString(40, u'%'), QString(100, QChar(0x20AC)) + u'x'};
    for (const QString& input : inputs)
    {
        // With 233 bytes for the head, 231 letters leave room for one two-byte character but not
        // for the four bytes of "%058"; 232 letters leave no room for "%%".
        const QString safe = MakeSafeFileName(input);
        const QByteArray bytes = safe.toUtf8();
        EXPECT_LE(bytes.size(), 242);
        EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes); // valid UTF-8
        const QString head = safe.left(safe.lastIndexOf(u'~'));
        // Comparing works because no head here contains a "%", which a second pass would double.
        EXPECT_EQ(MakeSafeFileName(head), head.startsWith(u'.') ? u'_' + head : head)
            << "the cut part must still be a complete escaped text";
        int percents = 0;
        // An odd run of "%" at the end would be half of a "%%" pair.
        for (int i = head.size() - 1; i >= 0 && head[i] == u'%'; --i)
            ++percents;
        EXPECT_EQ(percents % 2, 0);
    }
}

TEST(IsSafeFileName, Paths)
{
    // The colon is refused by the check of the name part; the "|" below stands in the folder part
    // and is refused by the check of the whole path.
    EXPECT_FALSE(IsSafeFileName("/tmp/a:b"));
    EXPECT_TRUE(IsSafeFileName("/tmp/ab.txt"));
    EXPECT_FALSE(IsSafeFileName("/tmp/"));
    EXPECT_FALSE(IsSafeFileName("/tm|p/ab"));
    EXPECT_FALSE(IsSafeFileName("/tmp/con"));
}

TEST(FileTools, FoldersAndTrees)
{
    QTemporaryDir dir(TestTempRoot() + "/files-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath("a/b/c");
    EXPECT_TRUE(ForceDirectory(deep));
    EXPECT_TRUE(DirectoryExistsW(deep));
    EXPECT_TRUE(IsDirectoryEmpty(deep));
    EXPECT_TRUE(ForceDirectory("ab"));
    EXPECT_THROW(ForceDirectory(""), EInOutError);
    {
        // The scope closes the file before its permissions change and it is copied.
        TFileStreamW file(deep + "/x.bin", fmCreate);
        file.write("abc");
    }
    QFile::setPermissions(deep + "/x.bin", QFileDevice::ReadOwner);
    EXPECT_FALSE(IsDirectoryEmpty(deep));
    // Copying puts the contents of "a" straight into "copy", giving "copy/b/c"; the move below
    // keeps the folder itself, giving "moved/copy/b/c".
    EXPECT_TRUE(ShellCopy(dir.filePath("a"), dir.filePath("copy")));
    EXPECT_TRUE(QFileInfo(dir.filePath("copy/b/c/x.bin")).exists());
    EXPECT_TRUE(DeleteTree(dir.filePath("a")));
    EXPECT_FALSE(DirectoryExistsW(dir.filePath("a")));
    EXPECT_TRUE(ShellMove(dir.filePath("copy"), dir.filePath("moved")));
    EXPECT_TRUE(QFileInfo(dir.filePath("moved/copy/b/c/x.bin")).exists());
    EXPECT_THROW(TFileStreamW(dir.filePath("missing"), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStreamW(dir.filePath("moved/copy/b/c/x.bin"), 3), EFOpenError);
    EXPECT_TRUE(CanWriteToDirectory(dir.filePath("w")));
    const QString temp = MakeTempFileName(dir.path(), "voicemail", 0);
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith("voi"));
    EXPECT_TRUE(QFileInfo(temp).exists());
    // A number other than 0 goes into the name without leading zeros.
    EXPECT_EQ(MakeTempFileName("/x", "ab", 0x1F), "/x/ab1F.tmp");
    EXPECT_EQ(GetShortPath("\"/a b/c\""), "/a b/c");
}
} // namespace
