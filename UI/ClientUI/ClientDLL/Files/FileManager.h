#pragma once

// Whole-file transfers between the local disk and the PBX's file-serving
// applications, the file manager (AT_FILE_MANAGER) and the streamer
// (AT_STREAMER), over File_Transfer_io (and File_io to delete a cancelled
// upload). The exports FM_Recv, FM_Send, WAV_RecvWav and WAV_SendWav
// (QVUILibU.h) each build one FileManager on their stack; every failure is
// an ESL_Exception whose text the export hands to the exception callback.
//
// Progress (Transfer_Progress): stage 0 before the first block, stage 1
// with the percent done after every block, stage 2 with the final go-on
// flag (1 completed, 0 cancelled). A false answer at stage 0 or 1 stops
// the transfer; a null callback never cancels. No stage 2 after an error.
//
// Every answer is awaited for at most the request time-out (FM_*) or the
// voice-file time-out (WAV_*, Request_Timeout.h). A download lands in a
// Download_File: the target takes the new bytes only once the transfer
// ended without an error, and never more bytes than the PBX announced.
//
// Threads: the caller's; no lock held while a call waits on the network.
// Each FileManager has connections of its own (Application_Entry).

#include <cstdio>

#include "ESL_Debug_Group.h"
#include "ESL_String.h"
#include "IPC_FileInterfaces.h"
#include "QVUILibU.h"
#include "Application_Entry.h"

class ConnectionStubHolder;

// A local file, open from construction to destruction.
class Local_File final
{
public:
    // mode as for fopen; "Unable to open file %s" when it cannot be opened.
    Local_File(const char* name, const char* mode);
    ~Local_File();

    // Seeks to the end, takes the position, seeks back: "fseek error".
    ESL_INT32 length();
    size_t read(void* buffer, size_t n) { return std::fread(buffer, 1, n, file_); }
    size_t write(const void* buffer, size_t n) { return std::fwrite(buffer, 1, n, file_); }

    Local_File(const Local_File&) = delete;
    Local_File& operator=(const Local_File&) = delete;

private:
    std::FILE* file_;
};

// One open file on the PBX. Opened by the constructor ("unable to open
// file %s on QV system"); close() closes it ("unable to close file %s on
// QV system"). A file still open at destruction is closed then, and a
// failure of that close is not reported: it only happens on an error path,
// whose first error is the one that counts.
class Remote_File final
{
public:
    Remote_File(File_Transfer_io& proxy, const char* name, t_io_type type, bool read, bool binary);
    ~Remote_File();

    const IPC_File_Transfer_io::t_file& handle() const { return handle_; }
    const char* name() const { return name_.c_str(); }
    void close();

    Remote_File(const Remote_File&) = delete;
    Remote_File& operator=(const Remote_File&) = delete;

private:
    File_Transfer_io& proxy_;
    ESL_String name_;
    IPC_File_Transfer_io::t_file handle_{};
    bool open_ = false;
};

class FileManager final
{
public:
    static constexpr ESL_UINT32 block_size = 10240; // upload blocks

    enum Application
    {
        file_manager,
        streamer
    };

    // Takes the connections of both applications (both must be reachable).
    explicit FileManager(ConnectionStubHolder* holder);

    void receive(Application application, const char* remote_name, const char* local_name, t_io_type type,
                 bool binary, Transfer_Progress callback, void* context);
    void send(Application application, const char* local_name, const char* remote_name, t_io_type type,
              bool binary, Transfer_Progress callback, void* context);

    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

private:
    Application_Entry& entry(Application application);
    File_Transfer_io& transfer(Application application);
    // File_io member 5: "unable to delete file %s".
    void remove(Application application, const char* remote_name, t_io_type type);

    // Destroyed in reverse: the proxies (streamer's first), then the
    // entries, which drop the streamer's slot before the file manager's.
    Application_Entry file_manager_;
    Application_Entry streamer_;
    File_Transfer_io_Proxy file_manager_transfer_;
    File_Transfer_io_Proxy streamer_transfer_;
};

// The "file_mgr" debug group.
const ESL_Debug_Group& File_Manager_Debug();
