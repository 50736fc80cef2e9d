/*
 * Checks that CopyFolderTree syncs each copied file before the folder that names it, and each
 * folder it makes into its parent. The program defines its own fsync, which notes the path behind
 * the descriptor in the list of the living TSyncRecorder and then calls the real one. The test
 * compares positions in that list, so order counts as well as presence. One mutex guards the list
 * and the pointer to it.
 */
#include "VM_FolderOperations.h"

#include "QtTestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

// The paths this test program syncs while a test records them: fsync is
// taken here, before the C library's, and still syncs.
namespace
{
std::mutex synced_lock;
// Null while no recorder lives; fsync then passes calls on without noting them.
std::vector<QString>* synced = nullptr;

class TSyncRecorder
{
public:
    TSyncRecorder()
    {
        std::lock_guard guard(synced_lock);
        synced = &FPaths;
    }
    ~TSyncRecorder()
    {
        std::lock_guard guard(synced_lock);
        synced = nullptr;
    }
    // The position of the last sync of path, -1 when it was not synced.
    int LastSync(const QString& path) const
    {
        std::lock_guard guard(synced_lock);
        // Both sides are canonical paths, so a temporary folder reached through a link still
        // matches.
        const QString wanted = QFileInfo(path).canonicalFilePath();
        // Searched from the end because a folder may be synced several times, and one sync after
        // the file's is enough.
        for (int i = int(FPaths.size()) - 1; i >= 0; --i)
            if (FPaths[size_t(i)] == wanted)
                return i;
        return -1;
    }

private:
    std::vector<QString> FPaths;
};
} // namespace

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // RTLD_NEXT finds the definition after this one, the C library's; a plain call to fsync would
    // recurse.
    static const auto next = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    {
        std::lock_guard guard(synced_lock);
        char path[PATH_MAX];
        // readlink adds no terminator, so the returned length bounds the string.
        const ssize_t length =
            synced ? readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path) : -1;
        if (length > 0)
            synced->push_back(QFileInfo(QString::fromLocal8Bit(path, int(length))).canonicalFilePath());
    }
    return next(fd);
}

namespace
{
void WriteTreeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Each copied file is synced, and the folder that names it after it; so
// is every folder the copy made, into its parent.
TEST(VMFolderOperations, ACopiedTreeIsOnTheDiskFileByFileBeforeItsNames)
{
    QTemporaryDir dir(TestTempRoot() + "/vm-tree-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("Inbox");
    const QStringList files{"box.vmi", "00000001.wav", "Sub/box.vmi", "Sub/00000002.wav", "Sub/Deeper/00000003.wav"};
    // Each file holds its own relative path, so a copy with another file's contents shows in the
    // comparison.
    for (const QString& file : files)
        WriteTreeFile(source + u'/' + file, file.toUtf8());

    struct Case
    {
        const char* what;
        QString destination;
        QStringList existing; // already in the destination, replaced
    };
    const Case cases[] = {
        {"into a new folder", dir.filePath("Copy/Inbox"), {}},
        {"merged into a folder there", dir.filePath("Merged"), {"Sub/00000002.wav", "Sub/other.wav"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const QString& file : c.existing)
            WriteTreeFile(c.destination + u'/' + file, "old");
        // Created after the old files are written, so the list starts with the copy itself.
        TSyncRecorder recorder;
        ASSERT_EQ(CopyFolderTree(source, c.destination, QString()), TFolderOperationResult::Done);
        for (const QString& file : files)
        {
            SCOPED_TRACE(file.toStdString());
            const QString copy = c.destination + u'/' + file;
            QFile read(copy);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            EXPECT_EQ(read.readAll(), file.toUtf8());
            const int data = recorder.LastSync(copy);
            EXPECT_GE(data, 0) << "the copy's data were not synced";
            EXPECT_GT(recorder.LastSync(QFileInfo(copy).absolutePath()), data)
                << "the folder was not synced after the copy";
        }
        // The empty name stands for the destination itself, whose own parent must be synced when
        // the copy makes it.
        for (const QString& folder : {QString(), QStringLiteral("/Sub"), QStringLiteral("/Sub/Deeper")})
        {
            const QString made = c.destination + folder;
            if (!c.existing.isEmpty() && folder != "/Sub/Deeper")
                continue; // was there before the copy
            EXPECT_GE(recorder.LastSync(QFileInfo(made).absolutePath()), 0) << made.toStdString();
        }
    }
}
} // namespace
