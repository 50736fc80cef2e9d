#pragma once

// The local side of a download. The bytes go to a temporary file beside
// the target (same folder, so the final rename stays on one file system)
// and take the target's name only at commit(): a download that fails
// (remote file missing, link broken, oversized block) leaves an earlier
// file of that name byte for byte as it was. A file never committed is
// removed at destruction.
//
// A target that exists and is not a regular file (a device, a pipe) is
// written directly: renaming over it would replace the node itself. A
// target that is a symbolic link is resolved first, so the link stays and
// the file it names gets the bytes, as an open for writing would do. The
// committed file keeps the mode of the file it replaces; a new one gets
// the mode an ordinary create gives (0666 less the umask).
//
// Thread: the caller's; one object per download.

#include <cstdio>
#include <string>

class Download_File final
{
public:
    // mode as for fopen ("w" or "wb"); "Unable to open file %s" (the
    // name as given) when no file can be created.
    Download_File(const char* name, const char* mode);
    ~Download_File();

    size_t write(const void* buffer, size_t n) { return std::fwrite(buffer, 1, n, file_); }

    // Closes the file and gives it the target's name; false when the
    // close (the last buffered write) or the rename fails, and then the
    // temporary file is gone and the target untouched.
    bool commit();

    Download_File(const Download_File&) = delete;
    Download_File& operator=(const Download_File&) = delete;

private:
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_; // empty when writing the target directly
};
