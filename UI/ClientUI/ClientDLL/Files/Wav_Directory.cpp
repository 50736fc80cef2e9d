#include "Wav_Directory.h"

#include "ConnectionStubHolder.h"
#include "ESL_Exception.h"
#include "ExceptionDll.h"
#include "IPC_Runtime.h"
#include "Socket_Timeout.h"
#include "Wav_Converter.h"

namespace
{

const ESL_INT32 listing_timeout_seconds = 600;

template <class Work> void directory_report_errors(Work work)
{
    try
    {
        work();
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(Wav_Converter_Debug(), 0, "Exception: %s\n", e.what());
        raise_exception_callback(e.what());
    }
    catch (...)
    {
        ESL_Debug_Print(Wav_Converter_Debug(), 0, "Exception: unknown\n");
        raise_exception_callback("unknown error");
    }
}

} // namespace

Wav_Directory::Wav_Directory(ConnectionStubHolder* holder)
    : streamer_(holder, AT_STREAMER),
      file_io_(streamer_.connection()),
      file_list_(streamer_.connection()),
      file_transfer_(streamer_.connection(), 1)
{
}

void Wav_Directory::directories(const char* path, WAV_Name_Callback callback)
{
    list(true, path, callback);
}

void Wav_Directory::files(const char* path, WAV_Name_Callback callback)
{
    list(false, path, callback);
}

void Wav_Directory::list(bool directories, const char* path, WAV_Name_Callback callback)
{
    t_path argument;
    argument.type = IO_VM;
    argument.name = const_cast<char*>(path != nullptr ? path : ""); // encoding only reads it
    XRPC_Arg_Holder<IPC_File_List_io::t_string_array, &IPC_File_List_io::XDR_t_string_array> result;
    if (directories)
        file_list_.member_1(&result.value, &argument);
    else
        file_list_.member_2(&result.value, &argument);
    for (ESL_UINT32 i = 0; i < result.value.items.count; ++i)
        if (callback != nullptr)
            callback(result.value.items.items[i] != nullptr ? result.value.items.items[i] : "");
}

void WAV_GetDirList(const char* path, WAV_Name_Callback callback)
{
    directory_report_errors([&] {
        Socket_Timeout_Guard timeout(listing_timeout_seconds);
        Wav_Directory directory(ConnectionStubHolder::instance());
        directory.directories(path, callback);
    });
}

void WAV_GetFileList(const char* path, WAV_Name_Callback callback)
{
    directory_report_errors([&] {
        Socket_Timeout_Guard timeout(listing_timeout_seconds);
        Wav_Directory directory(ConnectionStubHolder::instance());
        directory.files(path, callback);
    });
}
