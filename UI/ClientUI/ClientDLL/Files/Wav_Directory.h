#pragma once

// The voice-file listings behind WAV_GetDirList and WAV_GetFileList
// (QVUILibU.h): File_List_io on the streamer (AT_STREAMER) for a path in
// the voicemail area (IO_VM). Every name of the answer is handed to the
// caller's callback in order, whatever the answer's success flag says.
//
// One object per listing, on the caller's stack; its connection is its own
// (Application_Entry) and goes with it.

#include "Application_Entry.h"
#include "IPC_FileInterfaces.h"
#include "QVUILibU.h"

class ConnectionStubHolder;

class Wav_Directory final
{
public:
    explicit Wav_Directory(ConnectionStubHolder* holder);

    void directories(const char* path, WAV_Name_Callback callback);
    void files(const char* path, WAV_Name_Callback callback);

    Wav_Directory(const Wav_Directory&) = delete;
    Wav_Directory& operator=(const Wav_Directory&) = delete;

private:
    void list(bool directories, const char* path, WAV_Name_Callback callback);

    // Destroyed in reverse: the proxies, then the entry.
    Application_Entry streamer_;
    File_io_Proxy file_io_;
    File_List_io_Proxy file_list_;
    File_Transfer_io_Proxy file_transfer_; // interface 1; makes no call
};
