#pragma once

// Files and folders of the client program: safe file and key names, a file
// stream with the platform's open modes, folder creation and removal, moves
// and copies, temporary names. User-interface thread unless said otherwise;
// the name conversions may be called from any thread.

#include <QFile>
#include <QString>

#include <memory>
#include <stdexcept>

// Input-output failure with the system's error code.
class EInOutError final : public std::runtime_error
{
public:
    EInOutError(const QString& message, int errorCode);
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// "Cannot create file \"%s\". %s" and "Cannot open file \"%s\". %s".
class EFCreateError final : public std::runtime_error
{
public:
    explicit EFCreateError(const QString& message);
};
class EFOpenError final : public std::runtime_error
{
public:
    explicit EFOpenError(const QString& message);
};

// Open modes: the low two bits read 0, write 1, read-write 2; the share
// part (mode div 16) is kept but not enforced here; fmCreate creates anew.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFF00;

// A file opened with an open mode; raises EFCreateError / EFOpenError
// (access part 3 or a mode above 79, other than fmCreate, fails to open).
class TFileStreamW final : public QFile
{
public:
    TFileStreamW(const QString& fileName, unsigned mode);
};

// Clears a read-only attribute first; creates the file when missing.
std::unique_ptr<QFile> CreateWritableFileStream(const QString& fileName, unsigned mode);
std::unique_ptr<QFile> CreateWritableFileStreamW(const QString& fileName, unsigned mode);

// No path-length prefix is needed here: the path as given.
QString MakeLongPathW(const QString& path);
// Creates the folder and its parents; a path under 3 characters counts as
// existing; an empty one raises EInOutError "Unable to create directory" (3).
bool ForceDirectory(const QString& path);
bool DirectoryExistsW(const QString& path);
// Also True when the folder cannot be listed.
bool IsDirectoryEmpty(const QString& path);
bool DeleteTree(const QString& path);
bool MoveFileLong(const QString& oldName, const QString& newName);

// The source folder moved into (ShellMove) the destination folder, its
// contents copied into it (ShellCopy, which creates it first), or the folder
// deleted (ShellDelete). aborted is always False here (no progress dialog).
bool ShellCopy(const QString& source, const QString& destination, bool* aborted = nullptr);
bool ShellMove(const QString& source, const QString& destination, bool* aborted = nullptr);
bool ShellDelete(const QString& folder, bool* aborted = nullptr);

// The temporary folder with a trailing "/"; raises EInOutError "Unable to
// retrieve temporary directory name".
QString GetTempDirectory();
// folder + up to 3 characters of prefix + 4 hexadecimal digits + ".tmp";
// with unique 0 a free name is found and the file created. Raises
// EInOutError "Unable to generate temporary file name".
QString MakeTempFileName(const QString& folder, const QString& prefix, unsigned unique);
bool CanWriteToDirectory(const QString& folder);
// Without surrounding double quotes (there are no short names here).
QString GetShortPath(const QString& path);

// One file or key name for any text: control characters and "*/:<>?\|
// become "%" and three decimal digits, "%" becomes "%%", bytes of 128 and
// above are kept (UTF-8); empty gives "_", reserved device names and a
// leading "." get "_" in front. Longer than 242 bytes: cut at a character
// and escape boundary and ended with "~" and 8 hexadecimal digits of a hash
// of the whole text, so long names stay distinct.
QString MakeSafeFileName(const QString& text);
// The file-name part is not empty, MakeSafeFileName leaves it as it is, and
// the whole path has no control character or "*<>?|.
bool IsSafeFileName(const QString& path);
