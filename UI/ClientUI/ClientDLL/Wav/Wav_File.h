#pragma once

// The Wav_Stream over a local file: opened in the constructor, closed in
// the destructor. Read mode opens an existing file ("rb"); write mode
// creates or truncates it ("wb"). Failures raise ESL_Exception with the
// texts of the voice-file tools: "can not open file %s", "fread cannot
// read %d bytes", "fwrite error", "fflush error", "fseek error".

#include <cstdio>

#include "Wav_Stream.h"

class Wav_File final : public Wav_Stream
{
public:
    enum class Mode
    {
        read,
        write
    };

    Wav_File(const char* name, Mode mode);
    ~Wav_File() override;

    void read(void* buffer, ESL_UINT32 n) override;
    void write(const void* buffer, ESL_UINT32 n) override;
    void flush() override;
    void seek(ESL_UINT32 position) override;
    ESL_UINT32 tell() override;
    ESL_UINT32 size() override;

private:
    std::FILE* file_;
};
