#include "Wav_File.h"

#include <sys/stat.h>

#include <cstdint>

#include "ESL_Exception.h"

Wav_File::Wav_File(const char* name, Mode mode)
    : file_(name != nullptr ? std::fopen(name, mode == Mode::read ? "rb" : "wb") : nullptr)
{
    if (file_ == nullptr)
        throw ESL_Exception("can not open file %s", name != nullptr ? name : "");
}

Wav_File::~Wav_File()
{
    std::fclose(file_);
}

void Wav_File::read(void* buffer, ESL_UINT32 n)
{
    if (n != 0 && std::fread(buffer, 1, n, file_) != n)
        throw ESL_Exception("fread cannot read %u bytes", static_cast<unsigned>(n));
}

void Wav_File::write(const void* buffer, ESL_UINT32 n)
{
    if (n != 0 && std::fwrite(buffer, 1, n, file_) != n)
        throw ESL_Exception("fwrite error");
}

void Wav_File::flush()
{
    if (std::fflush(file_) != 0)
        throw ESL_Exception("fflush error");
}

void Wav_File::seek(ESL_UINT32 position)
{
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0)
        throw ESL_Exception("fseek error");
}

ESL_UINT32 Wav_File::tell()
{
    const long position = std::ftell(file_);
    if (position < 0)
        throw ESL_Exception("fseek error");
    return static_cast<ESL_UINT32>(position);
}

ESL_UINT32 Wav_File::size()
{
    struct stat status;
    if (fstat(fileno(file_), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<unsigned long long>(status.st_size) >= UINT32_MAX)
        return UINT32_MAX;
    return static_cast<ESL_UINT32>(status.st_size);
}
