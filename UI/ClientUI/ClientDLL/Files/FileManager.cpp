#include "FileManager.h"

#include <climits>

#include "ConnectionStubHolder.h"
#include "Download_File.h"
#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "ExceptionDll.h"
#include "IPC_Runtime.h"
#include "Request_Timeout.h"

namespace
{

struct Group_file_mgr final
{
    ESL_Debug_Group group{"file_mgr", true, 1, 35};
};

// Stage 0 and 1 answers; true without a callback.
bool progress(Transfer_Progress callback, ESL_INT32 stage, ESL_INT32 value, void* context)
{
    return callback == nullptr || callback(stage, value, context);
}

void finished(Transfer_Progress callback, bool go_on, void* context)
{
    if (callback != nullptr)
        callback(2, go_on ? 1 : 0, context);
}

ESL_INT32 percent(ESL_INT32 done, ESL_INT32 total)
{
    return static_cast<ESL_INT32>(done * 100.0 / total);
}

t_path path_of(t_io_type type, const char* name)
{
    t_path path;
    path.type = type;
    path.name = const_cast<char*>(name != nullptr ? name : ""); // encoding only reads it
    return path;
}

// The exports' error frame: the text goes to "file_mgr" and then to the
// exception callback, after the transfer's objects are gone.
template <class Work> void report_errors(Work work)
{
    try
    {
        work();
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(File_Manager_Debug(), 0, "Exception: %s", e.what());
        raise_exception_callback(e.what());
    }
    catch (...)
    {
        ESL_Debug_Print(File_Manager_Debug(), 0, "Exception: unknown");
        raise_exception_callback("Unknown exception");
    }
}

} // namespace

const ESL_Debug_Group& File_Manager_Debug()
{
    return ESL_Singleton<Group_file_mgr>::instance()->group;
}

// ---- Local_File ---------------------------------------------------------------

Local_File::Local_File(const char* name, const char* mode)
    : file_(name != nullptr ? std::fopen(name, mode) : nullptr)
{
    if (file_ == nullptr)
        throw ESL_Exception("Unable to open file %s", name != nullptr ? name : "");
}

Local_File::~Local_File()
{
    std::fclose(file_);
}

ESL_INT32 Local_File::length()
{
    if (std::fseek(file_, 0, SEEK_END) != 0)
        throw ESL_Exception("fseek error");
    const long end = std::ftell(file_);
    // Counts are signed 32-bit on the wire and in the progress.
    if (end < 0 || end > INT32_MAX || std::fseek(file_, 0, SEEK_SET) != 0)
        throw ESL_Exception("fseek error");
    return static_cast<ESL_INT32>(end);
}

// ---- Remote_File ----------------------------------------------------------------

Remote_File::Remote_File(File_Transfer_io& proxy, const char* name, t_io_type type, bool read, bool binary)
    : proxy_(proxy), name_(name != nullptr ? name : "")
{
    IPC_File_Transfer_io::t_open request;
    request.read = read;
    request.binary = binary;
    request.path = path_of(type, name_.c_str());
    XRPC_Arg_Holder<IPC_File_Transfer_io::t_open_result, &IPC_File_Transfer_io::XDR_t_open_result> result;
    proxy_.open(&result.value, &request);
    if (!result.value.ok)
        throw ESL_Exception("unable to open file %s on QV system", name_.c_str());
    handle_ = result.value.file;
    open_ = true;
}

Remote_File::~Remote_File()
{
    if (!open_)
        return;
    try
    {
        close();
    }
    catch (...)
    {
        // The transfer already failed; its error is the one reported.
    }
}

void Remote_File::close()
{
    if (!open_)
        return;
    open_ = false;
    if (!proxy_.close(&handle_))
        throw ESL_Exception("unable to close file %s on QV system", name_.c_str());
}

// ---- FileManager ----------------------------------------------------------------

FileManager::FileManager(ConnectionStubHolder* holder)
    : file_manager_(holder, AT_FILE_MANAGER),
      streamer_(holder, AT_STREAMER),
      file_manager_transfer_(file_manager_.connection(), 4),
      streamer_transfer_(streamer_.connection(), 4)
{
}

Application_Entry& FileManager::entry(Application application)
{
    return application == streamer ? streamer_ : file_manager_;
}

File_Transfer_io& FileManager::transfer(Application application)
{
    if (application == streamer)
        return streamer_transfer_;
    return file_manager_transfer_;
}

void FileManager::receive(Application application, const char* remote_name, const char* local_name,
                          t_io_type type, bool binary, Transfer_Progress callback, void* context)
{
    Download_File local(local_name, binary ? "wb" : "w");
    Remote_File remote(transfer(application), remote_name, type, true, binary);

    XRPC_Arg_Holder<IPC_File_Transfer_io::t_length, &IPC_File_Transfer_io::XDR_t_length> length;
    IPC_File_Transfer_io::t_file handle = remote.handle();
    transfer(application).length(&length.value, &handle);
    if (!length.value.ok)
        throw ESL_Exception("unable to get length for file %s", remote.name());
    const ESL_INT32 total = length.value.length;

    bool go_on = progress(callback, 0, 0, context);
    ESL_INT32 received = 0;
    while (received < total && go_on)
    {
        XRPC_Arg_Holder<IPC_File_Transfer_io::t_recv_block, &IPC_File_Transfer_io::XDR_t_recv_block> block;
        transfer(application).read(&block.value, &handle);
        const IPC_Bytes& data = block.value.data;
        // An empty block before the end would never finish; a block beyond
        // the announced length is a PBX that does not keep its word (the
        // file would grow without bound); a short local write would leave
        // a hole nobody notices.
        if (!block.value.ok || data.length == 0 || data.length > static_cast<ESL_UINT32>(total - received))
            throw ESL_Exception("Unable to download file %s", remote.name());
        if (local.write(data.data, data.length) != data.length)
            throw ESL_Exception("Unable to download file %s", remote.name());
        received += static_cast<ESL_INT32>(data.length);
        go_on = progress(callback, 1, percent(received < total ? received : total, total), context);
    }
    finished(callback, go_on, context);
    remote.close();
    // Also after a cancel: the part received replaces the file, as the
    // caller asked to stop, not as a failure.
    if (!local.commit())
        throw ESL_Exception("Unable to download file %s", remote.name());
}

void FileManager::send(Application application, const char* local_name, const char* remote_name, t_io_type type,
                       bool binary, Transfer_Progress callback, void* context)
{
    Local_File local(local_name, binary ? "rb" : "r");
    bool go_on = progress(callback, 0, 0, context);
    {
        Remote_File remote(transfer(application), remote_name, type, false, binary);
        const ESL_INT32 total = local.length();
        ESL_INT32 sent = 0;
        unsigned char buffer[block_size];
        while (sent < total && go_on)
        {
            const ESL_UINT32 wanted = static_cast<ESL_UINT32>(total - sent) < block_size
                                          ? static_cast<ESL_UINT32>(total - sent)
                                          : block_size;
            const size_t got = local.read(buffer, wanted);
            // The file shrank under the upload: never an empty block, never
            // a remote file shorter than what was reported as sent.
            if (got != wanted)
                throw ESL_Exception("Unable to upload file %s", remote.name());
            IPC_File_Transfer_io::t_send_block block;
            block.file = remote.handle();
            block.data.length = wanted;
            block.data.data = buffer;
            if (!transfer(application).write(&block))
                throw ESL_Exception("Unable to upload file %s", remote.name());
            sent += static_cast<ESL_INT32>(wanted);
            go_on = progress(callback, 1, percent(sent, total), context);
        }
        remote.close();
    }
    finished(callback, go_on, context);
    if (!go_on)
        remove(application, remote_name, type);
}

void FileManager::remove(Application application, const char* remote_name, t_io_type type)
{
    File_io_Proxy files(entry(application).connection());
    t_path path = path_of(type, remote_name);
    if (!files.member_5(&path))
        throw ESL_Exception("unable to delete file %s", remote_name != nullptr ? remote_name : "");
}

// ---- exports ----------------------------------------------------------------------

void FM_Recv(const char* remote_name, const char* local_name, t_io_type type, ESL_UINT8 binary,
             Transfer_Progress callback, void* context)
{
    report_errors([&] {
        // A PBX that stops answering mid-transfer ends the call.
        Request_Timeout_Guard timeout(Request_Timeout::request);
        FileManager manager(ConnectionStubHolder::instance());
        manager.receive(FileManager::file_manager, remote_name, local_name, type, binary != 0, callback, context);
    });
}

void FM_Send(const char* local_name, const char* remote_name, t_io_type type, ESL_UINT8 binary,
             Transfer_Progress callback, void* context)
{
    report_errors([&] {
        Request_Timeout_Guard timeout(Request_Timeout::request);
        FileManager manager(ConnectionStubHolder::instance());
        manager.send(FileManager::file_manager, local_name, remote_name, type, binary != 0, callback, context);
    });
}

void WAV_RecvWav(const char* remote_name, const char* local_name, Transfer_Progress callback, void* context)
{
    report_errors([&] {
        Request_Timeout_Guard timeout(Request_Timeout::voice_file);
        FileManager manager(ConnectionStubHolder::instance());
        manager.receive(FileManager::streamer, remote_name, local_name, IO_VM, true, callback, context);
    });
}

void WAV_SendWav(const char* local_name, const char* remote_name, Transfer_Progress callback, void* context)
{
    report_errors([&] {
        Request_Timeout_Guard timeout(Request_Timeout::voice_file);
        FileManager manager(ConnectionStubHolder::instance());
        manager.send(FileManager::streamer, local_name, remote_name, IO_VM, true, callback, context);
    });
}
